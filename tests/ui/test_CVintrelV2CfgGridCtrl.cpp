// The V2 property grid with its real editors: which editor a cell opens and what it offers, ticking,
// the IP address editor's keys and focus.
#include "V2GridDocument.h"
#include "tests/support/GuiApp.h"
#include "ui/CVintrelV2CfgGridCtrl.h"
#include "ui/V2PropertyRows.h"
#include "ui/grid/CVIPAddressCtrl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

namespace dravon
{
namespace
{

using namespace dravon::test;

class V2Grid : public testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&m_window);
        layout->addWidget(m_outside);
        layout->addWidget(m_grid);
        m_window.resize(600, 400);
        ASSERT_EQ(m_grid->LoadFromXmlText(QString::fromUtf8(kV2GridDocument)), S_OK);
        m_grid->Reload();
        ASSERT_EQ(m_grid->RowCount(), 8);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }
    QModelIndex cell(int row, int column) const { return m_grid->model()->index(row, column); }
    // Opens the cell's editor with a click; null when the cell has none.
    QWidget* openEditor(int row, int column)
    {
        click(row, column);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // editors closed before
        return m_grid->viewport()->findChild<QWidget*>(QStringLiteral("gridEditor%1").arg(1900 + column));
    }
    void click(int row, int column)
    {
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                          m_grid->visualRect(cell(row, column)).center());
    }
    static std::vector<QString> items(const QComboBox* box)
    {
        std::vector<QString> texts;
        for (int i = 0; i < box->count(); ++i)
            texts.push_back(box->itemText(i));
        return texts;
    }

    QApplication& m_app = guiApp();
    QWidget m_window;
    QLineEdit* m_outside = new QLineEdit;
    CVintrelV2CfgGridCtrl* m_grid = new CVintrelV2CfgGridCtrl;
};

struct ListCase {
    const char* name;
    int row;
    int column;
    std::vector<QString> items;
};

const ListCase kLists[] = {
    {"OptionsOfFlag3",
     RowIp,
     V2ItemOption,
     {"Temporary", "After restart only", "Permanent with immediate effect"}},
    {"OptionsOfFlag2", RowMode, V2ItemOption, {"After restart only"}},
    {"OptionsOfFlag1", RowServer, V2ItemOption, {"Temporary"}},
    {"DhcpServerValues", RowServer, V2ItemValue, {"OFF", "DHCP", "BOOTP"}},
    {"ModeValues", RowMode, V2ItemValue, {"OFF", "DHCP", "BOOTP"}},
};

class V2GridLists : public V2Grid, public testing::WithParamInterface<ListCase>
{
};

TEST_P(V2GridLists, DropDownOffersExactlyTheChoices)
{
    auto* box = qobject_cast<QComboBox*>(openEditor(GetParam().row, GetParam().column));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(items(box), GetParam().items);
    EXPECT_EQ(box->currentText(), m_grid->GetCellValue(GetParam().row, GetParam().column).toString());
}

