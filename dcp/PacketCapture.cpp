#include "dcp/PacketCapture.h"

#include "dcp/DcpPortList.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/if_ether.h>
#include <mutex>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace dravon
{

namespace
{

constexpr auto kReadErrorPause = std::chrono::milliseconds(20);

struct CaptureState {
    std::once_flag once;
    bool available = false;
    QString problem;
};

CaptureState& state()
{
    static CaptureState* s = new CaptureState; // read by threads that may outlive main()
    return *s;
}

std::string programPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) // the name it was started by is the next best thing to name in a command
        return program_invocation_name && *program_invocation_name ? program_invocation_name : "dravon";
    return std::string(path, static_cast<std::size_t>(n));
}

void probe(CaptureState& s)
{
    // A packet socket needs the same privilege as a capture handle.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
        s.available = true;
        return;
    }
    const int error = errno;
    s.problem = CaptureProblemText(error, programPath(), OutsideCaptureGroup());
}

} // namespace

// "vlan" shifts the offsets of what follows it to the tagged form.
const char* const kDcpCaptureFilter = "ether proto 0x8892 or (vlan and ether proto 0x8892)";

bool OutsideCaptureGroup()
{
    // Root lacks the capability only where a container or a bounding set took it away.
    if (::geteuid() == 0)
        return false;
    const group* g = ::getgrnam(kCaptureGroup);
    if (!g)
        return false;
    if (::getegid() == g->gr_gid || ::getgid() == g->gr_gid)
        return false;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        return std::find(groups.begin(), groups.end(), g->gr_gid) == groups.end();
    return true;
}

QString CaptureProblemText(int error, const std::string& path, bool outsideGroup)
{
    // Where the machine gives the capability to a group, a setcap of one's own would be the
    // wrong advice (the program may be a launcher script): joining the group is the way.
    if ((error == EPERM || error == EACCES) && outsideGroup)
        return QStringLiteral("DCP is unavailable: sending and capturing raw Ethernet frames needs the "
                              "capability CAP_NET_RAW, which this process does not have.\n"
                              "On this machine members of the group %1 have it: ask an administrator "
                              "to add you (sudo usermod -aG %1 $USER), then log in again.")
            .arg(QString::fromLatin1(kCaptureGroup));
    if (error == EPERM || error == EACCES)
        return QStringLiteral("DCP is unavailable: sending and capturing raw Ethernet frames needs the "
                              "capability CAP_NET_RAW, which this process does not have.\n"
                              "Run the program as root, or grant the capability once with:\n"
                              "sudo setcap cap_net_raw+ep %1")
            .arg(QString::fromStdString(path));
    return QStringLiteral("DCP is unavailable: raw Ethernet frames cannot be used (%1).")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

bool LoadCaptureLibrary()
{
    CaptureState& s = state();
    std::call_once(s.once, [&] { probe(s); });
    return s.available;
}

void UnloadCaptureLibrary()
{
    // libpcap is linked: nothing to release.
}

bool IsCaptureAvailable()
{
    return LoadCaptureLibrary();
}

QString CaptureProblem()
{
    (void)LoadCaptureLibrary();
    return state().problem;
}

bool QueryAdapterMac(const std::string& name, MacAddress& mac)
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
    MacAddress found{};
    std::memcpy(found.data(), request.ifr_hwaddr.sa_data, found.size());
    if (found == MacAddress{})
        return false;
    mac = found;
    return true;
}

int EnumerateAdapters(std::vector<AdapterEntry>& adapters)
{
    adapters.clear();
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, error) != 0)
        return -1;
    for (pcap_if_t* d = devices; d; d = d->next) {
        if (!d->name || (d->flags & PCAP_IF_LOOPBACK))
            continue;
        MacAddress mac{};
        if (!QueryAdapterMac(d->name, mac))
            continue; // pseudo devices (any, nflog, dbus ...) and non-Ethernet links
        adapters.push_back({d->description ? d->description : "", d->name});
    }
    pcap_freealldevs(devices);
    return 0;
}

int CaptureBufferKiB()
{
    // As text: a value with a comma reads as a list until the file is next written, and must
    // mean the same before and after.
    const auto value = SettingsStore::machine().text(QString::fromLatin1(DCP::PortList::kSection),
                                                     QString::fromLatin1(kCaptureBufferKey));
    bool number = false;
    const qlonglong kib = value ? value->trimmed().toLongLong(&number) : 0;
    if (!number)
        return kCaptureBufferDefaultKiB;
    return static_cast<int>(std::clamp<qlonglong>(kib, kCaptureBufferMinKiB, kCaptureBufferMaxKiB));
}

