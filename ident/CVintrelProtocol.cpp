/*
 * Broadcasts requests from the local IPv4 addresses and hands the answers to a caller's check.
 * OpenSockets lists the addresses, binds the sending sockets and then has openReceivers add the
 * packet sockets; BroadcastSend uses the first group, while Receive reads the second and passes
 * packets through deliver. The address, socket and place lists refer to each other by index, so
 * they are filled together and CloseSockets empties them together. Without a successful
 * OpenSockets, a send reports an error and Receive merely waits. Losses must be recorded before
 * closing, because the kernel's counters go with the sockets.
 */
#include "ident/CVintrelProtocol.h"

#include "core/Bytes.h"
#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "ident/VintrelRoute.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

namespace dravon
{

namespace
{

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
// Answers of a large segment come in a burst; the packet sockets must hold them all.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
// Bounds one pass when datagrams keep coming.
constexpr int kMaxDatagramsPerPass = 8192;

sockaddr_in inet4(uint32_t hostOrder, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(hostOrder);
    return sa;
}

// Kernel filter of the packet sockets (they see the packet from its IPv4 header on):
// UDP, not a fragment, destination port 25384.
int attachAnswerFilter(int fd)
{
    // Jump offsets count from the next instruction: the 6, the 4 and the last 1 all land on the
    // final drop, so adding or removing a line means recounting them. Mask 0x3FFF covers the
    // more-fragments bit and the offset but not don't-fragment, so a field of 0x4000 passes. With
    // a first header byte of 0x45, X is 20 and the port is read at byte 22. The accept value
    // exceeds the largest IPv4 packet, so nothing is cut off.
    static sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),                        // IP protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 6),       //
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),                        // flags + fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 4, 0),           // any fragment: drop
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                       // X = header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),                        // UDP destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kVintrelLocalPort, 0, 1), //
        BPF_STMT(BPF_RET | BPF_K, 0x40000),                           // accept
        BPF_STMT(BPF_RET | BPF_K, 0),                                 // drop
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program));
}

// The UDP sockets only send (and hold the port); their own receive queue would only fill up.
void attachDropAllFilter(int fd)
{
    // Returning 0 keeps no bytes of any datagram, so the kernel discards it before it is queued.
    static sock_filter code[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    sock_fprog program{1, code};
    (void)setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program));
}

void warnMissingCapability()
{
    // The exchange lets exactly one caller see false, so the warning appears once per process even
    // when several threads open sockets at the same time.
    static std::atomic_bool warned{false};
    if (!warned.exchange(true))
        // How to get it depends on the installation; the programs' own messages say that.
        qWarning("Vintrel: receiving device answers needs the capability CAP_NET_RAW.");
}

} // namespace

int32_t traceAddressValue(uint32_t a)
{
    return static_cast<int32_t>(readLE32(bytesBE32(a)));
}

VintrelKey newRequestKey()
{
    // The generator is not made for shared use; one per thread needs no lock.
    thread_local std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    // Both bounds are included, giving 32768 possible values, so keys can repeat and are not
    // unique identifiers.
    std::uniform_int_distribution<uint32_t> value(0, 32767);
    return vintrelKeyFromValue(value(generator));
}

// Descriptors are released on every way out of an operation; after an explicit CloseSockets the
// lists are empty and this does nothing more.
CVintrelProtocol::~CVintrelProtocol()
{
    CloseSockets();
}

// An interface with several addresses yields one entry for each, all with the same index. A failed
// query gives an empty list, which OpenSockets turns into ENETDOWN.
std::vector<VintrelLocalAddress> CVintrelProtocol::findLocalAddresses()
{
    std::vector<VintrelLocalAddress> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface can be listed without an address, so the null test comes first, and the
        // family must be known before the cast to sockaddr_in below.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (address == 0 || address == kLimitedBroadcast)
            continue;
        VintrelLocalAddress entry;
        char text[INET_ADDRSTRLEN] = {};
        const in_addr raw{htonl(address)};
        inet_ntop(AF_INET, &raw, text, sizeof(text));
        entry.text = text;
        entry.address = address;
        if (i->ifa_netmask)
            entry.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        // The index is 0 when the interface has vanished since the listing. Such an entry is
        // dropped below, since index 0 would bind a packet socket to all interfaces and leave the
        // outgoing one unchosen.
        entry.interfaceIndex = if_nametoindex(i->ifa_name);
        entry.interfaceName = i->ifa_name;
        if (entry.interfaceIndex != 0)
            found.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return found;
}

