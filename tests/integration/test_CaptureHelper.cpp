// The capture helper as its callers meet it: a scan through it finds what a scan in the
// process finds, a member of the helper's group scans without root, anyone else is told
// what to ask for, and every frame or request the helper may not serve is refused and
// never reaches the wire.
#include "CliRun.h"
#include "TestBed.h"

#include "capture/CaptureDoor.h"
#include "capture/CaptureWire.h"
#include "capture/HelperDoor.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace dravon;
using namespace dravon::test;

namespace
{

// Six devices in all: three DCP, two without a protocols line and one v2; the scan test counts on
// this total. MAC addresses count up from the given one, so 00-0E-CF-39-00-02, which the Set
// renames, is the second DCP device.
const char* kPlant = R"(
[device]
protocols = dcp
count = 3
mac = 00-0E-CF-39-00-01
ip = 10.1.0.50
station-name = cell-%d
dhcp = mac
[device]
count = 2
mac = 02-00-5E-39-00-01
ip = 10.1.0.60
name = Gate %d
[device]
protocols = v2
mac = 02-00-5E-39-01-01
serial = 6001
class = 0x1234
ip = 10.1.0.70
name = pump
)";

// A group no account of the machine has: the helper's copy belongs to it.
constexpr gid_t kHelperGroup = 39039;
constexpr uid_t kMember = 39040;

// Reduces a scan's JSON to strings such as "00-0E-CF-39-00-01 DCP", so that two runs compare
// without regard to order or repeats. Output that is not a JSON array gives an empty set, and two
// of those are equal; callers therefore check the size or single entries as well.
std::set<std::string> foundDevices(const QByteArray& json)
{
    std::set<std::string> found;
    for (const auto& v : QJsonDocument::fromJson(json).array())
        found.insert((v.toObject()["macAddress"].toString() + " " + v.toObject()["protocolText"].toString())
                         .toStdString());
    return found;
}

// Runs the command line with env added, through prefix (setpriv ...) when given.
CliRun runWith(const QStringList& prefix, const QStringList& args, const QStringList& env)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only, so a value may contain more of them; an added variable
    // replaces one of the same name from the environment.
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    // The prefix's first entry becomes the program and the command line moves into its arguments.
    // The prefixes here end in "--" so that setpriv doesn't take the options behind it as its own.
    if (prefix.isEmpty())
        p.start(QStringLiteral(DRAVON_CLI_PATH), args);
    else
        p.start(prefix[0], prefix.mid(1) + QStringList{QStringLiteral(DRAVON_CLI_PATH)} + args);
    CliRun r;
    // A run that doesn't start or takes over two minutes keeps the exit code -1, which matches
    // none of the codes the tests expect.
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

class CaptureHelper : public testing::Test
{
protected:
    // The macro returns from SetUp when root is missing, so bed may still be null in TearDown,
    // which runs anyway; reset does nothing then.
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
        adapter = "dv" + bed->id() + "s1";
    }
    void TearDown() override { bed.reset(); }

    // A copy of the helper as the package installs it: root:group 0750 with cap_net_raw.
    QString installHelper(QTemporaryDir& dir)
    {
        const QString copy = dir.path() + "/dravon-capture";
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has one to return.
        EXPECT_TRUE(QFile::copy(QStringLiteral(DRAVON_CAPTURE_HELPER_BUILD), copy));
        // QTemporaryDir makes its directory for the owner alone; other users need to pass through
        // it to reach the copy.
        EXPECT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        EXPECT_EQ(::chown(QFile::encodeName(copy).constData(), 0, kHelperGroup), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(copy).constData(), 0750), 0);
        // Has to come after the chown, since Linux drops a file's capabilities when its owner or
        // group changes.
        EXPECT_EQ(QProcess::execute("setcap", {"cap_net_raw+ep", copy}), 0);
        return copy;
    }

    std::unique_ptr<TestBed> bed;
    std::string adapter;
};

