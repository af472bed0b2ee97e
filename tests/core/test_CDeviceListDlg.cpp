/*
 * Drives the device list through scans, requests and menu commands without a network.
 * RecordingBackends takes the place of the scan backends and ScriptedDevice that of the devices; a
 * test starts a scan, hands in devices and finished messages in the order it wants, and then looks
 * at the model, the view state, the signals and the message boxes. Protocols, language, trace and
 * scan losses are reached through free functions and not through the list, so a test sets what it
 * needs. A request handles messages while it waits, which lets a timer make other calls in the
 * middle of it.
 */
#include "core/CDeviceListDlg.h"
#include "core/DeviceMenus.h"
#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "platform/PumpingWait.h"
#include "platform/SettingsStore.h"
#include "strings/Language.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScriptedDevice.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace dravon;
using dravon::test::ScriptedDevice;

namespace
{

// Scan backends that only record what the coordinator asked for; the test delivers the
// found and finished messages itself, in the order it wants to examine.
struct RecordingBackends {
    std::vector<int> starts; // 1 V1, 4 V2, 0 DCP
    int stops = 0;
    // While this is true, stopDcp sends the DCP finished message before it returns, so StopScan
    // finds that scan already over. The stops of V1 and V2 only count, and their finished message
    // is left to the test.
    bool dcpStopSendsFinished = true;
    // The target given to the latest start. stopDcp sends to it, so it is of use only after a
    // start.
    TargetRef window;

    // The functions handed out keep a pointer to this object. It must stay in place and outlive
    // the list that was made with them.
    ScanBackends make()
    {
        ScanBackends b;
        // Builds one start function per protocol. The tag goes into starts, so a test can check
        // the order of the starts as well as their choice.
        const auto start = [this](int tag) {
            return [this, tag](const TargetRef& w, uint32_t, uint32_t, uint32_t,
                               std::shared_ptr<const DeviceDescriptionLookup>) {
                window = w;
                starts.push_back(tag);
                return true;
            };
        };
        b.startV1 = start(1);
        b.startV2 = start(4);
        b.startDcp = start(0);
        // The comma operator counts the call first and then yields true as the result of the stop.
        b.stopV1 = [this] { return ++stops, true; };
        b.stopV2 = [this] { return ++stops, true; };
        b.stopDcp = [this] {
            ++stops;
            if (dcpStopSendsFinished)
                window.send(WM_SCAN_FINISHED, 0, ScanTagDcp);
            return true;
        };
        return b;
    }
};

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::qtApp();
        ASSERT_TRUE(m_settings.isValid());
        // The order matters: the directory must be in the environment and the stores of earlier
        // tests dropped before the list is made, so that its settings come from the empty
        // temporary directory and not from the user's own or from the last test.
        qputenv(SettingsStore::kDirVariable, m_settings.path().toUtf8());
        SettingsStore::resetProcessStores();
        // DCP alone is the starting point of each test here; those that need other protocols set
        // them before they start a scan.
        UsedProtocols() = ProtoDcp;
        list = std::make_unique<CDeviceListDlg>(backends.make());
        QObject::connect(list.get(), &CDeviceListDlg::DeviceSelected,
                         [this](int row) { selected.push_back(row); });
        QObject::connect(list.get(), &CDeviceListDlg::ScanProgress, [this](int p) { progress.push_back(p); });
        QObject::connect(list.get(), &CDeviceListDlg::Error, [this](uint32_t c) { errors.push_back(c); });
        // This sink captures the fixture, so it must not outlive it. The previous one is kept and
        // put back in TearDown.
        m_previousSink =
            setMessageSink([this](const QString&, const QString& text) { boxes.push_back(text); });
    }
    void TearDown() override
    {
        // The list goes while the sink of this fixture is still in place, because a list that is
        // destroyed with a message waiting hands the text to the sink.
        list.reset();
        setMessageSink(std::move(m_previousSink));
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

    // The device moves into the message and from there to the list. dispatch handles the message
    // at once, so the row can be checked on the next line.
    void found(std::unique_ptr<CEthernetBaseDevice> device)
    {
        Message m{WM_DEVICE_FOUND, 0, 0, std::move(device)};
        list->dispatch(m);
    }
    // The pointer returned belongs to the list. It is good only while the device is listed or held
    // by a request, and not at all for a duplicate, which the list drops.
    ScriptedDevice* add(Protocol protocol, uint8_t lastMacByte, uint32_t ip = 0)
    {
        auto d = std::make_unique<ScriptedDevice>(protocol, lastMacByte, ip);
        ScriptedDevice* raw = d.get();
        found(std::move(d));
        return raw;
    }
    // The tag says which protocol has ended and result 0 means without an error. The message is
    // handled before this returns, so the tests can look at the list straight away.
    void finished(intptr_t tag, uint32_t result = 0) { list->ref().send(WM_SCAN_FINISHED, result, tag); }
    void pump(int ms)
    {
        // Nobody sets this event, so the wait ends by its time-out, and messages and timers are
        // handled until then.
        AutoResetEvent never;
        (void)pumpingWait(never, ms);
    }
    // A finished scan that leaves these devices in the list, in insertion order.
    void listWith(const std::vector<std::pair<Protocol, uint8_t>>& devices)
    {
        // Only Vintrel and DCP are scanned for, yet a V2 device handed in during the scan is
        // listed as well; the V2 signal test relies on that.
        UsedProtocols() = ProtoVintrel | ProtoDcp;
        ASSERT_EQ(list->StartScan(), S_OK);
        // The address follows from the MAC byte: byte 0x10 gives 0x0A000010, which is 10.0.0.16.
        // Tests use this to address a device by IP without asking for it.
        for (const auto& [proto, mac] : devices)
            add(proto, mac, 0x0A000000u + mac);
        finished(ScanTagVintrel);
        finished(ScanTagDcp);
        ASSERT_FALSE(list->IsScanActive());
    }

    QTemporaryDir m_settings;
    RecordingBackends backends;
    std::unique_ptr<CDeviceListDlg> list;
    std::vector<int> selected;
    std::vector<int> progress;
    std::vector<uint32_t> errors;
    std::vector<QString> boxes;
    // Message boxes are shown from the event loop, after the handler that asked for them.
    const std::vector<QString>& shownBoxes()
    {
        // Delivers just the queued calls and does not run the event loop, so no timer fires while
        // a test collects its boxes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return boxes;
    }
    MessageSink m_previousSink;
};

// Both protocols start at once and each finished message takes one off the count. The end of the
// scan, with progress 100, the hidden bar and the old button text, belongs to the last of them,
// whichever it is. Until then a second StartScan is refused.
TEST_F(ListTest, TwoProtocolsCountDownAndTheLastOneEndsTheScan)
{
    UsedProtocols() = ProtoVintrel | ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(backends.starts, (std::vector<int>{1, 0}));
    EXPECT_EQ(list->runningScans(), 2u);
    EXPECT_EQ(list->viewState().progress.maximum, 106);
    EXPECT_EQ(list->viewState().rescan.text, "&Stop Searching");
    EXPECT_EQ(list->StartScan(), E_ACCESSDENIED);

    finished(ScanTagDcp);
    EXPECT_TRUE(list->IsScanActive());
    // A listener that takes 100 for the end of the scan must not see it while V1 is still running.
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), 100) == progress.end());
    finished(ScanTagVintrel);
    EXPECT_FALSE(list->IsScanActive());
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
    EXPECT_EQ(list->viewState().rescan.text, "&Search Devices");
    EXPECT_FALSE(list->viewState().progress.visible);
    EXPECT_EQ(selected.back(), -1); // empty list
}

