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

#include <QCheckBox>
#include <QClipboard>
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

// Segment 1 of the bed. Two DCP and two V1 devices make up the four rows SetUp waits for, and in
// each pair one is mute: it still shows up in a scan but leaves a Set without an answer, which the
// time-out and cancel tests need. The V2 device appears once a test switches the protocols.
// Addresses, names and the client ID are repeated as literals in the expectations below, so change
// them together.
const char* kPlant = R"(
log-qualifier = yes
[device]
protocols = dcp
mac = 00-0E-CF-20-00-01
ip = 10.1.0.41
gateway = 10.1.0.1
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

// Finds a widget at any depth below parent by its Qt object name and type, and gives null if
// either does not match. The names in these tests are therefore a contract with the dialogs:
// renaming an object there breaks the lookup here at run time, not at compile time.
template <typename T> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Gives each test its own emulated network, settings directory and visible list window with a
// finished scan in it. Tests reach a device through its MAC address, work the widgets, and then
// compare three views: the row in the list, the device object behind it, and the log the simulator
// writes.
class DialogsOnSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        guiApp();
        // Made after the application object and before any window, so a message box that opens
        // during the scan is already recorded. A test that expects none can then check the list of
        // boxes at its end.
        m_boxes = std::make_unique<MessageBoxWatcher>();
        ASSERT_TRUE(m_dir.isValid());
        // The variable is set before the stores are reset and before the widget is built, so that
        // settings read from here on come from the scratch directory and not from those of the
        // user running the tests.
        qputenv(SettingsStore::kDirVariable, m_dir.path().toUtf8());
        SettingsStore::resetProcessStores();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
        widget = std::make_unique<DravonControlWidget>();
        // V2 is left out on purpose, which is why five devices on the segment give four rows.
        ASSERT_EQ(widget->control().kelmarBase()->SetUsedProtocols(ProtoVintrel | ProtoDcp), S_OK);
        widget->resize(1000, 420);
        widget->show();
        widget->activateWindow();
        // Keyboard focus and shortcuts depend on an active window, so the tests do not start until
        // the window system has activated this one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
        uint32_t running = 0;
        ASSERT_EQ(widget->control().control()->StartScan(3000, &running), S_OK);
        waitForScanEnd();
        // The count includes both mute devices. If one were missing, the tests that look up its
        // row would work with row -1.
        ASSERT_EQ(list().model().size(), 4);
    }
    // The widget goes first, while the network it scans still exists. The protocol selection and
    // the environment belong to the process, not to the fixture, so they are put back for whatever
    // test runs next.
    void TearDown() override
    {
        widget.reset();
        bed.reset();
        UsedProtocols() = ProtoDcp;
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

    CDeviceListDlg& list() const { return widget->listWindow()->list(); }
    // A failed ASSERT in here leaves this helper only, not the test that called it. The limit of
    // 20 s is far above the 3 s scans used here, to leave room for a slow machine.
    void waitForScanEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list().IsScanActive(); }, 20000));
    }
    // Searches the rows again on every call, so it stays right when a scan has reordered or
    // refilled the list. A MAC address that is not listed gives -1, which cell() and device() pass
    // on unchecked; choose() asserts on it.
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
        // Selects the row with a real click in its first column, because the Configure button acts
        // on the selected row. The command is compared with the action's full text, so the
        // ampersand of the accelerator has to be part of it: "Set &IP Address...", not "Set IP
        // Address...".
        QTableView* table = widget->listWindow()->table();
        const int row = rowOf(mac);
        ASSERT_GE(row, 0) << mac.toStdString();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
        QTest::mouseClick(child<QPushButton>(widget->listWindow(), "configure"), Qt::LeftButton);
        // The menu has to be open without blocking when the click returns, otherwise this line
        // would not be reached while it shows.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // A command that no action carries triggers nothing and raises no failure here; it shows
        // up later as a wait that runs out. An action may open a modal dialog, so the handler for
        // that dialog has to be registered with whenModal before choose() is called.
        for (QAction* a : menu->actions())
            if (a->text() == command)
                a->trigger();
        menu->close();
    }
    // Null when the row holds a device of another protocol class. Ask again after a scan instead
    // of keeping the pointer, as the tests below do.
    template <typename T> T* device(const QString& mac) const
    {
        return dynamic_cast<T*>(list().model().device(rowOf(mac)));
    }

    // The line below the list.
    QString status() const { return child<QLabel>(widget->listWindow(), "status")->text(); }
    // The whole simulator log of segment 1 as one text, for failure messages.
    std::string logText() const
    {
        std::string all;
        for (const auto& l : bed->simLog(0))
            all += l + "\n";
        return all;
    }
    // Opens a row's dialog from its menu, works it with action, and waits until it has closed.
    template <typename T>
    void workDialog(const QString& mac, const QString& command, std::function<void(T*)> action)
    {
        // Set once action has returned, which tells "the dialog was worked and closed" from "the
        // dialog has not opened yet"; in both states no modal widget is active. A failed ASSERT
        // inside action merely returns from it, so done becomes true then as well.
        bool done = false;
        whenModal<T>([&](T* d) {
            action(d);
            done = true;
        });
        choose(mac, command);
        // The action has to close the dialog itself, by Enter, Esc, a button or reject(). One left
        // open keeps this waiting until the 20 s are over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done && !QApplication::activeModalWidget(); }, 20000));
    }
    // Compares whole lines and looks at the log since the bed started, so a line from an earlier
    // step of the same test also counts. Use values that occur once per test, or remember the log
    // size first as the table test does.
    bool logHas(const std::string& line) const
    {
        const auto log = bed->simLog(0);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Asking rfind to start at position 0 makes it test the beginning of the line and nothing
    // else: "dcp-set" matches "dcp-set-ip ..." but not a line that holds the word further on.
    bool logHasPrefix(const std::string& start) const
    {
        const auto log = bed->simLog(0);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    // Declared first and therefore destroyed last, after everything that may still write settings
    // into it.
    QTemporaryDir m_dir;
    std::unique_ptr<TestBed> bed;
    std::unique_ptr<DravonControlWidget> widget;
    // Records every message box and answers it. Questions get No until a test sets
    // answerQuestions, and boxes counts up over the whole test, so waitFor(3) means the third box
    // since SetUp unless the test has cleared the list.
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

TEST_F(DialogsOnSim, ASuccessfulSetThroughEachDialogChangesTheDeviceAndTheRowAtOnce)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    const QString gateway = QStringLiteral("00-30-DE-20-00-01");
    // Registered before choose(), since the dialog opens from within the menu action.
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
    // Typed as "Welder-7" and expected in lower case: the name is converted before it reaches the
    // row, and the scan at the end shows the device holds it that way too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(press, DeviceListModel::ColName) == "welder-7"; }, 10000));

    // The two masks at the edges of the V1 rule.
    for (const char* mask : {"255.255.255.252", "224.0.0.0"}) {
        whenModal<CEthVintrelCfgDlg>([mask](CEthVintrelCfgDlg* d) {
            ASSERT_TRUE(child<IpAddressEdit>(d, "ipAddress")->setText(QStringLiteral("10.1.0.161")));
            ASSERT_TRUE(child<IpAddressEdit>(d, "subnetMask")->setText(QString::fromLatin1(mask)));
            QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
        });
        choose(gateway, QStringLiteral("Set &IP Address..."));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto* d = device<CEthVintrelDevice>(gateway);
                return !QApplication::activeModalWidget() && d && d->subnetMask == parseMask(mask);
            },
            15000))
            << mask;
        EXPECT_EQ(cell(gateway, DeviceListModel::ColIp), "10.1.0.161");
    }
    // The streamed part is evaluated only if the check fails, so front() is not called on an empty
    // list. The same holds for the other checks of this form.
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();

    // What the devices say of themselves now.
    QTest::mouseClick(child<QPushButton>(widget->listWindow(), "rescan"), Qt::LeftButton);
    // Makes sure the click did start a scan; without one the wait below would return at once and
    // the old rows would pass as fresh answers.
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
    // The dialog is the timer's context object, so the call is dropped if the dialog is destroyed
    // before the 20 s are over. One that is merely hidden by then is left alone.
    QTimer::singleShot(20000, d, [d] {
        if (d->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            d->reject();
        }
    });
    (void)QTest::qWaitFor([d] { return QApplication::activeWindow() == d; }, 5000);
    return true;
}

