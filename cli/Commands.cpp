#include "cli/Commands.h"

#include "cli/CliText.h"
#include "cli/Console.h"
#include "cli/DeviceOutput.h"
#include "cli/Interrupt.h"
#include "cli/JsonList.h"
#include "cli/PlanCommand.h"
#include "control/CDravonCtrl.h"
#include "core/AddressRules.h"
#include "core/ScanLosses.h"
#include "ident/CEthVintrelV2Device.h"
#include "names/NameOfStation.h"
#include "platform/PumpingWait.h"
#include "strings/Language.h"

#include <QFile>

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

namespace dravon::cli
{

namespace
{

constexpr uint32_t kDefaultScanMs = 5000;

const char kProgramHelp[] = R"(Usage: dravon [--lang en|de] COMMAND [options] [arguments]

Finds industrial Ethernet devices (PROFINET DCP, Vintrel V1 and V2) on this machine's
network segments and sets their IP address, name and DHCP identification.

Commands:
  scan                      scan and print the device list
  adapters                  list the network adapters used for DCP
  adapters select NAME      use adapter NAME for DCP scans (stored)
  adapters deselect NAME    do not use adapter NAME for DCP scans (stored)
  set-ip TARGET IP MASK [GATEWAY]   set a device's address; without GATEWAY a DCP
                            device keeps its current gateway
  set-name TARGET NAME      set a device's Name of Station
  dhcp TARGET mac|name|client-id [CLIENT-ID]   set how a device identifies itself to DHCP
  signal TARGET             make a device show itself
  reset TARGET              reset a device to factory defaults
  properties TARGET [--set FILE]   print a V2 device's property document, or apply one
  export FILE               scan and write the device list as Export file
  plan apply FILE [--dry-run]   set many devices to a plan (CSV or JSON) and verify
  plan diff BASELINE        compare a saved 'dravon scan -f json' with a fresh scan
  plan template [FILE]      write a plan of the devices found, ready to edit

TARGET is a MAC address (00-11-22-33-44-55, 00:11:22:33:44:55, 001122334455, any case)
or an IPv4 address. Every command that takes a TARGET scans first, over the protocols
that can carry it out; a scan for a MAC address ends once that device has answered.
'dravon COMMAND --help' describes a command.

Exit codes:
  0  success
  1  the device answered with an error, or the request failed
  2  bad command line
  3  no device matched the target
  4  the device did not answer in time
  5  the protocol or the network access is not available here
  6  more than one device has the target IP address: give the MAC address
  7  scan, export: answers were lost on an adapter (its receive buffer was full);
     the devices that were found are still printed, with a warning
  8  plan apply: a device shows something else than planned ('dravon plan --help')
  130  interrupted by Ctrl-C (143: by SIGTERM); a running scan is stopped first

Raw network access needs root or: setcap cap_net_raw+ep $(command -v dravon)
)";

const char16_t kProgramHelpGerman[] = uR"(Aufruf: dravon [--lang en|de] BEFEHL [Optionen] [Argumente]

Findet industrielle Ethernet-Geräte (PROFINET DCP, Vintrel V1 und V2) in den Netzsegmenten
dieses Rechners und setzt ihre IP-Adresse, ihren Namen und ihre DHCP-Kennung.

Befehle:
  scan                      suchen und die Geräteliste ausgeben
  adapters                  die Netzwerkadapter für DCP auflisten
  adapters select NAME      Adapter NAME für DCP-Suchen benutzen (gespeichert)
  adapters deselect NAME    Adapter NAME nicht für DCP-Suchen benutzen (gespeichert)
  set-ip ZIEL IP MASKE [GATEWAY]   die Adresse eines Geräts setzen; ohne GATEWAY behält
                            ein DCP-Gerät sein bisheriges Gateway
  set-name ZIEL NAME        den Stationsnamen (Name of Station) eines Geräts setzen
  dhcp ZIEL mac|name|client-id [CLIENT-ID]   festlegen, wie sich ein Gerät bei DHCP ausweist
  signal ZIEL               ein Gerät sich zeigen lassen
  reset ZIEL                ein Gerät auf Werkseinstellungen zurücksetzen
  properties ZIEL [--set DATEI]   das Eigenschaftsdokument eines V2-Geräts ausgeben oder anwenden
  export DATEI              suchen und die Geräteliste als Exportdatei schreiben
  plan apply DATEI [--dry-run]   viele Geräte nach einem Plan (CSV oder JSON) setzen und prüfen
  plan diff BASIS           eine gespeicherte Ausgabe von 'dravon scan -f json' mit einer neuen Suche vergleichen
  plan template [DATEI]     einen Plan der gefundenen Geräte schreiben, zum Bearbeiten

ZIEL ist eine MAC-Adresse (00-11-22-33-44-55, 00:11:22:33:44:55, 001122334455, beliebige
Schreibweise) oder eine IPv4-Adresse. Jeder Befehl mit ZIEL sucht zuerst, über die Protokolle,
die ihn ausführen können; eine Suche nach einer MAC-Adresse endet, sobald das Gerät geantwortet hat.
'dravon BEFEHL --help' beschreibt einen Befehl.

Rückgabewerte:
  0  Erfolg
  1  das Gerät hat mit einem Fehler geantwortet, oder die Anforderung ist gescheitert
  2  fehlerhafte Befehlszeile
  3  kein Gerät passt zum Ziel
  4  das Gerät hat nicht rechtzeitig geantwortet
  5  das Protokoll oder der Netzzugang ist hier nicht verfügbar
  6  mehr als ein Gerät hat die IP-Adresse des Ziels: bitte die MAC-Adresse angeben
  7  scan, export: an einem Adapter gingen Antworten verloren (sein Empfangspuffer war voll);
     die gefundenen Geräte werden trotzdem ausgegeben, mit einer Warnung
  8  plan apply: ein Gerät zeigt etwas anderes als geplant ('dravon plan --help')
  130  mit Strg-C abgebrochen (143: mit SIGTERM); eine laufende Suche wird zuerst beendet

Direkter Netzzugang braucht root oder: setcap cap_net_raw+ep $(command -v dravon)
)";

// The command line's own usage texts in the current language.
QString said(const char* english, const char16_t* germanText)
{
    return isGerman() ? QString::fromUtf16(germanText) : QString::fromUtf8(english);
}