// V1 and DCP run side by side, so the longer one sets the maximum: 106 and 66 together stay at
// 106. V2 runs after V1 and so adds to it, which gives 160. A time-out set through the interface
// replaces the usual length.
TEST_F(ListTest, ProgressMaximumFollowsProtocolsFormAndTimeout)
{
    const struct {
        uint32_t used;
        bool rescan;
        // 0 means that the case sets no time-out. The setter is then not called at all, since a
        // call with 0 would still mark the next start as one made by a program.
        uint32_t timeout;
        int maximum;
    } cases[] = {
        {ProtoVintrel, false, 0, 106},
        {ProtoVintrel | ProtoVintrelV2, true, 0, 160},
        {ProtoVintrelV2, true, 0, 106},
        {ProtoDcp, false, 0, 66},
        {ProtoVintrel | ProtoDcp, false, 0, 106},
        {ProtoVintrel | ProtoDcp | ProtoVintrelV2, true, 0, 160},
        {ProtoVintrel, false, 3000, 53},
        {ProtoVintrel, true, 3000, 53}, // the interface's time-out governs later rescans too
        {ProtoDcp, false, 3000, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "protocols " << c.used << (c.rescan ? ", rescan" : ", start")
                                        << ", time-out " << c.timeout);
        RecordingBackends recording; // its starts record into it: it outlives the list
        CDeviceListDlg dlg(recording.make());
        UsedProtocols() = c.used;
        if (c.timeout != 0)
            dlg.setInterfaceScanTimeout(c.timeout);
        // V2 takes part only in a scan the user starts, so the cases with V2 go through
        // RescanClicked; StartScan with V2 alone would return DRAVON_E_NO_PROTOCOL.
        if (c.rescan)
            dlg.RescanClicked();
        else
            ASSERT_EQ(dlg.StartScan(), S_OK);
        EXPECT_EQ(dlg.viewState().progress.maximum, c.maximum)
            << c.used << " " << c.rescan << " " << c.timeout;
        EXPECT_EQ(progressMaximum(), static_cast<uint32_t>(c.maximum));
    }
}

// V2 is started while V1's finished message is being handled. The count goes from V1 to V2 without
// touching 0, because 0 would end the scan and announce it with V2 still to come.
TEST_F(ListTest, RescanChainsV2AfterV1UnlessStoppedAndTheInterfaceFormScansV1Only)
{
    UsedProtocols() = ProtoVintrel | ProtoVintrelV2;
    list->RescanClicked();
    EXPECT_EQ(backends.starts, (std::vector<int>{1}));
    finished(ScanTagVintrel);
    EXPECT_EQ(backends.starts, (std::vector<int>{1, 4}));
    EXPECT_EQ(list->runningScans(), 1u); // never 0 in between
    finished(ScanTagVintrelV2);
    EXPECT_FALSE(list->IsScanActive());

    backends.starts.clear();
    list->setInterfaceScanTimeout(0); // how the programming interface starts a scan
    ASSERT_EQ(list->StartScan(), S_OK);
    finished(ScanTagVintrel);
    EXPECT_EQ(backends.starts, (std::vector<int>{1}));
    EXPECT_FALSE(list->IsScanActive());

    // A stop before V1 ends: no V2.
    backends.starts.clear();
    list->RescanClicked();
    // A second click while the scan runs is a stop. V1's finished message is still to come at this
    // point, so the list has to remember the stop, or that message would start V2 after the user
    // had ended the search.
    list->RescanClicked();
    finished(ScanTagVintrel);
    EXPECT_EQ(backends.starts, (std::vector<int>{1}));
    EXPECT_FALSE(list->IsScanActive());
    EXPECT_TRUE(traceText().contains("User request: stop scan.\nScan aborted.\n"));
}

TEST_F(ListTest, V2AloneThroughTheInterfaceStartsNothing)
{
    // V2 has no part in a scan started through StartScan, so V2 alone amounts to no protocol. A
    // program learns this from the return value, while the user who clicks gets a box.
    UsedProtocols() = ProtoVintrelV2;
    EXPECT_EQ(list->StartScan(), DRAVON_E_NO_PROTOCOL);
    EXPECT_FALSE(list->IsScanActive());
    EXPECT_EQ(list->viewState().rescan.text, "&Search Devices");
    UsedProtocols() = 0;
    EXPECT_EQ(list->StartScan(), DRAVON_E_NO_PROTOCOL);
    list->RescanClicked();
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0], "No search protocol available!");
}

// A device is identified by its MAC and protocol together: MAC 1 over Vintrel and MAC 1 over DCP
// are two rows, and the second Vintrel answer with MAC 1 is dropped. That leaves 3 rows.
// CountDevices(0) counts them all, 1 those of Vintrel and 2 those of DCP.
TEST_F(ListTest, DuplicatesAreDroppedPerProtocol)
{
    UsedProtocols() = ProtoVintrel | ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    add(Protocol::Vintrel, 1);
    add(Protocol::Vintrel, 1);
    add(Protocol::Dcp, 1);
    add(Protocol::Vintrel, 2);
    EXPECT_EQ(list->model().size(), 3);
    EXPECT_EQ(list->CountDevices(0), 3u);
    EXPECT_EQ(list->CountDevices(1), 2u);
    EXPECT_EQ(list->CountDevices(2), 1u);
    EXPECT_EQ(list->CountDevices(3), 0u);
    // Unsorted while scanning: the newest at the top.
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColMac), "00-0E-CF-A1-00-02");
    // The dropped answer still has its line in the trace, which records what came in and not what
    // was listed.
    EXPECT_EQ(traceText().count("Device: 00-0E-CF-A1-00-01; Vintrel\n"), 2);
}

TEST_F(ListTest, EndOfScanSortsSelectsRowZeroAndWritesTheTraceOfThisScanOnly)
{
    const QString tracePath = m_settings.path() + "/trace.txt";
    list->setTraceFilePath(tracePath);
    list->setSortKey(2); // IP address, ascending
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    // Belongs to the first scan. The second StartScan has to clear it, or the file read below
    // would hold the lines of both scans.
    AppendTrace("first scan\n");
    finished(ScanTagDcp);
    ASSERT_EQ(list->StartScan(), S_OK);
    add(Protocol::Dcp, 3, 0x0A000003);
    add(Protocol::Dcp, 1, 0x0A000001);
    add(Protocol::Dcp, 2, 0x0A000002);
    finished(ScanTagDcp);
    // The devices came in as 3, 1, 2. The end of the scan sorts them by address and then, as
    // nothing had been selected, selects row 0, so configure becomes available without a click.
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColIp), "10.0.0.1");
    EXPECT_EQ(list->model().text(2, DeviceListModel::ColIp), "10.0.0.3");
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_EQ(selected.back(), 0);
    EXPECT_TRUE(list->viewState().configure.enabled);

    QFile file(tracePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray trace = file.readAll();
    EXPECT_FALSE(trace.contains("first scan"));
    // The trace keeps the order of arrival: the device ending in 03 is its first line although the
    // sorted list shows it last.
    EXPECT_TRUE(trace.startsWith("Device: 00-0E-CF-A1-00-03; DCP\n"));
    EXPECT_TRUE(trace.endsWith("; DCP\n\n"));
}

// Losses are collected per protocol and adapter while the scans run and reported once the last one
// has ended. Here 5 and 2 on eth1 become one entry of 7, the 0 on eth2 becomes none, and the
// Vintrel loss on eth2 is the second entry, which makes two errors.
TEST_F(ListTest, LostAnswersRaiseOneErrorPerAdapterOnceTheListIsReadable)
{
    recordScanLoss(Protocol::Dcp, "eth9", 4); // left over from before: the next scan starts clean
    UsedProtocols() = ProtoVintrel | ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_TRUE(scanLosses().empty());
    std::vector<int> countsAtError;
    QObject::connect(list.get(), &CDeviceListDlg::Error, [this, &countsAtError](uint32_t) {
        // Notes what a listener could read at the moment of the error: -1 if the scan still
        // counted as running, otherwise the number of rows. Two times 1 means that the list was
        // complete both times.
        countsAtError.push_back(list->IsScanActive() ? -1 : static_cast<int>(list->CountDevices(0)));
    });
    add(Protocol::Dcp, 1);
    recordScanLoss(Protocol::Dcp, "eth1", 5);
    recordScanLoss(Protocol::Dcp, "eth1", 2);
    recordScanLoss(Protocol::Dcp, "eth2", 0);
    finished(ScanTagDcp);
    EXPECT_TRUE(errors.empty()) << "V1 still runs";
    recordScanLoss(Protocol::Vintrel, "eth2", 1);
    finished(ScanTagVintrel);

    const uint32_t lost = static_cast<uint32_t>(DRAVON_E_ANSWERS_LOST);
    EXPECT_EQ(errors, (std::vector<uint32_t>{lost, lost}));
    EXPECT_EQ(countsAtError, (std::vector<int>{1, 1}));
    const std::vector<ScanLoss> losses = scanLosses();
    ASSERT_EQ(losses.size(), 2u);
    EXPECT_EQ(losses[0].adapter, "eth1");
    EXPECT_EQ(losses[0].lost, 7u);
    EXPECT_EQ(losses[1].protocol, Protocol::Vintrel);
    // The trace has a line for each report as it came, so it says 5 here and not the sum of 7.
    EXPECT_TRUE(traceText().contains("DCP: 5 answers lost on adapter eth1 (receive buffer full).\n"));
    EXPECT_FALSE(traceText().contains("DCP: 0 answers"));

    errors.clear();
    ASSERT_EQ(list->StartScan(), S_OK);
    finished(ScanTagVintrel);
    finished(ScanTagDcp);
    EXPECT_TRUE(errors.empty()) << "a scan without losses";
}

