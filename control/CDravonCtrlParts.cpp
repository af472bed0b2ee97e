// The control's programming interface: the interface parts a caller reaches through
// QueryInterface, each forwarding to the control. Apart from the control itself because they only
// translate the interface's types and pointer checks.
#include "control/CDravonCtrl.h"

#include "core/CDeviceListDlg.h"

namespace dravon
{

using Kelmar::BSTR;
using Kelmar::VARIANT_BOOL;
using Kelmar::VARIANT_TRUE;

namespace
{

QString fromBstr(const BSTR& text)
{
    return QString::fromStdU16String(text);
}

BSTR toBstr(const QString& text)
{
    return text.toStdU16String();
}

bool isTrue(VARIANT_BOOL value)
{
    return value == VARIANT_TRUE;
}

// The requests leave the result untouched in some cases; so does this bridge.
template <typename Request> HRESULT withResult(uint32_t* pulRet, Request request)
{
    if (!pulRet)
        return request(nullptr);
    int32_t result = static_cast<int32_t>(*pulRet);
    const HRESULT hr = request(&result);
    *pulRet = static_cast<uint32_t>(result);
    return hr;
}

} // namespace

// ---- interface parts ------------------------------------------------------------------------

class CDravonCtrl::XKelmarBase : public Kelmar::IKelmarBase
{
public:
    explicit XKelmarBase(CDravonCtrl& c) : m_c(c) {}
    HRESULT QueryInterface(const Kelmar::IID& iid, void** object) override
    {
        return m_c.QueryInterface(iid, object);
    }
    HRESULT GetTypeInfoCount(uint32_t* pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return S_OK; }
    HRESULT GetIDsOfNames(const Kelmar::IID&, const char16_t**, uint32_t, uint32_t, int32_t*) override
    {
        return S_OK;
    }
    HRESULT Invoke(int32_t, const Kelmar::IID&, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override
    {
        return S_OK;
    }
    HRESULT SetLanguage(uint32_t lcid) override { return m_c.SetLanguage(lcid) ? S_OK : S_FALSE; }
    HRESULT GetVersion(BSTR* version) override
    {
        if (!version)
            return E_POINTER;
        *version = toBstr(m_c.GetVersion());
        return S_OK;
    }
    HRESULT ShowDCPConfigDialog() override
    {
        m_c.ShowDCPConfigDialog();
        return S_OK;
    }
    HRESULT GetUsedProtocols(uint32_t* used) override
    {
        if (!used)
            return E_POINTER;
        *used = UsedProtocols();
        return S_OK;
    }
    HRESULT SetUsedProtocols(uint32_t used) override { return m_c.SetUsedProtocols(used); }

private:
    CDravonCtrl& m_c;
};

class CDravonCtrl::XDravonDevices : public Kelmar::IDravonDevices
{
public:
    explicit XDravonDevices(CDravonCtrl& c) : m_c(c) {}
    HRESULT QueryInterface(const Kelmar::IID& iid, void** object) override
    {
        return m_c.QueryInterface(iid, object);
    }
    HRESULT GetCount(uint32_t* count) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        if (!count)
            return E_POINTER;
        *count = m_c.m_list->CountDevices(0);
        return S_OK;
    }
    HRESULT GetDevice(uint32_t index, BSTR* mac, BSTR* type, BSTR* name, uint32_t* ip, uint32_t* mask,
                      uint32_t* gateway, uint32_t* protocol, int32_t* dhcpMode, BSTR* clientId) override
    {
        uint32_t count = 0;
        if (const HRESULT hr = GetCount(&count); hr != S_OK)
            return hr;
        if (index >= count)
            return E_INVALIDARG;
        // Every output is checked, also those that callers might leave out.
        if (!mac || !type || !name || !ip || !protocol || !mask || !gateway || !dhcpMode || !clientId)
            return E_POINTER;
        ListedDevice row;
        const HRESULT hr = m_c.m_list->GetRowDevice(static_cast<int>(index), row);
        // Only DCP rows report their mask and gateway.
        const bool dcp = row.protocol == Protocol::Dcp;
        *dhcpMode = row.dhcpMode;
        *mask = dcp ? row.subnetMask : 0;
        *gateway = dcp ? row.gateway : 0;
        if (hr != S_OK)
            return hr;
        *protocol = interfaceNumber(row.protocol);
        if (!row.clientId.isEmpty())
            *clientId = toBstr(row.clientId);
        *ip = row.ipAddress;
        if (!row.deviceName.isEmpty())
            *name = toBstr(row.deviceName);
        if (!row.deviceType.isEmpty())
            *type = toBstr(row.deviceType);
        *mac = toBstr(row.macText());
        return S_OK;
    }

private:
    CDravonCtrl& m_c;
};

class CDravonCtrl::XDravonInformation : public Kelmar::IDravonInformation
{
public:
    explicit XDravonInformation(CDravonCtrl& c) : m_c(c) {}
    HRESULT QueryInterface(const Kelmar::IID& iid, void** object) override
    {
        return m_c.QueryInterface(iid, object);
    }
    HRESULT GetDeviceCount(uint32_t protocol, uint32_t* count) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        if (!count)
            return E_POINTER;
        *count = m_c.m_list->CountDevices(protocol);
        return S_OK;
    }
    HRESULT GetDeviceList(Kelmar::IDravonDevices** list) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return m_c.QueryInterface(Kelmar::IID_IDravonDevices, reinterpret_cast<void**>(list));
    }
    HRESULT GetDeviceListDocument(uint32_t format, uint32_t protocol, BSTR* document) override
    {
        if (const HRESULT hr = m_c.checkWindow(); hr != S_OK)
            return hr;
        if (!document)
            return E_POINTER;
        QString text;
        const HRESULT hr =
            BuildDeviceListDocument(m_c.m_list->model(), format, protocol, documentHeaderNow(), &text);
        if (hr == S_OK)
            *document = toBstr(text);
        return hr;
    }