struct Options {
    uint32_t protocols = ProtoVintrel | ProtoDcp | ProtoVintrelV2;
    uint32_t timeoutMs = 0; // 0: the operation's default
    uint32_t scanMs = kDefaultScanMs;
    QString format = QStringLiteral("table");
    QStringList adapters;
    bool temporary = false;
    bool protocolsGiven = false;
};

// The protocols over which a command can reach a device.
uint32_t commandProtocols(const QString& command)
{
    if (command == QLatin1String("set-ip"))
        return ProtoDcp | ProtoVintrel;
    if (command == QLatin1String("set-name") || command == QLatin1String("dhcp") ||
        command == QLatin1String("reset"))
        return ProtoDcp;
    if (command == QLatin1String("properties"))
        return ProtoVintrelV2;
    return ProtoDcp | ProtoVintrel | ProtoVintrelV2;
}

uint32_t protocolBit(const QString& protocol)
{
    if (protocol == kProtocolDcp)
        return ProtoDcp;
    if (protocol == kProtocolVintrel)
        return ProtoVintrel;
    return protocol == kProtocolVintrelV2 ? uint32_t{ProtoVintrelV2} : 0u;
}

QString protocolNames(uint32_t protocols)
{
    QStringList names;
    for (const auto& [bit, name] :
         {std::pair{ProtoDcp, &kProtocolDcp}, std::pair{ProtoVintrel, &kProtocolVintrel},
          std::pair{ProtoVintrelV2, &kProtocolVintrelV2}}) {
        if (protocols & bit)
            names << *name;
    }
    return names.join(QStringLiteral("/"));
}

// DCP devices answer an Identify within this window; a shorter scan may end before they do.
constexpr uint32_t kDcpAnswerWindowMs = 2550;

// The text of an address rule broken by a set-ip request, empty when the rules hold.
QString addressProblemText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    switch (problem) {
    case AddressProblem::None:
        return {};
    case AddressProblem::MaskInvalid:
        return text(Msg::MaskInvalid).arg(ipText(mask));
    case AddressProblem::IpMulticast:
        return text(Msg::IpMulticast).arg(ipText(ip));
    case AddressProblem::IpLoopback:
        return text(Msg::IpLoopback).arg(ipText(ip));
    case AddressProblem::IpLimitedBroadcast:
        return text(Msg::IpLimitedBroadcast).arg(ipText(ip));
    case AddressProblem::IpNetworkAddress:
        return text(Msg::IpNetworkAddress).arg(ipText(ip));
    case AddressProblem::IpSubnetBroadcast:
        return text(Msg::IpSubnetBroadcast).arg(ipText(ip));
    case AddressProblem::GatewayOutsideSubnet:
        return text(Msg::GatewayOutsideSubnet).arg(ipText(gateway));
    case AddressProblem::GatewayNotAHost:
        return text(Msg::GatewayNotAHost).arg(ipText(gateway));
    }
    return {};
}

int usage(const QString& message)
{
    err(message);
    err(said("try 'dravon --help'", u"siehe 'dravon --help'"));
    return ExitUsage;
}

bool languageFromEnvironmentIsGerman()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("de"));
    }
    return false;
}

