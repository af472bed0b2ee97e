/*
 * Keeps a table's column definitions beside their width shares and fits the columns to the
 * viewport from both. Inserting a column updates the two lists together, lets the derived grid
 * announce the change to its view, and then lays the columns out. The layout runs again on a
 * viewport resize, and it does nothing until a model with the same number of columns is set. Apart
 * from that, the application's focus changes are watched so that the grid and its cell editors
 * count as one focus area, which decides the selection colours and the two focus signals.
 */
#include "ui/grid/CBaseGridCtrl.h"

#include "ui/grid/GridItemDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace dravon
{

namespace
{

const QColor kFocusedSelection(0, 100, 200);

} // namespace

CBaseGridCtrl::CBaseGridCtrl(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->hide();
    // LayoutColumns sets the widths itself, which Interactive sections accept; Stretch or
    // ResizeToContents sections would be sized by the header instead.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One click on a cell opens its editor, as in a property sheet; moving with the keys does not.
    // (A click on a selected cell would otherwise wait for a double click before it opens.)
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // AllEditTriggers makes edit() open the editor whatever triggers are set above, but the cell
    // must still have the ItemIsEditable flag, so read-only and disabled cells stay closed.
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { edit(index, QAbstractItemView::AllEditTriggers, nullptr); });
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new GridItemDelegate(this));
    // Starts with the colours that match m_hasFocus being false; later calls come only when the
    // focus crosses the grid's border.
    SetFocusColours(false);
    // The application's signal is used because a cell editor is a widget of its own: the grid's
    // own focus events would report a loss whenever an editor opens.
    connect(qApp, &QApplication::focusChanged, this, &CBaseGridCtrl::OnFocusChanged);
}

CBaseGridCtrl::~CBaseGridCtrl()
{
    // ~QWidget gives the focus away and the application reports it: by then this is no grid.
    disconnect(qApp, &QApplication::focusChanged, this, &CBaseGridCtrl::OnFocusChanged);
}

// The position is clamped first, so -1 inserts at the front and 9 in a grid of three columns
// appends at 3. The header is then looked up by the clamped position, and a list too short for it
// gives an empty header.
void CBaseGridCtrl::InsertColumn(int column, const QStringList& headers, double share, GridColumn definition)
{
    column = std::clamp(column, 0, ColumnCount());
    definition.header = headers.value(column);
    m_columns.insert(m_columns.begin() + column, definition);
    // The shares must stay parallel to m_columns, index for index, since the layout reads both by
    // column number.
    std::vector<double> shares = m_shares.Shares();
    shares.insert(shares.begin() + column, share);
    m_shares.SetShares(std::move(shares));
    // The view has to learn of the new column before the layout, because a width set for a section
    // the header does not know yet is lost.
    OnColumnsChanged();
    LayoutColumns();
}

void CBaseGridCtrl::InsertReadOnlyColumn(int column, const QStringList& headers, double share,
                                         Qt::Alignment format)
{
    // The two flags are typedList and autoScroll, in the order of GridColumn's members; the empty
    // header is filled in by InsertColumn.
    InsertColumn(column, headers, share, GridColumn{{}, EditorNone, false, false, format});
}

void CBaseGridCtrl::InsertTextColumn(int column, const QStringList& headers, double share,
                                     Qt::Alignment format)
{
    InsertColumn(column, headers, share, GridColumn{{}, EditorText, false, true, format});
}

void CBaseGridCtrl::InsertButtonColumn(int column, const QStringList& headers, double share,
                                       Qt::Alignment format)
{
    InsertColumn(column, headers, share, GridColumn{{}, EditorButton, false, false, format});
}

void CBaseGridCtrl::InsertListColumn(int column, const QStringList& headers, double share,
                                     Qt::Alignment format)
{
    InsertColumn(column, headers, share, GridColumn{{}, EditorList, false, false, format});
}

void CBaseGridCtrl::InsertEditableListColumn(int column, const QStringList& headers, double share,
                                             Qt::Alignment format)
{
    InsertColumn(column, headers, share, GridColumn{{}, EditorList, true, false, format});
}

void CBaseGridCtrl::InsertIpAddressColumn(int column, const QStringList& headers, double share,
                                          Qt::Alignment format)
{
    InsertColumn(column, headers, share, GridColumn{{}, EditorIpAddress, false, false, format});
}

// A short list leaves the remaining headers as they were, and surplus texts are ignored. The
// widths are not laid out again.
void CBaseGridCtrl::SetHeaderTexts(const QStringList& texts)
{
    for (int c = 0; c < ColumnCount() && c < texts.size(); ++c)
        m_columns[static_cast<std::size_t>(c)].header = texts[c];
    if (model() && ColumnCount() > 0)
        emit model()->headerDataChanged(Qt::Horizontal, 0, ColumnCount() - 1);
}