TEST_F(DialogsOnSim, TypedAddressesReachTheDeviceExactlyAsTyped)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    const QString gateway = QStringLiteral("00-30-DE-20-00-01");
    // Over the filled fields of the device's address, and into an emptied field; the labels'
    // accelerators lead to the fields, Enter presses OK.
    whenModal<CDCPIpConfigDlg>([](CDCPIpConfigDlg* d) {
        if (!readyForKeys(d))
            return;
        // Emptied to cover typing into blank fields; the address and mask keep the device's
        // values, so there the typed digits have to replace what is shown.
        child<IpAddressEdit>(d, "gateway")->clear();
        QTest::keyClick(d, Qt::Key_I, Qt::AltModifier);
        typeKeys(QStringLiteral("192.168.1.20"));
        QTest::keyClick(d, Qt::Key_M, Qt::AltModifier);
        typeKeys(QStringLiteral("255.255.255.0"));
        QTest::keyClick(d, Qt::Key_G, Qt::AltModifier);
        typeKeys(QStringLiteral("192.168.1.1<Enter>"));
    });
    choose(press, QStringLiteral("Set &IP Address..."));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return cell(press, DeviceListModel::ColIp) == "192.168.1.20"; }, 10000));
    // The log line has the order address, mask, gateway, storage. It proves that each typed number
    // landed in its own field, which the address cell in the list cannot show.
    EXPECT_TRUE(logHas("dcp-set-ip 00-0E-CF-20-00-01 192.168.1.20 255.255.255.0 192.168.1.1 permanent"))
        << [&] {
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
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Both conditions are needed because the log is read right afterwards without another
            // wait.
            return !QApplication::activeModalWidget() &&
                   cell(gateway, DeviceListModel::ColIp) == "10.1.0.135";
        },
        15000));
    // A V1 line holds address and mask and has neither a gateway nor a word for the storage.
    EXPECT_TRUE(logHas("set 00-30-DE-20-00-01 10.1.0.135 255.255.0.0"));
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();
}

