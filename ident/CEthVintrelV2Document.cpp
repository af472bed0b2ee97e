// The property document of a V2 device: the one it is shown as, and the configuration request
// read back from one a person or a program edited. Apart from the device's scan and requests
// because a document is text from outside, checked property by property before anything is sent.
#include "ident/CEthVintrelV2Device.h"

#include "core/Bytes.h"
#include "core/DeviceText.h"
#include "ident/CVintrelV2Protocol.h"
#include "names/NameOfStation.h"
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

// The refusal of one property, named as the device names it.
HRESULT refuseProperty(V2PropertyRefusal& why, V2PropertyRefusal::Reason reason, uint16_t id,
                       const QString& value)
{
    why.reason = reason;
    why.propertyId = v2DocumentId(id);
    const Presentation* shown = presentation(id);
    why.propertyName = shown ? QString::fromLatin1(shown->name) : QStringLiteral("???");
    why.value = value;
    return E_INVALIDARG;
}

// The document's number, bytes read back in the order they were read: the wire ID.
std::optional<uint16_t> propertyIdOf(const pugi::xpath_node& node)
{
    uint16_t documentId = 0;
    if (SelectUShortValue(node, QStringLiteral("@propertyID"), &documentId) != S_OK)
        return std::nullopt;
    return v2DocumentId(documentId);
}

std::optional<QString> propertyValueOf(const pugi::xpath_node& node)
{
    QString text;
    if (SelectStringValue(node, QStringLiteral("@propertyValue"), &text) != S_OK)
        return std::nullopt;
    return text;
}

// A document of another device would give this one that device's settings.
HRESULT refuseOtherDevice(const CEthVintrelV2Device& d, const pugi::xpath_node_set& nodes,
                          V2PropertyRefusal& why)
{
    for (const pugi::xpath_node& node : nodes) {
        const auto value = propertyValueOf(node);
        if (propertyIdOf(node) != V2PropMacAddress || !value)
            continue;
        if (QString(*value).trimmed().toUpper().replace(QLatin1Char(':'), QLatin1Char('-')) !=
            dravon::macText(d.macAddress)) {
            refuseProperty(why, V2PropertyRefusal::Reason::OtherDevice, V2PropMacAddress, *value);
            why.deviceValue = dravon::macText(d.macAddress);
            return E_INVALIDARG;
        }
    }
    return S_OK;
}

// What a document asks of one property: a record to send, nothing (its value is the device's
// own), or a refusal.
struct PropertyAsked {
    const CEthVintrelV2Device& device;
    const pugi::xpath_node& node;
    uint16_t id;
    const VintrelV2Record* own; // the device's record of it, if it has one
    V2PropertyRefusal& why;
    V2AddressTexts* addresses;
};

// Read-only properties are never sent; a document that changes one would be taken for done
// although the device kept its value. The device's own flag 0 makes any property read-only.
HRESULT refuseReadOnly(const PropertyAsked& p, bool& skip)
{
    const auto value = propertyValueOf(p.node);
    if (p.own && value && *value == shownValue(p.device, *p.own)) {
        skip = true; // as the device has it
        return S_OK;
    }
    refuseProperty(p.why, V2PropertyRefusal::Reason::ReadOnly, p.id, value.value_or(QString()));
    if (p.own)
        p.why.deviceValue = shownValue(p.device, *p.own);
    if (!presentation(p.id)) {
        QString named;
        if (SelectStringValue(p.node, QStringLiteral("@propertyName"), &named) == S_OK && !named.isEmpty())
            p.why.propertyName = named;
    }
    return E_INVALIDARG;
}

HRESULT encodeAddress(const PropertyAsked& p, const QString& text, VintrelV2Record& record)
{
    std::array<uint8_t, 4> address{};
    if (!parseDottedAddress(text, address))
        return refuseProperty(p.why, V2PropertyRefusal::Reason::NotAnAddress, p.id, text);
    if (p.addresses)
        (p.id == V2PropIpAddress    ? p.addresses->ip
         : p.id == V2PropSubnetMask ? p.addresses->mask
                                    : p.addresses->gateway) = text;
    record.value.assign(address.begin(), address.end());
    return S_OK;
}