// Each protocol is counted off once per scan, by its tag. Otherwise the second V1 message below
// would take the count from 1 to 0 and end the scan while DCP is still searching.
TEST_F(ListTest, ASecondFinishedMessageOfOneScanIsNotCountedAgain)
{
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(list->StopScan(), S_OK); // the stop delivers the DCP finished message itself
    finished(ScanTagDcp);              // ... and the worker delivers one more
    EXPECT_EQ(list->runningScans(), 0u);

    UsedProtocols() = ProtoVintrel | ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    finished(ScanTagVintrel);
    finished(ScanTagVintrel); // stray: must not end the DCP scan
    EXPECT_TRUE(list->IsScanActive());
    finished(ScanTagDcp);
    EXPECT_FALSE(list->IsScanActive());
}

// The result tells how far the stop got: DRAVON_E_NO_SCAN if nothing was running, S_OK if the
// finished message arrived during the stop, as with DCP, and S_FALSE if the caller still has to
// wait for it, as with V1.
TEST_F(ListTest, StopScanResults)
{
    EXPECT_EQ(list->StopScan(), DRAVON_E_NO_SCAN);
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(list->StopScan(), S_OK);
    UsedProtocols() = ProtoVintrel;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(list->StopScan(), S_FALSE); // V1's finished message is still queued
    finished(ScanTagVintrel);
    EXPECT_FALSE(list->IsScanActive());
}

TEST_F(ListTest, FailedStopWritesTheTraceAndFails)
{
    const QString tracePath = m_settings.path() + "/trace.txt";
    ScanBackends b = backends.make();
    // Takes the place of a backend that cannot be stopped. It has to be in the set before the list
    // is made, which is why this test builds a list of its own.
    b.stopV1 = [] { return false; };
    CDeviceListDlg dlg(std::move(b));
    dlg.setTraceFilePath(tracePath);
    UsedProtocols() = ProtoVintrel;
    ASSERT_EQ(dlg.StartScan(), S_OK);
    AppendTrace("Scan started: Vintrel\n");
    // The trace is written on this path too, because the end of the scan, which writes it
    // otherwise, has not come.
    EXPECT_EQ(dlg.StopScan(), E_FAIL);
    EXPECT_TRUE(QFile::exists(tracePath));
}

// A failed scan is reported to whoever started it. For a program the Error signal comes twice,
// first 0x80048008 and then the code from the finished message, and no box opens. After the user's
// click there is one box and no further signal.
TEST_F(ListTest, V1ScanErrorIsAnEventForProgramsAndABoxForTheUser)
{
    UsedProtocols() = ProtoVintrel;
    list->setInterfaceScanTimeout(0);
    ASSERT_EQ(list->StartScan(), S_OK);
    finished(ScanTagVintrel, 10060);
    EXPECT_EQ(errors, (std::vector<uint32_t>{0x80048008u, 10060u}));
    EXPECT_TRUE(shownBoxes().empty());
    // The mark of an interface scan ends with that scan, so the click below counts as the user's
    // own.
    EXPECT_FALSE(list->interfaceRequest());

    list->RescanClicked();
    finished(ScanTagVintrel, ETIMEDOUT);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_TRUE(shownBoxes()[0].startsWith("Vintrel:\nError during device search.\n - "))
        << shownBoxes()[0].toStdString();
    EXPECT_EQ(errors.size(), 2u);
}

// add returns true just for the device that opens a batch, which is the moment to post a message;
// devices added later travel with it and return false. The list then treats the batch as single
// arrivals: duplicates are dropped and the newest ends on top.
TEST_F(ListTest, ABatchOfFoundDevicesIsListedAsIfEachCameAlone)
{
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    add(Protocol::Dcp, 1);
    list->setSelectedRow(0);
    auto batch = std::make_shared<FoundDevices>();
    EXPECT_TRUE(batch->add(std::make_unique<ScriptedDevice>(Protocol::Dcp, 2, 0)));
    EXPECT_FALSE(batch->add(std::make_unique<ScriptedDevice>(Protocol::Dcp, 1, 0))); // listed already
    EXPECT_FALSE(batch->add(std::make_unique<ScriptedDevice>(Protocol::Dcp, 3, 0)));
    // The message shares the batch and does not copy it, so the devices added before it is handled
    // go along, and the list empties the same object the test holds.
    list->ref().post(Message{WM_DEVICE_FOUND, 0, 0, std::make_unique<FoundDevicesMessage>(batch)});
    // post only queues the message, so the rows appear once the loop has run.
    pump(50);
    ASSERT_EQ(list->model().size(), 3);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColMac), "00-0E-CF-A1-00-03");
    EXPECT_EQ(list->model().text(1, DeviceListModel::ColMac), "00-0E-CF-A1-00-02");
    // The user's device keeps its selection below the new rows.
    EXPECT_EQ(list->selectedRow(), 2);
    EXPECT_EQ(list->model().text(2, DeviceListModel::ColMac), "00-0E-CF-A1-00-01");
    // Taken: a device added now starts a batch of its own.
    EXPECT_TRUE(batch->add(std::make_unique<ScriptedDevice>(Protocol::Dcp, 4, 0)));
}

// The wait of 500 ms is longer than the time-out of 300, so the clock runs out before the scan is
// reported as ended. The ticks have to stop at 99 all the same, because only the finished message
// makes it 100. A device that comes after that is still added.
TEST_F(ListTest, TimerTicksNeverReport100AndALateDeviceIsStillListed)
{
    UsedProtocols() = ProtoDcp;
    list->setInterfaceScanTimeout(300);
    ASSERT_EQ(list->StartScan(), S_OK);
    pump(500);
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 99);
    finished(ScanTagDcp);
    EXPECT_EQ(progress.back(), 100);
    add(Protocol::Dcp, 9);
    EXPECT_EQ(list->model().size(), 1);
}

TEST_F(ListTest, FindMatchesAnyColumnInAnyCase)
{
    listWith({{Protocol::Dcp, 0x10}, {Protocol::Dcp, 0x20}, {Protocol::Dcp, 0x30}});
    list->setSelectedRow(0);
    list->setFindText("0e-cf-a1-00-20");
    EXPECT_EQ(list->model().text(list->selectedRow(), 0), "00-0E-CF-A1-00-20");
    list->setFindText("10.0.0.");
    const int at = list->selectedRow();
    list->findNext();
    EXPECT_NE(list->selectedRow(), at);
    list->findPrevious();
    EXPECT_EQ(list->selectedRow(), at);
    EXPECT_FALSE(list->viewState().findFailed);
    // A text that matches nothing says so and leaves no row looking like a hit; clearing it
    // brings the row back.
    list->setFindText("no such text");
    EXPECT_TRUE(list->viewState().findFailed);
    EXPECT_EQ(list->selectedRow(), -1);
    list->setFindText("");
    EXPECT_FALSE(list->viewState().findFailed);
    EXPECT_EQ(list->selectedRow(), at);
}

