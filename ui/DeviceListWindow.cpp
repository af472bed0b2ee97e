/*
 * Builds the device list's widgets and keeps them in step with m_list, which holds the rows, the
 * selection, the sort and the view state. User actions go to m_list; its viewStateChanged signal
 * comes back to render(), which sets the widgets from that state. Selection runs both ways, so
 * m_syncing stops a change made by render() from being reported back as a user's choice. Model
 * changes mark the cached shared-address marks stale, and two single-shot timers gather bursts of
 * new rows and of column resizes. The device menu and the CSV export work on the same model the
 * table shows.
 */
#include "ui/DeviceListWindow.h"

#include "control/DeviceListDocuments.h"
#include "core/CDeviceListDlg.h"
#include "core/DeviceMenus.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/DeviceCells.h"
#include "ui/DialogUnits.h"
#include "ui/MessageBoxes.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace dravon
{

namespace
{

// The Configure button's mark: a small arrow that says a menu opens.
QIcon menuArrow(const QWidget* w)
{
    // Half the text height, but at least 8 pixels: a font height of 16 gives 8, a height of 12
    // would give 6 and is raised to 8. With a side of 8 the arrow's flat edge lies at y 2.4 and
    // its tip at (4, 6.4). Size and colour are those of the widget at the time of the call.
    const int side = std::max(8, w->fontMetrics().height() / 2);
    QPixmap pixmap(side, side);
    // A new pixmap has undefined pixels, so it is cleared before anything is drawn around or over
    // it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(w->palette().color(QPalette::ButtonText));
    QPainterPath path;
    path.moveTo(0, side * 0.3);
    path.lineTo(side, side * 0.3);
    path.lineTo(side / 2.0, side * 0.8);
    path.closeSubpath();
    p.drawPath(path);
    // The painter must let go of the pixmap before the icon and the second painter read it.
    p.end();
    QIcon icon(pixmap);
    // The disabled face is the same arrow drawn at 40 percent opacity over a transparent ground,
    // so it fades on whatever colour the button has.
    QPixmap grey(pixmap.size());
    grey.fill(Qt::transparent);
    QPainter g(&grey);
    g.setOpacity(0.4);
    g.drawPixmap(0, 0, pixmap);
    g.end();
    icon.addPixmap(grey, QIcon::Disabled);
    return icon;
}

void renderButton(QPushButton* button, const ButtonState& state)
{
    button->setText(state.text);
    button->setEnabled(state.enabled);
    button->setVisible(state.visible);
}

// A hidden widget normally gives up its place in the layout. With this policy the row along the
// bottom keeps its height when render() hides the progress bar and its label, so the table above
// does not change size when a scan starts or ends.
void keepSpaceWhenHidden(QWidget* w)
{
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

} // namespace

DeviceListWindow::DeviceListWindow(CDeviceListDlg& list, QWidget* parent) : QWidget(parent), m_list(list)
{
    m_listLabel = new QLabel(this);
    m_findLabel = new QLabel(this);
    m_findBox = new QLineEdit(this);
    m_findNext = new QPushButton(this);
    m_findPrevious = new QPushButton(this);
    // Kept as a DeviceTable here because connectControls() sets onContextMenu, which the
    // QTableView pointer in m_table does not offer.
    auto* table = new DeviceTable(this);
    m_table = table;
    m_progressLabel = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_status = new QLabel(this);
    m_findStatus = new QLabel(this);
    m_export = new QPushButton(this);
    m_rescan = new QPushButton(this);

    // The order matters: nameParts() creates m_configure, which the sizes, the layout and the
    // connections use, and setUpTable() sets the model, which gives the table the selection model
    // that connectControls() listens to. render() comes last and fills in the texts and states of
    // the finished parts.
    nameParts();
    setUpTable();
    setUpSizes();
    layOut();
    connectControls(*table);
    connectModel();
    render();
}

void DeviceListWindow::nameParts()
{
    m_configure = new QPushButton(this);
    const std::pair<QObject*, const char*> names[] = {
        {m_listLabel, "listLabel"}, {m_findLabel, "findLabel"},         {m_findBox, "findBox"},
        {m_findNext, "findNext"},   {m_findPrevious, "findPrevious"},   {m_table, "devices"},
        {m_progress, "progress"},   {m_progressLabel, "progressLabel"}, {m_export, "export"},
        {m_status, "status"},       {m_findStatus, "findStatus"},       {m_rescan, "rescan"},
        {m_configure, "configure"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));
    // A buddy takes the keyboard focus when the label's mnemonic key is pressed, since a label
    // takes none itself.
    m_listLabel->setBuddy(m_table);
    m_findLabel->setBuddy(m_findBox);
}

void DeviceListWindow::setUpTable()
{
    m_table->setModel(&m_list.model());
    m_table->setItemDelegate(new DeviceDelegate(*this));
    // A view does not own its delegate, and this one is created without a parent. Making the table
    // its parent has it deleted along with the table.
    m_table->itemDelegate()->setParent(m_table);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(true);
    // Tab leaves the list; the arrow keys move within it.
    m_table->setTabKeyNavigation(false);
    // Leads viewport resizes to eventFilter(). The viewport can become narrower without the window
    // being resized, so resizeEvent() alone would miss it.
    m_table->viewport()->installEventFilter(this);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    // The table must not sort by itself: a header click goes to m_list.headerClicked(), and the
    // header's mark is set from m_list.sortMark(). Section -1 below means no column is marked
    // until then.
    m_table->setSortingEnabled(false);
    m_table->verticalHeader()->hide();
    // One text line and six pixels for each row: a font height of 16 gives rows of 22.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setHighlightSections(false);
    // The columns are laid out to fit the list; none takes what is left over on its own.
    header->setStretchLastSection(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The lower limit for a column, both when the user drags it and when code sets its width.
    header->setMinimumSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("W")) * 3);
}

void DeviceListWindow::setUpSizes()
{
    m_progress->setTextVisible(false);
    keepSpaceWhenHidden(m_progress);
    keepSpaceWhenHidden(m_progressLabel);
    // The menu mark sits right of the Configure text.
    m_configure->setIcon(menuArrow(this));
    m_configure->setLayoutDirection(Qt::RightToLeft);

    // Sizes of the template (dialog units), grown where a text needs more.
    m_findBox->setFixedWidth(dluX(this, 120));
    for (QPushButton* b : {m_findNext, m_findPrevious})
        b->setMinimumWidth(dluX(this, 50));
    for (QPushButton* b : {m_rescan, m_configure})
        b->setMinimumWidth(dluX(this, 64));
    m_export->setMinimumWidth(dluX(this, 38));
    // None of them is what Enter presses: the host's window takes no Enter.
    for (QPushButton* b : {m_findNext, m_findPrevious, m_rescan, m_configure, m_export})
        b->setAutoDefault(false);
    m_listLabel->setMinimumWidth(dluX(this, 81));
}

void DeviceListWindow::layOut()
{
    // Anchors of the template: the find bar keeps its place at the top left, the list
    // stretches both ways, the progress bar stretches along the bottom and the buttons keep
    // to the bottom right.
    auto* top = new QHBoxLayout;
    top->addWidget(m_listLabel);
    top->addSpacing(dluX(this, 8));
    top->addWidget(m_findLabel);
    top->addWidget(m_findBox);
    top->addSpacing(dluX(this, 4));
    top->addWidget(m_findNext);
    top->addWidget(m_findPrevious);
    top->addSpacing(dluX(this, 4));
    top->addWidget(m_findStatus);
    top->addStretch(1);
    // Column 0 takes the spare width, so the buttons in columns 1 to 3 stay at the right edge. The
    // progress bar and the status line share cell (1, 0), which works because render() shows the
    // status only while the bar is hidden.
    auto* bottom = new QGridLayout;
    bottom->setVerticalSpacing(dluY(this, 1));
    bottom->addWidget(m_progressLabel, 0, 0);
    bottom->addWidget(m_progress, 1, 0);
    // The status line takes the progress bar's place once a scan is done.
    bottom->addWidget(m_status, 1, 0);
    bottom->addWidget(m_export, 1, 1);
    bottom->addWidget(m_rescan, 1, 2);
    bottom->addWidget(m_configure, 1, 3);
    bottom->setColumnStretch(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(dluY(this, 2));
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);

    // The order a person works in: the list, finding, then the buttons.
    QWidget::setTabOrder(m_table, m_findBox);
    // Each call puts its second widget right after its first, so the chain is built from front to
    // back; another order of calls could break links already made. Export stands left of Rescan on
    // the screen, yet Tab reaches it last.
    QWidget::setTabOrder(m_findBox, m_findNext);
    QWidget::setTabOrder(m_findNext, m_findPrevious);
    QWidget::setTabOrder(m_findPrevious, m_rescan);
    QWidget::setTabOrder(m_rescan, m_configure);
    QWidget::setTabOrder(m_configure, m_export);
}

void DeviceListWindow::connectControls(DeviceTable& table)
{
    QHeaderView* header = m_table->horizontalHeader();
    connect(m_findBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_list.setFindText(text);
        // The find call comes first and the focus is set afterwards, so the user can go on typing
        // whatever the find did to the focus.
        m_findBox->setFocus();
    });
    connect(m_findNext, &QPushButton::clicked, this, [this] { m_list.findNext(); });
    connect(m_findPrevious, &QPushButton::clicked, this, [this] { m_list.findPrevious(); });
    connect(m_rescan, &QPushButton::clicked, this, [this] { m_list.RescanClicked(); });
    connect(m_export, &QPushButton::clicked, this, &DeviceListWindow::exportDeviceList);
    connect(m_configure, &QPushButton::clicked, this, [this] { openDeviceMenu(MenuSource::Button); });
    // The menu is for the selected row, not for the place that was clicked; the mouse position
    // only says where it opens. From the keyboard no position is passed, as openDeviceMenu() takes
    // one from the selected row's cell.
    table.onContextMenu = [this](QContextMenuEvent* event) {
        if (event->reason() == QContextMenuEvent::Keyboard)
            openDeviceMenu(MenuSource::Keyboard);
        else
            openDeviceMenu(MenuSource::Mouse, event->globalPos());
    };
    // A click on the header moves Qt's own sort mark first, so renderSortMark() sets it to what
    // m_list really sorts by. The selected row is read after the sort, when its number may have
    // changed, and is scrolled back into view; -1 means there is none.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        m_list.headerClicked(column);
        renderSortMark();
        const int row = m_list.selectedRow();
        if (row >= 0)
            m_table->scrollTo(m_list.model().index(row, 0));
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // While syncSelection() changes the table, the selection comes from m_list already.
        // Passing it back would report steps in between as choices of the user.
        if (m_syncing)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        m_list.setSelectedRow(rows.isEmpty() ? -1 : rows.first().row());
    });
}

