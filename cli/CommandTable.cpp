#include "cli/CommandTable.h"

#include "cli/CliText.h"
#include "cli/CommandHandlers.h"
#include "cli/Console.h"
#include "core/RequestRules.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace dravon::cli
{

namespace
{

constexpr uint32_t kAllProtocols = ProtoDcp | ProtoVintrel | ProtoVintrelV2;

// clang-format off
constexpr Command kCommands[] = {
    {"scan",
     u"scan\tscan and print the device list",
     u"scan\tsuchen und die Geräteliste ausgeben",
     "[-p dcp,v1,v2] [-t MS] [-i ADAPTER]... [-f table|json|ndjson|csv|xml]",
     OptAdapter | OptFormat, true, 0,
     0, 0, u"scan takes no arguments", u"scan nimmt keine Argumente",
     u"\nA scan of V1 and V2 takes about twice -t: V2 is asked after V1.\n",
     u"\nEine Suche über V1 und V2 dauert etwa doppelt so lang wie -t: V2 wird nach V1 gefragt.\n",
     runScan, nullptr, nullptr},
    {"adapters",
     u"adapters\tlist the network adapters used for DCP\n"
     u"adapters select NAME\tuse adapter NAME for DCP scans (stored)\n"
     u"adapters deselect NAME\tdo not use adapter NAME for DCP scans (stored)",
     u"adapters\tdie Netzwerkadapter für DCP auflisten\n"
     u"adapters select NAME\tAdapter NAME für DCP-Suchen benutzen (gespeichert)\n"
     u"adapters deselect NAME\tAdapter NAME nicht für DCP-Suchen benutzen (gespeichert)",
     "[-f table|json|xml] | select NAME | deselect NAME",
     OptListFormat | OptNoScan, false, 0,
     0, kAnyArguments, nullptr, nullptr,
     nullptr, nullptr,
     runAdapters, nullptr, nullptr},
    {"set-ip",
     u"set-ip TARGET IP MASK [GATEWAY]\tset a device's address; without GATEWAY a DCP\n"
     u"\tdevice keeps its current gateway\n"
     u"set-ip TARGET --remove\ttake a DCP device's address away (0.0.0.0/0.0.0.0)",
     u"set-ip ZIEL IP MASKE [GATEWAY]\tdie Adresse eines Geräts setzen; ohne GATEWAY behält\n"
     u"\tein DCP-Gerät sein bisheriges Gateway\n"
     u"set-ip ZIEL --remove\teinem DCP-Gerät die Adresse nehmen (0.0.0.0/0.0.0.0)",
     "TARGET IP MASK [GATEWAY] [--temporary] [--force] [-t MS] | TARGET --remove [--temporary] [-t MS]",
     OptScanTime | OptTemporary | OptForce | OptRemove, false, ProtoDcp | ProtoVintrel,
     3, 4, nullptr, nullptr,
     u"\nMASK is one unbroken run of one bits from /3 to /30 (224.0.0.0 to 255.255.255.252),\n"
     u"for every protocol, without an exception: 0.0.0.0 0.0.0.0 is refused like any other\n"
     u"mask. --remove takes a DCP device's address away (0.0.0.0/0.0.0.0, no IP, MASK or\n"
     u"GATEWAY); Vintrel devices always hold one. Without GATEWAY a DCP device keeps its current\n"
     u"gateway; one its answer did not carry must be given. Vintrel V1 devices take IP and MASK\n"
     u"only and store them permanently: no GATEWAY, no --temporary.\n"
     u"Before it sends, set-ip asks the segment whether another device or host holds IP (a\n"
     u"filtered DCP Identify and an ARP probe) and refuses with exit code 9 if one does.\n"
     u"Interrupted after the request went out, it says that it sent: the device may have taken it.\n",
     u"\nMASKE ist eine ununterbrochene Folge von Einsen von /3 bis /30 (224.0.0.0 bis\n"
     u"255.255.255.252), für jedes Protokoll und ohne Ausnahme: 0.0.0.0 0.0.0.0 wird wie jede\n"
     u"andere Maske abgelehnt. --remove nimmt einem DCP-Gerät die Adresse (0.0.0.0/0.0.0.0, ohne\n"
     u"IP, MASKE und GATEWAY); Vintrel-Geräte haben immer eine.\n"
     u"Ohne GATEWAY behält ein DCP-Gerät sein bisheriges Gateway; eines, das seine Antwort nicht\n"
     u"enthielt, muss angegeben werden. Vintrel-V1-Geräte nehmen nur IP und MASKE und speichern\n"
     u"sie dauerhaft: kein GATEWAY, kein --temporary. Vor dem Senden fragt set-ip im Segment, ob\n"
     u"ein anderes Gerät oder ein Rechner IP schon hat (ein gefiltertes DCP-Identify und eine\n"
     u"ARP-Probe), und lehnt dann mit Rückgabewert 9 ab. Nach dem Senden abgebrochen, sagt es, dass\n"
     u"es gesendet hat: das Gerät hat es vielleicht übernommen.\n",
     runOnTarget, checkSetIp, requestSetIp},
    {"set-name",
     u"set-name TARGET NAME\tset a device's Name of Station",
     u"set-name ZIEL NAME\tden Stationsnamen (Name of Station) eines Geräts setzen",
     "TARGET NAME [--temporary] [--force] [-t MS]",
     OptScanTime | OptTemporary | OptForce, false, ProtoDcp,
     2, 2, nullptr, nullptr,
     u"\nBefore it sends, set-name asks the segment whether another device holds NAME (a filtered\n"
     u"DCP Identify) and refuses with exit code 9 if one does.\n",
     u"\nVor dem Senden fragt set-name im Segment, ob ein anderes Gerät NAME schon hat (ein\n"
     u"gefiltertes DCP-Identify), und lehnt dann mit Rückgabewert 9 ab.\n",
     runOnTarget, checkSetName, requestSetName},
    {"dhcp",
     u"dhcp TARGET mac|name|client-id [CLIENT-ID]\tset how a device identifies itself to DHCP",
     u"dhcp ZIEL mac|name|client-id [CLIENT-ID]\tfestlegen, wie sich ein Gerät bei DHCP ausweist",
     "TARGET mac|name|client-id [CLIENT-ID] [--temporary] [-t MS]",
     OptScanTime | OptTemporary, false, ProtoDcp,
     2, 3, nullptr, nullptr,
     nullptr, nullptr,
     runOnTarget, checkDhcp, requestDhcp},
    {"signal",
     u"signal TARGET\tmake a device show itself",
     u"signal ZIEL\tein Gerät sich zeigen lassen",
     "TARGET [-t MS]",
     OptScanTime, false, kAllProtocols,
     1, 1, nullptr, nullptr,
     nullptr, nullptr,
     runOnTarget, nullptr, requestSignal},
    {"reset",
     u"reset TARGET\treset a device to factory defaults",
     u"reset ZIEL\tein Gerät auf Werkseinstellungen zurücksetzen",
     "TARGET [-t MS]",
     OptScanTime, false, ProtoDcp,
     1, 1, nullptr, nullptr,
     nullptr, nullptr,
     runOnTarget, nullptr, requestReset},
    {"properties",
     u"properties TARGET [--set FILE]\tprint a V2 device's property document, or apply one",
     u"properties ZIEL [--set DATEI]\tdas Eigenschaftsdokument eines V2-Geräts ausgeben oder anwenden",
     "TARGET [--set FILE] [-t MS]",
     OptScanTime | OptSetFile, false, ProtoVintrelV2,
     1, 1, nullptr, nullptr,
     nullptr, nullptr,
     runOnTarget, nullptr, requestProperties},
    {"export",
     u"export FILE\tscan and write the device list as Export file",
     u"export DATEI\tsuchen und die Geräteliste als Exportdatei schreiben",
     "FILE [-p dcp,v1,v2] [-t MS] [-i ADAPTER]...",
     OptAdapter, true, 0,
     1, 1, u"usage: dravon export FILE", u"Aufruf: dravon export DATEI",
     nullptr, nullptr,
     runExport, nullptr, nullptr},
    {"plan",
     u"plan apply FILE [--dry-run]\tset many devices to a plan (CSV or JSON) and verify\n"
     u"plan diff BASELINE\tcompare a saved 'dravon scan -f json' with a fresh scan\n"
     u"plan template [FILE]\twrite a plan of the devices found, ready to edit",
     u"plan apply DATEI [--dry-run]\tviele Geräte nach einem Plan (CSV oder JSON) setzen und prüfen\n"
     u"plan diff BASIS\teine gespeicherte Ausgabe von 'dravon scan -f json' mit einer neuen Suche "
     u"vergleichen\n"
     u"plan template [DATEI]\teinen Plan der gefundenen Geräte schreiben, zum Bearbeiten",
     nullptr,
     0, false, 0,
     0, kAnyArguments, nullptr, nullptr,
     nullptr, nullptr,
     runPlan, nullptr, nullptr},
};
// clang-format on

const char16_t kProgramHelpHead[] = uR"(Usage: dravon [--lang en|de] COMMAND [options] [arguments]

Finds industrial Ethernet devices (PROFINET DCP, Vintrel V1 and V2) on this machine's
network segments and sets their IP address, name and DHCP identification.

Commands:
)";

const char16_t kProgramHelpTail[] = uR"(
TARGET is a MAC address (00-11-22-33-44-55, 00:11:22:33:44:55, 001122334455, any case)
or an IPv4 address. A command goes straight to its device: a MAC address is asked by a
DCP Get and the Vintrel identify, an IP address by a filtered DCP Identify, ARP and the
Vintrel identify. Only a device none of these finds is looked for by a whole scan (-s, 5 s
by default), over the protocols that can carry the command out; it ends once a MAC
address's device has answered.
'dravon COMMAND --help' describes a command.

Exit codes:
  0  success
  1  the device answered with an error, or the request failed
  2  bad command line
  3  no device matched the target
  4  the device did not answer in time
  5  the protocol or the network access is not available here
  6  more than one device has the target IP address: give the MAC address
  7  scan, export: answers were lost on an adapter (its receive buffer was full), or
     the link of an adapter went down while the scan used it; the devices that were
     found are still printed, with a warning
  8  plan apply: a device shows something else than planned ('dravon plan --help')
  9  set-ip, set-name: another device already holds the address or name (nothing was sent;
     --force sends anyway); plan apply: a name or address is shared after the plan
  130  interrupted by Ctrl-C (143: by SIGTERM); a running scan is stopped first

Raw network access (DCP, ARP, the Vintrel answers) needs CAP_NET_RAW: root has it, members of
the group dravon use it through the capture helper dravon-capture.
)";