// StartScan empties the list, so neither the row number nor the old record can carry the selection
// over. It has to be found again by the device itself, and DeviceSelected has to report the row it
// has now.
TEST_F(ListTest, ARescanKeepsTheUsersDeviceSelectedAndSaysWhatItFound)
{
    listWith({{Protocol::Dcp, 0x10}, {Protocol::Dcp, 0x20}, {Protocol::Dcp, 0x30}});
    EXPECT_EQ(list->viewState().statusText, "3 devices found");
    list->setSelectedRow(1);
    const QString mac = list->model().text(1, DeviceListModel::ColMac);
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_TRUE(list->viewState().statusText.isEmpty());
    // The devices answer in another order.
    for (uint8_t m : {0x20, 0x30, 0x10})
        add(Protocol::Dcp, m, 0x0A000000u + m);
    finished(ScanTagDcp);
    ASSERT_GE(list->selectedRow(), 0);
    EXPECT_EQ(list->model().text(list->selectedRow(), DeviceListModel::ColMac), mac);
    EXPECT_EQ(selected.back(), list->selectedRow());
}

// A click on a new column starts with the flag false, and a second click on it turns the
// direction. Column 6 has no sort key: clicking it clears the mark and sets the key to 0, so the
// header does not claim an order the rows do not have.
TEST_F(ListTest, OnlyColumnsThatSortCarryTheSortMark)
{
    listWith({{Protocol::Dcp, 1}});
    list->headerClicked(DeviceListModel::ColName);
    EXPECT_EQ(list->sortMark(), (SortMark{DeviceListModel::ColName, false}));
    list->headerClicked(DeviceListModel::ColName);
    EXPECT_EQ(list->sortMark(), (SortMark{DeviceListModel::ColName, true}));
    list->headerClicked(6); // Vendor ID: no key
    EXPECT_EQ(list->sortMark(), SortMark{});
    EXPECT_EQ(list->sortKey(), 0u);
}

// ---- configuration requests -----------------------------------------------------------------

TEST_F(ListTest, EmptyListGivesNoSuchDeviceWithoutTouchingTheResult)
{
    // A marker. It is still there after five requests, which shows that a request that finds no
    // device leaves the result alone.
    int32_t r = 77;
    EXPECT_EQ(list->RequestSetAddress(2, "00-0E-CF-A1-00-01", true, 1, 0xFFFFFF00, 0, 0, &r),
              S_NO_SUCH_DEVICE);
    EXPECT_EQ(list->RequestSetDhcp("00-0E-CF-A1-00-01", true, 0, "", 0, &r), S_NO_SUCH_DEVICE);
    EXPECT_EQ(list->RequestSetName(false, 1, "", "plc1", true, 0, &r), S_NO_SUCH_DEVICE);
    EXPECT_EQ(list->RequestSignal(false, 1, "", 0, &r), S_NO_SUCH_DEVICE);
    EXPECT_EQ(list->RequestFactoryReset(false, 1, "", 0, &r), S_NO_SUCH_DEVICE);
    EXPECT_EQ(r, 77);
    // The list is empty here, and still the answer is E_POINTER: the missing result pointer is
    // noticed before the device is looked for.
    EXPECT_EQ(list->RequestSignal(false, 1, "", 0, nullptr), E_POINTER);
}

TEST_F(ListTest, SetAddressFindsTheMacIgnoringCaseAndWritesBack)
{
    listWith({{Protocol::Dcp, 0xab}});
    std::vector<int> config;
    QObject::connect(list.get(), &CDeviceListDlg::ConfigProgress, [&](int p) { config.push_back(p); });
    auto* d = static_cast<ScriptedDevice*>(list->model().device(0));
    // Makes the request wait for its reply. During the wait it handles messages and raises
    // ConfigProgress, which the check on config below needs.
    d->replyDelayMs = 200;
    int32_t r = -5;
    EXPECT_EQ(
        list->RequestSetAddress(2, "00-0e-cf-a1-00-ab", true, 0xC0A80005, 0xFFFFFF00, 0xC0A80001, 1000, &r),
        S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(d->ipAddress, 0xC0A80005u);
    EXPECT_EQ(d->gateway, 0xC0A80001u);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColIp), "192.168.0.5");
    EXPECT_FALSE(d->synchronousReply);
    EXPECT_FALSE(config.empty()); // progress while waiting
    // The button has to be usable again as soon as the request is over.
    EXPECT_TRUE(list->viewState().rescan.enabled);

    // The same address, mask and gateway again, for the time until the next restart: nothing
    // is sent.
    const int before = d->operations;
    EXPECT_EQ(
        list->RequestSetAddress(2, "00-0E-CF-A1-00-AB", false, 0xC0A80005, 0xFFFFFF00, 0xC0A80001, 0, &r),
        S_FALSE);
    EXPECT_EQ(r, 60);
    EXPECT_EQ(d->operations, before);
    // Stored permanently it is always sent: no answer tells a temporary address from a stored one.
    EXPECT_EQ(
        list->RequestSetAddress(2, "00-0E-CF-A1-00-AB", true, 0xC0A80005, 0xFFFFFF00, 0xC0A80001, 0, &r),
        S_OK);
    EXPECT_EQ(d->operations, before + 1);
    // The DHCP request compares the MAC exactly.
    EXPECT_EQ(list->RequestSetDhcp("00-0e-cf-a1-00-ab", true, 0, "", 0, &r), S_NO_SUCH_DEVICE);
    // The client-ID mode needs a client ID; the other modes take none.
    const int sent = d->operations;
    // The same device was just addressed by its exact MAC, so this refusal comes from the missing
    // client ID. The result is 1 and nothing is sent.
    EXPECT_EQ(list->RequestSetDhcp("00-0E-CF-A1-00-AB", true, 2, "", 0, &r), E_INVALIDARG);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d->operations, sent);
    EXPECT_EQ(list->RequestSetDhcp("00-0E-CF-A1-00-AB", true, 1, "", 0, &r), S_OK);
}

TEST_F(ListTest, AnAddressTheAnswerDidNotCarryIsNeverTheOneAskedForAndIsKnownOnceSet)
{
    listWith({{Protocol::Dcp, 0x01}});
    auto* d = static_cast<ScriptedDevice*>(list->model().device(0));
    // With addressKnown at 0 the zeros are fields the answer did not fill and not the address
    // 0.0.0.0. The column shows ? for them, and the rule that skips an unchanged temporary address
    // must not apply until a successful request has marked the values as known.
    d->ipAddress = d->subnetMask = d->gateway = 0;
    d->addressKnown = 0;
    list->model().refreshNameAndAddress(0);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColIp), "?");
    int32_t r = -5;
    // 0.0.0.0 looks like what the record holds, but it is not what the device has: sent.
    EXPECT_EQ(list->RequestSetAddress(2, "00-0E-CF-A1-00-01", false, 0, 0, 0, 0, &r), S_OK);
    EXPECT_EQ(d->operations, 1);
    EXPECT_EQ(d->addressKnown, KnownAddress);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColIp), "0.0.0.0");
    EXPECT_EQ(list->RequestSetAddress(2, "00-0E-CF-A1-00-01", false, 0, 0, 0, 0, &r), S_FALSE);
    EXPECT_EQ(r, 60) << "now known, the same temporary address is skipped";
}

TEST_F(ListTest, V1AddressRequestChecksTheMask)
{
    listWith({{Protocol::Vintrel, 1}});
    auto* d = static_cast<ScriptedDevice*>(list->model().device(0));
    int32_t r = 0;
    EXPECT_EQ(list->RequestSetAddress(1, "00-0E-CF-A1-00-01", true, 0x0A000063, 0xFFFFFF01, 0, 0, &r),
              E_INVALIDARG);
    EXPECT_EQ(r, 56);
    EXPECT_EQ(d->operations, 0);
    EXPECT_EQ(list->RequestSetAddress(1, "00-0E-CF-A1-00-01", true, 0x0A000063, 0xFFFFFFFC, 0, 0, &r), S_OK);
    EXPECT_EQ(d->subnetMask, 0xFFFFFFFCu);
    // A DCP address request does not consider V1 rows.
    EXPECT_EQ(list->RequestSetAddress(2, "00-0E-CF-A1-00-01", true, 0x0A000064, 0xFFFFFF00, 0, 0, &r),
              S_NO_SUCH_DEVICE);
}

