#include "dcp/DcpFrame.h"

#include "core/Bytes.h"

#include <algorithm>

namespace dravon::DCP
{

namespace
{

struct RequestHeader {
    const MacAddress& destination;
    uint16_t frameId;
    uint8_t serviceId;
    uint16_t responseDelay;
};

// A zero-filled frame of 30 + dataLength bytes, at least 64, with the headers written.
std::vector<uint8_t> startFrame(const RequestHeader& header, const Xid& xid, size_t dataLength)
{
    std::vector<uint8_t> frame(std::max(kRequestHeaderSize + dataLength, kMinFrameLength), 0);
    ByteWriter out(frame);
    out.bytes(header.destination);
    out.skip(6);                   // source MAC, written by the sender
    out.u16be(kEtherTypeVlan);     // VLAN tag protocol identifier, big-endian
    out.u16be(0x0000);             // priority 0, VLAN 0
    out.u16be(kEtherTypeProfinet); // big-endian
    out.u16be(header.frameId);     // big-endian
    out.u8(header.serviceId);
    out.u8(kServiceTypeRequest);
    out.bytes(xid);                               // raw bytes as chosen by the requester
    out.u16be(header.responseDelay);              // big-endian
    out.u16be(static_cast<uint16_t>(dataLength)); // DCPDataLength, big-endian
    return frame;
}

// Identify and Set carry whole blocks, each padded to an even length.
std::vector<uint8_t> buildWithBlocks(const RequestHeader& header, const Xid& xid, const BlockList& blocks)
{
    size_t dataLength = 0;
    for (const auto& block : blocks)
        if (block)
            dataLength += block->GetHeaderSize() + block->GetPaddedLength();
    if (dataLength > kMaxRequestDataLength)
        return {};

    auto frame = startFrame(header, xid, dataLength);
    size_t offset = kRequestHeaderSize;
    for (const auto& block : blocks) {
        if (!block)
            continue;
        // The pad byte stays zero: the frame was zero-filled.
        if (!block->Write(std::span(frame).subspan(offset)))
            return {};
        offset += block->GetHeaderSize() + block->GetPaddedLength();
    }
    return frame;
}

} // namespace

std::vector<uint8_t> BuildIdentifyRequest(const MacAddress& /*target*/, const Xid& xid,
                                          const BlockList& blocks)
{
    return buildWithBlocks(
        {kIdentifyMulticast, kFrameIdIdentifyRequest, kServiceIdentify, kIdentifyResponseDelay}, xid, blocks);
}

std::vector<uint8_t> BuildFilteredIdentifyRequest(const Xid& xid, const BlockList& filters)
{
    return buildWithBlocks(
        {kIdentifyMulticast, kFrameIdIdentifyRequest, kServiceIdentify, kFilteredIdentifyResponseDelay}, xid,
        filters);
}

std::vector<uint8_t> BuildSetRequest(const MacAddress& target, const Xid& xid, const BlockList& blocks)
{
    return buildWithBlocks({target, kFrameIdGetSet, kServiceSet, 0x0000}, xid, blocks);
}

std::vector<uint8_t> BuildGetRequest(const MacAddress& target, const Xid& xid, const BlockList& blocks)
{
    const auto entries = static_cast<size_t>(
        std::count_if(blocks.begin(), blocks.end(), [](const auto& block) { return block != nullptr; }));
    const size_t dataLength = 2 * entries;
    if (dataLength > kMaxRequestDataLength)
        return {};

    auto frame = startFrame({target, kFrameIdGetSet, kServiceGet, 0x0000}, xid, dataLength);
    size_t offset = kRequestHeaderSize;
    for (const auto& block : blocks) {
        if (!block)
            continue;
        // Only the option/suboption header names the wanted block.
        if (!block->CPduBase::Write(std::span(frame).subspan(offset)))
            return {};
        offset += 2;
    }
    return frame;
}

std::optional<Answer> ReadAnswer(std::span<const uint8_t> frame)
{
    ByteReader in(frame);
    Answer answer;
    const auto destination = in.bytes(6);
    const auto source = in.bytes(6);
    uint16_t etherType = in.u16be(); // big-endian
    if (etherType == kEtherTypeVlan) {
        in.skip(2);             // tag control information
        etherType = in.u16be(); // big-endian
    }
    answer.frameId = in.u16be(); // big-endian
    answer.serviceId = in.u8();
    answer.serviceType = in.u8();
    const auto xid = in.bytes(4);
    in.skip(2);                        // reserved
    answer.dcpDataLength = in.u16be(); // big-endian
    if (!in.ok())
        return std::nullopt;

    // Frames to a group or broadcast address are not answers to us.
    if (destination[0] & 0x01)
        return std::nullopt;
    if (etherType != kEtherTypeProfinet ||
        (answer.serviceType != kServiceTypeSuccess && answer.serviceType != kServiceTypeNotSupported))
        return std::nullopt;

    std::copy(source.begin(), source.end(), answer.source.begin());
    std::copy(xid.begin(), xid.end(), answer.xid.begin());
    // A frame captured shorter than its DCPDataLength keeps only the bytes that arrived.
    answer.blockArea = in.bytes(std::min<size_t>(answer.dcpDataLength, in.remaining()));
    return answer;
}

std::optional<Answer> AcceptAnswer(std::span<const uint8_t> frame, uint16_t expectedFrameId)
{
    auto answer = ReadAnswer(frame);
    if (answer && answer->frameId != expectedFrameId)
        return std::nullopt;
    return answer;
}

BlockList ParseBlocks(std::span<const uint8_t> bytes, uint16_t dcpDataLength)
{
    BlockList blocks;
    // An Identify answer has five or six blocks: one allocation for the list, not four.
    blocks.reserve(8);
    BlockList none;
    ParseBlocksReusing(bytes, dcpDataLength, blocks, none);
    return blocks;
}

void ParseBlocksReusing(std::span<const uint8_t> bytes, uint16_t dcpDataLength, BlockList& blocks,
                        BlockList& spare)
{
    const auto area = bytes.first(std::min<size_t>(bytes.size(), dcpDataLength));
    blocks.clear();
    size_t offset = 0;
    while (offset < area.size()) {
        std::unique_ptr<CPduData> block;
        if (spare.empty()) {
            block = std::make_unique<CPduData>(area.subspan(offset));
        } else {
            block = std::move(spare.back());
            spare.pop_back();
            *block = CPduData(area.subspan(offset));
        }
        if (!block->IsValid()) {
            spare.push_back(std::move(block));
            break;
        }
        offset += block->GetHeaderSize() + block->GetPaddedLength();
        blocks.push_back(std::move(block));
    }
}

BlockList ParseSetAnswerBlocks(std::span<const uint8_t> bytes, uint16_t dcpDataLength)
{
    const auto area = bytes.first(std::min<size_t>(bytes.size(), dcpDataLength));
    BlockList blocks = ParseBlocks(bytes, dcpDataLength);
    size_t offset = 0;
    for (const auto& block : blocks)
        offset += block->GetHeaderSize() + block->GetPaddedLength();
    if (offset >= area.size())
        return blocks;
    // Whatever of it arrived, a cut block is not a result: it stays without data.
    const auto cut = area.subspan(offset);
    blocks.push_back(std::make_unique<CPduData>(cut[0], cut.size() > 1 ? cut[1] : uint8_t{0}));
    return blocks;
}

} // namespace dravon::DCP
