// The configuration dialogs' rules, on devices that never reach a wire: a DCP device without
// an adapter and a V1 device whose refused values are never sent.
#include "dcp/CEthDCPDevice.h"
#include "dcp/DcpPortList.h"
#include "ident/CEthVintrelDevice.h"
#include "platform/SettingsStore.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CDCPIpConfigDlg.h"
#include "ui/CDCPNameConfigDlg.h"
#include "ui/CDCPNetworkConfigDlg.h"
#include "ui/CEthVintrelCfgDlg.h"
#include "ui/IpAddressEdit.h"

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

// Returns null if no child has this object name and type. The names are those the dialogs give
// their widgets.
template <typename T> T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

// A click where a radio button's circle is.
void clickRadio(QRadioButton* button)
{
    // Without a position the click would go to the middle of the widget. In a wide button that can
    // lie beyond the label, where a radio button does not react.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Uses show() and not exec(), so the test keeps control while the dialog is open. A failed ASSERT
// leaves only this helper.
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
    // The order changes here: this helper takes capable before active, setDhcp() wants active
    // first. Both are bool, so the compiler would not notice a swap.
    d->setDhcp({active, capable, method, clientId});
    return d;
}

// The first field tells whether DHCP is chosen, the other four whether a control is enabled.
// Comparing them as one value checks the whole state of the dialog at once.
struct Enabled {
    bool dhcpChecked, dhcpRadio, method, clientId, addresses;
    bool operator==(const Enabled&) const = default;
};
// Lets a failed comparison print the five flags as digits, for example 11110.
std::ostream& operator<<(std::ostream& os, const Enabled& e)
{
    return os << e.dhcpChecked << e.dhcpRadio << e.method << e.clientId << e.addresses;
}

// The address field stands for the whole static group here; mask and gateway are not asked.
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
    // Method 0 is the MAC address, 1 the name of station and 2 the client ID. The client ID field
    // is usable only with DHCP active and method 2 selected, and the address field only with DHCP
    // inactive.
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
        // Declared before the dialog, which works on a reference to it, so that it is destroyed
        // after the dialog.
        auto device = dcpDevice(c.capable, c.active, c.method);
        CDCPIpConfigDlg dialog(*device);
        EXPECT_EQ(enabledOf(dialog), c.expected) << c.capable << c.active << c.method;
        // Compared by the item's value and not its index, because the list is sorted by text. The
        // unknown method 7 ends up on index 0, "Client ID", whose value is 2.
        EXPECT_EQ(child<QComboBox>(&dialog, "method")->currentData().toInt(), c.selectedValue);
        EXPECT_TRUE(child<QCheckBox>(&dialog, "temporary")->isChecked());
    }
}

TEST(DcpIpDialog, ModeClicksAndTheMethodChoiceSwitchTheFields)
{
    test::guiApp();
    auto device = dcpDevice(true, false, 2, QStringLiteral("cell-x"));
    CDCPIpConfigDlg dialog(*device);
    show(dialog);
    auto* method = child<QComboBox>(&dialog, "method");
    // Sorted by text, each item keeping its value.
    EXPECT_EQ(method->itemText(0), "Client ID");
    EXPECT_EQ(method->itemText(1), "MAC address");
    EXPECT_EQ(method->itemText(2), "Name of Station");
    // The stored client ID is filled in even though the device is in static mode and the field is
    // greyed.
    EXPECT_EQ(child<QLineEdit>(&dialog, "clientId")->text(), "cell-x");
    clickRadio(child<QRadioButton>(&dialog, "dhcpMode"));
    EXPECT_EQ(enabledOf(dialog), (Enabled{true, true, true, true, false}));
    method->setFocus();
    // One step down from "Client ID" at index 0 leads to index 1, whose value is 0. The client ID
    // field is greyed in response.
    QTest::keyClick(method, Qt::Key_Down); // "MAC address"
    EXPECT_EQ(method->currentData().toInt(), 0);
    EXPECT_EQ(enabledOf(dialog), (Enabled{true, true, true, false, false}));
    clickRadio(child<QRadioButton>(&dialog, "staticMode"));
    EXPECT_EQ(enabledOf(dialog), (Enabled{false, true, false, false, true}));
    // Going to DHCP and back leaves the device's addresses in their fields.
    EXPECT_EQ(child<IpAddressEdit>(&dialog, "gateway")->text(), "10.1.0.1");
}