TEST_F(DialogsOnSim, AValueAnotherListedDeviceHoldsIsSentOnlyAfterAskingWithNoAsDefault)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    whenModal<CDCPIpConfigDlg>([](CDCPIpConfigDlg* d) {
        // The address of quiet-1 in kPlant. It lies in the same subnet as the gateway, so the
        // duplicate is the one thing to object to.
        ASSERT_TRUE(child<IpAddressEdit>(d, "ipAddress")->setText(QStringLiteral("10.1.0.42")));
        QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
        // No: the dialog stays open and nothing went out.
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    choose(press, QStringLiteral("Set &IP Address..."));
    ASSERT_TRUE(m_boxes->waitFor(1));
    EXPECT_EQ(m_boxes->boxes[0].text, "IP address 10.1.0.42 is also used by 00-0E-CF-20-00-02 (quiet-1)\n\n"
                                      "Set it anyway? Two devices with the same value disturb each other.");
    // Checked apart from the answer: the watcher would answer No whatever the default is, while a
    // user who just presses Enter gets the default button.
    ASSERT_EQ(m_boxes->questionDefaults.size(), 1u);
    EXPECT_EQ(m_boxes->questionDefaults[0], QMessageBox::No);
    EXPECT_FALSE(logHasPrefix("dcp-set-ip"));

    // Applies to questions from here on. The same kind of conflict, now over the name, has to let
    // the Set go out.
    m_boxes->answerQuestions = QMessageBox::Yes;
    whenModal<CDCPNameConfigDlg>([](CDCPNameConfigDlg* d) {
        auto* name = child<QLineEdit>(d, "name");
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("quiet-1"));
        QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
    });
    choose(press, QStringLiteral("Set &Device Name..."));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logHas("dcp-set-name 00-0E-CF-20-00-01 quiet-1 permanent"); }, 10000));
    // The question about the address and the one about the name; neither Set may have raised a
    // further box.
    ASSERT_EQ(m_boxes->boxes.size(), 2u);
    EXPECT_TRUE(
        m_boxes->boxes[1].text.startsWith("Name quiet-1 is also used by 00-0E-CF-20-00-02 (quiet-1)"));
}

