#include "ui/DeviceListWindow.h"

#include "control/DeviceListDocuments.h"
#include "core/CDeviceListDlg.h"
#include "core/DeviceMenus.h"
#include "strings/Language.h"
#include "ui/DialogUnits.h"
#include "ui/MessageBoxes.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>

namespace dravon
{

namespace
{

// Initial column widths in percent of the list's width; the last column takes the rest.
constexpr std::array<int, DeviceListModel::kColumns> kColumnPercent = {20, 12, 15, 18, 10, 10, 10, 5};

// The list's context menu comes from the mouse, the keyboard's menu key or Shift+F10.
class DeviceTable : public QTableView
{
public:
    using QTableView::QTableView;
    std::function<void(QContextMenuEvent*)> onContextMenu;
    int columnHint(int column) const { return sizeHintForColumn(column); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (onContextMenu)
            onContextMenu(event);
    }
};

// Draws the name of a nameless device in grey and marks a shared address or
// name with a warning sign and a tool tip that says who else uses it.
class DeviceDelegate : public QStyledItemDelegate
{
public:
    explicit DeviceDelegate(const DeviceListWindow& window) : QStyledItemDelegate(nullptr), m_window(window)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Grey, and readable: the button colour itself is close to white on a white list.
        if (index.data(DeviceListModel::NotSetRole).toBool())
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::PlaceholderText));
        const SharedMark* mark = markOf(index);
        const bool marked =
            mark && ((index.column() == DeviceListModel::ColIp && !mark->ipSharedWith.isEmpty()) ||
                     (index.column() == DeviceListModel::ColName && !mark->nameSharedWith.isEmpty()));
        if (marked) {
            const QStyle* style = option->widget ? option->widget->style() : nullptr;
            if (style) {
                option->icon = style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, option->widget);
                option->features |= QStyleOptionViewItem::HasDecoration;
                const int side = option->fontMetrics.height();
                option->decorationSize = QSize(side, side);
            }
        }
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        const SharedMark* mark = markOf(index);
        if (event->type() == QEvent::ToolTip && mark && mark->any()) {
            const auto* model = qobject_cast<const DeviceListModel*>(index.model());
            const int row = index.row();
            const CEthernetBaseDevice* d = model ? model->device(row) : nullptr;
            if (d) {
                QToolTip::showText(event->globalPos(), SharedAddressText(*mark, d->ipText(), d->deviceName),
                                   view, view->visualRect(index));
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    const SharedMark* markOf(const QModelIndex& index) const
    {
        const auto& marks = m_window.sharedMarks();
        const auto row = static_cast<size_t>(index.row());
        return row < marks.size() && marks[row].any() ? &marks[row] : nullptr;
    }

    const DeviceListWindow& m_window;
};

// The Configure button's mark: a small arrow that says a menu opens.
QIcon menuArrow(const QWidget* w)
{
    const int side = std::max(8, w->fontMetrics().height() / 2);
    QPixmap pixmap(side, side);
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
    p.end();
    QIcon icon(pixmap);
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
    auto* table = new DeviceTable(this);
    m_table = table;
    m_progressLabel = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_export = new QPushButton(this);
    m_rescan = new QPushButton(this);
    m_configure = new QPushButton(this);
    const std::pair<QObject*, const char*> names[] = {
        {m_listLabel, "listLabel"}, {m_findLabel, "findLabel"},         {m_findBox, "findBox"},
        {m_findNext, "findNext"},   {m_findPrevious, "findPrevious"},   {m_table, "devices"},
        {m_progress, "progress"},   {m_progressLabel, "progressLabel"}, {m_export, "export"},
        {m_rescan, "rescan"},       {m_configure, "configure"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));
    m_listLabel->setBuddy(m_table);
    m_findLabel->setBuddy(m_findBox);

    m_table->setModel(&m_list.model());
    m_table->setItemDelegate(new DeviceDelegate(*this));
    m_table->itemDelegate()->setParent(m_table);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(true);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setSortingEnabled(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("W")) * 3);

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
    m_listLabel->setMinimumWidth(dluX(this, 81));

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
    top->addStretch(1);
    auto* bottom = new QGridLayout;
    bottom->setVerticalSpacing(dluY(this, 1));
    bottom->addWidget(m_progressLabel, 0, 0);
    bottom->addWidget(m_progress, 1, 0);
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

    connect(m_findBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_list.setFindText(text);
        m_findBox->setFocus();
    });
    connect(m_findNext, &QPushButton::clicked, this, [this] { m_list.findNext(); });
    connect(m_findPrevious, &QPushButton::clicked, this, [this] { m_list.findPrevious(); });
    connect(m_rescan, &QPushButton::clicked, this, [this] { m_list.RescanClicked(); });
    connect(m_export, &QPushButton::clicked, this, &DeviceListWindow::exportClicked);
    connect(m_configure, &QPushButton::clicked, this, [this] { openDeviceMenu(MenuSource::Button); });
    table->onContextMenu = [this](QContextMenuEvent* event) {
        if (event->reason() == QContextMenuEvent::Keyboard)
            openDeviceMenu(MenuSource::Keyboard);
        else
            openDeviceMenu(MenuSource::Mouse, event->globalPos());
    };
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        m_list.headerClicked(column);
        renderSortMark();
        const int row = m_list.selectedRow();
        if (row >= 0)
            m_table->scrollTo(m_list.model().index(row, 0));
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_syncing)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        m_list.setSelectedRow(rows.isEmpty() ? -1 : rows.first().row());
    });
    const auto changed = [this] { m_marksDirty = true; };
    DeviceListModel* model = &m_list.model();
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    // Rows arrive one by one during a scan; the columns grow to their texts once per burst.
    m_fitTimer.setSingleShot(true);
    m_fitTimer.setInterval(0);
    connect(&m_fitTimer, &QTimer::timeout, this, [this] {
        if (m_initialised)
            fitColumnsToRows();
    });
    connect(model, &QAbstractItemModel::rowsInserted, &m_fitTimer, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
    connect(&m_list, &CDeviceListDlg::viewStateChanged, this, &DeviceListWindow::render);
    connect(&m_list, &CDeviceListDlg::scanActiveChanged, this, [this](bool active) {
        if (!active)
            m_fitTimer.start(); // the sort may have brought other texts into view
    });
    render();
}

