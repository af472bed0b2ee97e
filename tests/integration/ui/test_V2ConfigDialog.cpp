// The V2 configuration dialog offscreen, on devices found by a real V2 scan of dravon-sim devices
// in network namespaces: what Apply may send, what the device then holds, the reply texts, Cancel
// and closing while a request runs.
#include "TestBed.h"
#include "core/DeviceListModel.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/SettingsStore.h"
#include "strings/Language.h"
#include "tests/support/GuiApp.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CVintrelV2CfgGridCtrl.h"
#include "ui/CVintrelV2ConfigDlg.h"
#include "ui/IpAddressEdit.h"
#include "ui/V2PropertyRows.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace dravon;
using namespace dravon::test;

namespace
{

// Listening time of a scan, in milliseconds. scan() waits this long plus ten seconds, so at most
// 11500 ms, before it gives up.
constexpr uint32_t kScanMs = 1500;

// Four devices on one /24 network that differ in how they take a configuration. The expected log
// lines repeat these values, so a change to an address, mask, gateway or dhcp-server here has to
// be followed in the tests. The first two have a gateway, which the subnet question depends on.
const char* kSegment = R"(
[device]
mac = 02-00-5E-00-03-01
ip = 10.1.0.31
mask = 255.255.255.0
gateway = 10.1.0.254
name = v2-good
protocols = v2
config-mode = 1
dhcp-server = 3
[device]
mac = 02-00-5E-00-03-02
ip = 10.1.0.32
mask = 255.255.255.0
gateway = 10.1.0.254
name = v2-refuses
protocols = v2
fault = reject-set
[device]
mac = 02-00-5E-00-03-03
ip = 10.1.0.33
mask = 255.255.255.0
name = v2-mute
protocols = v2
fault = mute
[device]
mac = 02-00-5E-00-03-04
ip = 10.1.0.34
mask = 255.255.255.0
name = v2-code-60
protocols = v2
config-result = 60
)";

const QString kGood = QStringLiteral("02-00-5E-00-03-01");
const QString kRefuses = QStringLiteral("02-00-5E-00-03-02");
const QString kMute = QStringLiteral("02-00-5E-00-03-03");

// Reads and closes every message box that opens while it lives, as the user would.
class MessageBoxes
{
public:
    // Polls by timer rather than by signal: a message box that blocks its caller runs its own
    // event loop, and timers still fire in it, so the box can be answered while the code that
    // opened it waits.
    MessageBoxes()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // A box may still be visible at the next tick. The mark left on it keeps its text
                // from being recorded twice, which would upset the counts that waitForBoxes()
                // relies on.
                if (!box || !box->isVisible() || box->property("read").toBool())
                    continue;
                box->setProperty("read", true);
                texts.push_back(box->text());
                icons.push_back(box->icon());
                // A box with an OK button counts as a notice and is simply closed. One without it
                // is taken as a question and must offer the button named in answer.
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                    continue;
                }
                // A question: its default is recorded, the answer is the test's.
                questionDefaults.push_back(box->standardButton(box->defaultButton()));
                box->button(answer)->click();
            }
        });
        m_timer.start();
    }
    // texts and icons grow together, so one index fits both. questionDefaults grows with questions
    // alone and has its own numbering.
    std::vector<QString> texts;
    std::vector<QMessageBox::Icon> icons;
    // With No as the preset, a question stops the sending unless the test has chosen Yes
    // beforehand.
    QMessageBox::StandardButton answer = QMessageBox::No;
    std::vector<QMessageBox::StandardButton> questionDefaults;

private:
    QTimer m_timer;
};

