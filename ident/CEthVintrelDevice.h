#pragma once

#include "core/CEthernetBaseDevice.h"
#include "core/DeviceDescriptionLookup.h"
#include "core/RequestRules.h"
#include "ident/VintrelPacket.h"
#include "platform/Worker.h"

#include <memory>
#include <mutex>

namespace dravon
{

// A device found by the first generation of the identification protocol.
class CEthVintrelDevice : public CEthernetBaseDevice
{
public:
    CEthVintrelDevice();
    ~CEthVintrelDevice() override;
    // A copy would share the pending request's write-back; devices are handed over, not copied.
    CEthVintrelDevice(const CEthVintrelDevice&) = delete;
    CEthVintrelDevice& operator=(const CEthVintrelDevice&) = delete;

    // Opens the IP configuration dialog that the widget layer installed; E_FAIL without one.
    [[nodiscard]] HRESULT ShowIpConfigDialog(const DeviceDialogs& dialogs, QWidget* parent) override;
    [[nodiscard]] HRESULT ShowNameConfigDialog(const DeviceDialogs&, QWidget*) override { return E_NOTIMPL; }
    // Starts the set request; permanent is ignored (the V1 request has no such field).
    [[nodiscard]] HRESULT SetIpAddress(uint32_t ip, uint32_t mask, const Reply& reply,
                                       bool permanent) override;
    [[nodiscard]] HRESULT SetName(const std::string&, const Reply&, bool) override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT SendSignal(const Reply& reply) override;
    [[nodiscard]] HRESULT ResetToFactory() override { return E_NOTIMPL; }

    // Starts the scan worker; false (after posting finished with -1) when no thread can be made.
    static bool StartScanThread(TargetRef window, uint32_t foundMessage, uint32_t finishedMessage,
                                uint32_t timeoutMs,
                                std::shared_ptr<const DeviceDescriptionLookup> lookup = nullptr);
    // Stops the scan and waits up to 7 s; a scan that does not end in time is abandoned.
    static bool StopScanThread();
    // Stops the pending set request (its reply is 0) and waits up to 3 s; false when the
    // worker did not end in time and was abandoned.
    static bool StopSetRequest();

    // Fills the record from an identify answer; the lookup may replace the type text.
    void fillFromAnswer(const VintrelPacket& answer, const DeviceDescriptionLookup* lookup);

    uint32_t deviceClass = 0;
    uint32_t serialNumber = 0;
    uint32_t referenceId = 0;
    uint32_t requestedIpAddress = 0;
    uint32_t requestedSubnetMask = 0;

    // What a request worker holds instead of the device: the write-back of a successful set
    // reaches the device only while it exists.
    class Link
    {
    public:
        explicit Link(CEthVintrelDevice* device) : m_device(device) {}
        void writeAddress(uint32_t ip, uint32_t mask);
        void detach();

    private:
        std::mutex m_mutex;
        CEthVintrelDevice* m_device;
    };

protected:
    // The class-wide workers: one scan, one set request, one signal request (the signal
    // slot also serves the V2 signal request).
    static WorkerSlot& scanWorker();
    static WorkerSlot& setWorker();
    static WorkerSlot& signalWorker();

    std::shared_ptr<Link> m_link;
};

} // namespace dravon
