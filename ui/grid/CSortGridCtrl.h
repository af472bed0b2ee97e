#pragma once

#include "ui/grid/CBaseGridCtrl.h"
#include "ui/grid/CTableEntry.h"

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace dravon
{

class SortGridModel;

// A grid whose rows are CTableEntry records made from the child nodes of a row source: sorted
// by one column (stable, three ways of comparing), columns hidden and shown again with their
// width shares, a tool tip for text that does not fit its cell.
class CSortGridCtrl : public CBaseGridCtrl
{
    Q_OBJECT
public:
    explicit CSortGridCtrl(QWidget* parent = nullptr);
    ~CSortGridCtrl() override;

    // Rebuilds the rows from the row source and sorts them; `layout` lays the columns out again.
    void Reload(bool layout = true);
    void SortByColumn(int column, int kind, int direction);
    bool HideColumn(int column);
    bool ShowColumn(int column);
    void DeleteAllRows();
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // The empty value (integer 0) outside the rows and columns.
    const QVariant& GetCellValue(int row, int column) const;
    // Null outside the rows.
    CTableEntry* Row(int row);
    const CTableEntry* Row(int row) const;
    const GridSortState& SortState() const { return m_sort; }
    const GridColumnShares& ColumnShares() const { return Shares(); }

    // The tool tip of the cell under a viewport point, or of the header section under x.
    QString ToolTipTextAt(const QPoint& viewportPoint);
    QString HeaderToolTipTextAt(int x);

    // The kit's click on a column header: flip the direction, sort by that column, keep the
    // current row current.
    void OnHeaderClick(int column);

    // Tell the view that a row's values changed outside the editors.
    void RowChanged(int row);

signals:
    // A cell's value was changed through its editor or its check box.
    void cellValueChanged(int row, int column);

protected:
    // The element whose child nodes are the rows; none (a null node) at first.
    const pugi::xml_node& RowSource() const { return m_rowSource; }
    void SetRowSource(const pugi::xml_node& source) { m_rowSource = source; }
    // How rows come from the row source: the number of rows, the node of a row (1-based; a node
    // that is no element makes no row), and the filling of a new row from its node.
    virtual int SourceRowCount(const pugi::xml_node& source) const;
    virtual pugi::xml_node SourceRowNode(const pugi::xml_node& source, int position) const;
    virtual void FillRowFromSource(const pugi::xml_node& node, CTableEntry& entry);

    // A value that the user gave a cell; stores it as it is by default. False refuses it.
    virtual bool OnCellEdited(CTableEntry& entry, int column, const QVariant& value);

    void OnColumnsChanged() override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SortGridModel;
    void SortRows();

    std::vector<std::unique_ptr<CTableEntry>> m_rows;
    GridSortState m_sort;
    pugi::xml_node m_rowSource;
    bool m_reloading = false;
    SortGridModel* m_model;
    int m_tipColumn = -1;
    int m_tipRow = -1;
    QString m_tipText;
};

} // namespace dravon