// Fixture that gives each test its own settings directory, simulated network and fresh scan. A
// test calls open() first, since grid(), row(), cell() and the helpers built on them dereference
// m_dialog; then it ticks and fills rows, applies, and checks boxes, simulator log and device
// object.
class V2ConfigDialog : public testing::Test
{
protected:
    // The application object must exist before any widget is made. The language is fixed because
    // the tests compare whole English sentences.
    static void SetUpTestSuite()
    {
        guiApp();
        ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    }

    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        ASSERT_TRUE(m_settings.isValid());
        // The variable is set before the process stores are reset, and TearDown() removes it
        // before resetting them again, so that one test's directory does not carry over into the
        // next.
        qputenv(SettingsStore::kDirVariable, m_settings.path().toUtf8());
        SettingsStore::resetProcessStores();
        m_bed = std::make_unique<TestBed>(2, std::vector<std::string>{kSegment});
        ASSERT_TRUE(m_bed->ok()) << m_bed->error();
        scan();
    }
    // Runs even when SetUp() stopped early, so it must cope with a dialog that was not opened. The
    // dialog goes first because it was given a plain pointer to a device held in m_window.
    void TearDown() override
    {
        m_dialog.reset();
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

    // Replaces the device list with what a new scan finds. Ask device() again afterwards instead
    // of keeping a pointer obtained before the scan.
    void scan()
    {
        m_window.devices.clear();
        // Without this reset a second scan would see the end mark of the first and stop waiting at
        // once.
        m_window.finished.reset();
        ASSERT_TRUE(CEthVintrelV2Device::StartScanThread(m_window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED,
                                                         false, kScanMs));
        ASSERT_TRUE(pumpUntil([&] { return m_window.finished.has_value(); }, kScanMs + 10000));
        QCoreApplication::processEvents();
    }

    // Gives null both when no device has this MAC text and when the one found is not a V2 device.
    // The list keeps ownership.
    CEthVintrelV2Device* device(const QString& mac)
    {
        for (auto& d : m_window.devices)
            if (d->macText() == mac)
                return dynamic_cast<CEthVintrelV2Device*>(d.get());
        return nullptr;
    }

    // The dialog as the list window opens it, shown without blocking the test.
    CVintrelV2ConfigDlg& open(const QString& mac)
    {
        CEthVintrelV2Device* d = device(mac);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a reference.
        EXPECT_TRUE(d) << mac.toStdString();
        m_dialog = std::make_unique<CVintrelV2ConfigDlg>(d);
        EXPECT_TRUE(m_dialog->OnInitDialog());
        m_dialog->show();
        return *m_dialog;
    }

    CVintrelV2CfgGridCtrl& grid() { return *m_dialog->Grid(); }
    int row(uint16_t propertyId) { return grid().FindRow(propertyId); }
    QModelIndex cell(uint16_t propertyId, int column)
    {
        return grid().model()->index(row(propertyId), column);
    }
    // Toggles the tick with a real mouse click in the middle of the cell, so read-only rows and a
    // disabled grid react as they would for a user. A second call takes the tick away again.
    void clickSet(uint16_t propertyId)
    {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {},
                          grid().visualRect(cell(propertyId, V2ItemSet)).center());
    }
    // Writes through the model without opening an editor. A changed value also ticks its row, so a
    // clickSet() placed after this call would untick it.
    void setValue(uint16_t propertyId, const QString& value)
    {
        ASSERT_TRUE(grid().model()->setData(cell(propertyId, V2ItemValue), value));
    }
    void apply() { QTest::mouseClick(m_dialog->ApplyButton(), Qt::LeftButton); }
    // count is the total since the start of the test, not the number of new boxes, and questions
    // count as well as notices.
    bool waitForBoxes(std::size_t count, int timeoutMs = 20000)
    {
        return pumpUntil([&] { return m_boxes.texts.size() >= count; }, timeoutMs);
    }
    // Matches the beginning of a log line. A test can therefore give just the command and MAC to
    // ask whether anything was sent, or go on into the values to check them.
    bool logHas(const std::string& start) const
    {
        const auto log = m_bed->simLog(0);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    // Members are destroyed from the bottom up: the box reader first, then the dialog, the
    // devices, the network and finally the settings directory.
    QTemporaryDir m_settings;
    std::unique_ptr<TestBed> m_bed;
    Collector m_window;
    std::unique_ptr<CVintrelV2ConfigDlg> m_dialog;
    MessageBoxes m_boxes;
};

} // namespace

TEST_F(V2ConfigDialog, ApplyIsEnabledExactlyWhileARowIsTickedAndReadOnlyRowsCannotBeTicked)
{
    CVintrelV2ConfigDlg& dialog = open(kGood);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Property Configuration [02-00-5E-00-03-01]"));
    EXPECT_EQ(grid().RowCount(), 10);
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());

    clickSet(1280); // Reference ID, read only
    clickSet(1536); // MAC Address, read only
    EXPECT_FALSE(grid().GetCellValue(row(1280), V2ItemSet).toBool());
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());

    // Ticks 256, then 2304, then unticks 256: one row is still ticked and Apply stays enabled. It
    // goes off when 2304, the last one, is unticked.
    clickSet(256);
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    clickSet(2304);
    clickSet(256);
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    clickSet(2304);
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
}

