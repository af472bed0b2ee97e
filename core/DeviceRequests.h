#pragma once

#include "core/CEthernetBaseDevice.h"
#include "core/DeviceListModel.h"
#include "platform/Reply.h"
#include "platform/Worker.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravon
{

// The blocking configuration requests of the programming interface on the devices of one
// list. Each finds its device, checks its arguments, starts the device's operation and waits
// for its reply while the thread's messages keep flowing; result is the request's result code
// (pulRet). A request may start while another waits (another client, an event handler): each
// keeps its own reply and result.
class DeviceRequests
{
public:
    // What the list shows of the requests.
    class Listener
    {
    public:
        // The first of nested waits began: the progress counts up to waitMs.
        virtual void requestWaitBegins(uint32_t waitMs) = 0;
        virtual void requestProgressStep() = 0;
        // The last wait ended.
        virtual void requestWaitEnds() = 0;
        // A request's reply, as the list's reply message would bring it.
        virtual void requestReplied(uint32_t message, uint32_t result) = 0;
        virtual void requestChanged() = 0;

    protected:
        ~Listener() = default;
    };

    // Asked before a name (text and ACE form) or an address (IP, mask, gateway) request is
    // sent to the device: true when another device or host already holds the value; the
    // request is then refused with DRAVON_E_VALUE_HELD and nothing goes out. Unset, nobody
    // is asked.
    using HeldCheck = std::function<bool(const CEthernetBaseDevice& device,
                                         const std::optional<std::pair<QString, std::string>>& name,
                                         const std::optional<std::array<uint32_t, 3>>& address)>;

    // Keeps a device alive while a request or a menu command uses it: a scan that clears the
    // list meanwhile hands it over (keptDevices) instead of deleting it.
    class Hold
    {
    public:
        Hold(DeviceRequests& requests, CEthernetBaseDevice* device);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DeviceRequests& m_requests;
        CEthernetBaseDevice* m_device;
    };

    DeviceRequests(DeviceListModel& model, Listener& listener);
    // Request workers that outlived their requests are stopped and waited for, bounded.
    ~DeviceRequests();
    DeviceRequests(const DeviceRequests&) = delete;
    DeviceRequests& operator=(const DeviceRequests&) = delete;

    [[nodiscard]] HRESULT setAddress(uint32_t protocol, const QString& mac, bool permanent, uint32_t ip,
                                     uint32_t mask, uint32_t gateway, uint32_t timeoutMs, int32_t* result);
    [[nodiscard]] HRESULT setDhcp(const QString& mac, bool permanent, uint32_t mode, const QString& clientId,
                                  uint32_t timeoutMs, int32_t* result);
    [[nodiscard]] HRESULT setName(bool byMac, uint32_t ip, const QString& mac, const QString& name,
                                  bool permanent, uint32_t timeoutMs, int32_t* result);
    [[nodiscard]] HRESULT signal(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                 int32_t* result);
    [[nodiscard]] HRESULT factoryReset(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                       int32_t* result);

    void setHeldCheck(HeldCheck check) { m_heldCheck = std::move(check); }
    // Ends every request that waits for its reply now, with E_ABORT as its result; the device
    // keeps whatever it did.
    void cancelAll();
    int waits() const { return m_blockingWaits; }
    const std::vector<CEthernetBaseDevice*>& heldDevices() const { return m_heldDevices; }
    std::vector<std::unique_ptr<CEthernetBaseDevice>>& keptDevices() { return m_keptDevices; }

private:
    enum class Match { MacIgnoreCase, MacExact, Ip };
    struct PendingRequest;

    // protocolBits: the UsedProtocols bits of the protocols whose rows are looked at.
    int findRow(uint32_t protocolBits, Match match, const QString& mac, uint32_t ip, bool& emptyMac) const;
    // The device of the first matching row, or the result the request returns.
    HRESULT locateDevice(uint32_t protocolBits, Match match, const QString& mac, uint32_t ip, int32_t* result,
                         CEthernetBaseDevice*& device) const;
    void beginBlockingWait(uint32_t timeoutMs, CEthernetBaseDevice& device, uint32_t operationTimeout);
    HRESULT waitForReply(PendingRequest& request, uint32_t timeoutMs, int32_t* result);
    void endBlockingWait(CEthernetBaseDevice& device);
    // One blocking request: sets up the wait, starts it with the request's own reply, waits
    // unless the start failed, puts everything back. The failed start's result, else the
    // wait's. The reply is reported as the list's replyMessage.
    HRESULT runBlockingRequest(CEthernetBaseDevice& device, uint32_t replyMessage, uint32_t waitMs,
                               uint32_t operationTimeout, int32_t* result,
                               const std::function<HRESULT(const Reply& reply)>& start);
    // A DCP signal or reset: the call itself waits for the answer and delivers no reply. Its
    // result is the request's.
    HRESULT runAnsweringCall(CEthernetBaseDevice& device, uint32_t timeoutMs, int32_t* result,
                             const std::function<HRESULT()>& call);
    void keepWorker(const CEthernetBaseDevice& device);
    void joinWorkers();

    DeviceListModel& m_model;
    Listener& m_listener;
    HeldCheck m_heldCheck;
    std::vector<CEthernetBaseDevice*> m_heldDevices;
    std::vector<std::unique_ptr<CEthernetBaseDevice>> m_keptDevices;
    int m_blockingWaits = 0;
    // Request workers that may still run after their request gave up.
    std::vector<std::weak_ptr<WorkerControl>> m_workers;
    std::vector<PendingRequest*> m_waiting;
};

} // namespace dravon
