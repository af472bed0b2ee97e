#include "ident/CEthVintrelV2Device.h"

#include "core/Bytes.h"
#include "core/DeviceText.h"
#include "ident/CVintrelV2Protocol.h"
#include "ident/VintrelWorker.h"
#include "platform/Text.h"

#include <algorithm>
#include <optional>

namespace dravon
{

namespace
{

// What a scan worker takes along by value. The shared pointer keeps the lookup alive for as long
// as the worker holds it.
struct ScanParameters {
    TargetRef window;
    uint32_t foundMessage = 0;
    uint32_t timeoutMs = 0;
    std::shared_ptr<const DeviceDescriptionLookup> lookup;
    bool alsoV1 = false;
};

} // namespace

CEthVintrelV2Device::CEthVintrelV2Device()
{
    // CapSetIp is not among the capabilities: in this class an address goes out as a property of
    // the configuration request.
    protocol = Protocol::VintrelV2;
    capabilities = CapSignal | CapProperties;
}

CEthVintrelV2Device::~CEthVintrelV2Device() = default;

WorkerSlot& CEthVintrelV2Device::v2ScanWorker()
{
    static WorkerSlot* slot = new WorkerSlot; // never destroyed: an abandoned worker may outlive main()
    return *slot;
}

WorkerSlot& CEthVintrelV2Device::configurationWorker()
{
    static WorkerSlot* slot = new WorkerSlot; // never destroyed: an abandoned worker may outlive main()
    return *slot;
}

int32_t CEthVintrelV2Device::fillFromAnswerV2(std::span<const uint8_t> answer,
                                              const DeviceDescriptionLookup* lookup)
{
    const auto resultCode = readV2Result(answer);
    if (!resultCode)
        return -1;
    if (*resultCode != 0)
        return static_cast<int32_t>(*resultCode);
    VintrelV2Walk walk = walkV2Records(answer.subspan(kV2AnswerRecordsOffset));
    // An address record the answer did not hold leaves that value unknown.
    addressKnown = 0;
    for (VintrelV2Record& r : walk.records) {
        switch (r.id) {
        case V2PropIpAddress:
            ipAddress = readBE32(r.value);
            addressKnown |= KnownIp;
            break;
        case V2PropSubnetMask:
            subnetMask = readBE32(r.value);
            addressKnown |= KnownMask;
            break;
        case V2PropGateway:
            gateway = readBE32(r.value);
            addressKnown |= KnownGateway;
            break;
        case V2PropReferenceId:
            referenceId = readBE32(r.value);
            break;
        case V2PropDeviceClass:
            deviceClass = readBE32(r.value);
            break;
        case V2PropSerialNumber:
            serialNumber = readBE32(r.value);
            break;
        case V2PropMacAddress:
            std::copy_n(r.value.begin(), macAddress.size(), macAddress.begin());
            break;
        case V2PropDeviceName: {
            const auto end = std::find(r.value.begin(), r.value.end(), uint8_t{0});
            deviceNameText = DeviceTextFromBytes(std::string(r.value.begin(), end));
            deviceType = deviceNameText;
            break;
        }
        default:
            break;
        }
        propertyRecords.push_back(std::move(r));
    }
    deviceName = QStringLiteral("%1 [SN=%2, ID=0x%3]")
                     .arg(deviceType, QString::asprintf("%08d", static_cast<int32_t>(serialNumber)),
                          QString::asprintf("%02X", referenceId));
    if (lookup && deviceClass != 0) {
        QString display;
        if (lookup->LookupDisplayName(deviceClass, display) && !display.isEmpty())
            deviceType = display;
    }
    return walk.result;
}

bool CEthVintrelV2Device::StartScanThread(TargetRef window, uint32_t foundMessage, uint32_t finishedMessage,
                                          bool alsoV1, uint32_t timeoutMs,
                                          std::shared_ptr<const DeviceDescriptionLookup> lookup)
{
    const ScanParameters p{window, foundMessage, timeoutMs, std::move(lookup), alsoV1};
    // Read here, not in the worker: a worker may outlive the settings store.
    const uint32_t testMode = CVintrelV2Protocol::readTestMode();
    auto scan = [p, testMode](WorkerControl& control) {
        CVintrelV2Protocol transport(testMode);
        // The keys live outside send because the receive passes match answers against the keys the
        // requests went out with.
        VintrelKey v2Key{};
        VintrelKey v1Key{};
        const auto send = [&] {
            // The V1 request follows on the same transport, so one receive pass can collect
            // answers of both generations. If the V2 request fails, its error is returned and V1
            // is not tried.
            int error = transport.SendIdentifyRequestV2(v2Key);
            if (error == 0 && p.alsoV1) {
                v1Key = newRequestKey();
                error = transport.SendIdentifyRequest(v1Key);
            }
            return error;
        };
        const VintrelWait wait{.waitMs = p.timeoutMs ? p.timeoutMs : kV2ScanDefaultMs,
                               .passMs = kVintrelScanPassMs};
        std::vector<std::vector<uint8_t>> answers;
        const uint32_t result =
            runVintrelExchange(transport, send, control, wait, [&](int passMs) -> std::optional<uint32_t> {
                answers.clear();
                transport.ReceiveIdentifyAnswersV2(answers, v1Key, v2Key, passMs);
                for (const auto& bytes : answers) {
                    const auto head = readV2Head(bytes);
                    // The answer's generation decides which class is made, so a mixed scan posts
                    // both kinds under the same message number. Other generations are dropped.
                    if (head->generation == kVintrelGenerationV1) {
                        const auto packet = decodeVintrelPacket(bytes);
                        if (!packet)
                            continue;
                        auto device = std::make_unique<CEthVintrelDevice>();
                        device->fillFromAnswer(*packet, p.lookup.get());
                        p.window.post(Message{p.foundMessage, 0, 0, std::move(device)});
                    } else if (head->generation == kVintrelGenerationV2) {
                        auto device = std::make_unique<CEthVintrelV2Device>();
                        // An answer with an error result or a broken record list is dropped here,
                        // and its half-filled device is destroyed with the unique_ptr.
                        if (device->fillFromAnswerV2(bytes, p.lookup.get()) == 0)
                            p.window.post(Message{p.foundMessage, 0, 0, std::move(device)});
                    }
                }
                return std::nullopt; // a scan runs to its end
            });
        transport.RecordReceiveLosses(Protocol::VintrelV2);
        return result;
    };
    return startVintrelScan(v2ScanWorker(), window, finishedMessage, ScanTagVintrelV2,
                            QStringLiteral("Scan started: VintrelV2\n"),
                            QStringLiteral("CEthVintrelV2Device::ScanThreadEx exited.\n"), std::move(scan));
}

bool CEthVintrelV2Device::StopScanThread()
{
    (void)v2ScanWorker().stop(kV2ScanStopWaitMs);
    // True whether or not the worker ended in time; StopConfiguration below does report that.
    return true;
}

bool CEthVintrelV2Device::StopConfiguration()
{
    return configurationWorker().stop(kV2ConfigurationStopWaitMs);
}

HRESULT CEthVintrelV2Device::SetConfiguration(const QString& document, const Reply& reply)
{
    configRequest.clear();
    configRequestLength = 0;
    if (const HRESULT built = BuildConfigurationRequest(document); built != S_OK)
        return built;
    // The worker sends a copy; the device may go away while it runs.
    const uint32_t waitMs = operationTimeout ? operationTimeout : kV2ConfigurationDefaultMs;
    const uint32_t testMode = CVintrelV2Protocol::readTestMode();
    auto work = [request = configRequest, waitMs, testMode](WorkerControl& control) -> uint32_t {
        CVintrelV2Protocol transport(testMode);
        VintrelKey key{};
        const VintrelWait wait{.waitMs = waitMs,
                               .passMs = kVintrelRequestPassMs,
                               .unanswered = kV2ConfigurationTimeout,
                               .stopped = kV2ConfigurationStopped,
                               .passBeforeClock = true};
        return runVintrelV2Request(
            transport, [&] { return transport.SendConfiguration(request.data(), request.size(), key); },
            control, wait,
            [&](int passMs) -> std::optional<uint32_t> {
                uint32_t answer = 0;
                if (transport.ReceiveConfigurationAnswer(key, passMs, answer))
                    return answer;
                return std::nullopt;
            },
            QStringLiteral("configuration"));
    };
    return startRequestWorker(configurationWorker(), reply, synchronousReply, std::move(work));
}

HRESULT CEthVintrelV2Device::SendSignal(const Reply& reply)
{
    const uint32_t waitMs = operationTimeout ? operationTimeout : kV2SignalDefaultMs;
    const uint32_t testMode = CVintrelV2Protocol::readTestMode();
    auto work = [waitMs, mac = macAddress, testMode](WorkerControl& control) -> uint32_t {
        CVintrelV2Protocol transport(testMode);
        VintrelKey key{};
        // Without a fitting answer the reply is -1.
        const VintrelWait wait{.waitMs = waitMs,
                               .passMs = kVintrelRequestPassMs,
                               .unanswered = kReplyThreadFailed,
                               .stopped = kReplyThreadFailed};
        return runVintrelV2Request(
            transport, [&] { return transport.SendSignalV2(mac, key); }, control, wait,
            [&](int passMs) -> std::optional<uint32_t> {
                uint32_t answer = 0;
                if (transport.ReceiveSignalAnswerV2(key, passMs, answer))
                    return answer;
                return std::nullopt;
            },
            QStringLiteral("signal"));
    };
    return startRequestWorker(signalWorker(), reply, synchronousReply, std::move(work));
}

} // namespace dravon