class Session
{
public:
    explicit Session(const Options& options) : m_options(options)
    {
        (void)m_control.CreateControlWindow();
        list().setSortKey(1); // by MAC address: the same plant prints the same way
        Interrupt::setHandler([this] {
            if (list().IsScanActive())
                list().RescanClicked(); // stops every protocol, V2 included
            list().CancelRequests();
        });
    }
    ~Session() { Interrupt::setHandler({}); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CDravonCtrl& control() { return m_control; }
    CDeviceListDlg& list() { return *m_control.listWindow(); }

    // Scans with the chosen protocols; onFound sees every new row as it arrives. The scan
    // ends early once stopWhen holds for a new row.
    int scan(const std::function<void(const CEthernetBaseDevice&)>& onFound = {},
             const std::function<bool(const CEthernetBaseDevice&)>& stopWhen = {})
    {
        const HRESULT set = m_control.kelmarBase()->SetUsedProtocols(m_options.protocols);
        if (set == S_DCP_DROPPED && (m_options.protocols & ProtoDcp))
            err(text(Msg::DcpDropped)
                    .arg(m_control.backends().captureProblem ? m_control.backends().captureProblem()
                                                             : QString()));
        if ((UsedProtocols() & 0x7) == 0) {
            err(text(Msg::NoProtocol));
            return ExitUnavailable;
        }
        const bool bar = isatty(STDERR_FILENO) != 0;
        QElapsedTimer clock;
        QTimer tick;
        QObject context;
        QEventLoop loop;
        if (bar) {
            // The list's own progress runs over the time-out of one protocol, while V2 follows
            // V1 when both are scanned: the bar follows the time the whole scan takes.
            const uint32_t used = UsedProtocols();
            const qint64 expected = qint64{m_options.scanMs ? m_options.scanMs : kDefaultScanMs} *
                                    ((used & ProtoVintrel) && (used & ProtoVintrelV2) ? 2 : 1);
            clock.start();
            QObject::connect(&tick, &QTimer::timeout, &context, [this, &clock, expected] {
                drawBar(static_cast<uint>(std::min<qint64>(99, clock.elapsed() * 100 / expected)));
            });
            QObject::connect(&m_control, &CDravonCtrl::ScanProgress, &context, [this](uint p) {
                if (p == 100)
                    drawBar(100);
            });
            tick.start(75);
        }
        bool stopping = false;
        if (onFound || stopWhen)
            QObject::connect(&list().model(), &QAbstractItemModel::rowsInserted, &context,
                             [&, onFound, stopWhen](const QModelIndex&, int first, int) {
                                 const CEthernetBaseDevice* d = list().model().device(first);
                                 if (!d)
                                     return;
                                 if (onFound)
                                     onFound(*d);
                                 if (!stopWhen || stopping || !stopWhen(*d))
                                     return;
                                 stopping = true;
                                 // Not from inside the list's own insertion.
                                 QTimer::singleShot(0, &context, [&] {
                                     if (list().IsScanActive())
                                         list().RescanClicked();
                                     if (!list().IsScanActive())
                                         loop.quit();
                                 });
                             });
        QObject::connect(&m_control, &CDravonCtrl::ScanProgress, &context, [&](uint p) {
            if (p == 100)
                loop.quit();
        });
        if (UsedProtocols() & ProtoVintrelV2) {
            // Only the list's own scan chains V2 after V1.
            list().setRescanTimeout(m_options.scanMs);
            list().RescanClicked();
        } else {
            uint32_t running = 0;
            const HRESULT hr = m_control.control()->StartScan(m_options.scanMs, &running);
            if (hr != S_OK) {
                err(resultText(static_cast<uint32_t>(hr)));
                return ExitUnavailable;
            }
        }
        // A protocol that could not run says why in the words below; the list's own box for
        // it would only repeat that less precisely.
        QStringList boxes;
        const MessageSink previousSink =
            setMessageSink([&boxes](const QString&, const QString& message) { boxes.append(message); });
        if (list().IsScanActive())
            loop.exec();
        // Boxes asked for as the scan ended are still queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        setMessageSink(previousSink);
        if (bar)
            std::fputs("\r\033[K", stderr);
        if (const int interrupted = Interrupt::exitCode()) {
            err(text(Msg::Interrupted));
            return interrupted;
        }
        return reportScanFailures(boxes);
    }

    // The rows of the target, the preferred one first: one whose protocol can carry out the
    // request as given, then DCP when one MAC answered over several protocols.
    std::vector<int> matchingRows(const Target& target,
                                  const std::function<bool(const CEthernetBaseDevice&)>& usable)
    {
        const DeviceListModel& rows = list().model();
        std::vector<int> found;
        for (int r = 0; r < rows.size(); ++r) {
            const CEthernetBaseDevice* d = rows.device(r);
            if (d && (target.mac ? d->macAddress == *target.mac : d->ipAddress == target.ip))
                found.push_back(r);
        }
        const auto rank = [&](int r) {
            const CEthernetBaseDevice& d = *rows.device(r);
            return (usable(d) ? 0 : 2) + (d.protocol == kProtocolDcp ? 0 : 1);
        };
        std::stable_sort(found.begin(), found.end(), [&](int a, int b) { return rank(a) < rank(b); });
        return found;
    }

    // -i: only these adapters, for this scan; the stored selection comes back with restore.
    // Returns false after naming an adapter that does not exist.
    bool useAdapters(const QStringList& adapters)
    {
        const ControlBackends& backends = m_control.backends();
        if (adapters.isEmpty() || !backends.ports || !backends.setPortSelected)
            return true;
        const std::vector<NetworkConnection> ports = backends.ports();
        for (const QString& name : adapters) {
            if (std::none_of(ports.begin(), ports.end(),
                             [&](const auto& port) { return port.portID == name; })) {
                err(text(Msg::NoSuchAdapter).arg(name));
                err(text(Msg::Adapters));
                for (const NetworkConnection& port : ports)
                    err(QStringLiteral("  %1  %2").arg(port.portID, port.description));
                return false;
            }
        }
        m_storedSelection = ports;
        for (const NetworkConnection& port : ports)
            backends.setPortSelected(port.portID, adapters.contains(port.portID));
        return true;
    }

    void restoreAdapters()
    {
        for (const NetworkConnection& port : m_storedSelection)
            m_control.backends().setPortSelected(port.portID, port.selected);
        m_storedSelection.clear();
    }

private:
    // Says which requested protocols could not run and why; ExitUnavailable when none ran.
    int reportScanFailures(const QStringList& boxes)
    {
        static const struct {
            uint32_t bit;
            intptr_t tag;
            const QString& name;
        } protocols[] = {{ProtoDcp, ScanTagDcp, kProtocolDcp},
                         {ProtoVintrel, ScanTagVintrel, kProtocolVintrel},
                         {ProtoVintrelV2, ScanTagVintrelV2, kProtocolVintrelV2}};
        int ran = 0;
        bool failed = false;
        for (const auto& p : protocols) {
            if (!(m_options.protocols & p.bit) || !(UsedProtocols() & p.bit))
                continue;
            const uint32_t code = list().scanResult(p.tag);
            if (code == 0) {
                ++ran;
                continue;
            }
            failed = true;
            err(text(Msg::ScanFailed).arg(p.name, scanFailureText(code)));
        }
        const QString scanBox = LoadText(1509);
        for (const QString& box : boxes)
            if (!failed || !box.startsWith(scanBox))
                err(box);
        return ran > 0 ? ExitOk : ExitUnavailable;
    }

    static QString scanFailureText(uint32_t code)
    {
        if (code == EPERM || code == EACCES)
            return text(Msg::NeedsRawAccess);
        if (code == EADDRINUSE)
            return text(Msg::PortHeld).arg(kVintrelLocalPort);
        return resultText(code);
    }

    void drawBar(uint percent)
    {
        const int filled = static_cast<int>(percent) * 30 / 100;
        std::fprintf(stderr, "\r[%s%s] %3u%%  %d", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(30 - filled), ' ').c_str(), percent, list().model().size());
        std::fflush(stderr);
    }

    Options m_options;
    CDravonCtrl m_control;
    std::vector<NetworkConnection> m_storedSelection;
};

// Lost answers leave the printed list incomplete: a warning per adapter, after the list, and
// for commands that print the list an exit code that says so.
int reportLosses(int exitCode, bool listPrinted)
{
    const std::vector<ScanLoss> losses = ScanLosses();
    for (const ScanLoss& loss : losses)
        err(QStringLiteral("warning: ") + LoadText(1531).arg(loss.protocol).arg(loss.lost).arg(loss.adapter));
    return listPrinted && exitCode == ExitOk && !losses.empty() ? ExitIncomplete : exitCode;
}

