#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The blocks of a DCP frame: option and suboption, a 16-bit length and the data bytes.
namespace dravon::DCP
{

// Option and suboption numbers of the PROFINET DCP standard that the system uses.
constexpr uint8_t kOptionIp = 1;
constexpr uint8_t kSuboptionIpParameter = 2;
constexpr uint8_t kOptionDeviceProperties = 2;
constexpr uint8_t kSuboptionTypeOfStation = 1;
constexpr uint8_t kSuboptionNameOfStation = 2;
constexpr uint8_t kSuboptionDeviceId = 3;
constexpr uint8_t kSuboptionDeviceRole = 4;
constexpr uint8_t kOptionDhcp = 3;
constexpr uint8_t kSuboptionDhcpClientId = 61; // DHCP option 61, client identifier
constexpr uint8_t kOptionControl = 5;
constexpr uint8_t kSuboptionSignal = 3;
constexpr uint8_t kSuboptionResponse = 4;
constexpr uint8_t kSuboptionFactoryReset = 5;
constexpr uint8_t kOptionAll = 0xFF;
constexpr uint8_t kSuboptionAll = 0xFF;

// BlockQualifier of the Set blocks.
constexpr uint16_t kQualifierTemporary = 0x0000;
constexpr uint16_t kQualifierPermanent = 0x0001;

// Longest name or client ID that a Set block carries.
constexpr size_t kMaxSetTextLength = 240;

// The option/suboption header of one block.
class CPduBase
{
public:
    virtual ~CPduBase() = default;

    // Writes option and suboption at the start of destination. Returns false and writes
    // nothing when destination is too small.
    [[nodiscard]] virtual bool Write(std::span<uint8_t> destination) const;
    [[nodiscard]] virtual uint16_t GetPaddedLength() const = 0;
    [[nodiscard]] virtual uint16_t GetLength() const = 0;
    [[nodiscard]] virtual uint16_t GetHeaderSize() const { return 2; }

    [[nodiscard]] uint8_t Option() const { return m_option; }
    [[nodiscard]] uint8_t Suboption() const { return m_suboption; }

protected:
    CPduBase(uint8_t option, uint8_t suboption) : m_option(option), m_suboption(suboption) {}
    CPduBase(const CPduBase&) = default;
    CPduBase& operator=(const CPduBase&) = default;

private:
    uint8_t m_option;
    uint8_t m_suboption;
};

// The data bytes of a block: short ones (nearly every block of an answer) in place, longer
// ones on the heap, so parsing a scan's answers costs no allocation per block.
class BlockBytes
{
public:
    BlockBytes() = default;
    explicit BlockBytes(std::span<const uint8_t> bytes) { assign(bytes); }

    void assign(std::span<const uint8_t> bytes)
    {
        m_size = bytes.size();
        if (m_size <= kInPlace) {
            m_heap.clear();
            std::copy(bytes.begin(), bytes.end(), m_inPlace.begin());
        } else {
            m_heap.assign(bytes.begin(), bytes.end());
        }
    }
    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] std::span<const uint8_t> span() const
    {
        return m_size <= kInPlace ? std::span<const uint8_t>(m_inPlace.data(), m_size)
                                  : std::span<const uint8_t>(m_heap);
    }

private:
    static constexpr size_t kInPlace = 40;
    std::array<uint8_t, kInPlace> m_inPlace{};
    size_t m_size = 0;
    std::vector<uint8_t> m_heap;
};

// One complete block; it owns a copy of its data.
class CPduData : public CPduBase
{
public:
    // Longest data a block holds, even so that the padded length still fits in 16 bits.
    static constexpr size_t kMaxLength = 0xFFFE;

    // A block made by the system; data beyond kMaxLength is cut.
    CPduData(uint8_t option, uint8_t suboption, std::span<const uint8_t> data = {});
    // A received block parsed from the start of the rest of a block area. It is invalid
    // (and holds no data) when the header or the data do not fit into that rest.
    explicit CPduData(std::span<const uint8_t> received);
    CPduData(const CPduData&) = default;
    CPduData& operator=(const CPduData&) = default;
    ~CPduData() override = default;

    // Writes option, suboption, length (big-endian) and the data. Returns false and writes
    // nothing when destination is shorter than GetHeaderSize() + GetLength().
    [[nodiscard]] bool Write(std::span<uint8_t> destination) const override;
    [[nodiscard]] uint16_t GetPaddedLength() const override;
    [[nodiscard]] uint16_t GetLength() const override { return static_cast<uint16_t>(m_data.size()); }
    [[nodiscard]] uint16_t GetHeaderSize() const override { return 4; }
    [[nodiscard]] virtual bool IsValid() const { return m_valid; }

    [[nodiscard]] std::span<const uint8_t> Data() const { return m_data.span(); }

private:
    BlockBytes m_data;
    bool m_valid = true;
};

// Identify all devices: option 0xFF, suboption 0xFF, no data.
class CIdentifyAllPdu : public CPduData
{
public:
    CIdentifyAllPdu();
};

// IP parameters; the three addresses in host order.
class CSetIpAddressReq : public CPduData
{
public:
    CSetIpAddressReq(uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway, bool permanent);
};

// Name of Station in its ACE form; the name ends at its first zero byte and at most
// 240 bytes are sent.
class CSetNameOfStationReq : public CPduData
{
public:
    CSetNameOfStationReq(std::string_view aceName, bool permanent);
};

// DHCP client identification (option 61).
class CSetDHCPOption : public CPduData
{
public:
    // Short form: only the client-ID type (0 = by Name of Station, 1 = by MAC address).
    CSetDHCPOption(uint8_t clientIdType, bool permanent);
    // Long form: type and client ID in a fixed 240-byte area; a longer ID is cut.
    CSetDHCPOption(uint8_t clientIdType, std::span<const uint8_t> clientId, bool permanent);
};

// Signal (flash the device's LED); the system passes signal byte 1.
class CSignalRequest : public CPduData
{
public:
    explicit CSignalRequest(uint8_t signal);
};

// An ordered list of blocks that owns them.
using BlockList = std::vector<std::unique_ptr<CPduData>>;

// A copy of every block of a list, data included.
[[nodiscard]] BlockList CopyBlocks(const BlockList& blocks);

// A list made of the given blocks, in order.
template <typename... Blocks> [[nodiscard]] BlockList MakeBlockList(Blocks&&... blocks)
{
    static_assert((std::is_base_of_v<CPduData, std::decay_t<Blocks>> && ...));
    BlockList list;
    list.reserve(sizeof...(Blocks));
    (list.push_back(std::make_unique<std::decay_t<Blocks>>(std::forward<Blocks>(blocks))), ...);
    return list;
}

// Reset to factory defaults: option 5, suboption 5, data 0x0000.
[[nodiscard]] CPduData FactoryResetBlock();
// The DHCP client-ID entry of a Get request: option 3, suboption 61, no data.
[[nodiscard]] CPduData DhcpClientIdQuery();

// Filter blocks of an Identify request: only the devices that hold the value answer. The
// filter carries the bare value, without the BlockQualifier of a Set.
// Name of Station, in ACE form; at most kMaxSetTextLength bytes are taken.
[[nodiscard]] CPduData NameOfStationFilter(std::string_view ace);
// IP parameter: address, mask and gateway (host order), 12 bytes.
[[nodiscard]] CPduData IpParameterFilter(uint32_t ip, uint32_t mask, uint32_t gateway);

} // namespace dravon::DCP