TEST(DcpIpDialog, AClientIdOf241BytesIsRefusedForTheClientIdMethodOnly)
{
    test::guiApp();
    const QString tooLong(241, QChar(u'c'));
    // Plain ASCII, so 241 characters are also 241 bytes.
    for (const int value : {2, 0, 1}) {
        // All three devices carry the overlong ID and differ only in the method. With 2 the dialog
        // refuses before sending. With 0 and 1 the error of the failed send proves that the length
        // was not held against them.
        auto device = dcpDevice(true, true, value, tooLong);
        CDCPIpConfigDlg dialog(*device);
        show(dialog);
        test::MessageBoxWatcher watcher;
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        ASSERT_TRUE(watcher.waitFor(1)) << value;
        const QString text = watcher.boxes.front().text;
        if (value == 2) {
            EXPECT_TRUE(text.startsWith("Client ID too long.")) << text.toStdString();
            EXPECT_EQ(dialog.focusWidget(), child<QLineEdit>(&dialog, "clientId"));
        } else {
            // Sent without the client ID; this device has no adapter to send it on.
            EXPECT_TRUE(text.startsWith("Error setting IP Address.\n")) << value << text.toStdString();
        }
        EXPECT_EQ(watcher.boxes.front().caption, "Dravon");
        EXPECT_EQ(watcher.boxes.front().icon, QMessageBox::Warning);
        // Both outcomes leave the dialog open with OK enabled, so the user can correct the entry
        // or try again.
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
    };
    for (const auto& c : cases) {
        // DHCP is inactive, which is what makes the address fields usable.
        auto device = dcpDevice(true, false, 0);
        CDCPIpConfigDlg dialog(*device);
        show(dialog);
        // setText() reports whether the text was taken, so a bad entry in the table above shows up
        // here and not as a puzzling message later.
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "ipAddress")->setText(QString::fromLatin1(c.ip)));
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "subnetMask")->setText(QString::fromLatin1(c.mask)));
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "gateway")->setText(QString::fromLatin1(c.gateway)));
        test::MessageBoxWatcher watcher;
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        ASSERT_TRUE(watcher.waitFor(1)) << c.field;
        EXPECT_EQ(watcher.boxes.front().text, QString::fromUtf8(c.text));
        // The address edit consists of several fields, and the focus belongs in the first of them.
        EXPECT_EQ(dialog.focusWidget(), child<IpAddressEdit>(&dialog, c.field)->field(0)) << c.field;
        // Nothing was sent, so the dialog is not waiting for an answer, and the device keeps its
        // old address.
        EXPECT_FALSE(dialog.waiting());
        EXPECT_EQ(device->ipAddress, 0x0A010014u);
    }
}

TEST(DcpNameDialog, TheUnchangedNameClosesWithoutSending)
{
    test::guiApp();
    auto device = dcpDevice(true, false, 0);
    CDCPNameConfigDlg dialog(*device);
    show(dialog);
    test::MessageBoxWatcher watcher;
    QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A message would appear only after the click has returned, so the test gives it 50 ms before
    // it concludes that there is none.
    QTest::qWait(50);
    EXPECT_TRUE(watcher.boxes.empty()); // a send would have failed here, with a message
}