// Succeeds with a part of the addresses: one that cannot be opened, bound or configured is skipped
// and its errno kept, to be returned only if no socket remains. It closes earlier sockets first,
// so it may be called again.
int CVintrelProtocol::OpenSockets()
{
    AppendTrace(QStringLiteral("Open Sockets.\n"));
    CloseSockets();
    m_addresses = findLocalAddresses();
    int lastError = m_addresses.empty() ? ENETDOWN : 0;

    for (std::size_t i = 0; i < m_addresses.size(); ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0)
            lastError = errno;
        AppendTrace(QString::asprintf("Created socket %d.\n", fd));
        if (fd < 0)
            continue;
        const int address = traceAddressValue(m_addresses[i].address);
        const sockaddr_in local = inet4(m_addresses[i].address, kVintrelLocalPort);
        // The port is fixed, so this fails while another socket holds the same address and port.
        // errno is saved before tracing and closing can change it.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            lastError = errno;
            AppendTrace(QString::asprintf("Socket %d is not bound to address %d.\n", fd, address));
            close(fd);
            continue;
        }
        AppendTrace(QString::asprintf("Socket %d bound to address %d.\n", fd, address));
        const int on = 1;
        // Without this option the kernel refuses to send to 255.255.255.255.
        if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
            lastError = errno;
            AppendTrace(QString::asprintf("Socket %d set option SO_BROADCAST fails.\n", fd));
            close(fd);
            continue;
        }
        AppendTrace(QString::asprintf("Socket %d option set: SOL_SOCKET, SO_BROADCAST.\n", fd));
        attachDropAllFilter(fd);
        // Both lists grow together because deliver uses positions found in m_places as positions
        // in m_sockets. These can differ from i: if the second of three addresses fails to bind,
        // the third address (i = 2) is socket 1.
        m_sockets.push_back({fd, i});
        m_places.push_back({m_addresses[i].address, m_addresses[i].interfaceIndex});
        AppendTrace(QString::asprintf("%d sockets opened.\n", static_cast<int>(m_sockets.size())));
    }
    if (m_sockets.empty())
        return lastError ? lastError : ENETDOWN;

    // Requests whose answers cannot be heard are pointless, so the senders are closed again too.
    // This step needs m_sockets and m_addresses already filled.
    if (const int error = openReceivers(); error != 0) {
        CloseSockets();
        return error;
    }
    return 0;
}

int CVintrelProtocol::openReceivers()
{
    int lastError = 0;
    for (const BoundSocket& s : m_sockets) {
        const unsigned index = m_addresses[s.address].interfaceIndex;
        // Two addresses on one interface share a receiver; a second packet socket there would
        // deliver each answer twice.
        if (std::any_of(m_receivers.begin(), m_receivers.end(),
                        [&](const PacketReceiver& r) { return r.interfaceIndex == index; }))
            continue;
        // Protocol 0 receives nothing until the filter is in place and the socket is bound.
        const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            lastError = errno;
            if (lastError == EPERM || lastError == EACCES)
                warnMissingCapability();
            continue;
        }
        // The forced size may exceed the system's limit but needs a network administration
        // privilege; the plain option is the fallback and is capped at that limit.
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof(kReceiveBufferBytes)) !=
            0)
            (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof(kReceiveBufferBytes));
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(index);
        // The order matters: the filter is attached first, and the bind with the IP protocol then
        // starts reception, so no unfiltered packet gets into the queue.
        if (attachAnswerFilter(fd) != 0 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof(link)) != 0) {
            lastError = errno;
            close(fd);
            continue;
        }
        m_receivers.push_back({fd, index});
    }
    if (m_receivers.empty())
        return lastError ? lastError : ENETDOWN;
    // Large enough for the longest IPv4 packet of 65535 bytes, and reused for every datagram.
    m_frame.resize(65536);
    return 0;
}

