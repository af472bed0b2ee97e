#pragma once

#include "core/DeviceRecord.h"
#include "platform/MessageTarget.h"
#include "platform/Reply.h"
#include "platform/ResultCodes.h"
#include "platform/Worker.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace dravon
{

struct DeviceDialogs;

// Messages that the list window receives from the backends.
constexpr uint32_t WM_DEVICE_FOUND = WM_USER + 1;  // payload: the device; ownership passes
constexpr uint32_t WM_SCAN_FINISHED = WM_USER + 2; // wParam result, lParam protocol tag
constexpr uint32_t WM_REPLY_NAME = WM_USER + 3;
constexpr uint32_t WM_REPLY_ADDRESS = WM_USER + 4;
constexpr uint32_t WM_REPLY_SIGNAL = WM_USER + 6;
constexpr uint32_t WM_REPLY_DHCP = WM_USER + 7;

// Result delivered when a worker thread cannot be started.
constexpr uint32_t kReplyThreadFailed = 0xFFFFFFFFu;

// A found device: the record of its scan answer (a DeviceRecord) and the operations that
// configure it over the protocol that found it. It travels to the list window as a message
// payload.
class CEthernetBaseDevice : public MessagePayload, public DeviceRecord
{
public:
    ~CEthernetBaseDevice() override = default;

    // Operations; a class that does not offer one returns E_NOTIMPL and does nothing.
    // The protocol's modal dialog from dialogs, on parent; E_FAIL when it has none.
    [[nodiscard]] virtual HRESULT ShowIpConfigDialog(const DeviceDialogs& dialogs, QWidget* parent) = 0;
    [[nodiscard]] virtual HRESULT ShowNameConfigDialog(const DeviceDialogs& dialogs, QWidget* parent) = 0;
    // An operation that has started (S_OK) delivers its one result to reply; a DCP signal
    // answers in the call instead.
    [[nodiscard]] virtual HRESULT SetIpAddress(uint32_t ip, uint32_t mask, const Reply& reply,
                                               bool permanent) = 0;
    [[nodiscard]] virtual HRESULT SetName(const std::string& asciiName, const Reply& reply,
                                          bool permanent) = 0;
    [[nodiscard]] virtual HRESULT SendSignal(const Reply& reply) = 0;
    [[nodiscard]] virtual HRESULT ResetToFactory() = 0;

    // Only DCP devices set the gateway with the address and take a DHCP option; the
    // others do not offer these.
    [[nodiscard]] virtual HRESULT SetIpAddressEx(uint32_t /*ip*/, uint32_t /*mask*/, uint32_t /*gateway*/,
                                                 const Reply& /*reply*/, bool /*permanent*/)
    {
        return E_NOTIMPL;
    }
    [[nodiscard]] virtual HRESULT SetDhcpOption(uint32_t /*mode*/, const std::string& /*clientId*/,
                                                const Reply& /*reply*/, bool /*permanent*/)
    {
        return E_NOTIMPL;
    }
    // The answer to the DHCP client-ID query, for devices that had one.
    virtual bool dhcpInfo(int32_t& /*method*/, QString& /*clientId*/) const { return false; }
    // True when the device took its current address from a DHCP server: asking it to keep
    // that address as a static one changes something.
    virtual bool ipFromDhcp() const { return false; }

    // The worker of the last request started on this device, while it runs.
    std::shared_ptr<WorkerControl> lastRequestWorker() const { return m_lastWorker.lock(); }

    // The row's snapshot: the record with the DHCP state as it is now.
    ListedDevice listed(uint32_t index) const;

    bool synchronousReply = false;
    uint32_t operationTimeout = 0;
    // This program set the name, or the address (or DHCP mode), temporarily: the device
    // forgets it at its next restart. No answer tells it; only the requests that set it.
    bool nameTemporary = false;
    bool addressTemporary = false;

protected:
    CEthernetBaseDevice() = default;
    CEthernetBaseDevice(const CEthernetBaseDevice&) = default;
    CEthernetBaseDevice& operator=(const CEthernetBaseDevice&) = default;

    // Starts a request worker in its class-wide slot. work returns the result; the one reply
    // goes out after the worker has left the slot, so a stop on the window's thread returns
    // even while a blocking reply waits for that thread. When no thread can be made the reply
    // -1 is delivered at once and 0x80048000 returned.
    // The reply is a blocking send when the caller asked for a synchronous one, else a post.
    [[nodiscard]] HRESULT startRequestWorker(WorkerSlot& slot, const Reply& reply, bool synchronous,
                                             std::function<uint32_t(WorkerControl&)> work);

private:
    std::weak_ptr<WorkerControl> m_lastWorker;

protected:
    HRESULT openDialog(const std::function<HRESULT(CEthernetBaseDevice&, QWidget*)>& open, QWidget* parent);
};

// The configuration dialogs of each protocol. They live in the widget layer, which hands
// them to the list window that opens them; each gets the device and the window the dialog
// belongs to, and returns the dialog's result. Without widgets they are empty and open nothing.
struct DeviceDialogs {
    using Open = std::function<HRESULT(CEthernetBaseDevice& device, QWidget* parent)>;
    Open dcpIpConfig;
    Open dcpNameConfig;
    Open vintrelIpConfig;
    Open vintrelV2Config;
    // A question before a destructive command: true for Yes. Without it (no widgets) the
    // command runs unasked.
    std::function<bool(const QString& question, QWidget* parent)> confirm;
};

// Found devices not yet taken by the window. A scan that finds devices faster than the window
// takes them posts one WM_DEVICE_FOUND per batch, not per device: the first device of a batch
// posts the message that takes them all. Any thread may add; the message takes.
class FoundDevices
{
public:
    // True when the batch was empty: the caller posts its message.
    bool add(std::unique_ptr<CEthernetBaseDevice> device);
    std::vector<std::unique_ptr<CEthernetBaseDevice>> take();
    bool empty();

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<CEthernetBaseDevice>> m_devices;
};

// The payload of a WM_DEVICE_FOUND that takes a batch when it is handled.
class FoundDevicesMessage : public MessagePayload
{
public:
    explicit FoundDevicesMessage(std::shared_ptr<FoundDevices> batch) : m_batch(std::move(batch)) {}
    std::vector<std::unique_ptr<CEthernetBaseDevice>> take() { return m_batch->take(); }

private:
    std::shared_ptr<FoundDevices> m_batch;
};

// The devices of a WM_DEVICE_FOUND, one or a batch, in the order they were found; ownership
// passes to the caller.
std::vector<std::unique_ptr<CEthernetBaseDevice>> takeFoundDevices(Message& message);

} // namespace dravon