// What a request's two results mean to the user; mac names the device in the outcome, protocol
// tells the device's own codes.
int requestOutcome(HRESULT hr, uint32_t result, const QString& mac, const QString& success,
                   const QString& protocol = QString())
{
    if (const int interrupted = Interrupt::exitCode();
        interrupted && result == static_cast<uint32_t>(E_ABORT)) {
        err(text(Msg::Interrupted));
        return interrupted;
    }
    if (hr == S_OK) {
        out(success + QLatin1Char('\n'));
        return ExitOk;
    }
    if (hr == S_NO_SUCH_DEVICE)
        return ExitNotFound;
    if (hr == S_FALSE) {
        if (result == 60) {
            // Only a temporary request for what the device already has is skipped.
            out(mac + QStringLiteral(": ") + text(Msg::Unchanged) + QLatin1Char('\n'));
            return ExitOk;
        }
        // A V2 device that never gave a fitting answer replies -1: its request timed out.
        if (protocol == kProtocolVintrelV2 && result == kReplyThreadFailed) {
            err(text(Msg::Timeout));
            return ExitTimeout;
        }
        err(deviceResultText(result, protocol));
        const bool timedOut = result == static_cast<uint32_t>(DRAVON_E_TIMEOUT) || result == 0x30000000u ||
                              result == 0x31000000u;
        return timedOut ? ExitTimeout : ExitDeviceError;
    }
    err(resultText(static_cast<uint32_t>(hr)));
    return ExitDeviceError;
}

// The option parser's own complaints, in the current language.
QString parserError(const QString& message)
{
    if (!isGerman())
        return message;
    static const QRegularExpression unknown(QStringLiteral("^Unknown options?:? (.*)\\.$"));
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    if (const auto m = unknown.match(message); m.hasMatch())
        return QStringLiteral("unbekannte Option: %1").arg(m.captured(1));
    if (const auto m = missing.match(message); m.hasMatch())
        return QStringLiteral("fehlender Wert nach '%1'").arg(m.captured(1));
    return message;
}

struct Parsed {
    QStringList positional;
    Options options;
    QString propertiesFile; // properties --set FILE
    bool help = false;
};

// Parses one command's options; nullopt after printing a usage error.
std::optional<Parsed> parseCommand(const QString& command, const QStringList& args, const QString& synopsis,
                                   bool withTarget, int* exitCode)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, said("Show this text.", u"Diesen Text zeigen."));
    const QCommandLineOption protocols(
        {"p", "protocols"},
        withTarget ? said("Protocols to scan: dcp,v1,v2 (default: those that can carry out the command).",
                          u"Protokolle der Suche: dcp,v1,v2 (Vorgabe: die, die den Befehl ausführen können).")
                   : said("Protocols to scan: dcp,v1,v2 (default all).",
                          u"Protokolle der Suche: dcp,v1,v2 (Vorgabe: alle)."),
        "LIST");
    const bool scans = command == QLatin1String("scan") || command == QLatin1String("export");
    const QCommandLineOption timeout(
        {"t", "timeout"},
        scans ? said("Scan time in milliseconds (default %1).", u"Suchdauer in Millisekunden (Vorgabe %1).")
                    .arg(kDefaultScanMs)
              : said("Time-out in milliseconds (default: the request's own).",
                     u"Zeitlimit in Millisekunden (Vorgabe: das der Anforderung)."),
        "MS");
    const QCommandLineOption scanTime({"s", "scan-time"},
                                      said("Scan time in milliseconds before a request (default %1).",
                                           u"Suchdauer in Millisekunden vor einer Anforderung (Vorgabe %1).")
                                          .arg(kDefaultScanMs),
                                      "MS");
    const QCommandLineOption adapter({"i", "adapter"},
                                     said("Scan with DCP on this adapter only (repeatable).",
                                          u"Mit DCP nur auf diesem Adapter suchen (wiederholbar)."),
                                     "ADAPTER");
    const QCommandLineOption format(
        {"f", "format"},
        said("Output: table, json, ndjson, csv or xml.", u"Ausgabe: table, json, ndjson, csv oder xml."),
        "FORMAT");
    const QCommandLineOption temporary("temporary",
                                       said("Keep the setting only until the device restarts.",
                                            u"Die Einstellung nur bis zum Neustart des Geräts behalten."));
    const QCommandLineOption lang(
        "lang", said("Language of all texts: en or de.", u"Sprache aller Texte: en oder de."), "LANG");
    const QCommandLineOption setFile(
        "set", said("Apply the property document in FILE.", u"Das Eigenschaftsdokument in DATEI anwenden."),
        "FILE");
    QList<const QCommandLineOption*> added;
    const auto add = [&](const QCommandLineOption& o) {
        parser.addOption(o);
        added.append(&o);
    };
    // Asking the parser about an option it does not know makes it complain.
    const auto isSet = [&](const QCommandLineOption& o) { return added.contains(&o) && parser.isSet(o); };
    for (const QCommandLineOption* o : {&help, &protocols, &timeout, &lang})
        add(*o);
    if (command == QLatin1String("scan") || command == QLatin1String("export"))
        add(adapter);
    if (command == QLatin1String("scan") || command == QLatin1String("adapters"))
        add(format);
    if (withTarget)
        add(scanTime);
    if (command == QLatin1String("set-ip") || command == QLatin1String("set-name") ||
        command == QLatin1String("dhcp"))
        add(temporary);
    if (command == QLatin1String("properties"))
        add(setFile);

    if (!parser.parse(QStringList{QStringLiteral("dravon")} + args)) {
        *exitCode = usage(parserError(parser.errorText()));
        return std::nullopt;
    }
    Parsed p;
    if (isSet(help)) {
        QString options = parser.helpText().section('\n', 2);
        if (isGerman())
            options.replace(QStringLiteral("Options:"), QStringLiteral("Optionen:"));
        out(said("Usage: dravon %1 %2\n\n%3", u"Aufruf: dravon %1 %2\n\n%3").arg(command, synopsis, options));
        if (command == QLatin1String("set-ip"))
            out(said(
                "\nWithout GATEWAY a DCP device keeps its current gateway. Vintrel V1 devices take IP and\n"
                "MASK only and store them permanently: no GATEWAY, no --temporary.\n",
                u"\nOhne GATEWAY behält ein DCP-Gerät sein bisheriges Gateway. Vintrel-V1-Geräte nehmen nur "
                u"IP\n"
                u"und MASKE und speichern sie dauerhaft: kein GATEWAY, kein --temporary.\n"));
        p.help = true;
        return p;
    }
    p.positional = parser.positionalArguments();
    if (isSet(protocols)) {
        const auto mask = parseProtocols(parser.value(protocols));
        if (!mask) {
            *exitCode = usage(said("--protocols takes a list of dcp, v1, v2: ",
                                   u"--protocols braucht eine Liste aus dcp, v1, v2: ") +
                              parser.value(protocols));
            return std::nullopt;
        }
        p.options.protocols = *mask;
        p.options.protocolsGiven = true;
    }
    for (const auto& [option, target] :
         {std::pair{&timeout, &p.options.timeoutMs}, std::pair{&scanTime, &p.options.scanMs}}) {
        if (!isSet(*option))
            continue;
        bool ok = false;
        const uint value = parser.value(*option).toUInt(&ok);
        if (!ok || value > 600000) {
            *exitCode = usage(said("--%1 takes milliseconds from 0 to 600000: %2",
                                   u"--%1 braucht Millisekunden von 0 bis 600000: %2")
                                  .arg(option->names().last(), parser.value(*option)));
            return std::nullopt;
        }
        *target = value;
    }
    if ((command == QLatin1String("scan") || command == QLatin1String("export")) && isSet(timeout))
        p.options.scanMs = p.options.timeoutMs;
    if (isSet(format)) {
        p.options.format = parser.value(format).toLower();
        static const QStringList formats = {"table", "json", "ndjson", "csv", "xml"};
        if (!formats.contains(p.options.format)) {
            *exitCode = usage(said("unknown format: ", u"unbekanntes Format: ") + parser.value(format));
            return std::nullopt;
        }
    }
    if (added.contains(&adapter))
        p.options.adapters = parser.values(adapter);
    p.options.temporary = isSet(temporary);
    if (isSet(setFile))
        p.propertiesFile = parser.value(setFile);
    return p;
}

