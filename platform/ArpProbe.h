#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dravon
{

// A host that claimed an IPv4 address on one interface.
struct ArpHolder {
    std::string interfaceName;
    std::array<uint8_t, 6> mac{};
    uint32_t ip = 0; // the address it claimed
};

struct ArpProbeResult {
    std::vector<ArpHolder> holders; // one per interface and MAC
    int probed = 0;                 // interfaces the probe went out on
    int error = 0;                  // errno of the first interface that could not be probed
};

// Asks whether any host holds ip: one ARP probe (a request with sender address 0.0.0.0, so
// no host's ARP cache learns anything from it) on each named interface, or on every
// interface that is up and speaks ARP when none is named, and collects for waitMs what
// answers: a reply from the address, or another host's request or probe for it. Needs
// raw access through the capture door; without it error says why (EPERM, EACCES) and nothing
// is sent.
ArpProbeResult ProbeIpv4Address(uint32_t ip, const std::vector<std::string>& interfaces, int waitMs);
// The same for several addresses at once, in one wait: a probe for each on each interface.
ArpProbeResult ProbeIpv4Addresses(const std::vector<uint32_t>& ips,
                                  const std::vector<std::string>& interfaces, int waitMs);

// The interface of this machine that holds ip (host order), or empty: a host does not answer
// its own probe, and a device given this machine's address takes it from under it.
std::string LocalInterfaceWithAddress(uint32_t ip);

} // namespace dravon
