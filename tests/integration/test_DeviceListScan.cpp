// The list window's scans and requests with the real backends against emulated devices.
#include "TestBed.h"

#include "control/ControlBackends.h"
#include "core/CDeviceListDlg.h"
#include "core/DeviceMenus.h"
#include "core/Trace.h"
#include "platform/SettingsStore.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QFile>
#include <QTemporaryDir>

using namespace dravon;
using namespace dravon::test;

namespace
{

const char* kSegment = R"(
[device]
count = 3
mac = 02-00-5E-03-00-01
ip = 10.1.0.103
name = Line %d
[device]
mac = 02-00-5E-03-00-10
serial = 9001
ip = 10.1.0.90
name = Echo
fault = duplicate
[device]
mac = 02-00-5E-03-00-20
serial = 9002
ip = 10.1.0.200
name = Deaf
fault = mute
)";

// Holds the bed, the list and what the list reported. The signal handlers and the V2 wrapper write
// into these fields, so the fixture must outlive the list.
class DeviceListScan : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        ASSERT_TRUE(m_settings.isValid());
        // The variable must be set before the stores are reset, so that stores opened afterwards
        // use the temporary directory and not the machine's real settings.
        qputenv(SettingsStore::kDirVariable, m_settings.path().toUtf8());
        SettingsStore::resetProcessStores();
        SettingsStore::machine().setValue("Dravon", "TracePath", m_settings.path() + "/trace.txt");
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kSegment});
        ASSERT_TRUE(bed->ok()) << bed->error();
        ScanBackends backends = defaultControlBackends().scans;
        // Keeps the real start function before the next statement replaces it. The wrapper notes
        // how many scans run when V2 starts and then passes the call on.
        const auto v2 = backends.startV2;
        backends.startV2 = [this, v2](const TargetRef& w, uint32_t f, uint32_t d, uint32_t t,
                                      std::shared_ptr<const DeviceDescriptionLookup> l) {
            v2Started.push_back(list->runningScans());
            // With no V2 function to call, the wrapper reports that the scan didn't start.
            return v2 ? v2(w, f, d, t, std::move(l)) : false;
        };
        list = std::make_unique<CDeviceListDlg>(std::move(backends));
        QObject::connect(list.get(), &CDeviceListDlg::ScanProgress, [this](int p) { progress.push_back(p); });
        QObject::connect(list.get(), &CDeviceListDlg::DeviceSelected,
                         [this](int r) { selected.push_back(r); });
    }
    void TearDown() override
    {
        // The list goes first, while the segment it talks to still exists. The protocol choice and
        // the stores belong to the whole process and would otherwise carry over into the next
        // test.
        list.reset();
        bed.reset();
        UsedProtocols() = ProtoDcp;
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }
    bool waitForEnd()
    {
        return pumpUntil([&] { return !list->IsScanActive(); }, 20000);
    }

    QTemporaryDir m_settings;
    std::unique_ptr<TestBed> bed;
    std::unique_ptr<CDeviceListDlg> list;
    std::vector<int> progress;
    std::vector<int> selected;
    std::vector<uint32_t> v2Started;
};

TEST_F(DeviceListScan, InterfaceScanEndsSortedSelectedAndTraced)
{
    UsedProtocols() = ProtoVintrel | ProtoVintrelV2;
    list->setSortKey(2);
    list->setInterfaceScanTimeout(0);
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(list->viewState().progress.maximum, 106);
    EXPECT_EQ(list->StopScan(), S_FALSE); // V1's finished message is still queued
    ASSERT_TRUE(waitForEnd());

    progress.clear();
    selected.clear();
    list->setInterfaceScanTimeout(1500);
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(list->viewState().progress.maximum, 53); // 1500 rounds up to 4000
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(v2Started.empty()) << "the interface form scans V1 only";

    ASSERT_EQ(list->model().size(), 5) << "the duplicate answer of Echo is dropped";
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColIp), "10.1.0.90");
    EXPECT_EQ(list->model().text(3, DeviceListModel::ColIp), "10.1.0.105");
    EXPECT_EQ(list->selectedRow(), 0);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.back(), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);

    QFile trace(m_settings.path() + "/trace.txt");
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray text = trace.readAll();
    EXPECT_TRUE(text.startsWith("Scan started: Vintrel\n")) << text.left(200).toStdString();
    EXPECT_EQ(text.count("Scan started: Vintrel"), 1) << "the last scan only";
    EXPECT_EQ(text.count("Device: 02-00-5E-03-00-10; Vintrel\n"), 2);
    EXPECT_EQ(list->StopScan(), DRAVON_E_NO_SCAN);
}

