#include "ident/VintrelPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dravon;

namespace
{

std::vector<uint8_t> hexBytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Expected packet: the given prefix (hex) followed by zeros, with the listed patches.
VintrelBytes expected(const std::string& head,
                      std::initializer_list<std::pair<std::size_t, std::string>> patches = {})
{
    VintrelBytes b{};
    const auto h = hexBytes(head);
    std::copy(h.begin(), h.end(), b.begin());
    for (const auto& [at, hex] : patches) {
        const auto p = hexBytes(hex);
        std::copy(p.begin(), p.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return b;
}

const VintrelKey kKey{0x00, 0x00, 0x12, 0x34};
constexpr uint32_t kSender = 0x0A010001; // 10.1.0.1

} // namespace

TEST(VintrelPacket, IdentifyRequestBytes)
{
    // magic, generation 1000, command 1, key, flags 0x60, result 0, sender, reply port 25384
    EXPECT_EQ(buildIdentifyRequest(kKey, kSender),
              expected("5A4F4B41 000003E8 00000001 00001234 00000060 00000000 "
                       "0A010001 00006328"));
}

TEST(VintrelPacket, SignalRequestBytes)
{
    EXPECT_EQ(buildSignalRequest(kKey, kSender, 4711, 0x0102),
              expected("5A4F4B41 000003E8 00000001 00001234 00000066 00000000 0A010001 00006328",
                       {{42, "00001267 00000102"}}));
}

TEST(VintrelPacket, SetRequestBytes)
{
    VintrelSetFields f;
    f.ipAddress = 0xC0A84D05; // 192.168.77.5
    f.subnetMask = 0xFFFFFF00;
    f.mac = {0x00, 0x30, 0xDE, 0x01, 0x02, 0x03};
    f.serialNumber = 4711;
    f.deviceClass = 0x0102;
    EXPECT_EQ(buildSetRequest(kKey, kSender, f),
              expected("5A4F4B41 000003E8 00000003 00001234 0000207E 00000000 0A010001 00006328 C0A84D05 "
                       "0030DE010203 00001267 00000102",
                       {{114, "FFFFFF00"}}));
}

TEST(VintrelPacket, SetRequestCarriesANameOnlyWhenItFits)
{
    VintrelSetFields f;
    f.name = "Station";
    auto withName = buildSetRequest(kKey, kSender, f);
    EXPECT_EQ(withName[19], 0x7F); // flag 0x01 joins 0x207E
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&withName[50]), 7), "Station");

    f.name = std::string(65, 'x');
    auto tooLong = buildSetRequest(kKey, kSender, f);
    EXPECT_EQ(tooLong[19], 0x7E);
    EXPECT_EQ(tooLong[50], 0);

    f.name = std::string(64, 'y'); // exactly fills the field, no terminator
    auto full = buildSetRequest(kKey, kSender, f);
    EXPECT_EQ(full[113], 'y');
    EXPECT_EQ(decodeVintrelPacket(full)->name, std::string(64, 'y'));
}

TEST(VintrelPacket, ResultCodeKeepsTheWireBytesInMemoryOrder)
{
    // A device code 0x3C sent big-endian is the system's 0x3C000000.
    auto b = expected("5A4F4B41 000003E8 00000004 00001234 00000080 0000003C");
    const auto p = decodeVintrelPacket(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->resultCode, 0x3C000000u);
    EXPECT_EQ(encodeVintrelPacket(*p), b);
}

namespace
{

struct Word114Case {
    const char* name;
    uint32_t flags;
    uint32_t mask;
    uint32_t reference;
};

} // namespace

class VintrelWord114 : public testing::TestWithParam<Word114Case>
{
};

TEST_P(VintrelWord114, MaskAndReferenceShareTheLastFourBytes)
{
    const auto& c = GetParam();
    VintrelBytes b = expected("5A4F4B41 000003E8 00000002 00001234", {{114, "FFFF0012"}});
    b[16] = static_cast<uint8_t>(c.flags >> 24);
    b[17] = static_cast<uint8_t>(c.flags >> 16);
    b[18] = static_cast<uint8_t>(c.flags >> 8);
    b[19] = static_cast<uint8_t>(c.flags);
    const auto p = decodeVintrelPacket(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->subnetMask, c.mask);
    EXPECT_EQ(p->referenceId, c.reference);
}

