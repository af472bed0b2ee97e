#include "ident/CEthVintrelV2Device.h"

#include "core/Bytes.h"
#include "core/DeviceText.h"
#include "ident/CVintrelV2Protocol.h"
#include "ident/VintrelWorker.h"
#include "names/NameOfStation.h"
#include "platform/Text.h"
#include "xml/CDOMCreator.h"
#include "xml/CXmlTextWriter.h"
#include "xml/XmlValueReaders.h"

#include <algorithm>
#include <optional>

namespace dravon
{

namespace
{

// A record value's number at a byte offset; 0 when the value is too short for it.
uint16_t valueBE16(const std::vector<uint8_t>& v, std::size_t at)
{
    ByteReader in(v);
    in.skip(at);
    return in.u16be();
}

struct Presentation {
    uint16_t id;
    const char* name;
    const char* type;
};
constexpr Presentation kPresentations[] = {
    {V2PropIpAddress, "IP Address", "ipCtrl"},
    {V2PropSubnetMask, "Subnet Mask", "ipCtrl"},
    {V2PropGateway, "Gateway", "ipCtrl"},
    {V2PropConfigurationMode, "Configuration Mode", "listCtrl"},
    {V2PropReferenceId, "Reference ID", "editCtrl"},
    {V2PropMacAddress, "MAC Address", "editCtrl"},
    {V2PropDeviceClass, "Device Class", "editCtrl"},
    {V2PropSerialNumber, "Serial Number", "editCtrl"},
    {V2PropDeviceName, "Device Name", "editCtrl"},
    {V2PropDhcpServer, "DHCP Server", "listCtrl"},
};

const Presentation* presentation(uint16_t id)
{
    for (const auto& p : kPresentations)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Four decimal parts of 0..255 separated by dots, nothing else.
bool parseDottedAddress(const QString& text, std::array<uint8_t, 4>& out)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 3)
            return false;
        unsigned value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + static_cast<unsigned>(c.unicode() - '0');
        }
        if (value > 255)
            return false;
        out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value);
    }
    return true;
}

struct ScanParameters {
    TargetRef window;
    uint32_t foundMessage = 0;
    uint32_t timeoutMs = 0;
    std::shared_ptr<const DeviceDescriptionLookup> lookup;
    bool alsoV1 = false;
};

