// The list window and its dialogs against emulated devices: the control scans dravon-sim in
// network namespaces, the test works the widgets like a user.
#include "TestBed.h"

#include "control/CDravonCtrl.h"
#include "dcp/CEthDCPDevice.h"
#include "ident/CEthVintrelDevice.h"
#include "platform/SettingsStore.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CDCPIpConfigDlg.h"
#include "ui/CDCPNameConfigDlg.h"
#include "ui/CEthVintrelCfgDlg.h"
#include "ui/DeviceListWindow.h"
#include "ui/DravonControlWidget.h"
#include "ui/IpAddressEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

using namespace dravon;
using namespace dravon::test;

namespace
{

const char* kPlant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-20-00-01
ip = 10.1.0.41
station-name = press-1
dhcp = client-id
client-id = cell-x
[device]
protocols = dcp
mac = 00-0E-CF-20-00-02
ip = 10.1.0.42
station-name = quiet-1
fault = mute
[device]
protocols = v1
mac = 00-30-DE-20-00-01
ip = 10.1.0.61
name = Gateway
[device]
protocols = v1
mac = 00-30-DE-20-00-02
ip = 10.1.0.62
name = Quiet
fault = mute
[device]
protocols = v2
mac = 00-30-DE-20-01-01
serial = 6001
class = 0x1234
ip = 10.1.0.81
name = pump-1
)";

uint32_t parseMask(const char* dotted)
{
    uint32_t value = 0;
    for (const QString& part : QString::fromLatin1(dotted).split(u'.'))
        value = (value << 8) | part.toUInt();
    return value;
}