INSTANTIATE_TEST_SUITE_P(Flags, VintrelWord114,
                         testing::Values(Word114Case{"none", 0, 0, 0},
                                         Word114Case{"mask", 0x2000, 0xFFFF0012, 0},
                                         Word114Case{"reference", 0x8000, 0, 0xFFFF0012},
                                         Word114Case{"both", 0xA000, 0xFFFF0012, 0xFFFF0012}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(VintrelPacket, FieldsWithoutTheirFlagDecodeAsZero)
{
    VintrelPacket full;
    full.command = VintrelIdentifyAnswer;
    full.key = kKey;
    full.flags = 0xFF | VintrelFlagSubnetMask;
    full.resultCode = 7;
    full.senderAddress = 1;
    full.replyPort = 2;
    full.ipAddress = 3;
    full.mac = {1, 2, 3, 4, 5, 6};
    full.serialNumber = 4;
    full.deviceClass = 5;
    full.name = "Name";
    full.subnetMask = 6;
    auto bytes = encodeVintrelPacket(full);
    EXPECT_EQ(decodeVintrelPacket(bytes), full);

    bytes[19] = 0; // flags 0x2000 only: every other field must read as zero
    const auto bare = decodeVintrelPacket(bytes);
    ASSERT_TRUE(bare);
    VintrelPacket want;
    want.command = VintrelIdentifyAnswer;
    want.key = kKey;
    want.flags = VintrelFlagSubnetMask;
    want.subnetMask = 6;
    EXPECT_EQ(*bare, want);
}

TEST(VintrelPacket, NameIsCutAtTheFirstZero)
{
    VintrelBytes b = expected("5A4F4B41 000003E8 00000002 00001234 00000001", {{50, "41420043"}});
    EXPECT_EQ(decodeVintrelPacket(b)->name, "AB");
}

TEST(VintrelPacket, RejectsShortDatagramsAndWrongMagic)
{
    const VintrelBytes good = buildIdentifyRequest(kKey, kSender);
    EXPECT_TRUE(decodeVintrelPacket(good));
    EXPECT_FALSE(decodeVintrelPacket(std::span(good).first(kVintrelPacketSize - 1)));
    EXPECT_FALSE(decodeVintrelPacket({}));
    VintrelBytes bad = good;
    bad[3] = 'B';
    EXPECT_FALSE(decodeVintrelPacket(bad));
    // Longer datagrams: the first 118 bytes count.
    std::vector<uint8_t> longer(good.begin(), good.end());
    longer.resize(1500, 0xEE);
    EXPECT_TRUE(decodeVintrelPacket(longer));
}

TEST(VintrelPacket, AnswerMatchNeedsMagicCommandKeyAndLength)
{
    VintrelPacket a;
    a.command = VintrelIdentifyAnswer;
    a.key = kKey;
    const auto bytes = encodeVintrelPacket(a);
    EXPECT_TRUE(isVintrelAnswer(bytes, VintrelIdentifyAnswer, kKey));
    EXPECT_FALSE(isVintrelAnswer(bytes, VintrelSetAnswer, kKey));
    EXPECT_FALSE(isVintrelAnswer(bytes, VintrelIdentifyAnswer, VintrelKey{0, 0, 0x12, 0x35}));
    EXPECT_FALSE(isVintrelAnswer(std::span(bytes).first(100), VintrelIdentifyAnswer, kKey));
    auto badMagic = bytes;
    badMagic[0] = 'X';
    EXPECT_FALSE(isVintrelAnswer(badMagic, VintrelIdentifyAnswer, kKey));
}

TEST(VintrelPacket, KeyIsWrittenBigEndian)
{
    EXPECT_EQ(vintrelKeyFromValue(32767), (VintrelKey{0, 0, 0x7F, 0xFF}));
}