// Which property of a document was refused, and why.
QString refusalText(const V2PropertyRefusal& refusal)
{
    using Reason = V2PropertyRefusal::Reason;
    switch (refusal.reason) {
    case Reason::None:
    case Reason::NotADocument:
        return text(Msg::NotADocument);
    case Reason::NoValue:
        return text(Msg::PropertyNoValue).arg(refusal.propertyName);
    case Reason::NotAnAddress:
        return text(Msg::PropertyNotAnAddress).arg(refusal.propertyName, refusal.value);
    case Reason::NameRule:
        return QStringLiteral("%1: %2").arg(
            refusal.propertyName,
            LoadText(static_cast<uint32_t>(NameOfStationMessageId(refusal.nameRuleCode))));
    case Reason::UnknownMode:
        return text(Msg::PropertyUnknownMode)
            .arg(refusal.propertyName, refusal.value,
                 refusal.validValues.split(QLatin1Char(';')).join(QStringLiteral(", ")));
    case Reason::TooLong:
        return text(Msg::PropertyTooLong).arg(refusal.propertyName);
    }
    return {};
}

void warnOfShortScan(const Options& options)
{
    if ((options.protocols & ProtoDcp) && options.scanMs != 0 && options.scanMs < kDcpAnswerWindowMs)
        err(text(Msg::ShortScan).arg(kDcpAnswerWindowMs));
}

