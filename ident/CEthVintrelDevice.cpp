#include "ident/CEthVintrelDevice.h"

#include "core/DeviceText.h"
#include "core/Trace.h"
#include "ident/CVintrelProtocol.h"
#include "platform/Text.h"

#include <chrono>

namespace dravon
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kScanPassMs = 1000;
constexpr int kRequestPassMs = 500;
constexpr std::size_t kScanBuffer = 1500;
constexpr std::size_t kRequestBuffer = kVintrelPacketSize;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Judges one pass of set or signal answers: a success wins over an error answer.
struct AnswerVerdict {
    bool success = false;
    bool error = false;
    uint32_t errorCode = 0;

    void judge(std::span<const uint8_t> datagram)
    {
        const auto answer = decodeVintrelPacket(datagram);
        if (!answer)
            return;
        if ((answer->flags & VintrelFlagResult) && answer->resultCode != 0) {
            if (!error) {
                error = true;
                errorCode = answer->resultCode;
            }
        } else {
            success = true;
        }
    }
};

} // namespace

void CEthVintrelDevice::Link::writeAddress(uint32_t ip, uint32_t mask)
{
    std::lock_guard lock(m_mutex);
    if (!m_device)
        return;
    m_device->ipAddress = ip;
    m_device->subnetMask = mask;
}

void CEthVintrelDevice::Link::detach()
{
    std::lock_guard lock(m_mutex);
    m_device = nullptr;
}

CEthVintrelDevice::CEthVintrelDevice() : m_link(std::make_shared<Link>(this))
{
    protocol = kProtocolVintrel;
    capabilities = CapSetIp | CapSignal;
}

CEthVintrelDevice::~CEthVintrelDevice()
{
    // A request still running keeps its link; from now on it writes nothing back.
    m_link->detach();
}

WorkerSlot& CEthVintrelDevice::scanWorker()
{
    static WorkerSlot* slot = new WorkerSlot; // never destroyed: an abandoned worker may outlive main()
    return *slot;
}

WorkerSlot& CEthVintrelDevice::setWorker()
{
    static WorkerSlot* slot = new WorkerSlot; // never destroyed: an abandoned worker may outlive main()
    return *slot;
}

WorkerSlot& CEthVintrelDevice::signalWorker()
{
    static WorkerSlot* slot = new WorkerSlot; // never destroyed: an abandoned worker may outlive main()
    return *slot;
}

HRESULT CEthVintrelDevice::ShowIpConfigDialog(const DeviceDialogs& dialogs, QWidget* parent)
{
    return openDialog(dialogs.vintrelIpConfig, parent);
}

void CEthVintrelDevice::fillFromAnswer(const VintrelPacket& answer, const DeviceDescriptionLookup* lookup)
{
    const auto has = [&](uint32_t flag) { return (answer.flags & flag) != 0; };
    deviceClass = has(VintrelFlagDeviceClass) ? answer.deviceClass : 0;
    serialNumber = has(VintrelFlagSerial) ? answer.serialNumber : 0;
    macAddress = has(VintrelFlagMac) ? answer.mac : MacAddress{};
    ipAddress = has(VintrelFlagIp) ? answer.ipAddress : 0;
    referenceId = has(VintrelFlagReferenceId) ? answer.referenceId : 0;
    subnetMask = has(VintrelFlagSubnetMask) ? answer.subnetMask : 0;
    deviceType = (answer.flags & VintrelFlagName) ? DeviceTextFromBytes(answer.name) : QString();
    deviceName = QStringLiteral("%1 [SN=%2, ID=0x%3]")
                     .arg(deviceType, QString::asprintf("%08d", static_cast<int32_t>(serialNumber)),
                          QString::asprintf("%02X", referenceId));
    if (lookup && deviceClass != 0) {
        QString display;
        if (lookup->LookupDisplayName(deviceClass, display) && !display.isEmpty())
            deviceType = display;
    }
}