const char16_t kProgramHelpHeadGerman[] = uR"(Aufruf: dravon [--lang en|de] BEFEHL [Optionen] [Argumente]

Findet industrielle Ethernet-Geräte (PROFINET DCP, Vintrel V1 und V2) in den Netzsegmenten
dieses Rechners und setzt ihre IP-Adresse, ihren Namen und ihre DHCP-Kennung.

Befehle:
)";

const char16_t kProgramHelpTailGerman[] = uR"(
ZIEL ist eine MAC-Adresse (00-11-22-33-44-55, 00:11:22:33:44:55, 001122334455, beliebige
Schreibweise) oder eine IPv4-Adresse. Ein Befehl geht direkt an sein Gerät: eine MAC-Adresse
wird per DCP-Get und Vintrel-Identify gefragt, eine IP-Adresse per gefiltertem DCP-Identify,
ARP und Vintrel-Identify. Nur ein Gerät, das so keiner findet, wird mit einer ganzen Suche
gesucht (-s, Vorgabe 5 s), über die Protokolle, die den Befehl ausführen können; sie endet,
sobald das Gerät einer MAC-Adresse geantwortet hat.
'dravon BEFEHL --help' beschreibt einen Befehl.

Rückgabewerte:
  0  Erfolg
  1  das Gerät hat mit einem Fehler geantwortet, oder die Anforderung ist gescheitert
  2  fehlerhafte Befehlszeile
  3  kein Gerät passt zum Ziel
  4  das Gerät hat nicht rechtzeitig geantwortet
  5  das Protokoll oder der Netzzugang ist hier nicht verfügbar
  6  mehr als ein Gerät hat die IP-Adresse des Ziels: bitte die MAC-Adresse angeben
  7  scan, export: an einem Adapter gingen Antworten verloren (sein Empfangspuffer war voll),
     oder die Verbindung eines Adapters war unterbrochen, während die Suche ihn benutzte;
     die gefundenen Geräte werden trotzdem ausgegeben, mit einer Warnung
  8  plan apply: ein Gerät zeigt etwas anderes als geplant ('dravon plan --help')
  9  set-ip, set-name: ein anderes Gerät hat die Adresse oder den Namen schon (nichts wurde
     gesendet; --force sendet trotzdem); plan apply: nach dem Plan ist ein Name oder eine
     Adresse mehrfach vergeben
  130  mit Strg-C abgebrochen (143: mit SIGTERM); eine laufende Suche wird zuerst beendet