TEST(DcpNameDialog, ANameAgainstTheRulesKeepsTheDialogOpenWithTheFocusInTheField)
{
    test::guiApp();
    auto device = dcpDevice(true, false, 0);
    CDCPNameConfigDlg dialog(*device);
    show(dialog);
    auto* name = child<QLineEdit>(&dialog, "name");
    name->clear();
    // An empty name cannot be confirmed at all, while a name that breaks a rule is refused only
    // after the click on OK.
    EXPECT_FALSE(child<QPushButton>(&dialog, "ok")->isEnabled());
    name->setFocus();
    // Typed key by key, as the change to lower case is expected to happen during typing.
    QTest::keyClicks(name, QStringLiteral("PORT-123"));
    EXPECT_EQ(name->text(), "port-123"); // lower case as typed
    // Starts unchecked, unlike the box of the same name in the address dialog.
    EXPECT_FALSE(child<QCheckBox>(&dialog, "temporary")->isChecked());
    test::MessageBoxWatcher watcher;
    QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
    ASSERT_TRUE(watcher.waitFor(1));
    EXPECT_EQ(watcher.boxes.front().text, "port-... prefix not allowded in Name of Station!");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), name);
    // The refused name must not reach the device object.
    EXPECT_EQ(device->deviceName, "press-1");
}

// Gives each test two made-up adapters and a settings directory of its own.
class AdapterDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::guiApp();
        ASSERT_TRUE(m_settings.isValid());
        qputenv(SettingsStore::kDirVariable, m_settings.path().toUtf8());
        SettingsStore::resetProcessStores();
        // Comes after the switch of the directory, so that the adapter list never works with the
        // user's real settings.
        DCP::PortList::instance().Init({{"Adapter A", "dvA"}, {"Adapter B", "dvB"}});
    }
    void TearDown() override
    {
        // The adapter list is one object for the whole process, so it is emptied again for the
        // tests that follow.
        DCP::PortList::instance().Init({});
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }
    // Returns the value as it is in the file. A value that is not there comes back as an invalid
    // QVariant, which toInt() also turns into 0.
    static QVariant stored(const char* name)
    {
        SettingsStore::resetProcessStores(); // read back from the file
        const auto v = SettingsStore::machine().value(QStringLiteral("DCP"), QString::fromLatin1(name));
        return v ? *v : QVariant();
    }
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
        EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
        // Adapter A is unchecked and the dialog cancelled. Its stored value still has to be 1, and
        // it has to stay selected in the adapter list in memory.
        list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(child<QPushButton>(&dialog, "cancel"), Qt::LeftButton);
    }
    EXPECT_EQ(stored("dvA").toInt(), 1);
    EXPECT_TRUE(DCP::PortList::instance().Ports()[0].selected);
    {
        // A new dialog starts from the stored state, so Adapter A is checked again and only B
        // changes. OK then leaves dvA at 1 and writes 0 for dvB.
        CDCPNetworkConfigDlg dialog;
        child<QTreeWidget>(&dialog, "adapters")->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
    }
    EXPECT_EQ(stored("dvA").toInt(), 1);
    EXPECT_EQ(stored("dvB").toInt(), 0);
    EXPECT_FALSE(DCP::PortList::instance().Ports()[1].selected);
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
        // A new watcher for each mask, so front() is the message of this round and not of an
        // earlier one.
        test::MessageBoxWatcher watcher;
        ASSERT_TRUE(child<IpAddressEdit>(&dialog, "subnetMask")->setText(QString::fromLatin1(mask)));
        QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
        ASSERT_TRUE(watcher.waitFor(1)) << mask;
        EXPECT_EQ(watcher.boxes.front().text, "Invalid subnet mask!") << mask;
        EXPECT_TRUE(dialog.isVisible());
        // Not waiting means that no request went out for the refused mask.
        EXPECT_FALSE(dialog.waiting());
    }
    // Unchanged values close at once.
    child<IpAddressEdit>(&dialog, "subnetMask")->setValue(device.subnetMask);
    // The refused masks have left the device untouched, so putting its own mask back makes all
    // fields equal to the device again.
    QTest::mouseClick(child<QPushButton>(&dialog, "ok"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.waiting());
}

} // namespace