TEST_F(ListTest, DeviceErrorAndTimeOutLeaveTheDeviceUnchanged)
{
    listWith({{Protocol::Dcp, 1}});
    auto* d = static_cast<ScriptedDevice*>(list->model().device(0));
    // The address before the requests. The record may change only after a good reply, so both
    // failures below have to leave this value.
    const uint32_t ip = d->ipAddress;
    int32_t r = 0;
    // An error code from the device is passed on unchanged: the request returns S_FALSE and the
    // result holds the code.
    d->replyCode = 0x80048006;
    EXPECT_EQ(list->RequestSetAddress(2, "00-0E-CF-A1-00-01", true, 0x0A000099, 0xFFFFFF00, 0, 1000, &r),
              S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(r), 0x80048006u);
    EXPECT_EQ(d->ipAddress, ip);

    d->replyCode = 0;
    // The reply comes after 400 ms but the request gives up after 150 and reports 0x80048001. If
    // the late reply were still taken as success, the record would show an address whose request
    // the caller was told had failed.
    d->replyDelayMs = 400; // after the time-out
    EXPECT_EQ(list->RequestSetAddress(2, "00-0E-CF-A1-00-01", true, 0x0A000099, 0xFFFFFF00, 0, 150, &r),
              S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(r), 0x80048001u);
    EXPECT_EQ(d->ipAddress, ip);
    // The late reply arrives, finds no request waiting and changes nothing.
    pump(500);
    EXPECT_EQ(d->ipAddress, ip);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColIp), ipText(ip));
}

