#pragma once

#include "core/DeviceRecord.h"
#include "dcp/CPduData.h"
#include "dcp/DcpFrame.h"
#include "platform/ResultCodes.h"

#include <QString>

#include <functional>
#include <string>

// Turns the blocks of DCP answers into device fields and result codes.
namespace dravon::DCP
{

// How a device identifies itself to its DHCP server.
enum DhcpMethod : int {
    DhcpMethodMac = 0,      // by MAC address
    DhcpMethodName = 1,     // by Name of Station
    DhcpMethodClientId = 2, // by a client ID of its own
};

// The DCP-specific fields of a found device that the answers fill.
struct DhcpInfo {
    bool dhcpActive = false;  // the device got its IP parameters by DHCP
    bool dhcpCapable = false; // the device answered the client-ID query
    int dhcpMethod = DhcpMethodMac;
    QString clientId;
};

// Converts a name that a device reports in ACE form to local 8-bit text, in place;
// false when it cannot, leaving the text as it was.
using AceToLocal = std::function<bool(std::string& text)>;

// The IDNA converter of the process.
[[nodiscard]] bool IdnaAceToLocal(std::string& text);

// Fills the device from an Identify answer: macAddress from the source MAC, then the IP
// parameters, type of station, Name of Station, device ID and role blocks in order. A
// later block of a kind overwrites an earlier one; short and unknown blocks are skipped. An
// answer without a whole IP block leaves the address, mask and gateway unknown.
// A type that cannot be converted from its ACE form is kept as the device sent it; the Name of
// Station is its stationNameShown text, which tells apart every two names the wire does.
void DecodeIdentifyAnswer(const MacAddress& source, const BlockList& blocks, DeviceRecord& device,
                          DhcpInfo& dhcp, const AceToLocal& toLocal = IdnaAceToLocal);

// Fills dhcpCapable, dhcpMethod and clientId from the answer to the DHCP client-ID query.
void DecodeDhcpAnswer(bool timedOut, const BlockList& blocks, DhcpInfo& dhcp);

// The result of a Set, Signal or reset request: time-out, or the BlockError of the last
// block of the answer (0 when there is none).
[[nodiscard]] HRESULT ResultFromAnswer(bool timedOut, const BlockList& blocks);
// The same for a request's end: one that never left is DRAVON_E_NOT_SENT, one given up E_ABORT,
// one the device does not support DRAVON_E_DCP_NOT_SUPPORTED.
[[nodiscard]] HRESULT ResultFromAnswer(RequestOutcome outcome, const BlockList& blocks);

} // namespace dravon::DCP