TEST_F(V2ConfigDialog, ListsOfferTheAllowedWaysAndTheDeviceModes)
{
    open(kGood);
    struct Case {
        uint16_t id;
        int column;
        QStringList items;
    };
    const Case cases[] = {
        {256, V2ItemOption, {"Temporary", "After restart only", "Permanent with immediate effect"}}, // flag 3
        {1024, V2ItemOption, {"After restart only"}},                                                // flag 2
        {272, V2ItemOption, {"Temporary"}},                                                          // flag 1
        {1024, V2ItemValue, {"OFF", "DHCP", "BOOTP"}},
        {272, V2ItemValue, {"OFF", "DHCP", "BOOTP", "DHCP & BOOTP"}},
    };
    for (const Case& c : cases) {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {},
                          grid().visualRect(cell(c.id, c.column)).center());
        // A closed editor may still be waiting for its deferred deletion. Two cases in a row use
        // the same column and so the same object name, and findChild() could return the old list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* box =
            grid().viewport()->findChild<QComboBox*>(QStringLiteral("gridEditor%1").arg(1900 + c.column));
        ASSERT_TRUE(box) << c.id << " " << c.column;
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, c.items) << c.id << " " << c.column;
        grid().setCurrentIndex(cell(2304, V2ItemName)); // closes the editor
    }
}

TEST_F(V2ConfigDialog, TickedBrokenMaskIsRefusedUntickedItGoesUntestedAndTheDeviceChanges)
{
    CVintrelV2ConfigDlg& dialog = open(kGood);
    // A value the user changes ticks its row.
    setValue(512, QStringLiteral("255.0.255.0"));
    EXPECT_TRUE(grid().GetCellValue(row(512), V2ItemSet).toBool());
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    apply();
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(m_boxes.texts[0], QStringLiteral("Invalid subnet mask!"));
    EXPECT_FALSE(dialog.RequestRunning());
    EXPECT_TRUE(dialog.isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(logHas("configure 02-00-5E-00-03-01"));

    // The same value unticked is neither checked nor sent.
    clickSet(512);
    // Ticked before the value is set: the change leaves a ticked row ticked.
    clickSet(2304);
    setValue(2304, QStringLiteral("v2-renamed"));
    clickSet(1024);
    // BOOTP is entry 2 of OFF, DHCP, BOOTP counted from 0, hence mode=2 in the log line below,
    // where the device started with config-mode 1.
    setValue(1024, QStringLiteral("BOOTP"));
    apply();
    // apply() returns while the request is still under way, so this state can be checked before
    // the event loop brings the reply.
    EXPECT_TRUE(dialog.RequestRunning());
    EXPECT_TRUE(dialog.ProgressBar()->isVisible());
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
    ASSERT_TRUE(waitForBoxes(2));
    EXPECT_EQ(m_boxes.texts[1],
              QStringLiteral("The Configuration is successfully set!\nPlease execute rescan to see "
                             "the changes in the list of devices!"));
    EXPECT_EQ(m_boxes.icons[1], QMessageBox::Information);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), CVintrelV2ConfigDlg::kEndedDone);
    EXPECT_TRUE(logHas(
        "configure 02-00-5E-00-03-01 10.1.0.31 255.255.255.0 10.1.0.254 mode=2 server=3 name=v2-renamed"));
    // What the device took shows at once, and a new scan says the same.
    EXPECT_EQ(device(kGood)->deviceType, QStringLiteral("v2-renamed"));
    scan();
    EXPECT_EQ(device(kGood)->deviceType, QStringLiteral("v2-renamed"));
}

TEST_F(V2ConfigDialog, AnAddressIntoAnotherSubnetWarnsOfTheKeptGatewayAndIsSentOnYes)
{
    CVintrelV2ConfigDlg& dialog = open(kGood);
    clickSet(256);
    setValue(256, QStringLiteral("10.7.0.5"));
    apply();
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(
        m_boxes.texts[0],
        QStringLiteral("The device keeps its gateway 10.1.0.254, which is not in the new subnet; tick the "
                       "gateway row to change it (0.0.0.0 for none).\n\nSend anyway?"));
    ASSERT_EQ(m_boxes.questionDefaults.size(), 1u);
    EXPECT_EQ(m_boxes.questionDefaults[0], QMessageBox::No);
    EXPECT_FALSE(dialog.RequestRunning());
    QCoreApplication::processEvents();
    EXPECT_FALSE(logHas("configure 02-00-5E-00-03-01"));

    m_boxes.answer = QMessageBox::Yes;
    apply();
    // Three boxes in all: the question answered No, the same question answered Yes, and the notice
    // of success.
    ASSERT_TRUE(waitForBoxes(3));
    EXPECT_EQ(m_boxes.icons[2], QMessageBox::Information);
    EXPECT_TRUE(logHas("configure 02-00-5E-00-03-01 10.7.0.5 255.255.255.0 10.1.0.254"));
    // What the device took is what the list shows now.
    EXPECT_EQ(device(kGood)->ipAddress, 0x0A070005u);
}

