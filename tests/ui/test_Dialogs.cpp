// The configuration dialogs' rules, on devices that never reach a wire: a DCP device without
// an adapter and a V1 device whose refused values are never sent.
#include "dcp/CEthDCPDevice.h"
#include "dcp/DcpPortList.h"
#include "ident/CEthVintrelDevice.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/SettingsStore.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CDCPIpConfigDlg.h"
#include "ui/CDCPNameConfigDlg.h"
#include "ui/CDCPNetworkConfigDlg.h"
#include "ui/CEthVintrelCfgDlg.h"
#include "ui/CVintrelV2ConfigDlg.h"
#include "ui/IpAddressEdit.h"
#include "ui/MessageBoxes.h"

#include <QLabel>
#include <map>

#include <QClipboard>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace dravon;

namespace
{

// Builds the configuration dialogs on prepared device objects, works them with simulated clicks
// and keys, and checks which fields are enabled, where the focus goes, what the message boxes say
// and what is stored. A test usually fills a device, constructs the dialog on it, shows it,
// creates a message box watcher before the input that raises the box, and then reads the controls
// by object name; a name or type that does not match yields null. Language, clipboard, port list
// and settings stores are shared by the whole process, so tests that switch the language return to
// English, and the adapter fixture empties the port list and resets the stores.
template <typename T> T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

// A click where a radio button's circle is.
void clickRadio(QRadioButton* button)
{
    // QTest clicks the centre of a widget when no position is given. In a button stretched wider
    // than its text the centre can lie outside the area that reacts, so the click goes 6 pixels
    // from the left edge at half height.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Key presses, accelerators and focus checks need an active window, so this waits for activation.
// The ASSERT leaves this helper on failure but not the calling test, which goes on with its next
// line.
void show(QDialog& dialog)
{
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

std::unique_ptr<CEthDCPDevice> dcpDevice(bool capable, bool active, int method, const QString& clientId = {})
{
    auto d = std::make_unique<CEthDCPDevice>();
    d->macAddress = {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01};
    d->ipAddress = 0x0A010014;
    d->subnetMask = 0xFFFFFF00;
    d->gateway = 0x0A010001;
    d->deviceName = QStringLiteral("press-1");
    // The order differs from this function's parameters: the structure takes active first and
    // capable second. Both are bool, so swapping them would still compile.
    d->setDhcp({active, capable, method, clientId});
    return d;
}

// A snapshot of the IP dialog's state. The first member tells whether the DHCP button is checked,
// the other four whether a control is enabled. The tests fill it by position, so the order of the
// members matters.
struct Enabled {
    bool dhcpChecked, dhcpRadio, method, clientId, addresses;
    bool operator==(const Enabled&) const = default;
};
// Lets gtest print a failed comparison as five digits in member order: DHCP chosen with the client
// ID and the addresses disabled reads 11100.
std::ostream& operator<<(std::ostream& os, const Enabled& e)
{
    return os << e.dhcpChecked << e.dhcpRadio << e.method << e.clientId << e.addresses;
}

// The IP address field stands for the whole address group; the mask and gateway fields are not
// read here. isEnabled() is also false when a parent widget is disabled, so it does not matter
// whether the dialog disables a field or its container.
Enabled enabledOf(QDialog& d)
{
    return {child<QRadioButton>(&d, "dhcpMode")->isChecked(),
            child<QRadioButton>(&d, "dhcpMode")->isEnabled(), child<QComboBox>(&d, "method")->isEnabled(),
            child<QLineEdit>(&d, "clientId")->isEnabled(),
            child<IpAddressEdit>(&d, "ipAddress")->isEnabled()};
}

TEST(DcpIpDialog, EnablingFollowsTheDevicesDhcpCapabilityModeAndMethod)
{
    test::guiApp();
    // The expected flags follow the order of Enabled. Method 0 is the MAC address, 1 the name of
    // station and 2 the client ID, and the client ID field is expected to be enabled just for an
    // active device with that last item selected.
    const struct {
        bool capable, active;
        int method;
        Enabled expected;
        int selectedValue;
    } cases[] = {
        {false, false, 0, {false, false, false, false, true}, 0},
        // The DHCP query went unanswered, yet the device uses DHCP: its fields stay usable.
        {false, true, 2, {true, false, true, true, false}, 2},
        {true, true, 0, {true, true, true, false, false}, 0},
        {true, true, 1, {true, true, true, false, false}, 1},
        {true, false, 2, {false, true, false, false, true}, 2},
        // A method the list does not know selects the first item of the sorted list.
        {true, true, 7, {true, true, true, true, false}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.capable ? "capable" : "not capable")
                                        << (c.active ? ", active" : ", inactive") << ", method " << c.method);
        auto device = dcpDevice(c.capable, c.active, c.method);
        // The dialog is not shown: the enabled flags and the selected item are already set by the
        // constructor and can be read from a hidden window.
        CDCPIpConfigDlg dialog(*device);
        EXPECT_EQ(enabledOf(dialog), c.expected) << c.capable << c.active << c.method;
        // Compares the value attached to the item, not its index, because the list is sorted by
        // text. Unknown method 7 falls to index 0, "Client ID", whose value is 2, which is why
        // that row also expects an enabled client ID field.
        EXPECT_EQ(child<QComboBox>(&dialog, "method")->currentData().toInt(), c.selectedValue);
        // This program never set this device's address temporarily.
        EXPECT_FALSE(child<QCheckBox>(&dialog, "temporary")->isChecked());
    }
}

TEST(DcpIpDialog, ModeClicksAndTheMethodChoiceSwitchTheFields)
{
    test::guiApp();
    // Starts with a static address but with the client ID method stored, so choosing DHCP must
    // enable the client ID field without a further choice in the list.
    auto device = dcpDevice(true, false, 2, QStringLiteral("cell-x"));
    CDCPIpConfigDlg dialog(*device);
    show(dialog);
    auto* method = child<QComboBox>(&dialog, "method");
    // Sorted by text, each item keeping its value.
    EXPECT_EQ(method->itemText(0), "Client ID");
    EXPECT_EQ(method->itemText(1), "MAC address");
    EXPECT_EQ(method->itemText(2), "Name of Station");
    EXPECT_EQ(child<QLineEdit>(&dialog, "clientId")->text(), "cell-x");
    clickRadio(child<QRadioButton>(&dialog, "dhcpMode"));
    EXPECT_EQ(enabledOf(dialog), (Enabled{true, true, true, true, false}));
    // The key goes to the list itself. Down moves from index 0 to index 1, which takes the value
    // from 2 to 0 and must disable the client ID field while DHCP stays selected.
    method->setFocus();
    QTest::keyClick(method, Qt::Key_Down); // "MAC address"
    EXPECT_EQ(method->currentData().toInt(), 0);
    EXPECT_EQ(enabledOf(dialog), (Enabled{true, true, true, false, false}));
    clickRadio(child<QRadioButton>(&dialog, "staticMode"));
    // Back in static mode the method list is disabled as well, while the DHCP button stays enabled
    // because the device is capable of DHCP.
    EXPECT_EQ(enabledOf(dialog), (Enabled{false, true, false, false, true}));
    // 0x0A010001 from the device, still unchanged after both mode switches.
    EXPECT_EQ(child<IpAddressEdit>(&dialog, "gateway")->text(), "10.1.0.1");
}

TEST(DcpIpDialog, AClientIdOf241BytesIsRefusedForTheClientIdMethodOnly)
{
    test::guiApp();
    // An ASCII letter takes one byte, so 241 characters are 241 bytes, one above the limit of 240.
    // The text comes from the device and not from typing, so it is in the field when the dialog
    // opens and the check made on OK is what gets tested.
    const QString tooLong(241, QChar(u'c'));
    for (const int value : {2, 0, 1}) {
        auto device = dcpDevice(true, true, value, tooLong);
        CDCPIpConfigDlg dialog(*device);
        show(dialog);
        // Created before the click so that it sees the box the click raises. A new one in each
        // pass keeps front() on the box of the current method.
        test::MessageBoxWatcher watcher;
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        ASSERT_TRUE(watcher.waitFor(1)) << value;
        const QString text = watcher.boxes.front().text;
        if (value == 2) {
            EXPECT_TRUE(text.startsWith("Client ID too long.")) << text.toStdString();
            // Asks the dialog, not the application: a window remembers which child has its focus
            // even while a message box is the active window.
            EXPECT_EQ(dialog.focusWidget(), child<QLineEdit>(&dialog, "clientId"));
        } else {
            // Sent without the client ID; this device has no adapter to send it on.
            EXPECT_TRUE(text.startsWith("Error setting IP Address.\n")) << value << text.toStdString();
        }
        EXPECT_EQ(watcher.boxes.front().caption, "Dravon");
        EXPECT_EQ(watcher.boxes.front().icon, QMessageBox::Warning);
        // A refusal and a failed Set both leave the dialog open with OK enabled, so the user can
        // correct the value and try again.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(child<QPushButton>(&dialog, "ok")->isEnabled());
    }
}

TEST(DcpIpDialog, AnAddressAgainstTheRulesIsRefusedWithTheFocusOnItsField)
{
    test::guiApp();
    const struct {
        const char* ip;
        const char* mask;
        const char* gateway;
        const char* field;
        const char* text;
    } cases[] = {
        {"224.0.0.1", "255.255.255.0", "0.0.0.0", "ipAddress",
         "224.0.0.1 is a multicast address and cannot be a device's address."},
        {"10.1.0.20", "255.0.255.0", "0.0.0.0", "subnetMask",
         "The subnet mask 255.0.255.0 is not valid: its one bits must form one unbroken run from the left."},
        {"10.1.0.20", "255.255.255.0", "10.2.0.1", "gateway",
         "The gateway 10.2.0.1 is not in the device's subnet (0.0.0.0 for none)."},
        // The device's gateway 10.1.0.1 left as it was: the address the user typed is wrong.
        {"110.1.0.20", "255.255.255.0", "10.1.0.1", "ipAddress",
         "The IP address 110.1.0.20 is not in the subnet of the gateway 10.1.0.1 (subnet mask "
         "255.255.255.0)."},
        {"10.1.0.20", "255.255.255.240", "10.1.0.1", "subnetMask",
         "With the subnet mask 255.255.255.240 the gateway 10.1.0.1 is not in the subnet of the IP address "
         "10.1.0.20."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ip << "/" << c.mask << " gateway " << c.gateway);
        // DHCP is inactive, so the address fields are enabled and their contents are what OK
        // checks.
        auto device = dcpDevice(true, false, 0);
        CDCPIpConfigDlg dialog(*device);
        show(dialog);
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "ipAddress")->setText(QString::fromLatin1(c.ip)));
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "subnetMask")->setText(QString::fromLatin1(c.mask)));
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "gateway")->setText(QString::fromLatin1(c.gateway)));
        test::MessageBoxWatcher watcher;
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        ASSERT_TRUE(watcher.waitFor(1)) << c.field;
        EXPECT_EQ(watcher.boxes.front().text, QString::fromUtf8(c.text));
        // An IpAddressEdit is made of several inner fields, and the focus is expected in the first
        // of them, not on the composite widget.
        EXPECT_EQ(dialog.focusWidget(), child<IpAddressEdit>(&dialog, c.field)->field(0)) << c.field;
        EXPECT_FALSE(dialog.waiting());
        EXPECT_EQ(device->ipAddress, 0x0A010014u);
    }
}