// Outside the columns this gives a default definition with EditorNone, so callers need no range
// check. The reference into m_columns lasts only until the next insertion.
const GridColumn& CBaseGridCtrl::Column(int column) const
{
    static const GridColumn none;
    if (column < 0 || column >= ColumnCount())
        return none;
    return m_columns[static_cast<std::size_t>(column)];
}

void CBaseGridCtrl::SetFixedFirstColumnWidth(int width)
{
    m_fixedFirstWidth = width;
    LayoutColumns();
}

void CBaseGridCtrl::LayoutColumns()
{
    // Resizes and insertions can come before a model is set or while its column count differs; the
    // widths would then belong to other columns.
    if (!model() || model()->columnCount() != ColumnCount())
        return;
    GridLayoutInput in;
    in.clientWidth = viewport()->width();
    in.rowHeaderWidth = verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    in.fixedFirstWidth = m_fixedFirstWidth;
    in.shares = m_shares.Shares();
    for (int c = 0; c < ColumnCount(); ++c) {
        in.widths.push_back(columnWidth(c));
        in.hidden.push_back(m_shares.IsHidden(c));
    }
    // If no widths come back, the loop does not run and the columns stay as they are.
    const std::vector<int> widths = LayoutGridColumns(in);
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
        // This is where hiding takes effect in the view: the shares only record it. A column is
        // shown again before it gets its width.
        setColumnHidden(c, m_shares.IsHidden(c));
        if (!m_shares.IsHidden(c))
            setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    }
}

// For example, cells that need 80 pixels under a header that needs 54 give 86.
int CBaseGridCtrl::ContentWidth(int column) const
{
    // A little air between the longest text and the next column.
    return std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column)) + 6;
}

QSize CBaseGridCtrl::sizeHint() const
{
    if (!model() || ColumnCount() == 0)
        return QTableView::sizeHint();
    // The widest need of a column over its share gives the width all columns need together.
    double width = 0;
    for (int c = 0; c < ColumnCount(); ++c) {
        const double share = m_shares.Share(c);
        if (m_shares.IsHidden(c))
            continue;
        if (c == 0 && m_fixedFirstWidth >= 0)
            width += m_fixedFirstWidth;
        else if (share > 0)
            width = std::max(width, ContentWidth(c) / share);
    }
    const int frame = 2 * frameWidth();
    int height = horizontalHeader()->sizeHint().height() + frame;
    for (int r = 0; r < model()->rowCount(); ++r)
        height += rowHeight(r) > 0 ? rowHeight(r) : verticalHeader()->defaultSectionSize();
    // The layout's own pixels, a column's rounding and the scroll bar that may come.
    const int extra = 3 + ColumnCount() + frame + verticalScrollBar()->sizeHint().width();
    return {static_cast<int>(std::ceil(width)) + extra, height};
}

int CBaseGridCtrl::CellEditorKind(int row, int column) const
{
    (void)row;
    return Column(column).editorKind;
}

// The one entry is the cell's present text with the value 0; derived grids override this to offer
// real choices.
std::vector<GridChoice> CBaseGridCtrl::CellChoices(int row, int column) const
{
    if (!model())
        return {};
    return {{model()->index(row, column).data(Qt::DisplayRole).toString(), 0}};
}

bool CBaseGridCtrl::viewportEvent(QEvent* event)
{
    // The viewport already has its new width when this event arrives, so the layout can read it.
    if (event->type() == QEvent::Resize)
        LayoutColumns();
    return QTableView::viewportEvent(event);
}

// A null widget, which the application reports when no widget of its own has the focus, counts as
// outside.
bool CBaseGridCtrl::Contains(const QWidget* widget) const
{
    // Across windows too: a drop-down list's popup belongs to its editor.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void CBaseGridCtrl::OnFocusChanged(QWidget* old, QWidget* now)
{
    const bool wasInside = Contains(old);
    const bool isInside = Contains(now);
    // A move from the grid to its editor, or between two editors, has both ends inside and is no
    // change.
    if (wasInside == isInside)
        return;
    // The state and the colours are set before the signal, so that a slot asking HasGridFocus gets
    // the new answer.
    m_hasFocus = isInside;
    SetFocusColours(isInside);
    if (isInside)
        emit gridFocusGained();
    else
        emit gridFocusLost();
}

void CBaseGridCtrl::SetFocusColours(bool focused)
{
    QPalette p = palette();
    const QColor background = focused ? kFocusedSelection : QColor(Qt::white);
    const QColor text = focused ? p.color(QPalette::Active, QPalette::Base) : QColor(Qt::black);
    // Both groups get the same colours, so the selection depends on the grid's focus alone and not
    // on whether its window is active. Without the focus, the selection is black on white.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, background);
        p.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(p);
}

} // namespace dravon
