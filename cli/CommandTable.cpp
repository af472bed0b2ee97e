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

// For a command that can reach its device over DCP, V1 or V2 alike; signal is the one entry that
// uses it. The other commands with a TARGET name just the protocols that can carry out their
// request.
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

// Ends with a line break like the English head, because helpEntries puts its first entry directly
// after it.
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

// The entries' texts start in this column; a longer usage is followed by three spaces.
constexpr qsizetype kHelpTextColumn = 28;
// Counts towards the text column: with 2 spaces in front, a usage of up to 25 characters still
// leaves at least one space before column 28.
constexpr qsizetype kHelpIndent = 2;

// Lays out the "USAGE\tTEXT" lines of one command in two columns. "scan" becomes a lead of 6
// characters, filled up with spaces to 28. "set-ip TARGET IP MASK [GATEWAY]" has 31 characters,
// its lead 33, so the text follows after three spaces, outside the column.
QString helpEntries(const QString& entries)
{
    QString out;
    for (const QString& line : entries.split(QLatin1Char('\n'))) {
        // A line that starts with a tab gives an empty usage here. Its lead is then the indent
        // alone, filled up to the column, which puts the text straight under that of the line
        // before.
        const QString usage = line.section(QLatin1Char('\t'), 0, 0);
        // Takes everything after the first tab, so a further tab would stay in the text.
        const QString text = line.section(QLatin1Char('\t'), 1);
        const QString lead = QString(kHelpIndent, QLatin1Char(' ')) + usage;
        // The comparison is strict: a lead of exactly 28 characters would get no space from the
        // padding and run into its text, so it takes the three spaces instead.
        out += (lead.size() < kHelpTextColumn ? lead.leftJustified(kHelpTextColumn)
                                              : lead + QStringLiteral("   ")) +
               text + QLatin1Char('\n');
    }
    return out;
}

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const Command> commands()
{
    return kCommands;
}

// Compares the whole name and respects case: "Scan" or "sc" finds nothing and gives null. The
// pointer leads into the static table, which is why an Invocation can keep a reference to the
// entry.
const Command* findCommand(const QString& name)
{
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command& c) { return name == QLatin1String(c.name); });
    return it == std::end(kCommands) ? nullptr : &*it;
}

QString programHelp()
{
    QString help = inLanguage(kProgramHelpHead, kProgramHelpHeadGerman);
    // The order of the table is the order of the help; a command with several lines, such as plan,
    // adds them all together.
    for (const Command& c : kCommands)
        help += helpEntries(inLanguage(c.help, c.helpGerman));
    return help + inLanguage(kProgramHelpTail, kProgramHelpTailGerman);
}

// Picks one of two UTF-16 texts that end in a zero. Callers test just the English pointer of an
// optional text such as note or wrongArguments, so a table entry that sets one language must set
// the other too.
QString inLanguage(const char16_t* english, const char16_t* german)
{
    return QString::fromUtf16(isGerman() ? german : english);
}

// The English text is UTF-8, the German one UTF-16. Place markers such as %1 come back unfilled
// for the caller's arg, so both languages need the same markers in the same meaning.
QString said(const char* english, const char16_t* germanText)
{
    return isGerman() ? QString::fromUtf16(germanText) : QString::fromUtf8(english);
}

// Returns the exit code so that a caller can print and leave in one statement, as in "return
// usage(...)".
int usage(const QString& message)
{
    err(message);
    err(said("try 'dravon --help'", u"siehe 'dravon --help'"));
    return ExitUsage;
}

} // namespace dravon::cli
