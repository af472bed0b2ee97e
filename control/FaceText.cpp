#include "control/FaceText.h"

#include "control/WireCheck.h"
#include "dcp/PacketCapture.h"
#include "ident/VintrelPacket.h"

#include "core/CEthernetBaseDevice.h"
#include "core/ReplyDetails.h"
#include "core/RequestRules.h"
#include "names/NameOfStation.h"
#include "strings/Language.h"

#include <QRegularExpression>

#include <QStringList>
#include <cerrno>

namespace dravon::face
{

bool isGerman()
{
    return (currentLanguage() & 0xFFFF) == LCID_GERMAN;
}

QString Target::macText() const
{
    return mac ? dravon::macText(*mac) : QString();
}

std::optional<MacAddress> parseMac(const QString& text)
{
    // \z, not $: PCRE's $ also matches before a final line end, which is no part of an address.
    static const QRegularExpression separated(
        QStringLiteral("^([0-9A-Fa-f]{2})([-:])([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2"
                       "([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\z"));
    static const QRegularExpression dotted(
        QStringLiteral("^([0-9A-Fa-f]{4})\\.([0-9A-Fa-f]{4})\\.([0-9A-Fa-f]{4})\\z"));
    static const QRegularExpression bare(QStringLiteral("^[0-9A-Fa-f]{12}\\z"));
    QString hex;
    if (const auto m = separated.match(text); m.hasMatch()) {
        for (int i : {1, 3, 4, 5, 6, 7})
            hex += m.captured(i);
    } else if (const auto d = dotted.match(text); d.hasMatch()) {
        hex = d.captured(1) + d.captured(2) + d.captured(3);
    } else if (bare.match(text).hasMatch()) {
        hex = text;
    } else {
        return std::nullopt;
    }
    MacAddress mac{};
    for (int i = 0; i < 6; ++i)
        mac[static_cast<size_t>(i)] = static_cast<uint8_t>(hex.mid(i * 2, 2).toUInt(nullptr, 16));
    return mac;
}

std::optional<Target> parseTarget(const QString& text)
{
    Target t;
    if (auto mac = parseMac(text)) {
        t.mac = mac;
        return t;
    }
    if (auto ip = parseIpv4(text)) {
        t.ip = *ip;
        return t;
    }
    return std::nullopt;
}

std::optional<uint32_t> parseProtocols(const QString& list)
{
    uint32_t mask = 0;
    for (const QString& p : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = p.trimmed().toLower();
        if (name == QLatin1String("dcp"))
            mask |= ProtoDcp;
        else if (name == QLatin1String("v1"))
            mask |= ProtoVintrel;
        else if (name == QLatin1String("v2"))
            mask |= ProtoVintrelV2;
        else
            return std::nullopt;
    }
    return mask ? std::optional<uint32_t>(mask) : std::nullopt;
}

QString text(Msg message)
{
    struct Row {
        Msg id;
        const char16_t* english;
        const char16_t* german;
    };
    static const Row rows[] = {
        {Msg::NoDevice, u"no device matches %1", u"kein Gerät passt zu %1"},
        {Msg::Timeout, u"the device did not answer in time", u"das Gerät hat nicht rechtzeitig geantwortet"},
        {Msg::Done, u"done", u"erledigt"},
        {Msg::ScanFound, u"%1 devices found", u"%1 Geräte gefunden"},
        {Msg::DcpDropped, u"DCP is not available: %1", u"DCP ist nicht verfügbar: %1"},
        {Msg::NoProtocol, u"no protocol to scan", u"kein Protokoll für die Suche"},
        {Msg::BadTarget, u"not a MAC or IPv4 address: %1", u"keine MAC- oder IPv4-Adresse: %1"},
        {Msg::BadAddress, u"not an IPv4 address: %1", u"keine IPv4-Adresse: %1"},
        {Msg::NotOffered, u"%1 devices do not offer this", u"%1-Geräte bieten das nicht an"},
        {Msg::DuplicateIp, u"IP address used more than once", u"IP-Adresse mehrfach vergeben"},
        {Msg::DuplicateName, u"name used more than once", u"Name mehrfach vergeben"},
        {Msg::ExportWritten, u"%1 devices written to %2", u"%1 Geräte in %2 geschrieben"},
        {Msg::ExportIsLink, u"%1 is a symbolic link; export does not follow one",
         u"%1 ist ein symbolischer Link; export folgt keinem"},
        {Msg::Selected, u"adapter %1 selected for DCP", u"Adapter %1 für DCP ausgewählt"},
        {Msg::Deselected, u"adapter %1 no longer used for DCP",
         u"Adapter %1 wird für DCP nicht mehr benutzt"},
        {Msg::NoSuchAdapter, u"no DCP adapter named %1", u"kein DCP-Adapter mit dem Namen %1"},
        {Msg::SelectionNotStored,
         u"the selection of adapter %1 was not stored: the settings file %2 cannot be written; nothing "
         u"changed",
         u"die Auswahl des Adapters %1 wurde nicht gespeichert: die Einstellungsdatei %2 kann nicht "
         u"geschrieben werden; nichts wurde geändert"},
        {Msg::Unchanged, u"unchanged, nothing sent", u"unverändert, nichts gesendet"},
        {Msg::ScanFailed, u"the %1 scan could not run: %2", u"die %1-Suche konnte nicht laufen: %2"},
        {Msg::NeedsRawAccess, u"receiving the answers needs the capability CAP_NET_RAW",
         u"der Empfang der Antworten braucht die Berechtigung CAP_NET_RAW"},
        {Msg::Interrupted, u"interrupted", u"abgebrochen"},
        {Msg::PortHeld, u"UDP port %1 is held by another program",
         u"UDP-Port %1 ist von einem anderen Programm belegt"},
        {Msg::NoDeviceOver, u"no %2 device matches %1", u"kein %2-Gerät passt zu %1"},
        {Msg::Ambiguous, u"%1 devices have the IP address %2; give the MAC address of the one you mean:",
         u"%1 Geräte haben die IP-Adresse %2; bitte die MAC-Adresse des gemeinten angeben:"},
        {Msg::AmbiguousDevice, u"  %1  %2", u"  %1  %2"},
        {Msg::MaskInvalid,
         u"not a valid subnet mask (one unbroken run of one bits from /3 to /30, 224.0.0.0 to "
         u"255.255.255.252): %1",
         u"keine gültige Subnetzmaske (eine ununterbrochene Folge von Einsen von /3 bis /30, 224.0.0.0 bis "
         u"255.255.255.252): %1"},
        {Msg::IpMulticast, u"a multicast address cannot be a device's address: %1",
         u"eine Multicast-Adresse kann keine Geräteadresse sein: %1"},
        {Msg::IpLoopback, u"a loopback address cannot be a device's address: %1",
         u"eine Loopback-Adresse kann keine Geräteadresse sein: %1"},
        {Msg::IpLimitedBroadcast, u"the broadcast address cannot be a device's address: %1",
         u"die Broadcast-Adresse kann keine Geräteadresse sein: %1"},
        {Msg::IpNetworkAddress, u"%1 is the network address of its subnet",
         u"%1 ist die Netzadresse ihres Subnetzes"},
        {Msg::IpSubnetBroadcast, u"%1 is the broadcast address of its subnet",
         u"%1 ist die Broadcast-Adresse ihres Subnetzes"},
        {Msg::GatewayOutsideSubnet, u"the gateway %1 is not in the device's subnet (0.0.0.0 for none)",
         u"das Gateway %1 liegt nicht im Subnetz des Geräts (0.0.0.0 für keines)"},
        {Msg::GatewayNotAHost, u"the gateway %1 is the network or broadcast address of the subnet",
         u"das Gateway %1 ist die Netz- oder Broadcast-Adresse des Subnetzes"},
        {Msg::KeptGatewayOutsideSubnet,
         u"the device's gateway %1 is not in the new subnet; give a GATEWAY (0.0.0.0 for none)",
         u"das Gateway %1 des Geräts liegt nicht im neuen Subnetz; bitte ein GATEWAY angeben (0.0.0.0 für "
         u"keines)"},
        {Msg::V1NoGateway, u"Vintrel devices take an address and a mask only; leave the gateway out",
         u"Vintrel-Geräte nehmen nur Adresse und Maske; bitte das Gateway weglassen"},
        {Msg::V1NoTemporary, u"Vintrel devices store an address permanently; leave --temporary out",
         u"Vintrel-Geräte speichern eine Adresse dauerhaft; bitte --temporary weglassen"},
        {Msg::DhcpModeWords, u"dhcp takes mac, name or client-id: %1",
         u"dhcp braucht mac, name oder client-id: %1"},
        {Msg::ClientIdOnlyForClientId, u"client-id takes the CLIENT-ID, the other modes take none",
         u"client-id braucht die CLIENT-ID, die anderen Arten keine"},
        {Msg::EmptyClientId, u"client-id takes a CLIENT-ID that is not empty",
         u"client-id braucht eine CLIENT-ID, die nicht leer ist"},
        {Msg::ProtocolNotForCommand, u"%1 works over %2 only", u"%1 geht nur über %2"},
        {Msg::ShortScan, u"a scan shorter than %1 ms may miss DCP devices",
         u"eine Suche kürzer als %1 ms kann DCP-Geräte übersehen"},
        {Msg::Adapters, u"adapters:", u"Adapter:"},
        {Msg::NotADocument, u"not a property document (PropertyList with Property elements)",
         u"kein Eigenschaftsdokument (PropertyList mit Property-Elementen)"},
        {Msg::PropertyNoValue, u"%1: no value", u"%1: kein Wert"},
        {Msg::PropertyNotAnAddress, u"%1: not an IPv4 address: %2", u"%1: keine IPv4-Adresse: %2"},
        {Msg::PropertyUnknownMode, u"%1: %2 is not one of: %3", u"%1: %2 ist keiner der Werte: %3"},
        {Msg::DeviceCode, u"the device refused the request with its error code %1",
         u"das Gerät hat die Anforderung mit seinem Fehlercode %1 abgelehnt"},
        {Msg::PropertyTooLong, u"%1: the request would be longer than 250 bytes",
         u"%1: die Anforderung wäre länger als 250 Bytes"},
        {Msg::PropertyReadOnly, u"%1 is read-only: the device has %2, the document says %3; nothing was sent",
         u"%1 ist schreibgeschützt: das Gerät hat %2, das Dokument sagt %3; nichts wurde gesendet"},
        {Msg::PropertyNotOnDevice,
         u"%1 (%2) is no property of this device and cannot be set; nothing was sent",
         u"%1 (%2) ist keine Eigenschaft dieses Geräts und kann nicht gesetzt werden; nichts wurde gesendet"},
        {Msg::DocumentOfOtherDevice,
         u"the document belongs to the device %1, not to %2: it would give this device another's settings; "
         u"nothing was sent",
         u"das Dokument gehört zum Gerät %1, nicht zu %2: es gäbe diesem Gerät die Einstellungen eines "
         u"anderen; nichts wurde gesendet"},
        {Msg::NameHeld, u"the name %1 is already held by another device; nothing was sent:",
         u"den Namen %1 hat schon ein anderes Gerät; nichts wurde gesendet:"},
        {Msg::IpHeld, u"the IP address %1 is already held by another device; nothing was sent:",
         u"die IP-Adresse %1 hat schon ein anderes Gerät; nichts wurde gesendet:"},
        {Msg::Holder, u"  %1  %2  %3  %4", u"  %1  %2  %3  %4"},
        {Msg::HolderByArp, u"  %1  answered ARP on %2", u"  %1  hat auf %2 per ARP geantwortet"},
        {Msg::ForceSends, u"--force sends anyway", u"--force sendet trotzdem"},
        {Msg::CheckNotAsked,
         u"warning: whether another device holds %1 was checked in the scan's list only (%2)",
         u"Warnung: ob ein anderes Gerät %1 hat, wurde nur in der Liste der Suche geprüft (%2)"},
        {Msg::CheckNotSent,
         u"whether another device holds %1 is not known: the question could not be sent on %2; nothing "
         u"was sent",
         u"ob ein anderes Gerät %1 hat, ist nicht bekannt: die Frage konnte auf %2 nicht gesendet werden; "
         u"nichts wurde gesendet"},
        {Msg::NoAdapterSelected, u"no adapter is selected for it ('dravon adapters select NAME')",
         u"kein Adapter ist dafür ausgewählt ('dravon adapters select NAME')"},
        {Msg::NotSeen, u"%1 was not seen: %2 could not scan, so it may be there all the same",
         u"%1 wurde nicht gesehen: %2 konnte nicht suchen, es kann also trotzdem da sein"},
        {Msg::NotOfferedFor, u"%1 is a %2 device; %2 does not offer %3 (only %4 does)",
         u"%1 ist ein %2-Gerät; %2 bietet %3 nicht an (nur %4)"},
        {Msg::MaybeApplied,
         u"the answer was malformed or named an error DCP does not know; the device may have taken the "
         u"change all the same: scan to see what it holds",
         u"die Antwort war fehlerhaft oder nannte einen Fehler, den DCP nicht kennt; das Gerät kann die "
         u"Änderung trotzdem übernommen haben: eine Suche zeigt, was es hat"},
        {Msg::HolderIsThisMachine, u"  this machine holds it on %1", u"  dieser Rechner hat sie auf %1"},
        {Msg::PlanShared, u"shared after the plan: %1 %2 is held by %3",
         u"nach dem Plan mehrfach vergeben: %1 %2 haben %3"},
        {Msg::V1NoRemove,
         u"Vintrel devices always hold an address (a mask from /3 to /30); only DCP devices can have "
         u"theirs removed",
         u"Vintrel-Geräte haben immer eine Adresse (eine Maske von /3 bis /30); nur bei DCP-Geräten lässt "
         u"sie sich entfernen"},
        {Msg::RemoveTakesNoValues, u"--remove takes the whole address away: give no IP, MASK or GATEWAY",
         u"--remove nimmt die ganze Adresse weg: bitte keine IP, MASKE oder GATEWAY angeben"},
        {Msg::AddressRemoved, u"%1: address removed (0.0.0.0/0.0.0.0)",
         u"%1: Adresse entfernt (0.0.0.0/0.0.0.0)"},
        {Msg::GatewayUnknown,
         u"the device's answer did not carry its gateway; give a GATEWAY (0.0.0.0 for none)",
         u"die Antwort des Geräts enthielt kein Gateway; bitte ein GATEWAY angeben (0.0.0.0 für keines)"},
        {Msg::SentNoAnswer, u"%1: %2 sent, no answer: the device may have taken it",
         u"%1: %2 gesendet, keine Antwort: das Gerät hat es vielleicht übernommen"},
    };
    const bool german = isGerman();
    for (const Row& r : rows)
        if (r.id == message)
            return QString::fromUtf16(german ? r.german : r.english);
    return {};
}

namespace
{

// The text a code has in the control's tables, empty for any other code.
QString ownText(uint32_t code)
{
    // The identification protocol's own codes have texts of their own.
    if (const auto detail = FindReplyDetail(ReplyTable::VintrelAddress, code))
        return LoadText(detail->textId);
    // The message table falls back to the system's text; that is no text of our own.
    const QString message = MessageText(code);
    return message == SystemErrorText(code) ? QString() : message;
}

} // namespace

QString resultText(uint32_t code)
{
    QString t = ownText(code);
    if (t.isEmpty())
        t = SystemErrorText(code);
    const QString hex = QString::asprintf("0x%08X", code);
    return t.isEmpty() ? hex : QStringLiteral("%1 (%2)").arg(t, hex);
}

QString nameRuleText(int code, const QString& name)
{
    const QString rule = LoadText(static_cast<uint32_t>(NameOfStationMessageId(code)));
    if (code != NameOfStationCode::InvalidCharacter)
        return rule;
    const NameCharacterFault fault = FindNameCharacterFault(name);
    const bool german = isGerman();
    QString why;
    using Reason = NameCharacterFault::Reason;
    switch (fault.reason) {
    case Reason::None:
        return rule;
    case Reason::UpperCase:
        why = german ? QStringLiteral("Großbuchstabe") : QStringLiteral("upper case");
        break;
    case Reason::NotAllowed:
        why = german ? QStringLiteral("weder Buchstabe noch Ziffer, Bindestrich oder Punkt")
                     : QStringLiteral("not a letter, digit, hyphen or dot");
        break;
    case Reason::ChangedByIdna:
        why = (german ? QStringLiteral("von der IDNA-Abbildung geändert: %1 -> %2")
                      : QStringLiteral("changed by the IDNA mapping: %1 -> %2"))
                  .arg(escaped(QString::fromUcs4(&fault.character, 1)), escaped(fault.mapped));
        break;
    case Reason::NotNormalized:
        why = german ? QStringLiteral("der Name ist nicht in Unicode-Normalform C")
                     : QStringLiteral("the name is not in Unicode normalization form C");
        break;
    case Reason::MarkAtLabelStart:
        why = german ? QStringLiteral("ein kombinierendes Zeichen beginnt ein Label")
                     : QStringLiteral("a combining mark begins a label");
        break;
    case Reason::MixedDirection:
        why = german ? QStringLiteral("ein Label von rechts nach links mit anderem Zeichen oder Rand")
                     : QStringLiteral("a right-to-left label with a left-to-right letter or edge");
        break;
    }
    const QString shown = escaped(QString::fromUcs4(&fault.character, 1));
    const QString number = QString::number(static_cast<uint>(fault.character), 16).toUpper();
    return QStringLiteral("%1 '%2' (U+%3): %4")
        .arg(rule, shown, number.rightJustified(4, QLatin1Char('0')), why);
}

QString addressProblemText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    static constexpr std::pair<AddressProblem, Msg> kTexts[] = {
        {AddressProblem::MaskInvalid, Msg::MaskInvalid},
        {AddressProblem::IpMulticast, Msg::IpMulticast},
        {AddressProblem::IpLoopback, Msg::IpLoopback},
        {AddressProblem::IpLimitedBroadcast, Msg::IpLimitedBroadcast},
        {AddressProblem::IpNetworkAddress, Msg::IpNetworkAddress},
        {AddressProblem::IpSubnetBroadcast, Msg::IpSubnetBroadcast},
        {AddressProblem::GatewayOutsideSubnet, Msg::GatewayOutsideSubnet},
        {AddressProblem::GatewayNotAHost, Msg::GatewayNotAHost},
    };
    for (const auto& [p, message] : kTexts)
        if (p == problem)
            return text(message).arg(
                ipText(addressFieldValue(addressProblemField(problem), ip, mask, gateway)));
    return {};
}