TEST_F(DialogsOnSim, AFactoryResetAsksNamingTheDeviceThenShowsTheResultAndTheListAsksAgain)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    choose(press, QStringLiteral("Reset to &factory defaults ..."));
    ASSERT_TRUE(m_boxes->waitFor(1));
    EXPECT_EQ(m_boxes->boxes[0].text,
              "Reset this device to factory defaults?\n\nMAC address:\t00-0E-CF-20-00-01\n"
              "Device name:\tpress-1\nIP address:\t10.1.0.41\n\nThe device forgets its "
              "name and its IP settings.");
    ASSERT_EQ(m_boxes->questionDefaults.size(), 1u);
    EXPECT_EQ(m_boxes->questionDefaults[0], QMessageBox::No);
    // Gives a request sent by mistake time to reach the log, so that its absence means something.
    QTest::qWait(200);
    EXPECT_FALSE(logHasPrefix("dcp-reset"));

    m_boxes->answerQuestions = QMessageBox::Yes;
    choose(press, QStringLiteral("Reset to &factory defaults ..."));
    // The third box: the question answered No, the same question answered Yes, then the result.
    ASSERT_TRUE(m_boxes->waitFor(3, 10000));
    EXPECT_TRUE(logHas("dcp-reset 00-0E-CF-20-00-01"));
    EXPECT_EQ(m_boxes->boxes[2].text,
              "The device 00-0E-CF-20-00-01 was reset to factory defaults. The devices "
              "are searched again to show what it holds now.");
    EXPECT_EQ(m_boxes->boxes[2].icon, QMessageBox::Information);
    // This scan is started by the list after the reset; the test clicks nothing.
    waitForScanEnd();
    // The row shows what the device answers now, not what it held.
    EXPECT_EQ(cell(press, DeviceListModel::ColName), "- not set -");
    EXPECT_EQ(cell(press, DeviceListModel::ColIp), "0.0.0.0");
}

// Builds the dialogs directly on the mute devices and shows them without a modal loop, so the test
// can look at the buttons and the progress display while the request is still running.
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
        // Checked straight after the click: the request runs in the background, and OK is locked
        // so a second Set cannot be started on top of it.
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
        // The second box of the test; the one from the DCP dialog is still in the list.
        ASSERT_TRUE(m_boxes->waitFor(2, 10000));
        EXPECT_EQ(m_boxes->boxes[1].text,
                  "Error setting IP Address.\n - Set time for IP address exceeded! (0x30000000)");
        EXPECT_EQ(m_boxes->boxes[1].caption, "Dravon");
        EXPECT_TRUE(child<QPushButton>(&dialog, "ok")->isEnabled());
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Both dialogs live on the stack until the end of the test, so a reply that came after Cancel
// would still find an object to act on, and the checks at the end would notice.
TEST_F(DialogsOnSim, CancelDuringARunningRequestClosesSilentlyAndNoReplyReachesTheDialog)
{
    auto* dcp = device<CEthDCPDevice>(QStringLiteral("00-0E-CF-20-00-02"));
    auto* v1 = device<CEthVintrelDevice>(QStringLiteral("00-30-DE-20-00-02"));
    ASSERT_TRUE(dcp && v1);
    // Short, so that the time-out of the cancelled name request falls inside the wait at the end.
    // The V1 request keeps its default, which the countdown is checked against.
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
    // After 300 ms about 39 or 40 s are left; the lower bound of 35 leaves room for a slow
    // machine.
    EXPECT_GE(match.captured(1).toInt(), 35);
    EXPECT_LE(match.captured(1).toInt(), 40);
    // The stopped V1 request replies 0, which would close a dialog that still listened as a success.
    QTest::mouseClick(child<QPushButton>(&address, "cancel"), Qt::LeftButton);
    EXPECT_FALSE(address.isVisible());

    QTest::qWait(2000); // past the name request's time-out
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();
    // Checked a second time because a late reply taken for a success would turn the result into
    // Accepted.
    EXPECT_EQ(name.result(), QDialog::Rejected);
    EXPECT_EQ(address.result(), QDialog::Rejected);
    EXPECT_EQ(dcp->deviceName, "quiet-1");
    EXPECT_EQ(v1->ipAddress, 0x0A01003Eu);
}