// The name as the property document shows it: a character that XML cannot carry (a
// control character a device put into its name) becomes U+FFFD instead of failing the
// whole document.
QString documentText(const QString& text)
{
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (c.category() == QChar::Other_Control || c.isNonCharacter()) {
            shown[i] = QChar::ReplacementCharacter;
        } else if (c.isHighSurrogate() && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            shown[i] = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

// The current mode of a Configuration Mode or DHCP Server record as its text.
QString modeTextOf(const VintrelV2Record& r)
{
    if (r.id == V2PropConfigurationMode)
        return v2ModeText(r.id, r.value.size() > 2 ? r.value[2] : 0xFFFFu);
    return v2ModeText(r.id, r.value.size() > 3 ? valueBE16(r.value, 2) : 0xFFFFu);
}

// The value of a record as the property document shows it.
QString shownValue(const CEthVintrelV2Device& d, const VintrelV2Record& r)
{
    switch (r.id) {
    case V2PropIpAddress:
        return dravon::ipText(d.ipAddress);
    case V2PropSubnetMask:
        return dravon::ipText(d.subnetMask);
    case V2PropGateway:
        return dravon::ipText(d.gateway);
    case V2PropConfigurationMode:
    case V2PropDhcpServer:
        return modeTextOf(r);
    case V2PropReferenceId:
        return QString::number(d.referenceId);
    case V2PropMacAddress:
        return dravon::macText(d.macAddress);
    case V2PropDeviceClass:
        return d.deviceClass <= 0xFFFF ? QString::asprintf("0x%04X", d.deviceClass)
                                       : QString::asprintf("0x%08X", d.deviceClass);
    case V2PropSerialNumber:
        return QString::asprintf("%08d", static_cast<int32_t>(d.serialNumber));
    case V2PropDeviceName:
        return documentText(d.deviceNameText);
    default:
        return QStringLiteral("???");
    }
}

const VintrelV2Record* recordOf(const std::vector<VintrelV2Record>& records, uint16_t id)
{
    const auto it =
        std::find_if(records.begin(), records.end(), [&](const VintrelV2Record& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

} // namespace

QString v2ModeText(uint16_t id, uint32_t code)
{
    switch (code) {
    case 0:
        return QStringLiteral("OFF");
    case 1:
        return QStringLiteral("DHCP");
    case 2:
        return QStringLiteral("BOOTP");
    case 3:
        if (id == V2PropDhcpServer)
            return QStringLiteral("DHCP & BOOTP");
        [[fallthrough]];
    default:
        return QStringLiteral("not defined");
    }
}

QString v2ModeChoices(uint16_t id, uint16_t offered)
{
    QString choices = QStringLiteral("OFF");
    if (offered & kV2ModeDhcp)
        choices += QStringLiteral(";DHCP");
    if (offered & kV2ModeBootp)
        choices += QStringLiteral(";BOOTP");
    if (id == V2PropDhcpServer && (offered & kV2ModeDhcp) && (offered & kV2ModeBootp))
        choices += QStringLiteral(";DHCP & BOOTP");
    return choices;
}

QString v2FlagText(uint16_t flag)
{
    static const char* const texts[] = {"Read only", "Temporary", "After restart only",
                                        "Permanent with immediate effect"};
    return flag < 4 ? QString::fromLatin1(texts[flag]) : QString();
}

uint16_t v2ModeCode(const QString& text)
{
    if (text == QLatin1String("OFF"))
        return 0;
    if (text == QLatin1String("DHCP"))
        return 1;
    if (text == QLatin1String("BOOTP"))
        return 2;
    return 3;
}

CEthVintrelV2Device::CEthVintrelV2Device()
{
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

HRESULT CEthVintrelV2Device::GetPropertyDocument(QString* out) const
{
    if (!out)
        return E_POINTER;
    CXmlTextWriter writer;
    HRESULT written = S_OK;
    const auto keep = [&](HRESULT hr) {
        if (Failed(hr) && Succeeded(written))
            written = hr;
    };
    writer.SetLineBreaks(true);
    writer.WriteDeclaration();
    writer.NewLine(0);
    writer.StartElement(QStringLiteral("PropertyList"), true);
    writer.WriteAttribute(QStringLiteral("protocolID"), uint32_t{4});
    writer.CloseStartTag();
    for (const VintrelV2Record& r : propertyRecords) {
        const Presentation* shown = presentation(r.id);
        const QString value = shownValue(*this, r);
        const QString choices = r.id == V2PropConfigurationMode || r.id == V2PropDhcpServer
                                    ? v2ModeChoices(r.id, valueBE16(r.value, 0))
                                    : QString();
        writer.NewLine(1);
        writer.StartElement(QStringLiteral("Property"), true);
        writer.WriteAttribute(QStringLiteral("propertyID"), v2DocumentId(r.id));
        keep(writer.WriteAttribute(QStringLiteral("propertyName"),
                                   shown ? QString::fromLatin1(shown->name) : QStringLiteral("???")));
        keep(writer.WriteAttribute(QStringLiteral("propertyType"),
                                   shown ? QString::fromLatin1(shown->type) : QStringLiteral("editCtrl")));
        keep(writer.WriteAttribute(QStringLiteral("propertyValue"), value));
        writer.WriteAttribute(QStringLiteral("propertyFlag"), r.flag);
        if (!choices.isEmpty())
            keep(writer.WriteAttribute(QStringLiteral("propertyValues"), choices));
        writer.EndEmptyElement();
    }
    writer.NewLine(0);
    writer.EndElement(QStringLiteral("PropertyList"));
    const HRESULT got = writer.GetText(out, true);
    return Failed(written) ? written : got;
}

HRESULT CEthVintrelV2Device::BuildConfigurationRequest(const QString& document)
{
    return BuildConfigurationRequest(document, nullptr);
}

HRESULT CEthVintrelV2Device::BuildConfigurationRequest(const QString& document, V2PropertyRefusal* refusal,
                                                       V2AddressTexts* addresses)
{
    V2PropertyRefusal ignored;
    V2PropertyRefusal& why = refusal ? *refusal : ignored;
    why = V2PropertyRefusal{};
    const auto refuse = [&](V2PropertyRefusal::Reason reason, uint16_t id, const QString& value) {
        why.reason = reason;
        why.propertyId = v2DocumentId(id);
        const Presentation* shown = presentation(id);
        why.propertyName = shown ? QString::fromLatin1(shown->name) : QStringLiteral("???");
        why.value = value;
        return E_INVALIDARG;
    };
    CDOMCreator creator;
    const QString noNamespaces;
    std::unique_ptr<pugi::xml_document> dom;
    if (Failed(creator.CreateFromText(&document, &noNamespaces, &dom)) || !dom) {
        why.reason = V2PropertyRefusal::Reason::NotADocument;
        return E_FAIL;
    }
    const pugi::xpath_node_set nodes = dom->select_nodes("PropertyList/Property");
    if (nodes.empty()) {
        why.reason = V2PropertyRefusal::Reason::NotADocument;
        return E_FAIL;
    }

    // The document's number, bytes read back in the order they were read: the wire ID.
    const auto idOf = [](const pugi::xpath_node& node) -> std::optional<uint16_t> {
        uint16_t documentId = 0;
        if (SelectUShortValue(node, QStringLiteral("@propertyID"), &documentId) != S_OK)
            return std::nullopt;
        return v2DocumentId(documentId);
    };
    const auto valueOf = [](const pugi::xpath_node& node) -> std::optional<QString> {
        QString text;
        if (SelectStringValue(node, QStringLiteral("@propertyValue"), &text) != S_OK)
            return std::nullopt;
        return text;
    };
    // A document of another device would give this one that device's settings.
    for (const pugi::xpath_node& node : nodes) {
        const auto value = valueOf(node);
        if (idOf(node) != V2PropMacAddress || !value)
            continue;
        if (QString(*value).trimmed().toUpper().replace(QLatin1Char(':'), QLatin1Char('-')) !=
            dravon::macText(macAddress)) {
            refuse(V2PropertyRefusal::Reason::OtherDevice, V2PropMacAddress, *value);
            why.deviceValue = dravon::macText(macAddress);
            return E_INVALIDARG;
        }
    }

    std::vector<uint8_t> request = buildV2Header(V2ConfigurationRequest, VintrelKey{}, 0);
    request.insert(request.end(), macAddress.begin(), macAddress.end());
    for (const pugi::xpath_node& node : nodes) {
        const auto wireId = idOf(node);
        if (!wireId)
            continue;
        const uint16_t id = *wireId;
        uint16_t flag = 0;
        if (SelectUShortValue(node, QStringLiteral("@propertyFlag"), &flag) != S_OK)
            flag = 0;
        const VintrelV2Record* own = recordOf(propertyRecords, id);
        const bool sendable = id == V2PropIpAddress || id == V2PropSubnetMask || id == V2PropGateway ||
                              id == V2PropConfigurationMode || id == V2PropDhcpServer ||
                              id == V2PropDeviceName;
        // Read-only properties are never sent; a document that changes one would be taken for
        // done although the device kept its value. The device's own flag 0 makes any property
        // read-only.
        if (!sendable || (own && own->flag == 0)) {
            const auto value = valueOf(node);
            if (own && value && *value == shownValue(*this, *own))
                continue; // as the device has it
            refuse(V2PropertyRefusal::Reason::ReadOnly, id, value.value_or(QString()));
            if (own)
                why.deviceValue = shownValue(*this, *own);
            if (!presentation(id)) {
                QString named;
                if (SelectStringValue(node, QStringLiteral("@propertyName"), &named) == S_OK &&
                    !named.isEmpty())
                    why.propertyName = named;
            }
            return E_INVALIDARG;
        }
        QString text;
        // Every property that is sent needs its value: nothing is sent in its place.
        if (const auto value = valueOf(node))
            text = *value;
        else
            return refuse(V2PropertyRefusal::Reason::NoValue, id, QString());
        VintrelV2Record record{id, flag, 0, {}};
        if (id == V2PropIpAddress || id == V2PropSubnetMask || id == V2PropGateway) {
            std::array<uint8_t, 4> address{};
            if (!parseDottedAddress(text, address))
                return refuse(V2PropertyRefusal::Reason::NotAnAddress, id, text);
            if (addresses)
                (id == V2PropIpAddress    ? addresses->ip
                 : id == V2PropSubnetMask ? addresses->mask
                                          : addresses->gateway) = text;
            record.value.assign(address.begin(), address.end());
        } else if (id == V2PropConfigurationMode || id == V2PropDhcpServer) {
            // The offered modes are the device's own, as its answer gave them.
            const VintrelV2Record* current = own;
            const uint16_t offered =
                current ? valueBE16(current->value, 0) : uint16_t{kV2ModeDhcp | kV2ModeBootp};
            // Only a mode the device offers is sent; "not defined" never goes out as a mode.
            const QString choices = v2ModeChoices(id, offered);
            if (!choices.split(QLatin1Char(';')).contains(text)) {
                if (current && text == modeTextOf(*current))
                    continue; // the device's own value, left as it was
                refuse(V2PropertyRefusal::Reason::UnknownMode, id, text);
                why.validValues = choices;
                return E_INVALIDARG;
            }
            const uint16_t mode = v2ModeCode(text);
            appendBytes(record.value, bytesBE16(offered));
            if (id == V2PropConfigurationMode)
                record.value.push_back(static_cast<uint8_t>(mode));
            else
                appendBytes(record.value, bytesBE16(mode));
        } else {
            if (own && text == documentText(deviceNameText))
                continue; // the device's own name, left as it was
            std::string ace;
            if (const int code = CheckNameOfStation(text, ace); code != NameOfStationCode::Accepted) {
                refuse(V2PropertyRefusal::Reason::NameRule, id, text);
                why.nameRuleCode = code;
                return E_INVALIDARG;
            }
            record.value.assign(ace.begin(), ace.end());
            record.value.push_back(0);
        }
        record.length = static_cast<uint16_t>(record.value.size());
        appendV2Record(request, record);
        if (request.size() + kV2RecordHeaderSize > kV2MaxRequestSize)
            return refuse(V2PropertyRefusal::Reason::TooLong, id, text);
    }
    appendV2EndRecord(request);
    const uint32_t after = static_cast<uint32_t>(request.size() - kV2HeaderSize);
    ByteWriter(std::span(request).subspan(kV2LengthOffset, 4)).u32be(after);
    configRequest = std::move(request);
    configRequestLength = static_cast<uint16_t>(configRequest.size());
    return S_OK;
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
        VintrelKey v2Key{};
        VintrelKey v1Key{};
        const auto send = [&] {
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
                    if (head->generation == kVintrelGenerationV1) {
                        const auto packet = decodeVintrelPacket(bytes);
                        if (!packet)
                            continue;
                        auto device = std::make_unique<CEthVintrelDevice>();
                        device->fillFromAnswer(*packet, p.lookup.get());
                        p.window.post(Message{p.foundMessage, 0, 0, std::move(device)});
                    } else if (head->generation == kVintrelGenerationV2) {
                        auto device = std::make_unique<CEthVintrelV2Device>();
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