// Searches at any depth below the parent, by object name and type together, and gives null when
// either does not fit. The callers use the result unchecked, so an object name changed in a dialog
// has to be changed here too.
template <typename T> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Gives each test its own emulated plant, settings directory and control widget with a finished
// scan, so logs and message boxes start empty. Tests that open a dialog through the list arm
// whenModal first and call choose() afterwards; the time-out and cancel tests build the dialogs
// themselves.
class DialogsOnSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The network namespaces need root, so this stands before anything is built.
        DRAVON_REQUIRE_ROOT();
        guiApp();
        // The watcher exists before the widget, so a box opened during the first scan is recorded
        // too.
        m_boxes = std::make_unique<MessageBoxWatcher>();
        ASSERT_TRUE(m_dir.isValid());
        // The variable is set before the stores are reset, so that settings read from here on come
        // from the temporary directory. TearDown keeps the same order when it takes the directory
        // away.
        qputenv(SettingsStore::kDirVariable, m_dir.path().toUtf8());
        SettingsStore::resetProcessStores();
        // The plant has to be up before the widget exists and scans it. The log helpers read index
        // 0, which belongs to this single description.
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
        widget = std::make_unique<DravonControlWidget>();
        // With V1 and DCP alone the scan finds two devices of each kind and leaves pump-1 out;
        // that makes the four rows checked at the end.
        ASSERT_EQ(widget->control().kelmarBase()->SetUsedProtocols(ProtoVintrel | ProtoDcp), S_OK);
        widget->resize(1000, 420);
        widget->show();
        widget->activateWindow();
        // Popups and typed keys depend on the active window, so the tests start only once the
        // window system has granted it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
        uint32_t running = 0;
        ASSERT_EQ(widget->control().control()->StartScan(3000, &running), S_OK);
        waitForScanEnd();
        ASSERT_EQ(list().model().size(), 4);
    }
    void TearDown() override
    {
        // The widget goes before the bed, so the control is gone before the network it works on.
        widget.reset();
        bed.reset();
        // This setting outlives the fixture, so it is put back for the next test in the same
        // process.
        UsedProtocols() = ProtoDcp;
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

    CDeviceListDlg& list() const { return widget->listWindow()->list(); }
    void waitForScanEnd()
    {
        // A fatal assertion in a helper leaves only the helper. A test goes on after a time-out
        // here and is stopped or failed by its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list().IsScanActive(); }, 20000));
    }
    // Compares the MAC text as the list shows it, so the spelling with dashes and capitals
    // matters. The row is looked up anew on each call, because a scan may put a device elsewhere;
    // -1 means it is not listed.
    int rowOf(const QString& mac) const
    {
        for (int r = 0; r < list().model().size(); ++r)
            if (list().model().text(r, DeviceListModel::ColMac) == mac)
                return r;
        return -1;
    }
    QString cell(const QString& mac, int column) const { return list().model().text(rowOf(mac), column); }
    // Chooses a command from the row's context menu, opened with the Configure button.
    void choose(const QString& mac, const QString& command)
    {
        QTableView* table = widget->listWindow()->table();
        const int row = rowOf(mac);
        ASSERT_GE(row, 0) << mac.toStdString();
        // The click on the first column makes this the current row before Configure is pressed,
        // which opens the menu for it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
        QTest::mouseClick(child<QPushButton>(widget->listWindow(), "configure"), Qt::LeftButton);
        // The menu is fetched right after the click, which works only because the button opens it
        // without waiting for it to close.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // The text has to match with its ampersand and dots. If no action fits, nothing is
        // triggered and the failure shows only in the caller's later checks.
        for (QAction* a : menu->actions())
            if (a->text() == command)
                a->trigger();
        menu->close();
    }
    // The list keeps ownership. The cast gives null when the row holds a device of another
    // protocol, so callers check the pointer before they use it.
    template <typename T> T* device(const QString& mac) const
    {
        return dynamic_cast<T*>(list().model().device(rowOf(mac)));
    }

    // Compares whole log lines, so one extra or missing value makes it false.
    bool logHas(const std::string& line) const
    {
        const auto log = bed->simLog(0);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Matches the start of a line only. It serves to show that no request of a kind went out,
    // whatever its values would have been.
    bool logHasPrefix(const std::string& start) const
    {
        const auto log = bed->simLog(0);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the widget declared after the bed goes first even
    // where TearDown has not released them.
    std::unique_ptr<TestBed> bed;
    std::unique_ptr<DravonControlWidget> widget;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

// The rows are checked twice: right after each set, without a scan, and again after a rescan. The
// second look tells a value the device really stored from one that only the list wrote down.
TEST_F(DialogsOnSim, ASuccessfulSetThroughEachDialogChangesTheDeviceAndTheRowAtOnce)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    const QString gateway = QStringLiteral("00-30-DE-20-00-01");
    // Armed before choose(), because the handler has to be waiting when the command opens the
    // dialog. An assertion that fails inside it leaves only the handler.
    whenModal<CDCPIpConfigDlg>([](CDCPIpConfigDlg* d) {
        ASSERT_TRUE(child<IpAddressEdit>(d, "ipAddress")->setText(QStringLiteral("10.1.0.141")));
        QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
    });
    choose(press, QStringLiteral("Set &IP Address..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(press, DeviceListModel::ColIp) == "10.1.0.141"; }, 10000));

    whenModal<CDCPNameConfigDlg>([](CDCPNameConfigDlg* d) {
        auto* name = child<QLineEdit>(d, "name");
        name->clear();
        QTest::keyClicks(name, QStringLiteral("Welder-7"));
        QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
    });
    choose(press, QStringLiteral("Set &Device Name..."));
    // Typed as Welder-7 but expected as welder-7: the name is lower-cased on its way into the row.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(press, DeviceListModel::ColName) == "welder-7"; }, 10000));

    // The two masks at the edges of the V1 rule.
    for (const char* mask : {"255.255.255.252", "224.0.0.0"}) {
        // The mask is captured by value, since the handler runs later than this statement.
        whenModal<CEthVintrelCfgDlg>([mask](CEthVintrelCfgDlg* d) {
            ASSERT_TRUE(child<IpAddressEdit>(d, "ipAddress")->setText(QStringLiteral("10.1.0.161")));
            ASSERT_TRUE(child<IpAddressEdit>(d, "subnetMask")->setText(QString::fromLatin1(mask)));
            QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
        });
        choose(gateway, QStringLiteral("Set &IP Address..."));
        // Both rounds set the same IP address, so only the mask tells that the second request was
        // carried out. The wait also covers the closing of the dialog, as the next round opens
        // another one.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto* d = device<CEthVintrelDevice>(gateway);
                return !QApplication::activeModalWidget() && d && d->subnetMask == parseMask(mask);
            },
            15000))
            << mask;
        EXPECT_EQ(cell(gateway, DeviceListModel::ColIp), "10.1.0.161");
    }
    // The streamed text is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();

    // What the devices say of themselves now.
    QTest::mouseClick(child<QPushButton>(widget->listWindow(), "rescan"), Qt::LeftButton);
    // Without this check a rescan that never started would pass as one already finished, and the
    // old rows would be compared again.
    ASSERT_TRUE(list().IsScanActive());
    waitForScanEnd();
    EXPECT_EQ(cell(press, DeviceListModel::ColIp), "10.1.0.141");
    EXPECT_EQ(cell(press, DeviceListModel::ColName), "welder-7");
    EXPECT_EQ(cell(gateway, DeviceListModel::ColIp), "10.1.0.161");
    ASSERT_NE(device<CEthVintrelDevice>(gateway), nullptr);
    EXPECT_EQ(device<CEthVintrelDevice>(gateway)->subnetMask, 0xE0000000u);
}

// Keys reach a dialog once the window system made it the active window; a dialog the keys
// failed to close is closed after a while, so the test fails instead of waiting for ever.
bool readyForKeys(QDialog* d)
{
    // The dialog is the timer's context object, so the timer is dropped when the dialog is
    // destroyed and the lambda cannot touch a dead one.
    QTimer::singleShot(20000, d, [d] {
        if (d->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            d->reject();
        }
    });
    (void)QTest::qWaitFor([d] { return QApplication::activeWindow() == d; }, 5000);
    return true;
}

// Works with keys alone where a user would, and compares the device's log, so a digit lost or
// moved between the parts of an address shows up.
TEST_F(DialogsOnSim, TypedAddressesReachTheDeviceExactlyAsTyped)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    const QString gateway = QStringLiteral("00-30-DE-20-00-01");
    // Over the filled fields of the device's address, and into an emptied field; the labels'
    // accelerators lead to the fields, Enter presses OK.
    whenModal<CDCPIpConfigDlg>([](CDCPIpConfigDlg* d) {
        if (!readyForKeys(d))
            return;
        // One field is typed into from empty while the others are typed over their old content, so
        // both ways of entry are covered in one request.
        child<IpAddressEdit>(d, "gateway")->clear();
        QTest::keyClick(d, Qt::Key_I, Qt::AltModifier);
        // The keys go to whichever field has the focus, so the accelerator before each address
        // decides where it lands.
        typeKeys(QStringLiteral("192.168.1.20"));
        QTest::keyClick(d, Qt::Key_M, Qt::AltModifier);
        typeKeys(QStringLiteral("255.255.255.0"));
        QTest::keyClick(d, Qt::Key_G, Qt::AltModifier);
        typeKeys(QStringLiteral("192.168.1.1<Enter>"));
    });
    choose(press, QStringLiteral("Set &IP Address..."));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return cell(press, DeviceListModel::ColIp) == "192.168.1.20"; }, 10000));
    // The log line holds address, mask and gateway as they arrived. The appended lambda gathers
    // the whole log, and runs only on failure.
    EXPECT_TRUE(logHas("dcp-set-ip 00-0E-CF-20-00-01 192.168.1.20 255.255.255.0 192.168.1.1")) << [&] {
        std::string all;
        for (const auto& l : bed->simLog(0))
            all += l + "\n";
        return all;
    }();

    whenModal<CEthVintrelCfgDlg>([](CEthVintrelCfgDlg* d) {
        if (!readyForKeys(d))
            return;
        child<IpAddressEdit>(d, "subnetMask")->clear();
        QTest::keyClick(d, Qt::Key_I, Qt::AltModifier);
        typeKeys(QStringLiteral("10.1.0.135"));
        QTest::keyClick(d, Qt::Key_M, Qt::AltModifier);
        typeKeys(QStringLiteral("255.255.0.0<Enter>"));
    });
    choose(gateway, QStringLiteral("Set &IP Address..."));
    // The row alone is not enough: the dialog must be gone too, which shows that Enter was taken
    // as OK and the request ended well.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !QApplication::activeModalWidget() &&
                   cell(gateway, DeviceListModel::ColIp) == "10.1.0.135";
        },
        15000));
    EXPECT_TRUE(logHas("set 00-30-DE-20-00-01 10.1.0.135 255.255.0.0"));
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();
}