void DeviceListWindow::connectModel()
{
    QHeaderView* header = m_table->horizontalHeader();
    // The marks are only flagged as stale here; sharedMarks() works them out when next asked.
    // Fifty rows inserted before that cost one calculation, not fifty.
    const auto changed = [this] { m_marksDirty = true; };
    DeviceListModel* model = &m_list.model();
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    // Rows arrive one by one during a scan; the columns grow to their texts once per burst.
    m_fitTimer.setSingleShot(true);
    // With an interval of 0 the timer fires once the event loop has dealt with the events that are
    // waiting. Rows inserted in one go restart it, so they lead to a single fit.
    m_fitTimer.setInterval(0);
    connect(&m_fitTimer, &QTimer::timeout, this, [this] {
        // Before the first layout the columns have no widths worth fitting, and layoutColumns()
        // would set them anew anyway.
        if (m_initialised)
            fitColumnsToRows();
    });
    connect(model, &QAbstractItemModel::rowsInserted, &m_fitTimer, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
    connect(&m_list, &CDeviceListDlg::viewStateChanged, this, &DeviceListWindow::render);
    // A width the user sets is kept for the next start.
    m_saveWidthsTimer.setSingleShot(true);
    // Dragging a column edge sends a resize for every step. Each one restarts the timer, so the
    // settings are written once, 300 ms after the last step.
    m_saveWidthsTimer.setInterval(300);
    connect(&m_saveWidthsTimer, &QTimer::timeout, this, &DeviceListWindow::saveColumnWidths);
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // Code that sets widths raises m_layingOut, so what passes here is a resize by the user.
        // From then on m_userWidths makes followViewportWidth() adjust the name column only,
        // instead of laying out every column again.
        if (m_initialised && !m_layingOut) {
            m_userWidths = true;
            m_saveWidthsTimer.start();
        }
    });
    connect(&m_list, &CDeviceListDlg::scanActiveChanged, this, [this](bool active) {
        if (!active)
            m_fitTimer.start(); // the sort may have brought other texts into view
    });
}
DeviceListWindow::~DeviceListWindow() = default;

