/*
 * Pins the DCP wire format in both directions, byte for byte. Requests go from block objects
 * through the Build functions and are compared with frames written out by hand: 14 bytes of
 * Ethernet header, 4 of VLAN tag, 12 of DCP header, then the blocks, with zeros filling short
 * frames up to 64 bytes. Answers take the opposite path: answerFrame composes what a device would
 * send, AcceptAnswer checks it and exposes its block area, and ParseBlocks or ParseSetAnswerBlocks
 * splits that area. The tests share only constants and helpers, so their order does not matter.
 */
#include "dcp/DcpDecode.h"
#include "dcp/DcpFrame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace dravon;
using namespace dravon::DCP;

namespace
{

using Bytes = std::vector<uint8_t>;

// Serves as the target of requests and as the source of answers.
constexpr MacAddress kDevice{0x00, 0x1B, 0x1B, 0x12, 0x34, 0x56};
// An answer counts only when it is sent to one adapter; the drop test replaces this default with a
// multicast and a broadcast address.
constexpr MacAddress kAdapter{0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
// Four different bytes, so that a swapped or shifted Xid shows up in a comparison.
constexpr Xid kXid{0x11, 0x22, 0x33, 0x44};

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An answer frame as a device sends it: to the adapter, with or without VLAN tag.
struct AnswerFields {
    bool vlan = false;
    MacAddress destination = kAdapter;
    uint16_t etherType = kEtherTypeProfinet;
    uint16_t frameId = kFrameIdGetSet;
    uint8_t serviceId = kServiceSet;
    uint8_t serviceType = kServiceTypeSuccess;
    // Set on its own, it lets a test announce more than the frame holds, such as 0x0400 with 8
    // bytes of blocks.
    std::optional<uint16_t> dcpDataLength{}; // the size of blocks when not given
    Bytes blocks{};
};

// Writes the fields in wire order, high byte first, and adds no padding: with 8 bytes of blocks an
// untagged frame has 34 bytes. The blocks start at offset 26, or at 30 with a tag, and tests rely
// on both offsets.
Bytes answerFrame(const AnswerFields& fields)
{
    const uint16_t length = fields.dcpDataLength.value_or(static_cast<uint16_t>(fields.blocks.size()));
    Bytes frame(fields.destination.begin(), fields.destination.end());
    frame.insert(frame.end(), kDevice.begin(), kDevice.end());
    // The tag sits between the source address and the EtherType, so everything behind it moves by
    // 4 bytes.
    if (fields.vlan)
        frame.insert(frame.end(), {0x81, 0x00, 0x00, 0x00});
    frame.insert(frame.end(),
                 {static_cast<uint8_t>(fields.etherType >> 8), static_cast<uint8_t>(fields.etherType),
                  static_cast<uint8_t>(fields.frameId >> 8), static_cast<uint8_t>(fields.frameId),
                  fields.serviceId, fields.serviceType});
    frame.insert(frame.end(), kXid.begin(), kXid.end());
    // The two zero bytes fill the field that holds the ResponseDelay in a request; the length
    // follows directly before the blocks.
    frame.insert(frame.end(), {0x00, 0x00, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    frame.insert(frame.end(), fields.blocks.begin(), fields.blocks.end());
    return frame;
}

// Turns a parsed block back into its wire form, without the pad byte that may follow it. The
// length field comes from GetLength and the payload from Data, so a disagreement between the two
// shows up as a difference from the expected bytes.
Bytes bytesOf(const CPduData& block)
{
    Bytes out{block.Option(), block.Suboption(), static_cast<uint8_t>(block.GetLength() >> 8),
              static_cast<uint8_t>(block.GetLength())};
    out.insert(out.end(), block.Data().begin(), block.Data().end());
    return out;
}

// Compares blocks by content and order, since the list itself holds pointers.
std::vector<Bytes> blockBytes(const BlockList& blocks)
{
    std::vector<Bytes> out;
    for (const auto& block : blocks)
        out.push_back(bytesOf(*block));
    return out;
}

} // namespace

TEST(DcpFrame, IdentifyAllRequestIs64BytesWithDataLength4)
{
    // The block ends at byte 34 and 30 zeros fill the frame up to 64. DCPDataLength counts the 4
    // block bytes only, not that filling. None of the bytes of kDevice, though passed in, is
    // expected in the frame.
    const Bytes expected{0x01, 0x0E, 0xCF, 0x00, 0x00, 0x00, // Identify multicast
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // source, filled in by the sender
                         0x81, 0x00, 0x00, 0x00,             // VLAN tag, priority 0, VLAN 0
                         0x88, 0x92,                         // PROFINET
                         0xFE, 0xFE, 0x05, 0x00,             // FrameID, Identify, request
                         0x11, 0x22, 0x33, 0x44,             // Xid
                         0x00, 0xFF, 0x00, 0x04,             // ResponseDelay, DCPDataLength
                         0xFF, 0xFF, 0x00, 0x00,             // IdentifyAll
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(BuildIdentifyRequest(kDevice, kXid, MakeBlockList(CIdentifyAllPdu())), expected);
}

TEST(DcpFrame, FilteredIdentifyCarriesTheBareValuesAndAsksForAnAnswerAtOnce)
{
    // Addresses are passed as numbers and go out high byte first: 0x0A01000D becomes 0A 01 00 0D.
    const Bytes frame = BuildFilteredIdentifyRequest(
        kXid,
        MakeBlockList(NameOfStationFilter("abc"), IpParameterFilter(0x0A01000D, 0xFFFFFF00, 0x0A010001)));
    // The 24 bytes are 4 + 3 + 1 pad for the name and 4 + 12 for the IP parameters. Unlike the
    // blocks of a Set, neither has two qualifier bytes in front of its value, so the name's length
    // is 3 and not 5.
    const Bytes header{0x01, 0x0E, 0xCF, 0x00, 0x00, 0x00, // Identify multicast
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // source
                       0x81, 0x00, 0x00, 0x00, 0x88, 0x92, // VLAN tag, PROFINET
                       0xFE, 0xFE, 0x05, 0x00,             // FrameID, Identify, request
                       0x11, 0x22, 0x33, 0x44,             // Xid
                       0x00, 0x01, 0x00, 0x18,             // ResponseDelay 1, DCPDataLength 24
                       0x02, 0x02, 0x00, 0x03,             // NameOfStation filter, length 3
                       'a',  'b',  'c',  0x00,             // the name, no qualifier; pad byte
                       0x01, 0x02, 0x00, 0x0C,             // IP parameter filter, length 12
                       0x0A, 0x01, 0x00, 0x0D, 0xFF, 0xFF, 0xFF, 0x00, 0x0A, 0x01, 0x00, 0x01};
    ASSERT_EQ(frame.size(), 64u);
    // Compares the 54 bytes that carry content; the last 10 are covered by the size check alone.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    EXPECT_EQ(NameOfStationFilter(std::string(300, 'a')).GetLength(), 240) << "cut as a Set's name is";
}

TEST(DcpFrame, SetOfThreeLetterNamePadsTheBlock)
{
    // The block length 5 is 2 qualifier bytes plus 3 letters and leaves the pad out, while
    // DCPDataLength 10 is 4 + 5 + 1 and includes it. A mix-up of the two would shift or cut
    // whatever follows an odd block.
    const Bytes expected{0x00, 0x1B, 0x1B, 0x12, 0x34, 0x56, // target
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // source
                         0x81, 0x00, 0x00, 0x00, 0x88, 0x92, // VLAN tag, PROFINET
                         0xFE, 0xFD, 0x04, 0x00,             // FrameID, Set, request
                         0x11, 0x22, 0x33, 0x44,             // Xid
                         0x00, 0x00, 0x00, 0x0A,             // ResponseDelay 0, DCPDataLength 10
                         0x02, 0x02, 0x00, 0x05,             // NameOfStation, length 5
                         0x00, 0x01, 'a',  'b',  'c',  0x00, // permanent, name, pad byte
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(BuildSetRequest(kDevice, kXid, MakeBlockList(CSetNameOfStationReq("abc", true))), expected);
}

TEST(DcpFrame, SetWithTwoBlocksPlacesTheSecondAfterThePad)
{
    // The first block takes 4 + 5 bytes and a pad, so the second starts at offset 10 of the block
    // area, and 10 + 8 gives the 18. Passing false for the name changes its qualifier from 0x0001
    // to 0x0000.
    const Bytes expected{0x00, 0x1B, 0x1B, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x81, 0x00, 0x00, 0x00, 0x88, 0x92, 0xFE, 0xFD,
                         0x04, 0x00, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x12, // DCPDataLength 18
                         0x02, 0x02, 0x00, 0x05, 0x00, 0x00, 'a',  'b',  'c',  0x00, // temporary name and pad
                         0x05, 0x03, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00,             // signal 0x0100
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(
        BuildSetRequest(kDevice, kXid, MakeBlockList(CSetNameOfStationReq("abc", false), CSignalRequest(1))),
        expected);
}

TEST(DcpFrame, GetOfDhcpClientIdNamesTheBlockOnly)
{
    // A Get sends option and suboption without a length field, so the one block adds 2 bytes and
    // 32 zeros follow.
    const Bytes expected{0x00, 0x1B, 0x1B, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x81, 0x00, 0x00, 0x00, 0x88, 0x92, 0xFE, 0xFD, 0x03, 0x00,
                         0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x02, // ResponseDelay 0, DCPDataLength 2
                         0x03, 0x3D,                                     // DHCP client ID
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(BuildGetRequest(kDevice, kXid, MakeBlockList(DhcpClientIdQuery())), expected);
}

TEST(DcpFrame, LongSetFrameIsNotPaddedTo64)
{
    const Bytes id{'c', 'l', 'i'};
    const auto frame = BuildSetRequest(kDevice, kXid, MakeBlockList(CSetDHCPOption(0, id, true)));
    // The block is 4 header bytes plus 0xF6 (246), in total 250, which is the 0xFA in
    // DCPDataLength. It is as long for this 3-byte id as for the 240-byte ids in the next test.
    ASSERT_EQ(frame.size(), 30u + 250u);
    EXPECT_EQ(
        Bytes(frame.begin() + 28, frame.begin() + 44),
        (Bytes{0x00, 0xFA, 0x03, 0x3D, 0x00, 0xF6, 0x00, 0x01, 0x3D, 0x04, 0x00, 0x00, 'c', 'l', 'i', 0x00}));
    // The unused rest of the fixed-size block has to be zero up to the end, here 236 bytes.
    EXPECT_EQ(Bytes(frame.begin() + 44, frame.end()), Bytes(frame.size() - 44, 0));
}

TEST(DcpFrame, BlocksBeyondOneEthernetFrameGiveNoFrame)
{
    // The same list is passed to three builds and only shortened in between, so a build must leave
    // its blocks intact.
    BlockList blocks;
    for (int i = 0; i < 7; ++i)
        blocks.push_back(std::make_unique<CSetDHCPOption>(0, Bytes(240, 'x'), true)); // 7 x 250 bytes
    // Too much data shows as an empty frame, not as a shortened one, so a caller has to test for
    // empty before sending.
    EXPECT_TRUE(BuildSetRequest(kDevice, kXid, blocks).empty());
    blocks.pop_back(); // 1500 bytes is more than the 1490 that fit
    EXPECT_TRUE(BuildSetRequest(kDevice, kXid, blocks).empty());
    // Five blocks are 1250 bytes and fit; with the 30 header bytes the frame has 1280.
    blocks.pop_back();
    EXPECT_EQ(BuildSetRequest(kDevice, kXid, blocks).size(), 30u + 1250u);
}

TEST(DcpFrame, AcceptsAnswersWithAndWithoutVlanTag)
{
    // Block 5/4 with length 3: the option and suboption it answers for, then the result 0. The
    // eighth byte is the pad.
    const Bytes response{0x05, 0x04, 0x00, 0x03, 0x02, 0x02, 0x00, 0x00};
    for (const bool vlan : {false, true}) {
        SCOPED_TRACE(vlan ? "tagged" : "untagged");
        const auto frame = answerFrame({.vlan = vlan, .blocks = response});
        const auto answer = AcceptAnswer(frame, kFrameIdGetSet);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->source, kDevice);
        EXPECT_EQ(answer->serviceId, kServiceSet);
        EXPECT_EQ(answer->xid, kXid);
        EXPECT_EQ(answer->dcpDataLength, 8);
        // The block area is a view into the frame and no copy, so the frame must outlive the
        // answer.
        EXPECT_EQ(answer->blockArea.data(), frame.data() + (vlan ? 30 : 26));
        EXPECT_EQ(Bytes(answer->blockArea.begin(), answer->blockArea.end()), response);
    }
}

TEST(DcpFrame, AnAnswerThatSaysNotSupportedIsAnAnswer)
{
    // As a device stack refuses a service it does not offer: the header and no blocks.
    for (const bool vlan : {false, true}) {
        SCOPED_TRACE(vlan ? "tagged" : "untagged");
        const auto frame = answerFrame({.vlan = vlan, .serviceType = kServiceTypeNotSupported});
        const auto answer = AcceptAnswer(frame, kFrameIdGetSet);
        // Acceptance says only that the frame answers us. Whether the service succeeded is left to
        // the caller, who has to look at serviceType.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->serviceType, kServiceTypeNotSupported);
        EXPECT_EQ(answer->source, kDevice);
        EXPECT_EQ(answer->xid, kXid);
        EXPECT_TRUE(answer->blockArea.empty());
    }
}

TEST(DcpFrame, DropsFramesThatAreNoAnswerToUs)
{
    const Bytes block{0x05, 0x04, 0x00, 0x03, 0x02, 0x02, 0x00, 0x00};
    struct Case {
        const char* name;
        Bytes frame;
        uint16_t expectedFrameId;
    };
    // 26 header bytes and 8 block bytes; the last two cases cut it after 14 and after 25, the
    // latter one byte short of a full header.
    const auto full = answerFrame({.blocks = block});
    // Where answerFrame is used, the fields not named keep values that pass, so a failure points
    // at the check that is missing. The EtherType is tried behind a tag as well, because there it
    // has to be read 4 bytes later. A Set answer that is fine for kFrameIdGetSet is dropped when
    // an Identify answer is awaited.
    const Case cases[] = {
        {"Multicast", answerFrame({.destination = kIdentifyMulticast, .blocks = block}), kFrameIdGetSet},
        {"Broadcast", answerFrame({.destination = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, .blocks = block}),
         kFrameIdGetSet},
        {"OtherEtherType", answerFrame({.etherType = 0x0800, .blocks = block}), kFrameIdGetSet},
        {"OtherEtherTypeBehindTag", answerFrame({.vlan = true, .etherType = 0x0800, .blocks = block}),
         kFrameIdGetSet},
        {"ServiceTypeRequest", answerFrame({.serviceType = 0, .blocks = block}), kFrameIdGetSet},
        {"ServiceTypeTwo", answerFrame({.serviceType = 2, .blocks = block}), kFrameIdGetSet},
        {"ServiceTypeFour", answerFrame({.serviceType = 4, .blocks = block}), kFrameIdGetSet},
        {"IdentifyAnswerForGetSet", answerFrame({.frameId = kFrameIdIdentifyAnswer, .blocks = block}),
         kFrameIdGetSet},
        {"SetAnswerForIdentify", answerFrame({.blocks = block}), kFrameIdIdentifyAnswer},
        {"Empty", {}, kFrameIdGetSet},
        {"EthernetHeaderOnly", Bytes(full.begin(), full.begin() + 14), kFrameIdGetSet},
        {"DcpHeaderCut", Bytes(full.begin(), full.begin() + 25), kFrameIdGetSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(AcceptAnswer(c.frame, c.expectedFrameId).has_value());
    }
}

TEST(DcpFrame, BlockAreaNeverReachesPastTheCapturedBytes)
{
    struct Case {
        const char* name;
        Bytes frame;
        size_t areaSize;
    };
    const Bytes response{0x05, 0x04, 0x00, 0x03, 0x02, 0x02, 0x00, 0x00};
    // The area is the smaller of the announced length and the bytes present. PaddedTo60 announces
    // 8 with 34 bytes behind the header and gives 8; LengthBeyondFrame announces 1024 with 8
    // present and also gives 8.
    const Case cases[] = {
        // A virtual link delivers the 34 bytes as sent, without padding to 60.
        {"UnpaddedSetAnswer", answerFrame({.blocks = response}), 8},
        {"PaddedTo60", concat({answerFrame({.blocks = response}), Bytes(26, 0)}), 8},
        {"LengthBeyondFrame", answerFrame({.dcpDataLength = 0x0400, .blocks = response}), 8},
        {"HeaderButNoBlocks", answerFrame({.dcpDataLength = 8, .blocks = {}}), 0},
        {"PadByteNotCaptured", answerFrame({.dcpDataLength = 8, .blocks = {0x05, 0x04, 0x00, 0x03, 2, 2, 0}}),
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = AcceptAnswer(c.frame, kFrameIdGetSet);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->blockArea.size(), c.areaSize);
        EXPECT_LE(answer->blockArea.data() + answer->blockArea.size(), c.frame.data() + c.frame.size());
        // The length passed on may be larger than the area, so ParseBlocks has to respect both
        // limits.
        const auto blocks = ParseBlocks(answer->blockArea, answer->dcpDataLength);
        // 4 header bytes and 3 of data make a complete block, so 7 bytes are enough without the
        // pad.
        EXPECT_EQ(blocks.size(), c.areaSize >= 7 ? 1u : 0u);
    }
}

TEST(DcpFrame, ParseBlocksSplitsTheBlockArea)
{
    const Bytes ip{0x01, 0x02, 0x00, 0x0E, 0x00, 0x01, 192, 168, 0, 10, 255, 255, 255, 0, 192, 168, 0, 1};
    const Bytes name{0x02, 0x02, 0x00, 0x05, 0x00, 0x00, 'a', 'b', 'c'};
    const Bytes role{0x02, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00};
    const Bytes unknown{0x80, 0x01, 0x00, 0x01, 0x7F};
    // Longer than a block keeps in place.
    const Bytes type = concat({{0x02, 0x01, 0x00, 0x30}, Bytes(0x30, 'x')});
    struct Case {
        const char* name;
        Bytes area;
        uint16_t dcpDataLength;
        std::vector<Bytes> expected;
    };
    // Parsing stops at the first block that does not fit wholly and keeps the ones before it. With
    // 18 + 6 bytes announced, the 9-byte name does not fit behind the 18-byte ip, so only ip
    // remains. The pad after an odd block is skipped and belongs to no block (9 + 1 + 8 = 18), and
    // it may be absent after the last one (18 + 9 = 27).
    const Case cases[] = {
        {"Empty", {}, 0, {}},
        {"OneBlock", ip, 18, {ip}},
        {"OddBlockIsPadded", concat({name, {0x00}, role}), 18, {name, role}},
        {"UnknownBlocksAreKept", concat({unknown, {0x00}, ip}), 24, {unknown, ip}},
        {"LengthEndsInSecondBlock", concat({ip, name}), 18 + 6, {ip}},
        {"SecondBlockPointsPastTheArea", concat({ip, {0x02, 0x02, 0x01, 0x00, 0x00}}), 23, {ip}},
        {"LessThanAHeaderLeft", concat({ip, {0x02, 0x02, 0x00}}), 21, {ip}},
        {"LastOddBlockWithoutPad", concat({ip, name}), 27, {ip, name}},
        {"LengthBeyondTheBytes", concat({ip, name}), 0xFFFF, {ip, name}},
        {"LengthShorterThanTheBytes", concat({ip, role}), 18, {ip}},
        {"FirstBlockInvalid", {0x02, 0x02, 0x00, 0x09, 0x00}, 5, {}},
        {"LongBlockBetweenShortOnes", concat({name, {0x00}, type, role}), 70, {name, type, role}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blockBytes(ParseBlocks(c.area, c.dcpDataLength)), c.expected);
    }
    // Block objects used again, whatever answer they held before, give the same blocks.
    BlockList blocks;
    // Holds used block objects for ParseBlocksReusing to draw on.
    BlockList spare;
    // The second round starts with the objects of all cases from the first, so bytes left over
    // from a longer block would show up in a shorter one.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ParseBlocksReusing(c.area, c.dcpDataLength, blocks, spare);
            EXPECT_EQ(blockBytes(blocks), c.expected);
            // Moving leaves empty pointers behind in blocks, which is not cleared here; the next
            // call has to replace its whole content.
            for (auto& block : blocks)
                spare.push_back(std::move(block));
        }
    }
}

TEST(DcpFrame, IdentifyAnswerParsesFromItsHeaderOnBothForms)
{
    const Bytes name{0x02, 0x02, 0x00, 0x07, 0x00, 0x00, 'p', 'l', 'c', '-', '1'};
    const Bytes role{0x02, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00};
    for (const bool vlan : {false, true}) {
        SCOPED_TRACE(vlan ? "tagged" : "untagged");
        // The 11-byte name needs a pad before the role block, so the area has 4 + 7 + 1 + 8 = 20
        // bytes.
        const auto frame = answerFrame({.vlan = vlan,
                                        .frameId = kFrameIdIdentifyAnswer,
                                        .serviceId = kServiceIdentify,
                                        .blocks = concat({name, {0x00}, role})});
        const auto answer = AcceptAnswer(frame, kFrameIdIdentifyAnswer);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(blockBytes(ParseBlocks(answer->blockArea, answer->dcpDataLength)),
                  (std::vector<Bytes>{name, role}));
    }
}

TEST(DcpFrame, ASetAnswerCutInsideItsResultBlockIsNoSuccess)
{
    // The two differ in the seventh byte alone, the result: 0 against 3. A block cut before it has
    // said nothing about success.
    const Bytes ok{0x05, 0x04, 0x00, 0x03, 0x01, 0x02, 0x00, 0x00};
    const Bytes refused{0x05, 0x04, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00};
    struct Case {
        const char* name;
        Bytes area;
        uint16_t dcpDataLength;
        HRESULT result;
    };
    // An answer without blocks counts as S_OK, so a cut block must not simply be dropped as
    // ParseBlocks does, or it would pass for success. Length 7 is complete without the pad, while
    // 6 lacks the result. In SecondBlockCut the 8 good bytes of the first block do not outweigh
    // the 6 of the second.
    const Case cases[] = {
        {"NoBlockAtAll", {}, 0, S_OK},
        {"Complete", ok, 7, S_OK},
        {"CompleteWithItsPad", ok, 8, S_OK},
        {"Refused", refused, 7, HRESULT(0x80048004)},
        {"LengthEndsAfterOptionAndSuboption", ok, 6, HRESULT(0x80048007)},
        {"LengthEndsInTheHeader", ok, 3, HRESULT(0x80048007)},
        {"FrameShorterThanItsLength", Bytes(ok.begin(), ok.begin() + 6), 7, HRESULT(0x80048007)},
        {"SecondBlockCut", concat({ok, Bytes(refused.begin(), refused.begin() + 6)}), 14,
         HRESULT(0x80048007)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultFromAnswer(false, ParseSetAnswerBlocks(c.area, c.dcpDataLength)), c.result);
    }
}