TEST_F(DialogsOnSim, AValueAnotherListedDeviceHoldsIsSentOnlyAfterAskingWithNoAsDefault)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    whenModal<CDCPIpConfigDlg>([](CDCPIpConfigDlg* d) {
        ASSERT_TRUE(child<IpAddressEdit>(d, "ipAddress")->setText(QStringLiteral("10.1.0.42")));
        QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
        // No: the dialog stays open and nothing went out.
        EXPECT_TRUE(d->isVisible());
        // After a No nothing else would end this modal dialog, so the handler closes it.
        d->reject();
    });
    choose(press, QStringLiteral("Set &IP Address..."));
    ASSERT_TRUE(m_boxes->waitFor(1));
    EXPECT_EQ(m_boxes->boxes[0].text, "IP address 10.1.0.42 is also used by 00-0E-CF-20-00-02 (quiet-1)\n\n"
                                      "Set it anyway? Two devices with the same value disturb each other.");
    ASSERT_EQ(m_boxes->questionDefaults.size(), 1u);
    EXPECT_EQ(m_boxes->questionDefaults[0], QMessageBox::No);
    // The bed is new for this test, so one such line anywhere in the log would come from the
    // refused request.
    EXPECT_FALSE(logHasPrefix("dcp-set-ip"));

    m_boxes->answerQuestions = QMessageBox::Yes;
    whenModal<CDCPNameConfigDlg>([](CDCPNameConfigDlg* d) {
        auto* name = child<QLineEdit>(d, "name");
        // Selecting the old name first makes the typed text replace press-1 instead of being added
        // to it.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("quiet-1"));
        QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
    });
    choose(press, QStringLiteral("Set &Device Name..."));
    // The log is asked rather than the list, since its line names the MAC that was addressed;
    // quiet-1 alone would fit the other device as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logHas("dcp-set-name 00-0E-CF-20-00-01 quiet-1"); }, 10000));
    // One question about the address and one about the name; an error box would make it three.
    ASSERT_EQ(m_boxes->boxes.size(), 2u);
    EXPECT_TRUE(
        m_boxes->boxes[1].text.startsWith("Name quiet-1 is also used by 00-0E-CF-20-00-02 (quiet-1)"));
}