// Callable from const code such as painting, hence the mutable cache. The reference stays good,
// but its elements are replaced by the first call after a model change, so a pointer to one of
// them must not be kept across such a change.
const std::vector<SharedMark>& DeviceListWindow::sharedMarks() const
{
    if (m_marksDirty) {
        m_marks = findSharedAddresses(m_list.model());
        m_marksDirty = false;
    }
    return m_marks;
}

// Sets every part from the whole view state rather than from what changed, so it can run at any
// time and any number of times with the same outcome.
void DeviceListWindow::render()
{
    const ListViewState& v = m_list.viewState();
    m_listLabel->setText(v.listLabel);
    m_listLabel->setVisible(v.listLabelVisible);
    m_table->setVisible(v.listVisible);
    m_findLabel->setText(v.findLabel);
    m_findLabel->setVisible(v.findLabelVisible);
    m_findBox->setEnabled(v.findBoxEnabled);
    m_findBox->setVisible(v.findBoxVisible);
    renderButton(m_findNext, v.findNext);
    renderButton(m_findPrevious, v.findPrevious);
    renderButton(m_export, v.exportButton);
    renderButton(m_rescan, v.rescan);
    renderButton(m_configure, v.configure);
    // The range goes first because a progress bar ignores a value outside its range: with an old
    // maximum of 100, a position of 200 out of 254 would be lost if it were set before the range.
    m_progress->setRange(v.progress.minimum, v.progress.maximum);
    m_progress->setValue(v.progress.position);
    m_progress->setVisible(v.progress.visible);
    m_progressLabel->setText(v.progressLabel);
    m_progressLabel->setVisible(v.progressLabelVisible);
    m_status->setText(v.statusText);
    m_status->setVisible(!v.progress.visible && !v.statusText.isEmpty());
    // A find text that matches nothing says so beside the box, and the box turns reddish.
    m_findStatus->setText(v.findFailed ? LoadText(TextId::FindNotFound) : QString());
    // Starts from the window's own palette each time, so the reddish ground goes away with the
    // first render after the find no longer fails.
    QPalette findPalette = palette();
    if (v.findFailed)
        findPalette.setColor(QPalette::Base, QColor(255, 220, 220));
    m_findBox->setPalette(findPalette);
    syncSelection();
    renderSortMark();
}

