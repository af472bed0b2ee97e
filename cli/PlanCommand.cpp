#include "cli/PlanCommand.h"

#include "cli/CliText.h"
#include "cli/CommandTable.h"
#include "cli/Console.h"
#include "control/Plan.h"
#include "control/PlanRun.h"
#include "strings/Language.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace dravon::cli
{

namespace
{

int planUsage(const QString& message)
{
    err(message);
    err(said("try 'dravon plan --help'", u"siehe 'dravon plan --help'"));
    return ExitUsage;
}

const char16_t kPlanHelp[] = uR"(Usage:
  dravon plan apply FILE [--dry-run] [-f table|json] [-p dcp,v1] [-s MS] [-t MS] [-i ADAPTER]...
  dravon plan diff BASELINE [-f table|json] [-p dcp,v1,v2] [-t MS] [-i ADAPTER]...
  dravon plan template [FILE] [-f csv|json] [-p dcp,v1] [-t MS] [-i ADAPTER]...

apply     sets every device of a plan to what the plan says: one scan, then for each row
          only what differs (the name first, then the address; DCP devices side by side),
          then a read-back that verifies (a DCP device is asked for its name and address,
          Vintrel V1 devices are scanned once more). Rows are independent; every row is
          checked by the name and address rules before anything is sent. Rows that give one
          name, one IP address or one MAC address twice refuse the whole plan. --dry-run
          shows what would change.
diff      compares a saved 'dravon scan -f json' with a fresh scan: devices new, missing
          and changed, and names or addresses now shared.
template  writes a plan of every device found, as it is now (CSV, or JSON for a .json FILE).

A plan is CSV with a header row, or a JSON array of objects, with the fields
  mac, name, ip, mask, gateway, temporary
mac in any common spelling; an empty cell leaves that part of the device as it is; a name
is read exactly as written, blanks and line breaks at its ends included; the ip cell remove
takes a DCP device's address away (0.0.0.0/0.0.0.0 is no address: its mask breaks the rule);
a DCP address without a gateway keeps the device's gateway. A value the device's answer did
not carry is an empty cell in a template and is never kept on its behalf. Vintrel V1 devices
take ip and mask; apply and template reach DCP and Vintrel V1 devices.

Results per row: ok, unchanged, failed (with the device's code and text), not found,
mismatch (the read-back shows something else than planned); and per request (name,
address) what the device took: taken, refused (code), sent, no answer, or not sent.

Options:
  -f FORMAT      table or json (template: csv or json)
  -p LIST        protocols to scan (apply, template: dcp,v1; diff: dcp,v1,v2)
  -s MS          apply: scan time before the requests (default 3000)
  -t MS          apply: time-out of each request; diff, template: scan time (default 5000)
  -i ADAPTER     scan with DCP on this adapter only (repeatable)
  --dry-run      apply: print the changes, send nothing

Before a row's name or address is sent, the segment is asked whether a device the scan did
not list already holds it (a filtered DCP Identify, an ARP probe); such a row fails. After
the run every name or address that ended up shared is named.

Exit codes of apply: 0 every row ok or unchanged; else that of the worst row, worst first:
  8 mismatch, 9 a name or address another device holds (or shared after the run), 1 failed,
  4 time-out, 7 not seen or done (a scan lost answers), 5 not seen (a protocol could not
  scan), 3 not found, 2 a row breaks a rule or the plan is refused (a file that is no plan,
  a conflict: nothing is sent); 5 no protocol could scan.
Exit codes of diff: 0 nothing differs, 1 something differs, 2 the baseline is no scan,
  5 a protocol could not scan, 7 answers were lost; devices of a protocol that did not scan
  or lost answers are not compared.
)";

// Must describe the same options, defaults and exit codes as kPlanHelp; parseOptions prints one or
// the other.
const char16_t kPlanHelpGerman[] = uR"(Aufruf:
  dravon plan apply DATEI [--dry-run] [-f table|json] [-p dcp,v1] [-s MS] [-t MS] [-i ADAPTER]...
  dravon plan diff BASIS [-f table|json] [-p dcp,v1,v2] [-t MS] [-i ADAPTER]...
  dravon plan template [DATEI] [-f csv|json] [-p dcp,v1] [-t MS] [-i ADAPTER]...

apply     setzt jedes Gerät eines Plans auf das, was der Plan sagt: eine Suche, dann je Zeile
          nur das, was abweicht (erst der Name, dann die Adresse; DCP-Geräte nebeneinander),
          dann ein Nachlesen, das prüft (ein DCP-Gerät wird nach Name und Adresse gefragt,
          Vintrel-V1-Geräte werden noch einmal gesucht). Die Zeilen sind unabhängig; jede
          Zeile wird vor dem ersten Senden nach den Namens- und Adressregeln geprüft. Zeilen,
          die einen Namen, eine IP-Adresse oder eine MAC-Adresse doppelt vergeben, lassen den
          ganzen Plan ablehnen. --dry-run zeigt, was sich ändern würde.
diff      vergleicht eine gespeicherte Ausgabe von 'dravon scan -f json' mit einer neuen Suche:
          neue, fehlende und geänderte Geräte, und jetzt mehrfach vergebene Namen oder Adressen.
template  schreibt einen Plan aller gefundenen Geräte, wie sie jetzt sind (CSV, oder JSON für
          eine DATEI auf .json).

Ein Plan ist CSV mit Kopfzeile oder ein JSON-Array von Objekten, mit den Feldern
  mac, name, ip, mask, gateway, temporary
mac in jeder üblichen Schreibweise; eine leere Zelle lässt diesen Teil des Geräts, wie er ist;
ein Name wird genau so gelesen, wie er dasteht, Leerzeichen und Zeilenumbrüche an den Enden
eingeschlossen; die ip-Zelle remove nimmt einem DCP-Gerät die Adresse (0.0.0.0/0.0.0.0 ist keine
Adresse: ihre Maske verletzt die Regel); eine DCP-Adresse ohne Gateway behält das Gateway des
Geräts. Ein Wert, den die Antwort des Geräts nicht enthielt, ist in einer Vorlage eine leere
Zelle und wird nie an seiner Stelle behalten. Vintrel-V1-Geräte nehmen ip und mask; apply und
template erreichen DCP- und Vintrel-V1-Geräte.

Ergebnisse je Zeile: ok, unchanged, failed (mit Code und Text des Geräts), not found,
mismatch (das Nachlesen zeigt etwas anderes als geplant); und je Anforderung (Name, Adresse),
was das Gerät übernommen hat: taken, refused (Code), sent, no answer oder not sent.

Optionen:
  -f FORMAT      table oder json (template: csv oder json)
  -p LISTE       Protokolle der Suche (apply, template: dcp,v1; diff: dcp,v1,v2)
  -s MS          apply: Suchdauer vor den Anforderungen (Vorgabe 3000)
  -t MS          apply: Zeitlimit jeder Anforderung; diff, template: Suchdauer (Vorgabe 5000)
  -i ADAPTER     mit DCP nur auf diesem Adapter suchen (wiederholbar)
  --dry-run      apply: die Änderungen ausgeben, nichts senden

Vor dem Senden des Namens oder der Adresse einer Zeile wird im Segment gefragt, ob ein Gerät,
das die Suche nicht gelistet hat, sie schon hat (ein gefiltertes DCP-Identify, eine ARP-Probe);
eine solche Zeile scheitert. Nach dem Lauf wird jeder mehrfach vergebene Name und jede
mehrfach vergebene Adresse genannt.

Rückgabewerte von apply: 0 jede Zeile ok oder unchanged; sonst der der schlimmsten Zeile,
die schlimmste zuerst: 8 mismatch, 9 ein Name oder eine Adresse, die ein anderes Gerät hat
(oder nach dem Lauf mehrfach vergeben), 1 failed, 4 Zeitüberschreitung, 7 not seen oder done
(eine Suche verlor Antworten), 5 not seen (ein Protokoll konnte nicht suchen), 3 not found,
2 eine Zeile verletzt eine Regel oder der Plan wird abgelehnt (eine Datei, die kein Plan ist,
ein Widerspruch: nichts wird gesendet); 5 kein Protokoll konnte suchen.
Rückgabewerte von diff: 0 nichts weicht ab, 1 etwas weicht ab, 2 die Basis ist keine Suche,
  5 ein Protokoll konnte nicht suchen, 7 Antworten gingen verloren; Geräte eines Protokolls, das
  nicht gesucht oder Antworten verloren hat, werden nicht verglichen.
)";

// The parsed command line. An empty optional or string means the option was not given, and each
// verb then fills in its own default.
struct PlanOptions {
    QString verb;
    QStringList positional;
    uint32_t protocols = 0;
    // Separates a choice from a default: openSession refuses a chosen protocol the verb cannot
    // serve, and planApply leaves out its extra V2 scan when the user has named the protocols.
    bool protocolsGiven = false;
    // Accepted for apply only; diff and template take their scan time from timeoutMs.
    std::optional<uint32_t> scanMs;
    // Two meanings by verb: the time-out of each request for apply, the scan time for diff and
    // template.
    std::optional<uint32_t> timeoutMs;
    // Lower case. Empty means a table for apply and diff, while template then goes by the file's
    // extension.
    QString format;
    QStringList adapters;
    bool dryRun = false;
};

// The verb and its file: apply and diff take one, template at most one.
bool readVerb(PlanOptions& o, int* exitCode)
{
    if (o.positional.isEmpty()) {
        *exitCode =
            planUsage(said("plan takes apply, diff or template", u"plan braucht apply, diff oder template"));
        return false;
    }
    o.verb = o.positional.takeFirst();
    const bool apply = o.verb == QLatin1String("apply");
    if (!apply && o.verb != QLatin1String("diff") && o.verb != QLatin1String("template")) {
        *exitCode = planUsage(
            said("plan takes apply, diff or template: ", u"plan braucht apply, diff oder template: ") +
            o.verb);
        return false;
    }
    const qsizetype most = 1, least = o.verb == QLatin1String("template") ? 0 : 1;
    if (o.positional.size() < least || o.positional.size() > most) {
        *exitCode = planUsage(said("wrong number of arguments; see 'dravon plan --help'",
                                   u"falsche Anzahl von Argumenten; siehe 'dravon plan --help'"));
        return false;
    }
    return true;
}

bool readPlanProtocols(const QCommandLineParser& parser, const QCommandLineOption& protocols, PlanOptions& o,
                       int* exitCode)
{
    if (!parser.isSet(protocols))
        return true;
    const auto mask = parseProtocols(parser.value(protocols));
    if (!mask) {
        *exitCode = planUsage(said("--protocols takes a list of dcp, v1, v2: ",
                                   u"--protocols braucht eine Liste aus dcp, v1, v2: ") +
                              parser.value(protocols));
        return false;
    }
    o.protocols = *mask;
    o.protocolsGiven = true;
    return true;
}

bool readPlanTimes(const QCommandLineParser& parser, const QCommandLineOption& scanTime,
                   const QCommandLineOption& timeout, PlanOptions& o, int* exitCode)
{
    for (const auto& [option, target] :
         {std::pair{&scanTime, &o.scanMs}, std::pair{&timeout, &o.timeoutMs}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        const uint value = parser.value(*option).toUInt(&ok);
        if (!ok || value > 600000) {
            *exitCode = planUsage(said("--%1 takes milliseconds from 0 to 600000: %2",
                                       u"--%1 braucht Millisekunden von 0 bis 600000: %2")
                                      .arg(option->names().last(), parser.value(*option)));
            return false;
        }
        *target = value;
    }
    return true;
}

// A template is written as CSV or JSON; apply and diff report as a table or JSON.
bool readPlanFormat(const QCommandLineParser& parser, const QCommandLineOption& format, PlanOptions& o,
                    int* exitCode)
{
    o.format = parser.value(format).toLower();
    const QStringList formats =
        o.verb == QLatin1String("template") ? QStringList{"csv", "json"} : QStringList{"table", "json"};
    if (!o.format.isEmpty() && !formats.contains(o.format)) {
        *exitCode = planUsage(said("unknown format: ", u"unbekanntes Format: ") + parser.value(format));
        return false;
    }
    return true;
}

// Parses the plan command's options; nullopt after printing a usage error or the help.
std::optional<PlanOptions> parseOptions(const QStringList& args, int* exitCode)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption lang("lang", QString(), "LANG");
    const QCommandLineOption protocols({"p", "protocols"}, QString(), "LIST");
    const QCommandLineOption scanTime({"s", "scan-time"}, QString(), "MS");
    const QCommandLineOption timeout({"t", "timeout"}, QString(), "MS");
    const QCommandLineOption adapter({"i", "adapter"}, QString(), "ADAPTER");
    const QCommandLineOption format({"f", "format"}, QString(), "FORMAT");
    const QCommandLineOption dryRun("dry-run");
    parser.addOptions({help, lang, protocols, scanTime, timeout, adapter, format, dryRun});
    if (!parser.parse(QStringList{QStringLiteral("dravon")} + args)) {
        *exitCode = planUsage(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        out(QString::fromUtf16(isGerman() ? kPlanHelpGerman : kPlanHelp));
        *exitCode = ExitOk;
        return std::nullopt;
    }
    PlanOptions o;
    o.positional = parser.positionalArguments();
    if (!readVerb(o, exitCode))
        return std::nullopt;
    const bool apply = o.verb == QLatin1String("apply");
    if ((parser.isSet(dryRun) && !apply) || (parser.isSet(scanTime) && !apply)) {
        *exitCode = planUsage(
            said("--dry-run and -s belong to plan apply", u"--dry-run und -s gehören zu plan apply"));
        return std::nullopt;
    }
    o.dryRun = parser.isSet(dryRun);
    if (!readPlanProtocols(parser, protocols, o, exitCode) ||
        !readPlanTimes(parser, scanTime, timeout, o, exitCode) ||
        !readPlanFormat(parser, format, o, exitCode))
        return std::nullopt;
    o.adapters = parser.values(adapter);
    return o;
}

// Returns nullopt only after printing why, so callers just return ExitUsage. An empty file is no
// failure here; it gives an empty array for the parser to judge.
std::optional<QByteArray> readFile(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(name, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

// A session over the protocols that can serve the command, in *protocols; null after saying why
// there is none, with the exit code in *exitCode. The session stays open for the requests that
// follow a scan.
std::unique_ptr<PlanSession> openSession(const OpenPlanSession& open, const PlanOptions& o, uint32_t reached,
                                         uint32_t scanMs, uint32_t* protocols, int* exitCode)
{
    const PlanProtocols chosen =
        planProtocols(QStringLiteral("plan ") + o.verb, o.protocols, o.protocolsGiven, reached, scanMs);
    if (chosen.exitCode != ExitOk) {
        *exitCode = planUsage(chosen.messages.join(QLatin1Char('\n')));
        return nullptr;
    }
    for (const QString& message : chosen.messages)
        err(message);
    *protocols = chosen.protocols;
    *exitCode = ExitNotFound; // an adapter that does not exist
    return open(PlanSessionOptions{scanMs, o.adapters});
}

// What the run said before its report, or after it.
void sayMessages(const PlanRunEnd& end, bool afterReport)
{
    for (const PlanMessage& m : end.messages)
        if (m.afterReport == afterReport)
            err(m.warning() ? QStringLiteral("warning: ") + m.text : m.text);
}

// The run's words around its report, and its exit code.
int report(const PlanRunEnd& end, const std::function<void()>& printReport)
{
    sayMessages(end, false);
    if (end.reported) {
        printReport();
        sayMessages(end, true);
    }
    return end.exitCode;
}

int planApply(const PlanOptions& o, const OpenPlanSession& open)
{
    const QString fileName = o.positional[0];
    const auto bytes = readFile(fileName);
    if (!bytes)
        return ExitUsage;
    const PlanFile plan = parsePlan(*bytes);
    if (const QStringList refusal = planRefusal(fileName, plan); !refusal.isEmpty()) {
        for (const QString& line : refusal)
            err(line);
        return ExitUsage;
    }
    int refused = ExitOk;
    uint32_t protocols = 0;
    auto session =
        openSession(open, o, kApplyProtocols, o.scanMs.value_or(kApplyScanMs), &protocols, &refused);
    if (!session)
        return refused;
    const ApplyResult result =
        applyPlan(*session, plan.rows, {protocols, o.protocolsGiven, o.dryRun, o.timeoutMs.value_or(0)});
    return report(result, [&] {
        out(o.format == QLatin1String("json") ? formatResultsJson(result.rows)
                                              : formatResultsTable(result.rows, o.dryRun));
    });
}

int planDiff(const PlanOptions& o, const OpenPlanSession& open)
{
    const auto bytes = readFile(o.positional[0]);
    if (!bytes)
        return ExitUsage;
    QString problem;
    const auto baseline = parseScanJson(*bytes, &problem);
    if (!baseline) {
        err(QStringLiteral("%1: %2").arg(o.positional[0], problem));
        return ExitUsage;
    }
    int refused = ExitOk;
    uint32_t protocols = 0;
    auto session =
        openSession(open, o, kDiffProtocols, o.timeoutMs.value_or(kPlanScanMs), &protocols, &refused);
    if (!session)
        return refused;
    const DiffResult result = diffPlant(*session, *baseline, protocols);
    return report(result, [&] {
        out(o.format == QLatin1String("json") ? formatDiffJson(result.diff) : formatDiffTable(result.diff));
    });
}

int planTemplate(const PlanOptions& o, const OpenPlanSession& open)
{
    const QString fileName = o.positional.value(0);
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
        err(said("%1 exists; a template does not overwrite a plan",
                 u"%1 gibt es schon; eine Vorlage überschreibt keinen Plan")
                .arg(fileName));
        return ExitUsage;
    }
    const bool json = o.format == QLatin1String("json") ||
                      (o.format.isEmpty() && fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive));
    int refused = ExitOk;
    uint32_t protocols = 0;
    auto session =
        openSession(open, o, kTemplateProtocols, o.timeoutMs.value_or(kPlanScanMs), &protocols, &refused);
    if (!session)
        return refused;
    const TemplateResult result = planTemplate(*session, protocols);
    sayMessages(result, false);
    if (!result.reported)
        return result.exitCode;
    const QByteArray document = json ? writePlanJson(result.rows) : writePlanCsv(result.rows);
    if (fileName.isEmpty()) {
        out(QString::fromUtf8(document));
        return ExitOk;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(document) != document.size()) {
        err(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return ExitDeviceError;
    }
    err(text(Msg::ExportWritten).arg(result.rows.size()).arg(fileName));
    return ExitOk;
}

} // namespace

// Entry point of the command. The session factory is passed in, so the logic can run on a session
// of the caller's making.
int commandPlan(const QStringList& args, const OpenPlanSession& open)
{
    int exitCode = ExitUsage;
    const auto o = parseOptions(args, &exitCode);
    if (!o)
        return exitCode;
    if (o->verb == QLatin1String("apply"))
        return planApply(*o, open);
    if (o->verb == QLatin1String("diff"))
        return planDiff(*o, open);
    // parseOptions lets only three verbs through, so what is left here is template.
    return planTemplate(*o, open);
}

} // namespace dravon::cli
