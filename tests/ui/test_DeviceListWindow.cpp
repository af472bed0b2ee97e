// The device list window driven like a user does, over a control whose list holds devices
// made in the test.
#include "control/CDravonCtrl.h"
#include "platform/SettingsStore.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DeviceListWindow.h"
#include "ui/DialogUnits.h"
#include "ui/DravonControlWidget.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace dravon;
using dravon::test::ScriptedDevice;

namespace
{

// Drives a real DravonControlWidget with mouse, keys and events and checks what its list window
// then shows, draws or opens. No network is involved: the fixture replaces the start and stop
// functions of the DCP scan, remembers the target that the control passes in, and scan() sends
// made-up devices to that target as messages. Most tests call scanPlant() first and then refer to
// its five devices by row number. Settings go to a temporary directory, and the fixture resets
// language, environment and stores after each test. The text conversion test at the end of the
// window tests needs no window at all.
struct Made {
    Protocol protocol;
    MacAddress mac;
    QString name;
    uint32_t ip;
    uint32_t caps;
};

class ListWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::guiApp();
        ASSERT_TRUE(m_settings.isValid());
        // The directory is set and the process stores are dropped before the widget is built, so
        // that it reads its settings from the empty temporary directory and not from an earlier
        // test or the user's own.
        qputenv(SettingsStore::kDirVariable, m_settings.path().toUtf8());
        SettingsStore::resetProcessStores();
        // Set anew for each test, because one of them clears it to provoke a message. With only
        // this protocol chosen, the replaced DCP functions are enough to run a scan.
        UsedProtocols() = ProtoDcp;
        ControlBackends backends;
        // Starting does nothing but keep the target and report success. The scan then stays active
        // until something sends WM_SCAN_FINISHED, which lets tests look at the window in the
        // middle of a scan.
        backends.scans.startDcp = [this](const TargetRef& w, uint32_t, uint32_t, uint32_t,
                                         std::shared_ptr<const DeviceDescriptionLookup>) {
            m_window = w;
            return true;
        };
        // Stopping reports the end of the scan at once, from inside the call. The comma expression
        // sends the message and then returns true.
        backends.scans.stopDcp = [this] { return m_window.send(WM_SCAN_FINISHED, 0, ScanTagDcp), true; };
        widget = std::make_unique<DravonControlWidget>(std::move(backends), nullptr);
        widget->resize(1100, 420);
        widget->show();
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
        window = widget->listWindow();
        table = window->table();
    }
    void TearDown() override
    {
        // A menu that a failed assertion left open is closed while the window it belongs to still
        // exists. The widget goes next, before the settings directory is taken away from under it.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        widget.reset();
        (void)SetLanguage(LCID_ENGLISH);
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

    // A finished scan that found these devices; the first one ends up in row 0.
    void scan(const std::vector<Made>& devices)
    {
        uint32_t running = 0;
        ASSERT_EQ(widget->control().control()->StartScan(5000, &running), S_OK);
        // Devices are sent last to first because a newly found one lands above those already
        // listed. In the plant, "pump-A1" is sent first and is pushed down to row 4, while
        // "press-1" comes last and stays in row 0.
        for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
            auto d = std::make_unique<ScriptedDevice>(it->protocol, 0, it->ip);
            d->macAddress = it->mac;
            d->deviceName = it->name;
            d->capabilities = it->caps;
            m_window.send(Message{WM_DEVICE_FOUND, 0, 0, std::move(d)});
        }
        // Without this message the scan would count as running, and the window would stay in its
        // scanning state for the rest of the test.
        m_window.send(WM_SCAN_FINISHED, 0, ScanTagDcp);
        ASSERT_FALSE(list().IsScanActive());
    }
    // The plant of most tests.
    void scanPlant()
    {
        scan({{Protocol::Dcp, {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01}, "press-1", 0x0A010014, 0x0F},
              {Protocol::Dcp, {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x02}, "", 0x0A010015, 0x0F},
              {Protocol::Dcp, {0x00, 0x0E, 0xCF, 0xA1, 0x00, 0x03}, "press-3", 0x0A010014, 0x0F},
              {Protocol::Vintrel, {0x00, 0x30, 0xDE, 0x00, 0x00, 0x04}, "gateway", 0x0A010040, 0x05},
              {Protocol::VintrelV2, {0x00, 0x30, 0xDE, 0x00, 0x01, 0x05}, "pump-A1", 0x0A010050, 0x14}});
    }
    CDeviceListDlg& list() const { return window->list(); }
    template <typename T> T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // Reads the selection the user sees in the table, -1 for none. list().selectedRow() asks the
    // list behind it, so a test can check that the two agree.
    int shownRow() const
    {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    QPoint cellCentre(int row, int column) const
    {
        return table->visualRect(table->model()->index(row, column)).center();
    }
    void clickRow(int row) { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre(row, 0)); }
    void clickHeader(int column)
    {
        QHeaderView* h = table->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 4, h->height() / 2));
    }
    // Takes the texts in the present row order, so it shows the effect of sorting.
    QStringList names() const
    {
        QStringList out;
        for (int r = 0; r < list().model().size(); ++r)
            out << list().model().text(r, DeviceListModel::ColName);
        return out;
    }
    // Null when no popup is open, and also when the open popup is not a menu.
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    static void closeMenu()
    {
        if (QMenu* m = openMenu())
            m->close();
        QApplication::processEvents();
    }
    // The menu from each of the three ways; null where none opened.
    std::vector<QMenu*> menusFromMouseKeyAndButton()
    {
        // Each menu is closed before the next way is tried, so the returned pointers may only be
        // compared with null. A test that wants to look into a menu has to open it again.
        std::vector<QMenu*> menus;
        // The window system turns a right click and the menu key into these events.
        const QPoint at = cellCentre(std::max(list().selectedRow(), 0), 2);
        // The synthetic click does not produce a context menu event by itself, so the event is
        // sent separately afterwards, at the same place.
        QTest::mouseClick(table->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent mouse(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &mouse);
        menus.push_back(openMenu());
        closeMenu();
        // The keyboard event goes to the table itself, not to its viewport as the mouse event
        // does.
        table->setFocus();
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), table->mapToGlobal(QPoint()));
        QApplication::sendEvent(table, &key);
        menus.push_back(openMenu());
        closeMenu();
        QTest::mouseClick(child<QPushButton>("configure"), Qt::LeftButton);
        menus.push_back(openMenu());
        closeMenu();
        return menus;
    }

    // Declared before the widget and so destroyed after it: the directory is still there while the
    // widget is taken down, even if TearDown() did not get to it.
    QTemporaryDir m_settings;
    // Filled when a scan starts, so messages can be sent through it only after StartScan().
    TargetRef m_window;
    std::unique_ptr<DravonControlWidget> widget;
    // This pointer and table belong to the widget and dangle once it is reset. A test that builds
    // a second widget must fetch them from that one.
    DeviceListWindow* window = nullptr;
    QTableView* table = nullptr;
};

