// A stand-in for the control, loaded by the host through its real plugin path. It records
// every member the host reaches, so the tests see what crossed, and can refuse protocol bits.

#include <kelmar/KelmarPlugin.h>

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#ifndef FAKE_CLASS_ID
#error "the build gives the class id this fake reports"
#endif

namespace
{

class FakeControl;

class FakeBase final : public Kelmar::IKelmarBase
{
public:
    explicit FakeBase(FakeControl& control) : m_control(control) {}
    Kelmar::HRESULT QueryInterface(const Kelmar::IID& iid, void** object) override;
    Kelmar::HRESULT GetTypeInfoCount(uint32_t*) override;
    Kelmar::HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override;
    Kelmar::HRESULT GetIDsOfNames(const Kelmar::IID&, const char16_t**, uint32_t, uint32_t,
                                  int32_t*) override;
    Kelmar::HRESULT Invoke(int32_t, const Kelmar::IID&, uint32_t, uint16_t, void*, void*, void*,
                           uint32_t*) override;
    Kelmar::HRESULT SetLanguage(uint32_t lcid) override;
    Kelmar::HRESULT GetVersion(Kelmar::BSTR*) override;
    Kelmar::HRESULT ShowDCPConfigDialog() override;
    Kelmar::HRESULT GetUsedProtocols(uint32_t*) override;
    Kelmar::HRESULT SetUsedProtocols(uint32_t) override;

private:
    FakeControl& m_control;
};

class FakeControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint UsedProtocols READ usedProtocolsGet WRITE usedProtocolsPut)
    // For the tests only: what reached the control, and the bits it refuses.
    Q_PROPERTY(QStringList calls READ calls)
    Q_PROPERTY(uint refusedBits MEMBER m_refusedBits)
public:
    explicit FakeControl(QWidget* parent) : QWidget(parent), m_base(*this)
    {
        // A control that refuses from its first call on, as one without the capture capability.
        m_refusedBits = qEnvironmentVariableIntValue("DRAVON_FAKE_REFUSED_BITS");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(
            new QLabel(QStringLiteral("Stand-in control (class id %1)").arg(FAKE_CLASS_ID), this));
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("fakeField"));
        layout->addWidget(field);
        layout->addStretch(1);
    }

    uint usedProtocolsGet()
    {
        record(QStringLiteral("get UsedProtocols"));
        return m_used;
    }
    void usedProtocolsPut(uint value)
    {
        record(QStringLiteral("put UsedProtocols %1").arg(value));
        m_used = value & ~m_refusedBits;
    }
    Q_INVOKABLE QString GetVersion()
    {
        record(QStringLiteral("GetVersion"));
        return QStringLiteral("3.0.10.2936");
    }
    Q_INVOKABLE void ShowDCPConfigDialog() { record(QStringLiteral("ShowDCPConfigDialog")); }
    Q_INVOKABLE void ExportDeviceList() { record(QStringLiteral("ExportDeviceList")); }
    Q_INVOKABLE bool SetLanguage(uint lcid)
    {
        record(QStringLiteral("dispatch SetLanguage %1").arg(lcid));
        return true;
    }
    Q_INVOKABLE void AboutBox() { record(QStringLiteral("AboutBox")); }

    QStringList calls() const { return m_calls; }
    void record(const QString& call) { m_calls << call; }
    FakeBase& base() { return m_base; }

private:
    FakeBase m_base;
    QStringList m_calls;
    uint m_used = 0x2;
    uint m_refusedBits = 0;
};

Kelmar::HRESULT FakeBase::QueryInterface(const Kelmar::IID& iid, void** object)
{
    m_control.record(QStringLiteral("IKelmarBase QueryInterface"));
    *object = iid == Kelmar::IID_IKelmarBase ? this : nullptr;
    return *object != nullptr ? Kelmar::S_OK : Kelmar::E_NOINTERFACE;
}
Kelmar::HRESULT FakeBase::GetTypeInfoCount(uint32_t*)
{
    m_control.record(QStringLiteral("IKelmarBase GetTypeInfoCount"));
    return Kelmar::S_OK;
}
Kelmar::HRESULT FakeBase::GetTypeInfo(uint32_t, uint32_t, void**)
{
    m_control.record(QStringLiteral("IKelmarBase GetTypeInfo"));
    return Kelmar::S_OK;
}
Kelmar::HRESULT FakeBase::GetIDsOfNames(const Kelmar::IID&, const char16_t**, uint32_t, uint32_t, int32_t*)
{
    m_control.record(QStringLiteral("IKelmarBase GetIDsOfNames"));
    return Kelmar::S_OK;
}
Kelmar::HRESULT FakeBase::Invoke(int32_t, const Kelmar::IID&, uint32_t, uint16_t, void*, void*, void*,
                                 uint32_t*)
{
    m_control.record(QStringLiteral("IKelmarBase Invoke"));
    return Kelmar::S_OK;
}
Kelmar::HRESULT FakeBase::SetLanguage(uint32_t lcid)
{
    m_control.record(QStringLiteral("IKelmarBase SetLanguage %1").arg(lcid));
    return lcid == 1033 || lcid == 1031 || lcid == 0 ? Kelmar::S_OK : Kelmar::S_FALSE;
}
Kelmar::HRESULT FakeBase::GetVersion(Kelmar::BSTR*)
{
    m_control.record(QStringLiteral("IKelmarBase GetVersion"));
    return Kelmar::S_OK;
}
Kelmar::HRESULT FakeBase::ShowDCPConfigDialog()
{
    m_control.record(QStringLiteral("IKelmarBase ShowDCPConfigDialog"));
    return Kelmar::S_OK;
}
Kelmar::HRESULT FakeBase::GetUsedProtocols(uint32_t*)
{
    m_control.record(QStringLiteral("IKelmarBase GetUsedProtocols"));
    return Kelmar::S_OK;
}
Kelmar::HRESULT FakeBase::SetUsedProtocols(uint32_t)
{
    m_control.record(QStringLiteral("IKelmarBase SetUsedProtocols"));
    return Kelmar::S_OK;
}

class FakeFactory : public QObject, public Kelmar::IKelmarControlFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KelmarControlFactory_iid)
    Q_INTERFACES(Kelmar::IKelmarControlFactory)
public:
    QString classId() const override { return QStringLiteral(FAKE_CLASS_ID); }
    QWidget* createControl(QWidget* parent) override { return new FakeControl(parent); }
    Kelmar::IKelmarBase* kelmarBase(QWidget* control) const override
    {
        auto* fake = qobject_cast<FakeControl*>(control);
        return fake != nullptr ? &fake->base() : nullptr;
    }
};

} // namespace

#include "FakeKelmarControl.moc"