TEST_F(V2ConfigDialog, ANameAnotherListedDeviceHoldsIsAskedAboutAndSentOnlyOnYes)
{
    // The list holds another device under the name the user is about to send.
    DeviceListModel listed;
    const auto other = std::find_if(m_window.devices.begin(), m_window.devices.end(),
                                    [](const auto& d) { return d->macText() == kMute; });
    ASSERT_NE(other, m_window.devices.end());
    (*other)->deviceName = QStringLiteral("press-9");
    listed.insertTop(std::move(*other));
    // The entry was moved from and must leave the vector before device() walks it, because that
    // loop dereferences every element.
    m_window.devices.erase(other);

    CVintrelV2ConfigDlg& dialog = open(kGood);
    dialog.setListedDevices(&listed);
    clickSet(2304);
    setValue(2304, QStringLiteral("press-9"));
    apply();
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_TRUE(m_boxes.texts[0].contains(QStringLiteral("press-9"))) << m_boxes.texts[0].toStdString();
    EXPECT_TRUE(m_boxes.texts[0].contains(kMute)) << m_boxes.texts[0].toStdString();
    ASSERT_EQ(m_boxes.questionDefaults.size(), 1u);
    EXPECT_EQ(m_boxes.questionDefaults[0], QMessageBox::No);
    EXPECT_FALSE(dialog.RequestRunning());
    QCoreApplication::processEvents();
    EXPECT_FALSE(logHas("configure 02-00-5E-00-03-01"));

    m_boxes.answer = QMessageBox::Yes;
    apply();
    ASSERT_TRUE(waitForBoxes(3));
    EXPECT_EQ(m_boxes.icons[2], QMessageBox::Information) << m_boxes.texts[2].toStdString();
    EXPECT_TRUE(logHas("configure 02-00-5E-00-03-01"));
}

TEST_F(V2ConfigDialog, EnterCommitsTheTypedCellAndNeverAppliesAndTheDeviceGetsExactlyTheTypedAddresses)
{
    CVintrelV2ConfigDlg& dialog = open(kGood);
    dialog.activateWindow();
    // Qt delivers shortcuts to the active window, so Alt+A further down depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // From a filled field (the device's address) and from an empty one.
    setValue(768, QString());
    const struct {
        uint16_t id;
        const char* keys;
        const char* shown;
    } typed[] = {{256, "10.1.0.135<Enter>", "10.1.0.135"}, {768, "10.1.0.1<Enter>", "10.1.0.1"}};
    for (const auto& t : typed) {
        SCOPED_TRACE(t.keys);
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {},
                          grid().visualRect(cell(t.id, V2ItemValue)).center());
        ASSERT_TRUE(grid().viewport()->findChild<IpAddressEdit*>()) << t.id;
        typeKeys(QString::fromLatin1(t.keys));
        // Removes the closed address editor now, so that the next round finds its own editor and
        // not this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(grid().GetCellValue(row(t.id), V2ItemValue).toString(), QString::fromLatin1(t.shown));
        // Typed into: ticked to be sent.
        EXPECT_TRUE(grid().GetCellValue(row(t.id), V2ItemSet).toBool()) << t.id;
    }
    // Enter with no editor open, on the grid and on the dialog, applies nothing.
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Return);
    // QDialog clicks its default button on Return, so this would send if Apply were that button.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.RequestRunning());
    EXPECT_TRUE(m_boxes.texts.empty());

    // Apply is a deliberate act: its accelerator.
    QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(m_boxes.icons[0], QMessageBox::Information) << m_boxes.texts[0].toStdString();
    // The blank at the end matters: without it the prefix would also match a gateway such as
    // 10.1.0.10.
    EXPECT_TRUE(logHas("configure 02-00-5E-00-03-01 10.1.0.135 255.255.255.0 10.1.0.1 "));
    EXPECT_EQ(device(kGood)->ipAddress, 0x0A010087u);
    EXPECT_EQ(device(kGood)->gateway, 0x0A010001u);
}

