#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dravon
{

// How a grid compares the values of its sort column.
enum GridSortKind : int {
    SortByNumber = 0, // decimal, 0x hexadecimal or leading-0 octal text
    SortByText = 1,   // without regard to letter case
    SortByIpAddress = 2,
};

enum GridSortDirection : int {
    SortAscending = 0,
    SortDescending = 1,
    SortUnsorted = 2,
};

// One choice of a drop-down list: its text and the number it stands for.
using GridChoice = std::pair<QString, int>;

// What a row needs to know of its grid to compare itself with another row.
struct GridSortState {
    int column = -1;
    int direction = SortUnsorted;
    int kind = SortByText;
};

// Small pictures a cell can carry in front of its text.
enum GridStateIcon : int {
    IconNone = 0,
    IconPen = 1,
    IconError = 2,    // red exclamation mark
    IconQuestion = 3, // blue question mark
    IconCheck = 4,    // green check mark
    IconWarning = 5,  // yellow triangle
    IconKey = 6,
    IconEmpty = 7, // keeps the room of an icon free
};

struct GridCellInfo {
    int icon = IconNone;
    uint32_t toolTipId = 0;
    bool editable = true; // an editor may be opened on the cell
    bool enabled = true;  // otherwise grey text on a slightly darker background
};

// One row of a sortable grid: a value and a cell state per column, and the 1-based position of the
// node the row was made from, which finds the row again after a sort.
class CTableEntry
{
public:
    CTableEntry(const GridSortState* grid, int rowNumber, int columns, QColor background = QColor(Qt::white),
                QColor text = QColor(Qt::black));
    virtual ~CTableEntry() = default;
    CTableEntry(const CTableEntry&) = delete;
    CTableEntry& operator=(const CTableEntry&) = delete;

    // The empty value (integer 0) for a column outside the row.
    virtual const QVariant& GetValue(int column) const;
    // Compare the values of the grid's sort column by its sort kind.
    virtual bool IsLessThan(const CTableEntry& other) const;
    virtual bool IsGreaterThan(const CTableEntry& other) const;
    virtual bool IsEqual(const CTableEntry& other) const;

    // A column beyond the row grows it: rows may carry more items than the grid shows.
    void SetValue(int column, QVariant value);
    int ValueCount() const { return static_cast<int>(m_values.size()); }

    // Null for a column outside the row.
    GridCellInfo* Info(int column);
    const GridCellInfo* Info(int column) const;
    void SetRowEnabled(bool enabled);

    int RowNumber() const { return m_rowNumber; }
    const QColor& Background() const { return m_background; }
    const QColor& TextColour() const { return m_text; }

private:
    int m_rowNumber;
    const GridSortState* m_grid;
    std::vector<QVariant> m_values;
    std::vector<GridCellInfo> m_info;
    QColor m_background;
    QColor m_text;
};

// "a.b.c.d" as a number, each part cut to 8 bits; 0 for text with fewer than three dots.
uint32_t GridIpv4Number(const QString& text);
// The number that text starts with, in the base its prefix names (0x hexadecimal, 0 octal).
long long GridAutoBaseNumber(const QString& text);

// Stable: rows whose values compare equal keep their order, in both directions. Any other
// direction leaves the order.
void SortGridRows(std::vector<std::unique_ptr<CTableEntry>>& rows, int direction);

} // namespace dravon