pcap_t* OpenCapture(const std::string& name, int bufferKiB)
{
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(name.c_str(), error);
    if (!handle)
        return nullptr;
    // Immediate mode: a block ring hands a request's answer over only when its block times
    // out, which puts a floor of a millisecond or more under every request.
    bool ok = pcap_set_snaplen(handle, kDcpSnapLength) == 0 && pcap_set_promisc(handle, 0) == 0 &&
              pcap_set_immediate_mode(handle, 1) == 0 &&
              pcap_set_buffer_size(handle, bufferKiB * 1024) == 0 && pcap_activate(handle) >= 0;
    ok = ok && pcap_datalink(handle) == DLT_EN10MB;
    // Our own requests must never come back as answers.
    ok = ok && pcap_setdirection(handle, PCAP_D_IN) == 0;
    bpf_program filter{};
    ok = ok && pcap_compile(handle, &filter, kDcpCaptureFilter, 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (ok) {
        ok = pcap_setfilter(handle, &filter) == 0;
        pcap_freecode(&filter);
    }
    // The receive loop waits on the descriptor itself, so a prompt request can wake it.
    ok = ok && pcap_setnonblock(handle, 1, error) == 0;
    if (!ok) {
        pcap_close(handle);
        return nullptr;
    }
    return handle;
}

namespace
{
std::atomic<int> g_failError{0};
std::atomic<int> g_failCount{0};

bool failedForTesting(int& error)
{
    int count = g_failCount.load(std::memory_order_relaxed);
    while (count != 0) {
        if (count < 0 || g_failCount.compare_exchange_weak(count, count - 1)) {
            error = g_failError.load();
            return true;
        }
    }
    return false;
}
} // namespace

void FailSendsForTesting(int error, int count)
{
    g_failError = error;
    g_failCount = count;
}

SendOutcome SendFrame(pcap_t* handle, std::span<const uint8_t> frame)
{
    int error = 0;
    if (!failedForTesting(error)) {
        errno = 0;
        if (pcap_sendpacket(handle, frame.data(), static_cast<int>(frame.size())) == 0)
            return {SendResult::Sent, 0};
        // libpcap keeps the errno of the failed send() it reports.
        error = errno;
    }
    switch (error) {
    case ENOBUFS:
    case EAGAIN:
    case ENOMEM:
    case EINTR:
        return {SendResult::TryLater, error};
    default:
        return {SendResult::Failed, error};
    }
}

uint64_t CaptureDrops(pcap_t* handle)
{
    pcap_stat stats{};
    if (pcap_stats(handle, &stats) != 0)
        return 0;
    return stats.ps_drop;
}

namespace
{
struct ReceiveTarget {
    FrameHandler handler;
    void* user;

    static void deliver(u_char* target, const pcap_pkthdr* header, const u_char* bytes)
    {
        auto* t = reinterpret_cast<ReceiveTarget*>(target);
        t->handler(t->user, {bytes, header->caplen});
    }
};
} // namespace

ReceiveLoop::ReceiveLoop(pcap_t* handle, int gatherMs)
    : m_handle(handle), m_gatherMs(gatherMs), m_captureFd(pcap_get_selectable_fd(handle)),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ReceiveLoop::~ReceiveLoop()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void ReceiveLoop::wake()
{
    const uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof(one));
}

void ReceiveLoop::drainWake()
{
    uint64_t count = 0;
    (void)!::read(m_wakeFd, &count, sizeof(count));
}

void ReceiveLoop::stop()
{
    m_stopping = true;
    wake();
}

void ReceiveLoop::promptBegins()
{
    // Only the first one can find the loop gathering.
    if (m_prompt.fetch_add(1) == 0)
        wake();
}

void ReceiveLoop::promptEnds()
{
    m_prompt.fetch_sub(1);
}

void ReceiveLoop::run(FrameHandler handler, void* user, void (*batchEnd)(void* user))
{
    ReceiveTarget target{handler, user};
    while (!m_stopping) {
        pollfd waits[2] = {{m_captureFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(kReadErrorPause);
            continue;
        }
        if (waits[1].revents)
            drainWake();
        // -1: everything the ring holds now.
        const int result =
            pcap_dispatch(m_handle, -1, &ReceiveTarget::deliver, reinterpret_cast<u_char*>(&target));
        if (batchEnd)
            batchEnd(user);
        if (result == PCAP_ERROR) {
            std::this_thread::sleep_for(kReadErrorPause);
        } else if (result > 0 && m_prompt.load() == 0 && m_gatherMs > 0) {
            pollfd gather{m_wakeFd, POLLIN, 0};
            if (::poll(&gather, 1, m_gatherMs) > 0)
                drainWake();
        }
    }
    if (batchEnd)
        batchEnd(user);
}

void CloseCapture(pcap_t* handle)
{
    pcap_close(handle);
}

} // namespace dravon
