#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace dravon
{

// A MAC address as it goes on the wire, first transmitted byte first; the one type the
// identification protocols, DCP, the command line and the emulator share.
using MacAddress = std::array<uint8_t, 6>;

inline constexpr MacAddress kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// "%02X-%02X-%02X-%02X-%02X-%02X"
QString macText(const MacAddress& mac);

} // namespace dravon
