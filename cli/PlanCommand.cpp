#include "cli/PlanCommand.h"

#include "cli/CliText.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/Plan.h"
#include "cli/Session.h"
#include "cli/WireCheck.h"
#include "control/CDravonCtrl.h"
#include "control/DeviceBatch.h"
#include "core/CDeviceListDlg.h"
#include "core/RequestRules.h"
#include "core/ScanLosses.h"
#include "names/NameOfStation.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <set>

namespace dravon::cli
{

namespace
{

constexpr uint32_t kPlanScanMs = 5000;
// Every DCP device answers within its window and a V1 device at once: a plan's devices are
// all seen by then, and every Set after it costs time of its own.
constexpr uint32_t kApplyScanMs = 3000;
constexpr uint32_t kDiffProtocols = ProtoDcp | ProtoVintrel | ProtoVintrelV2;

// A scan's exit code; an interrupted one is said here, once.
int saidInterrupted(int exitCode)
{
    if (exitCode == Interrupt::exitCode() && exitCode != 0)
        err(text(Msg::Interrupted));
    return exitCode;
}

QString said(const char16_t* english, const char16_t* germanText)
{
    return QString::fromUtf16(isGerman() ? germanText : english);
}

int planUsage(const QString& message)
{
    err(message);
    err(said(u"try 'dravon plan --help'", u"siehe 'dravon plan --help'"));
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

struct PlanOptions {
    QString verb;
    QStringList positional;
    uint32_t protocols = 0;
    bool protocolsGiven = false;
    std::optional<uint32_t> scanMs;
    std::optional<uint32_t> timeoutMs;
    QString format;
    QStringList adapters;
    bool dryRun = false;
};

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
    if (o.positional.isEmpty()) {
        *exitCode =
            planUsage(said(u"plan takes apply, diff or template", u"plan braucht apply, diff oder template"));
        return std::nullopt;
    }
    o.verb = o.positional.takeFirst();
    const bool apply = o.verb == QLatin1String("apply");
    if (!apply && o.verb != QLatin1String("diff") && o.verb != QLatin1String("template")) {
        *exitCode = planUsage(
            said(u"plan takes apply, diff or template: ", u"plan braucht apply, diff oder template: ") +
            o.verb);
        return std::nullopt;
    }
    const qsizetype most = 1, least = o.verb == QLatin1String("template") ? 0 : 1;
    if (o.positional.size() < least || o.positional.size() > most) {
        *exitCode = planUsage(said(u"wrong number of arguments; see 'dravon plan --help'",
                                   u"falsche Anzahl von Argumenten; siehe 'dravon plan --help'"));
        return std::nullopt;
    }
    if ((parser.isSet(dryRun) && !apply) || (parser.isSet(scanTime) && !apply)) {
        *exitCode = planUsage(
            said(u"--dry-run and -s belong to plan apply", u"--dry-run und -s gehören zu plan apply"));
        return std::nullopt;
    }
    o.dryRun = parser.isSet(dryRun);
    if (parser.isSet(protocols)) {
        const auto mask = parseProtocols(parser.value(protocols));
        if (!mask) {
            *exitCode = planUsage(said(u"--protocols takes a list of dcp, v1, v2: ",
                                       u"--protocols braucht eine Liste aus dcp, v1, v2: ") +
                                  parser.value(protocols));
            return std::nullopt;
        }
        o.protocols = *mask;
        o.protocolsGiven = true;
    }
    for (const auto& [option, target] :
         {std::pair{&scanTime, &o.scanMs}, std::pair{&timeout, &o.timeoutMs}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        const uint value = parser.value(*option).toUInt(&ok);
        if (!ok || value > 600000) {
            *exitCode = planUsage(said(u"--%1 takes milliseconds from 0 to 600000: %2",
                                       u"--%1 braucht Millisekunden von 0 bis 600000: %2")
                                      .arg(option->names().last(), parser.value(*option)));
            return std::nullopt;
        }
        *target = value;
    }
    o.format = parser.value(format).toLower();
    const QStringList formats =
        o.verb == QLatin1String("template") ? QStringList{"csv", "json"} : QStringList{"table", "json"};
    if (!o.format.isEmpty() && !formats.contains(o.format)) {
        *exitCode = planUsage(said(u"unknown format: ", u"unbekanntes Format: ") + parser.value(format));
        return std::nullopt;
    }
    o.adapters = parser.values(adapter);
    return o;
}

std::optional<QByteArray> readFile(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(name, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

// A session over the protocols that can serve the command; null after saying why there is none,
// with the exit code in *exitCode. The session stays open for the requests that follow a scan.
std::unique_ptr<PlanSession> openSession(const OpenPlanSession& open, const PlanOptions& o, uint32_t usable,
                                         uint32_t scanMs, int* exitCode)
{
    const uint32_t protocols = o.protocolsGiven ? o.protocols & usable : usable;
    // A protocol the command cannot serve is refused, not dropped without a word.
    if (protocols == 0 || (o.protocolsGiven && (o.protocols & ~usable))) {
        *exitCode = planUsage(text(Msg::ProtocolNotForCommand)
                                  .arg(QStringLiteral("plan ") + o.verb, usable & ProtoVintrelV2
                                                                             ? QStringLiteral("dcp,v1,v2")
                                                                             : QStringLiteral("dcp,v1")));
        return nullptr;
    }
    if ((protocols & ProtoDcp) && scanMs != 0 && scanMs < kDcpAnswerWindowMs)
        err(text(Msg::ShortScan).arg(kDcpAnswerWindowMs));
    *exitCode = ExitNotFound; // an adapter that does not exist
    return open(PlanSessionOptions{protocols, scanMs, o.adapters});
}

std::vector<ListedDevice> snapshot(CDravonCtrl& control)
{
    std::vector<ListedDevice> devices;
    const DeviceListModel& rows = control.listWindow()->model();
    for (int r = 0; r < rows.size(); ++r)
        if (const CEthernetBaseDevice* d = rows.device(r))
            devices.push_back(d->listed(static_cast<uint32_t>(r)));
    return devices;
}

// How a request ended, as a row's result.
struct Outcome {
    bool done = false;
    int exitCode = ExitOk;
    QString error;
    std::optional<uint32_t> code;
};

Outcome requestOutcome(HRESULT hr, uint32_t result, const QString& mac, std::optional<Protocol> protocol)
{
    if (hr == S_OK)
        return {true, ExitOk, {}, {}};
    if (const int interrupted = Interrupt::exitCode();
        interrupted && result == static_cast<uint32_t>(E_ABORT))
        return {false, interrupted, text(Msg::Interrupted), {}};
    if (hr == S_FALSE && result == 60) // a temporary address the device already has
        return {true, ExitOk, {}, {}};
    if (hr == S_NO_SUCH_DEVICE)
        return {false, ExitNotFound, text(Msg::NoDevice).arg(mac), {}};
    if (hr == S_FALSE) {
        const bool timedOut = result == static_cast<uint32_t>(DRAVON_E_TIMEOUT) ||
                              result == kVintrelSetTimeout || result == kVintrelSignalTimeout;
        return {false, timedOut ? ExitTimeout : ExitDeviceError, deviceResultText(result, protocol), result};
    }
    if (hr == E_INVALIDARG) {
        const int id = NameOfStationMessageId(static_cast<int>(result));
        return {false, ExitUsage, id ? LoadText(static_cast<uint32_t>(id)) : resultText(result), {}};
    }
    return {false, ExitDeviceError, resultText(static_cast<uint32_t>(hr)), static_cast<uint32_t>(hr)};
}

QString summary(const std::vector<RowResult>& results)
{
    std::map<QString, int> counts;
    for (const RowResult& r : results)
        ++counts[resultWord(r.kind)];
    QStringList parts;
    for (const auto& kind :
         {RowResult::Kind::Ok, RowResult::Kind::Change, RowResult::Kind::Unchanged, RowResult::Kind::Failed,
          RowResult::Kind::NotFound, RowResult::Kind::NotSeen, RowResult::Kind::Mismatch,
          RowResult::Kind::Done, RowResult::Kind::Unknown, RowResult::Kind::NotAttempted})
        if (const int n = counts[resultWord(kind)])
            parts << QStringLiteral("%1 %2").arg(n).arg(resultWord(kind));
    return said(u"%1 rows: %2", u"%1 Zeilen: %2").arg(results.size()).arg(parts.join(QStringLiteral(", ")));
}

// Warns of the answers the last scan lost; the protocols that lost any (UsedProtocols bits).
uint32_t reportedLosses()
{
    uint32_t lost = 0;
    for (const ScanLoss& loss : scanLosses()) {
        lost |= usedBit(loss.protocol);
        err(QStringLiteral("warning: ") + scanLossText(loss));
    }
    warnOfUnansweredDhcpQueries();
    return lost;
}

// Reads back what the devices of the rows that were done now hold and judges each row: a DCP
// device by a unicast Get of its name and IP parameter (all at once, no scan to wait for), a V1
// device by one rescan of its protocol that ends once each of them has answered. Returns the
// devices as read back.
std::vector<ListedDevice> verifyApplied(PlanSession& session, const std::vector<PlanRow>& rows,
                                        const std::vector<const ListedDevice*>& devices,
                                        const std::set<size_t>& done, uint32_t timeoutMs,
                                        std::vector<RowResult>& results, const std::vector<RowWork>& works)
{
    std::vector<ListedDevice> after;
    const auto judge = [&](size_t i, const ListedDevice* now) {
        RowResult& r = results[i];
        r.mismatches = verifyRow(rows[i], works[i], now);
        r.kind = r.mismatches.empty() ? RowResult::Kind::Ok : RowResult::Kind::Mismatch;
        r.exitCode = r.mismatches.empty() ? ExitOk : ExitPlanMismatch;
    };

    std::vector<size_t> asked;
    std::vector<BatchDevice> reads;
    std::set<MacAddress> rescan;
    const DeviceListModel& list = session.control().listWindow()->model();
    for (const size_t i : done) {
        if (results[i].protocol == Protocol::Dcp && batchReaches(list, rows[i].mac)) {
            asked.push_back(i);
            reads.push_back({rows[i].mac, {BatchRequest{}}});
            continue;
        }
        rescan.insert(rows[i].mac);
    }
    const auto read = runBatch(list, reads, timeoutMs ? timeoutMs : kDcpWaitedDefaultMs,
                               [] { return Interrupt::exitCode() != 0; });
    for (size_t k = 0; k < asked.size(); ++k) {
        const size_t i = asked[k];
        // An interrupted read-back verifies nothing: the row stays done, unverified.
        if (read[k].empty() || (Interrupt::exitCode() && !read[k][0].answered))
            continue;
        if (!read[k][0].answered) {
            judge(i, nullptr);
            continue;
        }
        const DeviceRecord& device = *read[k][0].readBack;
        ListedDevice now = *devices[i];
        now.deviceName = device.deviceName;
        now.ipAddress = device.ipAddress;
        now.subnetMask = device.subnetMask;
        now.gateway = device.gateway;
        now.addressKnown = device.addressKnown;
        now.ipFromDhcp = read[k][0].ipFromDhcp;
        after.push_back(now);
        judge(i, &after.back());
    }
    if (rescan.empty() || Interrupt::exitCode())
        return after;

    std::map<MacAddress, std::optional<Protocol>> protocolOf;
    for (const size_t i : done)
        if (rescan.contains(rows[i].mac))
            protocolOf[rows[i].mac] = results[i].protocol;
    std::set<MacAddress> unseen = rescan;
    session.setProtocols(ProtoVintrel);
    const int rescanned = session.scan([&](const CEthernetBaseDevice& d) {
        const auto it = protocolOf.find(d.macAddress);
        if (it != protocolOf.end() && it->second == d.protocol)
            unseen.erase(it->first);
        return unseen.empty();
    });
    std::vector<ListedDevice> scanned;
    if (rescanned == ExitOk)
        scanned = snapshot(session.control());
    const uint32_t rescanLost = reportedLosses();
    for (const size_t i : done) {
        RowResult& r = results[i];
        if (!rescan.contains(rows[i].mac) || Interrupt::exitCode())
            continue;
        const ListedDevice* now = nullptr;
        for (const ListedDevice& d : scanned)
            if (d.macAddress == rows[i].mac && d.protocol == r.protocol)
                now = &d;
        if (!now && r.protocol && (rescanLost & usedBit(*r.protocol))) {
            // Its answer may be one of those lost: sent and answered, not verified.
            r.error = said(u"%1 lost answers of the rescan", u"%1 verlor Antworten der Kontrollsuche")
                          .arg(protocolText(r.protocol));
            r.exitCode = ExitIncomplete;
            continue;
        }
        judge(i, now);
    }
    after.insert(after.end(), scanned.begin(), scanned.end());
    return after;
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
    auto session = openSession(open, o, ProtoDcp | ProtoVintrel, o.scanMs.value_or(kApplyScanMs), &refused);
    if (!session)
        return refused;
    if (const int scanned = session->scan({}); scanned != ExitOk)
        return saidInterrupted(scanned);
    const std::vector<ListedDevice> scanned = snapshot(session->control());
    // A device of a protocol that could not scan was not seen: not the same as not there.
    const uint32_t notScanned = session->notScanned();
    // Nor is a device whose answer may have been one of those lost.
    const uint32_t lost = reportedLosses();

    // Every row is planned and checked before the first request goes out.
    std::vector<const ListedDevice*> devices;
    std::vector<RowWork> works;
    for (const PlanRow& row : plan.rows) {
        devices.push_back(findDevice(scanned, row.mac));
        works.push_back(devices.back() ? planRow(row, *devices.back()) : RowWork{{}, {}, {}, checkRow(row)});
    }
    refuseClashes(plan.rows, devices, scanned, works);

    std::vector<RowResult> results;
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        RowResult r;
        r.line = plan.rows[i].line;
        r.mac = plan.rows[i].macText();
        r.protocol = devices[i] ? std::optional{devices[i]->protocol} : std::nullopt;
        r.changes = works[i].changes;
        r.outcomes = plannedOutcomes(r.changes);
        if (!works[i].refusal.isEmpty()) {
            r.kind = RowResult::Kind::Failed;
            r.error = works[i].refusal;
            r.exitCode = ExitUsage;
        } else if (!devices[i]) {
            r.kind = notScanned || lost ? RowResult::Kind::NotSeen : RowResult::Kind::NotFound;
            r.exitCode = notScanned ? ExitUnavailable : lost ? ExitIncomplete : ExitNotFound;
            if (notScanned)
                r.error =
                    said(u"%1 could not scan", u"%1 konnte nicht suchen").arg(protocolNames(notScanned));
            else if (lost)
                r.error = said(u"%1 lost answers", u"%1 verlor Antworten").arg(protocolNames(lost));
        } else if (works[i].setName || works[i].setAddress) {
            r.kind = RowResult::Kind::Change;
        }
        results.push_back(r);
    }

    // Devices the scan did not list may still hold a planned name or address: the segment is
    // asked for each, and a row whose value another device holds is refused.
    const auto listed = [&](const MacAddress& mac) {
        return std::any_of(scanned.begin(), scanned.end(),
                           [&](const ListedDevice& d) { return d.macAddress == mac; });
    };
    // All rows are asked at once, in one wait.
    std::vector<size_t> asking;
    std::vector<WireQuestion> questions;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].kind != RowResult::Kind::Change)
            continue;
        WireQuestion q{plan.rows[i].mac, std::nullopt, std::nullopt};
        std::string ace;
        if (works[i].setName && CheckNameOfStation(*works[i].setName, ace) == NameOfStationCode::Accepted)
            q.name = std::pair{*works[i].setName, ace};
        // An address taken away (0.0.0.0) is held by nobody.
        if (works[i].setAddress && works[i].setAddress->ip != 0 &&
            (works[i].setAddress->ip != devices[i]->ipAddress || !devices[i]->ipKnown())) {
            const Address& a = *works[i].setAddress;
            q.address = std::array{a.ip, a.mask, a.gateway};
        }
        if (q.name || q.address) {
            asking.push_back(i);
            questions.push_back(q);
        }
    }
    // A dry run sends nothing: it judges by the scan's list alone.
    const std::vector<WireCheck> checks = questions.empty() || Interrupt::exitCode() || o.dryRun
                                              ? std::vector<WireCheck>(questions.size())
                                              : askAll(session->control().listWindow()->model(), questions,
                                                       kWireCheckMs, ProtoVintrel | ProtoVintrelV2);
    for (size_t k = 0; k < asking.size(); ++k) {
        const size_t i = asking[k];
        std::vector<ValueHolder> holders = checks[k].holders;
        std::erase_if(holders, [&](const ValueHolder& h) { return listed(h.mac); });
        if (holders.empty() && !checks[k].notSent.isEmpty()) {
            // A question that never went out found nobody: that is not "nobody holds it".
            RowResult& r = results[asking[k]];
            r.kind = RowResult::Kind::Failed;
            r.error = text(Msg::CheckNotSent)
                          .arg(questions[k].name ? escaped(questions[k].name->first)
                                                 : ipText((*questions[k].address)[0]),
                               checks[k].notSent.join(QStringLiteral(", ")));
            r.exitCode = ExitConflict;
            works[i].setName.reset();
            works[i].setAddress.reset();
            continue;
        }
        if (holders.empty())
            continue;
        // Which value is held: the name when a holder has it, else the address.
        const bool nameHeld =
            questions[k].name && std::any_of(holders.begin(), holders.end(), [&](const ValueHolder& h) {
                return h.protocol && h.name == questions[k].name->first;
            });
        const QString value = nameHeld || !questions[k].address ? escaped(questions[k].name->first)
                                                                : ipText((*questions[k].address)[0]);
        RowResult& r = results[i];
        r.kind = RowResult::Kind::Failed;
        // The holder lines say who holds it: this machine, a device, or a host that answered ARP.
        r.error = said(u"%1 is already held: %2", u"%1 ist schon vergeben: %2")
                      .arg(value, holderLines(holders).join(QStringLiteral(";")).simplified());
        r.exitCode = ExitConflict;
        works[i].setName.reset();
        works[i].setAddress.reset();
    }

