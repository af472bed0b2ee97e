#pragma once

#include "ident/VintrelPacket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The second generation of the maker's UDP identification protocol: a 20-byte header
// (magic, generation 2000, command, key, length; numbers big-endian) and a body of property
// records. Pure: bytes in, records out.
namespace dravon
{

constexpr std::size_t kV2HeaderSize = 20;
constexpr std::size_t kV2ResultOffset = 20;         // u32 big-endian in every answer
constexpr std::size_t kV2AnswerRecordsOffset = 24;  // identify answer
constexpr std::size_t kV2RequestMacOffset = 20;     // configuration and signal request
constexpr std::size_t kV2RequestRecordsOffset = 26; // configuration request
constexpr std::size_t kV2StoredAnswerSize = 250;    // what a scan keeps of one answer
constexpr std::size_t kV2MaxRequestSize = 250;      // largest configuration request
constexpr std::size_t kV2SignalRequestSize = 26;
constexpr std::size_t kV2SignalAnswerSize = 24; // also the signal receive buffer
constexpr std::size_t kV2RecordHeaderSize = 6;  // id, flag, length: u16 big-endian each
constexpr std::size_t kV2NameKeptBytes = 64;    // of a name value
constexpr std::size_t kV2LengthOffset = 16;

enum VintrelV2Command : uint32_t {
    V2IdentifyRequest = 1,
    V2IdentifyAnswer = 2,
    V2ConfigurationRequest = 3,
    V2ConfigurationAnswer = 4,
    V2SignalRequest = 5,
    V2SignalAnswer = 6,
};

// Property IDs as on the wire.
enum VintrelV2Property : uint16_t {
    V2PropIpAddress = 1,
    V2PropSubnetMask = 2,
    V2PropGateway = 3,
    V2PropConfigurationMode = 4, // u16 offered modes, u8 current mode
    V2PropReferenceId = 5,
    V2PropMacAddress = 6,
    V2PropDeviceClass = 7,
    V2PropSerialNumber = 8,
    V2PropDeviceName = 9,      // the only record whose size is its length field
    V2PropDhcpServer = 0x1001, // u16 offered modes, u16 current mode
    V2PropEnd = 0xFFFF,
};

// A property's ID in the property document: the two ID bytes read in the opposite order
// (IP address 256, subnet mask 512, gateway 768, name 2304).
constexpr uint16_t v2DocumentId(uint16_t wireId)
{
    return static_cast<uint16_t>((wireId >> 8) | (wireId << 8));
}

// Bits of the offered modes of properties 4 and 0x1001.
constexpr uint16_t kV2ModeDhcp = 0x1;
constexpr uint16_t kV2ModeBootp = 0x2;

// One property record: the value is owned; for the name at most 64 bytes are kept, the
// length field stays as the device sent it.
struct VintrelV2Record {
    uint16_t id = 0;
    uint16_t flag = 0;
    uint16_t length = 0;
    std::vector<uint8_t> value;

    bool operator==(const VintrelV2Record&) const = default;
};

// The value size a reader takes for a known ID (the name's size is its length field);
// nullopt for the name and for IDs that are not known.
std::optional<std::size_t> v2FixedValueSize(uint16_t id);
bool isKnownV2Property(uint16_t id);

// Walks a record list (the bytes from offset 24 of a stored identify answer). Result 0 when
// the end record is reached; -1 when an unknown ID or the end of the bytes comes first. The
// records read before the failure are kept either way.
struct VintrelV2Walk {
    int32_t result = -1;
    std::vector<VintrelV2Record> records;
};
VintrelV2Walk walkV2Records(std::span<const uint8_t> bytes);

// Header and value as they go on the wire.
void appendV2Record(std::vector<uint8_t>& out, const VintrelV2Record& record);
void appendV2EndRecord(std::vector<uint8_t>& out);

// The 20-byte header with these fields.
std::vector<uint8_t> buildV2Header(uint32_t command, const VintrelKey& key, uint32_t length);
// Identify request: 20 bytes, length 0.
std::vector<uint8_t> buildIdentifyRequestV2(const VintrelKey& key);
// Signal request: 26 bytes, length 6, the device's MAC address.
std::vector<uint8_t> buildSignalRequestV2(const VintrelKey& key, const MacAddress& mac);

// Generation and command of a datagram that starts with the magic (at least 16 bytes).
struct VintrelV2Head {
    uint32_t generation = 0;
    uint32_t command = 0;
    VintrelKey key{};
};
std::optional<VintrelV2Head> readV2Head(std::span<const uint8_t> datagram);
// The result code of an answer (big-endian at offset 20); nullopt when the datagram is too short.
std::optional<uint32_t> readV2Result(std::span<const uint8_t> datagram);

// Judges the datagrams of one receive pass of a configuration or signal answer: counted are
// those with the magic, this command, this key and a result code. A success wins; otherwise
// the code of the last error answer.
class V2AnswerTally
{
public:
    V2AnswerTally(uint32_t command, const VintrelKey& key) : m_command(command), m_key(key) {}
    void judge(std::span<const uint8_t> datagram);
    bool answered() const { return m_counted; }
    bool succeeded() const { return m_success; }
    uint32_t result() const { return m_success ? 0 : m_lastError; }

private:
    uint32_t m_command;
    VintrelKey m_key;
    bool m_counted = false;
    bool m_success = false;
    uint32_t m_lastError = 0;
};

// The synthetic V2 answer that lets a V1 device pose as a V2 device in test mode, made from a
// whole 118-byte V1 answer.
std::vector<uint8_t> buildV2TestAnswer(std::span<const uint8_t, kVintrelPacketSize> v1Answer,
                                       const VintrelKey& v2Key);

// Checks one datagram of a V2 scan: with the magic, command 2 and the V1 or the V2 key it is
// appended (its first 250 bytes); a V1 answer must be a whole 118-byte packet. In test mode a
// V1 answer is followed by its test answer. True when the datagram was accepted.
bool collectIdentifyAnswerV2(std::span<const uint8_t> datagram, const VintrelKey& v1Key,
                             const VintrelKey& v2Key, bool testMode,
                             std::vector<std::vector<uint8_t>>& answers);

} // namespace dravon