int commandScan(const Parsed& p)
{
    Session session(p.options);
    if (!session.useAdapters(p.options.adapters))
        return ExitNotFound;
    warnOfShortScan(p.options);
    int arrival = 0;
    const bool stream = p.options.format == QLatin1String("ndjson");
    const auto emitRecord = [&](const CEthernetBaseDevice& d) {
        DeviceRecord r;
        r.index = static_cast<uint32_t>(arrival++);
        r.macAddress = d.macText();
        r.deviceType = d.deviceType;
        r.deviceName = d.deviceName;
        r.ipAddress = d.ipAddress;
        r.subnetMask = d.subnetMask;
        r.gateway = d.gateway;
        r.protocol = protocolNumber(d.protocol);
        r.protocolText = d.protocol;
        r.role = d.roleText();
        QString clientId;
        if (int32_t method = -1; d.dhcpInfo(method, clientId)) {
            r.dhcpMode = method;
            r.clientId = clientId;
        }
        r.deviceID = d.deviceID;
        r.vendorID = d.vendorID;
        out(QString::fromUtf8(QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    };
    // A DCP device learns its DHCP mode from a query after its answer: it is printed once
    // that is known, or at the end of the scan, so it carries what json would show.
    std::vector<const CEthernetBaseDevice*> waiting;
    const auto emitKnown = [&](bool all) {
        std::erase_if(waiting, [&](const CEthernetBaseDevice* d) {
            int32_t method = -1;
            QString clientId;
            if (!all && !d->dhcpInfo(method, clientId))
                return false;
            emitRecord(*d);
            return true;
        });
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { emitKnown(false); });
    if (stream)
        poll.start(50);
    const int scanned = session.scan(
        stream ? std::function<void(const CEthernetBaseDevice&)>([&](const CEthernetBaseDevice& d) {
            if (d.protocol == kProtocolDcp)
                waiting.push_back(&d);
            else
                emitRecord(d);
        })
               : std::function<void(const CEthernetBaseDevice&)>());
    poll.stop();
    emitKnown(true);
    session.restoreAdapters();
    if (scanned != ExitOk)
        return scanned;
    if (stream)
        return ExitOk;

    const QString& format = p.options.format;
    if (format == QLatin1String("csv") || format == QLatin1String("xml")) {
        Kelmar::BSTR document;
        const HRESULT hr = session.control().information()->GetDeviceListDocument(
            format == QLatin1String("xml") ? kDocumentFormatXml : kDocumentFormatCsv, 0, &document);
        if (hr != S_OK) {
            err(resultText(static_cast<uint32_t>(hr)));
            return ExitDeviceError;
        }
        out(QString::fromStdU16String(document));
        return ExitOk;
    }
    const std::vector<DeviceRecord> devices = readDevices(session.control());
    if (format == QLatin1String("json")) {
        writeJsonList(devices, [](const QByteArray& piece) {
            std::fwrite(piece.constData(), 1, static_cast<size_t>(piece.size()), stdout);
        });
        std::fflush(stdout);
        return ExitOk;
    }
    out(formatTable(devices));
    err(text(Msg::ScanFound).arg(devices.size()));
    return ExitOk;
}

int commandAdapters(const Parsed& p)
{
    CDravonCtrl control;
    const ControlBackends& backends = control.backends();
    const bool available = backends.captureAvailable && backends.captureAvailable();
    if (available && backends.initPorts)
        backends.initPorts();
    std::vector<NetworkConnection> ports =
        available && backends.ports ? backends.ports() : std::vector<NetworkConnection>{};
    if (!p.positional.isEmpty()) {
        const QString verb = p.positional[0];
        if ((verb != QLatin1String("select") && verb != QLatin1String("deselect")) ||
            p.positional.size() != 2)
            return usage(said("usage: dravon adapters [select|deselect NAME]",
                              u"Aufruf: dravon adapters [select|deselect NAME]"));
        const QString name = p.positional[1];
        const bool known =
            std::any_of(ports.begin(), ports.end(), [&](const auto& port) { return port.portID == name; });
        if (!known) {
            err(text(Msg::NoSuchAdapter).arg(name));
            return ExitNotFound;
        }
        const Kelmar::BSTR port = name.toStdU16String();
        (void)control.control()->SelectNetworkDevice(
            &port, verb == QLatin1String("select") ? Kelmar::VARIANT_TRUE : Kelmar::VARIANT_FALSE);
        out(text(verb == QLatin1String("select") ? Msg::Selected : Msg::Deselected).arg(name) +
            QLatin1Char('\n'));
        return ExitOk;
    }
    if (!available && backends.captureProblem)
        err(text(Msg::DcpDropped).arg(backends.captureProblem()));
    if (p.options.format == QLatin1String("xml")) {
        Kelmar::BSTR document;
        (void)control.control()->GetNetworkDevicesList(&document);
        out(QString::fromStdU16String(document));
        return ExitOk;
    }
    if (p.options.format == QLatin1String("json") || p.options.format == QLatin1String("ndjson")) {
        QJsonArray array;
        for (const NetworkConnection& port : ports)
            array.append(QJsonObject{
                {"portID", port.portID}, {"description", port.description}, {"selected", port.selected}});
        out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    for (const NetworkConnection& port : ports)
        out(QStringLiteral("%1 %2  %3\n")
                .arg(port.selected ? QStringLiteral("*") : QStringLiteral(" "), port.portID,
                     port.description));
    return available ? ExitOk : ExitUnavailable;
}

int commandExport(const Parsed& p)
{
    if (p.positional.size() != 1)
        return usage(said("usage: dravon export FILE", u"Aufruf: dravon export DATEI"));
    Session session(p.options);
    if (!session.useAdapters(p.options.adapters))
        return ExitNotFound;
    warnOfShortScan(p.options);
    const int scanned = session.scan();
    session.restoreAdapters();
    if (scanned != ExitOk)
        return scanned;
    QString message;
    if (WriteExportFile(session.list().model(), p.positional[0], &message) != S_OK) {
        err(message);
        return ExitDeviceError;
    }
    err(text(Msg::ExportWritten).arg(session.list().CountDevices(0)).arg(p.positional[0]));
    return ExitOk;
}

// The plan commands scan through the same session as every other command.
std::unique_ptr<PlanSession> openPlanSession(const PlanSessionOptions& o)
{
    class CliPlanSession final : public PlanSession
    {
    public:
        explicit CliPlanSession(const Options& options) : m_session(options) {}
        ~CliPlanSession() override { m_session.restoreAdapters(); }
        bool useAdapters(const QStringList& adapters) { return m_session.useAdapters(adapters); }
        int scan(const std::function<bool(const CEthernetBaseDevice&)>& stopWhen) override
        {
            return m_session.scan({}, stopWhen);
        }
        CDravonCtrl& control() override { return m_session.control(); }

    private:
        Session m_session;
    };
    Options options;
    options.protocols = o.protocols;
    options.scanMs = o.scanMs;
    auto session = std::make_unique<CliPlanSession>(options);
    if (!session->useAdapters(o.adapters))
        return nullptr;
    return session;
}

// The commands that address one device: scan, find it, then the request.
int commandOnTarget(const QString& command, const Parsed& p)
{
    const QStringList& a = p.positional;
    const std::map<QString, std::pair<int, int>> arity = {{"set-ip", {3, 4}}, {"set-name", {2, 2}},
                                                          {"dhcp", {2, 3}},   {"signal", {1, 1}},
                                                          {"reset", {1, 1}},  {"properties", {1, 1}}};
    const auto [least, most] = arity.at(command);
    if (a.size() < least || a.size() > most)
        return usage(said("wrong number of arguments; see 'dravon %1 --help'",
                          u"falsche Anzahl von Argumenten; siehe 'dravon %1 --help'")
                         .arg(command));
    const auto target = parseTarget(a[0]);
    if (!target)
        return usage(text(Msg::BadTarget).arg(a[0]));

    // Every value is checked before the scan, so a wrong one neither waits nor sends.
    Options options = p.options;
    const uint32_t reachable = commandProtocols(command);
    options.protocols = options.protocolsGiven ? options.protocols & reachable : reachable;
    if (options.protocols == 0)
        return usage(text(Msg::ProtocolNotForCommand).arg(command, protocolNames(reachable)));
    uint32_t ip = 0, mask = 0, gateway = 0, dhcpMode = 0;
    const bool gatewayGiven = command == QLatin1String("set-ip") && a.size() == 4;
    if (command == QLatin1String("set-ip")) {
        for (int i = 1; i < a.size(); ++i) {
            const auto v = parseIpv4(a[i]);
            if (!v)
                return usage(text(Msg::BadAddress).arg(a[i]));
            (i == 1 ? ip : i == 2 ? mask : gateway) = *v;
        }
        // Without a gateway the device keeps its own, checked once it is known.
        if (const AddressProblem problem = CheckAddress(ip, mask, gateway); problem != AddressProblem::None)
            return usage(addressProblemText(problem, ip, mask, gateway));
        if (options.protocols == ProtoVintrel && gatewayGiven)
            return usage(text(Msg::V1NoGateway));
        if (options.protocols == ProtoVintrel && options.temporary)
            return usage(text(Msg::V1NoTemporary));
    }
    if (command == QLatin1String("set-name")) {
        std::string ace;
        if (const int code = CheckNameOfStation(a[1], ace); code != NameOfStationCode::Accepted)
            return usage(LoadText(static_cast<uint32_t>(NameOfStationMessageId(code))));
    }
    if (command == QLatin1String("dhcp")) {
        static const QStringList modes = {"mac", "name", "client-id"};
        const qsizetype mode = modes.indexOf(a[1].toLower());
        if (mode < 0)
            return usage(
                said("dhcp takes mac, name or client-id: ", u"dhcp braucht mac, name oder client-id: ") +
                a[1]);
        dhcpMode = static_cast<uint32_t>(mode);
        if ((dhcpMode == 2) != (a.size() == 3))
            return usage(said("client-id takes the CLIENT-ID, the other modes take none",
                              u"client-id braucht die CLIENT-ID, die anderen Arten keine"));
        // An empty client ID would silently mean "by name" to the device.
        if (dhcpMode == 2 && a[2].isEmpty())
            return usage(text(Msg::EmptyClientId));
        std::string ace;
        if (dhcpMode == 2 && ConvertClientId(a[2], ace) != ClientIdCode::Accepted)
            return usage(LoadText(static_cast<uint32_t>(kClientIdTooLongMessageId)));
    }

    // Vintrel V1 takes an address and a mask only, stored permanently.
    const auto usable = [&](const CEthernetBaseDevice& d) {
        if (!(protocolBit(d.protocol) & options.protocols))
            return false;
        return command != QLatin1String("set-ip") || d.protocol != kProtocolVintrel ||
               (!gatewayGiven && !options.temporary);
    };
    Session session(options);
    // A scan for a MAC address may end once that device answered over a usable protocol; an
    // IP address needs the whole scan, since another device may have it too.
    std::function<bool(const CEthernetBaseDevice&)> stopWhen;
    if (target->mac)
        stopWhen = [&](const CEthernetBaseDevice& d) { return d.macAddress == *target->mac && usable(d); };
    if (const int scanned = session.scan({}, stopWhen); scanned != ExitOk)
        return scanned;
    const std::vector<int> rows = session.matchingRows(*target, usable);
    if (rows.empty()) {
        err(text(Msg::NoDeviceOver).arg(a[0], protocolNames(options.protocols)));
        return ExitNotFound;
    }
    if (!target->mac) {
        // One device answering over two protocols is one device, not two.
        std::vector<const CEthernetBaseDevice*> distinct;
        for (const int r : rows) {
            const CEthernetBaseDevice* d = session.list().model().device(r);
            if (std::none_of(distinct.begin(), distinct.end(), [&](const CEthernetBaseDevice* seen) {
                    return seen->macAddress == d->macAddress;
                }))
                distinct.push_back(d);
        }
        if (distinct.size() > 1) {
            err(text(Msg::Ambiguous).arg(distinct.size()).arg(a[0]));
            for (const int r : rows) {
                const CEthernetBaseDevice* d = session.list().model().device(r);
                err(text(Msg::AmbiguousDevice).arg(d->macText(), d->protocol));
            }
            return ExitAmbiguous;
        }
    }
    const int row = rows.front();
    CEthernetBaseDevice& device = *session.list().model().device(row);
    const QString mac = device.macText();
    const uint32_t protocol = protocolNumber(device.protocol);
    const Kelmar::BSTR macB = mac.toStdU16String();
    const Kelmar::VARIANT_BOOL permanent = p.options.temporary ? Kelmar::VARIANT_FALSE : Kelmar::VARIANT_TRUE;
    auto* control = session.control().control();
    uint32_t result = 0;
    const QString done = mac + QStringLiteral(": ") + text(Msg::Done);

    if (command == QLatin1String("set-ip")) {
        if (protocol == 0) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        if (protocol == 1 && gatewayGiven)
            return usage(text(Msg::V1NoGateway));
        if (protocol == 1 && options.temporary)
            return usage(text(Msg::V1NoTemporary));
        if (protocol == 2 && !gatewayGiven) {
            gateway = device.gateway;
            if (CheckGateway(ip, mask, gateway) != AddressProblem::None)
                return usage(text(Msg::KeptGatewayOutsideSubnet).arg(ipText(gateway)));
        }
        const uint32_t timeout = p.options.timeoutMs ? p.options.timeoutMs : (protocol == 1 ? 40000u : 5000u);
        const HRESULT hr =
            control->SetDeviceAddress(protocol, macB, permanent, ip, mask, gateway, timeout, &result);
        if (hr == E_INVALIDARG && result == 56) {
            err(LoadText(1525));
            return ExitUsage;
        }
        return requestOutcome(hr, result, mac,
                              mac + QStringLiteral(": ") + ipText(ip) + QLatin1Char('/') + ipText(mask),
                              device.protocol);
    }
    if (command == QLatin1String("set-name")) {
        if (protocol != 2) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        const HRESULT hr =
            control->SetDeviceName2(macB, a[1].toStdU16String(), permanent,
                                    p.options.timeoutMs ? p.options.timeoutMs : 5000u, &result);
        if (hr == E_INVALIDARG) {
            const int id = NameOfStationMessageId(static_cast<int>(result));
            err(id ? LoadText(static_cast<uint32_t>(id)) : resultText(result));
            return ExitUsage;
        }
        return requestOutcome(hr, result, mac,
                              mac + QStringLiteral(": ") + session.list().model().device(row)->deviceName);
    }
    if (command == QLatin1String("dhcp")) {
        if (protocol != 2) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        const Kelmar::BSTR clientId = a.size() == 3 ? a[2].toStdU16String() : Kelmar::BSTR();
        const HRESULT hr = control->SetDevAddrViaDHPC(
            macB, permanent, dhcpMode, clientId, p.options.timeoutMs ? p.options.timeoutMs : 5000u, &result);
        if (hr == E_INVALIDARG) {
            err(LoadText(static_cast<uint32_t>(kClientIdTooLongMessageId)));
            return ExitUsage;
        }
        return requestOutcome(hr, result, mac, done);
    }
    if (command == QLatin1String("signal")) {
        const HRESULT hr = control->Signal2(macB, p.options.timeoutMs, &result);
        return requestOutcome(hr, result, mac, done, device.protocol);
    }
    if (command == QLatin1String("reset")) {
        if (protocol != 2) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        // The call fills result: it has to be made before result is read.
        const HRESULT hr = control->ResetDeviceToFactoryDefault2(macB, p.options.timeoutMs, &result);
        return requestOutcome(hr, result, mac, done);
    }
    // properties
    auto* v2 = dynamic_cast<CEthVintrelV2Device*>(&device);
    if (!v2) {
        err(text(Msg::NotOffered).arg(device.protocol));
        return ExitDeviceError;
    }
    if (p.propertiesFile.isEmpty()) {
        QString document;
        if (const HRESULT hr = v2->GetPropertyDocument(&document); hr != S_OK) {
            err(resultText(static_cast<uint32_t>(hr)));
            return ExitDeviceError;
        }
        out(document + QLatin1Char('\n'));
        return ExitOk;
    }
    QFile file(p.propertiesFile);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(p.propertiesFile, file.errorString()));
        return ExitUsage;
    }
    // The reply comes as a message; wait for it while the thread's messages keep flowing.
    class Reply : public MessageTarget
    {
    public:
        std::optional<uint32_t> code;
        AutoResetEvent done;

    protected:
        intptr_t handleMessage(Message& m) override
        {
            code = static_cast<uint32_t>(m.wParam);
            done.set();
            return 0;
        }
    } reply;
    const QString document = QString::fromUtf8(file.readAll());
    V2PropertyRefusal refusal;
    if (v2->BuildConfigurationRequest(document, &refusal) != S_OK) {
        err(refusalText(refusal));
        return ExitUsage;
    }
    v2->operationTimeout = p.options.timeoutMs;
    const HRESULT hr = v2->SetConfiguration(document, reply.ref(), WM_USER + 1);
    if (hr != S_OK) {
        // The document was refused before anything was sent.
        err(resultText(static_cast<uint32_t>(hr)));
        return ExitUsage;
    }
    const int wait =
        static_cast<int>(p.options.timeoutMs ? p.options.timeoutMs : kV2ConfigurationDefaultMs) + 5000;
    if (pumpingWait(reply.done, wait) != WaitResult::Signalled) {
        // The worker ends before the program does.
        (void)CEthVintrelV2Device::StopConfiguration();
        err(text(Msg::Timeout));
        return ExitTimeout;
    }
    if (*reply.code == kV2ConfigurationTimeout) {
        err(resultText(*reply.code));
        return ExitTimeout;
    }
    if (*reply.code != 0) {
        err(deviceResultText(*reply.code, device.protocol));
        return ExitDeviceError;
    }
    out(LoadText(1527) + QLatin1Char('\n'));
    return ExitOk;
}

} // namespace