private:
    CDravonCtrl& m_c;
};

class CDravonCtrl::XDravonControl : public Kelmar::IDravonControl2
{
public:
    explicit XDravonControl(CDravonCtrl& c) : m_c(c) {}
    HRESULT QueryInterface(const Kelmar::IID& iid, void** object) override
    {
        return m_c.QueryInterface(iid, object);
    }
    using Kelmar::IDravonControl::StartScan;
    HRESULT StartScan(uint32_t timeout, uint32_t* pulRet) override
    {
        if (!pulRet)
            return E_POINTER;
        if (const HRESULT hr = m_c.checkWindow(); hr != S_OK)
            return hr;
        *pulRet = m_c.m_list->runningScans();
        if (*pulRet != 0)
            return E_ACCESSDENIED;
        m_c.m_list->setInterfaceScanTimeout(timeout);
        return m_c.m_list->StartScan();
    }
    HRESULT IsScanActive(VARIANT_BOOL* active) override
    {
        if (!active)
            return E_POINTER;
        if (const HRESULT hr = m_c.checkWindow(); hr != S_OK)
            return hr;
        *active = m_c.m_list->IsScanActive() ? VARIANT_TRUE : Kelmar::VARIANT_FALSE;
        return S_OK;
    }
    HRESULT StopScan() override
    {
        if (const HRESULT hr = m_c.checkWindow(); hr != S_OK)
            return hr;
        return m_c.m_list->StopScan();
    }
    HRESULT SetDeviceAddress(uint32_t protocol, const BSTR& mac, VARIANT_BOOL permanent, uint32_t ip,
                             uint32_t mask, uint32_t gateway, uint32_t timeout, uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(pulRet, [&](int32_t* r) {
            return m_c.m_list->RequestSetAddress(protocol, fromBstr(mac), isTrue(permanent), ip, mask,
                                                 gateway, timeout, r);
        });
    }
    HRESULT SetDevAddrViaDHPC(const BSTR& mac, VARIANT_BOOL permanent, uint32_t mode, const BSTR& clientId,
                              uint32_t timeout, uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(pulRet, [&](int32_t* r) {
            return m_c.m_list->RequestSetDhcp(fromBstr(mac), isTrue(permanent), mode, fromBstr(clientId),
                                              timeout, r);
        });
    }
    HRESULT SetDeviceName(uint32_t ip, const BSTR& name, VARIANT_BOOL permanent, uint32_t timeout,
                          uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(pulRet, [&](int32_t* r) {
            return m_c.m_list->RequestSetName(false, ip, QString(), fromBstr(name), isTrue(permanent),
                                              timeout, r);
        });
    }
    HRESULT Signal(uint32_t ip, uint32_t timeout, uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(
            pulRet, [&](int32_t* r) { return m_c.m_list->RequestSignal(false, ip, QString(), timeout, r); });
    }
    HRESULT ResetDeviceToFactoryDefault(uint32_t ip, uint32_t timeout, uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(pulRet, [&](int32_t* r) {
            return m_c.m_list->RequestFactoryReset(false, ip, QString(), timeout, r);
        });
    }
    HRESULT GetNetworkDevicesList(BSTR* list) override
    {
        if (!list)
            return E_POINTER;
        const auto ports =
            m_c.m_backends.captureAvailable && m_c.m_backends.captureAvailable() && m_c.m_backends.ports
                ? m_c.m_backends.ports()
                : std::vector<NetworkConnection>{};
        QString text;
        const HRESULT hr = BuildNetworkConnectionsDocument(ports, documentHeaderNow(), &text);
        if (hr == S_OK)
            *list = toBstr(text);
        return hr;
    }
    HRESULT SelectNetworkDevice(const BSTR* port, VARIANT_BOOL select) override
    {
        if (!port)
            return E_FAIL;
        // Not stored, the selection still holds for this process, as a registry value that
        // cannot be written holds in memory.
        if (m_c.m_backends.setPortSelected)
            (void)m_c.m_backends.setPortSelected(fromBstr(*port), isTrue(select));
        return S_OK;
    }
    HRESULT EnableBuiltInMenu(VARIANT_BOOL enable) override
    {
        if (const HRESULT hr = m_c.checkWindow(); hr != S_OK)
            return hr;
        m_c.m_list->mutableViewState().builtInMenu = isTrue(enable);
        return S_OK;
    }
    HRESULT ShowControlElement(uint32_t element, VARIANT_BOOL show) override
    {
        if (const HRESULT hr = m_c.checkWindow(); hr != S_OK)
            return hr;
        return m_c.ShowControlElement(element, isTrue(show));
    }
    HRESULT SetDeviceName2(const BSTR& mac, const BSTR& name, VARIANT_BOOL permanent, uint32_t timeout,
                           uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(pulRet, [&](int32_t* r) {
            return m_c.m_list->RequestSetName(true, 0, fromBstr(mac), fromBstr(name), isTrue(permanent),
                                              timeout, r);
        });
    }
    HRESULT Signal2(const BSTR& mac, uint32_t timeout, uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(pulRet, [&](int32_t* r) {
            return m_c.m_list->RequestSignal(true, 0, fromBstr(mac), timeout, r);
        });
    }
    HRESULT ResetDeviceToFactoryDefault2(const BSTR& mac, uint32_t timeout, uint32_t* pulRet) override
    {
        if (const HRESULT hr = m_c.checkWindowAndScan(); hr != S_OK)
            return hr;
        return withResult(pulRet, [&](int32_t* r) {
            return m_c.m_list->RequestFactoryReset(true, 0, fromBstr(mac), timeout, r);
        });
    }

private:
    CDravonCtrl& m_c;
};