QString addressProblemCellText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    static const char* const kCells[] = {"ip: ", "mask: ", "gateway: "};
    const QString why = addressProblemText(problem, ip, mask, gateway);
    return why.isEmpty() ? why : QLatin1String(kCells[static_cast<int>(addressProblemField(problem))]) + why;
}

QString deviceResultText(uint32_t code, std::optional<Protocol> protocol, bool addressRequest)
{
    const QString hex = QString::asprintf("0x%08X", code);
    // That code's text speaks of an address; a request without one was refused, no more.
    const bool addressText = code == kVintrelAddressRejected && !addressRequest;
    if (!ownText(code).isEmpty() && !addressText)
        return resultText(code);
    // V1 devices put their code into the top byte; socket errors are small numbers.
    if (protocol == Protocol::Vintrel && code != 0 && (code & 0x00FFFFFFu) == 0)
        return QStringLiteral("%1 (%2)").arg(text(Msg::DeviceCode).arg(code >> 24), hex);
    // V2 devices answer with a small number of their own.
    if (protocol == Protocol::VintrelV2 && code != 0 && code <= 0xFFFFu)
        return QStringLiteral("%1 (%2)").arg(text(Msg::DeviceCode).arg(code), hex);
    return addressText ? hex : resultText(code);
}

QString escaped(const QString& deviceText)
{
    QString out;
    out.reserve(deviceText.size());
    for (const QChar c : deviceText) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        // Bidirectional marks, embeddings, overrides and isolates reorder what follows them.
        const bool bidi = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                          (u >= 0x2066 && u <= 0x2069);
        if (control)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (bidi)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString escapedLines(const QString& deviceText)
{
    QStringList lines = deviceText.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const bool crlf = line.endsWith(QLatin1Char('\r'));
        QStringList cells = (crlf ? line.chopped(1) : line).split(QLatin1Char('\t'));
        for (QString& cell : cells)
            cell = escaped(cell);
        line = cells.join(QLatin1Char('\t')) + (crlf ? QStringLiteral("\r") : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

QString scanFailureText(uint32_t code)
{
    // The answers come through the capture door: its own text says what is missing, and who
    // can change it.
    if (code == EPERM || code == EACCES || code == ENOENT) {
        const QString why = RawAccessProblem();
        if (!why.isEmpty())
            return why;
    }
    if (code == EPERM || code == EACCES)
        return text(Msg::NeedsRawAccess);
    if (code == EADDRINUSE)
        return text(Msg::PortHeld).arg(kVintrelLocalPort);
    return resultText(code);
}

QStringList holderLines(const std::vector<ValueHolder>& holders)
{
    QStringList lines;
    for (const ValueHolder& h : holders) {
        if (h.thisMachine)
            lines << text(Msg::HolderIsThisMachine).arg(h.arpInterface);
        else if (!h.protocol)
            lines << text(Msg::HolderByArp).arg(macText(h.mac), h.arpInterface);
        else
            lines << text(Msg::Holder)
                         .arg(macText(h.mac), protocolText(h.protocol), ipText(h.ip),
                              h.name.isEmpty() ? QStringLiteral("-") : escaped(h.name));
    }
    return lines;
}

} // namespace dravon::face