    // What each row's requests changed, for the names and addresses shared at the end.
    std::vector<std::pair<bool, bool>> applied(results.size(), {false, false});
    std::vector<ListedDevice> after;
    if (!o.dryRun) {
        const uint32_t timeout = o.timeoutMs.value_or(0);
        // What the device took of one of the row's requests.
        const auto note = [&](size_t i, const QString& change, ChangeOutcome::Kind kind,
                              std::optional<uint32_t> code) {
            for (ChangeOutcome& request : results[i].outcomes)
                if (request.change == change) {
                    request.kind = kind;
                    request.code = kind == ChangeOutcome::Kind::Refused ? code : std::nullopt;
                }
        };
        // Where a row's requests ended: the outcome of the step that failed, or done. Each
        // request's own outcome says which of them the device took.
        const auto settle = [&](size_t i, const Outcome& outcome, const QString& failedField) {
            RowResult& r = results[i];
            if (outcome.done) {
                // Sent and answered; what the device shows the read-back tells.
                r.kind = RowResult::Kind::Done;
                return;
            }
            if (Interrupt::exitCode() && outcome.exitCode == Interrupt::exitCode()) {
                // Given up while its answer was awaited: the device may have taken it or not.
                r.kind = RowResult::Kind::Unknown;
                r.exitCode = outcome.exitCode;
                return;
            }
            r.kind = RowResult::Kind::Failed;
            r.error = failedField + QStringLiteral(": ") + outcome.error;
            r.code = outcome.code;
            r.exitCode = outcome.exitCode;
        };

        // DCP rows go out side by side, each device's name before its address.
        const DeviceListModel& list = session->control().listWindow()->model();
        std::vector<size_t> batched;
        std::vector<BatchDevice> jobs;
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i].kind != RowResult::Kind::Change || results[i].protocol != Protocol::Dcp ||
                !batchReaches(list, plan.rows[i].mac))
                continue;
            const bool permanent = !plan.rows[i].temporary;
            BatchDevice job{plan.rows[i].mac, {}};
            if (works[i].setName) {
                std::string ace;
                (void)CheckNameOfStation(*works[i].setName, ace); // checked with the row
                job.requests.push_back({BatchRequest::Kind::SetName, ace, 0, 0, 0, permanent});
            }
            if (works[i].setAddress) {
                const Address& a = *works[i].setAddress;
                job.requests.push_back(
                    {BatchRequest::Kind::SetAddress, {}, a.ip, a.mask, a.gateway, permanent});
            }
            batched.push_back(i);
            jobs.push_back(std::move(job));
        }
        const auto done = runBatch(list, jobs, timeout ? timeout : kDcpSetDefaultMs,
                                   [] { return Interrupt::exitCode() != 0; });
        for (size_t k = 0; k < batched.size(); ++k) {
            const size_t i = batched[k];
            RowResult& r = results[i];
            if (done[k].empty()) {
                r.kind = RowResult::Kind::NotAttempted;
                r.exitCode = Interrupt::exitCode();
                continue;
            }
            Outcome outcome{true, ExitOk, {}, {}};
            QString failedField;
            size_t step = 0;
            bool notBegun = false;
            const auto take = [&](bool wanted, bool& appliedFlag, const QString& change,
                                  const QString& field) {
                if (!wanted || !outcome.done || notBegun)
                    return;
                if (step >= done[k].size()) {
                    // The batch stopped after the step before: this one was never sent.
                    notBegun = true;
                    return;
                }
                const HRESULT result = done[k][step++].result;
                const HRESULT hr = result == S_OK ? S_OK : S_FALSE;
                outcome = requestOutcome(hr, static_cast<uint32_t>(result), r.mac, r.protocol);
                note(i, change, changeOutcomeKind(hr, static_cast<uint32_t>(result)),
                     static_cast<uint32_t>(result));
                failedField = field;
                appliedFlag = outcome.done;
            };
            take(works[i].setName.has_value(), applied[i].first, QStringLiteral("name"),
                 QStringLiteral("name"));
            take(works[i].setAddress.has_value(), applied[i].second, QStringLiteral("address"),
                 QStringLiteral("ip"));
            if (notBegun) {
                // Its name was taken; the address never went out.
                r.kind = RowResult::Kind::Unknown;
                r.exitCode = Interrupt::exitCode();
                continue;
            }
            settle(i, outcome, failedField);
        }

        // The other rows one after another through the control.
        auto* control = session->control().control();
        for (size_t i = 0; i < results.size(); ++i) {
            RowResult& r = results[i];
            if (r.kind != RowResult::Kind::Change)
                continue;
            if (Interrupt::exitCode()) {
                r.kind = RowResult::Kind::NotAttempted;
                r.exitCode = Interrupt::exitCode();
                continue;
            }
            const PlanRow& row = plan.rows[i];
            const Kelmar::BSTR mac = r.mac.toStdU16String();
            const Kelmar::VARIANT_BOOL permanent =
                row.temporary ? Kelmar::VARIANT_FALSE : Kelmar::VARIANT_TRUE;
            Outcome outcome{true, ExitOk, {}, {}};
            QString failedField;
            if (works[i].setName) {
                uint32_t result = 0;
                const HRESULT hr = control->SetDeviceName2(mac, works[i].setName->toStdU16String(), permanent,
                                                           timeout, &result);
                outcome = requestOutcome(hr, result, r.mac, r.protocol);
                note(i, QStringLiteral("name"), changeOutcomeKind(hr, result), result);
                failedField = QStringLiteral("name");
                applied[i].first = outcome.done;
            }
            if (outcome.done && works[i].setAddress && !Interrupt::exitCode()) {
                const Address& a = *works[i].setAddress;
                uint32_t result = 0;
                const HRESULT hr = control->SetDeviceAddress(interfaceNumber(*r.protocol), mac, permanent,
                                                             a.ip, a.mask, a.gateway, timeout, &result);
                outcome = requestOutcome(hr, result, r.mac, r.protocol);
                note(i, QStringLiteral("address"), changeOutcomeKind(hr, result), result);
                failedField = QStringLiteral("ip");
                applied[i].second = outcome.done;
            } else if (outcome.done && works[i].setAddress) {
                // Interrupted after the name was taken: the address never went out.
                r.kind = RowResult::Kind::Unknown;
                r.exitCode = Interrupt::exitCode();
                continue;
            }
            settle(i, outcome, failedField);
        }

        std::set<size_t> pending;
        for (size_t i = 0; i < results.size(); ++i)
            if (results[i].kind == RowResult::Kind::Done)
                pending.insert(i);
        if (!pending.empty() && !Interrupt::exitCode())
            after = verifyApplied(*session, plan.rows, devices, pending, timeout, results, works);
    }

    // A row not found may be a V2 device, which plans do not reach: a V2 scan, ended once every
    // such row has answered, tells it apart from a device that is not there. It comes last, as
    // a scan replaces the list that the requests go by.
    std::set<MacAddress> unfound;
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].kind == RowResult::Kind::NotFound)
            unfound.insert(plan.rows[i].mac);
    if (!unfound.empty() && !o.protocolsGiven && !Interrupt::exitCode()) {
        session->setProtocols(ProtoVintrelV2);
        std::set<MacAddress> v2 = unfound;
        session->scan([&](const CEthernetBaseDevice& d) {
            if (d.protocol == Protocol::VintrelV2)
                unfound.erase(d.macAddress);
            return unfound.empty();
        });
        for (size_t i = 0; i < results.size(); ++i) {
            RowResult& r = results[i];
            if (r.kind != RowResult::Kind::NotFound || !v2.contains(plan.rows[i].mac) ||
                unfound.contains(plan.rows[i].mac))
                continue;
            r.kind = RowResult::Kind::Failed;
            r.protocol = Protocol::VintrelV2;
            r.error = said(u"plans do not reach %1 devices", u"Pläne erreichen keine %1-Geräte")
                          .arg(protocolText(Protocol::VintrelV2));
            r.exitCode = ExitUsage;
        }
    }

    out(o.format == QLatin1String("json") ? formatResultsJson(results)
                                          : formatResultsTable(results, o.dryRun));
    // Said once, here: the session's scans leave it to the plan.
    err(Interrupt::exitCode() ? summary(results) + QStringLiteral("; ") + text(Msg::Interrupted)
                              : summary(results));
    int sharedCode = ExitOk;
    if (!o.dryRun) {
        // The plant as the run left it: what the rescan showed, else what was answered.
        std::vector<ListedDevice> plant = scanned;
        std::set<QString> touched;
        for (size_t i = 0; i < results.size(); ++i) {
            if (!devices[i] || (!applied[i].first && !applied[i].second))
                continue;
            touched.insert(results[i].mac);
            for (ListedDevice& d : plant) {
                if (d.macAddress != plan.rows[i].mac || d.protocol != results[i].protocol)
                    continue;
                const auto now = std::find_if(after.begin(), after.end(), [&](const ListedDevice& a) {
                    return a.macAddress == d.macAddress && a.protocol == d.protocol;
                });
                if (now != after.end()) {
                    d = *now;
                    continue;
                }
                if (applied[i].first && works[i].setName)
                    d.deviceName = *works[i].setName;
                if (applied[i].second && works[i].setAddress) {
                    d.ipAddress = works[i].setAddress->ip;
                    d.addressKnown |= KnownIp;
                }
            }
        }
        for (const ScanDiff::Shared& s : findShared(plant)) {
            if (std::none_of(s.macs.begin(), s.macs.end(),
                             [&](const QString& m) { return touched.contains(m); }))
                continue; // shared before, and the plan did not touch it
            err(text(Msg::PlanShared)
                    .arg(s.field == QLatin1String("deviceName") ? QStringLiteral("name")
                                                                : QStringLiteral("ip"),
                         escaped(s.value), s.macs.join(QStringLiteral(", "))));
            sharedCode = ExitConflict;
        }
    }
    if (const int interrupted = Interrupt::exitCode())
        return interrupted;
    std::vector<RowResult> graded = results;
    graded.push_back(RowResult{});
    graded.back().exitCode = sharedCode;
    return worstExitCode(graded);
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
    auto session = openSession(open, o, kDiffProtocols, o.timeoutMs.value_or(kPlanScanMs), &refused);
    if (!session)
        return refused;
    if (const int scanned = session->scan({}); scanned != ExitOk)
        return saidInterrupted(scanned);
    // Only what both sides scanned is compared: a device of a protocol that could not scan
    // now, or whose answers were lost, was not seen, which says nothing about whether it is
    // there.
    const uint32_t asked = o.protocolsGiven ? o.protocols & kDiffProtocols : kDiffProtocols;
    uint32_t unseen = session->notScanned() | ~asked;
    const uint32_t lost = reportedLosses();
    std::vector<ListedDevice> compared;
    int notCompared = 0;
    for (const ListedDevice& d : *baseline) {
        if (usedBit(d.protocol) & unseen)
            ++notCompared;
        else
            compared.push_back(d);
    }
    ScanDiff diff = diffScans(compared, readDevices(session->control()));
    const auto notSeen =
        std::erase_if(diff.missing, [&](const ListedDevice& d) { return (usedBit(d.protocol) & lost) != 0; });
    out(o.format == QLatin1String("json") ? formatDiffJson(diff) : formatDiffTable(diff));
    err(diffSummary(diff));
    if (notCompared + notSeen > 0)
        err(said(u"%1 devices of the baseline were not seen and not compared: their protocol did not scan "
                 u"now or lost answers",
                 u"%1 Geräte der Basis wurden nicht gesehen und nicht verglichen: ihr Protokoll hat jetzt "
                 u"nicht gesucht oder Antworten verloren")
                .arg(notCompared + static_cast<int>(notSeen)));
    if (lost)
        return ExitIncomplete;
    if (session->notScanned())
        return ExitUnavailable;
    return diff.empty() ? ExitOk : ExitDeviceError;
}

