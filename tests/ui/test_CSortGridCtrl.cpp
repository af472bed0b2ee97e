// The sortable XML-bound grid as a widget: header clicks, hidden columns, tool tips, focus colours.
#include "tests/support/GuiApp.h"
#include "ui/grid/CBaseXmlSortGridCtrl.h"
#include "ui/grid/CVIPAddressCtrl.h"
#include "ui/grid/GridStateIcons.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

namespace dravon
{
namespace
{

// Rows from <Rows><Row a=".." b=".."/></Rows>; a row with off="1" is disabled.
class RowsGrid : public CBaseXmlSortGridCtrl
{
public:
    RowsGrid()
    {
        const QStringList headers{QStringLiteral("A"), QStringLiteral("B")};
        InsertTextColumn(0, headers, 0.5);
        InsertReadOnlyColumn(1, headers, 0.5);
    }

protected:
    pugi::xml_node SelectRowSource(pugi::xml_document& document) override { return document.child("Rows"); }
    void FillRow(const pugi::xml_node& node, CTableEntry& entry) override
    {
        entry.SetValue(0, QString::fromUtf8(node.attribute("a").value()));
        entry.SetValue(1, QString::fromUtf8(node.attribute("b").value()));
        if (node.attribute("off").as_bool())
            entry.SetRowEnabled(false);
    }
};

std::vector<int> rowNumbers(const CSortGridCtrl& grid)
{
    std::vector<int> numbers;
    for (int r = 0; r < grid.RowCount(); ++r)
        numbers.push_back(grid.Row(r)->RowNumber());
    return numbers;
}

class SortGrid : public testing::Test
{
protected:
    void SetUp() override { m_grid.resize(400, 200); }
    void load(const char* xml)
    {
        ASSERT_EQ(m_grid.LoadFromXmlText(QString::fromUtf8(xml)), S_OK);
        m_grid.Reload();
    }
    void clickHeader(int column)
    {
        QHeaderView* header = m_grid.horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    QApplication& m_app = test::guiApp();
    RowsGrid m_grid;
};

const char* kThree = R"(<Rows><Row a="b" b="2"/><Row a="c" b="1"/><Row a="a" b="3"/></Rows>)";

TEST_F(SortGrid, FirstHeaderClickSortsDescendingTheNextAscendingAndTheCurrentRowStays)
{
    m_grid.show();
    clickHeader(0); // no rows: nothing happens
    EXPECT_EQ(m_grid.SortState().direction, SortUnsorted);

    load(kThree);
    EXPECT_EQ(rowNumbers(m_grid), (std::vector<int>{1, 2, 3}));
    m_grid.setCurrentIndex(m_grid.model()->index(1, 0)); // row number 2
    clickHeader(0);
    EXPECT_EQ(m_grid.SortState().direction, SortDescending);
    EXPECT_EQ(m_grid.SortState().column, 0);
    EXPECT_EQ(rowNumbers(m_grid), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(m_grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(m_grid.Row(m_grid.currentIndex().row())->RowNumber(), 2);

    clickHeader(1);
    EXPECT_EQ(m_grid.SortState().direction, SortAscending);
    EXPECT_EQ(m_grid.horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(rowNumbers(m_grid), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(m_grid.Row(m_grid.currentIndex().row())->RowNumber(), 2);

    // A reload keeps the sort.
    m_grid.Reload();
    EXPECT_EQ(rowNumbers(m_grid), (std::vector<int>{2, 1, 3}));
}

TEST_F(SortGrid, HidingAndShowingAColumnRestoresTheWidths)
{
    load(kThree);
    m_grid.show();
    m_grid.LayoutColumns();
    const int width0 = m_grid.columnWidth(0);
    const int width1 = m_grid.columnWidth(1);
    ASSERT_GT(width0, 100);

    ASSERT_TRUE(m_grid.HideColumn(0));
    EXPECT_TRUE(m_grid.isColumnHidden(0));
    EXPECT_EQ(m_grid.columnWidth(1), width0 + width1);
    EXPECT_FALSE(m_grid.HideColumn(1)); // the only one visible
    EXPECT_FALSE(m_grid.isColumnHidden(1));

    ASSERT_TRUE(m_grid.ShowColumn(0));
    EXPECT_FALSE(m_grid.isColumnHidden(0));
    EXPECT_EQ(m_grid.columnWidth(0), width0);
    EXPECT_EQ(m_grid.columnWidth(1), width1);
}

TEST_F(SortGrid, ToolTipShowsALongCellCutAndNothingForTextThatFits)
{
    const QString longText(300, QLatin1Char('w'));
    const QByteArray xml = "<Rows><Row a=\"" + longText.toUtf8() + "\" b=\"short\"/></Rows>";
    load(xml.constData());
    m_grid.show();
    const QPoint first = m_grid.visualRect(m_grid.model()->index(0, 0)).center();
    const QString tip = m_grid.ToolTipTextAt(first);
    EXPECT_EQ(tip.size(), 256);
    EXPECT_TRUE(tip.startsWith(QString(253, QLatin1Char('w'))));
    EXPECT_TRUE(tip.endsWith(QStringLiteral("...")));
    EXPECT_EQ(m_grid.ToolTipTextAt(m_grid.visualRect(m_grid.model()->index(0, 1)).center()), QString());
    EXPECT_EQ(m_grid.ToolTipTextAt(QPoint(5, 190)), QString()); // below the rows
}

TEST_F(SortGrid, DisabledRowTakesNoEditAndTextThatDoesNotParseKeepsTheRows)
{
    load(R"(<Rows><Row a="x" b="1" off="1"/><Row a="y" b="2"/></Rows>)");
    QAbstractItemModel* model = m_grid.model();
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model->setData(model->index(0, 0), QStringLiteral("z")));
    EXPECT_TRUE(model->flags(model->index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(1, 1)) & Qt::ItemIsEditable); // read-only column
    EXPECT_TRUE(model->setData(model->index(1, 0), QStringLiteral("z")));
    EXPECT_EQ(m_grid.GetCellValue(1, 0), QVariant(QStringLiteral("z")));
    EXPECT_EQ(m_grid.GetCellValue(2, 0), QVariant(0)); // outside: the empty value

    EXPECT_NE(m_grid.LoadFromXmlText(QStringLiteral("<Rows><Row")), S_OK);
    EXPECT_EQ(m_grid.GetDescription(), QStringLiteral("CreateXmlDoc() failed!"));
    EXPECT_EQ(m_grid.GetLine(), 68);
    m_grid.Reload();
    EXPECT_EQ(rowNumbers(m_grid), (std::vector<int>{1, 2}));
}

// One column of each column set-up, and a last one whose cells open the multi-line text editor.
class KindsGrid : public CBaseXmlSortGridCtrl
{
public:
    KindsGrid()
    {
        const QStringList headers{"none", "text", "button", "list", "typed", "ip", "lines"};
        InsertReadOnlyColumn(0, headers, 1.0 / 7);
        InsertTextColumn(1, headers, 1.0 / 7);
        InsertButtonColumn(2, headers, 1.0 / 7);
        InsertListColumn(3, headers, 1.0 / 7);
        InsertEditableListColumn(4, headers, 1.0 / 7);
        InsertIpAddressColumn(5, headers, 1.0 / 7);
        InsertTextColumn(6, headers, 1.0 / 7);
    }
    int CellEditorKind(int row, int column) const override
    {
        return column == 6 ? EditorTextVariant : CBaseXmlSortGridCtrl::CellEditorKind(row, column);
    }

protected:
    pugi::xml_node SelectRowSource(pugi::xml_document& document) override { return document.child("Rows"); }
    void FillRow(const pugi::xml_node& node, CTableEntry& entry) override
    {
        for (int c = 0; c < 7; ++c)
            entry.SetValue(c, QString::fromUtf8(node.attribute(("c" + std::to_string(c)).c_str()).value()));
        entry.Info(0)->icon = node.attribute("icon").as_int();
    }
};

TEST(SortGridEditors, EachEditorKindOpensItsEditor)
{
    test::guiApp();
    KindsGrid grid;
    grid.resize(900, 200);
    ASSERT_EQ(
        grid.LoadFromXmlText(QStringLiteral(
            R"(<Rows><Row c0="a" c1="b" c2="press" c3="x" c4="y" c5="10.0.0.1" c6="z" icon="5"/></Rows>)")),
        S_OK);
    grid.Reload();
    grid.show();
    QSignalSpy pressed(&grid, &CBaseGridCtrl::cellButtonClicked);
    const char* expected[] = {nullptr,         "QLineEdit", "QPushButton",
                              "QComboBox",     "QComboBox", "dravon::CVIPAddressCtrl",
                              "QPlainTextEdit"};
    for (int column = 0; column < 7; ++column) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          grid.visualRect(grid.model()->index(0, column)).center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* editor =
            grid.viewport()->findChild<QWidget*>(QStringLiteral("gridEditor%1").arg(1900 + column));
        if (!expected[column]) {
            EXPECT_EQ(editor, nullptr);
            continue;
        }
        ASSERT_TRUE(editor) << column;
        EXPECT_STREQ(editor->metaObject()->className(), expected[column]);
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            EXPECT_EQ(box->isEditable(), column == 4);
        }
        if (auto* button = qobject_cast<QPushButton*>(editor)) {
            button->click();
            ASSERT_EQ(pressed.count(), 1);
            EXPECT_EQ(pressed.at(0).at(1).toInt(), 2);
        }
    }
    // The icon of a cell comes in front of its text.
    EXPECT_EQ(grid.model()->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(16, 16));
    EXPECT_FALSE(grid.model()->index(0, 1).data(Qt::DecorationRole).isValid());
}

TEST(SortGridIcons, SevenSmallPicturesOfOurOwn)
{
    test::guiApp();
    EXPECT_TRUE(GridStateIconPixmap(IconNone).isNull());
    EXPECT_TRUE(GridStateIconPixmap(8).isNull());
    std::vector<QImage> seen;
    for (int kind = IconPen; kind <= IconEmpty; ++kind) {
        const QImage image = GridStateIconPixmap(kind).toImage();
        ASSERT_EQ(image.size(), QSize(16, 16)) << kind;
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0;
        // Kind 7 keeps the room of an icon and shows nothing; the others differ from each other.
        EXPECT_EQ(drawn == 0, kind == IconEmpty) << kind;
        for (const QImage& other : seen) {
            EXPECT_NE(image, other) << kind;
        }
        seen.push_back(image);
    }
}

TEST(SortGridFocus, SelectionIsStrongWhileTheGridHasTheFocus)
{
    test::guiApp();
    QWidget window;
    auto* outside = new QLineEdit(&window);
    auto* grid = new RowsGrid;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(outside);
    layout->addWidget(grid);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    outside->setFocus();
    QSignalSpy gained(grid, &CBaseGridCtrl::gridFocusGained);
    QSignalSpy lost(grid, &CBaseGridCtrl::gridFocusLost);

    grid->setFocus();
    EXPECT_EQ(gained.count(), 1);
    EXPECT_TRUE(grid->HasGridFocus());
    EXPECT_EQ(grid->palette().color(QPalette::Active, QPalette::Highlight), QColor(0, 100, 200));
    outside->setFocus();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(grid->palette().color(QPalette::Active, QPalette::Highlight), QColor(Qt::white));
    EXPECT_EQ(grid->palette().color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::black));
}

} // namespace
} // namespace dravon
