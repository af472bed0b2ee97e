/*
 * Sends ARP probes for IPv4 addresses and gathers the hosts that claim them. ProbeIpv4Addresses
 * opens a channel per interface through the capture door, sends all probes, and only then listens
 * on the channels together until one shared deadline. Arriving frames go through Collect::frame,
 * which filters them and adds holders to the result. Callers give addresses in host order; they
 * are converted where they meet a packet.
 */
#include "platform/ArpProbe.h"

#include "capture/CaptureDoor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>

namespace dravon
{

namespace
{

// An ARP packet for IPv4 over Ethernet (RFC 826), every field big-endian.
struct ArpPacket {
    uint16_t hardwareType;
    uint16_t protocolType;
    uint8_t hardwareLength;
    uint8_t protocolLength;
    uint16_t operation;
    uint8_t senderMac[6];
    uint8_t senderIp[4];
    uint8_t targetMac[6];
    uint8_t targetIp[4];
} __attribute__((packed));
static_assert(sizeof(ArpPacket) == 28);

// An ARP frame: the Ethernet header (destination, source, EtherType 0x0806) and the packet.
struct ArpFrame {
    uint8_t destination[6];
    uint8_t source[6];
    uint16_t etherType;
    ArpPacket arp;
} __attribute__((packed));
static_assert(sizeof(ArpFrame) == 42);

// An interface being probed. Its own MAC goes into the probes and later tells them from the frames
// of other hosts.
struct Socket {
    std::string name;
    std::unique_ptr<CaptureChannel> channel;
    std::array<uint8_t, 6> own{};
};

std::vector<std::string> arpInterfaces()
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    // getifaddrs lists an interface once per address, so a name with an IPv4 and an IPv6 address
    // comes up repeatedly; the set lets it through once.
    std::set<std::string> seen;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & (IFF_LOOPBACK | IFF_NOARP)))
            continue;
        if (seen.insert(a->ifa_name).second)
            names.emplace_back(a->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

// The frame of one probe for ip: a broadcast request with sender address 0.0.0.0.
ArpFrame probeFrame(const std::array<uint8_t, 6>& own, uint32_t ip)
{
    ArpFrame frame{};
    std::memset(frame.destination, 0xFF, 6);
    std::memcpy(frame.source, own.data(), 6);
    frame.etherType = htons(ETH_P_ARP);
    ArpPacket& probe = frame.arp;
    probe.hardwareType = htons(ARPHRD_ETHER);
    probe.protocolType = htons(ETH_P_IP);
    probe.hardwareLength = 6;
    probe.protocolLength = 4;
    probe.operation = htons(ARPOP_REQUEST);
    std::memcpy(probe.senderMac, own.data(), 6);
    // Sender address and target MAC stay zero: a probe claims nothing.
    const uint32_t target = htonl(ip);
    std::memcpy(probe.targetIp, &target, 4);
    return frame;
}

// What the capture callback needs, handed over as its user pointer. It owns nothing: all it points
// to must outlast the readWaiting call.
struct Collect {
    const std::vector<Socket>* sockets;
    std::size_t index;
    const std::vector<uint32_t>* ips;
    ArpProbeResult* result;

    static void frame(void* user, std::span<const uint8_t> bytes)
    {
        auto* c = static_cast<Collect*>(user);
        // Shorter frames cannot hold a full packet; longer ones are fine, as Ethernet pads the 42
        // bytes to its minimum.
        if (bytes.size() < sizeof(ArpFrame))
            return;
        ArpPacket p{};
        std::memcpy(&p, bytes.data() + 14, sizeof p);
        const auto& sockets = *c->sockets;
        // Our own probes, also when another of our interfaces sees them, claim nothing.
        const bool ours = std::any_of(sockets.begin(), sockets.end(), [&](const Socket& s) {
            return std::memcmp(p.senderMac, s.own.data(), 6) == 0;
        });
        if (p.protocolType != htons(ETH_P_IP) || p.hardwareLength != 6 || p.protocolLength != 4 || ours)
            return;
        uint32_t sender = 0, target = 0;
        std::memcpy(&sender, p.senderIp, 4);
        std::memcpy(&target, p.targetIp, 4);
        // A reply or announcement from the address, or another host probing for it.
        const bool probe = p.operation == htons(ARPOP_REQUEST) && sender == 0;
        // An ordinary request from a host that already uses the address carries it as sender and
        // counts like a reply.
        const uint32_t claimed = ntohl(probe ? target : sender);
        if (claimed == 0 || std::find(c->ips->begin(), c->ips->end(), claimed) == c->ips->end())
            return;
        ArpHolder holder{sockets[c->index].name, {}, claimed};
        std::memcpy(holder.mac.data(), p.senderMac, 6);
        auto& holders = c->result->holders;
        // A host may be heard more than once; it stays one holder per interface, MAC and address,
        // while two MACs for one address remain two entries.
        if (std::none_of(holders.begin(), holders.end(), [&](const ArpHolder& h) {
                return h.interfaceName == holder.interfaceName && h.mac == holder.mac && h.ip == holder.ip;
            }))
            holders.push_back(holder);
    }
};

} // namespace