Direkter Netzzugang (DCP, ARP, die Vintrel-Antworten) braucht CAP_NET_RAW: root hat sie,
Mitglieder der Gruppe dravon nutzen sie über das Erfassungsprogramm dravon-capture.
)";

} // namespace

QString synopsisText(const Command& command)
{
    QString text = QString::fromLatin1(command.synopsis ? command.synopsis : "");
    if (!isGerman())
        return text;
    // Whole words only; CLIENT-ID, ADAPTER, NAME and MS read the same in both.
    static const struct {
        const char* english;
        const char* german;
    } words[] = {{"FILE", "DATEI"}, {"TARGET", "ZIEL"}, {"BASELINE", "BASIS"}, {"MASK", "MASKE"}};
    for (const auto& w : words)
        text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(w.english))),
                     QLatin1String(w.german));
    return text;
}

namespace
{

QString inLanguage(const char16_t* english, const char16_t* german)
{
    return QString::fromUtf16(isGerman() ? german : english);
}

// The entries' texts start in this column; a longer usage is followed by three spaces.
constexpr qsizetype kHelpTextColumn = 28;
constexpr qsizetype kHelpIndent = 2;

QString helpEntries(const QString& entries)
{
    QString out;
    for (const QString& line : entries.split(QLatin1Char('\n'))) {
        const QString usage = line.section(QLatin1Char('\t'), 0, 0);
        const QString text = line.section(QLatin1Char('\t'), 1);
        const QString lead = QString(kHelpIndent, QLatin1Char(' ')) + usage;
        out += (lead.size() < kHelpTextColumn ? lead.leftJustified(kHelpTextColumn)
                                              : lead + QStringLiteral("   ")) +
               text + QLatin1Char('\n');
    }
    return out;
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

} // namespace

std::span<const Command> commands()
{
    return kCommands;
}

const Command* findCommand(const QString& name)
{
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command& c) { return name == QLatin1String(c.name); });
    return it == std::end(kCommands) ? nullptr : &*it;
}

