/*
 * Holds the rows of a grid, built from the child nodes of an XML element, and shows them through a
 * small model that reads them directly and keeps no copy. Reload fills the rows and sorts them; a
 * header click changes the shared sort state and reorders the same row objects. As the model has
 * no data of its own, each change to the set or order of the rows is wrapped in a model reset. An
 * edit travels from the view through the model to OnCellEdited, which may refuse it, and is then
 * announced by cellValueChanged. The last tool tip is remembered by its cell and forgotten when
 * rows change through the grid's methods.
 */
#include "ui/grid/CSortGridCtrl.h"

#include "ui/grid/GridStateIcons.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

namespace dravon
{

// The view's window onto the grid's rows; the rows stay the grid's.
class SortGridModel : public QAbstractTableModel
{
public:
    // The grid is the model's parent and so deletes it; m_grid only points back.
    explicit SortGridModel(CSortGridCtrl* grid) : QAbstractTableModel(grid), m_grid(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_grid->RowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_grid->ColumnCount();
    }

    // A bool value appears as a check box alone, without text; other values appear as text. A
    // column without cell info, such as one added after the row was made, counts as enabled and
    // has no icon.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const CTableEntry* entry = m_grid->Row(index.row());
        if (!entry)
            return {};
        const QVariant& value = entry->GetValue(index.column());
        const GridCellInfo* info = entry->Info(index.column());
        const bool enabled = !info || info->enabled;
        const bool isFlag = value.typeId() == QMetaType::Bool;
        switch (role) {
        case Qt::DisplayRole:
            return isFlag ? QVariant() : QVariant(value.toString());
        case Qt::EditRole:
            return value.toString();
        case Qt::CheckStateRole:
            return isFlag ? QVariant(value.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
        case Qt::DecorationRole:
            return info && info->icon != IconNone ? QVariant(GridStateIconPixmap(info->icon)) : QVariant();
        case Qt::ForegroundRole:
            return enabled ? entry->TextColour() : QColor(Qt::gray);
        case Qt::BackgroundRole:
            // A factor of 108 divides the brightness by 1.08: white goes from 255 to about 236.
            return enabled ? entry->Background() : entry->Background().darker(108);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_grid->Column(index.column()).format);
        default:
            return {};
        }
    }

    // The checks run from strict to loose: a disabled cell can only be selected, and a locked one
    // is enabled but takes no input. A bool cell becomes checkable and not editable, so a click
    // toggles it and opens no editor, whatever the column's editor kind is.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const CTableEntry* entry = m_grid->Row(index.row());
        if (!entry)
            return Qt::NoItemFlags;
        const GridCellInfo* info = entry->Info(index.column());
        Qt::ItemFlags f = Qt::ItemIsSelectable;
        if (info && !info->enabled)
            return f;
        f |= Qt::ItemIsEnabled;
        if (info && !info->editable)
            return f;
        if (entry->GetValue(index.column()).typeId() == QMetaType::Bool)
            f |= Qt::ItemIsUserCheckable;
        else if (m_grid->CellEditorKind(index.row(), index.column()) != EditorNone)
            f |= Qt::ItemIsEditable;
        return f;
    }

    // The flags are checked here again, so a call from code cannot change a disabled or locked
    // cell either. The row is not sorted again after an edit: it keeps its place until the next
    // sort or Reload.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        CTableEntry* entry = m_grid->Row(index.row());
        if (!entry || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
            return false;
        QVariant given;
        // Only Qt::Checked becomes true; a partially checked state counts as false.
        if (role == Qt::CheckStateRole)
            given = QVariant(value.toInt() == Qt::Checked);
        else if (role == Qt::EditRole)
            given = value;
        else
            return false;
        if (!m_grid->OnCellEdited(*entry, index.column(), given))
            return false;
        // The whole row is reported, because OnCellEdited gets the whole entry and an override may
        // change other cells with it.
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
        emit m_grid->cellValueChanged(index.row(), index.column());
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_grid->Column(section).header;
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // QAbstractItemModel keeps its reset calls protected; these open them to the grid, which
    // changes the rows itself and must do so between the two.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void rowChanged(int row)
    {
        if (row >= 0 && row < rowCount() && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }

private:
    CSortGridCtrl* m_grid;
};

CSortGridCtrl::CSortGridCtrl(QWidget* parent) : CBaseGridCtrl(parent), m_model(new SortGridModel(this))
{
    setModel(m_model);
    horizontalHeader()->setSectionsClickable(true);
    // Tool tip events for a header go to its viewport, not to the header itself, so the filter
    // sits there.
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CSortGridCtrl::OnHeaderClick);
}

