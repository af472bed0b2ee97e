#include "capture/CaptureDoor.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dravon
{

namespace
{

constexpr auto kReadErrorPause = std::chrono::milliseconds(20);
constexpr uint16_t kVintrelLocalPort = 25384;

} // namespace

// "vlan" shifts the offsets of what follows it to the tagged form.
const char* const kDcpCaptureFilter = "ether proto 0x8892 or (vlan and ether proto 0x8892)";

bool adapterMac(const std::string& name, std::array<uint8_t, 6>& mac)
{
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    // An ordinary datagram socket is enough to ask the kernel; it belongs to the calling
    // thread's network namespace, as the capture does.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    const bool ok = ::ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    ::close(fd);
    if (!ok || request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return false;
    std::array<uint8_t, 6> found{};
    std::memcpy(found.data(), request.ifr_hwaddr.sa_data, found.size());
    if (found == std::array<uint8_t, 6>{})
        return false;
    mac = found;
    return true;
}

bool CaptureDoor::describeAdapter(const std::string& adapter, ChannelKind kind, std::array<uint8_t, 6>& mac)
{
    const bool ethernet = adapterMac(adapter, mac);
    if (kind != ChannelKind::VintrelAnswers)
        return ethernet;
    if (adapter.empty() || adapter.size() >= IFNAMSIZ)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::memcpy(request.ifr_name, adapter.c_str(), adapter.size());
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && !(request.ifr_flags & IFF_LOOPBACK);
    ::close(fd);
    return up;
}

void CaptureChannel::closeWake()
{
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
}

int CaptureChannel::readBatch(FrameHandler handler, void* user, BatchEnd batchEnd)
{
    const int got = readWaiting(handler, user, std::numeric_limits<int>::max());
    const int error = errno;
    if (batchEnd)
        batchEnd(user);
    errno = error;
    return got;
}

void CaptureChannel::runReceiveLoop(FrameHandler handler, void* user, BatchEnd batchEnd)
{
    if (m_wake < 0)
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (;;) {
        pollfd fds[2] = {{pollFd(), POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) {
            std::this_thread::sleep_for(kReadErrorPause);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            if (batchEnd)
                batchEnd(user);
            return;
        }
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const int got = readBatch(handler, user, batchEnd);
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            std::this_thread::sleep_for(kReadErrorPause);
    }
}

void CaptureChannel::breakLoop()
{
    // The loop made the descriptor before it waits; a break before that is lost, as
    // pcap_breakloop's is before pcap_dispatch.
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
}

namespace
{

SendOutcome outcomeOf(int error)
{
    switch (error) {
    case 0:
        return {SendResult::Sent, 0};
    case ENOBUFS:
    case EAGAIN:
    case ENOMEM:
    case EINTR:
        return {SendResult::TryLater, error};
    default:
        return {SendResult::Failed, error};
    }
}

// A DCP capture through libpcap, with its block ring.
class PcapChannel final : public CaptureChannel
{
public:
    explicit PcapChannel(pcap_t* handle) : m_handle(handle) {}
    ~PcapChannel() override
    {
        pcap_close(m_handle);
        closeWake();
    }

    SendOutcome send(std::span<const uint8_t> frame) override
    {
        errno = 0;
        if (pcap_sendpacket(m_handle, frame.data(), static_cast<int>(frame.size())) == 0)
            return {SendResult::Sent, 0};
        // libpcap keeps the errno of the failed send() it reports.
        return outcomeOf(errno ? errno : EIO);
    }

    uint64_t drops() override
    {
        pcap_stat stats{};
        if (pcap_stats(m_handle, &stats) != 0)
            return 0;
        return stats.ps_drop;
    }

    int pollFd() const override { return pcap_get_selectable_fd(m_handle); }

    int readWaiting(FrameHandler handler, void* user, int maxFrames) override
    {
        if (!m_nonBlocking) {
            char error[PCAP_ERRBUF_SIZE] = {};
            (void)pcap_setnonblock(m_handle, 1, error);
            m_nonBlocking = true;
        }
        Target target{handler, user};
        const int got =
            pcap_dispatch(m_handle, maxFrames, &Target::deliver, reinterpret_cast<u_char*>(&target));
        if (got == PCAP_ERROR)
            errno = EIO;
        return got < 0 ? -1 : got;
    }

    void runReceiveLoop(FrameHandler handler, void* user, BatchEnd batchEnd) override
    {
        Target target{handler, user};
        for (;;) {
            // -1: everything the ring holds, then back to waiting.
            const int result =
                pcap_dispatch(m_handle, -1, &Target::deliver, reinterpret_cast<u_char*>(&target));
            if (batchEnd)
                batchEnd(user);
            if (result == PCAP_ERROR_BREAK)
                return;
            if (result == PCAP_ERROR)
                std::this_thread::sleep_for(kReadErrorPause);
        }
    }

    void breakLoop() override { pcap_breakloop(m_handle); }

private:
    struct Target {
        FrameHandler handler;
        void* user;
        static void deliver(u_char* t, const pcap_pkthdr* header, const u_char* bytes)
        {
            auto* target = reinterpret_cast<Target*>(t);
            target->handler(target->user, {bytes, header->caplen});
        }
    };
    pcap_t* m_handle;
    bool m_nonBlocking = false;
};

// A packet socket: ARP frames whole, or the IPv4 packets of Vintrel answers.
class PacketSocketChannel final : public CaptureChannel
{
public:
    PacketSocketChannel(int fd, bool sends) : m_fd(fd), m_sends(sends) { m_buffer.resize(65536); }
    ~PacketSocketChannel() override
    {
        ::close(m_fd);
        closeWake();
    }

    SendOutcome send(std::span<const uint8_t> frame) override
    {
        if (!m_sends)
            return {SendResult::Failed, EPERM};
        const ssize_t sent = ::send(m_fd, frame.data(), frame.size(), MSG_DONTWAIT);
        return outcomeOf(sent == static_cast<ssize_t>(frame.size()) ? 0 : sent < 0 ? errno : EMSGSIZE);
    }

    uint64_t drops() override
    {
        // The kernel's counter starts again at each read.
        tpacket_stats stats{};
        socklen_t length = sizeof(stats);
        if (::getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0)
            m_drops += stats.tp_drops;
        return m_drops;
    }

    int pollFd() const override { return m_fd; }

    int readWaiting(FrameHandler handler, void* user, int maxFrames) override
    {
        int n = 0;
        while (n < maxFrames) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t got = ::recvfrom(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    return n;
                if (n > 0)
                    return n;
                // A link that went down leaves its error on the socket, and poll reports it at
                // once until it is taken.
                int error = 0;
                socklen_t length = sizeof(error);
                (void)::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
                errno = error ? error : EIO;
                return -1;
            }
            // Our own sends and frames for other hosts are nothing we were asked.
            if (from.sll_pkttype == PACKET_OUTGOING || from.sll_pkttype == PACKET_OTHERHOST)
                continue;
            ++n;
            handler(user, std::span(m_buffer.data(), static_cast<std::size_t>(got)));
        }
        return n;
    }

private:
    int m_fd;
    bool m_sends;
    uint64_t m_drops = 0;
    std::vector<uint8_t> m_buffer;
};

// Kernel filter of the Vintrel answer sockets (they see the packet from its IPv4 header on):
// UDP, not a fragment, destination port 25384.
int attachAnswerFilter(int fd)
{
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

OpenResult openPcap(const std::string& name, const ChannelOptions& options)
{
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(name.c_str(), error);
    if (!handle)
        return {nullptr, ENODEV};
    // Block mode: blocks pack frames by their own length, about 5000 DCP answers per MiB, and
    // hand them over together after blockMs. Immediate mode (blockMs 0) hands each frame
    // over at once, for requests that wait for their one answer.
    const bool immediate = options.blockMs <= 0;
    bool ok = pcap_set_snaplen(handle, kDcpSnapLength) == 0 && pcap_set_promisc(handle, 0) == 0 &&
              pcap_set_timeout(handle, std::max(options.blockMs, 1)) == 0 &&
              pcap_set_immediate_mode(handle, immediate ? 1 : 0) == 0 &&
              pcap_set_buffer_size(handle, options.bufferKiB * 1024) == 0;
    const int activated = ok ? pcap_activate(handle) : PCAP_ERROR;
    if (activated == PCAP_ERROR_PERM_DENIED) {
        pcap_close(handle);
        return {nullptr, EPERM};
    }
    ok = ok && activated >= 0 && pcap_datalink(handle) == DLT_EN10MB;
    // Our own requests must never come back as answers.
    ok = ok && pcap_setdirection(handle, PCAP_D_IN) == 0;
    bpf_program filter{};
    ok = ok && pcap_compile(handle, &filter, kDcpCaptureFilter, 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (ok) {
        ok = pcap_setfilter(handle, &filter) == 0;
        pcap_freecode(&filter);
    }
    if (!ok) {
        pcap_close(handle);
        return {nullptr, ENODEV};
    }
    return {std::make_unique<PcapChannel>(handle), 0};
}

OpenResult openPacketSocket(ChannelKind kind, const std::string& name, const ChannelOptions& options)
{
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0)
        return {nullptr, ENODEV};
    const bool arp = kind == ChannelKind::Arp;
    // ARP: whole frames, so the sender's header can be checked; Vintrel: from the IPv4 header.
    // Protocol 0 receives nothing until the filter is in place and the socket is bound.
    const int fd = ::socket(AF_PACKET, (arp ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {nullptr, errno};
    const int bytes = std::max(options.bufferKiB, 16) * 1024;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) != 0)
        (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(arp ? ETH_P_ARP : ETH_P_IP);
    link.sll_ifindex = static_cast<int>(index);
    if ((!arp && attachAnswerFilter(fd) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof(link)) != 0) {
        const int error = errno;
        ::close(fd);
        return {nullptr, error};
    }
    return {std::make_unique<PacketSocketChannel>(fd, arp), 0};
}

class InProcessDoor final : public CaptureDoor
{
public:
    int check() override
    {
        // A packet socket needs the same privilege as a capture handle.
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    }

    OpenResult open(ChannelKind kind, const std::string& adapter, const ChannelOptions& options) override
    {
        if (adapter.empty() || adapter.size() >= IFNAMSIZ)
            return {nullptr, ENODEV};
        if (kind == ChannelKind::Dcp)
            return openPcap(adapter, options);
        return openPacketSocket(kind, adapter, options);
    }
};

} // namespace

CaptureDoor& inProcessDoor()
{
    static InProcessDoor* door = new InProcessDoor; // used by threads that may outlive main()
    return *door;
}

} // namespace dravon