DeviceListWindow::~DeviceListWindow() = default;

const std::vector<SharedMark>& DeviceListWindow::sharedMarks() const
{
    if (m_marksDirty) {
        m_marks = FindSharedAddresses(m_list.model());
        m_marksDirty = false;
    }
    return m_marks;
}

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
    m_progress->setRange(v.progress.minimum, v.progress.maximum);
    m_progress->setValue(v.progress.position);
    m_progress->setVisible(v.progress.visible);
    m_progressLabel->setText(v.progressLabel);
    m_progressLabel->setVisible(v.progressLabelVisible);
    syncSelection();
    renderSortMark();
}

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
    if (header->sortIndicatorSection() != mark.column || header->sortIndicatorOrder() != order)
        header->setSortIndicator(mark.column, order);
}

void DeviceListWindow::layoutColumns()
{
    const int width = m_table->viewport()->width();
    if (width <= 0)
        return;
    QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics fm(header->font());
    // No header text is cut: a column is at least as wide as its text and the sort mark. What
    // the narrow ones need beyond their share comes from the wide ones, in proportion.
    const int extra = fm.horizontalAdvance(QStringLiteral("MM")) + fm.height();
    constexpr int n = DeviceListModel::kColumns;
    std::array<int, n> share{};
    std::array<int, n> least{};
    int missing = 0;
    int surplus = 0;
    for (int c = 0; c < n; ++c) {
        const auto i = static_cast<size_t>(c);
        const QString text = m_list.model().headerData(c, Qt::Horizontal).toString().trimmed();
        share[i] = kColumnPercent[i] * width / 100;
        least[i] = fm.horizontalAdvance(text) + extra;
        missing += std::max(0, least[i] - share[i]);
        surplus += std::max(0, share[i] - least[i]);
    }
    for (int c = 0; c + 1 < n; ++c) {
        const auto i = static_cast<size_t>(c);
        int w = std::max(share[i], least[i]);
        if (share[i] > least[i] && surplus > 0)
            w -= std::min(missing, surplus) * (share[i] - least[i]) / surplus;
        header->resizeSection(c, w);
    }
}

void DeviceListWindow::fitColumnsToRows()
{
    // Widened only, never narrowed: the user may have made a column wider than its texts.
    QHeaderView* header = m_table->horizontalHeader();
    for (int c = 0; c + 1 < DeviceListModel::kColumns; ++c) {
        const int needed = std::min(static_cast<const DeviceTable*>(m_table)->columnHint(c),
                                    m_table->viewport()->width() / 3);
        if (needed > header->sectionSize(c))
            header->resizeSection(c, needed);
    }
}

void DeviceListWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_initialised && isVisible() && m_table->viewport()->width() > 0) {
        layoutColumns();
        m_initialised = true;
    }
}

void DeviceListWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_initialised && m_table->viewport()->width() > 0) {
        layoutColumns();
        m_initialised = true;
    }
}

QMenu* DeviceListWindow::openDeviceMenu(MenuSource source, const QPoint& mousePosition)
{
    const int row = m_list.selectedRow();
    const CEthernetBaseDevice* device = m_list.model().device(row);
    if (!m_list.viewState().builtInMenu || !device)
        return nullptr;
    QPoint position = mousePosition;
    if (source == MenuSource::Keyboard) {
        const QRect cell = m_table->visualRect(m_list.model().index(row, DeviceListModel::ColType));
        position = m_table->viewport()->mapToGlobal(cell.bottomRight());
    } else if (source == MenuSource::Button) {
        position = m_configure->mapToGlobal(QPoint(m_configure->width(), m_configure->height() / 2));
    }
    const DeviceMenu entries = deviceMenuFor(device->capabilities);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("deviceMenu"));
    menu->setProperty("menuId", static_cast<int>(entries.menuId));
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
        const uint32_t command = action->data().toUInt();
        QMetaObject::invokeMethod(
            this, [this, command] { (void)m_list.RunMenuCommand(command); }, Qt::QueuedConnection);
    });
    menu->popup(position);
    return menu;
}

void DeviceListWindow::exportClicked()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("Export.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString message;
    if (WriteExportFile(m_list.model(), dialog.selectedFiles().first(), &message) != S_OK)
        showMessageBox(this, message);
}

} // namespace dravon