TEST(DcpNameDialog, TheUnchangedNameIsSentOnlyWhenItIsToBeStored)
{
    test::guiApp();
    // What decides is the state of the box when Return is pressed. It starts as setTemporarily and
    // a tick inverts it; the unchanged name goes out just when the box ends up clear. In the last
    // row it starts set, the click clears it, and the name is sent.
    const struct {
        const char* name;
        bool setTemporarily; // how this program last set the device's name
        bool tick;           // the user changes the box
        bool sends;
    } cases[] = {
        // A temporary Set of the name it uses changes nothing, or makes a stored name temporary.
        {"kept temporary", true, false, false},
        {"made temporary", false, true, false},
        // The same name to be stored: it goes out, with the permanent qualifier.
        {"stored as it is", false, false, true},
        {"a temporary name to be stored", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = dcpDevice(true, false, 0);
        device->nameTemporary = c.setTemporarily;
        CDCPNameConfigDlg dialog(*device);
        show(dialog);
        auto* temporary = child<QCheckBox>(&dialog, "temporary");
        EXPECT_EQ(temporary->isChecked(), c.setTemporarily);
        if (c.tick)
            temporary->click();
        test::MessageBoxWatcher watcher;
        // Return is sent to the dialog, not to a button, so this also covers OK being the default
        // button.
        QTest::keyClick(&dialog, Qt::Key_Return);
        // A fixed wait instead of waitFor(1), because two of the rows expect no box at all and the
        // absence of one can only be checked after giving it time to appear.
        QTest::qWait(50);
        if (c.sends) {
            // This device has no adapter: the Set that was tried fails and says so.
            ASSERT_EQ(watcher.boxes.size(), 1u);
            EXPECT_TRUE(watcher.boxes[0].text.startsWith("Error setting Name of Station.\n"));
            EXPECT_TRUE(dialog.isVisible());
        } else {
            EXPECT_TRUE(watcher.boxes.empty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // Accepted alone would not tell a completed Set from one that was not needed; the
            // outcome records the difference.
            EXPECT_EQ(dialog.outcome().kind, DialogOutcome::Kind::NothingToSend);
            EXPECT_EQ(dialog.outcome().text(), "Nothing sent: 00-0E-CF-10-00-01 already holds these values.");
        }
    }
}

TEST(DeviceDialogs, TheTemporaryBoxStartsAsThisProgramLastSetTheValueInBothDialogs)
{
    test::guiApp();
    for (const bool setTemporarily : {false, true}) {
        auto device = dcpDevice(true, false, 0);
        // Name and address have separate flags in the device. Both get the same value here so that
        // one loop can check the two dialogs.
        device->nameTemporary = setTemporarily;
        device->addressTemporary = setTemporarily;
        CDCPIpConfigDlg ip(*device);
        CDCPNameConfigDlg name(*device);
        EXPECT_EQ(child<QCheckBox>(&ip, "temporary")->isChecked(), setTemporarily);
        EXPECT_EQ(child<QCheckBox>(&name, "temporary")->isChecked(), setTemporarily);
    }
}

TEST(DeviceDialogs, TheTemporaryBoxsAcceleratorChangesItAtOnceSoEnterRightAfterSendsWhatItShows)
{
    test::guiApp();
    auto device = dcpDevice(true, false, 0);
    CDCPIpConfigDlg ip(*device);
    CDCPNameConfigDlg name(*device);
    // The casts give both pointers one common type, without which the braced list could not be
    // deduced.
    for (QDialog* dialog : {static_cast<QDialog*>(&ip), static_cast<QDialog*>(&name)}) {
        show(*dialog);
        auto* temporary = child<QCheckBox>(dialog, "temporary");
        const bool before = temporary->isChecked();
        // Qt's own handling of a button's accelerator is an animated click that takes effect about
        // 100 ms later. Adding a wait after this key would let such a delayed change pass
        // unnoticed.
        QTest::keyClick(dialog, Qt::Key_T, Qt::AltModifier);
        // No time passes before the next key: OK reads the box now.
        EXPECT_NE(temporary->isChecked(), before) << dialog->windowTitle().toStdString();
        EXPECT_TRUE(temporary->hasFocus());
        // Hidden so that the next dialog can become the active window and receive its own Alt+T.
        dialog->hide();
    }
}

TEST(DcpNameDialog, ANameAgainstTheRulesKeepsTheDialogOpenWithTheFocusInTheField)
{
    test::guiApp();
    auto device = dcpDevice(true, false, 0);
    CDCPNameConfigDlg dialog(*device);
    show(dialog);
    auto* name = child<QLineEdit>(&dialog, "name");
    name->clear();
    // An empty name is stopped by disabling OK, without a message, unlike the forbidden prefix
    // below, which is reported on OK.
    EXPECT_FALSE(child<QPushButton>(&dialog, "ok")->isEnabled());
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("PORT-123"));
    EXPECT_EQ(name->text(), "port-123"); // lower case as typed
    EXPECT_FALSE(child<QCheckBox>(&dialog, "temporary")->isChecked());
    test::MessageBoxWatcher watcher;
    QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
    ASSERT_TRUE(watcher.waitFor(1));
    EXPECT_EQ(watcher.boxes.front().text, "port-... prefix not allowded in Name of Station!");
    EXPECT_TRUE(dialog.isVisible());
    // The focus is back in the name field, and the device still has its old name, so the user can
    // correct the entry at once.
    EXPECT_EQ(dialog.focusWidget(), name);
    EXPECT_EQ(device->deviceName, "press-1");
}

TEST(DcpNameDialog, ANameTooLongForTheFieldIsRefusedWholeWithItsMessageTypedOrPasted)
{
    test::guiApp();
    // Exactly the longest name accepted. The rows work around this limit: 240 fits, and 241 by
    // paste or by one more key does not.
    const QString long240(240, QChar(u'a'));
    const struct {
        const char* name;
        QString pasted; // replaces the whole field; empty: type the keys instead
        const char* typed;
        QString expected;
        bool refused;
    } cases[] = {
        {"a paste of 241 characters", QString(241, QChar(u'a')), "", QStringLiteral("press-1"), true},
        // Cut to 240 it would end in a dot: an empty label the user never typed.
        {"a paste of 242 ending in .xy", QString(239, QChar(u'a')) + QStringLiteral(".xy"), "",
         QStringLiteral("press-1"), true},
        {"a paste of 240 fits", long240, "", long240, false},
        {"typing past 240", long240, "b", long240, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = dcpDevice(true, false, 0);
        CDCPNameConfigDlg dialog(*device);
        show(dialog);
        auto* name = child<QLineEdit>(&dialog, "name");
        // The dialog opens with the name field focused, which the following keys rely on.
        ASSERT_TRUE(name->hasFocus());
        test::MessageBoxWatcher watcher;
        QApplication::clipboard()->setText(c.pasted);
        // Selecting everything first means the paste replaces press-1, so the limit applies to the
        // pasted text alone. A refused paste must leave press-1 as it was and not an empty field.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        test::typeKeys(QStringLiteral("<Paste>"));
        // The 240 characters pasted above must have gone in without a message, so that the one box
        // counted later belongs to the typed key. End drops any selection and puts the cursor
        // last, so the letter would be character 241 and not a replacement.
        if (*c.typed) {
            QTest::qWait(30);
            ASSERT_TRUE(watcher.boxes.empty());
            test::typeKeys(QStringLiteral("<End>") + QString::fromLatin1(c.typed));
        }
        QTest::qWait(50);
        EXPECT_EQ(name->text(), c.expected);
        if (c.refused) {
            ASSERT_EQ(watcher.boxes.size(), 1u);
            EXPECT_TRUE(
                watcher.boxes[0].text.startsWith("Name of Station too long. The name must only be 240 "
                                                 "characters or less."))
                << watcher.boxes[0].text.toStdString();
            // The focus returns once the message box has closed and the window is active again,
            // which takes some event processing, hence polling for up to two seconds.
            EXPECT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 2000));
        } else {
            EXPECT_TRUE(watcher.boxes.empty());
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(device->deviceName, "press-1");
    }
}

TEST(DcpIpDialog, AClientIdTooLongForTheFieldIsRefusedWholeWithItsMessageWhenPasted)
{
    test::guiApp();
    auto device = dcpDevice(true, true, 2, QStringLiteral("cell-x"));
    CDCPIpConfigDlg dialog(*device);
    show(dialog);
    auto* clientId = child<QLineEdit>(&dialog, "clientId");
    // With DHCP active and method 2 the dialog opens in this field, so no click is needed before
    // the keys.
    ASSERT_TRUE(clientId->hasFocus());
    test::MessageBoxWatcher watcher;
    QApplication::clipboard()->setText(QString(241, QChar(u'c')));
    QTest::keyClick(clientId, Qt::Key_A, Qt::ControlModifier);
    test::typeKeys(QStringLiteral("<Paste>"));
    ASSERT_TRUE(watcher.waitFor(1));
    EXPECT_TRUE(watcher.boxes[0].text.startsWith("Client ID too long. The Client ID must be 240 characters"));
    EXPECT_EQ(clientId->text(), "cell-x");
    // The second paste must wait until the field has the focus again after the message box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientId->hasFocus(); }, 2000));
    QApplication::clipboard()->setText(QString(240, QChar(u'c')));
    QTest::keyClick(clientId, Qt::Key_A, Qt::ControlModifier);
    test::typeKeys(QStringLiteral("<Paste>"));
    QTest::qWait(50);
    EXPECT_EQ(clientId->text(), QString(240, QChar(u'c')));
    // The same watcher has been running since before the first paste, so a count of one shows that
    // 240 characters raised no second message.
    EXPECT_EQ(watcher.boxes.size(), 1u);
}

TEST(DcpIpDialog, OpensInTheFieldToChangeWithItsValueSelected)
{
    test::guiApp();
    const struct {
        const char* name;
        bool active;
        int method;
        const char* focused;
        QString selected;
    } cases[] = {
        {"static: the address", false, 0, "ipAddress", QStringLiteral("10")},
        {"DHCP by client ID: the client ID", true, 2, "clientId", QStringLiteral("cell-x")},
        {"DHCP by MAC address: the method", true, 0, "method", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = dcpDevice(true, c.active, c.method, QStringLiteral("cell-x"));
        CDCPIpConfigDlg dialog(*device);
        show(dialog);
        // Looked up as a plain QWidget because the rows name three different kinds of control.
        QWidget* expected = child<QWidget>(&dialog, c.focused);
        // The address editor passes the focus to its first inner field, so the selected text
        // expected there is "10", the first number of 10.1.0.20.
        if (auto* address = qobject_cast<IpAddressEdit*>(expected))
            expected = address->field(0);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        // The method list is not a line edit and has no selected text to compare, so its row
        // checks the focus alone.
        if (auto* edit = qobject_cast<QLineEdit*>(expected)) {
            EXPECT_EQ(edit->selectedText(), c.selected);
        }
    }
}

TEST(DcpIpDialog, TheClientIdAndCancelHaveAcceleratorsOfTheirOwn)
{
    test::guiApp();
    auto device = dcpDevice(true, true, 2, QStringLiteral("cell-x"));
    CDCPIpConfigDlg dialog(*device);
    show(dialog);
    // The dialog opens with the client ID focused. Moving the focus away first makes Alt+L prove
    // something.
    child<QComboBox>(&dialog, "method")->setFocus();
    QTest::keyClick(&dialog, Qt::Key_L, Qt::AltModifier);
    auto* clientId = child<QLineEdit>(&dialog, "clientId");
    ASSERT_TRUE(clientId->hasFocus());
    QTest::keyClick(clientId, Qt::Key_A, Qt::ControlModifier);
    test::typeKeys(QStringLiteral("cell-y"));
    EXPECT_EQ(clientId->text(), "cell-y");
    QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
    // Polls because the button's click may come a moment after its accelerator. The dialog must
    // then report a rejection and not merely be hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.outcome().text(), "Cancelled: nothing was sent to 00-0E-CF-10-00-01.");
}

// The accelerator letter of a text ("Subnet &mask:" gives M), or 0.
QChar mnemonicOf(const QString& text)
{
    // Stops one character early because an ampersand at the very end marks no letter. An empty
    // text skips the loop and gives the null character.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // A doubled ampersand is Qt's way to show a literal one. Both are skipped, so "A && &B"
        // gives B and not a second ampersand.
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        // Alt+m and Alt+M are the same accelerator, so the letters are compared in upper case.
        return text[i + 1].toUpper();
    }
    return {};
}

// Each accelerator of a window's labels and buttons with the texts that carry it.
std::map<QChar, QStringList> mnemonicsOf(QWidget* window)
{
    std::map<QChar, QStringList> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString text;
        // Qt gives a label an accelerator only when it has a buddy to pass the focus to, so other
        // labels are left out. Widgets of other kinds leave the text empty and add nothing to the
        // map.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        if (const QChar m = mnemonicOf(text); !m.isNull())
            found[m] << text;
    }
    return found;
}