// StartScan clears the rows while the request still works with the device. The list has to keep
// the record alive until the request ends, so the reply arrives normally and the request succeeds,
// although the model is empty afterwards.
TEST_F(ListTest, AScanStartedWhileARequestWaitsDoesNotPullTheDeviceAway)
{
    listWith({{Protocol::Dcp, 1}});
    auto* d = static_cast<ScriptedDevice*>(list->model().device(0));
    d->replyDelayMs = 200;
    // Another client of the control starts a scan while the request keeps the messages flowing.
    QTimer::singleShot(50, list.get(), [this] { ASSERT_EQ(list->StartScan(), S_OK); });
    int32_t r = -1;
    EXPECT_EQ(list->RequestSetAddress(2, "00-0E-CF-A1-00-01", true, 0x0A000099, 0xFFFFFF00, 0, 2000, &r),
              S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(list->model().size(), 0);
    EXPECT_TRUE(list->IsScanActive());
}

TEST_F(ListTest, NameRequestChecksConvertsAndAddressesDcpRowsOnly)
{
    listWith({{Protocol::Vintrel, 1}, {Protocol::Dcp, 2}});
    ScriptedDevice* dcp = nullptr;
    // The row is looked up by protocol, so the test does not depend on the order in which the two
    // devices are listed.
    for (int row = 0; row < list->model().size(); ++row)
        if (list->model().device(row)->protocol == Protocol::Dcp)
            dcp = static_cast<ScriptedDevice*>(list->model().device(row));
    int32_t r = 0;
    EXPECT_EQ(list->RequestSetName(false, 0x0A000001, "", "plc", true, 0, &r),
              S_NO_SUCH_DEVICE); // the V1 row's IP
    // The result says what was wrong with the name: 1 for an empty one and 2 for port-123, which
    // has the form PROFINET keeps for port names.
    EXPECT_EQ(list->RequestSetName(false, 0x0A000002, "", "", true, 0, &r), E_INVALIDARG);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(list->RequestSetName(false, 0x0A000002, "", "port-123", true, 0, &r), E_INVALIDARG);
    EXPECT_EQ(r, 2);
    // With true as its first argument a request goes by MAC and ignores the IP. An empty MAC text
    // is an invalid argument with the result -1, not a device that was not found.
    EXPECT_EQ(list->RequestSetName(true, 0, "", "plc", true, 0, &r), E_INVALIDARG);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(list->RequestSetName(false, 0x0A000002, "", QString::fromUtf16(u"förder-1"), true, 0, &r),
              S_OK);
    // The device gets the ASCII form, since a DCP name may not hold an ö, while the record keeps
    // the name as the user wrote it. Mixing the two up would show xn--frder-1-90a in the list.
    EXPECT_EQ(dcp->lastName, "xn--frder-1-90a");
    EXPECT_EQ(dcp->deviceName, QString::fromUtf16(u"förder-1"));
}

TEST_F(ListTest, SignalFromTheMenuShowsItsFailureAndFromTheInterfaceDoesNot)
{
    listWith({{Protocol::Vintrel, 1}, {Protocol::Dcp, 2}});
    // There are just two rows, so 1 - v1Row is the DCP one.
    int v1Row = list->model().device(0)->protocol == Protocol::Vintrel ? 0 : 1;
    auto* v1 = static_cast<ScriptedDevice*>(list->model().device(v1Row));
    auto* dcp = static_cast<ScriptedDevice*>(list->model().device(1 - v1Row));
    int32_t r = 0;

    v1->replyCode = 0x31000000;
    EXPECT_EQ(list->RequestSignal(true, 0, "00-0e-cf-a1-00-01", 2000, &r), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(r), 0x31000000u);
    EXPECT_TRUE(shownBoxes().empty());

    // With -1 no reply comes, and the request ends by its time-out of 150 ms with 0x80048001.
    v1->replyDelayMs = -1;
    EXPECT_EQ(list->RequestSignal(true, 0, "00-0E-CF-A1-00-01", 150, &r), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(r), 0x80048001u);

    // A DCP signal fails in the call itself, through syncResult and without a later message. The
    // caller sees the same pattern, S_FALSE with the code in the result.
    dcp->syncResult = static_cast<HRESULT>(0x80048004);
    EXPECT_EQ(list->RequestSignal(false, 0x0A000002, "", 0, &r), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(r), 0x80048004u);

    // The list's own menu: the reply arrives later and a failure is shown.
    v1->replyDelayMs = 10;
    // No request is waiting for this reply, so the list handles it itself and shows the box. The
    // same failure within RequestSignal above opened none.
    ASSERT_EQ(v1->SendSignal(Reply(list->ref(), WM_REPLY_SIGNAL)), S_OK);
    pump(200);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_TRUE(shownBoxes()[0].startsWith("Error sending \"Signal\" command to device!\n\n"));
}

// The outcome is known when the call returns, so no reply is scripted. The device is addressed
// once by MAC and once by IP, and its error code reaches the result unchanged.
TEST_F(ListTest, FactoryResetIsSynchronous)
{
    listWith({{Protocol::Dcp, 1}});
    auto* d = static_cast<ScriptedDevice*>(list->model().device(0));
    int32_t r = 9;
    EXPECT_EQ(list->RequestFactoryReset(true, 0, "00-0E-CF-A1-00-01", 0, &r), S_OK);
    EXPECT_EQ(r, 0);
    d->syncResult = static_cast<HRESULT>(0x80048006);
    EXPECT_EQ(list->RequestFactoryReset(false, d->ipAddress, "", 0, &r), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(r), 0x80048006u);
}

TEST_F(ListTest, RowDeviceIsTheRowsRecordWithItsPlace)
{
    listWith({{Protocol::Vintrel, 1}, {Protocol::Dcp, 2}});
    auto* d = list->model().device(1);
    // Set on the record after the device was listed, so GetRowDevice has to read the record at the
    // time of the call.
    d->subnetMask = 0xFFFFFF00;
    ListedDevice row;
    ASSERT_EQ(list->GetRowDevice(1, row), S_OK);
    EXPECT_EQ(row.index, 1u);
    EXPECT_EQ(row.protocol, d->protocol);
    EXPECT_EQ(row.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(row.dhcpMode, -1);
    EXPECT_EQ(row.macText(), d->macText());
    // Row 2 is one past the last of the two rows and is refused.
    EXPECT_EQ(list->GetRowDevice(2, row), E_INVALIDARG);
}

} // namespace

namespace
{

TEST_F(ListTest, ARequestStartedWhileAnotherWaitsKeepsEachItsOwnResult)
{
    // The inner request starts at 50 ms, inside the wait of the outer one, and is done at about
    // 70; the reply for the outer device comes at 300. Each reply has to reach the request it
    // belongs to. With one shared place for the result, the outer request would end early with the
    // success of the inner one.
    listWith({{Protocol::Dcp, 1}, {Protocol::Dcp, 2}});
    auto* outer =
        static_cast<ScriptedDevice*>(list->model().device(list->model().rowOf(list->model().device(0))));
    auto* inner = static_cast<ScriptedDevice*>(list->model().device(1));
    const uint32_t outerIp = outer->ipAddress;
    outer->replyCode = 0x80048006; // the outer device refuses, after the inner request has ended
    outer->replyDelayMs = 300;
    inner->replyDelayMs = 20;
    int32_t innerResult = -1;
    HRESULT innerHr = E_FAIL;
    // Another client of the control makes its request while the first one keeps the messages flowing.
    QTimer::singleShot(50, list.get(), [&] {
        innerHr =
            list->RequestSetAddress(2, inner->macText(), true, 0x0A000077, 0xFFFFFF00, 0, 2000, &innerResult);
    });
    int32_t outerResult = -1;
    EXPECT_EQ(
        list->RequestSetAddress(2, outer->macText(), true, 0x0A000066, 0xFFFFFF00, 0, 2000, &outerResult),
        S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(outerResult), 0x80048006u);
    // The refused request leaves its device alone although the inner request, made in the
    // meantime, did change its own.
    EXPECT_EQ(outer->ipAddress, outerIp);
    EXPECT_EQ(innerHr, S_OK);
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(inner->ipAddress, 0x0A000077u);
    // Checked after both have ended: neither of the nested requests may leave the button disabled.
    EXPECT_TRUE(list->viewState().rescan.enabled);
}

// The inner request starts at 30 ms, the scan at 60 takes both rows out, the inner reply comes at
// 180 and the outer one at 300. When the inner request ends, the device of the outer one must stay
// alive, because its reply is still to come and the name will be written into it.
TEST_F(ListTest, AScanBetweenNestedRequestsKeepsBothDevicesUntilTheirRequestsEnd)
{
    listWith({{Protocol::Dcp, 1}, {Protocol::Dcp, 2}});
    auto* outer = static_cast<ScriptedDevice*>(list->model().device(0));
    auto* inner = static_cast<ScriptedDevice*>(list->model().device(1));
    outer->replyDelayMs = 300;
    inner->replyDelayMs = 150;
    int32_t innerResult = -1;
    QTimer::singleShot(30, list.get(), [&] {
        // Set before the inner request starts, because that call does not return until its reply
        // is there; the timer then fires during its wait.
        QTimer::singleShot(30, list.get(), [this] { ASSERT_EQ(list->StartScan(), S_OK); });
        EXPECT_EQ(list->RequestSetName(true, 0, inner->macText(), "plc-b", true, 2000, &innerResult), S_OK);
    });
    int32_t outerResult = -1;
    EXPECT_EQ(list->RequestSetName(true, 0, outer->macText(), "plc-a", true, 2000, &outerResult), S_OK);
    // Both write their names back into devices that the scan took out of the list; the
    // devices went when their requests ended (the sanitizer job sees any touch after that).
    EXPECT_EQ(outerResult, 0);
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(list->model().size(), 0);
}

TEST_F(ListTest, V2SignalWaitsForTheDevicesReplyAndOpensNoBox)
{
    // A V2 device answers a signal with a later message, so the request has to wait for it. Reply
    // code 5 gives S_FALSE with the result 5, code 0 gives S_OK, and no reply at all gives
    // 0x80048001 after 150 ms.
    listWith({{Protocol::VintrelV2, 7}});
    auto* v2 = static_cast<ScriptedDevice*>(list->model().device(0));
    v2->replyDelayMs = 150;
    v2->replyCode = 5;
    int32_t r = 0;
    EXPECT_EQ(list->RequestSignal(true, 0, v2->macText(), 2000, &r), S_FALSE);
    EXPECT_EQ(r, 5);
    v2->replyCode = 0;
    EXPECT_EQ(list->RequestSignal(true, 0, v2->macText(), 2000, &r), S_OK);
    EXPECT_EQ(r, 0);
    v2->replyDelayMs = -1;
    EXPECT_EQ(list->RequestSignal(true, 0, v2->macText(), 150, &r), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(r), 0x80048001u);
    // Leaves time for a late message or a queued box, so that the check for no box means
    // something.
    pump(100);
    EXPECT_TRUE(shownBoxes().empty());
}

// setInterfaceScanTimeout marks the next start as one made by a program, and a refused start has
// to take that mark back. If it stayed, the user's click would run as an interface scan: no V2
// after V1, and an Error signal in place of the box.
TEST_F(ListTest, ARefusedInterfaceStartLeavesTheUsersRescanAsItWas)
{
    UsedProtocols() = ProtoVintrelV2;
    list->setInterfaceScanTimeout(1000);
    EXPECT_EQ(list->StartScan(), DRAVON_E_NO_PROTOCOL);
    EXPECT_FALSE(list->interfaceRequest());
    // The user's Rescan chains V2 after V1 and shows a failure as a box.
    UsedProtocols() = ProtoVintrel | ProtoVintrelV2;
    list->RescanClicked();
    finished(ScanTagVintrel, ETIMEDOUT);
    EXPECT_EQ(backends.starts, (std::vector<int>{1, 4}));
    EXPECT_EQ(shownBoxes().size(), 1u);
    EXPECT_TRUE(errors.empty());
}

// Each protocol keeps its own result under its tag, so the failure of V2 must not appear as one of
// V1. The box begins with Vintrel: for both of them. StartScan sets the results back to 0.
TEST_F(ListTest, V2ScanErrorIsReportedLikeV1AndKeptPerProtocol)
{
    UsedProtocols() = ProtoVintrelV2;
    list->RescanClicked();
    finished(ScanTagVintrelV2, EADDRINUSE);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_TRUE(shownBoxes()[0].startsWith("Vintrel:\nError during device search.\n - "))
        << shownBoxes()[0].toStdString();
    EXPECT_EQ(list->scanResult(ScanTagVintrelV2), uint32_t(EADDRINUSE));
    EXPECT_EQ(list->scanResult(ScanTagVintrel), 0u);
    // A new scan starts with clean results.
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(list->scanResult(ScanTagVintrelV2), 0u);
}

TEST_F(ListTest, TheSelectionStaysOnItsDeviceThroughTheEndOfScanSort)
{
    list->setSortKey(2); // IP address, ascending
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    add(Protocol::Dcp, 1, 0x0A000001);
    add(Protocol::Dcp, 2, 0x0A000002);
    add(Protocol::Dcp, 3, 0x0A000003);
    // Newest on top while scanning: row 2 is 10.0.0.1, which the sort moves to row 0.
    list->setSelectedRow(2);
    // Kept as a pointer, because the sort moves the record from row 2 to row 0 and the row number
    // would then mean another device.
    const CEthernetBaseDevice* chosen = list->model().device(2);
    finished(ScanTagDcp);
    EXPECT_EQ(list->model().device(list->selectedRow()), chosen);
    // The last DeviceSelected has to carry the row after the sort. A listener left with row 2
    // would now be looking at 10.0.0.3.
    EXPECT_EQ(selected.back(), list->selectedRow());
    EXPECT_EQ(list->model().text(selected.back(), DeviceListModel::ColIp), "10.0.0.1");
}

} // namespace

// ---- Context-menu commands ------------------------------------------------------------------

TEST_F(ListTest, MenuCommandsWorkOnTheSelectedRowOnly)
{
    listWith({{Protocol::Dcp, 1}});
    list->setSelectedRow(-1);
    int opened = 0;
    DeviceDialogs dialogs;
    // The test's own function takes the place of the dialog and counts its calls, so a count of 0
    // proves that without a selected row nothing was opened.
    dialogs.dcpIpConfig = [&](CEthernetBaseDevice&, QWidget*) { return ++opened, S_OK; };
    list->setDeviceDialogs(dialogs, nullptr);
    EXPECT_EQ(list->runMenuCommand(MenuCommand::SetIpAddress), S_FALSE);
    EXPECT_EQ(opened, 0);
    list->setSelectedRow(0);
    EXPECT_EQ(list->runMenuCommand(MenuCommand::SetIpAddress), S_OK);
    EXPECT_EQ(opened, 1);
}

TEST_F(ListTest, ADialogThatSucceedsRewritesTheRowAndOneThatFailsLeavesIt)
{
    listWith({{Protocol::Dcp, 1}});
    list->setSelectedRow(0);
    // Both dialog functions capture answer and newName by reference, so changing these variables
    // later changes what the next command does.
    HRESULT answer = S_OK;
    QString newName = QStringLiteral("press-9");
    QWidget* const parent = reinterpret_cast<QWidget*>(&answer); // only passed on, never used
    QWidget* parentSeen = nullptr;
    DeviceDialogs dialogs;
    dialogs.dcpIpConfig = [&](CEthernetBaseDevice& d, QWidget* p) {
        parentSeen = p;
        d.ipAddress = 0x0A0000FE;
        return answer;
    };
    dialogs.dcpNameConfig = [&](CEthernetBaseDevice& d, QWidget*) {
        d.deviceName = newName;
        return answer;
    };
    list->setDeviceDialogs(dialogs, parent);
    EXPECT_EQ(list->runMenuCommand(MenuCommand::SetIpAddress), S_OK);
    EXPECT_EQ(parentSeen, parent);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColIp), "10.0.0.254");
    EXPECT_EQ(list->runMenuCommand(MenuCommand::SetDeviceName), S_OK);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColName), "press-9");
    answer = E_FAIL;
    newName.clear();
    // The dialog has already emptied the name in the record when it returns E_FAIL, and still the
    // row shows press-9: the texts of a row are renewed only after success.
    EXPECT_EQ(list->runMenuCommand(MenuCommand::SetDeviceName), E_FAIL);
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColName), "press-9");
}

