/*
 * Checks how the port list combines the adapters found with the selections stored for them, and
 * when capturing is possible. The port list and the settings store are shared by the whole
 * process, so the fixture gives each of its tests a temporary settings directory and empties the
 * list afterwards. A typical test plants values in the store, calls Init with description and name
 * pairs, and compares the ports with what is stored then. The capture tests cover the advice
 * texts, adapter queries, a child process without the capability, and the kernel filter.
 */
#include "dcp/DcpPortList.h"

#include "platform/SettingsStore.h"
#include "strings/Language.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <net/if.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dravon;
using namespace dravon::DCP;

namespace
{

// Keeps the tests away from the machine's real settings and from each other's values.
class PortListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test writes without its own
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        // The variable has to be in place before the stores are reset, so that the next store
        // opened is this test's.
        qputenv(SettingsStore::kDirVariable, m_dir.path().toUtf8());
        SettingsStore::resetProcessStores();
    }
    void TearDown() override
    {
        // Goes first, while the variable still names the temporary directory: Init can write
        // selections, and those must not reach the real settings.
        PortList::instance().Init({});
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

    // An empty result means that there is no value, which is different from a stored 0.
    static std::optional<QVariant> stored(const QString& name)
    {
        return SettingsStore::machine().value(QStringLiteral("DCP"), name);
    }
    // Writes past the port list, so a test can plant values that the list would never store
    // itself.
    static void store(const QString& name, const QVariant& value)
    {
        SettingsStore::machine().setValue(QStringLiteral("DCP"), name, value);
    }

    // Deletes the directory when the fixture is destroyed, which is after TearDown.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PortListTest, MissingOrUnreadableValuesMeanSelectedAndAreStoredAsOne)
{
    // Of these values only 0 deselects. The text, the 7 and the missing value of eth0 all count as
    // selected and are written back as 1.
    store("eth1", 0);
    store("eth2", "not a number");
    store("eth3", 7);
    PortList::instance().Init({{"First", "eth0"}, {"Second", "eth1"}, {"Third", "eth2"}, {"Fourth", "eth3"}});

    const auto ports = PortList::instance().Ports();
    ASSERT_EQ(ports.size(), 4u);
    const bool expected[] = {true, false, true, true};
    const int storedAs[] = {1, 0, 1, 1};
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ports[i].selected, expected[i]);
        // Stops here if nothing was stored, before the next line dereferences the result.
        ASSERT_TRUE(stored(ports[i].name));
        EXPECT_EQ(stored(ports[i].name)->toInt(), storedAs[i]);
    }
    EXPECT_EQ(ports[1].description, QStringLiteral("Second"));
}

TEST_F(PortListTest, SetPortSelectedMatchesExactlyAndAlwaysRewritesTheSelection)
{
    PortList::instance().Init({{"", "eth0"}, {"", "Eth1"}});
    // The change reaches the list and the store in the same call.
    EXPECT_EQ(PortList::instance().SetPortSelected("eth0", false), S_OK);
    EXPECT_FALSE(PortList::instance().Ports()[0].selected);
    EXPECT_EQ(stored("eth0")->toInt(), 0);

    // A name that matches no port (the match is case-sensitive) still rewrites every value.
    store("Eth1", "garbage");
    // The call reports S_OK although nothing matched, and the garbage becomes 1 because the values
    // are written from the list and not read again.
    EXPECT_EQ(PortList::instance().SetPortSelected("eth1", false), S_OK);
    EXPECT_TRUE(PortList::instance().Ports()[1].selected);
    EXPECT_EQ(stored("Eth1")->toInt(), 1);

    // Only an empty name is refused here, unlike one that matches no port.
    EXPECT_EQ(PortList::instance().SetPortSelected(QString(), true), E_FAIL);
}

TEST_F(PortListTest, AnAdapterThatIsNotThereKeepsItsStoredChoiceAndTheSectionItsOtherValues)
{
    // Deselected in another namespace or unplugged: it comes back deselected.
    store("gone0", 0);
    store("gone1", 1);
    store(kCaptureBufferKey, 4096);
    PortList::instance().Init({{"", "eth0"}});
    // The four are gone0, gone1, the buffer size and the new eth0: Init adds to the section and
    // does not clear it first.
    EXPECT_EQ(SettingsStore::machine().keys(QStringLiteral("DCP")).size(), 4)
        << SettingsStore::machine().keys(QStringLiteral("DCP")).join(",").toStdString();
    EXPECT_EQ(stored("gone0")->toInt(), 0);
    EXPECT_EQ(stored("gone1")->toInt(), 1);
    EXPECT_EQ(stored(kCaptureBufferKey)->toInt(), 4096);
    EXPECT_EQ(stored("eth0")->toInt(), 1);
}