TEST_F(DialogsOnSim, StartConfigurationOpensThePropertyDialogOfAV2Device)
{
    // Takes effect with the next scan, so the list has to be searched again before the V2 row
    // exists.
    ASSERT_EQ(widget->control().kelmarBase()->SetUsedProtocols(ProtoVintrelV2), S_OK);
    list().setRescanTimeout(3000);
    QTest::mouseClick(child<QPushButton>(widget->listWindow(), "rescan"), Qt::LeftButton);
    waitForScanEnd();
    QString title;
    // Asks for any QDialog, since the title is all that is checked. It is read before reject(),
    // and an empty title means the dialog has not come up yet.
    whenModal<QDialog>([&](QDialog* d) {
        title = d->windowTitle();
        d->reject();
    });
    choose(QStringLiteral("00-30-DE-20-01-01"), QStringLiteral("Start Configuration..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, 5000));
    EXPECT_EQ(title, "Property Configuration [00-30-DE-20-01-01]");
}

// Keys a person types in a dialog: each goes to whatever has the focus then; "Alt+X" is a
// label's or button's accelerator.
void keys(QDialog* d, const QStringList& sequence)
{
    for (const QString& k : sequence) {
        // The fifth character picks the key: for "Alt+T", T is 19 letters after A, and Qt::Key_A +
        // 19 is Qt::Key_T. This works for the letters A to Z. Such a key goes to the dialog,
        // everything else to typeKeys().
        if (k.startsWith(QStringLiteral("Alt+")))
            QTest::keyClick(d, static_cast<Qt::Key>(Qt::Key_A + (k.at(4).toUpper().unicode() - u'A')),
                            Qt::AltModifier);
        else
            typeKeys(k);
    }
}

TEST_F(DialogsOnSim, TheTemporaryBoxIsSentAsItShowsRightAfterItsAcceleratorAndATemporaryNameCanBeStoredLater)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    // A new name, the box ticked by its accelerator, Enter at once: the Set is temporary.
    workDialog<CDCPNameConfigDlg>(press, QStringLiteral("Set &Device Name..."), [](CDCPNameConfigDlg* d) {
        ASSERT_TRUE(readyForKeys(d));
        EXPECT_FALSE(child<QCheckBox>(d, "temporary")->isChecked());
        // Alt+S puts the focus into the name field, and End with "-7" extends press-1 to
        // press-1-7. Enter follows Alt+T without a pause, so the box must have changed by the time
        // OK reads it.
        keys(d, {QStringLiteral("Alt+S"), QStringLiteral("<End>-7"), QStringLiteral("Alt+T"),
                 QStringLiteral("<Enter>")});
    });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logHas("dcp-set-name 00-0E-CF-20-00-01 press-1-7 temporary"); }, 10000))
        << logText();
    EXPECT_EQ(status(), "00-0E-CF-20-00-01 took the name press-1-7 (temporary: lost at its next restart).");
    ASSERT_NE(device<CEthDCPDevice>(press), nullptr);
    EXPECT_TRUE(device<CEthDCPDevice>(press)->nameTemporary);

    // Opened again, the box says what the device holds; turned to permanent, OK stores the name.
    workDialog<CDCPNameConfigDlg>(press, QStringLiteral("Set &Device Name..."), [](CDCPNameConfigDlg* d) {
        ASSERT_TRUE(readyForKeys(d));
        EXPECT_TRUE(child<QCheckBox>(d, "temporary")->isChecked());
        // The name stays the same and only the storage changes. That still counts as a change and
        // has to be sent, unlike a temporary Set of a name already stored, which the table test
        // below expects to send nothing.
        keys(d, {QStringLiteral("Alt+T"), QStringLiteral("<Enter>")});
    });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logHas("dcp-set-name 00-0E-CF-20-00-01 press-1-7 permanent"); }, 10000))
        << logText();
    EXPECT_FALSE(device<CEthDCPDevice>(press)->nameTemporary);
    EXPECT_EQ(status(), "00-0E-CF-20-00-01 took the name press-1-7.");

    // The address dialog the same way: its box starts as the address was set, and its
    // accelerator counts at once.
    workDialog<CDCPIpConfigDlg>(press, QStringLiteral("Set &IP Address..."), [](CDCPIpConfigDlg* d) {
        ASSERT_TRUE(readyForKeys(d));
        EXPECT_FALSE(child<QCheckBox>(d, "temporary")->isChecked());
        // Mask and gateway are not touched, so the line expected below carries the values the
        // dialog was filled with.
        keys(d, {QStringLiteral("Alt+I"), QStringLiteral("10.1.0.141"), QStringLiteral("Alt+T"),
                 QStringLiteral("<Enter>")});
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return logHas("dcp-set-ip 00-0E-CF-20-00-01 10.1.0.141 255.255.255.0 10.1.0.1 temporary"); },
        10000))
        << logText();
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();
}

