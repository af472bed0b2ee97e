#pragma once

#include <QString>

#include <map>
#include <vector>

namespace dravon
{

// Each column's part of the grid's width, as fractions that sum to 1. A hidden column has share 0
// and keeps the share it had, to get it back when it is shown again.
class GridColumnShares
{
public:
    void SetShares(std::vector<double> shares);
    void Append(double share) { m_shares.push_back(share); }
    const std::vector<double>& Shares() const { return m_shares; }
    double Share(int column) const;
    int Count() const { return static_cast<int>(m_shares.size()); }
    bool IsHidden(int column) const { return m_hidden.count(column) != 0; }

    // Hands the column's share to the other visible columns. Only for a visible column with a
    // positive share beside at least one other visible column; true when something changed.
    bool Hide(int column);
    // Takes the saved share back from the other visible columns; true when something changed.
    bool Show(int column);

private:
    std::vector<int> VisibleOthers(int column) const;

    std::vector<double> m_shares;
    std::map<int, double> m_hidden;
};

struct GridLayoutInput {
    int clientWidth = 0;
    int rowHeaderWidth = 0;
    int fixedFirstWidth = -1; // -1: column 0 is proportional like the others
    std::vector<double> shares;
    std::vector<int> widths; // current widths; a column without a share keeps its width
    std::vector<bool> hidden;
};

// New widths of all columns, or none when the grid is too narrow to lay out (20 pixels or less
// available). The last proportional column takes the rounding rest, less one pixel.
std::vector<int> LayoutGridColumns(const GridLayoutInput& in);

// The tool tip of a cell: its text (cut to 253 characters and "..." above 256), when the text and
// the icon do not fit into the cell; otherwise empty.
QString GridToolTipText(const QString& text, int textWidth, int iconWidth, int cellWidth, bool header);

} // namespace dravon