TEST_F(PortListTest, AChoiceForThisRunIsNotStored)
{
    store("eth1", 1);
    PortList::instance().Init({{"", "eth0"}, {"", "eth1"}});
    // Changes the selection in the list only, where SetPortSelected would write it to the store as
    // well.
    PortList::instance().SelectForRun(QStringLiteral("eth1"), false);
    EXPECT_FALSE(PortList::instance().Ports()[1].selected);
    EXPECT_EQ(stored("eth1")->toInt(), 1) << "the machine's choice stays";
    PortList::instance().SelectForRun(QStringLiteral("eth1"), true);
    EXPECT_TRUE(PortList::instance().Ports()[1].selected);
}

TEST_F(PortListTest, TrailingWhiteSpaceIsRemovedFromShownAndStoredNames)
{
    PortList::instance().Init({{"Adapter  ", "veth0 "}});
    const auto ports = PortList::instance().Ports();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, QStringLiteral("veth0"));
    EXPECT_EQ(ports[0].description, QStringLiteral("Adapter"));
    // The key is trimmed too; otherwise the choice would be stored under a name that a lookup by
    // port name does not find.
    EXPECT_TRUE(stored("veth0"));
}

// Every reason names the capability and who can change what; the one capability advised is
// the capture helper's, never one on the calling program, an interpreter or a script.
TEST(CaptureProblem, EachReasonSaysWhatToDoAndAdvisesACapabilityOnlyForTheHelper)
{
    const std::string helper = "/usr/libexec/dravon/dravon-capture";
    // Each row gives a failure with the parts its text must contain and those it must not. A row
    // that is cured by joining the group must not mention setcap, and one that is cured by setcap
    // must not mention usermod. For other failures the system's own error text is expected, as for
    // ENOMEM.
    static const struct {
        const char* name;
        DoorProblem problem;
        int error;
        std::vector<const char*> says;
        std::vector<const char*> never;
    } rows[] = {
        {"no helper",
         DoorProblem::NoHelper,
         ENOENT,
         {"CAP_NET_RAW", "not installed", "chgrp dravon /usr/libexec/dravon/dravon-capture",
          "setcap cap_net_raw+ep /usr/libexec/dravon/dravon-capture"},
         {"usermod", "python", "$(command"}},
        {"outside the group",
         DoorProblem::HelperNotPermitted,
         EACCES,
         {"CAP_NET_RAW", "sudo usermod -aG dravon $USER", "log in again"},
         {"setcap", "python"}},
        {"helper without the capability",
         DoorProblem::HelperLacksCapability,
         EPERM,
         {"CAP_NET_RAW", "dpkg-reconfigure dravon",
          "setcap cap_net_raw+ep /usr/libexec/dravon/dravon-capture"},
         {"usermod", "python"}},
        {"another failure", DoorProblem::Other, ENOMEM, {"Cannot allocate memory"}, {"setcap", "usermod"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DoorStatus status{DoorForm::Helper, row.problem, row.error, helper};
        const QString text = RawAccessProblemText(status);
        for (const char* part : row.says)
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
        for (const char* part : row.never)
            EXPECT_FALSE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
        // The only setcap ever advised is the helper's own.
        const QString advice = QStringLiteral("setcap cap_net_raw+ep ") + QString::fromStdString(helper);
        // Looks at each occurrence in turn, going on one character behind the last; a single
        // command for another path would fail.
        for (qsizetype at = text.indexOf("setcap"); at >= 0; at = text.indexOf("setcap", at + 1))
            EXPECT_EQ(text.mid(at, advice.size()), advice);
        // German too: the same commands, in a text of its own.
        ASSERT_TRUE(SetLanguage(LCID_GERMAN));
        const QString german = RawAccessProblemText(status);
        // Back to English before the comparisons, so that the next row and later tests do not read
        // German texts.
        ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
        // Must hold for the row without commands as well, so a German text that falls back to the
        // English one fails.
        EXPECT_NE(german, text);
        for (const char* part : row.says) {
            const std::string_view words(part);
            // The commands stay as they are; the words around them are German.
            if (words.starts_with("sudo") || words.starts_with("setcap") || words.starts_with("chgrp") ||
                words.starts_with("dpkg") || words == "CAP_NET_RAW") {
                EXPECT_TRUE(german.contains(QString::fromUtf8(part)))
                    << part << " in " << german.toStdString();
            }
        }
    }
    // Without a problem there is no text, so a caller can test for empty.
    EXPECT_TRUE(RawAccessProblemText({DoorForm::Helper, DoorProblem::None, 0, helper}).isEmpty());
}

TEST_F(PortListTest, TheCaptureRingSizeIsASettingWithinBoundsAndNeverAnAdapter)
{
    // The case without a value has to come first, because the loop never removes what an earlier
    // case stored. Numbers outside the bounds are moved to the nearest one, so 1 and -5 both give
    // the minimum; text that is no number gives the default.
    static const struct {
        const char* stored; // null: no value
        int kib;
    } cases[] = {
        {nullptr, kCaptureBufferDefaultKiB},
        {"8192", 8192},
        {" 2048 ", 2048},
        {"1", kCaptureBufferMinKiB},
        {"-5", kCaptureBufferMinKiB},
        {"99999999", kCaptureBufferMaxKiB},
        {"big", kCaptureBufferDefaultKiB},
    };
    for (const auto& c : cases) {
        if (c.stored)
            store(kCaptureBufferKey, c.stored);
        EXPECT_EQ(CaptureBufferKiB(), c.kib) << (c.stored ? c.stored : "none");
    }
    // Selections rewrite the section; the ring size stays, and is no adapter. The ports get
    // it when they are made.
    store(kCaptureBufferKey, "2048");
    PortList::instance().Init({{"First", "eth0"}});
    EXPECT_EQ(PortList::instance().Ports().size(), 1u);
    EXPECT_EQ(stored(kCaptureBufferKey), QVariant("2048"));
    // The port took the size when Init made it, so the value had to be stored before that call.
    EXPECT_EQ(PortList::instance().entries()[0].port->captureBufferKiB(), 2048);
    // Adapter names have at most IFNAMSIZ - 1 characters, as the constant includes the final null.
    // A longer key can therefore never clash with an adapter's entry in the same section.
    EXPECT_GT(std::strlen(kCaptureBufferKey), static_cast<size_t>(IFNAMSIZ - 1));
}

TEST(CaptureAccess, AnAdapterThatDoesNotExistHasNoMacAndNoCapture)
{
    MacAddress mac{};
    EXPECT_FALSE(QueryAdapterMac("dravon-none0", mac));
    EXPECT_FALSE(QueryAdapterMac("", mac));
    // 40 characters are more than an interface name can have, so the query must refuse the name
    // and not shorten it.
    EXPECT_FALSE(QueryAdapterMac(std::string(40, 'x'), mac));
    EXPECT_FALSE(QueryAdapterMac("lo", mac)) << "loopback is not Ethernet";
    std::vector<AdapterEntry> adapters;
    // Where the adapters cannot be listed, the checks above are the whole test.
    if (EnumerateAdapters(adapters) == 0) {
        for (const auto& a : adapters) {
            EXPECT_TRUE(QueryAdapterMac(a.name, mac)) << a.name;
            // libpcap's pseudo-device for all interfaces has no address of its own and cannot
            // serve as an adapter.
            EXPECT_NE(a.name, "any");
        }
    }
}

// Without CAP_NET_RAW capture is unavailable and the text says what to do. The check runs
// in a child that gives the capability up, so it holds for root as well.
TEST(CaptureAccess, WithoutTheCapabilityCaptureIsUnavailableAndSaysWhy)
{
    // Giving up the capability in a child leaves the test process as it was. The child reports
    // through its exit code, as its assertions would not reach the parent, and uses _exit so that
    // the exit handlers and output buffers copied by fork do not run twice.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Version 3 of this interface spreads 64 capability bits over two structures, hence the
        // array of two; pid 0 means the calling process.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        if (syscall(SYS_capget, &header, caps) != 0)
            _exit(3);
        // CAP_NET_RAW is below 32 and so lies in the first structure. Clearing the effective bit
        // is enough, since that is the set the kernel checks.
        caps[0].effective &= ~(1u << CAP_NET_RAW);
        if (syscall(SYS_capset, &header, caps) != 0)
            _exit(4);
        // No helper where this build looks for one: the text says how an administrator puts
        // it there.
        setenv("DRAVON_CAPTURE_HELPER", "/nonexistent/dravon-capture", 1);
        if (IsCaptureAvailable())
            _exit(1);
        _exit(CaptureProblem().contains("setcap cap_net_raw+ep /nonexistent/dravon-capture") ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: still available, 2: text without the command, 3/4: capget/capset";
}

TEST(CaptureAccess, TheKernelFilterPassesDcpTaggedOrNotAndNothingElse)
{
    // A handle without a device is enough to compile and run the filter, so this test needs no
    // adapter and no privilege.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    ASSERT_TRUE(dead);
    bpf_program filter{};
    ASSERT_EQ(pcap_compile(dead, &filter, kDcpCaptureFilter, 1, PCAP_NETMASK_UNKNOWN), 0)
        << pcap_geterr(dead);
    // Places the given bytes at offset 12, behind two addresses, where the EtherType or the VLAN
    // tag begins. The rest of the 64 bytes stays zero.
    const auto frame = [](std::initializer_list<uint8_t> typeAndAfter) {
        std::vector<uint8_t> f(64, 0);
        std::fill_n(f.begin(), 12, uint8_t{0x02}); // addresses
        std::copy(typeAndAfter.begin(), typeAndAfter.end(), f.begin() + 12);
        return f;
    };
    static const struct {
        const char* what;
        std::initializer_list<uint8_t> type;
        bool passes;
    } cases[] = {
        {"DCP", {0x88, 0x92, 0xFE, 0xFF}, true},
        {"DCP behind a VLAN tag", {0x81, 0x00, 0xC0, 0x00, 0x88, 0x92, 0xFE, 0xFF}, true},
        {"IPv4", {0x08, 0x00, 0x45}, false},
        {"IPv4 behind a VLAN tag", {0x81, 0x00, 0x00, 0x05, 0x08, 0x00, 0x45}, false},
        {"ARP", {0x08, 0x06}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = frame(c.type);
        pcap_pkthdr header{};
        header.caplen = header.len = static_cast<bpf_u_int32>(bytes.size());
        EXPECT_EQ(pcap_offline_filter(&filter, &header, bytes.data()) != 0, c.passes);
    }
    pcap_freecode(&filter);
    pcap_close(dead);
}

TEST_F(PortListTest, AnAdapterThatStaysKeepsItsPortAcrossARebuild)
{
    // The port holds the Identify answers its segment still owes: a new session's list must
    // not forget them.
    const auto portOf = [](const std::string& name) {
        std::lock_guard lock(PortList::instance().mutex());
        for (const PortEntry& e : PortList::instance().entries())
            if (e.port->name() == name)
                return e.port;
        return std::shared_ptr<CDCPPort>();
    };
    PortList::instance().Init({{"First", "eth0"}, {"Second", "eth1"}});
    // Holding both ports keeps the old objects alive through the rebuild, so a new port cannot get
    // the same address and pass for the old one.
    const std::shared_ptr<CDCPPort> first = portOf("eth0");
    const std::shared_ptr<CDCPPort> second = portOf("eth1");
    store("eth0", 0);
    // eth0 returns unchanged, eth1 under another description, and eth2 is new. A port is kept only
    // if name and description both match.
    PortList::instance().Init({{"First", "eth0"}, {"Second again", "eth1"}, {"Third", "eth2"}});

    EXPECT_EQ(portOf("eth0"), first);
    EXPECT_NE(portOf("eth1"), second) << "another adapter under the same name";
    ASSERT_TRUE(portOf("eth2"));
    const auto ports = PortList::instance().Ports();
    ASSERT_EQ(ports.size(), 3u);
    // Keeping the port does not keep its selection: the 0 written between the two Init calls takes
    // effect.
    EXPECT_FALSE(ports[0].selected) << "the stored selection is read again";
}