int run(const QStringList& arguments)
{
    QStringList args = arguments;
    // --lang may stand anywhere; it applies before any text is made.
    bool german = languageFromEnvironmentIsGerman();
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString value;
        if (args[i] == QLatin1String("--"))
            break;
        if (args[i] == QLatin1String("--lang") && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].startsWith(QLatin1String("--lang=")))
            value = args[i].mid(7);
        else
            continue;
        if (value != QLatin1String("en") && value != QLatin1String("de"))
            return usage(QStringLiteral("--lang takes en or de: ") + value);
        german = value == QLatin1String("de");
    }
    (void)SetLanguage(german ? LCID_GERMAN : LCID_ENGLISH);
    Interrupt::install();
    setMessageSink([](const QString&, const QString& message) { err(message); });

    qsizetype commandAt = -1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--lang")) {
            ++i;
            continue;
        }
        if (!args[i].startsWith(QLatin1Char('-'))) {
            commandAt = i;
            break;
        }
        if (args[i] == QLatin1String("-h") || args[i] == QLatin1String("--help")) {
            out(isGerman() ? QString::fromUtf16(kProgramHelpGerman) : QString::fromLatin1(kProgramHelp));
            return ExitOk;
        }
        if (args[i] == QLatin1String("--version")) {
            out(QStringLiteral("dravon %1\n").arg(QStringLiteral(DRAVON_VERSION_TEXT)));
            return ExitOk;
        }
        if (!args[i].startsWith(QLatin1String("--lang=")))
            return usage(said("unknown option before the command: ", u"unbekannte Option vor dem Befehl: ") +
                         args[i]);
    }
    if (commandAt < 0)
        return usage(said("no command given", u"kein Befehl angegeben"));
    const QString command = args[commandAt];
    args.remove(commandAt);

    static const std::map<QString, QString> synopses = {
        {"scan", "[-p dcp,v1,v2] [-t MS] [-i ADAPTER]... [-f table|json|ndjson|csv|xml]"},
        {"adapters", "[-f table|json|xml] | select NAME | deselect NAME"},
        {"set-ip", "TARGET IP MASK [GATEWAY] [--temporary] [-t MS]"},
        {"set-name", "TARGET NAME [--temporary] [-t MS]"},
        {"dhcp", "TARGET mac|name|client-id [CLIENT-ID] [--temporary] [-t MS]"},
        {"signal", "TARGET [-t MS]"},
        {"reset", "TARGET [-t MS]"},
        {"properties", "TARGET [--set FILE] [-t MS]"},
        {"export", "FILE [-p dcp,v1,v2] [-t MS]"},
    };
    if (command == QLatin1String("plan"))
        return commandPlan(args, openPlanSession);
    const auto synopsis = synopses.find(command);
    if (synopsis == synopses.end())
        return usage(said("unknown command: ", u"unbekannter Befehl: ") + command);
    const bool withTarget = command != QLatin1String("scan") && command != QLatin1String("adapters") &&
                            command != QLatin1String("export");
    int exitCode = ExitUsage;
    const auto parsed = parseCommand(command, args, synopsis->second, withTarget, &exitCode);
    if (!parsed)
        return exitCode;
    if (parsed->help)
        return ExitOk;
    if (command == QLatin1String("scan")) {
        if (!parsed->positional.isEmpty())
            return usage(said("scan takes no arguments", u"scan nimmt keine Argumente"));
        return reportLosses(commandScan(*parsed), true);
    }
    if (command == QLatin1String("adapters"))
        return commandAdapters(*parsed);
    if (command == QLatin1String("export"))
        return reportLosses(commandExport(*parsed), true);
    return reportLosses(commandOnTarget(command, *parsed), false);
}

} // namespace dravon::cli