TEST_F(DialogsOnSim, AFactoryResetAsksNamingTheDeviceThenShowsTheResultAndTheListAsksAgain)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    // No whenModal here: the question is a message box, which the watcher answers, with No until
    // the test says otherwise.
    choose(press, QStringLiteral("Reset to &factory defaults ..."));
    ASSERT_TRUE(m_boxes->waitFor(1));
    EXPECT_EQ(m_boxes->boxes[0].text,
              "Reset this device to factory defaults?\n\nMAC address:\t00-0E-CF-20-00-01\n"
              "Device name:\tpress-1\nIP address:\t10.1.0.41\n\nThe device forgets its "
              "name and its IP settings.");
    ASSERT_EQ(m_boxes->questionDefaults.size(), 1u);
    EXPECT_EQ(m_boxes->questionDefaults[0], QMessageBox::No);
    // That something is not sent cannot be waited for, so a wrongly sent reset gets a short time
    // to reach the log.
    QTest::qWait(200);
    EXPECT_FALSE(logHasPrefix("dcp-reset"));

    m_boxes->answerQuestions = QMessageBox::Yes;
    choose(press, QStringLiteral("Reset to &factory defaults ..."));
    // Counted from the start of the test: the question answered No, the question answered Yes, and
    // the result.
    ASSERT_TRUE(m_boxes->waitFor(3, 10000));
    EXPECT_TRUE(logHas("dcp-reset 00-0E-CF-20-00-01"));
    EXPECT_EQ(m_boxes->boxes[2].text,
              "The device 00-0E-CF-20-00-01 was reset to factory defaults. The devices "
              "are searched again to show what it holds now.");
    EXPECT_EQ(m_boxes->boxes[2].icon, QMessageBox::Information);
    // The reset starts this scan itself; the rows below are worth comparing only once it has
    // ended.
    waitForScanEnd();
    // The row shows what the device answers now, not what it held.
    EXPECT_EQ(cell(press, DeviceListModel::ColName), "- not set -");
    EXPECT_EQ(cell(press, DeviceListModel::ColIp), "0.0.0.0");
}

