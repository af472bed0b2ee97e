// Received DCP frames are outside input: accepting, splitting and decoding them must stay
// within the bytes for any content, and the blocks it finds must survive a rebuild.
#include "dcp/DcpDecode.h"
#include "dcp/DcpFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace dravon;
using namespace dravon::DCP;

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool sameBlocks(const BlockList& a, const BlockList& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x->Option() == y->Option() && x->Suboption() == y->Suboption() &&
               std::ranges::equal(x->Data(), y->Data());
    });
}

void decodeAll(const MacAddress& source, const BlockList& blocks)
{
    DeviceRecord device;
    DhcpInfo dhcp;
    DecodeIdentifyAnswer(source, blocks, device, dhcp);
    DecodeIdentifyAnswer(source, blocks, device, dhcp, AceToLocal{});
    DecodeDhcpAnswer(false, blocks, dhcp);
    const HRESULT result = ResultFromAnswer(false, blocks);
    check(result == S_OK || (result >= code(0x80048002) && result <= code(0x80048007)));
}

// Blocks written into a Set request and split again come back unchanged.
void checkRoundTrip(const BlockList& blocks)
{
    const auto frame = BuildSetRequest(MacAddress{}, Xid{}, blocks);
    if (frame.empty())
        return;
    const uint16_t dataLength = static_cast<uint16_t>(frame[28] << 8 | frame[29]);
    check(sameBlocks(ParseBlocks(std::span(frame).subspan(kRequestHeaderSize), dataLength), blocks));
}

void checkParse(std::span<const uint8_t> area, uint16_t dcpDataLength, const MacAddress& source)
{
    const auto blocks = ParseBlocks(area, dcpDataLength);
    size_t used = 0;
    for (const auto& block : blocks) {
        check(block->IsValid());
        used += block->GetHeaderSize() + block->GetLength();
        check(used <= std::min<size_t>(area.size(), dcpDataLength));
        used += block->GetPaddedLength() - block->GetLength();
    }
    check(sameBlocks(CopyBlocks(blocks), blocks));
    checkRoundTrip(blocks);
    decodeAll(source, blocks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> frame(data, size);
    for (const uint16_t frameId : {kFrameIdIdentifyAnswer, kFrameIdGetSet}) {
        const auto answer = AcceptAnswer(frame, frameId);
        if (!answer)
            continue;
        check(answer->blockArea.data() >= frame.data());
        check(answer->blockArea.data() + answer->blockArea.size() <= frame.data() + frame.size());
        checkParse(answer->blockArea, answer->dcpDataLength, answer->source);
    }
    // The block area alone, with the length taken from the first two bytes.
    if (size >= 2)
        checkParse(frame.subspan(2), static_cast<uint16_t>(data[0] << 8 | data[1]), MacAddress{});
    return 0;
}