HRESULT encodeMode(const PropertyAsked& p, const QString& text, VintrelV2Record& record, bool& skip)
{
    // The offered modes are the device's own, as its answer gave them.
    const VintrelV2Record* current = p.own;
    const uint16_t offered = current ? valueBE16(current->value, 0) : uint16_t{kV2ModeDhcp | kV2ModeBootp};
    // Only a mode the device offers is sent; "not defined" never goes out as a mode.
    const QString choices = v2ModeChoices(p.id, offered);
    if (!choices.split(QLatin1Char(';')).contains(text)) {
        if (current && text == modeTextOf(*current)) {
            skip = true; // the device's own value, left as it was
            return S_OK;
        }
        refuseProperty(p.why, V2PropertyRefusal::Reason::UnknownMode, p.id, text);
        p.why.validValues = choices;
        return E_INVALIDARG;
    }
    const uint16_t mode = v2ModeCode(text);
    appendBytes(record.value, bytesBE16(offered));
    if (p.id == V2PropConfigurationMode)
        record.value.push_back(static_cast<uint8_t>(mode));
    else
        appendBytes(record.value, bytesBE16(mode));
    return S_OK;
}

HRESULT encodeName(const PropertyAsked& p, const QString& text, VintrelV2Record& record, bool& skip)
{
    if (p.own && text == documentText(p.device.deviceNameText)) {
        skip = true; // the device's own name, left as it was
        return S_OK;
    }
    std::string ace;
    if (const int code = CheckNameOfStation(text, ace); code != NameOfStationCode::Accepted) {
        refuseProperty(p.why, V2PropertyRefusal::Reason::NameRule, p.id, text);
        p.why.nameRuleCode = code;
        return E_INVALIDARG;
    }
    record.value.assign(ace.begin(), ace.end());
    record.value.push_back(0);
    return S_OK;
}

// The record one property of a document sends; skip when it sends none.
HRESULT encodeProperty(const PropertyAsked& p, uint16_t flag, QString& text, VintrelV2Record& record,
                       bool& skip)
{
    const uint16_t id = p.id;
    const bool sendable = id == V2PropIpAddress || id == V2PropSubnetMask || id == V2PropGateway ||
                          id == V2PropConfigurationMode || id == V2PropDhcpServer || id == V2PropDeviceName;
    if (!sendable || (p.own && p.own->flag == 0))
        return refuseReadOnly(p, skip);
    // Every property that is sent needs its value: nothing is sent in its place.
    if (const auto value = propertyValueOf(p.node))
        text = *value;
    else
        return refuseProperty(p.why, V2PropertyRefusal::Reason::NoValue, id, QString());
    record = VintrelV2Record{id, flag, 0, {}};
    if (id == V2PropIpAddress || id == V2PropSubnetMask || id == V2PropGateway)
        return encodeAddress(p, text, record);
    if (id == V2PropConfigurationMode || id == V2PropDhcpServer)
        return encodeMode(p, text, record, skip);
    return encodeName(p, text, record, skip);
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
    if (const HRESULT other = refuseOtherDevice(*this, nodes, why); other != S_OK)
        return other;

    std::vector<uint8_t> request = buildV2Header(V2ConfigurationRequest, VintrelKey{}, 0);
    request.insert(request.end(), macAddress.begin(), macAddress.end());
    for (const pugi::xpath_node& node : nodes) {
        const auto wireId = propertyIdOf(node);
        if (!wireId)
            continue;
        const uint16_t id = *wireId;
        uint16_t flag = 0;
        if (SelectUShortValue(node, QStringLiteral("@propertyFlag"), &flag) != S_OK)
            flag = 0;
        const PropertyAsked asked{*this, node, id, recordOf(propertyRecords, id), why, addresses};
        QString text;
        VintrelV2Record record{};
        bool skip = false;
        if (const HRESULT hr = encodeProperty(asked, flag, text, record, skip); hr != S_OK)
            return hr;
        if (skip)
            continue;
        record.length = static_cast<uint16_t>(record.value.size());
        appendV2Record(request, record);
        if (request.size() + kV2RecordHeaderSize > kV2MaxRequestSize)
            return refuseProperty(why, V2PropertyRefusal::Reason::TooLong, id, text);
    }
    appendV2EndRecord(request);
    const uint32_t after = static_cast<uint32_t>(request.size() - kV2HeaderSize);
    ByteWriter(std::span(request).subspan(kV2LengthOffset, 4)).u32be(after);
    configRequest = std::move(request);
    configRequestLength = static_cast<uint16_t>(configRequest.size());
    return S_OK;
}

} // namespace dravon