// Both dialogs are built here instead of through the menu, so the test can look at them while the
// request is still running.
TEST_F(DialogsOnSim, ASetRunningIntoItsTimeOutShowsTheDetailLineAndEnablesOkAgain)
{
    auto* dcp = device<CEthDCPDevice>(QStringLiteral("00-0E-CF-20-00-02"));
    auto* v1 = device<CEthVintrelDevice>(QStringLiteral("00-30-DE-20-00-02"));
    ASSERT_TRUE(dcp && v1);
    // Shorter than the defaults (5 s and 40 s), the same path.
    dcp->operationTimeout = 1500;
    v1->operationTimeout = 1500;
    {
        CDCPIpConfigDlg dialog(*dcp);
        dialog.show();
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "ipAddress")->setText(QStringLiteral("10.1.0.142")));
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        // The click returns with the request under way, so these states are read before the
        // time-out can be delivered.
        EXPECT_TRUE(dialog.waiting());
        EXPECT_FALSE(child<QPushButton>(&dialog, "ok")->isEnabled());
        EXPECT_TRUE(child<QWidget>(&dialog, "progress")->isVisible());
        ASSERT_TRUE(m_boxes->waitFor(1, 10000));
        EXPECT_EQ(m_boxes->boxes[0].text, "Error setting IP Address.\nOperation timed out");
        EXPECT_TRUE(child<QPushButton>(&dialog, "ok")->isEnabled());
        EXPECT_FALSE(child<QWidget>(&dialog, "progress")->isVisible());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dcp->ipAddress, 0x0A01002Au); // unchanged
    }
    {
        CEthVintrelCfgDlg dialog(*v1);
        dialog.show();
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "ipAddress")->setText(QStringLiteral("10.1.0.162")));
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        EXPECT_FALSE(child<QPushButton>(&dialog, "ok")->isEnabled());
        // The watcher keeps counting across both blocks, so this box is the second one.
        ASSERT_TRUE(m_boxes->waitFor(2, 10000));
        EXPECT_EQ(m_boxes->boxes[1].text,
                  "Error setting IP Address.\n - Set time for IP address exceeded! (0x30000000)");
        EXPECT_EQ(m_boxes->boxes[1].caption, "Dravon");
        EXPECT_TRUE(child<QPushButton>(&dialog, "ok")->isEnabled());
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(DialogsOnSim, CancelDuringARunningRequestClosesSilentlyAndNoReplyReachesTheDialog)
{
    auto* dcp = device<CEthDCPDevice>(QStringLiteral("00-0E-CF-20-00-02"));
    auto* v1 = device<CEthVintrelDevice>(QStringLiteral("00-30-DE-20-00-02"));
    ASSERT_TRUE(dcp && v1);
    // Short enough for the time-out to fall into the two-second wait at the end, where a late
    // reply would show. The V1 device keeps its default, which the countdown check needs.
    dcp->operationTimeout = 1000;
    CDCPNameConfigDlg name(*dcp);
    name.show();
    child<QLineEdit>(&name, "name")->setText(QStringLiteral("quiet-2"));
    QTest::mouseClick(child<QPushButton>(&name, "ok"), Qt::LeftButton);
    ASSERT_TRUE(name.waiting());
    QTest::mouseClick(child<QPushButton>(&name, "cancel"), Qt::LeftButton);
    EXPECT_FALSE(name.isVisible());
    EXPECT_EQ(name.result(), QDialog::Rejected);

    CEthVintrelCfgDlg address(*v1);
    address.show();
    ASSERT_TRUE(child<IpAddressEdit>(&address, "ipAddress")->setText(QStringLiteral("10.1.0.163")));
    QTest::mouseClick(child<QPushButton>(&address, "ok"), Qt::LeftButton);
    ASSERT_TRUE(address.waiting());
    // The wait for a silent device is told in seconds left of the request's 40.
    QTest::qWait(300);
    const QString waiting = child<QLabel>(&address, "progressLabel")->text();
    const QRegularExpression left(
        QStringLiteral("^Device configuration in progress\\.\\.\\. \\((\\d+) s\\)$"));
    const auto match = left.match(waiting);
    ASSERT_TRUE(match.hasMatch()) << waiting.toStdString();
    // After 300 ms about 39 or 40 seconds are left; the lower bound leaves room for a slow
    // machine.
    EXPECT_GE(match.captured(1).toInt(), 35);
    EXPECT_LE(match.captured(1).toInt(), 40);
    // The stopped V1 request replies 0, which would close a dialog that still listened as a success.
    QTest::mouseClick(child<QPushButton>(&address, "cancel"), Qt::LeftButton);
    EXPECT_FALSE(address.isVisible());

    QTest::qWait(2000); // past the name request's time-out
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();
    // The results are read again after the wait, because a late reply could have turned Rejected
    // into a success.
    EXPECT_EQ(name.result(), QDialog::Rejected);
    EXPECT_EQ(address.result(), QDialog::Rejected);
    EXPECT_EQ(dcp->deviceName, "quiet-1");
    EXPECT_EQ(v1->ipAddress, 0x0A01003Eu);
}

TEST_F(DialogsOnSim, StartConfigurationOpensThePropertyDialogOfAV2Device)
{
    // The fixture scanned without V2, so the protocol is switched and a rescan is needed before
    // pump-1 has a row.
    ASSERT_EQ(widget->control().kelmarBase()->SetUsedProtocols(ProtoVintrelV2), S_OK);
    list().setRescanTimeout(3000);
    QTest::mouseClick(child<QPushButton>(widget->listWindow(), "rescan"), Qt::LeftButton);
    waitForScanEnd();
    QString title;
    // Taken as a plain QDialog, since only the title matters. The title is copied before reject(),
    // and a title that is no longer empty is the sign that the handler ran.
    whenModal<QDialog>([&](QDialog* d) {
        title = d->windowTitle();
        d->reject();
    });
    choose(QStringLiteral("00-30-DE-20-01-01"), QStringLiteral("Start Configuration..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, 5000));
    EXPECT_EQ(title, "Property Configuration [00-30-DE-20-01-01]");
}

} // namespace