CSortGridCtrl::~CSortGridCtrl() = default;

// The column count is read live from the grid and has already changed; the reset only makes the
// view and its header read it again. Existing rows keep the size they were made with until Reload.
void CSortGridCtrl::OnColumnsChanged()
{
    m_model->beginReset();
    m_model->endReset();
}

int CSortGridCtrl::SourceRowCount(const pugi::xml_node& source) const
{
    (void)source;
    return 0;
}

pugi::xml_node CSortGridCtrl::SourceRowNode(const pugi::xml_node& source, int position) const
{
    (void)source;
    (void)position;
    return {};
}

void CSortGridCtrl::FillRowFromSource(const pugi::xml_node& node, CTableEntry& entry)
{
    (void)node;
    (void)entry;
}

// The value is stored with the type it came in, so text typed over a number becomes a string.
// Sorting still works, since it compares the values' text forms.
bool CSortGridCtrl::OnCellEdited(CTableEntry& entry, int column, const QVariant& value)
{
    entry.SetValue(column, value);
    return true;
}

// Without a row source the grid ends up empty. The reset also clears the current cell, which is
// not restored here, unlike in SortRows.
void CSortGridCtrl::Reload(bool layout)
{
    // Filling a row calls overridable code; if that leads back here, the inner call must not clear
    // the rows being built.
    if (m_reloading)
        return;
    m_reloading = true;
    setUpdatesEnabled(false);
    m_model->beginReset();
    m_rows.clear();
    m_tipColumn = m_tipRow = -1;
    if (m_rowSource) {
        const int count = SourceRowCount(m_rowSource);
        const QColor background = palette().color(QPalette::Base);
        const QColor text = palette().color(QPalette::Text);
        for (int position = 1; position <= count; ++position) {
            // Positions count each child node, so row numbers can have gaps: an element, a comment
            // and an element give the rows 1 and 3.
            const pugi::xml_node node = SourceRowNode(m_rowSource, position);
            if (node.type() != pugi::node_element)
                continue;
            // The entry gets a pointer to m_sort, not a copy, so a later change of column or kind
            // applies to existing rows at once.
            auto entry = std::make_unique<CTableEntry>(&m_sort, position, ColumnCount(), background, text);
            FillRowFromSource(node, *entry);
            m_rows.push_back(std::move(entry));
        }
    }
    // The rows stand in source order here, so rows that compare equal end up in that order.
    if (m_sort.column >= 0)
        SortGridRows(m_rows, m_sort.direction);
    m_model->endReset();
    setUpdatesEnabled(true);
    if (layout)
        LayoutColumns();
    viewport()->update();
    m_reloading = false;
}

void CSortGridCtrl::SortRows()
{
    if (m_sort.column < 0)
        return;
    // The reset drops the current index, and the sort moves the rows, so the current row is
    // remembered by its number. With the values 30, 10 and 20 in rows 1 to 3, ascending order puts
    // row number 2 at the top; after a descending sort it is found at index 2 and made current
    // again.
    const CTableEntry* current = Row(currentIndex().row());
    // Row numbers start at 1, so -1 matches no row and nothing becomes current.
    const int currentNumber = current ? current->RowNumber() : -1;
    const int currentColumn = std::max(currentIndex().column(), 0);
    m_model->beginReset();
    SortGridRows(m_rows, m_sort.direction);
    m_model->endReset();
    m_tipColumn = m_tipRow = -1;
    for (int row = 0; row < RowCount(); ++row) {
        if (m_rows[static_cast<std::size_t>(row)]->RowNumber() == currentNumber) {
            setCurrentIndex(m_model->index(row, currentColumn));
            break;
        }
    }
}

// The sort state must be set before SortRows, because the entries read the column and kind from it
// while they are compared. A direction that is neither ascending nor descending hides the
// indicator and leaves the rows in their present order.
void CSortGridCtrl::SortByColumn(int column, int kind, int direction)
{
    m_sort.column = column;
    m_sort.kind = kind;
    m_sort.direction = direction;
    horizontalHeader()->setSortIndicatorShown(direction == SortAscending || direction == SortDescending);
    horizontalHeader()->setSortIndicator(column, direction == SortDescending ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder);
    SortRows();
}