TEST_F(ListWindowTest, EachDeviceGetsTheMenuOfItsCapabilitiesFromMouseKeyAndButton)
{
    scanPlant();
    // Rows 3 and 0 get the same menu, 203, and differ only in what is enabled: capabilities 0x05
    // leave the last two entries grey, 0x0F enables all four. The V2 device in row 4 gets another
    // menu, 215, with entries of its own.
    const struct {
        int row;
        int menuId;
        std::vector<std::pair<QString, bool>> items; // text, enabled; separators left out
    } cases[] = {
        {3,
         203,
         {{"&Signal", true},
          {"Set &IP Address...", true},
          {"Set &Device Name...", false},
          {"Reset to &factory defaults ...", false}}},
        {0,
         203,
         {{"&Signal", true},
          {"Set &IP Address...", true},
          {"Set &Device Name...", true},
          {"Reset to &factory defaults ...", true}}},
        {4, 215, {{"&Signal", true}, {"Start Configuration...", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row);
        clickRow(c.row);
        ASSERT_EQ(list().selectedRow(), c.row);
        const std::vector<QMenu*> menus = menusFromMouseKeyAndButton();
        for (size_t way = 0; way < menus.size(); ++way) {
            ASSERT_NE(menus[way], nullptr) << "row " << c.row << " way " << way;
        }
        // The menus collected above are closed already, so one is opened afresh to read its
        // entries.
        clickRow(c.row);
        QTest::mouseClick(child<QPushButton>("configure"), Qt::LeftButton);
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->property("menuId").toInt(), c.menuId);
        std::vector<std::pair<QString, bool>> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items.emplace_back(a->text(), a->isEnabled());
        EXPECT_EQ(items, c.items) << "row " << c.row;
        closeMenu();
    }
}

TEST_F(ListWindowTest, WithTheBuiltInMenuOffNoWayOpensAMenu)
{
    scanPlant();
    clickRow(0);
    Kelmar::IDravonControl2* c = widget->control().control();
    ASSERT_EQ(c->EnableBuiltInMenu(Kelmar::VARIANT_FALSE), S_OK);
    for (QMenu* m : menusFromMouseKeyAndButton())
        EXPECT_EQ(m, nullptr);
    // Switching the menu on again proves that the nulls above came from the switch and not from
    // events that missed their target.
    ASSERT_EQ(c->EnableBuiltInMenu(Kelmar::VARIANT_TRUE), S_OK);
    for (QMenu* m : menusFromMouseKeyAndButton())
        EXPECT_NE(m, nullptr);
}

TEST_F(ListWindowTest, FindingIsIncrementalInAnyColumnAndLetterCaseAndWrapsAround)
{
    scanPlant();
    clickRow(0);
    auto* box = child<QLineEdit>("findBox");
    box->setFocus();
    // The search runs while typing, without a button. Lower case "a1" has to find the upper case
    // "A1" in 00-0E-CF-A1-00-03.
    QTest::keyClicks(box, QStringLiteral("a1"));
    // The MAC text with the byte A1; the current row is tested first, so "a1" stays there.
    EXPECT_EQ(shownRow(), 2);
    EXPECT_TRUE(box->hasFocus());
    // Find next starts behind the current row, otherwise it would stop at row 2 again. The hits
    // are rows 2 and 4, so the steps go 2, 4, round to 2, and back to 4.
    QTest::mouseClick(child<QPushButton>("findNext"), Qt::LeftButton);
    EXPECT_EQ(shownRow(), 4); // "pump-A1"
    QTest::mouseClick(child<QPushButton>("findNext"), Qt::LeftButton);
    EXPECT_EQ(shownRow(), 2); // round past the end
    QTest::mouseClick(child<QPushButton>("findPrevious"), Qt::LeftButton);
    EXPECT_EQ(shownRow(), 4); // round past the start
    EXPECT_EQ(list().selectedRow(), 4);
    box->clear();
    // With nothing to look for the button is disabled, but the row found last stays selected.
    EXPECT_FALSE(child<QPushButton>("findNext")->isEnabled());
    EXPECT_EQ(shownRow(), 4);
}

TEST_F(ListWindowTest, FindNextOnAListOfOneRowKeepsTheSelection)
{
    scan({{Protocol::Dcp, {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01}, "press-1", 0x0A010014, 0x0F}});
    clickRow(0);
    child<QLineEdit>("findBox")->setText(QStringLiteral("press"));
    // In both directions the search comes round to the only row. That counts as a hit, so the
    // status stays empty.
    QTest::mouseClick(child<QPushButton>("findNext"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("findPrevious"), Qt::LeftButton);
    EXPECT_EQ(shownRow(), 0);
    EXPECT_TRUE(child<QLabel>("findStatus")->text().isEmpty());
    // A text found nowhere says so and leaves no row looking like a hit; clearing it brings
    // the row back into view.
    child<QLineEdit>("findBox")->setText(QStringLiteral("zz"));
    QTest::mouseClick(child<QPushButton>("findNext"), Qt::LeftButton);
    EXPECT_EQ(shownRow(), -1);
    EXPECT_EQ(child<QLabel>("findStatus")->text(), "Not found");
    child<QLineEdit>("findBox")->clear();
    EXPECT_EQ(shownRow(), 0);
    EXPECT_TRUE(child<QLabel>("findStatus")->text().isEmpty());
}

TEST_F(ListWindowTest, HeaderClicksSortByNameBothWaysAndVendorIdSortsByNothing)
{
    scanPlant();
    QHeaderView* h = table->horizontalHeader();
    EXPECT_EQ(h->sortIndicatorSection(), -1);
    clickHeader(DeviceListModel::ColName);
    // The low part of the key names the sort criterion and the top bit the direction: a second
    // click on the same header turns 4 into 0x80000004.
    EXPECT_EQ(list().sortKey(), 4u);
    EXPECT_EQ(h->sortIndicatorSection(), DeviceListModel::ColName);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    const QStringList ascending = names();
    // A device without a name is sorted by the text shown in its place, which comes before
    // "gateway".
    EXPECT_EQ(ascending.first(), "- not set -");
    EXPECT_EQ(ascending.last(), "pump-A1");
    clickHeader(DeviceListModel::ColName);
    EXPECT_EQ(list().sortKey(), 0x80000004u);
    EXPECT_EQ(h->sortIndicatorSection(), DeviceListModel::ColName);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    QStringList reversed = ascending;
    // Descending order is the exact mirror only because the five shown names all differ; equal
    // names could keep their order among themselves.
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(names(), reversed);
    // A column that does not sort shows no mark.
    clickHeader(DeviceListModel::ColVendorId);
    EXPECT_EQ(list().sortKey(), 0u);
    EXPECT_EQ(h->sortIndicatorSection(), -1);
    EXPECT_EQ(names(), reversed); // nothing compares unequal: the order stays
}

TEST_F(ListWindowTest, ARowWhoseAddressAnotherDeviceUsesSaysWhoInItsToolTip)
{
    scanPlant();
    // Hides the tip of an earlier call first, so that an old text is not taken for the answer. The
    // tip is HTML, and the conversion leaves the words the user reads. An empty result means that
    // no tip came up.
    const auto tipAt = [&](int row, int column) {
        QToolTip::hideText();
        QHelpEvent event(QEvent::ToolTip, cellCentre(row, column),
                         table->viewport()->mapToGlobal(cellCentre(row, column)));
        QApplication::sendEvent(table->viewport(), &event);
        return QToolTip::isVisible() ? QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText()
                                     : QString();
    };
    EXPECT_EQ(tipAt(0, DeviceListModel::ColIp), "IP address 10.1.0.20 is also used by 00-0E-CF-A1-00-03");
    // The hint belongs to the whole row: it comes up over the MAC column as well as over the
    // address, and each of the two rows names the other.
    EXPECT_EQ(tipAt(2, DeviceListModel::ColMac), "IP address 10.1.0.20 is also used by 00-0E-CF-10-00-01");
    // A row that shares nothing keeps the plain cell text.
    EXPECT_EQ(tipAt(1, DeviceListModel::ColIp), "10.1.0.21");
}

TEST_F(ListWindowTest, ANamelessDeviceShowsNotSetInGreyUntilItHasAName)
{
    scanPlant();
    clickRow(4); // keep the rows of interest unselected
    // Finds the darkest pixel of the name cell as drawn, from 0 for black to 255 for white. Two
    // pixels are cut off on each side so that lines at the cell's edge do not count as text.
    const auto darkest = [&](int row) {
        QRect cell =
            table->visualRect(table->model()->index(row, DeviceListModel::ColName)).adjusted(2, 2, -2, -2);
        const QImage image = table->viewport()->grab(cell).toImage();
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    EXPECT_EQ(list().model().text(1, DeviceListModel::ColName), "- not set -");
    // Grey text: darker than the white list, far lighter than black text.
    EXPECT_GE(darkest(1), 90);
    EXPECT_LT(darkest(1), 200);
    EXPECT_LT(darkest(0), 60);
    // Writing to the device does not tell the table anything; refreshNameAndAddress() has to
    // follow for the cell to be drawn with its new name.
    list().model().device(1)->deviceName = QStringLiteral("press-2");
    list().model().refreshNameAndAddress(1);
    EXPECT_LT(darkest(1), 60);
}

TEST_F(ListWindowTest, ALanguageSwitchRewritesTheOpenWindowAndHiddenElementsStayEmpty)
{
    // The find group is hidden before the switch, because rewriting all labels must not give text
    // back to a hidden element.
    ASSERT_EQ(
        widget->control().control()->ShowControlElement(Kelmar::enGroupFindInList, Kelmar::VARIANT_FALSE),
        S_OK);
    ASSERT_TRUE(widget->SetLanguage(LCID_GERMAN));
    EXPECT_EQ(child<QPushButton>("rescan")->text(), "Geräte &suchen");
    EXPECT_EQ(child<QPushButton>("configure")->text(), "&Konfigurieren");
    EXPECT_EQ(child<QLabel>("listLabel")->text(), "&Gefundene Geräte");
    EXPECT_EQ(table->model()->headerData(2, Qt::Horizontal).toString(), "Gerätename");
    EXPECT_EQ(child<QPushButton>("findNext")->text(), "");
    EXPECT_FALSE(child<QLineEdit>("findBox")->isVisible());
    uint32_t running = 0;
    // Nothing ends this scan, so the button keeps its second role as the stop button. The switch
    // back to English below must keep that role and not return to the label for searching.
    ASSERT_EQ(widget->control().control()->StartScan(5000, &running), S_OK);
    EXPECT_EQ(child<QPushButton>("rescan")->text(), "Suche &stoppen");
    EXPECT_TRUE(child<QProgressBar>("progress")->isVisible());
    ASSERT_TRUE(widget->SetLanguage(LCID_ENGLISH));
    EXPECT_EQ(child<QPushButton>("rescan")->text(), "&Stop Searching");
    EXPECT_EQ(child<QLabel>("progressLabel")->text(), "Device scan in progress...");
}

TEST_F(ListWindowTest, TheStatusLineSpeaksTheLanguageSwitchedTo)
{
    scanPlant();
    auto* status = child<QLabel>("status");
    EXPECT_EQ(status->text(), "5 devices found");
    ASSERT_TRUE(widget->SetLanguage(LCID_GERMAN));
    EXPECT_EQ(status->text(), "5 Geräte gefunden");
    // What a dialog told there is said again in the new language too.
    list().setStatusLine([] { return LoadText(TextId::OutcomeNothingToSend).arg(QStringLiteral("X")); });
    EXPECT_EQ(status->text(), "Nichts gesendet: X hat diese Werte bereits.");
    ASSERT_TRUE(widget->SetLanguage(LCID_ENGLISH));
    // Nobody sets the line between these checks. The list was given a function instead of a
    // finished text, so each switch can call it again and get the sentence in the new language.
    EXPECT_EQ(status->text(), "Nothing sent: X already holds these values.");
}

TEST_F(ListWindowTest, ANameOrAddressSetTemporarilySaysSoInItsCellAndToolTip)
{
    scanPlant();
    // Row 3 shares nothing with another row (a shared value's tool tip would come first).
    const auto tipAt = [&](int row, int column) {
        QToolTip::hideText();
        QHelpEvent event(QEvent::ToolTip, cellCentre(row, column),
                         table->viewport()->mapToGlobal(cellCentre(row, column)));
        QApplication::sendEvent(table->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Asks the delegate for the width it needs to draw a cell. The mark is drawn in addition to
    // the cell's text and is not part of the model's text, so its presence is measured through the
    // width.
    const auto shown = [&](int row, int column) {
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.font = table->font();
        option.fontMetrics = table->fontMetrics();
        return table->itemDelegate()->sizeHint(option, table->model()->index(row, column)).width();
    };
    const int nameWidth = shown(3, DeviceListModel::ColName);
    const int ipWidth = shown(3, DeviceListModel::ColIp);
    // The blank in front belongs to the mark; without it the widths below would not add up
    // exactly.
    const int mark = table->fontMetrics().horizontalAdvance(QStringLiteral(" (temporary)"));
    list().model().device(3)->nameTemporary = true;
    list().model().refreshNameAndAddress(3);
    EXPECT_EQ(shown(3, DeviceListModel::ColName), nameWidth + mark);
    // Only the name is marked so far, so the address cell must not have grown.
    EXPECT_EQ(shown(3, DeviceListModel::ColIp), ipWidth);
    EXPECT_EQ(tipAt(3, DeviceListModel::ColName),
              "Set temporarily by this program: the device forgets it at its next restart.");
    list().model().device(3)->addressTemporary = true;
    // No refresh is needed before this check, since the delegate is asked directly and looks at
    // the device's present state.
    EXPECT_EQ(shown(3, DeviceListModel::ColIp), ipWidth + mark);
    // The list's own text (find, export) is the device's value alone.
    EXPECT_EQ(list().model().text(3, DeviceListModel::ColName), "gateway");
}

TEST_F(ListWindowTest, ResizingKeepsTheButtonsBottomRightAndStretchesListBarAndNameColumn)
{
    scanPlant();
    uint32_t running = 0;
    ASSERT_EQ(widget->control().control()->StartScan(5000, &running), S_OK); // the bar shows
    ASSERT_EQ(widget->control().control()->ShowControlElement(Kelmar::enButtonExport, Kelmar::VARIANT_TRUE),
              S_FALSE);
    QApplication::processEvents();
    // Measures from the window's lower right corner to that of the child. QRect's right() and
    // bottom() lie one pixel inside the edge, so the result is one more than the real gap, equally
    // before and after resizing.
    const auto fromRightBottom = [&](const char* name) {
        const QRect r = child<QWidget>(name)->geometry();
        return QPoint(window->width() - r.right(), window->height() - r.bottom());
    };
    const QPoint rescan = fromRightBottom("rescan");
    const QPoint configure = fromRightBottom("configure");
    const QPoint exportButton = fromRightBottom("export");
    const QPoint findBox = child<QWidget>("findBox")->pos();
    const int listWidth = table->width();
    const int barWidth = child<QWidget>("progress")->width();
    const int nameColumn = table->horizontalHeader()->sectionSize(DeviceListModel::ColName);
    // The window grows by 300 by 100. Buttons must keep their distance to the lower right, the
    // find box its place at the upper left origin, and the list and the bar must take the full
    // 300.
    widget->resize(widget->width() + 300, widget->height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(fromRightBottom("rescan"), rescan);
    EXPECT_EQ(fromRightBottom("configure"), configure);
    EXPECT_EQ(fromRightBottom("export"), exportButton);
    EXPECT_EQ(child<QWidget>("findBox")->pos(), findBox);
    EXPECT_EQ(table->width(), listWidth + 300);
    EXPECT_EQ(child<QWidget>("progress")->width(), barWidth + 300);
    // The name column takes most of the new room: the list still fits without a scroll bar.
    EXPECT_GT(table->horizontalHeader()->sectionSize(DeviceListModel::ColName), nameColumn + 150);
    // The columns together must fit into the visible width, so the name column may not take more
    // than the list has gained.
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
}

TEST_F(ListWindowTest, TheListsMessageOpensAfterItsHandlerWithTheCaptionAndIconOfItsKind)
{
    // With no protocol selected, the click on the search button cannot start a scan and leads to
    // the message instead. SetUp() restores the selection for the next test.
    UsedProtocols() = 0;
    test::MessageBoxWatcher watcher;
    QTest::mouseClick(child<QPushButton>("rescan"), Qt::LeftButton);
    EXPECT_TRUE(watcher.boxes.empty()); // not from inside the click
    // Waiting runs the event loop, which both the delayed box and the watcher's timer need in
    // order to act.
    ASSERT_TRUE(watcher.waitFor(1));
    EXPECT_EQ(watcher.boxes[0].text, "No search protocol available!");
    EXPECT_EQ(watcher.boxes[0].caption, "Dravon");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(list().IsScanActive());
}

TEST(VisibleDeviceText, ControlCharactersAreDrawnAsSymbolsNeverActedOn)
{
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"plain", QStringLiteral("press-1"), QStringLiteral("press-1")},
        {"escape sequence", QStringLiteral("a\x1b[31mred"), QString::fromUtf8("a\u241b[31mred")},
        {"line break and tab", QStringLiteral("one\ntwo\tthree\r"),
         QString::fromUtf8("one\u240atwo\u2409three\u240d")},
        {"nul and delete", QString(QChar(0)) + QStringLiteral("x\x7f"), QString::fromUtf8("\u2400x\u2421")},
        {"C1 control", QString(QChar(char16_t(0x9B))) + QStringLiteral("2J"), QStringLiteral("\\u009B2J")},
        {"right-to-left override", QString(QChar(char16_t(0x202E))) + QStringLiteral("gpj.exe"),
         QStringLiteral("\\u202Egpj.exe")},
        {"umlauts stay", QString::fromUtf8("Pumpe-Süd"), QString::fromUtf8("Pumpe-Süd")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visibleDeviceText(c.in), c.out) << c.name;
}

TEST_F(ListWindowTest, AtTheHostsSizeMacNameAndAddressAreReadableAndNothingScrollsSideways)
{
    // The control's area in the host's main window when it opens: the template's size, or what
    // the list asks for when that is more.
    widget->resize(widget->sizeHint().expandedTo(QSize(dluX(widget.get(), 355), dluY(widget.get(), 212))));
    // The new size reaches the columns through layout and resize events, so these have to run
    // before anything is measured.
    QApplication::processEvents();
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the empty list scrolls sideways";
    const QString longName = QStringLiteral("station-") + QString(185, QChar(u'x'));
    // More rows than the list shows: the vertical scroll bar takes its room from the columns.
    std::vector<Made> plant = {
        {Protocol::Dcp, {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01}, longName, 0xFFFFFFFEu, 0x0F}};
    // Forty more rows, each with its own MAC and IP address. A shared address would put the hint
    // about the other device into the tool tip, where the long name is expected below.
    for (uint8_t i = 0; i < 40; ++i)
        plant.push_back(
            {Protocol::VintrelV2, {0x00, 0x30, 0xDE, 0x00, 0x01, i}, "pump-A1", 0x0A010050u + i, 0x14});
    scan(plant);
    QApplication::processEvents();
    // An assertion and not a mere expectation: without the vertical bar the next check would not
    // show whether the columns make room for it.
    ASSERT_TRUE(table->verticalScrollBar()->isVisible());
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the list scrolls sideways";
    QHeaderView* h = table->horizontalHeader();
    const QFontMetrics fm(table->font());
    EXPECT_GE(h->sectionSize(DeviceListModel::ColMac),
              fm.horizontalAdvance(QStringLiteral("00-0E-CF-10-00-01")));
    EXPECT_GE(h->sectionSize(DeviceListModel::ColIp),
              fm.horizontalAdvance(QStringLiteral("255.255.255.254")));
    // The name has the widest share; cut, it ends in "…".
    for (int c = 0; c < DeviceListModel::kColumns; ++c) {
        // The name column is not compared with itself; it has to be at least as wide as each of
        // the others.
        if (c != DeviceListModel::ColName) {
            EXPECT_GE(h->sectionSize(DeviceListModel::ColName), h->sectionSize(c)) << c;
        }
    }
    EXPECT_GE(h->sectionSize(DeviceListModel::ColName), fm.horizontalAdvance(QStringLiteral("station-xxxx")));
    // The whole name shows when the pointer rests on the cut one.
    QToolTip::hideText();
    const QPoint at = table->visualRect(table->model()->index(0, DeviceListModel::ColName)).center();
    QHelpEvent hover(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &hover);
    ASSERT_TRUE(QToolTip::isVisible());
    // The cell is cut, but the tip has to hold all 193 characters: "station-" and 185 times x.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), longName);
    EXPECT_EQ(child<QLabel>("status")->text(), "41 devices found");
    EXPECT_TRUE(child<QLabel>("status")->isVisible());
}

TEST_F(ListWindowTest, TheKeyboardLeavesTheListWithTabAndOpensTheRowsMenuWithShiftF10)
{
    scanPlant();
    clickRow(2);
    table->setFocus();
    // A table view can use Tab to step from cell to cell. Here it must leave the table, or a
    // keyboard user would never get to the find box.
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(child<QLineEdit>("findBox")->hasFocus());
    // The tab order: list, find box, find buttons, Search, Configure.
    child<QLineEdit>("findBox")->setText(QStringLiteral("press"));
    // The find box was filled first because an empty one disables the find buttons, and Tab passes
    // over disabled widgets.
    std::vector<QString> order;
    for (int i = 0; i < 4; ++i) {
        // Each Tab goes to the widget that has the focus at that moment, so the loop walks along
        // the chain from the find box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(order, (std::vector<QString>{"findNext", "findPrevious", "rescan", "configure"}));

    // Both keys must open the menu; the row is clicked and the focus put back each time, since the
    // menu before it may have changed them.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
        clickRow(2);
        table->setFocus();
        QTest::keyClick(table, key, modifiers);
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr) << key;
        // At the row, not somewhere else on the screen.
        const QRect row =
            table->visualRect(table->model()->index(list().selectedRow(), DeviceListModel::ColType));
        const QPoint corner = table->viewport()->mapToGlobal(row.bottomRight());
        // The distance is the sum of the horizontal and vertical offsets from the lower right
        // corner of the type cell. Two row heights leave some room for how the menu is placed.
        EXPECT_LE((menu->pos() - corner).manhattanLength(), 2 * row.height()) << key;
        closeMenu();
    }
}

TEST_F(ListWindowTest, ColumnWidthsTheUserSetAreThereAtTheNextStart)
{
    scanPlant();
    QHeaderView* h = table->horizontalHeader();
    h->resizeSection(DeviceListModel::ColType, 170);
    QTest::qWait(500); // the widths are kept once the user has let go
    // The first window and the stores in memory both have to go. The second window can then know
    // the width only from what was written to the settings directory.
    widget.reset();
    SettingsStore::resetProcessStores();
    // Empty back ends will do, because no scan is started here. The size equals that of SetUp(),
    // so the restored width is compared under the same conditions.
    widget = std::make_unique<DravonControlWidget>(ControlBackends{}, nullptr);
    widget->resize(1100, 420);
    widget->show();
    QApplication::processEvents();
    EXPECT_EQ(widget->listWindow()->table()->horizontalHeader()->sectionSize(DeviceListModel::ColType), 170);
}

} // namespace