// Brings the table's selection to m_list's row, with -1 for none on both sides. When they already
// agree it does nothing, so a render during a scan does not scroll the list away from where the
// user is looking.
void DeviceListWindow::syncSelection()
{
    const int row = m_list.selectedRow();
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const int shown = selected.isEmpty() ? -1 : selected.first().row();
    if (row == shown)
        return;
    m_syncing = true;
    if (row < 0) {
        m_table->selectionModel()->clearSelection();
    } else {
        const QModelIndex index = m_list.model().index(row, 0);
        // The index names only column 0; the Rows flag extends the selection to the whole row.
        // Without it selectedRows(), which lists fully selected rows only, would come back empty
        // and the next call would see a difference again.
        m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        m_table->scrollTo(index);
    }
    m_syncing = false;
}

void DeviceListWindow::renderSortMark()
{
    const SortMark mark = m_list.sortMark();
    QHeaderView* header = m_table->horizontalHeader();
    const Qt::SortOrder order = mark.descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Column and order are both compared, as a second click on the same column may change the
    // order alone.
    if (header->sortIndicatorSection() != mark.column || header->sortIndicatorOrder() != order)
        header->setSortIndicator(mark.column, order);
}

QMenu* DeviceListWindow::openDeviceMenu(MenuSource source, const QPoint& mousePosition)
{
    const int row = m_list.selectedRow();
    // No device means no menu: the null check below comes before anything is read from it or any
    // menu is created.
    const CEthernetBaseDevice* device = m_list.model().device(row);
    if (!m_list.viewState().builtInMenu || !device)
        return nullptr;
    QPoint position = mousePosition;
    if (source == MenuSource::Keyboard) {
        // visualRect() counts from the viewport, not from the table with its header, so the
        // viewport has to map the point to the screen.
        const QRect cell = m_table->visualRect(m_list.model().index(row, DeviceListModel::ColType));
        position = m_table->viewport()->mapToGlobal(cell.bottomRight());
    } else if (source == MenuSource::Button) {
        // The middle of the button's right edge: (100, 12) for a button 100 wide and 24 high.
        position = m_configure->mapToGlobal(QPoint(m_configure->width(), m_configure->height() / 2));
    }
    const DeviceMenu entries = deviceMenuFor(device->capabilities);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("deviceMenu"));
    menu->setProperty("menuId", static_cast<int>(entries.menuId));
    // The menu deletes itself when it closes, so the returned pointer is good only while the menu
    // is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuEntry& e : entries.entries) {
        if (e.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(LoadText(e.textId));
        action->setEnabled(e.enabled);
        action->setData(e.command);
    }
    // The command runs once the menu has closed: its dialog must not open inside the menu.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        // The number is read now, because the action belongs to a menu that is about to be
        // deleted; the queued call carries its own copy. With this window as the context, the call
        // is dropped if the window is gone by then.
        const uint32_t command = action->data().toUInt();
        QMetaObject::invokeMethod(
            this, [this, command] { (void)m_list.runMenuCommand(command); }, Qt::QueuedConnection);
    });
    // popup() returns at once, unlike exec(), so the caller gets the menu while it is still open.
    menu->popup(position);
    return menu;
}

void DeviceListWindow::exportDeviceList()
{
    QFileDialog dialog(this, LoadText(TextId::ExportTitle));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(LoadText(TextId::ExportFileFilter));
    // The dialog's own words in the control's language (the toolkit's texts are English).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const std::pair<QFileDialog::DialogLabel, uint32_t> labels[] = {
        {QFileDialog::LookIn, TextId::FileDialogLookIn},
        {QFileDialog::FileName, TextId::FileDialogFileName},
        {QFileDialog::FileType, TextId::FileDialogFileType},
        {QFileDialog::Accept, TextId::FileDialogSave},
        {QFileDialog::Reject, TextId::Cancel}};
    for (const auto& [label, id] : labels)
        dialog.setLabelText(label, LoadText(id));
    // A name typed without an extension gets this one: "list" becomes "list.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("Export.csv"));
    // Events go on being handled while the dialog is open. The model is read only after it closes,
    // so the file holds the list as it is then, not as it was when the button was pressed.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString message;
    // A successful export ends silently; any result other than S_OK brings up the message.
    if (WriteExportFile(m_list.model(), dialog.selectedFiles().first(), &message) != S_OK)
        showMessageBox(this, message);
}

} // namespace dravon
