#include "dcp/CPduData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace dravon::DCP;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes written(const CPduData& block)
{
    Bytes out(block.GetHeaderSize() + block.GetLength(), 0xEE);
    EXPECT_TRUE(block.Write(out));
    return out;
}

Bytes withZeros(Bytes bytes, size_t total)
{
    bytes.resize(total, 0);
    return bytes;
}

struct BlockCase {
    const char* name;
    std::shared_ptr<CPduData> block;
    Bytes expected; // header and data as written
};

std::vector<BlockCase> blockCases()
{
    const Bytes longId{'i', 'd', '-', '1'};
    return {
        {"IdentifyAll", std::make_shared<CIdentifyAllPdu>(), {0xFF, 0xFF, 0x00, 0x00}},
        {"IpPermanent",
         std::make_shared<CSetIpAddressReq>(0xC0A8000Au, 0xFFFFFF00u, 0xC0A80001u, true),
         {0x01, 0x02, 0x00, 0x0E, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8,
          0x00, 0x01}},
        {"IpTemporary",
         std::make_shared<CSetIpAddressReq>(0x0A000001u, 0xFF000000u, 0u, false),
         {0x01, 0x02, 0x00, 0x0E, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00}},
        {"NameThreeLetters",
         std::make_shared<CSetNameOfStationReq>("abc", true),
         {0x02, 0x02, 0x00, 0x05, 0x00, 0x01, 'a', 'b', 'c'}},
        {"NameEndsAtZeroByte",
         std::make_shared<CSetNameOfStationReq>(std::string("ab\0cd", 5), false),
         {0x02, 0x02, 0x00, 0x04, 0x00, 0x00, 'a', 'b'}},
        {"DhcpShortByMac",
         std::make_shared<CSetDHCPOption>(1, true),
         {0x03, 0x3D, 0x00, 0x06, 0x00, 0x01, 0x3D, 0x01, 0x00, 0x01}},
        {"DhcpShortByNameTemporary",
         std::make_shared<CSetDHCPOption>(0, false),
         {0x03, 0x3D, 0x00, 0x06, 0x00, 0x00, 0x3D, 0x01, 0x00, 0x00}},
        {"DhcpLong", std::make_shared<CSetDHCPOption>(0, longId, true),
         withZeros({0x03, 0x3D, 0x00, 0xF6, 0x00, 0x01, 0x3D, 0x05, 0x00, 0x00, 'i', 'd', '-', '1'},
                   4 + 246)},
        {"Signal", std::make_shared<CSignalRequest>(1), {0x05, 0x03, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00}},
        {"FactoryReset",
         std::make_shared<CPduData>(FactoryResetBlock()),
         {0x05, 0x05, 0x00, 0x02, 0x00, 0x00}},
        {"DhcpClientIdQuery", std::make_shared<CPduData>(DhcpClientIdQuery()), {0x03, 0x3D, 0x00, 0x00}},
    };
}

} // namespace

TEST(CPduData, RequestBlocksWriteTheirExactBytes)
{
    for (const auto& c : blockCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(*c.block), c.expected);
        EXPECT_EQ(c.block->GetHeaderSize(), 4);
        EXPECT_EQ(c.block->GetLength(), c.expected.size() - 4);
        EXPECT_EQ(c.block->GetPaddedLength(), (c.expected.size() - 4 + 1) / 2 * 2);
        EXPECT_TRUE(c.block->IsValid());
    }
}

TEST(CPduData, NameIsCutAt240Bytes)
{
    const CSetNameOfStationReq block(std::string(300, 'n'), true);
    ASSERT_EQ(block.GetLength(), 2 + 240);
    EXPECT_EQ(block.Data()[241], 'n');
}

TEST(CPduData, LongClientIdIsCutAt240BytesAndCountsTheBytesSent)
{
    const Bytes id(300, 'c');
    const CSetDHCPOption block(0, id, false);
    const auto data = block.Data();
    ASSERT_EQ(data.size(), 246u);
    EXPECT_EQ(data[3], 241); // 240 + 1, low byte first
    EXPECT_EQ(data[4], 0);
    EXPECT_EQ(data[245], 'c');
}

TEST(CPduData, WriteIntoTooSmallBufferWritesNothing)
{
    const CSignalRequest block(1);
    Bytes out(7, 0xEE);
    EXPECT_FALSE(block.Write(out));
    EXPECT_EQ(out, Bytes(7, 0xEE));
    Bytes one(1, 0xEE);
    EXPECT_FALSE(block.CPduBase::Write(one));
    EXPECT_EQ(one, Bytes(1, 0xEE));
}

TEST(CPduData, ParsesOneReceivedBlock)
{
    struct Case {
        const char* name;
        Bytes received;
        bool valid;
        Bytes data;
    };
    const Case cases[] = {
        {"Empty", {}, false, {}},
        {"HeaderCut", {0x02, 0x02, 0x00}, false, {}},
        {"NoData", {0x05, 0x04, 0x00, 0x00}, true, {}},
        {"ExactFit", {0x02, 0x04, 0x00, 0x03, 0x00, 0x00, 0x02}, true, {0x00, 0x00, 0x02}},
        {"MoreBytesFollow", {0x02, 0x04, 0x00, 0x01, 0x07, 0x00, 0xAA}, true, {0x07}},
        {"LengthPastEnd", {0x02, 0x02, 0x00, 0x05, 0x00, 0x00, 'a', 'b'}, false, {}},
        {"LengthHuge", {0x02, 0x02, 0xFF, 0xFF, 0x00}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CPduData block{std::span<const uint8_t>(c.received)};
        EXPECT_EQ(block.IsValid(), c.valid);
        EXPECT_EQ(Bytes(block.Data().begin(), block.Data().end()), c.data);
    }
}

TEST(CPduData, OddLengthPadsToEven)
{
    EXPECT_EQ(CPduData(2, 2, Bytes(5)).GetPaddedLength(), 6);
    EXPECT_EQ(CPduData(2, 2, Bytes(6)).GetPaddedLength(), 6);
    EXPECT_EQ(CPduData(2, 2).GetPaddedLength(), 0);
    // The longest block still has a padded length that fits 16 bits.
    EXPECT_EQ(CPduData(2, 2, Bytes(0x10000)).GetLength(), CPduData::kMaxLength);
}

TEST(CPduData, CopiedListOwnsItsOwnData)
{
    auto original = MakeBlockList(CSetNameOfStationReq("abc", true), CSignalRequest(1));
    const auto copy = CopyBlocks(original);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_NE(copy[0]->Data().data(), original[0]->Data().data());
    original.clear();
    EXPECT_EQ(written(*copy[0]), (Bytes{0x02, 0x02, 0x00, 0x05, 0x00, 0x01, 'a', 'b', 'c'}));
    EXPECT_EQ(written(*copy[1]), (Bytes{0x05, 0x03, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00}));
}
