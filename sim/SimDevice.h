#pragma once

#include "core/MacAddress.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace dravon::sim
{

// Misbehaviour on demand, per device.
enum class Fault {
    RejectSet, // a set request is answered with the device code 0x3C and not applied
    NoAnswer,  // every request is ignored
    Mute,      // answers scans, ignores every request addressed to it (set, signal)
    Late,      // answers leave lateMs after the request
    Duplicate, // every answer is sent twice
    WrongKey,  // answers carry a key that matches no request
    BadMagic,  // answers start with a wrong magic
    Short,     // answers are cut below the packet size
    // DCP only:
    ServiceError, // answers carry an error ServiceType
    Malformed,    // Identify answers end in a block whose length runs past the block area
    Oversize,     // answers state a DCPDataLength larger than the frame
    Vlan,         // answers carry a VLAN tag
    KeepValue,    // a Set of the name or IP parameter is answered with success and not applied
    NotSupported, // Get and Set are answered with ServiceType "not supported", no blocks, nothing applied
    BusyIdentify, // holds one Identify answer at a time and ignores any Identify meanwhile
    LateSet,      // answers to a Set leave lateMs after it; scans and Gets are answered at once
    CutIp,        // answers carry an IP parameter block cut off after the address
    NoIp,         // answers carry no IP parameter block
    // Identification protocol V2 only:
    ErrorResult,     // identify answers carry a non-zero result code
    UnknownProperty, // identify answers hold a property ID the protocol does not know
    BigSignal,       // signal answers are larger than a signal answer may be
};

// How a DCP device identifies itself to its DHCP server.
enum class DhcpMode { None, ByMac, ByName, ByClientId };

// One emulated device and its current settings; a set request changes them.
struct SimDevice {
    MacAddress mac{};
    uint32_t serialNumber = 0;
    uint32_t deviceClass = 0;
    uint32_t referenceId = 0; // sent instead of the subnet mask when not 0
    std::string name;
    uint32_t ipAddress = 0; // host order
    uint32_t subnetMask = 0;
    bool unicast = false; // answer to the requester instead of 255.255.255.255
    std::set<Fault> faults;
    int lateMs = 2000;
    std::string interfaceName; // empty: every served interface
    std::set<std::string> protocols{"v1"};

    // DCP identity and settings.
    std::string stationName; // Name of Station (ACE form); %d in the group's value counts up
    std::string stationType = "Sim DCP Device";
    uint16_t vendorId = 0x002A;
    uint16_t deviceId = 0x0101;
    uint8_t role = 0x01;
    uint32_t gateway = 0;
    bool ipByDhcp = false;
    DhcpMode dhcp = DhcpMode::ByName;
    std::string clientId;
    uint8_t blockError = 0;   // answered to every Set block; not 0: nothing is applied
    uint8_t ipBlockError = 0; // answered to a Set of the IP parameter only, which is not applied
    // When its pending Identify answer leaves (BusyIdentify ignores an Identify until then).
    std::chrono::steady_clock::time_point identifyAnswerDue{};

    // Identification protocol V2 (the gateway above is shared with DCP).
    uint16_t configModesOffered = 0x3; // 0x1 DHCP, 0x2 BOOTP
    uint8_t configMode = 0;            // 0 off, 1 DHCP, 2 BOOTP
    uint16_t dhcpServerOffered = 0x3;
    uint16_t dhcpServerMode = 0; // 0 off, 1 DHCP, 2 BOOTP, 3 both
    // Writable properties (by wire ID) this device answers with flag 0, and refuses to take.
    std::set<uint16_t> readOnlyV2;
    // Not 0: every configuration request is answered with this code of the device's own and
    // nothing is applied.
    uint32_t configResult = 0;

    bool has(Fault f) const { return faults.count(f) != 0; }
};

std::string macText(const MacAddress& mac);
std::string ipText(uint32_t hostOrder);

} // namespace dravon::sim