QString programHelp()
{
    QString help = inLanguage(kProgramHelpHead, kProgramHelpHeadGerman);
    for (const Command& c : kCommands)
        help += helpEntries(inLanguage(c.help, c.helpGerman));
    return help + inLanguage(kProgramHelpTail, kProgramHelpTailGerman);
}

QString said(const char* english, const char16_t* germanText)
{
    return isGerman() ? QString::fromUtf16(germanText) : QString::fromUtf8(english);
}

int usage(const QString& message)
{
    err(message);
    err(said("try 'dravon --help'", u"siehe 'dravon --help'"));
    return ExitUsage;
}

namespace
{

// Every option a command can take. The parser keeps the addresses of the ones it is given,
// so they stay where they are while it runs.
struct CommandOptions {
    QCommandLineOption help;
    QCommandLineOption protocols;
    QCommandLineOption timeout;
    QCommandLineOption scanTime;
    QCommandLineOption adapter;
    QCommandLineOption format;
    QCommandLineOption temporary;
    QCommandLineOption lang;
    QCommandLineOption force;
    QCommandLineOption remove;
    QCommandLineOption setFile;
};

// A command that acts on a target scans only the protocols that can carry it out.
QCommandLineOption protocolsOption(const Command& command)
{
    return QCommandLineOption(
        {"p", "protocols"},
        command.targetProtocols
            ? said("Protocols to scan: dcp,v1,v2 (default: those that can carry out the command).",
                   u"Protokolle der Suche: dcp,v1,v2 (Vorgabe: die, die den Befehl ausführen können).")
            : said("Protocols to scan: dcp,v1,v2 (default all).",
                   u"Protokolle der Suche: dcp,v1,v2 (Vorgabe: alle)."),
        "LIST");
}

// For a scanning command -t is the scan's time; for one on a target, the request's time-out.
QCommandLineOption timeoutOption(const Command& command)
{
    return QCommandLineOption(
        {"t", "timeout"},
        command.timeoutIsScanTime
            ? said("Scan time in milliseconds (default %1; 0: each protocol's own, %2 for DCP and V2, %3 "
                   "for V1).",
                   u"Suchdauer in Millisekunden (Vorgabe %1; 0: die jedes Protokolls, %2 für DCP und V2, %3 "
                   u"für V1).")
                  .arg(kDefaultScanMs)
                  .arg(kDcpScanDefaultMs)
                  .arg(kVintrelScanDefaultMs)
            : said("Time-out in milliseconds (default: the request's own).",
                   u"Zeitlimit in Millisekunden (Vorgabe: das der Anforderung)."),
        "MS");
}

QCommandLineOption scanTimeOption()
{
    return QCommandLineOption(
        {"s", "scan-time"},
        said("Time in milliseconds of the scan that looks for a device nobody answered for directly "
             "(default %1; 0: each protocol's own, %2 for DCP and V2, %3 for V1).",
             u"Dauer in Millisekunden der Suche nach einem Gerät, für das direkt keiner antwortete "
             u"(Vorgabe %1; 0: die jedes Protokolls, %2 für DCP und V2, %3 für V1).")
            .arg(kDefaultScanMs)
            .arg(kDcpScanDefaultMs)
            .arg(kVintrelScanDefaultMs),
        "MS");
}

QStringList outputFormats(const Command& command)
{
    return (command.options & OptListFormat) != 0 ? QStringList{"table", "json", "xml"}
                                                  : QStringList{"table", "json", "ndjson", "csv", "xml"};
}

QCommandLineOption formatOption(const Command& command)
{
    return QCommandLineOption({"f", "format"},
                              (command.options & OptListFormat) != 0
                                  ? said("Output: table, json or xml.", u"Ausgabe: table, json oder xml.")
                                  : said("Output: table, json, ndjson, csv or xml.",
                                         u"Ausgabe: table, json, ndjson, csv oder xml."),
                              "FORMAT");
}

// PROFINET devices (p-net among them) clear what they stored permanently when they take a
// temporary value.
QCommandLineOption temporaryOption()
{
    return QCommandLineOption(
        "temporary", said("Keep the setting only until the device restarts. The device clears the value it "
                          "stored permanently before: after a restart it has none, not the earlier one.",
                          u"Die Einstellung nur bis zum Neustart des Geräts behalten. Das Gerät löscht den "
                          u"zuvor dauerhaft gespeicherten Wert: nach einem Neustart hat es keinen, nicht den "
                          u"früheren."));
}

CommandOptions commandOptions(const Command& command)
{
    return CommandOptions{
        QCommandLineOption({"h", "help"}, said("Show this text.", u"Diesen Text zeigen.")),
        protocolsOption(command),
        timeoutOption(command),
        scanTimeOption(),
        QCommandLineOption({"i", "adapter"},
                           said("Scan with DCP on this adapter only (repeatable).",
                                u"Mit DCP nur auf diesem Adapter suchen (wiederholbar)."),
                           "ADAPTER"),
        formatOption(command),
        temporaryOption(),
        QCommandLineOption(
            "lang", said("Language of all texts: en or de.", u"Sprache aller Texte: en oder de."), "LANG"),
        QCommandLineOption(
            "force", said("Send even when another device already holds the name or address.",
                          u"Auch senden, wenn ein anderes Gerät den Namen oder die Adresse schon hat.")),
        QCommandLineOption("remove", said("Take the device's address away (0.0.0.0/0.0.0.0).",
                                          u"Dem Gerät die Adresse nehmen (0.0.0.0/0.0.0.0).")),
        QCommandLineOption(
            "set",
            said("Apply the property document in FILE.", u"Das Eigenschaftsdokument in DATEI anwenden."),
            said("FILE", u"DATEI")),
    };
}

// The parser with the options the command takes; asking it about any other makes it complain.
struct GivenOptions {
    const QCommandLineParser& parser;
    QList<const QCommandLineOption*> added;