TEST_F(DialogsOnSim, AClickIntoAFilledAddressFieldReplacesItsNumberAndAMistypedAddressIsBlamedNotTheGateway)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    const auto clickFirstField = [](CDCPIpConfigDlg* d) {
        QLineEdit* first = child<IpAddressEdit>(d, "ipAddress")->field(0);
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, first->height() / 2));
    };
    workDialog<CDCPIpConfigDlg>(press, QStringLiteral("Set &IP Address..."), [&](CDCPIpConfigDlg* d) {
        ASSERT_TRUE(readyForKeys(d));
        // The address must not have the focus already, or the click would not be what brings it
        // there.
        child<QCheckBox>(d, "temporary")->setFocus(); // away from the address
        clickFirstField(d);
        // The first field shows 10. Unless the click selects it, the typed digits would be added
        // to that number instead of replacing it.
        keys(d, {QStringLiteral("10.1.0.124<Enter>")});
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return logHas("dcp-set-ip 00-0E-CF-20-00-01 10.1.0.124 255.255.255.0 10.1.0.1 permanent"); },
        10000))
        << logText();
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();

    // A first number mistyped: the gateway the device keeps is not what is wrong.
    workDialog<CDCPIpConfigDlg>(press, QStringLiteral("Set &IP Address..."), [&](CDCPIpConfigDlg* d) {
        ASSERT_TRUE(readyForKeys(d));
        child<QCheckBox>(d, "temporary")->setFocus();
        clickFirstField(d);
        keys(d, {QStringLiteral("110<Enter>")});
        ASSERT_TRUE(m_boxes->waitFor(1));
        EXPECT_TRUE(d->isVisible());
        // The focus returns to the field that holds the wrong number, so the user can type over it
        // directly.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == child<IpAddressEdit>(d, "ipAddress")->field(0); },
            2000));
        d->reject();
    });
    ASSERT_EQ(m_boxes->boxes.size(), 1u);
    EXPECT_EQ(m_boxes->boxes[0].text, "The IP address 110.1.0.124 is not in the subnet of the gateway "
                                      "10.1.0.1 (subnet mask 255.255.255.0).");
    // The prefix includes "110." because the valid Set from the first half of the test is in the
    // same log.
    EXPECT_FALSE(logHasPrefix("dcp-set-ip 00-0E-CF-20-00-01 110."));
}

TEST_F(DialogsOnSim, HoweverADialogIsClosedTheStatusLineSaysWhetherAnythingWasSent)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    const struct {
        const char* name;
        // Has to match the menu text exactly; whether it contains "IP" also decides which dialog
        // class the loop waits for.
        const char* command;
        QStringList keys;
        const char* sent;   // the line the device logs, or "" for nothing sent
        const char* status; // what the list says afterwards
    } cases[] = {
        // The DHCP part's client ID has an accelerator of its own: the typed ID is what goes out.
        {"client ID by its accelerator, then Enter",
         "Set &IP Address...",
         {QStringLiteral("Alt+D"), QStringLiteral("Alt+L"), QStringLiteral("<Home>"), QStringLiteral("cell-"),
          QStringLiteral("<Enter>")},
         "dcp-set-dhcp 00-0E-CF-20-00-01 client-id cell-cell-x permanent",
         "00-0E-CF-20-00-01 takes its IP address by DHCP now."},
        {"Escape",
         "Set &Device Name...",
         {QStringLiteral("<Esc>")},
         "",
         "Cancelled: nothing was sent to 00-0E-CF-20-00-01."},
        {"Enter on Cancel reached by Tab",
         "Set &Device Name...",
         {QStringLiteral("<Tab>"), QStringLiteral("<Tab>"), QStringLiteral("<Tab>"),
          QStringLiteral("<Enter>")},
         "",
         "Cancelled: nothing was sent to 00-0E-CF-20-00-01."},
        {"Cancel by its accelerator",
         "Set &IP Address...",
         {QStringLiteral("Alt+C")},
         "",
         "Cancelled: nothing was sent to 00-0E-CF-20-00-01."},
        // A temporary Set of the name the device uses would change nothing but its storage.
        {"the same name, temporary",
         "Set &Device Name...",
         {QStringLiteral("Alt+T"), QStringLiteral("<Enter>")},
         "",
         "Nothing sent: 00-0E-CF-20-00-01 already holds these values."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over all cases, and the first one does send a Set. Looking only at lines
        // from this index on keeps it from counting against the later cases.
        const size_t before = bed->simLog(0).size();
        // Takes the common base class, so one function serves both dialog types.
        const auto run = [&](QDialog* d) {
            ASSERT_TRUE(readyForKeys(d));
            keys(d, c.keys);
        };
        if (QString::fromLatin1(c.command).contains(QStringLiteral("IP")))
            workDialog<CDCPIpConfigDlg>(press, QString::fromLatin1(c.command), run);
        else
            workDialog<CDCPNameConfigDlg>(press, QString::fromLatin1(c.command), run);
        if (*c.sent) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return logHas(c.sent); }, 10000)) << logText();
        }
        // For the cases that must send nothing: a request sent by mistake gets time to be logged
        // before the check.
        QTest::qWait(200);
        const auto log = bed->simLog(0);
        const bool anySet = std::any_of(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                                        [](const std::string& l) { return l.rfind("dcp-set", 0) == 0; });
        // Holds in both directions: a case with an expected line must have sent something, and one
        // with "" must have sent nothing.
        EXPECT_EQ(anySet, *c.sent != 0) << logText();
        EXPECT_EQ(status(), QString::fromLatin1(c.status));
    }
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();
}

