#include "ident/CEthVintrelDevice.h"

#include "core/DeviceText.h"
#include "ident/CVintrelProtocol.h"
#include "ident/VintrelWorker.h"
#include "platform/Text.h"

namespace dravon
{

namespace
{

constexpr std::size_t kScanBuffer = 1500;
constexpr std::size_t kRequestBuffer = kVintrelPacketSize;

// Judges one pass of set or signal answers: a success wins over an error answer.
struct AnswerVerdict {
    bool success = false;
    bool error = false;
    uint32_t errorCode = 0;

    void judge(std::span<const uint8_t> datagram)
    {
        // A datagram that cannot be decoded changes nothing, so the pass stays undecided if
        // nothing better arrives.
        const auto answer = decodeVintrelPacket(datagram);
        if (!answer)
            return;
        // A code counts as an error only when the result flag is set and the code is not 0; an
        // answer without the flag is a success.
        if ((answer->flags & VintrelFlagResult) && answer->resultCode != 0) {
            // The first error of a pass stays. Codes 5 then 7 give 5, and 5 then 0 sets both
            // flags, which receiveVerdict reads as success.
            if (!error) {
                error = true;
                errorCode = answer->resultCode;
            }
        } else {
            success = true;
        }
    }
};

// One pass of set or signal answers with this command and key: the result once one decides.
std::optional<uint32_t> receiveVerdict(CVintrelProtocol& transport, int passMs, uint32_t command,
                                       const VintrelKey& key)
{
    AnswerVerdict verdict;
    // Judging goes on until Receive returns and does not stop at the first answer; otherwise an
    // early error would hide a success that comes later in the same pass.
    transport.Receive(passMs, kRequestBuffer, [&](int, std::span<const uint8_t> datagram) {
        if (isVintrelAnswer(datagram, command, key))
            verdict.judge(datagram);
    });
    if (verdict.success)
        return 0u;
    if (verdict.error)
        return verdict.errorCode;
    return std::nullopt;
}

} // namespace

void CEthVintrelDevice::Link::writeAddress(uint32_t ip, uint32_t mask)
{
    std::lock_guard lock(m_mutex);
    if (!m_device)
        return;
    m_device->ipAddress = ip;
    m_device->subnetMask = mask;
    m_device->addressKnown |= KnownIp | KnownMask;
}

void CEthVintrelDevice::Link::detach()
{
    std::lock_guard lock(m_mutex);
    m_device = nullptr;
}

// The link keeps this object's address, which stays right because the class can be neither copied
// nor moved.
CEthVintrelDevice::CEthVintrelDevice() : m_link(std::make_shared<Link>(this))
{
    protocol = Protocol::Vintrel;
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
    // A field whose flag is clear is one the answer did not carry. V1 has no gateway at all: its
    // 0.0.0.0 is known to be none.
    addressKnown = static_cast<uint8_t>(KnownGateway | (has(VintrelFlagIp) ? KnownIp : 0) |
                                        (has(VintrelFlagSubnetMask) ? KnownMask : 0));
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
    auto scan = [window, foundMessage, timeoutMs, lookup](WorkerControl& control) {
        CVintrelProtocol transport;
        const VintrelKey key = newRequestKey();
        const VintrelWait wait{.waitMs = timeoutMs ? timeoutMs : kVintrelScanDefaultMs,
                               .passMs = kVintrelScanPassMs};
        std::vector<VintrelBytes> answers;
        const uint32_t result = runVintrelExchange(
            transport, [&] { return transport.SendIdentifyRequest(key); }, control, wait,
            [&](int passMs) -> std::optional<uint32_t> {
                // A pass only stores answers; devices are made after Receive has returned, which
                // keeps the lookup and the posting out of the receive callback.
                answers.clear();
                transport.Receive(
                    passMs, kScanBuffer,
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
                    // The message takes over the device. Repeats are not filtered here: two stored
                    // answers give two messages.
                    window.post(Message{foundMessage, 0, 0, std::move(device)});
                }
                return std::nullopt; // a scan runs to its end
            });
        transport.RecordReceiveLosses(Protocol::Vintrel);
        return result;
    };
    return startVintrelScan(scanWorker(), window, finishedMessage, ScanTagVintrel,
                            QStringLiteral("Scan started: Vintrel\n"),
                            QStringLiteral("CEthVintrelDevice::ScanThread exited.\n"), std::move(scan));
}

bool CEthVintrelDevice::StopScanThread()
{
    (void)scanWorker().stop(kVintrelScanStopWaitMs);
    // True even when the scan had to be abandoned; StopSetRequest, in contrast, passes the result
    // of stop() on.
    return true;
}

bool CEthVintrelDevice::StopSetRequest()
{
    return setWorker().stop(kVintrelSetStopWaitMs);
}

HRESULT CEthVintrelDevice::SetIpAddress(uint32_t ip, uint32_t mask, const Reply& reply, bool)
{
    // The wish is recorded at once, while ipAddress and subnetMask change only after the device
    // has confirmed the request.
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
        CVintrelProtocol transport;
        const VintrelKey key = newRequestKey();
        // A stop is the user's cancel: it replies 0.
        const VintrelWait wait{.waitMs = waitMs,
                               .passMs = kVintrelRequestPassMs,
                               .unanswered = kVintrelSetTimeout,
                               .stopped = 0,
                               .passBeforeClock = true,
                               .wholePasses = true};
        return runVintrelExchange(
            transport, [&] { return transport.SendSetRequest(key, fields); }, control, wait,
            [&](int passMs) {
                const auto decided = receiveVerdict(transport, passMs, VintrelSetAnswer, key);
                // Only a decided 0 writes back. An undecided pass is an empty optional, which does
                // not equal 0, and an error code leaves the old address in place.
                if (decided == 0u)
                    link->writeAddress(fields.ipAddress, fields.subnetMask);
                return decided;
            });
    };
    return startRequestWorker(setWorker(), reply, synchronousReply, std::move(work));
}

HRESULT CEthVintrelDevice::SendSignal(const Reply& reply)
{
    // A signal changes nothing in the record, so this worker needs no link, just the values copied
    // here. No answer and a stop give the same reply code.
    const uint32_t waitMs = operationTimeout ? operationTimeout : kVintrelSignalDefaultMs;
    const uint32_t serial = serialNumber;
    const uint32_t classNumber = deviceClass;
    auto work = [waitMs, serial, classNumber](WorkerControl& control) -> uint32_t {
        CVintrelProtocol transport;
        const VintrelKey key = newRequestKey();
        const VintrelWait wait{.waitMs = waitMs,
                               .passMs = kVintrelRequestPassMs,
                               .unanswered = kVintrelSignalTimeout,
                               .stopped = kVintrelSignalTimeout};
        return runVintrelExchange(
            transport, [&] { return transport.SendSignalRequest(key, serial, classNumber); }, control, wait,
            [&](int passMs) { return receiveVerdict(transport, passMs, VintrelIdentifyAnswer, key); });
    };
    return startRequestWorker(signalWorker(), reply, synchronousReply, std::move(work));
}

} // namespace dravon