TEST_F(ListTest, ADeviceWhoseDialogIsOpenOutlivesAScanStartedMeanwhile)
{
    struct Watched : ScriptedDevice {
        explicit Watched(bool& gone) : ScriptedDevice(Protocol::Dcp, 1), m_gone(gone) {}
        // Sets a flag that lives outside the object, so the test can ask whether the device is
        // gone without touching it.
        ~Watched() override { m_gone = true; }
        bool& m_gone;
    };
    bool gone = false;
    ASSERT_EQ(list->StartScan(), S_OK);
    found(std::make_unique<Watched>(gone));
    finished(ScanTagDcp);
    list->setSelectedRow(0);
    bool aliveAfterScanStart = false;
    DeviceDialogs dialogs;
    // The function still holds a reference to the device when StartScan takes its row out of the
    // list. The command therefore has to keep the record alive until the dialog returns, and
    // release it then.
    dialogs.dcpIpConfig = [&](CEthernetBaseDevice&, QWidget*) {
        // A program starts a scan while the user still looks at the dialog.
        EXPECT_EQ(list->StartScan(), S_OK);
        EXPECT_EQ(list->model().size(), 0);
        aliveAfterScanStart = !gone;
        return S_OK;
    };
    list->setDeviceDialogs(dialogs, nullptr);
    EXPECT_EQ(list->runMenuCommand(MenuCommand::SetIpAddress), S_OK);
    EXPECT_TRUE(aliveAfterScanStart);
    EXPECT_TRUE(gone); // and no longer than the command
}

// Both commands hand the device's code back to the caller and also queue a box that names the
// command and adds the text for the code. The boxes come in the order of the commands.
TEST_F(ListTest, AFailedSignalOrResetShowsItsMessageWithTheCodesText)
{
    listWith({{Protocol::Dcp, 1}});
    list->setSelectedRow(0);
    auto* device = static_cast<ScriptedDevice*>(list->model().device(0));
    device->syncResult = static_cast<HRESULT>(DRAVON_E_TIMEOUT);
    EXPECT_EQ(list->runMenuCommand(MenuCommand::Signal), device->syncResult);
    // No confirm function is set in this test, so the reset goes ahead without a question.
    EXPECT_EQ(list->runMenuCommand(MenuCommand::FactoryReset), device->syncResult);
    EXPECT_TRUE(boxes.empty()); // not from inside the command
    ASSERT_EQ(shownBoxes().size(), 2u);
    EXPECT_EQ(boxes[0], "Error sending \"Signal\" command to device!\nOperation timed out");
    EXPECT_EQ(boxes[1],
              "Error sending \"Reset to factory defaults\" command to device!\nOperation timed out");
    // A signal the device answered says so.
    device->syncResult = S_OK;
    EXPECT_EQ(list->runMenuCommand(MenuCommand::Signal), S_OK);
    ASSERT_EQ(shownBoxes().size(), 3u);
    EXPECT_EQ(boxes[2], "The device 00-0E-CF-A1-00-01 is signalling (it blinks).");
    // Two signals and one reset: the two commands that failed had reached the device as well.
    EXPECT_EQ(device->operations, 3);
}

TEST_F(ListTest, AFactoryResetAsksNamingTheDeviceAndAsksTheDeviceAgainAfterwards)
{
    listWith({{Protocol::Dcp, 1}, {Protocol::Dcp, 2}});
    // The device added first lies below the second, so row 1 is the one ending in 01, which the
    // box at the end names.
    list->setSelectedRow(1);
    auto* device = static_cast<ScriptedDevice*>(list->model().device(1));
    device->deviceName = QStringLiteral("press-7");
    std::vector<QString> questions;
    bool answer = false;
    DeviceDialogs dialogs;
    // Keeps the question for the checks below and gives the current value of answer, so one
    // function serves both the No and the Yes.
    dialogs.confirm = [&](const QString& question, QWidget*) {
        questions.push_back(question);
        return answer;
    };
    list->setDeviceDialogs(dialogs, nullptr);

    // No: nothing reaches the device.
    EXPECT_EQ(list->runMenuCommand(MenuCommand::FactoryReset), S_FALSE);
    ASSERT_EQ(questions.size(), 1u);
    for (const QString& part : {device->macText(), QStringLiteral("press-7"), device->ipText()})
        EXPECT_TRUE(questions[0].contains(part)) << part.toStdString();
    EXPECT_EQ(device->operations, 0);
    EXPECT_FALSE(list->IsScanActive());

    // Yes: the reset runs, the result is shown and the list asks the devices again (the new
    // scan takes the old rows, the device with them once the command is done).
    answer = true;
    bool rowsTaken = false;
    // Looks at the list at the very moment the new scan is announced: the old rows must be gone by
    // then, so that no listener sees them as results of the new scan.
    QObject::connect(list.get(), &CDeviceListDlg::scanActiveChanged,
                     [&](bool active) { rowsTaken = active && list->model().size() == 0; });
    EXPECT_EQ(list->runMenuCommand(MenuCommand::FactoryReset), S_OK);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(boxes[0],
              "The device 00-0E-CF-A1-00-01 was reset to factory defaults. The devices are searched "
              "again to show what it holds now.");
    EXPECT_TRUE(list->IsScanActive());
    EXPECT_TRUE(rowsTaken);
}

