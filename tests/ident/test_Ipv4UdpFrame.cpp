#include "ident/Ipv4UdpFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace dravon;

namespace
{

const std::vector<uint8_t> kPayload{'Z', 'O', 'K', 'A', 1, 2, 3};

std::vector<uint8_t> goodPacket()
{
    return buildIpv4Udp(0xC0A84D05, 0xFFFFFFFF, 25383, 25384, kPayload, 7);
}

void refreshHeaderChecksum(std::vector<uint8_t>& p)
{
    p[10] = p[11] = 0;
    const uint16_t sum = internetChecksum(std::span(p).first(20));
    p[10] = static_cast<uint8_t>(sum >> 8);
    p[11] = static_cast<uint8_t>(sum);
}

} // namespace

TEST(Ipv4UdpFrame, BuildsAndParsesAWholeDatagram)
{
    const auto p = goodPacket();
    ASSERT_EQ(p.size(), 20u + 8u + kPayload.size());
    EXPECT_EQ(p[0], 0x45);
    EXPECT_EQ(p[9], 17);
    const auto v = parseIpv4Udp(p);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->source, 0xC0A84D05u);
    EXPECT_EQ(v->destination, 0xFFFFFFFFu);
    EXPECT_EQ(v->sourcePort, 25383);
    EXPECT_EQ(v->destinationPort, 25384);
    EXPECT_EQ(std::vector<uint8_t>(v->payload.begin(), v->payload.end()), kPayload);
    // The UDP checksum over the pseudo header verifies to zero.
    uint32_t pseudo = 0xC0A8 + 0x4D05 + 0xFFFF + 0xFFFF + 17 + 15;
    EXPECT_EQ(internetChecksum(std::span(p).subspan(20), pseudo), 0);
}

TEST(Ipv4UdpFrame, IgnoresLinkPadding)
{
    auto p = goodPacket();
    p.resize(60, 0);
    const auto v = parseIpv4Udp(p);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->payload.size(), kPayload.size());
}

namespace
{

struct BadCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
};

} // namespace

class Ipv4UdpFrameBad : public testing::TestWithParam<BadCase>
{
};

TEST_P(Ipv4UdpFrameBad, IsRejected)
{
    auto p = goodPacket();
    GetParam().spoil(p);
    EXPECT_FALSE(parseIpv4Udp(p));
}

INSTANTIATE_TEST_SUITE_P(Cases, Ipv4UdpFrameBad,
                         testing::Values(BadCase{"empty", [](auto& p) { p.clear(); }},
                                         BadCase{"shortHeader", [](auto& p) { p.resize(19); }},
                                         BadCase{"ipv6", [](auto& p) { p[0] = 0x65; }},
                                         BadCase{"headerLengthTooSmall",
                                                 [](auto& p) {
                                                     p[0] = 0x44;
                                                     refreshHeaderChecksum(p);
                                                 }},
                                         BadCase{"headerLengthBeyondPacket", [](auto& p) { p[0] = 0x4F; }},
                                         BadCase{"badChecksum", [](auto& p) { p[10] ^= 1; }},
                                         BadCase{"tcp",
                                                 [](auto& p) {
                                                     p[9] = 6;
                                                     refreshHeaderChecksum(p);
                                                 }},
                                         BadCase{"moreFragments",
                                                 [](auto& p) {
                                                     p[6] = 0x20;
                                                     refreshHeaderChecksum(p);
                                                 }},
                                         BadCase{"fragmentOffset",
                                                 [](auto& p) {
                                                     p[7] = 0x01;
                                                     refreshHeaderChecksum(p);
                                                 }},
                                         BadCase{"totalLengthBeyondPacket", [](auto& p) { p.pop_back(); }},
                                         BadCase{"udpLengthTooSmall", [](auto& p) { p[25] = 7; }},
                                         BadCase{"udpLengthBeyondPacket", [](auto& p) { p[25] = 0x40; }}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Ipv4UdpFrame, EthernetFrameHeader)
{
    const std::array<uint8_t, 6> dst{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::array<uint8_t, 6> src{2, 0, 0, 0, 0, 1};
    const auto f = buildEthernetFrame(dst, src, kEtherTypeIpv4, kPayload);
    ASSERT_EQ(f.size(), 14 + kPayload.size());
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[6], 2);
    EXPECT_EQ(f[11], 1);
    EXPECT_EQ(f[12], 0x08);
    EXPECT_EQ(f[13], 0x00);
    EXPECT_EQ(f[14], 'Z');
}
