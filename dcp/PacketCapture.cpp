#include "dcp/PacketCapture.h"

#include "dcp/DcpPortList.h"
#include "platform/SettingsStore.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <algorithm>
#include <atomic>
#include <pcap/pcap.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace dravon
{

namespace
{

struct CaptureState {
    std::once_flag once;
    bool available = false;
};

CaptureState& state()
{
    static CaptureState* s = new CaptureState; // read by threads that may outlive main()
    return *s;
}

} // namespace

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

QString RawAccessProblemText(const DoorStatus& status)
{
    const QString group = QString::fromLatin1(kCaptureGroup);
    const QString helper = QString::fromStdString(status.helperPath);
    switch (status.problem) {
    case DoorProblem::None:
        return {};
    case DoorProblem::NoHelper:
        return LoadText(TextId::RawAccessNoHelper).arg(group, helper);
    case DoorProblem::HelperNotPermitted:
        return LoadText(TextId::RawAccessJoinGroup).arg(group, helper);
    case DoorProblem::HelperLacksCapability:
        return LoadText(TextId::RawAccessHelperLacksCapability).arg(group, helper);
    case DoorProblem::Other:
        break;
    }
    // Root without the capability (a container took it away), or a failure of another kind.
    if ((status.error == EPERM || status.error == EACCES) && OutsideCaptureGroup())
        return LoadText(TextId::RawAccessJoinGroup).arg(group, helper);
    return LoadText(TextId::RawAccessFailed).arg(QString::fromLocal8Bit(std::strerror(status.error)));
}

QString RawAccessProblem()
{
    return RawAccessProblemText(captureDoorStatus());
}

bool LoadCaptureLibrary()
{
    CaptureState& s = state();
    std::call_once(s.once, [&] { s.available = captureDoor().check() == 0; });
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
    if (LoadCaptureLibrary())
        return {};
    return LoadText(TextId::DcpUnavailableBecause).arg(RawAccessProblem());
}

bool QueryAdapterMac(const std::string& name, MacAddress& mac)
{
    return adapterMac(name, mac);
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

CaptureHandle* OpenCapture(const std::string& name, int bufferKiB)
{
    // Immediate mode: a block ring hands a request's answer over only when its block times
    // out, which puts a floor of a millisecond or more under every request. Through the helper
    // the gathering happens there too, so a scan's answers do not wake it once each.
    OpenResult opened = captureDoor().open(ChannelKind::Dcp, name, {bufferKiB, 0, kGatherMs});
    return opened.channel.release();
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

SendOutcome SendFrame(CaptureHandle* handle, std::span<const uint8_t> frame)
{
    int error = 0;
    if (!failedForTesting(error))
        return handle->send(frame);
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

uint64_t CaptureDrops(CaptureHandle* handle)
{
    return handle->drops();
}

namespace
{
constexpr auto kReadErrorPause = std::chrono::milliseconds(20);
} // namespace

ReceiveLoop::ReceiveLoop(CaptureHandle* handle, int gatherMs)
    : m_handle(handle), m_gatherMs(handle->gathersItself() ? 0 : gatherMs), m_captureFd(handle->pollFd()),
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
    // The helper gathers too: it hears of it first.
    m_handle->promptBegins();
    // Only the first one can find the loop gathering.
    if (m_prompt.fetch_add(1) == 0)
        wake();
}

void ReceiveLoop::promptEnds()
{
    m_prompt.fetch_sub(1);
    m_handle->promptEnds();
}

void ReceiveLoop::run(FrameHandler handler, void* user, void (*batchEnd)(void* user))
{
    while (!m_stopping) {
        pollfd waits[2] = {{m_captureFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(kReadErrorPause);
            continue;
        }
        if (waits[1].revents)
            drainWake();
        // Everything the capture holds now.
        const int result = m_handle->readBatch(handler, user, batchEnd);
        if (result < 0 && errno != EAGAIN && errno != EINTR) {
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

void CloseCapture(CaptureHandle* handle)
{
    delete handle;
}

} // namespace dravon