bool CEthVintrelDevice::StartScanThread(TargetRef window, uint32_t foundMessage, uint32_t finishedMessage,
                                        uint32_t timeoutMs,
                                        std::shared_ptr<const DeviceDescriptionLookup> lookup)
{
    auto work = [window, foundMessage, finishedMessage, timeoutMs, lookup](WorkerControl& control) {
        AppendTrace(QStringLiteral("Scan started: Vintrel\n"));
        uint32_t result = 0;
        {
            CVintrelProtocol transport;
            int error = transport.OpenSockets();
            const VintrelKey key = newRequestKey();
            if (error == 0)
                error = transport.SendIdentifyRequest(key);
            if (error != 0) {
                result = static_cast<uint32_t>(error);
            } else {
                const auto deadline =
                    Clock::now() + std::chrono::milliseconds(timeoutMs ? timeoutMs : kVintrelScanDefaultMs);
                std::vector<VintrelBytes> answers;
                while (Clock::now() < deadline && !control.stopRequested()) {
                    answers.clear();
                    transport.Receive(
                        std::min(kScanPassMs, msLeft(deadline)), kScanBuffer,
                        [&](int, std::span<const uint8_t> datagram) {
                            if (!isVintrelAnswer(datagram, VintrelIdentifyAnswer, key))
                                return;
                            VintrelBytes stored;
                            std::copy_n(datagram.begin(), kVintrelPacketSize, stored.begin());
                            answers.push_back(stored);
                        },
                        "Vintrel");
                    for (const VintrelBytes& bytes : answers) {
                        auto device = std::make_unique<CEthVintrelDevice>();
                        device->fillFromAnswer(*decodeVintrelPacket(bytes), lookup.get());
                        window.post(Message{foundMessage, 0, 0, std::move(device)});
                    }
                }
            }
            transport.RecordReceiveLosses(kProtocolVintrel);
            // The sockets close before the scan reports its end, so whatever the window starts
            // next can bind them again.
        }
        window.post(finishedMessage, result, ScanTagVintrel);
        AppendTrace(QStringLiteral("CEthVintrelDevice::ScanThread exited.\n"));
        scanWorker().clearIf(&control);
    };
    if (!scanWorker().start(std::move(work))) {
        window.post(finishedMessage, kReplyThreadFailed, 0);
        return false;
    }
    return true;
}

bool CEthVintrelDevice::StopScanThread()
{
    (void)scanWorker().stop(kVintrelScanStopWaitMs);
    return true;
}

bool CEthVintrelDevice::StopSetRequest()
{
    return setWorker().stop(kVintrelSetStopWaitMs);
}

HRESULT CEthVintrelDevice::SetIpAddress(uint32_t ip, uint32_t mask, TargetRef window, uint32_t message, bool)
{
    requestedIpAddress = ip;
    requestedSubnetMask = mask;
    // The worker takes copies of what it needs; the device itself it reaches only through
    // the link, which the device's destructor cuts.
    VintrelSetFields fields;
    fields.ipAddress = ip;
    fields.subnetMask = mask;
    fields.mac = macAddress;
    fields.serialNumber = serialNumber;
    fields.deviceClass = deviceClass;
    const uint32_t waitMs = operationTimeout ? operationTimeout : kVintrelSetDefaultMs;
    auto work = [fields, waitMs, link = m_link](WorkerControl& control) -> uint32_t {
        uint32_t result = 0;
        {
            CVintrelProtocol transport;
            int error = transport.OpenSockets();
            const VintrelKey key = newRequestKey();
            if (error == 0)
                error = transport.SendSetRequest(key, fields);
            if (error != 0) {
                result = static_cast<uint32_t>(error);
            } else {
                const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
                for (;;) {
                    if (control.stopRequested()) {
                        result = 0;
                        break;
                    }
                    AnswerVerdict verdict;
                    transport.Receive(kRequestPassMs, kRequestBuffer,
                                      [&](int, std::span<const uint8_t> datagram) {
                                          if (isVintrelAnswer(datagram, VintrelSetAnswer, key))
                                              verdict.judge(datagram);
                                      });
                    if (verdict.success) {
                        link->writeAddress(fields.ipAddress, fields.subnetMask);
                        result = 0;
                        break;
                    }
                    if (verdict.error) {
                        result = verdict.errorCode;
                        break;
                    }
                    result = kVintrelSetTimeout;
                    if (Clock::now() >= deadline)
                        break;
                }
            }
        }
        return result;
    };
    return startRequestWorker(setWorker(), window, message, synchronousReply, std::move(work));
}

HRESULT CEthVintrelDevice::SendSignal(TargetRef window, uint32_t message)
{
    const uint32_t waitMs = operationTimeout ? operationTimeout : kVintrelSignalDefaultMs;
    const uint32_t serial = serialNumber;
    const uint32_t classNumber = deviceClass;
    auto work = [waitMs, serial, classNumber](WorkerControl& control) -> uint32_t {
        uint32_t result = 0;
        {
            CVintrelProtocol transport;
            int error = transport.OpenSockets();
            const VintrelKey key = newRequestKey();
            if (error == 0)
                error = transport.SendSignalRequest(key, serial, classNumber);
            if (error != 0) {
                result = static_cast<uint32_t>(error);
            } else {
                const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
                result = kVintrelSignalTimeout;
                while (Clock::now() < deadline && !control.stopRequested()) {
                    AnswerVerdict verdict;
                    transport.Receive(std::min(kRequestPassMs, msLeft(deadline)), kRequestBuffer,
                                      [&](int, std::span<const uint8_t> datagram) {
                                          if (isVintrelAnswer(datagram, VintrelIdentifyAnswer, key))
                                              verdict.judge(datagram);
                                      });
                    if (verdict.success) {
                        result = 0;
                        break;
                    }
                    if (verdict.error) {
                        result = verdict.errorCode;
                        break;
                    }
                }
            }
        }
        return result;
    };
    return startRequestWorker(signalWorker(), window, message, synchronousReply, std::move(work));
}

} // namespace dravon
