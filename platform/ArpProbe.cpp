/*
 * Finds out whether IPv4 addresses are in use on the attached Ethernet links, by sending ARP
 * probes and collecting the claims that come back. Each interface gets its own packet socket;
 * after the probes have gone out, one poll loop serves all the sockets until a common deadline.
 * Frames carrying the MAC of a probed interface are dropped, so addresses held by this machine
 * need the separate lookup through the system's interface list.
 */
#include "platform/ArpProbe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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
// The struct is sent and received as raw bytes, so padding would shift the fields: 8 bytes of
// header plus twice 6 + 4.
static_assert(sizeof(ArpPacket) == 28);

// Copies share the descriptor and no destructor closes it; ProbeIpv4Addresses does that. own is
// the interface's MAC, used as sender and to recognise our own frames.
struct Socket {
    std::string name;
    int fd = -1;
    std::array<uint8_t, 6> own{};
};

std::vector<std::string> arpInterfaces()
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    // getifaddrs lists an interface once for each of its addresses; without this set it would be
    // probed several times.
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

// Opens and binds a socket for ARP on the interface; -1 with errno set.
int openArp(const std::string& name, std::array<uint8_t, 6>& own, sockaddr_ll& address)
{
    // SOCK_DGRAM leaves the Ethernet header to the kernel, so buffers begin with the ARP packet.
    // SOCK_NONBLOCK lets the receive loop end once the queue is empty.
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ARP));
    if (fd < 0)
        return -1;
    ifreq request{};
    // request is zeroed, so copying one byte less than the field keeps the name terminated.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0 || ioctl(fd, SIOCGIFHWADDR, &request) != 0 ||
        request.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
        // Saved because close may change errno. A wrong hardware type sets no errno, so 0 is
        // turned into ENODEV and the caller does not take the failure for success.
        const int saved = index == 0 ? ENODEV : errno ? errno : ENODEV;
        close(fd);
        errno = saved;
        return -1;
    }
    std::memcpy(own.data(), request.ifr_hwaddr.sa_data, 6);
    address = sockaddr_ll{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ARP);
    address.sll_ifindex = static_cast<int>(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Sends one probe for ip; false with errno set.
bool sendProbe(int fd, sockaddr_ll address, const std::array<uint8_t, 6>& own, uint32_t ip)
{
    ArpPacket probe{};
    probe.hardwareType = htons(ARPHRD_ETHER);
    probe.protocolType = htons(ETH_P_IP);
    probe.hardwareLength = 6;
    probe.protocolLength = 4;
    probe.operation = htons(ARPOP_REQUEST);
    std::memcpy(probe.senderMac, own.data(), 6);
    // Sender address and target MAC stay zero: a probe claims nothing.
    const uint32_t target = htonl(ip);
    std::memcpy(probe.targetIp, &target, 4);
    // Goes out as an Ethernet broadcast, since the holder's MAC is unknown. address is a copy, so
    // the caller's stays as bound.
    address.sll_halen = 6;
    std::memset(address.sll_addr, 0xFF, 6);
    return sendto(fd, &probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
           static_cast<ssize_t>(sizeof probe);
}

} // namespace

ArpProbeResult ProbeIpv4Address(uint32_t ip, const std::vector<std::string>& interfaces, int waitMs)
{
    return ProbeIpv4Addresses({ip}, interfaces, waitMs);
}

// Blocks for the whole of waitMs even when an answer comes early, so that further holders are
// found too; it returns without waiting when no interface could be probed.
ArpProbeResult ProbeIpv4Addresses(const std::vector<uint32_t>& ips,
                                  const std::vector<std::string>& interfaces, int waitMs)
{
    ArpProbeResult result;
    std::vector<Socket> sockets;
    for (const std::string& name : interfaces.empty() ? arpInterfaces() : interfaces) {
        Socket s{name, -1, {}};
        sockaddr_ll address{};
        s.fd = openArp(name, s.own, address);
        bool sent = s.fd >= 0;
        for (size_t i = 0; sent && i < ips.size(); ++i)
            sent = sendProbe(s.fd, address, s.own, ips[i]);
        // One failed send drops the whole interface, even if earlier probes went out on it. errno
        // has to be read before close can change it, and only the first error is kept.
        if (!sent) {
            if (!result.error)
                result.error = errno;
            if (s.fd >= 0)
                close(s.fd);
            continue;
        }
        sockets.push_back(s);
    }
    result.probed = static_cast<int>(sockets.size());
    // The steady clock keeps the wait unaffected by changes to the system time. It starts after
    // the last probe is sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::vector<pollfd> fds;
    // Filled in the order of sockets, because the receive loop uses the same index for both.
    for (const Socket& s : sockets)
        fds.push_back({s.fd, POLLIN, 0});
    while (!fds.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // A timeout or an interrupting signal leads back to the deadline check.
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            ArpPacket p{};
            // Drains the queue. Ethernet pads ARP frames beyond 28 bytes, but recv cuts them to
            // the buffer and still returns 28.
            while (recv(fds[i].fd, &p, sizeof p, 0) == static_cast<ssize_t>(sizeof p)) {
                // Our own probes, also when another of our interfaces sees them, claim nothing.
                const bool ours = std::any_of(sockets.begin(), sockets.end(), [&](const Socket& s) {
                    return std::memcmp(p.senderMac, s.own.data(), 6) == 0;
                });
                if (p.protocolType != htons(ETH_P_IP) || p.hardwareLength != 6 || p.protocolLength != 4 ||
                    ours)
                    continue;
                uint32_t sender = 0, target = 0;
                std::memcpy(&sender, p.senderIp, 4);
                std::memcpy(&target, p.targetIp, 4);
                // A reply or announcement from the address, or another host probing for it.
                const bool probe = p.operation == htons(ARPOP_REQUEST) && sender == 0;
                // A request with sender 0 is a probe and claims its target; in other packets the
                // sender address is the claim, even when a host merely asks for some other
                // address.
                const uint32_t claimed = ntohl(probe ? target : sender);
                if (claimed == 0 || std::find(ips.begin(), ips.end(), claimed) == ips.end())
                    continue;
                ArpHolder holder{sockets[i].name, {}, claimed};
                std::memcpy(holder.mac.data(), p.senderMac, 6);
                // A host that answers twice is listed once, while two MACs claiming the same
                // address both stay, which shows a conflict.
                if (std::none_of(result.holders.begin(), result.holders.end(), [&](const ArpHolder& h) {
                        return h.interfaceName == holder.interfaceName && h.mac == holder.mac &&
                               h.ip == holder.ip;
                    }))
                    result.holders.push_back(holder);
            }
        }
    }
    for (const Socket& s : sockets)
        close(s.fd);
    return result;
}

// A failed query and an address not found both give an empty string. ifa_addr can be null for an
// interface without an address, hence the test before its family is read.
std::string LocalInterfaceWithAddress(uint32_t ip)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (const ifaddrs* a = list; a && found.empty(); a = a->ifa_next)
        if (a->ifa_name && a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr) == ip)
            found = a->ifa_name;
    freeifaddrs(list);
    return found;
}

} // namespace dravon
