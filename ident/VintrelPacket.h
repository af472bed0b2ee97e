#pragma once

#include "core/MacAddress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The first generation of the maker's UDP identification protocol: one fixed packet of
// 118 bytes. Pure: bytes in, records out.
namespace dravon
{

constexpr std::size_t kVintrelPacketSize = 118;
constexpr std::size_t kVintrelNameSize = 64;
constexpr uint16_t kVintrelDevicePort = 25383; // destination of every request
constexpr uint16_t kVintrelLocalPort = 25384;  // our side; announced as the reply port
constexpr uint32_t kVintrelGenerationV1 = 1000;
constexpr uint32_t kVintrelGenerationV2 = 2000;
inline constexpr std::array<uint8_t, 4> kVintrelMagic{'Z', 'O', 'K', 'A'};

enum VintrelCommand : uint32_t {
    VintrelIdentifyRequest = 1,
    VintrelIdentifyAnswer = 2,
    VintrelSetRequest = 3,
    VintrelSetAnswer = 4,
};

// Which fields of a packet are valid.
enum VintrelFlag : uint32_t {
    VintrelFlagName = 0x01,
    VintrelFlagDeviceClass = 0x02,
    VintrelFlagSerial = 0x04,
    VintrelFlagMac = 0x08,
    VintrelFlagIp = 0x10,
    VintrelFlagReplyPort = 0x20,
    VintrelFlagSender = 0x40,
    VintrelFlagResult = 0x80,
    VintrelFlagSubnetMask = 0x2000,
    VintrelFlagReferenceId = 0x8000,
};

using VintrelKey = std::array<uint8_t, 4>;
using VintrelBytes = std::array<uint8_t, kVintrelPacketSize>;

// Wire offsets (all numbers big-endian except the result code).
namespace vintrel_offset
{
constexpr std::size_t magic = 0, generation = 4, command = 8, key = 12, flags = 16, result = 20, sender = 24,
                      replyPort = 28, ip = 32, mac = 36, serial = 42, deviceClass = 46, name = 50,
                      word114 = 114;
}
static_assert(vintrel_offset::word114 + 4 == kVintrelPacketSize);
static_assert(vintrel_offset::name + kVintrelNameSize == vintrel_offset::word114);

// One packet as a record. Addresses are u32 in host order (first dotted octet most
// significant). Fields whose flag is clear are zero after decoding.
struct VintrelPacket {
    uint32_t generation = kVintrelGenerationV1;
    uint32_t command = 0;
    VintrelKey key{};
    uint32_t flags = 0;
    // The device's code as the system uses it: the four bytes read without byte-order
    // conversion (little-endian), so a code c sent big-endian reads as c << 24.
    uint32_t resultCode = 0;
    uint32_t senderAddress = 0;
    uint32_t replyPort = 0;
    uint32_t ipAddress = 0;
    MacAddress mac{};
    uint32_t serialNumber = 0;
    uint32_t deviceClass = 0;
    std::string name;         // at most 64 bytes, cut at the first zero byte when decoded
    uint32_t subnetMask = 0;  // offset 114, flag 0x2000
    uint32_t referenceId = 0; // offset 114 too, flag 0x8000

    bool operator==(const VintrelPacket&) const = default;
};

// Writes the header and every field whose flag is set into a zero-filled packet. A name is
// copied only when it fits into 64 bytes. At offset 114 the subnet mask wins over the
// reference identifier when both flags are set.
VintrelBytes encodeVintrelPacket(const VintrelPacket& packet);

// nullopt for anything shorter than a packet or without the magic; bytes after the first
// 118 are ignored.
std::optional<VintrelPacket> decodeVintrelPacket(std::span<const uint8_t> datagram);

// True when the datagram is a whole packet with the magic, this command and this key.
bool isVintrelAnswer(std::span<const uint8_t> datagram, uint32_t command, const VintrelKey& key);

// The requests of the V1 backend; sender is the address of the sending socket.
VintrelBytes buildIdentifyRequest(const VintrelKey& key, uint32_t sender);
VintrelBytes buildSignalRequest(const VintrelKey& key, uint32_t sender, uint32_t serialNumber,
                                uint32_t deviceClass);

struct VintrelSetFields {
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    MacAddress mac{};
    uint32_t serialNumber = 0;
    uint32_t deviceClass = 0;
    std::optional<std::string> name; // the backend never sends one
};
VintrelBytes buildSetRequest(const VintrelKey& key, uint32_t sender, const VintrelSetFields& fields);

// A key as sent: the value 0..32767 big-endian.
VintrelKey vintrelKeyFromValue(uint32_t value);

} // namespace dravon