// ---- making the control, and its parts ------------------------------------------------------
// ----------------------------------------------------------------------

CDravonCtrl::CDravonCtrl(ControlBackends backends, QObject* parent)
    : QObject(parent), m_backends(std::move(backends)), m_xKelmarBase(std::make_unique<XKelmarBase>(*this)),
      m_xDravonDevices(std::make_unique<XDravonDevices>(*this)),
      m_xDravonInformation(std::make_unique<XDravonInformation>(*this)),
      m_xDravonControl(std::make_unique<XDravonControl>(*this))
{
}

CDravonCtrl::~CDravonCtrl()
{
    m_list.reset(); // stops the scans before anything else goes
}

Kelmar::HRESULT CDravonCtrl::QueryInterface(const Kelmar::IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == Kelmar::IID_IUnknown || iid == Kelmar::IID_IKelmarBase)
        *object = static_cast<Kelmar::IKelmarBase*>(m_xKelmarBase.get());
    else if (iid == Kelmar::IID_IDravonDevices)
        *object = static_cast<Kelmar::IDravonDevices*>(m_xDravonDevices.get());
    else if (iid == Kelmar::IID_IDravonInformation)
        *object = static_cast<Kelmar::IDravonInformation*>(m_xDravonInformation.get());
    else if (iid == Kelmar::IID_IDravonControl)
        *object = static_cast<Kelmar::IDravonControl*>(m_xDravonControl.get());
    else if (iid == Kelmar::IID_IDravonControl2)
        *object = static_cast<Kelmar::IDravonControl2*>(m_xDravonControl.get());
    return *object ? S_OK : E_NOINTERFACE;
}

Kelmar::IKelmarBase* CDravonCtrl::kelmarBase()
{
    return m_xKelmarBase.get();
}

Kelmar::IDravonDevices* CDravonCtrl::devices()
{
    return m_xDravonDevices.get();
}

Kelmar::IDravonInformation* CDravonCtrl::information()
{
    return m_xDravonInformation.get();
}

Kelmar::IDravonControl2* CDravonCtrl::control()
{
    return m_xDravonControl.get();
}

} // namespace dravon
