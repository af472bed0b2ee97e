#include "ident/VintrelV2Packet.h"

#include "core/Bytes.h"

#include <algorithm>
#include <array>

namespace dravon
{

namespace
{

bool hasMagic(std::span<const uint8_t> d)
{
    return d.size() >= kVintrelMagic.size() &&
           std::equal(kVintrelMagic.begin(), kVintrelMagic.end(), d.begin());
}

} // namespace

std::optional<std::size_t> v2FixedValueSize(uint16_t id)
{
    switch (id) {
    case V2PropIpAddress:
    case V2PropSubnetMask:
    case V2PropGateway:
    case V2PropReferenceId:
    case V2PropDeviceClass:
    case V2PropSerialNumber:
    case V2PropDhcpServer:
        return 4;
    case V2PropConfigurationMode:
        return 3;
    case V2PropMacAddress:
        return 6;
    default:
        return std::nullopt;
    }
}

bool isKnownV2Property(uint16_t id)
{
    return id == V2PropDeviceName || v2FixedValueSize(id).has_value();
}

VintrelV2Walk walkV2Records(std::span<const uint8_t> bytes)
{
    VintrelV2Walk walk;
    ByteReader in(bytes);
    while (in.remaining() >= kV2RecordHeaderSize) {
        VintrelV2Record record;
        record.id = in.u16be();
        record.flag = in.u16be();
        record.length = in.u16be();
        if (record.id == V2PropEnd) {
            walk.result = 0;
            return walk;
        }
        if (!isKnownV2Property(record.id))
            return walk;
        // Sizes come from the ID, never from the length field, except for the name.
        const std::size_t size = record.id == V2PropDeviceName ? record.length : *v2FixedValueSize(record.id);
        if (size > in.remaining())
            return walk;
        const std::span<const uint8_t> value = in.bytes(size);
        const std::size_t kept = record.id == V2PropDeviceName ? std::min(size, kV2NameKeptBytes) : size;
        record.value.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(kept));
        walk.records.push_back(std::move(record));
    }
    return walk;
}

void appendV2Record(std::vector<uint8_t>& out, const VintrelV2Record& r)
{
    appendBytes(out, bytesBE16(r.id));
    appendBytes(out, bytesBE16(r.flag));
    appendBytes(out, bytesBE16(r.length));
    appendBytes(out, r.value);
}

void appendV2EndRecord(std::vector<uint8_t>& out)
{
    appendV2Record(out, VintrelV2Record{V2PropEnd, 0, 0, {}});
}

std::vector<uint8_t> buildV2Header(uint32_t command, const VintrelKey& key, uint32_t length)
{
    std::vector<uint8_t> out(kV2HeaderSize);
    ByteWriter header(out);
    header.bytes(kVintrelMagic);
    header.u32be(kVintrelGenerationV2);
    header.u32be(command);
    header.bytes(key);
    header.u32be(length);
    return out;
}

std::vector<uint8_t> buildIdentifyRequestV2(const VintrelKey& key)
{
    return buildV2Header(V2IdentifyRequest, key, 0);
}

std::vector<uint8_t> buildSignalRequestV2(const VintrelKey& key, const MacAddress& mac)
{
    std::vector<uint8_t> out = buildV2Header(V2SignalRequest, key, static_cast<uint32_t>(mac.size()));
    out.insert(out.end(), mac.begin(), mac.end());
    return out;
}

std::optional<VintrelV2Head> readV2Head(std::span<const uint8_t> d)
{
    if (d.size() < 16 || !hasMagic(d))
        return std::nullopt;
    ByteReader in(d.subspan(kVintrelMagic.size()));
    VintrelV2Head head;
    head.generation = in.u32be();
    head.command = in.u32be();
    head.key = in.array<4>();
    return head;
}

std::optional<uint32_t> readV2Result(std::span<const uint8_t> d)
{
    if (d.size() < kV2ResultOffset + 4)
        return std::nullopt;
    return readBE32(d.subspan(kV2ResultOffset));
}

void V2AnswerTally::judge(std::span<const uint8_t> datagram)
{
    const auto head = readV2Head(datagram);
    if (!head || head->command != m_command || head->key != m_key)
        return;
    // Without a result code an answer says nothing; it is not counted as a success.
    const auto result = readV2Result(datagram);
    if (!result)
        return;
    m_counted = true;
    if (*result == 0)
        m_success = true;
    else
        m_lastError = *result;
}

std::vector<uint8_t> buildV2TestAnswer(std::span<const uint8_t, kVintrelPacketSize> v1,
                                       const VintrelKey& v2Key)
{
    namespace o = vintrel_offset;
    const auto field = [&](std::size_t at, std::size_t size) {
        return std::vector<uint8_t>(v1.begin() + static_cast<std::ptrdiff_t>(at),
                                    v1.begin() + static_cast<std::ptrdiff_t>(at + size));
    };
    std::vector<uint8_t> out = buildV2Header(V2IdentifyAnswer, v2Key, 0);
    // The length bytes of this answer are fixed as 6F 00 00 00; nothing reads them.
    const std::array<uint8_t, 4> length{0x6F, 0x00, 0x00, 0x00};
    std::copy(length.begin(), length.end(), out.begin() + kV2LengthOffset);
    appendBytes(out, bytesBE32(0)); // result code
    const std::vector<VintrelV2Record> records{
        {V2PropIpAddress, 3, 4, field(o::ip, 4)},
        {V2PropSubnetMask, 3, 4, {0xFF, 0xFF, 0xFF, 0x00}},
        {V2PropGateway, 3, 4, {0x00, 0x00, 0x00, 0x00}},
        {V2PropConfigurationMode, 2, 3, {0x00, 0x03, 0x01}},
        {V2PropReferenceId, 0, 4, {0x21, 0x43, 0x00, 0x00}},
        {V2PropMacAddress, 0, 6, field(o::mac, 6)},
        {V2PropDeviceClass, 0, 4, field(o::deviceClass, 4)},
        {V2PropSerialNumber, 0, 4, field(o::serial, 4)},
        {V2PropDeviceName, 2, 8, {'t', 'r', 'a', 'l', 'a', 'l', 'a', 0}},
        {V2PropDhcpServer, 1, 4, {0x00, 0x03, 0x00, 0x03}},
    };
    for (const auto& r : records)
        appendV2Record(out, r);
    appendV2EndRecord(out);
    return out;
}

bool collectIdentifyAnswerV2(std::span<const uint8_t> datagram, const VintrelKey& v1Key,
                             const VintrelKey& v2Key, bool testMode,
                             std::vector<std::vector<uint8_t>>& answers)
{
    const auto head = readV2Head(datagram);
    if (!head || head->command != V2IdentifyAnswer || (head->key != v1Key && head->key != v2Key))
        return false;
    const bool v1 = head->generation == kVintrelGenerationV1;
    // A V1 answer is only ever read as a whole packet.
    if (v1 && datagram.size() < kVintrelPacketSize)
        return false;
    const std::size_t kept = std::min(datagram.size(), kV2StoredAnswerSize);
    answers.emplace_back(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(kept));
    if (testMode && v1)
        answers.push_back(buildV2TestAnswer(datagram.first<kVintrelPacketSize>(), v2Key));
    return true;
}

} // namespace dravon