TEST_F(CaptureHelper, AScanThroughTheHelperFindsWhatAScanInTheProcessFinds)
{
    const QStringList scan = {"scan", "-p", "dcp,v1,v2", "-t", "2000", "-f", "json"};
    const CliRun own = runWith({}, scan, {"DRAVON_CAPTURE=in-process"});
    ASSERT_EQ(own.exitCode, 0) << own.err.toStdString();
    const CliRun helped =
        runWith({}, scan, {"DRAVON_CAPTURE=helper", "DRAVON_CAPTURE_HELPER=" DRAVON_CAPTURE_HELPER_BUILD});
    ASSERT_EQ(helped.exitCode, 0) << helped.err.toStdString();
    const auto found = foundDevices(helped.out);
    EXPECT_EQ(found, foundDevices(own.out));
    EXPECT_EQ(found.size(), 6u);
    // Each DCP device's DHCP mode came back through the helper too.
    for (const auto& v : QJsonDocument::fromJson(helped.out).array()) {
        if (v.toObject()["protocolText"] == "DCP") {
            EXPECT_NE(v.toObject()["dhcpMode"].toInt(), -1)
                << v.toObject()["macAddress"].toString().toStdString();
        }
    }
    // A Set goes through it as well, and the device takes it.
    const CliRun set =
        runWith({}, {"set-name", "00-0E-CF-39-00-02", "welder-2", "-t", "3000"},
                {"DRAVON_CAPTURE=helper", "DRAVON_CAPTURE_HELPER=" DRAVON_CAPTURE_HELPER_BUILD});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    // The exit code is only the sender's view; the emulator's log shows that the new name arrived
    // at the device.
    bool logged = false;
    for (const std::string& line : bed->simLog(0))
        logged = logged || line.find("welder-2") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(CaptureHelper, AMemberOfTheGroupScansWithoutRootAndANonMemberIsToldToJoin)
{
    QTemporaryDir dir, settings;
    const QString helper = installHelper(dir);
    ASSERT_EQ(::chmod(QFile::encodeName(settings.path()).constData(), 0777), 0);
    const QStringList env = {"DRAVON_CAPTURE_HELPER=" + helper, "DRAVON_SETTINGS_DIR=" + settings.path(),
                             "HOME=" + settings.path()};
    const QStringList scan = {"scan", "-p", "dcp,v1", "-t", "2000", "-f", "json"};
    // The helper's group is only a supplementary group of the member, and that is what lets it run
    // a file of mode 0750 owned by root.
    const QStringList member = {"setpriv", "--reuid=" + QString::number(kMember),
                                "--regid=" + QString::number(kMember),
                                "--groups=" + QString::number(kHelperGroup), "--"};
    const CliRun scanned = runWith(member, scan, env);
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
    const auto found = foundDevices(scanned.out);
    EXPECT_TRUE(found.count("00-0E-CF-39-00-01 DCP")) << scanned.out.toStdString();
    EXPECT_TRUE(found.count("02-00-5E-39-00-01 Vintrel")) << scanned.out.toStdString();

    // Outside the group the helper does not start: the text says whom to ask, and never
    // to put a capability on the program.
    const QStringList stranger = {"setpriv", "--reuid=" + QString::number(kMember),
                                  "--regid=" + QString::number(kMember), "--clear-groups", "--"};
    // The same user without the group falls under the last digit of 0750 and can't execute the
    // helper. Both protocols have to give the same advice.
    for (const QString& protocol : {QStringLiteral("dcp"), QStringLiteral("v1")}) {
        const CliRun refused = runWith(stranger, {"scan", "-p", protocol, "-t", "1000"}, env);
        EXPECT_EQ(refused.exitCode, 5) << protocol.toStdString();
        EXPECT_TRUE(refused.err.contains("CAP_NET_RAW")) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("usermod -aG dravon")) << refused.err.toStdString();
        EXPECT_FALSE(refused.err.contains("setcap")) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
    }

    // The helper without its capability (an administrator took it away): the text says how
    // to give it back, to the helper alone.
    ASSERT_EQ(QProcess::execute("setcap", {"-r", helper}), 0);
    // The member may still start the helper, but a packet socket needs CAP_NET_RAW, so the cause
    // is now the file and not the user, and the advice differs.
    const CliRun bare = runWith(member, {"scan", "-p", "dcp", "-t", "1000"}, env);
    EXPECT_EQ(bare.exitCode, 5);
    EXPECT_TRUE(bare.err.contains("dpkg-reconfigure dravon")) << bare.err.toStdString();
    EXPECT_TRUE(bare.err.contains("setcap cap_net_raw+ep " + helper.toUtf8())) << bare.err.toStdString();
}

