#pragma once

#include "core/AddressRules.h"
#include "core/MacAddress.h"
#include "core/Protocol.h"

#include <QStringList>
#include <vector>

#include <QString>

#include <cstdint>
#include <optional>

// The words and values the faces (the command line, the Python module) give what the control
// found: exit codes, targets as typed, and the texts of outcomes, in the current language.
namespace dravon
{
struct ValueHolder;
}

namespace dravon::face
{

// True while the texts are German (--lang de, the locale, or a session's language).
bool isGerman();

// Exit codes of every command (also listed in --help).
enum ExitCode : int {
    ExitOk = 0,
    ExitDeviceError = 1, // the device answered with an error, or the request failed
    ExitUsage = 2,       // bad command line
    ExitNotFound = 3,    // no device matched the target
    ExitTimeout = 4,     // the device did not answer in time
    ExitUnavailable = 5, // the protocol or the network access is not available here
    ExitAmbiguous = 6,   // more than one device has the target IP address
    ExitIncomplete = 7,  // the scan lost answers: the list that was printed is incomplete
    // 8 is plan apply's mismatch (Plan.h)
    ExitConflict = 9, // another device already holds the name or address; nothing was sent
};

// A device given on the command line: a MAC address in any common spelling, or an IPv4 address.
struct Target {
    std::optional<MacAddress> mac;
    uint32_t ip = 0;
    QString macText() const; // "00-11-22-33-44-55"
};

// "00-11-22-33-44-55", "00:11:22:33:44:55", "001122334455", "0011.2233.4455", any case.
std::optional<MacAddress> parseMac(const QString& text);
// Four decimal parts 0..255, nothing else: a part above 255 is an error, not a wrap.
using dravon::parseIpv4;
std::optional<Target> parseTarget(const QString& text);
// "dcp,v1,v2" in any order and case: the UsedProtocols bits; nothing for an unknown name or none.
std::optional<uint32_t> parseProtocols(const QString& list);

// The command line's own messages in the current language.
enum class Msg {
    NoDevice,
    Timeout,
    Done,
    ScanFound,
    DcpDropped,
    NoProtocol,
    BadTarget,
    BadAddress,
    NotOffered,
    DuplicateIp,
    DuplicateName,
    ExportWritten,
    ExportIsLink,
    Selected,
    Deselected,
    NoSuchAdapter,
    SelectionNotStored,
    Unchanged,
    ScanFailed,
    NeedsRawAccess,
    NeedsRawAccessGroup,
    PortHeld,
    Interrupted,
    NoDeviceOver,
    Ambiguous,
    AmbiguousDevice,
    MaskInvalid,
    IpMulticast,
    IpLoopback,
    IpLimitedBroadcast,
    IpNetworkAddress,
    IpSubnetBroadcast,
    GatewayOutsideSubnet,
    GatewayNotAHost,
    KeptGatewayOutsideSubnet,
    V1NoGateway,
    V1NoTemporary,
    EmptyClientId,
    DhcpModeWords,
    ClientIdOnlyForClientId,
    ProtocolNotForCommand,
    ShortScan,
    Adapters,
    NotADocument,
    PropertyNoValue,
    PropertyNotAnAddress,
    PropertyUnknownMode,
    PropertyTooLong,
    PropertyReadOnly,
    PropertyNotOnDevice,
    DocumentOfOtherDevice,
    DeviceCode,
    NameHeld,
    IpHeld,
    Holder,
    HolderByArp,
    ForceSends,
    CheckNotAsked,
    CheckNotSent,
    PlanShared,
    NoAdapterSelected,
    NotSeen,
    NotOfferedFor,
    MaybeApplied,
    HolderIsThisMachine,
    V1NoRemove,
    RemoveTakesNoValues,
    AddressRemoved,
    GatewayUnknown,
    SentNoAnswer,
};
QString text(Msg message);

// Text a device sent, as a terminal may show it: every control character (C0, DEL, C1) and
// every bidirectional override or isolate is written as an escape (\x1b, \u202e), so the
// text cannot move the cursor, retitle the terminal or fake a line of its own.
QString escaped(const QString& deviceText);
// The same for a device's multi-line text (a property document): its line breaks (LF or CR LF)
// and tabs stay.
QString escapedLines(const QString& deviceText);

// Why a name breaks the naming rules (a code of CheckNameOfStation): the rule's message and,
// for a character the rules refuse, which character and why ("'A' (U+0041): upper case").
QString nameRuleText(int code, const QString& name);

// The text of an address rule broken by a request, empty when the rules hold; the Cell form
// starts with the value's name ("ip: ", "mask: ", "gateway: "), as a plan names its cells.
QString addressProblemText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway);
QString addressProblemCellText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway);

// Why a protocol could not scan, from its reason code (an errno value or a result code): the
// raw access it lacks, the port another program holds, or the code's own text.
QString scanFailureText(uint32_t code);
// The lines that name who holds a value (control/WireCheck.h), device text escaped.
QStringList holderLines(const std::vector<ValueHolder>& holders);

// The text of a result code of any backend, with the code itself.
QString resultText(uint32_t code);
// The text of a result that a device of this protocol replied
// with: the device's own error codes are shown as such, not as the system error of that number.
// A request without an address (a signal) is not told that an address was rejected.
QString deviceResultText(uint32_t code, std::optional<Protocol> protocol, bool addressRequest = true);

} // namespace dravon::face
