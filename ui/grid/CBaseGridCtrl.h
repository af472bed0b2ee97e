#pragma once

#include "ui/grid/CTableEntry.h"
#include "ui/grid/GridColumnShares.h"

#include <QStringList>
#include <QTableView>

#include <utility>
#include <vector>

namespace dravon
{

// What an editor a cell opens: none, a line edit, a button, a drop-down list, the IP address
// editor, or a multi-line text edit.
enum GridEditorKind : int {
    EditorNone = 0,
    EditorText = 1,
    EditorButton = 2,
    EditorList = 3,
    EditorIpAddress = 4,
    EditorTextVariant = 16,
};

// An editor's object name is "gridEditor" and this base plus its column.
constexpr int kGridEditorIdBase = 1900;

struct GridColumn {
    QString header;
    int editorKind = EditorNone;
    bool typedList = false;  // a list whose box also takes typed text
    bool autoScroll = false; // a text editor that scrolls with the caret
    Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter;
};

// A table whose columns are set up by the editor their cells open, share the width by fixed
// fractions, and draw the selection strongly while the grid (or one of its editors) has the focus.
class CBaseGridCtrl : public QTableView
{
    Q_OBJECT
public:
    explicit CBaseGridCtrl(QWidget* parent = nullptr);
    ~CBaseGridCtrl() override;

    // Each inserts the column at `column` with the header text headers[column] and its share of
    // the width.
    void InsertReadOnlyColumn(int column, const QStringList& headers, double share,
                              Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter);
    void InsertTextColumn(int column, const QStringList& headers, double share,
                          Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter);
    void InsertButtonColumn(int column, const QStringList& headers, double share,
                            Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter);
    void InsertListColumn(int column, const QStringList& headers, double share,
                          Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter);
    void InsertEditableListColumn(int column, const QStringList& headers, double share,
                                  Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter);
    void InsertIpAddressColumn(int column, const QStringList& headers, double share,
                               Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter);

    void SetHeaderTexts(const QStringList& texts);
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    const GridColumn& Column(int column) const;

    // Column 0 keeps this width (-1: it shares the width like the others).
    void SetFixedFirstColumnWidth(int width);
    void LayoutColumns();

    // The column or row under a viewport coordinate, -1 outside.
    int ColumnFromX(int x) const { return columnAt(x); }
    int RowFromY(int y) const { return rowAt(y); }

    bool HasGridFocus() const { return m_hasFocus; }

    // Room for every header and cell without cutting, with the columns sharing the width by their
    // shares: what a window that holds the grid asks for when it opens.
    QSize sizeHint() const override;
    // The width a column's contents need; its header and its cells by default.
    virtual int ContentWidth(int column) const;

    // The editor of a cell; the column's by default.
    virtual int CellEditorKind(int row, int column) const;
    // The entries of a cell's drop-down list; the cell's text alone by default.
    virtual std::vector<GridChoice> CellChoices(int row, int column) const;

signals:
    // The grid or one of its editors got the focus from outside, or lost it to outside.
    void gridFocusGained();
    void gridFocusLost();
    // The button editor of a cell was pressed.
    void cellButtonClicked(int row, int column);
    // The text of an IP address editor field was changed by the user.
    void ipAddressFieldEdited();

protected:
    GridColumnShares& Shares() { return m_shares; }
    const GridColumnShares& Shares() const { return m_shares; }
    // The column set changed; the model tells its view.
    virtual void OnColumnsChanged() {}

    bool viewportEvent(QEvent* event) override;

private:
    void InsertColumn(int column, const QStringList& headers, double share, GridColumn definition);
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool Contains(const QWidget* widget) const;
    void SetFocusColours(bool focused);

    std::vector<GridColumn> m_columns;
    GridColumnShares m_shares;
    int m_fixedFirstWidth = -1;
    bool m_hasFocus = false;
};

} // namespace dravon