// A socket that sees every frame leaving the adapter.
class WireWatch
{
public:
    // ETH_P_ALL is needed to see outgoing frames at all; a packet socket for a single protocol
    // gets only incoming ones. Frames sent before the socket exists are missed, so it has to be
    // created before the first send.
    explicit WireWatch(const std::string& adapter)
    {
        m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_ALL);
        link.sll_ifindex = static_cast<int>(if_nametoindex(adapter.c_str()));
        (void)::bind(m_fd, reinterpret_cast<sockaddr*>(&link), sizeof link);
    }
    ~WireWatch() { ::close(m_fd); }
    // Whether a frame that left within waitMs carries marker.
    bool sawOutgoing(const std::string& marker, int waitMs)
    {
        // A fixed end time, so other traffic on the adapter can't stretch the wait. Frames read
        // while looking are used up and not seen by a later call.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        uint8_t frame[2048];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                ::recvfrom(m_fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Arriving frames reach the socket too; only PACKET_OUTGOING shows that the marker
            // went out from this side.
            if (got > 0 && from.sll_pkttype == PACKET_OUTGOING &&
                std::string_view(reinterpret_cast<const char*>(frame), size_t(got)).find(marker) !=
                    std::string_view::npos)
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
};

// Each type is written as two bytes, high byte first, so the list can also spell a VLAN tag:
// {0x8100, 0x0000, 0x8892} is the tag type, a tag control word of zero and the DCP type behind it.
std::vector<uint8_t> frameOf(const std::array<uint8_t, 6>& destination, const std::array<uint8_t, 6>& source,
                             std::vector<uint16_t> types, const std::string& marker)
{
    std::vector<uint8_t> f(destination.begin(), destination.end());
    f.insert(f.end(), source.begin(), source.end());
    for (uint16_t t : types) {
        f.push_back(uint8_t(t >> 8));
        f.push_back(uint8_t(t));
    }
    // a DCP Identify header's worth of zeros, then the marker to look for on the wire
    f.insert(f.end(), 10, 0);
    f.insert(f.end(), marker.begin(), marker.end());
    return f;
}