TEST_F(DeviceListScan, RescanChainsV2AfterV1)
{
    UsedProtocols() = ProtoVintrel | ProtoVintrelV2;
    list->setRescanTimeout(1500);
    list->RescanClicked();
    EXPECT_EQ(list->viewState().progress.maximum, 53);
    ASSERT_TRUE(pumpUntil([&] { return !v2Started.empty(); }, 20000));
    // V2 is counted before V1 is counted down: the scan never looks finished in between.
    EXPECT_EQ(v2Started, std::vector<uint32_t>{2});
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(list->model().size(), 5);
}

TEST_F(DeviceListScan, ASignalFromTheMenuThatNoDeviceAnswersSaysItTimedOut)
{
    UsedProtocols() = ProtoVintrel;
    list->setInterfaceScanTimeout(1500);
    ASSERT_EQ(list->StartScan(), S_OK);
    ASSERT_TRUE(waitForEnd());
    std::vector<QString> messages;
    QObject::connect(list.get(), &CDeviceListDlg::messageRequested,
                     [&](const QString& text, MessageKind) { messages.push_back(text); });
    int row = -1;
    for (int i = 0; i < list->model().size(); ++i)
        if (list->model().text(i, DeviceListModel::ColMac) == "02-00-5E-03-00-20")
            row = i;
    ASSERT_GE(row, 0);
    list->setSelectedRow(row);
    list->model().device(row)->operationTimeout = 1000;
    ASSERT_EQ(list->runMenuCommand(MenuCommand::Signal), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }, 10000));
    EXPECT_EQ(messages.front(),
              LoadText(TextId::SignalSendError) + QStringLiteral("\nOperation timed out (0x31000000)"));
}

TEST_F(DeviceListScan, RequestsFindTheDeviceAndWriteBack)
{
    UsedProtocols() = ProtoVintrel;
    list->setInterfaceScanTimeout(1500);
    ASSERT_EQ(list->StartScan(), S_OK);
    ASSERT_TRUE(waitForEnd());
    // Starts at a value other than 0, so the check for 0 proves that the call wrote its result.
    int32_t r = 5;
    // The MAC is given in lower case while the list shows upper case, so the lookup must ignore
    // case. 0x0A000042 is 10.0.0.66.
    EXPECT_EQ(list->RequestSetAddress(1, "02-00-5e-03-00-02", true, 0x0A000042, 0xFFFFFF00, 0, 3000, &r),
              S_OK);
    EXPECT_EQ(r, 0);
    int row = -1;
    for (int i = 0; i < list->model().size(); ++i)
        if (list->model().text(i, DeviceListModel::ColMac) == "02-00-5E-03-00-02")
            row = i;
    ASSERT_GE(row, 0);
    // The row shows the new address before any rescan, so the request itself updated the list.
    EXPECT_EQ(list->model().text(row, DeviceListModel::ColIp), "10.0.0.66");
    // Only a temporary request for the address the device has is skipped.
    EXPECT_EQ(list->RequestSetAddress(1, "02-00-5E-03-00-02", false, 0x0A000042, 0xFFFFFF00, 0, 3000, &r),
              S_FALSE);
    EXPECT_EQ(r, 60);
    EXPECT_EQ(list->RequestSetAddress(1, "02-00-5E-03-00-02", true, 0x0A000043, 0xFFFFFF01, 0, 3000, &r),
              E_INVALIDARG);
    EXPECT_EQ(r, 56);
    EXPECT_EQ(list->RequestSignal(false, 0x0A010067, "", 3000, &r), S_OK);
    EXPECT_EQ(r, 0);

    // A rescan shows what the emulated device took.
    ASSERT_EQ(list->StartScan(), S_OK);
    ASSERT_TRUE(waitForEnd());
    bool seen = false;
    // Searches all rows, since the changed address may have moved the device to another place in
    // the list.
    for (int i = 0; i < list->model().size(); ++i)
        seen |= list->model().text(i, DeviceListModel::ColIp) == "10.0.0.66";
    EXPECT_TRUE(seen);
}

} // namespace