TEST_F(ListTest, ScanActiveChangesOncePerScanWhateverTheProtocols)
{
    // The whole sequence is compared, so a repeated true from the second protocol or a false that
    // comes too early fails the test.
    std::vector<bool> changes;
    QObject::connect(list.get(), &CDeviceListDlg::scanActiveChanged,
                     [&](bool active) { changes.push_back(active); });
    UsedProtocols() = ProtoVintrel | ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    EXPECT_EQ(changes, std::vector<bool>{true});
    finished(ScanTagVintrel);
    EXPECT_EQ(changes, std::vector<bool>{true});
    finished(ScanTagDcp);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(ListTest, AMessageIsAskedForAfterItsHandlerAndNeverLost)
{
    std::vector<std::pair<QString, MessageKind>> asked;
    // While something is connected to messageRequested it gets the text and the sink gets none,
    // which is why boxes is still empty below. The connection is kept so that it can be cut later.
    const auto connection =
        QObject::connect(list.get(), &CDeviceListDlg::messageRequested,
                         [&](const QString& t, MessageKind k) { asked.emplace_back(t, k); });
    UsedProtocols() = 0;
    list->startRescan();
    EXPECT_TRUE(asked.empty()) << "shown inside the handler that asked for it";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "No search protocol available!");
    EXPECT_EQ(asked[0].second, MessageKind::Warning);
    EXPECT_TRUE(boxes.empty());

    // Without a face the text goes to the message sink, even when the list goes first.
    QObject::disconnect(connection);
    list->startRescan();
    // Destroyed with the message still queued. Qt drops the queued calls of a destroyed object, so
    // the list itself has to hand the text to the sink, or it would be lost.
    list.reset();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "No search protocol available!");
}

TEST_F(ListTest, TheNameCellOfANamelessDeviceIsMarkedNotSet)
{
    // Watches the model while rows come in and are sorted, and prints a warning if the model
    // breaks the rules of Qt's item models.
    QAbstractItemModelTester tester(&list->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    add(Protocol::Dcp, 1)->deviceName = QStringLiteral("press-1");
    add(Protocol::Dcp, 2);
    finished(ScanTagDcp);
    // The role marks the cell as a placeholder, which the text alone cannot do. It belongs to the
    // name column of a device without a name; other columns and named devices do not have it.
    const auto notSet = [&](int row, int column) {
        return list->model().index(row, column).data(DeviceListModel::NotSetRole).toBool();
    };
    const int named = list->model().text(0, DeviceListModel::ColMac).endsWith("01") ? 0 : 1;
    const int nameless = 1 - named;
    EXPECT_EQ(list->model().text(nameless, DeviceListModel::ColName), "- not set -");
    EXPECT_TRUE(notSet(nameless, DeviceListModel::ColName));
    EXPECT_FALSE(notSet(nameless, DeviceListModel::ColType));
    EXPECT_FALSE(notSet(named, DeviceListModel::ColName));
}

// Rows that were listed before a change of language get their new words from RefreshTexts, and a
// device found after the change needs no such call. roleText does not follow the language, so what
// is exported from it reads the same everywhere.
TEST_F(ListTest, TheRoleColumnFollowsTheLanguageWhileTheDevicesRoleTextStaysEnglish)
{
    UsedProtocols() = ProtoDcp;
    ASSERT_EQ(list->StartScan(), S_OK);
    auto plc = std::make_unique<ScriptedDevice>(Protocol::Dcp, 1, 0);
    plc->deviceRole = RoleController | RoleSupervisor;
    found(std::move(plc));
    finished(ScanTagDcp);
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    list->RefreshTexts();
    // Both texts are taken while German is chosen and compared after the switch back to English.
    const QString german = list->model().text(0, DeviceListModel::ColRole);
    const QString exported = list->model().device(0)->roleText();
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    EXPECT_EQ(german, "Steuerung; Supervisor");
    EXPECT_EQ(exported, "Controller; Supervisor");
    list->RefreshTexts();
    EXPECT_EQ(list->model().text(0, DeviceListModel::ColRole), "Controller; Supervisor");
    // A device found while German is chosen gets the German words at once.
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    auto io = std::make_unique<ScriptedDevice>(Protocol::Dcp, 2, 0);
    io->deviceRole = RoleDevice;
    const CEthernetBaseDevice* ioRaw = io.get();
    found(std::move(io));
    ASSERT_GE(list->model().rowOf(ioRaw), 0);
    const QString fresh = list->model().text(list->model().rowOf(ioRaw), DeviceListModel::ColRole);
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    EXPECT_EQ(fresh, "Gerät");
}

TEST(DeviceListModelBatch, ABatchSkipsListedDevicesAndItsOwnRepeatsAndKeepsTheOrderOfOneByOne)
{
    DeviceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.insertTop(std::make_unique<ScriptedDevice>(Protocol::Dcp, 1));
    std::vector<std::unique_ptr<CEthernetBaseDevice>> batch;
    batch.push_back(std::make_unique<ScriptedDevice>(Protocol::Dcp, 2));
    batch.push_back(std::make_unique<ScriptedDevice>(Protocol::Dcp, 1)); // listed already
    batch.push_back(std::make_unique<ScriptedDevice>(Protocol::Vintrel, 1));
    batch.push_back(std::make_unique<ScriptedDevice>(Protocol::Dcp, 2)); // a repeat of the batch
    // The repeat differs from the first device in its role, so the role column can show which of
    // the two was taken.
    batch.back()->deviceRole = RoleController | RoleDevice;
    // Returns the number of rows added, here 2 of 4. Inserted devices are moved out of the vector
    // and leave null pointers behind, which the checks of batch[0] and batch[2] rely on.
    EXPECT_EQ(model.insertTopUnlisted(batch), 2);
    ASSERT_EQ(model.size(), 3);
    EXPECT_EQ(model.device(0)->protocol, Protocol::Vintrel);
    EXPECT_EQ(model.text(1, DeviceListModel::ColMac), "00-0E-CF-A1-00-02");
    EXPECT_EQ(model.text(1, DeviceListModel::ColRole), "-"); // the first of the two came in
    EXPECT_EQ(model.text(2, DeviceListModel::ColMac), "00-0E-CF-A1-00-01");
    // The duplicates are left with the caller.
    ASSERT_TRUE(batch[1] && batch[3]);
    EXPECT_FALSE(batch[0] || batch[2]);
    EXPECT_EQ(model.countWithProtocol(Protocol::Dcp), 2);
    EXPECT_EQ(model.countWithProtocol(Protocol::Vintrel), 1);
    // The vector now holds two null pointers and two devices that are listed already. The call has
    // to cope with both and add nothing.
    EXPECT_EQ(model.insertTopUnlisted(batch), 0);
}

TEST(DeviceListModelBatch, ContainsComparesTheMacTextExactlyAndRoleTextsFollowTheBits)
{
    DeviceListModel model;
    auto device = std::make_unique<ScriptedDevice>(Protocol::Dcp, 0xAB);
    device->deviceRole = RoleController | RoleSupervisor;
    model.insertTop(std::move(device));
    // The text must have the exact form the model shows: upper case with dashes. Lower case,
    // colons or a blank at the end find nothing, so a caller has to bring a MAC into that form
    // first. The protocol has to match as well.
    EXPECT_TRUE(model.contains(QStringLiteral("00-0E-CF-A1-00-AB"), Protocol::Dcp));
    EXPECT_FALSE(model.contains(QStringLiteral("00-0E-CF-A1-00-AB"), Protocol::Vintrel));
    EXPECT_FALSE(model.contains(QStringLiteral("00-0e-cf-a1-00-ab"), Protocol::Dcp));
    EXPECT_FALSE(model.contains(QStringLiteral("00:0E:CF:A1:00:AB"), Protocol::Dcp));
    EXPECT_FALSE(model.contains(QStringLiteral("00-0E-CF-A1-00-AB "), Protocol::Dcp));
    EXPECT_EQ(model.text(0, DeviceListModel::ColRole),
              DeviceListModel::roleColumnText(RoleController | RoleSupervisor));
    // A second device with other role bits, so that a role text carried over from the first one
    // would be noticed.
    auto other = std::make_unique<ScriptedDevice>(Protocol::Dcp, 0xAC);
    other->deviceRole = RoleDevice;
    model.insertTop(std::move(other));
    EXPECT_EQ(model.text(0, DeviceListModel::ColRole), DeviceListModel::roleColumnText(RoleDevice));
    EXPECT_NE(model.text(0, DeviceListModel::ColRole), model.text(1, DeviceListModel::ColRole));
}