// The direction flips even when another column is clicked: ascending by column 0, then a click on
// column 2, gives descending by column 2. The kind of comparison carries over. Clicks on an empty
// grid leave the sort state alone.
void CSortGridCtrl::OnHeaderClick(int column)
{
    if (m_rows.empty())
        return;
    // A grid that was never sorted counts as ascending here, so its first click sorts descending.
    SortByColumn(column, m_sort.kind, m_sort.direction == SortDescending ? SortAscending : SortDescending);
}

// The shares decide whether the column can be hidden. On a refusal nothing is laid out; otherwise
// LayoutColumns hides the section and spreads the widths.
bool CSortGridCtrl::HideColumn(int column)
{
    if (!Shares().Hide(column))
        return false;
    LayoutColumns();
    return true;
}

bool CSortGridCtrl::ShowColumn(int column)
{
    if (!Shares().Show(column))
        return false;
    LayoutColumns();
    return true;
}

// The row source and the sort state stay, so the next Reload brings the rows back.
void CSortGridCtrl::DeleteAllRows()
{
    m_model->beginReset();
    m_rows.clear();
    m_tipColumn = m_tipRow = -1;
    m_model->endReset();
}

CTableEntry* CSortGridCtrl::Row(int row)
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    return m_rows[static_cast<std::size_t>(row)].get();
}

const CTableEntry* CSortGridCtrl::Row(int row) const
{
    return const_cast<CSortGridCtrl*>(this)->Row(row);
}

// The column is checked against the grid as well as the entry, since SetValue can make an entry
// wider than the grid.
const QVariant& CSortGridCtrl::GetCellValue(int row, int column) const
{
    static const QVariant empty(0);
    const CTableEntry* entry = Row(row);
    if (!entry || column < 0 || column >= ColumnCount())
        return empty;
    return entry->GetValue(column);
}

// The remembered tip is dropped because the text under a resting mouse may have changed. The row
// is not moved to a new sort position.
void CSortGridCtrl::RowChanged(int row)
{
    m_tipColumn = m_tipRow = -1;
    m_model->rowChanged(row);
}

QString CSortGridCtrl::ToolTipTextAt(const QPoint& viewportPoint)
{
    const int row = rowAt(viewportPoint.y());
    const int column = columnAt(viewportPoint.x());
    if (row == m_tipRow && column == m_tipColumn)
        return m_tipText;
    m_tipRow = row;
    m_tipColumn = column;
    m_tipText.clear();
    const CTableEntry* entry = Row(row);
    if (!entry || column < 0)
        return m_tipText;
    const QString text = m_model->index(row, column).data(Qt::DisplayRole).toString();
    const GridCellInfo* info = entry->Info(column);
    // An icon shares the cell with the text, so its width is passed on beside the text's width.
    const int iconWidth = info && info->icon != IconNone ? kGridIconSize : 0;
    m_tipText =
        GridToolTipText(text, fontMetrics().horizontalAdvance(text), iconWidth, columnWidth(column), false);
    return m_tipText;
}

QString CSortGridCtrl::HeaderToolTipTextAt(int x)
{
    const int column = horizontalHeader()->logicalIndexAt(x);
    // rowAt gives -1 or a row number, so -2 cannot be mistaken for a cell when both kinds of tip
    // share one memory.
    constexpr int kHeaderRow = -2;
    if (m_tipRow == kHeaderRow && column == m_tipColumn)
        return m_tipText;
    m_tipRow = kHeaderRow;
    m_tipColumn = column;
    m_tipText.clear();
    if (column < 0)
        return m_tipText;
    const QString text = Column(column).header;
    // The header may use another font than the cells, so the text is measured with the header's
    // own.
    m_tipText = GridToolTipText(text, horizontalHeader()->fontMetrics().horizontalAdvance(text), 0,
                                columnWidth(column), true);
    return m_tipText;
}

bool CSortGridCtrl::viewportEvent(QEvent* event)
{
    // The event ends here even without a text, and an older tip is then hidden. Everything else
    // goes on to the base class, which needs the resize events for its layout.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipTextAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return CBaseGridCtrl::viewportEvent(event);
}

bool CSortGridCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = HeaderToolTipTextAt(help->pos().x());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, horizontalHeader());
        // Returning true keeps the header from handling the tool tip event itself.
        return true;
    }
    return CBaseGridCtrl::eventFilter(watched, event);
}

} // namespace dravon