INSTANTIATE_TEST_SUITE_P(Table, V2GridLists, testing::ValuesIn(kLists),
                         [](const testing::TestParamInfo<ListCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(V2Grid, ValueCellOpensTheEditorOfItsTypeAndReadOnlyRowsNone)
{
    auto* address = qobject_cast<CVIPAddressCtrl*>(openEditor(RowIp, V2ItemValue));
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text(), QStringLiteral("10.1.0.21"));
    EXPECT_TRUE(address->field(0)->hasFocus());

    EXPECT_TRUE(qobject_cast<QLineEdit*>(openEditor(RowName, V2ItemValue)));
    EXPECT_EQ(openEditor(RowReference, V2ItemValue), nullptr);
    EXPECT_EQ(openEditor(RowReference, V2ItemOption), nullptr);
    EXPECT_EQ(openEditor(RowOdd, V2ItemValue), nullptr); // unknown type
    EXPECT_EQ(openEditor(RowName, V2ItemName), nullptr); // names are not edited
}

TEST_F(V2Grid, TickingTellsWhetherAnyRowIsTickedAndReadOnlyRowsCannotBeTicked)
{
    QSignalSpy ticked(m_grid, &CVintrelV2CfgGridCtrl::tickedRowsChanged);
    QAbstractItemModel* model = m_grid->model();
    EXPECT_FALSE(model->setData(cell(RowReference, V2ItemSet), Qt::Checked, Qt::CheckStateRole));
    // A click on the check box of the read-only row changes nothing either.
    click(RowReference, V2ItemSet);
    EXPECT_FALSE(m_grid->AnyRowTicked());
    EXPECT_EQ(ticked.count(), 0);

    click(RowName, V2ItemSet);
    ASSERT_EQ(ticked.count(), 1);
    EXPECT_TRUE(ticked.at(0).at(0).toBool());
    EXPECT_EQ(m_grid->GetCellValue(RowName, V2ItemSet), QVariant(true));
    EXPECT_TRUE(model->setData(cell(RowName, V2ItemSet), Qt::Unchecked, Qt::CheckStateRole));
    ASSERT_EQ(ticked.count(), 2);
    EXPECT_FALSE(ticked.at(1).at(0).toBool());

    // A typed value loses its leading blanks.
    EXPECT_TRUE(model->setData(cell(RowName, V2ItemValue), QStringLiteral("   pump-b ")));
    EXPECT_EQ(m_grid->GetCellValue(RowName, V2ItemValue), QVariant(QStringLiteral("pump-b ")));
    EXPECT_EQ(m_grid->FindRow(2304), RowName);
    EXPECT_EQ(m_grid->FindRow(9999), -1);
}

TEST_F(V2Grid, IpAddressEditorReportsEditsAndHandsTabAndCellKeysToTheGrid)
{
    QSignalSpy edited(m_grid, &CBaseGridCtrl::ipAddressFieldEdited);
    auto* address = qobject_cast<CVIPAddressCtrl*>(openEditor(RowMask, V2ItemValue));
    ASSERT_TRUE(address);
    QLineEdit* last = address->field(3);
    last->setFocus();
    last->selectAll();
    QTest::keyClicks(last, "128");
    ASSERT_TRUE(edited.wait(1000));
    // Tab in a field ends the editing and moves on to the next cell.
    QTest::keyClick(last, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_grid->GetCellValue(RowMask, V2ItemValue), QVariant(QStringLiteral("255.255.255.128")));
    EXPECT_EQ(m_grid->currentIndex(), cell(RowMask, V2ItemOption));

    // Up leaves the editor to the grid, which keeps the value and moves up a row.
    address = qobject_cast<CVIPAddressCtrl*>(openEditor(RowGateway, V2ItemValue));
    ASSERT_TRUE(address);
    address->field(0)->setFocus();
    address->field(0)->selectAll();
    QTest::keyClicks(address->field(0), "11");
    QTest::keyClick(address->field(0), Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_grid->GetCellValue(RowGateway, V2ItemValue), QVariant(QStringLiteral("11.1.0.254")));
    EXPECT_EQ(m_grid->currentIndex().row(), RowMask);
}

TEST_F(V2Grid, IpAddressEditorEndsWhenTheFocusLeavesTheGrid)
{
    QSignalSpy lost(m_grid, &CBaseGridCtrl::gridFocusLost);
    auto* address = qobject_cast<CVIPAddressCtrl*>(openEditor(RowIp, V2ItemValue));
    ASSERT_TRUE(address);
    address->field(2)->setFocus();
    address->field(2)->selectAll();
    QTest::keyClicks(address->field(2), "7");
    m_outside->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_grid->GetCellValue(RowIp, V2ItemValue), QVariant(QStringLiteral("10.1.7.21")));
    EXPECT_EQ(m_grid->viewport()->findChild<CVIPAddressCtrl*>(), nullptr);
    EXPECT_EQ(lost.count(), 1);
}

TEST(V2GridDocumentRoot, MissingPropertyListIsRecordedAndGivesNoRows)
{
    guiApp();
    CVintrelV2CfgGridCtrl grid;
    ASSERT_EQ(grid.LoadFromXmlText(QStringLiteral("<Other><Property propertyID=\"256\"/></Other>")), S_OK);
    grid.Reload();
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.GetDescription(),
              QStringLiteral("Internal Error: Failed to select the node [PropertyList]!"));
    EXPECT_EQ(grid.GetSource(), QStringLiteral("VintrelV2CfgGridCtrl"));
    EXPECT_EQ(grid.GetLine(), 447);
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Property Value"));
}

} // namespace
} // namespace dravon
