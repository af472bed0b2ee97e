#pragma once

#include "control/ChangeOutcome.h"
#include "control/DeviceSession.h"
#include "control/FaceText.h"
#include "control/WireCheck.h"
#include "core/DeviceRecord.h"
#include "core/RequestRules.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The commands on one device, as every face runs them: the values are checked before anything
// is asked, the device is asked for directly (a whole scan only for one nobody answered for),
// the segment is asked who else holds a name or an address, and the request goes out. What came
// of it is a value: the exit code a face ends with, the words it shows, and what a program takes
// instead of words (the device's code, the holders, the devices of an ambiguous address).
namespace dravon
{

enum class DeviceCommand { SetIp, SetName, Dhcp, Signal, Reset, Properties };

struct CommandRequest {
    DeviceCommand command = DeviceCommand::Signal;
    QString commandName;           // as the face names it ("set-ip"), for the words
    QString targetText;            // the target as it was given
    std::optional<MacAddress> mac; // else ip
    uint32_t ip = 0;
    uint32_t protocols = 0; // those that can carry the command out
    bool protocolsGiven = false;
    uint32_t scanMs = kDefaultScanMs; // the fallback scan
    uint32_t timeoutMs = 0;           // the request's; 0: its own default
    bool temporary = false;
    bool force = false;  // send although another device holds the value
    bool remove = false; // set-ip: take the address away
    // Who else holds a name or an address is asked of the segment; without, the session's list
    // alone answers (a session that has just scanned the segment).
    bool askSegment = true;

    // set-ip
    uint32_t newIp = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    bool gatewayGiven = false;
    // set-name
    QString name;
    // dhcp: 0 by MAC, 1 by name, 2 by client ID
    uint32_t dhcpMode = 0;
    QString clientId;
    // properties: the document to apply; none reads the device's
    std::optional<QString> document;
};

struct CommandOutcome {
    int exitCode = face::ExitOk;
    bool interrupted = false;  // the session was stopped; the face names its own exit code
    bool usageRefusal = false; // refused by a rule before anything was asked: the face may point to its help
    QStringList messages;      // errors and warnings, in order
    QStringList warnings;      // those of the messages that are warnings
    QString result;            // what a success shows
    // The code of a request that the device refused or that failed.
    std::optional<uint32_t> deviceResult;
    std::vector<ListedDevice> candidates; // the devices of an address that more than one has
    std::vector<ValueHolder> holders;     // who holds the value a request would have given
    uint32_t notSeen = 0;                 // protocols that could not ask, so the target was not seen
    std::optional<QString> document;      // the property document as the device gave it
    std::vector<face::ChangeOutcome> changes;
};

// The rules the values must meet, checked before anything is asked: the address rules, the
// naming rules, the client ID. ExitOk when they hold.
CommandOutcome checkCommand(const CommandRequest& request);

// Finds the target's one device and runs the request on it.
CommandOutcome runCommand(DeviceSession& session, const CommandRequest& request);

// The request alone, on a device the session lists.
CommandOutcome runOnDevice(DeviceSession& session, CEthernetBaseDevice& device,
                           const CommandRequest& request);

// What a scan's end says in words (the protocols that could not run, and why), and the exit code
// it leaves: ExitUnavailable when none ran.
int scanOutcomeWords(const ScanOutcome& outcome, QStringList& messages);
QStringList lookupWords(const DeviceSession::Lookup& lookup);

} // namespace dravon
