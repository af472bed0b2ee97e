#pragma once

#include "core/CEthernetBaseDevice.h"
#include "core/DeviceDescriptionLookup.h"
#include "core/RequestRules.h"
#include "dcp/CDCPPort.h"
#include "dcp/DcpDecode.h"

#include <functional>
#include <memory>
#include <mutex>

namespace dravon
{

// A device found by PROFINET DCP on one adapter; its operations run as requests on that
// adapter's port.
class CEthDCPDevice : public CEthernetBaseDevice
{
public:
    explicit CEthDCPDevice(std::shared_ptr<DCP::CDCPPort> port = nullptr);
    ~CEthDCPDevice() override;
    CEthDCPDevice(const CEthDCPDevice&) = delete;
    CEthDCPDevice& operator=(const CEthDCPDevice&) = delete;

    [[nodiscard]] HRESULT ShowIpConfigDialog(const DeviceDialogs& dialogs, QWidget* parent) override;
    [[nodiscard]] HRESULT ShowNameConfigDialog(const DeviceDialogs& dialogs, QWidget* parent) override;
    [[nodiscard]] HRESULT SetIpAddress(uint32_t ip, uint32_t mask, const Reply& reply,
                                       bool permanent) override;
    // name: the Name of Station in its ACE form.
    [[nodiscard]] HRESULT SetName(const std::string& name, const Reply& reply, bool permanent) override;
    // Blocks until the device answered or the time-out passed; returns the result and
    // delivers no reply.
    [[nodiscard]] HRESULT SendSignal(const Reply& reply) override;
    [[nodiscard]] HRESULT ResetToFactory() override;
    [[nodiscard]] HRESULT SetIpAddressEx(uint32_t ip, uint32_t mask, uint32_t newGateway, const Reply& reply,
                                         bool permanent) override;
    // method 0: by MAC address, 1: by Name of Station, 2: by the client ID (ACE text).
    [[nodiscard]] HRESULT SetDhcpOption(uint32_t method, const std::string& clientId, const Reply& reply,
                                        bool permanent) override;
    // True with the method and client ID once the device answered the client-ID query.
    bool dhcpInfo(int32_t& method, QString& clientId) const override;
    bool ipFromDhcp() const override { return dhcp().dhcpActive; }

    // Ends the pending IP or name setting without a reply; false when none runs.
    bool CancelPendingSet();

    // The DHCP fields as one consistent copy; the client-ID query writes them late, from the
    // port's threads.
    [[nodiscard]] DCP::DhcpInfo dhcp() const;
    void setDhcp(const DCP::DhcpInfo& info);
    // Asks the device for its DHCP client ID, in up to three attempts within timeoutMs; the
    // answer lands in the DHCP fields (and nowhere once the device is gone), then done runs
    // once. False when the query could not be started (done does not run). A scan's queries
    // are gathered; one for a device a person asked for is prompt.
    bool StartDhcpQuery(uint32_t timeoutMs = kDcpDhcpQueryMs, std::function<void(bool answered)> done = {},
                        DCP::Delivery delivery = DCP::Delivery::Gathered);

    struct DhcpFields {
        mutable std::mutex mutex;
        DCP::DhcpInfo info;
    };

    const std::shared_ptr<DCP::CDCPPort>& port() const { return m_port; }

    // The class-wide scan: one Identify request per selected adapter. The devices arrive as
    // foundMessage, the end once as finishedMessage (0, protocol tag 0). False while a DCP
    // scan runs; that start posts its own finished message (E_ACCESSDENIED, protocol tag 0).
    // The lookup is not used (DCP devices name their own type).
    static bool StartScan(const TargetRef& window, uint32_t foundMessage, uint32_t finishedMessage,
                          uint32_t timeoutMs,
                          std::shared_ptr<const DeviceDescriptionLookup> lookup = nullptr);
    // Cancels the scan's requests and delivers its finished message itself, blocking until
    // it is handled; true.
    static bool StopScan();

private:
    HRESULT startSet(DCP::BlockList blocks, const Reply& reply, bool becomesPending);
    HRESULT waitedSet(DCP::BlockList blocks);
    uint32_t setTimeout(uint32_t fallback) const { return operationTimeout ? operationTimeout : fallback; }

    std::shared_ptr<DCP::CDCPRequest> m_pendingSet;
    std::shared_ptr<DCP::CDCPPort> m_port;
    std::shared_ptr<DhcpFields> m_dhcp;
};

} // namespace dravon