void CVintrelProtocol::RecordReceiveLosses(Protocol protocol) const
{
    for (const PacketReceiver& r : m_receivers) {
        tpacket_stats stats{};
        socklen_t length = sizeof(stats);
        // Reading these statistics also resets them in the kernel, so a second call reports only
        // drops since the first.
        if (getsockopt(r.fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0 || stats.tp_drops == 0)
            continue;
        QString name = QString::number(r.interfaceIndex);
        for (const VintrelLocalAddress& a : m_addresses)
            if (a.interfaceIndex == r.interfaceIndex)
                name = QString::fromStdString(a.interfaceName);
        recordScanLoss(protocol, name, stats.tp_drops);
    }
}

void CVintrelProtocol::CloseSockets()
{
    for (const BoundSocket& s : m_sockets) {
        if (s.fd < 0)
            continue;
        close(s.fd);
        AppendTrace(QString::asprintf("Socket closed: %d\n", s.fd));
    }
    for (const PacketReceiver& r : m_receivers)
        close(r.fd);
    m_sockets.clear();
    m_places.clear();
    m_receivers.clear();
    m_addresses.clear();
}

std::vector<int> CVintrelProtocol::socketHandles() const
{
    std::vector<int> handles;
    for (const BoundSocket& s : m_sockets)
        handles.push_back(s.fd);
    return handles;
}

// The datagram is built anew for each socket because it may contain the sender's address. One
// successful send outweighs failures on other sockets: if two of three succeed in full, the result
// is 0 and the third's errno is not returned.
int CVintrelProtocol::BroadcastSend(const DatagramBuilder& build, const char* traceName,
                                    bool noSendIsMinusOne)
{
    const bool trace = traceName && *traceName;
    int lastError = m_sockets.empty() ? ENOTCONN : 0;
    bool anySent = false;
    ssize_t lastSent = 0;
    std::size_t lastLength = 0;
    const sockaddr_in target = inet4(kLimitedBroadcast, kVintrelDevicePort);
    for (const BoundSocket& s : m_sockets) {
        const VintrelLocalAddress& local = m_addresses[s.address];
        std::vector<uint8_t> datagram = build(local.address);
        iovec data{datagram.data(), datagram.size()};
        // The interface of the paired address, not the route's: a limited broadcast must
        // leave on the segment that this address belongs to.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message{};
        message.msg_name = const_cast<sockaddr_in*>(&target);
        message.msg_namelen = sizeof(target);
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        // The macro looks at msg_control and msg_controllen, so both must be set before it is
        // used.
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(local.interfaceIndex);
        // On sending, this field selects the source address, which keeps it equal to the address
        // given to build.
        info.ipi_spec_dst.s_addr = htonl(local.address);
        std::memcpy(CMSG_DATA(header), &info, sizeof(info));

        const ssize_t sent = sendmsg(s.fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            lastError = errno;
        } else {
            anySent = true;
            lastSent = sent;
            lastLength = datagram.size();
        }
        if (trace)
            AppendTrace(QString::asprintf("%s:sendto soc=%d sendLen=%d\n", traceName, s.fd,
                                          sent < 0 ? -1 : static_cast<int>(sent)));
    }
    int result = 0;
    if (!anySent)
        result = noSendIsMinusOne ? -1 : (lastError ? lastError : ENOTCONN);
    else if (static_cast<std::size_t>(lastSent) < lastLength)
        result = -1;
    if (trace)
        AppendTrace(QString::asprintf("%s error=%d;\n", traceName, result));
    return result;
}

int CVintrelProtocol::SendIdentifyRequest(const VintrelKey& key)
{
    return BroadcastSend(
        [&](uint32_t sender) {
            const VintrelBytes b = buildIdentifyRequest(key, sender);
            return std::vector<uint8_t>(b.begin(), b.end());
        },
        "SendIdentifyRequest");
}

// Unlike the other two requests, this one returns -1 rather than an errno when nothing could be
// sent.
int CVintrelProtocol::SendSignalRequest(const VintrelKey& key, uint32_t serialNumber, uint32_t deviceClass)
{
    return BroadcastSend(
        [&](uint32_t sender) {
            const VintrelBytes b = buildSignalRequest(key, sender, serialNumber, deviceClass);
            return std::vector<uint8_t>(b.begin(), b.end());
        },
        nullptr, true);
}

int CVintrelProtocol::SendSetRequest(const VintrelKey& key, const VintrelSetFields& fields)
{
    return BroadcastSend(
        [&](uint32_t sender) {
            const VintrelBytes b = buildSetRequest(key, sender, fields);
            return std::vector<uint8_t>(b.begin(), b.end());
        },
        nullptr);
}

// Failures are not reported; a caller notices them only because check is not called. check must
// not open or close the sockets, since the loops here and in deliver still walk those lists.
void CVintrelProtocol::Receive(int waitMs, std::size_t bufferSize, const DatagramCheck& check,
                               const char* tracePrefix)
{
    // Waiting anyway keeps a caller that loops until a deadline from spinning.
    if (m_receivers.empty()) {
        if (waitMs > 0)
            poll(nullptr, 0, waitMs);
        return;
    }
    std::vector<pollfd> fds;
    fds.reserve(m_receivers.size());
    for (const PacketReceiver& r : m_receivers)
        fds.push_back({r.fd, POLLIN, 0});
    int ready;
    do {
        // A negative timeout would make poll wait without end, so it is raised to 0.
        ready = poll(fds.data(), fds.size(), std::max(waitMs, 0));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return;
    bool readable = false;
    bool failed = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // A link that went down leaves its error on the socket, and poll reports it at once
            // until it is taken: taking it lets the next pass wait again.
            int error = 0;
            socklen_t length = sizeof(error);
            (void)getsockopt(m_receivers[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
            failed = true;
        }
        if (!(fds[i].revents & POLLIN))
            continue;
        readable = true;
        // Datagrams beyond the bound stay queued, and the next pass finds them at once. Skipped
        // frames count towards it as well.
        for (int n = 0; n < kMaxDatagramsPerPass; ++n) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t got = recvfrom(m_receivers[i].fd, m_frame.data(), m_frame.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0)
                break; // EAGAIN: everything that was ready has been read
            // Our own sends and frames for other hosts are no answers to us.
            if (from.sll_pkttype == PACKET_OUTGOING || from.sll_pkttype == PACKET_OTHERHOST)
                continue;
            deliver(m_receivers[i], std::span(m_frame.data(), static_cast<std::size_t>(got)), bufferSize,
                    check, tracePrefix);
        }
    }
    // Nothing but errors: the rest of the pass is waited out, so a socket whose error comes back
    // at once costs one wake-up a pass, not a spin, until its link returns.
    if (failed && !readable && waitMs > 0)
        poll(nullptr, 0, waitMs);
}

void CVintrelProtocol::deliver(const PacketReceiver& receiver, std::span<const uint8_t> packet,
                               std::size_t bufferSize, const DatagramCheck& check, const char* tracePrefix)
{
    const auto route = routeVintrelPacket(packet, receiver.interfaceIndex, m_places);
    if (!route)
        return;
    // A broadcast can belong to several sockets, so check may see the same packet more than once.
    // The span it gets is valid only during the call; anything kept must be copied.
    for (const std::size_t socket : route->sockets) {
        const int fd = m_sockets[socket].fd;
        if (tracePrefix && *tracePrefix)
            AppendTrace(QString::asprintf("%s: packet received from soc = %d;\n", tracePrefix, fd));
        // The trace line is already written here, so an overlong datagram shows up in the trace
        // although check never gets it.
        if (route->payload.size() > bufferSize)
            continue; // too long for the receive buffer: no answer
        check(fd, route->payload);
    }
}

} // namespace dravon
