#include "capture/CaptureWire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

using namespace dravon;
using namespace dravon::wire;

namespace
{

std::vector<uint8_t> bytesOf(const WireRequest& w)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&w);
    return {b, b + sizeof w};
}

const Request kOpen{RequestType::Open, ChannelKind::Dcp, 0, {8192, 1}, "enp3s0"};

TEST(CaptureWire, EveryRequestAHelperServesReadsBackAsWritten)
{
    const Request rows[] = {
        kOpen,
        {RequestType::Open, ChannelKind::Arp, 0, {256, 0}, "eth0"},
        {RequestType::Open, ChannelKind::Dcp, 0, {8192, 0, 8}, "veth1"},
        {RequestType::Open, ChannelKind::VintrelAnswers, 0, {8192, 0}, "br-lan.10"},
        {RequestType::Open, ChannelKind::Dcp, 0, {kMaxBufferKiB, kMaxBlockMs}, "abcdefghijklmno"},
        {RequestType::Check, ChannelKind::Dcp, 0, {0, 0, 0}, ""},
        {RequestType::Drops, ChannelKind::Dcp, 7, {0, 0, 0}, ""},
    };
    for (const Request& r : rows) {
        SCOPED_TRACE(r.adapter + " " + std::to_string(int(r.type)));
        const auto decoded = decodeRequest(bytesOf(encodeRequest(r)));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, r);
    }
}

TEST(CaptureWire, AnythingButAWholeWellFormedRequestIsRefused)
{
    static const struct {
        const char* name;
        void (*spoil)(WireRequest&);
    } rows[] = {
        {"another magic", [](WireRequest& w) { w.magic = 0x12345678; }},
        {"an unknown type", [](WireRequest& w) { w.type = 9; }},
        {"an unknown kind", [](WireRequest& w) { w.kind = 4; }},
        {"no kind", [](WireRequest& w) { w.kind = 0; }},
        {"padding set", [](WireRequest& w) { w.zero = 1; }},
        {"a channel on an open", [](WireRequest& w) { w.channel = 3; }},
        {"a ring too small", [](WireRequest& w) { w.bufferKiB = kMinBufferKiB - 1; }},
        {"a ring too large", [](WireRequest& w) { w.bufferKiB = kMaxBufferKiB + 1; }},
        {"a negative block time", [](WireRequest& w) { w.blockMs = -1; }},
        {"a block time too long", [](WireRequest& w) { w.blockMs = kMaxBlockMs + 1; }},
        {"a negative gathering", [](WireRequest& w) { w.gatherMs = -1; }},
        {"a gathering too long", [](WireRequest& w) { w.gatherMs = kMaxBlockMs + 1; }},
        {"no adapter", [](WireRequest& w) { std::memset(w.adapter, 0, sizeof w.adapter); }},
        {"a name without its end", [](WireRequest& w) { std::memset(w.adapter, 'a', sizeof w.adapter); }},
        {"bytes after the name", [](WireRequest& w) { w.adapter[10] = 'x'; }},
        {"a path", [](WireRequest& w) { std::memcpy(w.adapter, "../eth0", 8); }},
        {"a colon", [](WireRequest& w) { std::memcpy(w.adapter, "eth0:1", 7); }},
        {"white space", [](WireRequest& w) { std::memcpy(w.adapter, "eth 0", 6); }},
        {"a dot", [](WireRequest& w) { std::memcpy(w.adapter, ".\0\0\0\0\0\0", 7); }},
        {"a control character", [](WireRequest& w) { std::memcpy(w.adapter, "eth\x01", 5); }},
        {"a check with an adapter", [](WireRequest& w) { w.type = uint8_t(RequestType::Check); }},
    };
    for (const auto& row : rows) {
        WireRequest w = encodeRequest(kOpen);
        row.spoil(w);
        EXPECT_FALSE(decodeRequest(bytesOf(w))) << row.name;
    }
    const auto whole = bytesOf(encodeRequest(kOpen));
    EXPECT_FALSE(decodeRequest(std::span(whole).first(whole.size() - 1))) << "one byte short";
    auto longer = whole;
    longer.push_back(0);
    EXPECT_FALSE(decodeRequest(longer)) << "one byte more";
    EXPECT_FALSE(decodeRequest({})) << "empty";
}