TEST_F(V2ConfigDialog, RowsStayAsSentWhileTheRequestRuns)
{
    CVintrelV2ConfigDlg& dialog = open(kMute);
    clickSet(2304);
    setValue(2304, QStringLiteral("never-arrives"));
    apply();
    // This device is found by the scan but leaves the request unanswered, which keeps it running
    // long enough for the checks.
    ASSERT_TRUE(dialog.RequestRunning());
    EXPECT_FALSE(grid().isEnabled());
    // A disabled grid ignores the click, so the tick remains. Closing the dialog ends the request
    // and enables the grid again.
    clickSet(2304);
    EXPECT_TRUE(grid().GetCellValue(row(2304), V2ItemSet).toBool());
    EXPECT_TRUE(dialog.close());
    EXPECT_TRUE(grid().isEnabled());
}

TEST_F(V2ConfigDialog, RejectedApplyShowsTheDeviceCodeAndLetsTheUserTryAgain)
{
    CVintrelV2ConfigDlg& dialog = open(kRefuses);
    clickSet(256);
    setValue(256, QStringLiteral("10.1.0.42"));
    apply();
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(m_boxes.texts[0],
              QStringLiteral(
                  "Error while setting of Configuration!\n - Invalid IP address rejected! (0x3C000000)"));
    EXPECT_EQ(m_boxes.icons[0], QMessageBox::Warning);
    EXPECT_TRUE(logHas("reject-v2 02-00-5E-00-03-02"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.RequestRunning());
    EXPECT_FALSE(dialog.ProgressBar()->isVisible());
    // The tick survives the refusal, so the user can correct the value and apply again without
    // reopening the dialog.
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
}

TEST_F(V2ConfigDialog, ADeviceCodeThatIsAlsoASystemErrorNumberIsShownAsTheDevicesCode)
{
    // 60 is ENOSTR, "Device not a stream": nothing to do with what the device meant.
    open(QStringLiteral("02-00-5E-00-03-04"));
    clickSet(256);
    setValue(256, QStringLiteral("10.1.0.44"));
    apply();
    ASSERT_TRUE(waitForBoxes(1));
    // 60 is 0x3C and sits in the lowest byte here, unlike the 0x3C000000 of the refusing device,
    // so the text names the code without interpreting it.
    EXPECT_EQ(m_boxes.texts[0],
              QStringLiteral("Error while setting of Configuration!\n - Code of the device (0x0000003C)"));
    EXPECT_TRUE(logHas("reject-v2 02-00-5E-00-03-04"));
}

TEST_F(V2ConfigDialog, ARefusedNameAloneIsNotCalledAnInvalidAddress)
{
    open(kRefuses);
    clickSet(2304);
    setValue(2304, QStringLiteral("v2-other"));
    apply();
    ASSERT_TRUE(waitForBoxes(1));
    // Same code as in the rejected address test. The wording differs because no address row was
    // ticked.
    EXPECT_EQ(m_boxes.texts[0],
              QStringLiteral(
                  "Error while setting of Configuration!\n - Values rejected by the device! (0x3C000000)"));
}

TEST_F(V2ConfigDialog, CancelDuringARequestStopsItWithTheCancelMessage)
{
    CVintrelV2ConfigDlg& dialog = open(kMute);
    clickSet(2304);
    setValue(2304, QStringLiteral("never-arrives"));
    apply();
    ASSERT_TRUE(dialog.RequestRunning());
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(
        m_boxes.texts[0],
        QStringLiteral("Error while setting of Configuration!\n - The operation was canceled by the user.\n"
                       "The device may already have taken the configuration; search again to see what it "
                       "holds."));
    EXPECT_EQ(dialog.result(), CVintrelV2ConfigDlg::kEndedCancel);
    EXPECT_FALSE(dialog.isVisible());
    // The stopped request's own reply was posted before the stop returned: it brings no box.
    QCoreApplication::processEvents();
    // The second round handles events that were posted while the first one ran.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_boxes.texts.size(), 1u);
}

TEST_F(V2ConfigDialog, ClosingByTheFrameStopsTheRequestWithoutAMessage)
{
    CVintrelV2ConfigDlg& dialog = open(kMute);
    clickSet(256);
    setValue(256, QStringLiteral("10.1.0.43"));
    apply();
    ASSERT_TRUE(dialog.RequestRunning());
    // Ends with the same result as the Cancel button, but without its message box.
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.RequestRunning());
    EXPECT_EQ(dialog.result(), CVintrelV2ConfigDlg::kEndedCancel);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.empty());
}
