/*
 * Builds DCP blocks for sending and parses received ones. Each builder lays its fields out in a
 * local buffer and hands it to a CPduData constructor, which copies the bytes, so no block refers
 * to its caller's memory. Set blocks for IP, name and DHCP begin with a BlockQualifier, while the
 * identify filters and the DHCP query go without one. A received block runs through the parsing
 * constructor, and IsValid tells whether it was whole.
 */
#include "dcp/CPduData.h"

#include "core/Bytes.h"

#include <algorithm>
#include <array>

namespace dravon::DCP
{

namespace
{

uint16_t qualifier(bool permanent)
{
    return permanent ? kQualifierPermanent : kQualifierTemporary;
}

// Data of the IP parameter block: BlockQualifier, IP address, subnet mask, gateway.
constexpr size_t kIpParameterLength = 2 + 4 + 4 + 4;
static_assert(kIpParameterLength == 14);

// Data of the short DHCP block: BlockQualifier, 61, length (16 bits), type.
constexpr size_t kDhcpShortLength = 2 + 1 + 2 + 1;
static_assert(kDhcpShortLength == 6);
// The long form always carries the full 240-byte client-ID area.
constexpr size_t kDhcpLongLength = kDhcpShortLength + kMaxSetTextLength;
static_assert(kDhcpLongLength == 246);

// totalLength must be at least kDhcpShortLength plus the ID bytes written, at most 240. What the
// ID does not fill stays zero from the vector's initialisation.
std::vector<uint8_t> dhcpData(uint8_t clientIdType, std::span<const uint8_t> clientId, size_t totalLength,
                              bool permanent)
{
    std::vector<uint8_t> data(totalLength, 0);
    const auto idLength = std::min(clientId.size(), kMaxSetTextLength);
    ByteWriter out(data);
    out.u16be(qualifier(permanent)); // BlockQualifier, big-endian
    // The inner length counts the type byte too: a 5-byte ID gives 6, sent as 06 00, even when the
    // area behind it is 240 bytes long.
    out.u8(kSuboptionDhcpClientId);
    // The option's own length is little-endian on the wire: low byte first.
    out.u16le(static_cast<uint16_t>(idLength + 1));
    out.u8(clientIdType);
    out.bytes(clientId.first(idLength));
    return data;
}

} // namespace

bool CPduBase::Write(std::span<uint8_t> destination) const
{
    if (destination.size() < 2)
        return false;
    destination[0] = m_option;
    destination[1] = m_suboption;
    return true;
}

// The cut keeps a built block's padded length within 16 bits: 0xFFFF bytes would round up to
// 0x10000, which the cast turns into 0.
CPduData::CPduData(uint8_t option, uint8_t suboption, std::span<const uint8_t> data)
    : CPduBase(option, suboption), m_data(data.first(std::min(data.size(), kMaxLength)))
{
}

// The base is initialised before any reader exists, so the header bytes are indexed with their own
// size checks. The block stays invalid until header and data were read in full; bytes beyond the
// stated length are ignored.
CPduData::CPduData(std::span<const uint8_t> received)
    : CPduBase(received.size() > 0 ? received[0] : 0, received.size() > 1 ? received[1] : 0), m_valid(false)
{
    ByteReader in(received);
    in.skip(2);                         // option, suboption (taken above)
    const uint16_t length = in.u16be(); // DCP block length, big-endian
    const auto data = in.bytes(length);
    if (!in.ok())
        return;
    m_data.assign(data);
    m_valid = true;
}

bool CPduData::Write(std::span<uint8_t> destination) const
{
    // Checked before the first byte so that a failure leaves destination untouched. The pad byte
    // is neither written nor counted here; GetPaddedLength reports it.
    if (destination.size() < GetHeaderSize() + m_data.size())
        return false;
    ByteWriter out(destination);
    out.u8(Option());
    out.u8(Suboption());
    out.u16be(GetLength()); // block length, big-endian
    out.bytes(m_data.span());
    return out.ok();
}

uint16_t CPduData::GetPaddedLength() const
{
    // Odd data is followed by one pad byte.
    return static_cast<uint16_t>(m_data.size() + (m_data.size() & 1));
}

CIdentifyAllPdu::CIdentifyAllPdu() : CPduData(kOptionAll, kSuboptionAll) {}

CSetIpAddressReq::CSetIpAddressReq(uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway, bool permanent)
    : CPduData(kOptionIp, kSuboptionIpParameter, [&] {
          std::array<uint8_t, kIpParameterLength> data{};
          ByteWriter out(data);
          out.u16be(qualifier(permanent)); // BlockQualifier, big-endian
          out.u32be(ipAddress);            // addresses in network byte order
          out.u32be(subnetMask);
          out.u32be(gateway);
          return data;
      }())
{
}

CSetNameOfStationReq::CSetNameOfStationReq(std::string_view aceName, bool permanent)
    : CPduData(kOptionDeviceProperties, kSuboptionNameOfStation, [&] {
          // Without a zero byte, find gives npos, the largest size_t, so the minimum below picks
          // the 240-byte limit.
          const auto end = aceName.find('\0');
          const auto name = aceName.substr(0, std::min(end, kMaxSetTextLength));
          std::vector<uint8_t> data(2 + name.size(), 0);
          ByteWriter out(data);
          out.u16be(qualifier(permanent)); // BlockQualifier, big-endian
          out.bytes({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
          return data;
      }())
{
}

CSetDHCPOption::CSetDHCPOption(uint8_t clientIdType, bool permanent)
    : CPduData(kOptionDhcp, kSuboptionDhcpClientId, dhcpData(clientIdType, {}, kDhcpShortLength, permanent))
{
}

CSetDHCPOption::CSetDHCPOption(uint8_t clientIdType, std::span<const uint8_t> clientId, bool permanent)
    : CPduData(kOptionDhcp, kSuboptionDhcpClientId,
               dhcpData(clientIdType, clientId, kDhcpLongLength, permanent))
{
}

CSignalRequest::CSignalRequest(uint8_t signal)
    : CPduData(kOptionControl, kSuboptionSignal, std::array<uint8_t, 4>{0x00, 0x00, signal, 0x00})
{
}

BlockList CopyBlocks(const BlockList& blocks)
{
    BlockList copy;
    copy.reserve(blocks.size());
    // Null entries are dropped, so the copy can be shorter than the list. Copying as plain
    // CPduData loses nothing, since the derived blocks add no fields.
    for (const auto& block : blocks)
        if (block)
            copy.push_back(std::make_unique<CPduData>(*block));
    return copy;
}

CPduData FactoryResetBlock()
{
    return CPduData(kOptionControl, kSuboptionFactoryReset, std::array<uint8_t, 2>{0x00, 0x00});
}

CPduData DhcpClientIdQuery()
{
    return CPduData(kOptionDhcp, kSuboptionDhcpClientId);
}

// Only the length limits the text; unlike in CSetNameOfStationReq, a zero byte does not end it.
CPduData NameOfStationFilter(std::string_view ace)
{
    const size_t n = std::min(ace.size(), kMaxSetTextLength);
    return CPduData(kOptionDeviceProperties, kSuboptionNameOfStation,
                    std::span(reinterpret_cast<const uint8_t*>(ace.data()), n));
}

CPduData IpParameterFilter(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    std::array<uint8_t, 12> data{};
    ByteWriter out(data);
    out.u32be(ip);
    out.u32be(mask);
    out.u32be(gateway);
    return CPduData(kOptionIp, kSuboptionIpParameter, data);
}

} // namespace dravon::DCP