TEST(DeviceDialogs, NoTwoControlsOfADialogShareAnAcceleratorInEnglishOrGerman)
{
    test::guiApp();
    for (const uint32_t language : {LCID_ENGLISH, LCID_GERMAN}) {
        ASSERT_TRUE(SetLanguage(language));
        auto dcp = dcpDevice(true, true, 2, QStringLiteral("cell-x"));
        CEthVintrelDevice v1;
        // Functions instead of finished dialogs: each dialog is then built after SetLanguage and
        // takes its texts in the language under test. The devices are captured by reference and
        // outlive the calls within the same pass.
        const std::pair<const char*, std::function<std::unique_ptr<QDialog>()>> dialogs[] = {
            {"DCP IP", [&] { return std::make_unique<CDCPIpConfigDlg>(*dcp); }},
            {"DCP name", [&] { return std::make_unique<CDCPNameConfigDlg>(*dcp); }},
            {"V1 IP", [&] { return std::make_unique<CEthVintrelCfgDlg>(v1); }},
            {"adapters", [] { return std::make_unique<CDCPNetworkConfigDlg>(); }},
        };
        for (const auto& [name, make] : dialogs) {
            const std::unique_ptr<QDialog> dialog = make();
            for (const auto& [letter, texts] : mnemonicsOf(dialog.get()))
                EXPECT_EQ(texts.size(), 1)
                    << name << " (" << language << "): Alt+" << QString(letter).toStdString() << " on "
                    << texts.join(QStringLiteral(", ")).toStdString();
        }
    }
    // Other tests compare English texts and share this setting.
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

TEST(DeviceDialogs, TheButtonThatDoesTheWorkStandsLeftOfCancelInEveryDialog)
{
    test::guiApp();
    auto dcp = dcpDevice(true, false, 0);
    CEthVintrelDevice v1;
    auto v2 = std::make_unique<CEthVintrelV2Device>();
    v2->macAddress = {0x02, 0x00, 0x5E, 0x0A, 0x0B, 0x0C};
    v2->propertyRecords.push_back(VintrelV2Record{V2PropIpAddress, 3, 4, {10, 1, 0, 9}});
    CVintrelV2ConfigDlg v2Dialog(v2.get());
    // This dialog gets its initialization as an explicit call, made before its buttons are asked
    // for below.
    ASSERT_TRUE(v2Dialog.OnInitDialog());
    CDCPIpConfigDlg ip(*dcp);
    CDCPNameConfigDlg name(*dcp);
    CEthVintrelCfgDlg v1Dialog(v1);
    CDCPNetworkConfigDlg adapters;
    const std::tuple<const char*, QDialog*, QPushButton*, QPushButton*> dialogs[] = {
        {"DCP IP", &ip, child<QPushButton>(&ip, "ok"), child<QPushButton>(&ip, "cancel")},
        {"DCP name", &name, child<QPushButton>(&name, "ok"), child<QPushButton>(&name, "cancel")},
        {"V1 IP", &v1Dialog, child<QPushButton>(&v1Dialog, "ok"), child<QPushButton>(&v1Dialog, "cancel")},
        {"adapters", &adapters, child<QPushButton>(&adapters, "ok"), child<QPushButton>(&adapters, "cancel")},
        {"V2", &v2Dialog, v2Dialog.ApplyButton(), v2Dialog.CancelButton()},
    };
    for (const auto& [dialogName, dialog, work, cancel] : dialogs) {
        // The layout settles the positions of the buttons when the dialog is shown; before that
        // the comparison would mean nothing.
        dialog->show();
        ASSERT_TRUE(work && cancel) << dialogName;
        // mapTo gives both positions in the dialog's own coordinates, so they remain comparable
        // even if the buttons sit in different containers.
        const int workX = work->mapTo(dialog, QPoint()).x();
        const int cancelX = cancel->mapTo(dialog, QPoint()).x();
        EXPECT_LT(workX, cancelX) << dialogName;
        // Side by side at the bottom right.
        EXPECT_EQ(work->mapTo(dialog, QPoint()).y(), cancel->mapTo(dialog, QPoint()).y()) << dialogName;
        // The right edge of Cancel must lie in the last quarter: beyond 300 pixels in a dialog 400
        // wide.
        EXPECT_GT(cancelX + cancel->width(), dialog->width() * 3 / 4) << dialogName;
        dialog->hide();
    }
}

TEST(DeviceDialogs, TheWholeTitleWithItsMacAddressFitsABoldTitleBarBesideTheFramesButtons)
{
    test::guiApp();
    for (const uint32_t language : {LCID_ENGLISH, LCID_GERMAN}) {
        ASSERT_TRUE(SetLanguage(language));
        auto dcp = dcpDevice(true, false, 0);
        CEthVintrelDevice v1;
        v1.macAddress = {0x00, 0x30, 0xDE, 0x00, 0x00, 0x01};
        CDCPIpConfigDlg ip(*dcp);
        CDCPNameConfigDlg name(*dcp);
        CEthVintrelCfgDlg v1Dialog(v1);
        for (QDialog* dialog :
             {static_cast<QDialog*>(&ip), static_cast<QDialog*>(&name), static_cast<QDialog*>(&v1Dialog)}) {
            dialog->show();
            const QString title = dialog->windowTitle();
            SCOPED_TRACE(title.toStdString());
            // Two spaces in a row would show that a part of the title was left empty.
            EXPECT_FALSE(title.contains(QStringLiteral("  ")));
            EXPECT_TRUE(title.endsWith(u' ' + (dialog == &v1Dialog ? v1.macText() : dcp->macText())));
            // A bold title is wider than the dialog's own font suggests, so it is measured in
            // bold. With a line height of 16 pixels the allowance for the frame is 6 * 16 = 96
            // pixels on top of the text.
            QFont bold = dialog->font();
            bold.setBold(true);
            const QFontMetrics metrics(bold);
            // Icon and three buttons of about a line's height each, and the frame's padding.
            EXPECT_GE(dialog->width(), metrics.horizontalAdvance(title) + 6 * metrics.height());
            dialog->hide();
        }
    }
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

TEST(DeviceDialogs, AQuestionListingValuesShowsLabelsAndValuesInTwoColumnsAndDeviceTextAsText)
{
    test::guiApp();
    for (const uint32_t language : {LCID_ENGLISH, LCID_GERMAN}) {
        ASSERT_TRUE(SetLanguage(language));
        // The device name contains markup on purpose: a device may report such text, and it must
        // appear as characters and not turn bold.
        const QString question = LoadText(TextId::FactoryResetQuestion)
                                     .arg(QStringLiteral("00-0E-CF-10-00-01"),
                                          QStringLiteral("<b>press</b>-1"), QStringLiteral("10.1.0.20"));
        QString shown;
        // Starts as the format that is not expected, so the check below fails if the callback
        // never ran.
        Qt::TextFormat format = Qt::PlainText;
        QString read;
        // Set up before askYesNo because that call does not return until the box is answered. The
        // callback copies what it needs into the locals, since the box is closed by its own click
        // on No.
        test::whenModal<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            format = box->textFormat();
            read = box->accessibleDescription();
            box->button(QMessageBox::No)->click();
        });
        EXPECT_FALSE(askYesNo(nullptr, question));
        // Each label in a cell of its own, its value in the next: "Gerätename:" never runs into it.
        EXPECT_EQ(format, Qt::RichText);
        const QString nameLabel =
            language == LCID_GERMAN ? QStringLiteral("Gerätename:") : QStringLiteral("Device name:");
        EXPECT_TRUE(
            shown.contains(QStringLiteral(">%1</td><td>&lt;b&gt;press&lt;/b&gt;-1</td>").arg(nameLabel)))
            << shown.toStdString();
        // One table row for each of the three values put into the question.
        EXPECT_EQ(shown.count(QStringLiteral("<tr>")), 3);
        // The accessible description keeps the question as plain text, so a screen reader gets
        // neither table tags nor escaped characters.
        EXPECT_EQ(read, question);
    }
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

// Gives each test its own settings directory and a port list of two made-up adapters, so nothing
// is read from or written to the settings of the machine it runs on.
class AdapterDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::guiApp();
        ASSERT_TRUE(m_settings.isValid());
        // The variable is set before the stores are reset and the port list is filled, so that
        // whatever opens a store from here on finds the temporary directory.
        qputenv(SettingsStore::kDirVariable, m_settings.path().toUtf8());
        SettingsStore::resetProcessStores();
        DCP::PortList::instance().Init({{"Adapter A", "dvA"}, {"Adapter B", "dvB"}});
    }
    void TearDown() override
    {
        // The port list is one instance for the whole process, so it is emptied for the tests that
        // follow. The stores are reset after the variable is gone, so none stays tied to the
        // temporary directory.
        DCP::PortList::instance().Init({});
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }
    // Reads an adapter's stored selection. An absent key comes back as an invalid QVariant, whose
    // toInt() is also 0.
    static QVariant stored(const char* name)
    {
        SettingsStore::resetProcessStores(); // read back from the file
        const auto v = SettingsStore::machine().value(QStringLiteral("DCP"), QString::fromLatin1(name));
        return v ? *v : QVariant();
    }
    // gtest creates a new fixture object for each test, so the directory starts empty and is
    // removed with the object, after TearDown.
    QTemporaryDir m_settings;
};

