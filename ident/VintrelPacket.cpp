#include "ident/VintrelPacket.h"

#include "core/Bytes.h"

#include <algorithm>

namespace dravon
{

VintrelBytes encodeVintrelPacket(const VintrelPacket& p)
{
    const auto has = [&](uint32_t flag) { return (p.flags & flag) != 0; };
    // Every field in wire order (vintrel_offset); a field whose flag is clear stays zero.
    VintrelBytes b{};
    ByteWriter out(b);
    out.bytes(kVintrelMagic);
    out.u32be(p.generation);
    out.u32be(p.command);
    out.bytes(p.key);
    out.u32be(p.flags);
    // The result code keeps the wire bytes in memory order.
    out.u32le(has(VintrelFlagResult) ? p.resultCode : 0);
    out.u32be(has(VintrelFlagSender) ? p.senderAddress : 0);
    out.u32be(has(VintrelFlagReplyPort) ? p.replyPort : 0);
    out.u32be(has(VintrelFlagIp) ? p.ipAddress : 0);
    out.bytes(has(VintrelFlagMac) ? p.mac : MacAddress{});
    out.u32be(has(VintrelFlagSerial) ? p.serialNumber : 0);
    out.u32be(has(VintrelFlagDeviceClass) ? p.deviceClass : 0);
    const bool named = has(VintrelFlagName) && p.name.size() <= kVintrelNameSize;
    const std::size_t nameBytes = named ? p.name.size() : 0;
    out.bytes({reinterpret_cast<const uint8_t*>(p.name.data()), nameBytes});
    out.skip(kVintrelNameSize - nameBytes);
    out.u32be(has(VintrelFlagSubnetMask) ? p.subnetMask : has(VintrelFlagReferenceId) ? p.referenceId : 0);
    return b;
}

std::optional<VintrelPacket> decodeVintrelPacket(std::span<const uint8_t> d)
{
    if (d.size() < kVintrelPacketSize)
        return std::nullopt;
    ByteReader in(d.first(kVintrelPacketSize));
    if (in.array<4>() != kVintrelMagic)
        return std::nullopt;
    VintrelPacket p;
    p.generation = in.u32be();
    p.command = in.u32be();
    p.key = in.array<4>();
    p.flags = in.u32be();
    const auto has = [&](uint32_t flag) { return (p.flags & flag) != 0; };
    // The result code keeps the wire bytes in memory order.
    const uint32_t result = in.u32le();
    const uint32_t sender = in.u32be();
    const uint32_t replyPort = in.u32be();
    const uint32_t ip = in.u32be();
    const MacAddress mac = in.array<6>();
    const uint32_t serial = in.u32be();
    const uint32_t deviceClass = in.u32be();
    const std::span<const uint8_t> name = in.bytes(kVintrelNameSize);
    const uint32_t word114 = in.u32be();
    if (has(VintrelFlagResult))
        p.resultCode = result;
    if (has(VintrelFlagSender))
        p.senderAddress = sender;
    if (has(VintrelFlagReplyPort))
        p.replyPort = replyPort;
    if (has(VintrelFlagIp))
        p.ipAddress = ip;
    if (has(VintrelFlagMac))
        p.mac = mac;
    if (has(VintrelFlagSerial))
        p.serialNumber = serial;
    if (has(VintrelFlagDeviceClass))
        p.deviceClass = deviceClass;
    if (has(VintrelFlagName)) {
        const auto last = std::find(name.begin(), name.end(), uint8_t{0});
        p.name.assign(name.begin(), last);
    }
    if (has(VintrelFlagSubnetMask))
        p.subnetMask = word114;
    if (has(VintrelFlagReferenceId))
        p.referenceId = word114;
    return p;
}

bool isVintrelAnswer(std::span<const uint8_t> d, uint32_t command, const VintrelKey& key)
{
    ByteReader in(d);
    const auto magic = in.array<4>();
    in.skip(4); // generation
    const uint32_t answerCommand = in.u32be();
    const VintrelKey answerKey = in.array<4>();
    return d.size() >= kVintrelPacketSize && magic == kVintrelMagic && answerCommand == command &&
           answerKey == key;
}

VintrelBytes buildIdentifyRequest(const VintrelKey& key, uint32_t sender)
{
    VintrelPacket p;
    p.command = VintrelIdentifyRequest;
    p.key = key;
    p.flags = VintrelFlagSender | VintrelFlagReplyPort;
    p.senderAddress = sender;
    p.replyPort = kVintrelLocalPort;
    return encodeVintrelPacket(p);
}

VintrelBytes buildSignalRequest(const VintrelKey& key, uint32_t sender, uint32_t serialNumber,
                                uint32_t deviceClass)
{
    VintrelPacket p;
    p.command = VintrelIdentifyRequest;
    p.key = key;
    p.flags = VintrelFlagSender | VintrelFlagReplyPort | VintrelFlagSerial | VintrelFlagDeviceClass;
    p.senderAddress = sender;
    p.replyPort = kVintrelLocalPort;
    p.serialNumber = serialNumber;
    p.deviceClass = deviceClass;
    return encodeVintrelPacket(p);
}

VintrelBytes buildSetRequest(const VintrelKey& key, uint32_t sender, const VintrelSetFields& f)
{
    VintrelPacket p;
    p.command = VintrelSetRequest;
    p.key = key;
    p.flags = VintrelFlagSender | VintrelFlagReplyPort | VintrelFlagIp | VintrelFlagMac | VintrelFlagSerial |
              VintrelFlagDeviceClass | VintrelFlagSubnetMask;
    p.senderAddress = sender;
    p.replyPort = kVintrelLocalPort;
    p.ipAddress = f.ipAddress;
    p.mac = f.mac;
    p.serialNumber = f.serialNumber;
    p.deviceClass = f.deviceClass;
    p.subnetMask = f.subnetMask;
    if (f.name && f.name->size() <= kVintrelNameSize) {
        p.flags |= VintrelFlagName;
        p.name = *f.name;
    }
    return encodeVintrelPacket(p);
}

VintrelKey vintrelKeyFromValue(uint32_t value)
{
    return bytesBE32(value);
}

} // namespace dravon
