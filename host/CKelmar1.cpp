#include "host/CKelmar1.h"

#include <kelmar/KelmarPlugin.h>

#include <QMetaObject>
#include <QMetaProperty>
#include <QWidget>

namespace dravon
{

namespace
{

constexpr const char* kUsedProtocols = "UsedProtocols";

QMetaProperty UsedProtocolsProperty(const QWidget* control)
{
    const QMetaObject* meta = control->metaObject();
    return meta->property(meta->indexOfProperty(kUsedProtocols));
}

} // namespace

CKelmar1::CKelmar1(Kelmar::IKelmarControlFactory& factory, QWidget* parent,
                   std::function<void(const QString&)> failed)
    : m_factory(factory), m_widget(factory.createControl(parent)), m_failed(std::move(failed))
{
}

bool CKelmar1::SetUsedProtocols(uint32_t mask)
{
    if (m_widget != nullptr) {
        const QMetaProperty property = UsedProtocolsProperty(m_widget);
        if (property.isWritable() && property.write(m_widget, QVariant::fromValue<uint>(mask)))
            return true;
    }
    m_failed(QStringLiteral("UsedProtocols"));
    return false;
}

std::optional<uint32_t> CKelmar1::GetUsedProtocols()
{
    if (m_widget != nullptr) {
        const QMetaProperty property = UsedProtocolsProperty(m_widget);
        if (property.isReadable()) {
            bool ok = false;
            const uint value = property.read(m_widget).toUInt(&ok);
            if (ok)
                return value;
        }
    }
    m_failed(QStringLiteral("UsedProtocols"));
    return std::nullopt;
}

std::optional<QString> CKelmar1::GetVersion()
{
    QString version;
    if (m_widget != nullptr && QMetaObject::invokeMethod(m_widget, "GetVersion", Qt::DirectConnection,
                                                         Q_RETURN_ARG(QString, version)))
        return version;
    m_failed(QStringLiteral("GetVersion"));
    return std::nullopt;
}

void CKelmar1::ShowDCPConfigDialog()
{
    if (m_widget == nullptr ||
        !QMetaObject::invokeMethod(m_widget, "ShowDCPConfigDialog", Qt::DirectConnection))
        m_failed(QStringLiteral("ShowDCPConfigDialog"));
}

void CKelmar1::ExportDeviceList()
{
    if (m_widget == nullptr || !QMetaObject::invokeMethod(m_widget, "ExportDeviceList", Qt::DirectConnection))
        m_failed(QStringLiteral("ExportDeviceList"));
}

bool CKelmar1::SetLanguage(uint32_t lcid)
{
    Kelmar::IKelmarBase* base = m_widget != nullptr ? m_factory.kelmarBase(m_widget) : nullptr;
    if (base == nullptr)
        return false;
    (void)base->SetLanguage(lcid);
    return true;
}

} // namespace dravon
