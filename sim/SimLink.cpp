#include "sim/SimLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace dravon::sim
{

SimLink::~SimLink()
{
    if (m_fd >= 0)
        close(m_fd);
}

int SimLink::open(const std::string& interfaceName)
{
    m_name = interfaceName;
    m_index = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (m_index == 0)
        return ENODEV;
    m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (m_fd < 0)
        return errno;
    const int size = 8 * 1024 * 1024;
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
        (void)setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    if (setsockopt(m_fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof(size)) != 0)
        (void)setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = m_index;
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&link), sizeof(link)) != 0)
        return errno;
    return 0;
}

bool SimLink::receive(std::vector<uint8_t>& frame)
{
    frame.resize(65536);
    for (;;) {
        sockaddr_ll from{};
        socklen_t length = sizeof(from);
        const ssize_t got =
            recvfrom(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0)
            return false;
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        frame.resize(static_cast<std::size_t>(got));
        return true;
    }
}

bool SimLink::send(std::span<const uint8_t> frame)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::send(m_fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size()))
            return true;
        if (errno != EAGAIN && errno != ENOBUFS)
            return false;
        usleep(1000);
    }
    return false;
}

std::vector<std::string> SimLink::ethernetInterfaces()
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || !(i->ifa_flags & IFF_UP) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (ll->sll_hatype == ARPHRD_ETHER &&
            std::find(names.begin(), names.end(), i->ifa_name) == names.end())
            names.emplace_back(i->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

void SimScheduler::sendAt(Clock::time_point when, SimLink& link, std::vector<uint8_t> frame)
{
    if (m_stats.firstScheduled == std::chrono::system_clock::time_point{})
        m_stats.firstScheduled = std::chrono::system_clock::now();
    m_queue.push(Pending{when, m_order++, &link, std::move(frame)});
}

int SimScheduler::run(Clock::time_point now)
{
    while (!m_queue.empty() && m_queue.top().when <= now) {
        const Pending& p = m_queue.top();
        if (p.link->send(p.frame)) {
            ++m_stats.sent;
            m_stats.lastSent = std::chrono::system_clock::now();
        }
        m_queue.pop();
    }
    if (m_queue.empty())
        return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_queue.top().when - now).count();
    return static_cast<int>(std::max<long long>(wait, 1));
}

bool SimLog::open(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "a");
    return m_file != nullptr;
}

void SimLog::line(const std::string& text)
{
    if (!m_file)
        return;
    if (m_times)
        std::fprintf(m_file, "%lld ",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count()));
    std::fputs(text.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

} // namespace dravon::sim