int planTemplate(const PlanOptions& o, const OpenPlanSession& open)
{
    const QString fileName = o.positional.value(0);
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
        err(said(u"%1 exists; a template does not overwrite a plan",
                 u"%1 gibt es schon; eine Vorlage überschreibt keinen Plan")
                .arg(fileName));
        return ExitUsage;
    }
    const bool json = o.format == QLatin1String("json") ||
                      (o.format.isEmpty() && fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive));
    int refused = ExitOk;
    auto session = openSession(open, o, ProtoDcp | ProtoVintrel, o.timeoutMs.value_or(kPlanScanMs), &refused);
    if (!session)
        return refused;
    if (const int scanned = session->scan({}); scanned != ExitOk)
        return saidInterrupted(scanned);
    const std::vector<ListedDevice> devices = snapshot(session->control());
    std::vector<PlanRow> rows;
    std::set<QString> written;
    for (const ListedDevice& seen : devices) {
        // One row per device, by the protocol that can set the most.
        const ListedDevice& d = *findDevice(devices, seen.macAddress);
        if (!written.insert(d.macText()).second)
            continue;
        PlanRow row;
        row.mac = d.macAddress;
        const bool dcp = d.protocol == Protocol::Dcp;
        if (dcp && !d.deviceName.isEmpty())
            row.name = d.deviceName;
        // A device that has its address from DHCP keeps it: a cell would make it static. A V1
        // device that tells no mask gets no mask cell. A value the device's answer did not carry
        // gets an empty cell, never 0.0.0.0: applied, it leaves that value as it is.
        if (!d.ipFromDhcp) {
            if (d.ipKnown())
                row.ip = d.ipAddress;
            if (d.maskKnown() && (dcp || d.subnetMask != 0))
                row.mask = d.subnetMask;
            if (dcp && d.gatewayKnown())
                row.gateway = d.gateway;
        }
        rows.push_back(row);
    }
    const QByteArray document = json ? writePlanJson(rows) : writePlanCsv(rows);
    if (fileName.isEmpty()) {
        out(QString::fromUtf8(document));
        return ExitOk;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(document) != document.size()) {
        err(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return ExitDeviceError;
    }
    err(text(Msg::ExportWritten).arg(rows.size()).arg(fileName));
    return ExitOk;
}

} // namespace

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
    return planTemplate(*o, open);
}

} // namespace dravon::cli