TEST_F(DialogsOnSim, APastedNameTooLongIsRefusedAndNothingCutIsSent)
{
    const QString press = QStringLiteral("00-0E-CF-20-00-01");
    // The first name has 241 characters, the second 239 + 3 = 242. Cut at 240, the first would
    // look like a valid name and the second would end in its dot; neither may happen.
    for (const QString& pasted :
         {QString(241, QChar(u'a')), QString(239, QChar(u'a')) + QStringLiteral(".xy")}) {
        QApplication::clipboard()->setText(pasted);
        workDialog<CDCPNameConfigDlg>(
            press, QStringLiteral("Set &Device Name..."), [&](CDCPNameConfigDlg* d) {
                ASSERT_TRUE(readyForKeys(d));
                auto* name = child<QLineEdit>(d, "name");
                // Selects the old name so that the paste would replace it, which makes the
                // unchanged text below proof that the paste was refused as a whole.
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                typeKeys(QStringLiteral("<Paste>"));
                ASSERT_TRUE(m_boxes->waitFor(1));
                EXPECT_EQ(name->text(), "press-1");
                // Back in the field once the box is closed.
                EXPECT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 2000));
                typeKeys(QStringLiteral("<Esc>"));
            });
        ASSERT_EQ(m_boxes->boxes.size(), 1u);
        EXPECT_TRUE(m_boxes->boxes[0].text.startsWith("Name of Station too long."));
        // Needed for the second pass: with the old box still in the list, waitFor(1) would return
        // before the new one appeared.
        m_boxes->boxes.clear();
    }
    EXPECT_FALSE(logHasPrefix("dcp-set-name")) << logText();
}

TEST_F(DialogsOnSim, CancelWhileTheDeviceIsAwaitedSaysItMayHaveTakenTheValues)
{
    const QString quiet = QStringLiteral("00-0E-CF-20-00-02");
    ASSERT_NE(device<CEthDCPDevice>(quiet), nullptr);
    // Long enough that Esc arrives while the request is still open; the mute device will not end
    // it earlier with an answer.
    device<CEthDCPDevice>(quiet)->operationTimeout = 5000;
    workDialog<CDCPNameConfigDlg>(quiet, QStringLiteral("Set &Device Name..."), [](CDCPNameConfigDlg* d) {
        ASSERT_TRUE(readyForKeys(d));
        keys(d, {QStringLiteral("<End>-b<Enter>")});
        // Esc before the request has started would be an ordinary cancel, with the status line
        // that says nothing was sent.
        ASSERT_TRUE(QTest::qWaitFor([d] { return d->waiting(); }, 2000));
        keys(d, {QStringLiteral("<Esc>")});
    });
    // Differs from the plain cancel text because the request may have reached the device: a
    // missing answer does not prove that the values were not taken.
    EXPECT_EQ(status(),
              "Cancelled while waiting for 00-0E-CF-20-00-02's answer: the device may already have taken "
              "the new values. Search again to see what it holds.");
    EXPECT_TRUE(m_boxes->boxes.empty()) << m_boxes->boxes.front().text.toStdString();
}

} // namespace
