#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace Kelmar
{
class IKelmarControlFactory;
}

namespace dravon
{

// The host's hold on the control: what it uses of it and nothing more. UsedProtocols,
// GetVersion, ShowDCPConfigDialog and ExportDeviceList go through the control's dispatch surface (its Qt
// meta-object, by name); SetLanguage through the custom interface IKelmarBase.
class CKelmar1
{
public:
    // failed(member) is called when the control cannot carry out a dispatch call.
    CKelmar1(Kelmar::IKelmarControlFactory& factory, QWidget* parent,
             std::function<void(const QString&)> failed);

    // Null when the plugin made no control.
    QWidget* widget() const { return m_widget; }

    bool SetUsedProtocols(uint32_t mask);
    std::optional<uint32_t> GetUsedProtocols();
    std::optional<QString> GetVersion();
    void ShowDCPConfigDialog();
    // The control's export of the device list (its Export button): asks for a file and writes it.
    void ExportDeviceList();
    // The result is of no interest to the host; false only when the control has no IKelmarBase.
    bool SetLanguage(uint32_t lcid);

private:
    Kelmar::IKelmarControlFactory& m_factory;
    QWidget* m_widget;
    std::function<void(const QString&)> m_failed;
};

} // namespace dravon