TEST_F(AdapterDialog, OkStoresZeroForAnUncheckedAdapterAndCancelStoresNothing)
{
    {
        CDCPNetworkConfigDlg dialog;
        auto* list = child<QTreeWidget>(&dialog, "adapters");
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(1)->text(0), "Adapter B");
        EXPECT_EQ(list->topLevelItem(1)->text(1), "dvB");
        // Adapters start out selected, so clearing a tick is a real change in both halves of this
        // test.
        EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
        list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(child<QPushButton>(&dialog, "cancel"), Qt::LeftButton);
    }
    // The tick was cleared and then cancelled: neither the stored value nor the port list in
    // memory may have followed it.
    EXPECT_EQ(stored("dvA").toInt(), 1);
    EXPECT_TRUE(DCP::PortList::instance().Ports()[0].selected);
    {
        CDCPNetworkConfigDlg dialog;
        child<QTreeWidget>(&dialog, "adapters")->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
    }
    // Clearing dvB must leave dvA alone. The port list in memory changes together with the file,
    // so the choice applies without a restart.
    EXPECT_EQ(stored("dvA").toInt(), 1);
    EXPECT_EQ(stored("dvB").toInt(), 0);
    EXPECT_FALSE(DCP::PortList::instance().Ports()[1].selected);
}