// Frames written out byte by byte: destination, source, EtherType, then the body.
TEST(CaptureWire, OnlyDcpAndArpRequestsFromTheAdapterItselfGoOut)
{
    const std::array<uint8_t, 6> own{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::vector<uint8_t> dcpMulticast{0x01, 0x0E, 0xCF, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> broadcast(6, 0xFF);
    const std::vector<uint8_t> self(own.begin(), own.end());
    const std::vector<uint8_t> other{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    const auto frame = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> f;
        for (const auto& p : parts)
            f.insert(f.end(), p.begin(), p.end());
        return f;
    };
    const std::vector<uint8_t> identify(10, 0); // a DCP header's length of body
    // ARP: hardware 1, protocol 0x0800, lengths 6 and 4, then the operation
    const auto arp = [&](uint16_t op, const std::vector<uint8_t>& sender) {
        std::vector<uint8_t> a{0x00, 0x01, 0x08, 0x00, 6, 4, uint8_t(op >> 8), uint8_t(op)};
        a.insert(a.end(), sender.begin(), sender.end());
        a.insert(a.end(), 4 + 6 + 4, 0); // sender IP 0.0.0.0, target MAC, target IP
        return a;
    };
    static const std::vector<uint8_t> tooLong(1519, 0);
    const struct {
        const char* name;
        ChannelKind kind;
        std::vector<uint8_t> frame;
        int verdict;
    } rows[] = {
        {"DCP Identify", ChannelKind::Dcp, frame({dcpMulticast, self, {0x88, 0x92}, identify}), 0},
        {"DCP to a device", ChannelKind::Dcp, frame({other, self, {0x88, 0x92}, identify}), 0},
        {"DCP behind a VLAN tag", ChannelKind::Dcp,
         frame({dcpMulticast, self, {0x81, 0x00, 0xE0, 0x00, 0x88, 0x92}, identify}), 0},
        {"IPv4", ChannelKind::Dcp, frame({broadcast, self, {0x08, 0x00}, identify}), EPROTOTYPE},
        {"IPv4 behind a VLAN tag", ChannelKind::Dcp,
         frame({broadcast, self, {0x81, 0x00, 0x00, 0x00, 0x08, 0x00}, identify}), EPROTOTYPE},
        {"a VLAN tag and nothing after it", ChannelKind::Dcp, frame({broadcast, self, {0x81, 0x00}}),
         EPROTOTYPE},
        {"DCP from another sender", ChannelKind::Dcp, frame({dcpMulticast, other, {0x88, 0x92}, identify}),
         EADDRNOTAVAIL},
        {"shorter than a header", ChannelKind::Dcp, frame({dcpMulticast, self, {0x88}}), EMSGSIZE},
        {"longer than Ethernet", ChannelKind::Dcp, tooLong, EMSGSIZE},
        {"an ARP probe", ChannelKind::Arp, frame({broadcast, self, {0x08, 0x06}, arp(1, self)}), 0},
        {"an ARP reply", ChannelKind::Arp, frame({broadcast, self, {0x08, 0x06}, arp(2, self)}), EPROTOTYPE},
        {"an ARP request for another host", ChannelKind::Arp,
         frame({broadcast, self, {0x08, 0x06}, arp(1, other)}), EADDRNOTAVAIL},
        {"an ARP request from another sender", ChannelKind::Arp,
         frame({broadcast, other, {0x08, 0x06}, arp(1, self)}), EADDRNOTAVAIL},
        {"a short ARP packet", ChannelKind::Arp, frame({broadcast, self, {0x08, 0x06}, {0x00, 0x01}}),
         EMSGSIZE},
        {"DCP on the ARP channel", ChannelKind::Arp, frame({dcpMulticast, self, {0x88, 0x92}, identify}),
         EPROTOTYPE},
        {"anything on the Vintrel channel", ChannelKind::VintrelAnswers,
         frame({broadcast, self, {0x08, 0x00}, identify}), EPERM},
    };
    for (const auto& row : rows)
        EXPECT_EQ(checkOutgoingFrame(row.kind, own, row.frame), row.verdict) << row.name;
}

} // namespace
