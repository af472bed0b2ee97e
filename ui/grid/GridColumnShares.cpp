/*
 * Splits a grid's width among its columns and decides when a cell needs a tool tip. Hiding and
 * showing a column move fractions between m_shares and m_hidden and then correct the total back to
 * 1. The layout function works on its input alone and turns shares, hidden flags and current
 * widths into pixels.
 */
#include "ui/grid/GridColumnShares.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dravon
{

void GridColumnShares::SetShares(std::vector<double> shares)
{
    m_shares = std::move(shares);
    // The saved shares belong to the old set of columns, so none may survive.
    m_hidden.clear();
}

double GridColumnShares::Share(int column) const
{
    if (column < 0 || column >= Count())
        return 0.0;
    return m_shares[static_cast<std::size_t>(column)];
}

std::vector<int> GridColumnShares::VisibleOthers(int column) const
{
    std::vector<int> others;
    for (int c = 0; c < Count(); ++c)
        if (c != column && !IsHidden(c))
            others.push_back(c);
    return others;
}

bool GridColumnShares::Hide(int column)
{
    if (column < 0 || column >= Count() || IsHidden(column) || Share(column) <= 0.0)
        return false;
    const std::vector<int> others = VisibleOthers(column);
    if (others.empty())
        return false;
    const double share = Share(column);
    m_hidden[column] = share;
    m_shares[static_cast<std::size_t>(column)] = 0.0;
    for (int c : others)
        m_shares[static_cast<std::size_t>(c)] += share / static_cast<double>(others.size());
    // The divided parts can miss 1 by a rounding error, which the last receiver takes. Hiding the
    // first of 0.5, 0.3, 0.2 gives 0, 0.55, 0.45.
    const double sum = std::accumulate(m_shares.begin(), m_shares.end(), 0.0);
    m_shares[static_cast<std::size_t>(others.back())] += 1.0 - sum;
    return true;
}

bool GridColumnShares::Show(int column)
{
    const auto saved = m_hidden.find(column);
    if (saved == m_hidden.end())
        return false;
    const double share = saved->second;
    m_hidden.erase(saved);
    m_shares[static_cast<std::size_t>(column)] = share;
    const std::vector<int> others = VisibleOthers(column);
    if (!others.empty()) {
        const double part = share / static_cast<double>(others.size());
        for (int c : others) {
            double& s = m_shares[static_cast<std::size_t>(c)];
            // A column too small to pay keeps its share. With 0, 0.3, 0.7 and a saved 0.75 the
            // part is 0.375: 0.3 stays, 0.7 becomes 0.325, and the sum is 1.375.
            if (s - part > 0.0)
                s -= part;
        }
    }
    // The largest share, possibly the one just restored, absorbs the difference: in that example
    // 0.75 drops to 0.375.
    const auto largest = std::max_element(m_shares.begin(), m_shares.end());
    *largest += 1.0 - std::accumulate(m_shares.begin(), m_shares.end(), 0.0);
    return true;
}

std::vector<int> LayoutGridColumns(const GridLayoutInput& in)
{
    const std::size_t n = in.shares.size();
    int available = in.clientWidth - in.rowHeaderWidth - 2;
    if (available <= 20 || n == 0)
        return {};
    std::vector<int> widths = in.widths;
    widths.resize(n, 0);
    auto hidden = [&](std::size_t c) { return c < in.hidden.size() && in.hidden[c]; };

    std::size_t first = 0;
    if (in.fixedFirstWidth >= 0) {
        widths[0] = in.fixedFirstWidth;
        available -= in.fixedFirstWidth;
        first = 1;
    }
    double sum = 0.0;
    std::vector<std::size_t> proportional;
    for (std::size_t c = first; c < n; ++c) {
        // A hidden column takes no room, but its old width stays in the result.
        if (hidden(c))
            continue;
        if (in.shares[c] > 0.0) {
            sum += in.shares[c];
            proportional.push_back(c);
        } else {
            available -= widths[c];
        }
    }
    if (sum == 0.0)
        sum = 1.0;
    int given = 0;
    for (std::size_t i = 0; i < proportional.size(); ++i) {
        const std::size_t c = proportional[i];
        if (i + 1 == proportional.size()) {
            // With 300 available and shares 0.5, 0.25, 0.25 the widths are 150, 75 and 300 - 225 -
            // 1 = 74.
            widths[c] = std::max(available - given - 1, 0);
        } else {
            widths[c] = static_cast<int>(std::trunc(available * in.shares[c] / sum));
            given += widths[c];
        }
    }
    return widths;
}

QString GridToolTipText(const QString& text, int textWidth, int iconWidth, int cellWidth, bool header)
{
    // An exact fit already counts as too narrow. Text of 80 and an icon of 16 need 99, or 101 in a
    // header.
    const int needed = textWidth + iconWidth + 3 + (header ? 2 : 0);
    if (needed < cellWidth)
        return {};
    if (text.size() > 256)
        return text.left(253) + QStringLiteral("...");
    return text;
}

} // namespace dravon