TEST_F(AdapterDialog, TheColumnsAreTitledInTheCurrentLanguage)
{
    const struct {
        uint32_t language;
        const char* title;
        const char* device;
        const char* port;
    } cases[] = {{LCID_ENGLISH, "DCP Configuration", "Device", "Port"},
                 {LCID_GERMAN, "DCP Konfiguration", "Gerät", "Schnittstelle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language);
        // The language is set before the dialog is constructed, because the title and the column
        // headings are read right after construction.
        ASSERT_TRUE(SetLanguage(c.language));
        CDCPNetworkConfigDlg dialog;
        const QTreeWidgetItem* header = child<QTreeWidget>(&dialog, "adapters")->headerItem();
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(header->text(0), QString::fromUtf8(c.device));
        EXPECT_EQ(header->text(1), QString::fromUtf8(c.port));
    }
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

TEST(V1IpDialog, RefusedMasksKeepTheDialogOpenAndSendNothing)
{
    test::guiApp();
    CEthVintrelDevice device;
    device.macAddress = {0x00, 0x30, 0xDE, 0x00, 0x00, 0x01};
    device.ipAddress = 0x0A010040;
    device.subnetMask = 0xFFFFFF00;
    CEthVintrelCfgDlg dialog(device);
    show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "IP Configuration for 00-30-DE-00-00-01");
    // The whole title fits beside the frame's own icon and buttons.
    EXPECT_GT(dialog.width(), dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 60);
    for (const char* mask : {"255.255.255.254", "128.0.0.0", "255.0.255.0", "192.0.0.0"}) {
        // A new watcher for each mask, so that front() is the box raised by this one and not by an
        // earlier mask.
        test::MessageBoxWatcher watcher;
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "subnetMask")->setText(QString::fromLatin1(mask)));
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        ASSERT_TRUE(watcher.waitFor(1)) << mask;
        EXPECT_EQ(watcher.boxes.front().text, "Invalid subnet mask!") << mask;
        EXPECT_TRUE(dialog.isVisible());
        // Not waiting means that no request to the device was started for the refused mask.
        EXPECT_FALSE(dialog.waiting());
    }
    // Unchanged values close at once.
    child<IpAddressEdit>(&dialog, "subnetMask")->setValue(device.subnetMask);
    // The device's own mask is back in the field, so nothing differs from the device: OK closes
    // the dialog without a request and without waiting for an answer.
    QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.waiting());
}

} // namespace
