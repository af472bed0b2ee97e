#pragma once

#include <kelmar/KelmarPlugin.h>

#include <QObject>

namespace dravon
{

// The root object of the KelmarCtrl plugin: makes the control widget a host asks for.
class KelmarCtrlPlugin : public QObject, public Kelmar::IKelmarControlFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KelmarControlFactory_iid FILE "KelmarCtrl.json")
    Q_INTERFACES(Kelmar::IKelmarControlFactory)
public:
    [[nodiscard]] QString classId() const override;
    [[nodiscard]] QWidget* createControl(QWidget* parent) override;
    [[nodiscard]] Kelmar::IKelmarBase* kelmarBase(QWidget* control) const override;
};

} // namespace dravon
