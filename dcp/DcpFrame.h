#pragma once

#include "core/MacAddress.h"
#include "dcp/CPduData.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Whole DCP frames: building the requests, accepting answers, splitting the block area.
namespace dravon::DCP
{

using Xid = std::array<uint8_t, 4>;

constexpr uint16_t kEtherTypeVlan = 0x8100;
constexpr uint16_t kEtherTypeProfinet = 0x8892;

constexpr uint16_t kFrameIdIdentifyRequest = 0xFEFE;
constexpr uint16_t kFrameIdIdentifyAnswer = 0xFEFF;
constexpr uint16_t kFrameIdGetSet = 0xFEFD;

constexpr uint8_t kServiceGet = 3;
constexpr uint8_t kServiceSet = 4;
constexpr uint8_t kServiceIdentify = 5;

constexpr uint8_t kServiceTypeRequest = 0;
constexpr uint8_t kServiceTypeSuccess = 1;
// An answer that says the device does not support the request; it carries no blocks.
constexpr uint8_t kServiceTypeNotSupported = 5;

// Identify requests let the devices spread their answers over up to 255 delay units.
constexpr uint16_t kIdentifyResponseDelay = 0x00FF;
// A filtered Identify is answered by the few devices that hold the value: at once.
constexpr uint16_t kFilteredIdentifyResponseDelay = 0x0001;

// The multicast address that every PROFINET device listens to for Identify.
constexpr MacAddress kIdentifyMulticast{0x01, 0x0E, 0xCF, 0x00, 0x00, 0x00};

// Request frame layout: Ethernet header with VLAN tag, then the DCP header.
constexpr size_t kOffsetDestination = 0;
constexpr size_t kOffsetSource = 6;
constexpr size_t kOffsetVlanTag = 12;
constexpr size_t kOffsetEtherType = 16;
constexpr size_t kRequestHeaderSize = 30; // the block area starts here
constexpr size_t kMinFrameLength = 64;
// DCP header: FrameID, ServiceID, ServiceType, Xid, ResponseDelay/reserved, DCPDataLength.
constexpr size_t kDcpHeaderSize = 2 + 1 + 1 + 4 + 2 + 2;
static_assert(kRequestHeaderSize == 6 + 6 + 4 + 2 + kDcpHeaderSize);
// The block area of a request must keep the frame within one Ethernet payload of 1500
// bytes (the VLAN tag does not count against it).
constexpr size_t kMaxRequestDataLength = 1500 - kDcpHeaderSize;

// The request frames. Each returns the complete frame without frame check sequence,
// zero-filled up to 64 bytes, with the source MAC left zero for the sender to fill in.
// The frame is empty when the blocks do not fit into one Ethernet frame.
// Identify goes to the Identify multicast address; target is not used.
[[nodiscard]] std::vector<uint8_t> BuildIdentifyRequest(const MacAddress& target, const Xid& xid,
                                                        const BlockList& blocks);
// An Identify whose blocks are filters (Name of Station, IP parameter), answered without delay.
[[nodiscard]] std::vector<uint8_t> BuildFilteredIdentifyRequest(const Xid& xid, const BlockList& filters);
[[nodiscard]] std::vector<uint8_t> BuildSetRequest(const MacAddress& target, const Xid& xid,
                                                   const BlockList& blocks);
// A Get request names each wanted block by its option and suboption only.
[[nodiscard]] std::vector<uint8_t> BuildGetRequest(const MacAddress& target, const Xid& xid,
                                                   const BlockList& blocks);

// How a Get or Set request ended.
enum class RequestOutcome {
    Answered,
    TimedOut,     // sent, no answer in its time
    NotSent,      // never left: no capture, a send error, or still refused when its time was up
    Cancelled,    // given up by its caller while the answer was awaited: the device may have taken it
    NotSupported, // answered with ServiceType "not supported": the device refused it, took nothing
};

// An accepted answer frame. It refers into the received frame.
struct Answer {
    MacAddress source{};
    uint16_t frameId = 0;
    uint8_t serviceId = 0;
    uint8_t serviceType = 0;
    Xid xid{};
    uint16_t dcpDataLength = 0; // as the frame states it
    // The block area: DCPDataLength bytes, or fewer when the frame was captured shorter.
    std::span<const uint8_t> blockArea;
};

// Reads the header of an answer frame of its captured length: not sent to a group address,
// EtherType 0x8892 (with or without VLAN tag), a complete DCP header and ServiceType success
// or "not supported" (a device's refusal is an answer too). Returns nothing for any other frame.
[[nodiscard]] std::optional<Answer> ReadAnswer(std::span<const uint8_t> frame);
// ReadAnswer, for an answer with the expected FrameID only.
[[nodiscard]] std::optional<Answer> AcceptAnswer(std::span<const uint8_t> frame, uint16_t expectedFrameId);

// Splits a block area into blocks. The parse covers dcpDataLength bytes but never more
// than bytes holds; it stops at the first block that does not fit, keeping those before.
[[nodiscard]] BlockList ParseBlocks(std::span<const uint8_t> bytes, uint16_t dcpDataLength);
// ParseBlocks into blocks (emptied first), taking the block objects from spare (blocks it
// made before) ahead of new ones, and leaving there the one it did not keep: a receive
// thread that gives its blocks back to spare parses one answer after another without
// allocating.
void ParseBlocksReusing(std::span<const uint8_t> bytes, uint16_t dcpDataLength, BlockList& blocks,
                        BlockList& spare);

// The blocks of a Set answer. When the area ends inside a block, that block is kept without
// its data, so a result block cut short (its BlockError lost or not) counts as no success.
[[nodiscard]] BlockList ParseSetAnswerBlocks(std::span<const uint8_t> bytes, uint16_t dcpDataLength);

} // namespace dravon::DCP