    bool isSet(const QCommandLineOption& o) const { return added.contains(&o) && parser.isSet(o); }
};

QList<const QCommandLineOption*> addCommandOptions(QCommandLineParser& parser, const Command& command,
                                                   const CommandOptions& o)
{
    // The order in which they are added is the order of the command's help.
    const struct {
        const QCommandLineOption& option;
        uint32_t bit;          // 0: every command takes it
        bool scanning = false; // not taken by a command that does not scan
    } table[] = {{o.help, 0},
                 {o.protocols, 0, true},
                 {o.timeout, 0, true},
                 {o.lang, 0},
                 {o.adapter, OptAdapter},
                 {o.format, OptFormat | OptListFormat},
                 {o.scanTime, OptScanTime},
                 {o.temporary, OptTemporary},
                 {o.setFile, OptSetFile},
                 {o.force, OptForce},
                 {o.remove, OptRemove}};
    QList<const QCommandLineOption*> added;
    for (const auto& row : table) {
        if ((row.bit && !(command.options & row.bit)) || (row.scanning && (command.options & OptNoScan)))
            continue;
        parser.addOption(row.option);
        added.append(&row.option);
    }
    return added;
}

void printCommandHelp(const QCommandLineParser& parser, const Command& command)
{
    QString options = parser.helpText().section('\n', 2);
    if (isGerman())
        options.replace(QStringLiteral("Options:"), QStringLiteral("Optionen:"));
    out(said("Usage: dravon %1 %2\n\n%3", u"Aufruf: dravon %1 %2\n\n%3")
            .arg(QString::fromLatin1(command.name), synopsisText(command), options));
    if (command.note)
        out(inLanguage(command.note, command.noteGerman));
}

bool readProtocols(const GivenOptions& given, const CommandOptions& o, Parsed& p, int* exitCode)
{
    if (!given.isSet(o.protocols))
        return true;
    const auto mask = parseProtocols(given.parser.value(o.protocols));
    if (!mask) {
        *exitCode = usage(said("--protocols takes a list of dcp, v1, v2: ",
                               u"--protocols braucht eine Liste aus dcp, v1, v2: ") +
                          given.parser.value(o.protocols));
        return false;
    }
    p.options.protocols = *mask;
    p.options.protocolsGiven = true;
    return true;
}

bool readTimes(const GivenOptions& given, const Command& command, const CommandOptions& o, Parsed& p,
               int* exitCode)
{
    for (const auto& [option, target] :
         {std::pair{&o.timeout, &p.options.timeoutMs}, std::pair{&o.scanTime, &p.options.scanMs}}) {
        if (!given.isSet(*option))
            continue;
        bool ok = false;
        const uint value = given.parser.value(*option).toUInt(&ok);
        if (!ok || value > 600000) {
            *exitCode = usage(said("--%1 takes milliseconds from 0 to 600000: %2",
                                   u"--%1 braucht Millisekunden von 0 bis 600000: %2")
                                  .arg(option->names().last(), given.parser.value(*option)));
            return false;
        }
        *target = value;
    }
    if (command.timeoutIsScanTime && given.isSet(o.timeout))
        p.options.scanMs = p.options.timeoutMs;
    return true;
}

bool readFormat(const GivenOptions& given, const Command& command, const CommandOptions& o, Parsed& p,
                int* exitCode)
{
    if (!given.isSet(o.format))
        return true;
    p.options.format = given.parser.value(o.format).toLower();
    if (!outputFormats(command).contains(p.options.format)) {
        *exitCode = usage(said("unknown format: ", u"unbekanntes Format: ") + given.parser.value(o.format));
        return false;
    }
    return true;
}

void readSwitches(const GivenOptions& given, const CommandOptions& o, Parsed& p)
{
    if (given.added.contains(&o.adapter))
        p.options.adapters = given.parser.values(o.adapter);
    p.options.temporary = given.isSet(o.temporary);
    p.options.force = given.isSet(o.force);
    p.options.remove = given.isSet(o.remove);
    if (given.isSet(o.setFile))
        p.propertiesFile = given.parser.value(o.setFile);
}

bool checkArgumentCount(const Command& command, const Parsed& p, int* exitCode)
{
    const qsizetype given = p.positional.size();
    // --remove stands for the values: TARGET alone goes with it.
    if (p.options.remove && given != 1) {
        *exitCode = usage(text(Msg::RemoveTakesNoValues));
        return false;
    }
    if (!p.options.remove && (given < command.leastArguments ||
                              (command.mostArguments != kAnyArguments && given > command.mostArguments))) {
        *exitCode =
            usage(command.wrongArguments ? inLanguage(command.wrongArguments, command.wrongArgumentsGerman)
                                         : said("wrong number of arguments; see 'dravon %1 --help'",
                                                u"falsche Anzahl von Argumenten; siehe 'dravon %1 --help'")
                                               .arg(QString::fromLatin1(command.name)));
        return false;
    }
    return true;
}

} // namespace

std::optional<Parsed> parseCommand(const Command& command, const QStringList& args, int* exitCode)
{
    const CommandOptions options = commandOptions(command);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const GivenOptions given{parser, addCommandOptions(parser, command, options)};
    if (!parser.parse(QStringList{QStringLiteral("dravon")} + args)) {
        *exitCode = usage(parserError(parser.errorText()));
        return std::nullopt;
    }
    Parsed p;
    if (given.isSet(options.help)) {
        printCommandHelp(parser, command);
        p.help = true;
        return p;
    }
    p.positional = parser.positionalArguments();
    if (!readProtocols(given, options, p, exitCode) || !readTimes(given, command, options, p, exitCode) ||
        !readFormat(given, command, options, p, exitCode))
        return std::nullopt;
    readSwitches(given, options, p);
    if (!checkArgumentCount(command, p, exitCode))
        return std::nullopt;
    return p;
}

} // namespace dravon::cli
