#include "platform/LinkWatch.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace dravon
{

namespace
{

// Administratively up and with a carrier: a pulled cable clears the second, `ip link set down`
// the first.
bool linkUp(unsigned flags)
{
    return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
}

// Every interface by name with its flags, and which of them hold an IPv4 address.
struct InterfaceState {
    std::map<std::string, unsigned> flags;
    std::set<std::string> ipv4;
};

InterfaceState currentInterfaces()
{
    InterfaceState state;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return state;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name)
            continue;
        state.flags[i->ifa_name] = i->ifa_flags;
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            state.ipv4.insert(i->ifa_name);
    }
    freeifaddrs(list);
    return state;
}

} // namespace

LinkWatch::LinkWatch()
{
    // Subscribed before the state is read, so a change in between is heard, not missed.
    m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK;
        if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            close(m_socket);
            m_socket = -1;
        }
    }
    const InterfaceState state = currentInterfaces();
    for (const auto& [name, flags] : state.flags) {
        if ((flags & IFF_LOOPBACK) || !linkUp(flags))
            continue;
        m_upAtStart.insert(name);
        if (state.ipv4.count(name))
            m_addressed.insert(name);
    }
}

LinkWatch::~LinkWatch()
{
    if (m_socket >= 0)
        close(m_socket);
}

std::set<std::string> LinkWatch::takeDowns()
{
    if (m_socket >= 0)
        noteChanges();
    else
        noteCurrentState(); // without the socket only what holds now can be seen
    return std::exchange(m_wentDown, {});
}

void LinkWatch::note(const std::string& name, bool up)
{
    if (!m_upAtStart.count(name))
        return;
    if (up) {
        m_downNow.erase(name);
        return;
    }
    m_downNow.insert(name);
    m_wentDown.insert(name);
}

void LinkWatch::noteChanges()
{
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t n = recv(m_socket, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOBUFS) {
            // Changes were dropped: what they said is lost, what holds now is not.
            noteCurrentState();
            continue;
        }
        if (n <= 0)
            return;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type != RTM_NEWLINK && h->nlmsg_type != RTM_DELLINK)
                continue;
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
            int attributesLeft = static_cast<int>(IFLA_PAYLOAD(h));
            std::string name;
            for (auto* a = IFLA_RTA(info); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft))
                if (a->rta_type == IFLA_IFNAME)
                    name.assign(static_cast<const char*>(RTA_DATA(a)),
                                strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
            note(name, h->nlmsg_type == RTM_NEWLINK && linkUp(info->ifi_flags));
        }
    }
}

void LinkWatch::noteCurrentState()
{
    const InterfaceState state = currentInterfaces();
    for (const std::string& name : m_upAtStart) {
        const auto it = state.flags.find(name);
        note(name, it != state.flags.end() && linkUp(it->second));
    }
}

} // namespace dravon
