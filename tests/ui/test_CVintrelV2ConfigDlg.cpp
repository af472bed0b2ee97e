// Opening the V2 configuration dialog from the list window's dialog table.
#include "ident/CEthVintrelV2Device.h"
#include "strings/Language.h"
#include "tests/support/GuiApp.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CVintrelV2CfgGridCtrl.h"
#include "ui/CVintrelV2ConfigDlg.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace dravon
{
namespace
{

std::unique_ptr<CEthVintrelV2Device> deviceWithAddress()
{
    auto device = std::make_unique<CEthVintrelV2Device>();
    device->macAddress = {0x02, 0x00, 0x5E, 0x0A, 0x0B, 0x0C};
    device->propertyRecords.push_back(VintrelV2Record{V2PropIpAddress, 3, 4, {10, 1, 0, 9}});
    return device;
}

TEST(V2ConfigDialogOpening, OpensModallyForAV2DeviceOnly)
{
    test::guiApp();
    CEthVintrelDevice v1;
    EXPECT_EQ(OpenV2ConfigDialog(v1, nullptr), E_FAIL);

    auto device = deviceWithAddress();
    QString caption;
    int rows = -1;
    bool applyEnabled = true;
    // The user looks at the dialog and leaves it with Escape.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CVintrelV2ConfigDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        caption = dialog->windowTitle();
        rows = dialog->Grid()->RowCount();
        applyEnabled = dialog->ApplyButton()->isEnabled();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(OpenV2ConfigDialog(*device, nullptr), S_OK);
    EXPECT_EQ(caption, QStringLiteral("Property Configuration [02-00-5E-0A-0B-0C]"));
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(applyEnabled);
}

TEST(V2ConfigDialogOpening, ADeviceWithoutPropertiesSaysWhyNothingOpens)
{
    test::guiApp();
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    CEthVintrelV2Device device;
    device.macAddress = {0x02, 0x00, 0x5E, 0x0A, 0x0B, 0x0D};
    test::MessageBoxWatcher watcher;
    EXPECT_EQ(OpenV2ConfigDialog(device, nullptr), E_FAIL);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text,
              "The device 02-00-5E-0A-0B-0D has not sent its list of properties, so there is nothing to "
              "configure yet. Search the devices again with Vintrel V2 and retry.");
    EXPECT_EQ(watcher.boxes[0].caption, "Dravon");
}

TEST(V2ConfigDialogOpening, WithoutADeviceThereIsNothingToShow)
{
    test::guiApp();
    CVintrelV2ConfigDlg dialog(nullptr);
    EXPECT_FALSE(dialog.OnInitDialog());
}

} // namespace
} // namespace dravon
