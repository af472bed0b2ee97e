#pragma once

#include "control/ChangeOutcome.h"
#include "control/FaceText.h"
#include "control/ListedDevices.h"
#include "control/PlanFile.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What a plan asks of the devices a scan found, what came of it, and how a scan differs from
// a saved one. Pure: rows and device records in, decisions and reports out.
namespace dravon::face
{

// Exit codes of plan apply beyond the common ones.
constexpr int ExitPlanMismatch = 8; // the rescan shows something else than planned

// Two rows of one plan that would give one name, one address or one MAC to two devices.
struct PlanConflict {
    enum class Kind { Mac, Name, Ip };
    Kind kind = Kind::Mac;
    QString value;
    std::vector<int> lines;
};
std::vector<PlanConflict> findConflicts(const std::vector<PlanRow>& rows);
QString conflictText(const PlanConflict& conflict);
// Why a plan file is refused whole before anything is sent (no plan, no row, two rows giving
// one name, address or MAC), one message a line; empty when it may be applied.
QStringList planRefusal(const QString& fileName, const PlanFile& plan);

struct FieldChange {
    QString field;   // name, ip, mask, gateway
    QString current; // "?" for a value the device's answer did not carry
    QString planned; // "remove" for an address taken away
};

struct Address {
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
};

// What one row asks of its device: the requests to send, or why none may be sent.
struct RowWork {
    std::vector<FieldChange> changes;
    std::optional<QString> setName;
    std::optional<Address> setAddress; // 0.0.0.0/0.0.0.0 for the row's remove
    QString refusal;                   // not empty: the row breaks a rule and nothing is sent for it
};
// One outcome, not sent yet, for each request the changes make: the name, then the address.
std::vector<ChangeOutcome> plannedOutcomes(const std::vector<FieldChange>& changes);

// Names compared as they go on the wire (stationNameOnWire): "münchen" and its ACE form are one
// name, its raw UTF-8 bytes ("m\xc3\xbcnchen") another.
bool sameName(const QString& a, const QString& b);

// The rules a row must meet whatever the device: the name rules and, with address and mask
// given, the address rules. Empty when it meets them.
QString checkRow(const PlanRow& row);
// The rules and the requests for a row and the device it names; the name first, then the
// address. A DCP address without a planned gateway keeps the device's gateway.
RowWork planRow(const PlanRow& row, const ListedDevice& device);
// The device for a MAC among one scan's rows: DCP first when the device answered twice.
const ListedDevice* findDevice(const std::vector<ListedDevice>& devices, const MacAddress& mac);

// Rows whose new name or address another device will have after the plan are refused:
// works[i] belongs to rows[i], devices[i] (null: not found). Repeats until no refusal adds one.
void refuseClashes(const std::vector<PlanRow>& rows, const std::vector<const ListedDevice*>& devices,
                   const std::vector<ListedDevice>& scanned, std::vector<RowWork>& works);

// What the rescan shows of a row that was applied and differs from the plan.
struct Mismatch {
    QString field;
    QString planned;
    QString actual;
};
std::vector<Mismatch> verifyRow(const PlanRow& row, const RowWork& work, const ListedDevice* rescanned);

// One row's outcome.
struct RowResult {
    // NotSeen: not found while a protocol could not scan, so it may be there all the same.
    // After an interruption: Done (sent and answered, not verified), Unknown (sent, no answer
    // yet), NotAttempted (nothing sent).
    enum class Kind {
        Ok,
        Unchanged,
        Change,
        Failed,
        NotFound,
        NotSeen,
        Mismatch,
        Done,
        Unknown,
        NotAttempted
    };
    Kind kind = Kind::Unchanged;
    int line = 0;
    QString mac;
    std::optional<Protocol> protocol; // none when no device was found
    std::vector<FieldChange> changes;
    std::vector<Mismatch> mismatches;
    // What the device took of each of the row's requests (name, address).
    std::vector<ChangeOutcome> outcomes;
    QString error;
    std::optional<uint32_t> code; // the device's or the request's result code
    int exitCode = 0;             // what this row alone would make the program return
};
// The result's word in JSON and in English; resultWord in the current language, for people.
QString resultName(RowResult::Kind kind);
QString resultWord(RowResult::Kind kind);
// 0 when every row is ok or unchanged (or, in a dry run, a change); else the code of the
// worst row: mismatch (8), held by another device (9), failed (1), time-out (4), not seen
// (5), not found (3), a broken rule (2).
int worstExitCode(const std::vector<RowResult>& results);

QString formatResultsTable(const std::vector<RowResult>& results, bool dryRun);
QString formatResultsJson(const std::vector<RowResult>& results);
// One row's result as formatResultsJson writes it.
QJsonObject toJson(const RowResult& result);

// A saved scan against a fresh one, each device keyed by MAC and protocol.
struct ScanDiff {
    struct Changed {
        QString mac;
        Protocol protocol;
        QString field; // the key of the scan's JSON
        QString before;
        QString after;
    };
    struct Shared {
        QString field; // deviceName or ipAddress
        QString value;
        QStringList macs;
    };
    std::vector<ListedDevice> added;
    std::vector<ListedDevice> missing;
    std::vector<Changed> changed;
    std::vector<Shared> shared; // names and addresses now shared that were not before
    bool empty() const { return added.empty() && missing.empty() && changed.empty() && shared.empty(); }
};
// The devices of `dravon scan -f json` output; nullopt with a message when it is none.
std::optional<std::vector<ListedDevice>> parseScanJson(const QByteArray& bytes, QString* error);
// The same for the output's array, come from elsewhere than a file (a program's own records).
std::optional<std::vector<ListedDevice>> readScanJson(const QJsonArray& array, QString* error);
ScanDiff diffScans(const std::vector<ListedDevice>& before, const std::vector<ListedDevice>& after);
QString formatDiffTable(const ScanDiff& diff);
// The names (DCP) and addresses that more than one device holds; a device found over two
// protocols is one device.
std::vector<ScanDiff::Shared> findShared(const std::vector<ListedDevice>& devices);
// "no differences", or how many of each kind.
QString diffSummary(const ScanDiff& diff);
QString formatDiffJson(const ScanDiff& diff);

} // namespace dravon::face