TEST_F(CaptureHelper, TheHelperRefusesOtherFramesOtherAdaptersAndBadRequests)
{
    HelperDoor door(DRAVON_CAPTURE_HELPER_BUILD);
    ASSERT_EQ(door.check(), 0);
    // Only an Ethernet adapter there is, and only by a name the kernel could give one.
    for (const char* name : {"lo", "nosuch0", "any", "../eth0", ""})
        EXPECT_NE(door.open(ChannelKind::Dcp, name, {}).error, 0) << name;
    EXPECT_NE(door.open(ChannelKind::VintrelAnswers, "lo", {}).error, 0);

    std::array<uint8_t, 6> own{};
    ASSERT_TRUE(adapterMac(adapter, own));
    OpenResult dcp = door.open(ChannelKind::Dcp, adapter, {1024, 1});
    ASSERT_TRUE(dcp.channel) << std::strerror(dcp.error);
    WireWatch wire(adapter);
    const std::array<uint8_t, 6> multicast{0x01, 0x0E, 0xCF, 0, 0, 0};
    const std::array<uint8_t, 6> stranger{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    static const struct {
        const char* name;
        bool mine;
        std::vector<uint16_t> types;
        int refusal; // 0: it goes out
    } rows[] = {
        {"DCP", true, {0x8892}, 0},
        {"DCP behind a VLAN tag", true, {0x8100, 0x0000, 0x8892}, 0},
        {"IPv4", true, {0x0800}, EPROTOTYPE},
        {"IPv4 behind a VLAN tag", true, {0x8100, 0x0000, 0x0800}, EPROTOTYPE},
        {"ARP on the DCP channel", true, {0x0806}, EPROTOTYPE},
        {"DCP from another sender", false, {0x8892}, EADDRNOTAVAIL},
    };
    int refusals = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string marker = std::string("dravon-row-") + row.name;
        // Sent means only that the frame was handed to the helper. It judges the frame afterwards,
        // so refused rows get Sent here as well, and the wire and the refusal counter show the
        // real outcome.
        ASSERT_EQ(dcp.channel->send(frameOf(multicast, row.mine ? own : stranger, row.types, marker)).result,
                  SendResult::Sent);
        EXPECT_EQ(wire.sawOutgoing(marker, 300), row.refusal == 0);
        if (row.refusal == 0)
            continue;
        // The channel's counter runs on from row to row, so it has to equal the number of refused
        // rows so far, 4 at the end.
        ++refusals;
        // The refusal comes back on the channel, with its reason.
        struct Ignore {
            static void frame(void*, std::span<const uint8_t>) {}
        };
        int last = 0;
        // The refusal arrives some time after the send. Reading the channel takes it in, while
        // captured frames go to the empty callback; 50 rounds of 10 ms give it about half a
        // second.
        for (int i = 0; i < 50 && helperChannelRefusals(*dcp.channel, &last) < uint32_t(refusals); ++i) {
            (void)dcp.channel->readWaiting(&Ignore::frame, nullptr, 64);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(helperChannelRefusals(*dcp.channel, &last), uint32_t(refusals));
        EXPECT_EQ(last, row.refusal);
    }
    // A Vintrel channel only receives.
    OpenResult vintrel = door.open(ChannelKind::VintrelAnswers, adapter, {256, 0});
    ASSERT_TRUE(vintrel.channel);
    ASSERT_EQ(vintrel.channel->send(frameOf(multicast, own, {0x0800}, "dravon-vintrel-send")).result,
              SendResult::Sent);
    EXPECT_FALSE(wire.sawOutgoing("dravon-vintrel-send", 300));
}

TEST_F(CaptureHelper, AMalformedRequestIsRefusedAndTheHelperGoesOn)
{
    // The helper spoken to directly, as a hostile caller would.
    int ends[2];
    // SOCK_SEQPACKET keeps each request a message of its own, so a one-byte request reaches the
    // helper as such. Close-on-exec keeps this side's end out of the helper, where a copy would
    // hold the connection open after the close below.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The helper finds its socket at descriptor 3; a descriptor made by dup2 has no close-on-exec
    // flag and survives execl. If execl fails, _exit ends the child with 127 before it can run on
    // into the test.
    if (pid == 0) {
        ::dup2(ends[1], 3);
        ::execl(DRAVON_CAPTURE_HELPER_BUILD, DRAVON_CAPTURE_HELPER_BUILD, nullptr);
        ::_exit(127);
    }
    ::close(ends[1]);
    std::vector<int> channels; // kept open: a channel whose socket closes is closed
    // Sends one request, waits for its one reply and returns the error code, 0 for success.
    // Descriptors that come with the reply go into channels.
    const auto ask = [&](const void* bytes, std::size_t size) {
        wire::WireReply reply{};
        EXPECT_EQ(::send(ends[0], bytes, size, 0), ssize_t(size));
        alignas(cmsghdr) char space[CMSG_SPACE(2 * sizeof(int))] = {};
        iovec data{&reply, sizeof reply};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
        EXPECT_EQ(::recvmsg(ends[0], &message, MSG_CMSG_CLOEXEC), ssize_t(sizeof reply));
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                int fd = -1;
                // CMSG_DATA isn't promised to be aligned for an int, hence the copy.
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                channels.push_back(fd);
            }
        }
        return reply.error;
    };
    wire::Request open{wire::RequestType::Open, ChannelKind::Dcp, 0, {1024, 1}, adapter};
    // Each case starts from a fresh, valid encoding and breaks one thing, so the error can have no
    // other cause.
    wire::WireRequest w = wire::encodeRequest(open);
    w.magic ^= 1;
    EXPECT_EQ(ask(&w, sizeof w), EINVAL) << "another magic";
    w = wire::encodeRequest(open);
    w.kind = 9;
    EXPECT_EQ(ask(&w, sizeof w), EINVAL) << "another kind";
    w = wire::encodeRequest(open);
    // The name ends after four letters, but the byte behind its terminator isn't zero.
    std::memcpy(w.adapter, "eth0\0x", 6);
    EXPECT_EQ(ask(&w, sizeof w), EINVAL) << "bytes after the name";
    w = wire::encodeRequest(open);
    w.bufferKiB = 1u << 30;
    EXPECT_EQ(ask(&w, sizeof w), EINVAL) << "a ring too large";
    EXPECT_EQ(ask("x", 1), EINVAL) << "too short";
    // This request is well formed but names channel 7, which was not opened; it gets ENOENT, not
    // the EINVAL of a malformed one.
    w = wire::encodeRequest(wire::Request{wire::RequestType::Drops, ChannelKind::Dcp, 7, {0, 0}, ""});
    w.kind = 0;
    EXPECT_EQ(ask(&w, sizeof w), ENOENT) << "a channel it never opened";
    // Still there, and serving.
    w = wire::encodeRequest(open);
    EXPECT_EQ(ask(&w, sizeof w), 0);
    // The kernel memory of all channels together is bounded: two of the largest and no more.
    const wire::Request large{
        wire::RequestType::Open, ChannelKind::VintrelAnswers, 0, {int(wire::kMaxBufferKiB), 0}, adapter};
    w = wire::encodeRequest(large);
    EXPECT_EQ(ask(&w, sizeof w), 0);
    // The 1024 KiB channel opened above is still open, so one largest ring fits beside it, but a
    // second would pass the total of two largest by those 1024 KiB. This holds only while channels
    // keeps the descriptors open.
    EXPECT_EQ(ask(&w, sizeof w), ENOMEM);
    ::close(ends[0]);
    for (int fd : channels)
        ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The helper has to end by itself with code 0 once its caller's socket is closed; a signal or
    // the 127 of a failed execl fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CaptureHelper, TheHelperEndsWhenItsCallerDiesInTheMiddleOfAScan)
{
    // The orphaned helper comes back to this process, which can then see it end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        HelperDoor door(DRAVON_CAPTURE_HELPER_BUILD);
        OpenResult dcp = door.open(ChannelKind::Dcp, adapter, {1024, 1});
        // Written even when the open failed: the parent keeps its own write end of the pipe, so
        // without these bytes its read would wait for ever and not see an end.
        const pid_t helper = door.helperPid();
        (void)!::write(pipeEnds[1], &helper, sizeof helper);
        if (!dcp.channel)
            ::_exit(1);
        std::array<uint8_t, 6> own{};
        (void)adapterMac(adapter, own);
        // Identify requests without end, until it is killed.
        const auto identify = frameOf({0x01, 0x0E, 0xCF, 0, 0, 0}, own, {0x8892}, "identify");
        for (;;) {
            (void)dcp.channel->send(identify);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    pid_t helper = -1;
    ASSERT_EQ(::read(pipeEnds[0], &helper, sizeof helper), ssize_t(sizeof helper));
    ASSERT_GT(helper, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(helper, 0), 0) << "the helper runs while its caller does";
    ::kill(caller, SIGKILL);
    // SIGKILL lets no destructor run, so the helper has to notice the loss by itself. Once the
    // caller has been reaped, the helper is a child of this process and waitpid works on it.
    ASSERT_EQ(::waitpid(caller, nullptr, 0), caller);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        int status = 0;
        // With WNOHANG the call returns 0 while the helper still runs and its pid once it has
        // ended; 200 rounds of 10 ms allow about two seconds.
        ended = ::waitpid(helper, &status, WNOHANG) == helper;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the helper outlived its caller";
    if (!ended) {
        ::kill(helper, SIGKILL);
        (void)::waitpid(helper, nullptr, 0);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