ArpProbeResult ProbeIpv4Address(uint32_t ip, const std::vector<std::string>& interfaces, int waitMs)
{
    return ProbeIpv4Addresses({ip}, interfaces, waitMs);
}

ArpProbeResult ProbeIpv4Addresses(const std::vector<uint32_t>& ips,
                                  const std::vector<std::string>& interfaces, int waitMs)
{
    ArpProbeResult result;
    std::vector<Socket> sockets;
    for (const std::string& name : interfaces.empty() ? arpInterfaces() : interfaces) {
        Socket s{name, nullptr, {}};
        int error = ENODEV;
        if (adapterMac(name, s.own)) {
            OpenResult opened = captureDoor().open(ChannelKind::Arp, name, {256, 0});
            s.channel = std::move(opened.channel);
            error = opened.error;
        }
        bool sent = s.channel != nullptr;
        // One failed send drops the interface: it is neither counted nor listened on, even if
        // earlier probes went out, and its channel closes with s.
        for (size_t i = 0; sent && i < ips.size(); ++i) {
            const ArpFrame frame = probeFrame(s.own, ips[i]);
            const SendOutcome outcome =
                s.channel->send({reinterpret_cast<const uint8_t*>(&frame), sizeof frame});
            sent = outcome.result == SendResult::Sent;
            error = outcome.error;
        }
        if (!sent) {
            // The first failure is kept, and EIO stands in for one that brought no code, so error
            // is not 0 once an interface was dropped.
            if (!result.error)
                result.error = error ? error : EIO;
            continue;
        }
        sockets.push_back(std::move(s));
    }
    result.probed = static_cast<int>(sockets.size());
    // Taken after the last send, so slow opening costs no listening time; steady_clock ignores
    // changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // In the order of sockets, as index i serves both below. With no socket the wait is skipped.
    std::vector<pollfd> fds;
    for (const Socket& s : sockets)
        fds.push_back({s.channel->pollFd(), POLLIN, 0});
    while (!fds.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // A timeout and an interrupting signal both come here, and the loop works out what is
        // left: with waitMs 500 and a signal after 200 ms, the next poll gets 300.
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            Collect collect{&sockets, i, &ips, &result};
            (void)sockets[i].channel->readWaiting(&Collect::frame, &collect, 1024);
        }
    }
    return result;
}

std::string LocalInterfaceWithAddress(uint32_t ip)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    // ifa_addr can be null for an interface without an address. The first match ends the search,
    // and found copies the name before the list is freed.
    for (const ifaddrs* a = list; a && found.empty(); a = a->ifa_next)
        if (a->ifa_name && a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr) == ip)
            found = a->ifa_name;
    freeifaddrs(list);
    return found;
}

} // namespace dravon
