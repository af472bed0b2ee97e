#pragma once

// The plugin interface through which a host program creates the control: a Qt plugin
// (QPluginLoader) whose root object implements IKelmarControlFactory. Unlike
// KelmarInterfaces.h this header needs Qt 6 (Core and Widgets).

#include <kelmar/KelmarInterfaces.h>

#include <QString>
#include <QtPlugin>

class QWidget;

namespace Kelmar
{

class IKelmarControlFactory
{
public:
    virtual ~IKelmarControlFactory() = default;

    // The class id of the control this plugin makes, as braced GUID text
    // ("{F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}"); a host compares it with its manifest.
    [[nodiscard]] virtual QString classId() const = 0;
    // A new control filling its area in parent. Its dispatch surface is the widget's Qt
    // meta-object: the property UsedProtocols and the invokable GetVersion,
    // ShowDCPConfigDialog, SetLanguage and AboutBox. The parent owns the widget.
    [[nodiscard]] virtual QWidget* createControl(QWidget* parent) = 0;
    // The custom interface of a control made by createControl; null for any other widget.
    [[nodiscard]] virtual IKelmarBase* kelmarBase(QWidget* control) const = 0;
};

// The class id text of CLSID_Dravon.
constexpr const char* ClassId_Dravon = "{F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}";

} // namespace Kelmar

#define KelmarControlFactory_iid "com.varnholt.Kelmar.IKelmarControlFactory/1.0"
Q_DECLARE_INTERFACE(Kelmar::IKelmarControlFactory, KelmarControlFactory_iid)
