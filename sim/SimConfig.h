#pragma once

#include "sim/SimDevice.h"

#include <map>
#include <string>
#include <vector>

namespace dravon::sim
{

// Everything the emulator is told: the devices (made from groups of settings) and how it runs.
struct SimConfig {
    std::vector<SimDevice> devices;
    std::vector<std::string> interfaces; // empty: every Ethernet interface that is up
    int spreadMs = 0;                    // answers to one request spread over this time
    int burstMs = -1; // DCP: answers to an Identify within this time (-1: its ResponseDelay)
    std::string logPath;
    bool logGets = false; // DCP Get requests in the log too
    // DCP: each device picks its own delay within an Identify's ResponseDelay, as real devices
    // do, instead of the answers spreading evenly from the first device on.
    bool randomDelay = false;
    // DCP Set lines end in "temporary" or "permanent".
    bool logQualifiers = false;
    std::string readyPath;
};

// One group of devices as key/value settings (the keys of the config file and of the flags):
// count, mac, serial, class, name (%d: index from 1), ip, mask, reference-id,
// answer (broadcast|unicast), fault (comma list), late-ms, interface, protocols (v1, v2, dcp);
// for V2: config-mode, config-modes, dhcp-server, dhcp-server-modes (codes and offered bits);
// for DCP: station-name (%d: index from 1), station-type, vendor-id, device-id, role,
// gateway, ip-by-dhcp (0|1), dhcp (none|mac|name|client-id), client-id, block-error,
// ip-block-error (the BlockError of a Set of the IP parameter alone).
// MAC, serial and address count up from their first value.
[[nodiscard]] bool expandGroup(const std::map<std::string, std::string>& group, std::vector<SimDevice>& out,
                               std::string& error);

// Reads a config file: "[device]" starts a group, "key = value" lines fill it, '#' comments.
// Global keys before the first group: spread-ms, burst-ms, interface, log-get (yes|no),
// identify-delay (even|random).
[[nodiscard]] bool loadConfigFile(const std::string& path, SimConfig& config, std::string& error);

bool parseMac(const std::string& text, MacAddress& mac);
bool parseIpv4(const std::string& text, uint32_t& hostOrder);

} // namespace dravon::sim
