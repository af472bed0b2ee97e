/*
 * Stores one grid row as values with cell info beside them, and orders such rows. An entry keeps
 * no sort settings: it reads the column and kind through a pointer to the grid's sort state, so
 * that state must outlive any comparison. SortGridRows picks the direction and calls the entries'
 * comparisons, which turn both values into text and then into the form the kind asks for.
 */
#include "ui/grid/CTableEntry.h"

#include <algorithm>
#include <cstdlib>

namespace dravon
{

namespace
{

// An unknown kind makes no value less than another, so a stable sort leaves the rows as they are.
bool lessByKind(const QVariant& left, const QVariant& right, int kind)
{
    const QString a = left.toString();
    const QString b = right.toString();
    switch (kind) {
    case SortByNumber:
        return GridAutoBaseNumber(a) < GridAutoBaseNumber(b);
    case SortByText:
        return a.compare(b, Qt::CaseInsensitive) < 0;
    case SortByIpAddress:
        return GridIpv4Number(a) < GridIpv4Number(b);
    default:
        return false;
    }
}

bool isUnsignedNumber(int type)
{
    return type == QMetaType::UChar || type == QMetaType::UShort || type == QMetaType::UInt ||
           type == QMetaType::ULongLong;
}

} // namespace

// A negative column count is raised to 0, since the conversion to an unsigned size would make it
// huge.
CTableEntry::CTableEntry(const GridSortState* grid, int rowNumber, int columns, QColor background,
                         QColor text)
    : m_rowNumber(rowNumber), m_grid(grid), m_values(static_cast<std::size_t>(std::max(columns, 0))),
      m_info(static_cast<std::size_t>(std::max(columns, 0))), m_background(background), m_text(text)
{
}

// Outside the row this gives the integer 0, while a cell that was never set gives an invalid
// QVariant.
const QVariant& CTableEntry::GetValue(int column) const
{
    static const QVariant empty(0);
    if (column < 0 || column >= ValueCount())
        return empty;
    return m_values[static_cast<std::size_t>(column)];
}

// Setting column 5 in a row of three grows it to six values, with 3 and 4 left invalid. The cell
// info does not grow, so Info stays null for the added columns.
void CTableEntry::SetValue(int column, QVariant value)
{
    if (column < 0)
        return;
    if (column >= ValueCount())
        m_values.resize(static_cast<std::size_t>(column) + 1);
    m_values[static_cast<std::size_t>(column)] = std::move(value);
}

GridCellInfo* CTableEntry::Info(int column)
{
    if (column < 0 || column >= static_cast<int>(m_info.size()))
        return nullptr;
    return &m_info[static_cast<std::size_t>(column)];
}

const GridCellInfo* CTableEntry::Info(int column) const
{
    return const_cast<CTableEntry*>(this)->Info(column);
}

// This overwrites both flags of each cell, so cells locked one by one must be locked again after
// the row is enabled.
void CTableEntry::SetRowEnabled(bool enabled)
{
    for (GridCellInfo& info : m_info) {
        info.enabled = enabled;
        info.editable = enabled;
    }
}

bool CTableEntry::IsLessThan(const CTableEntry& other) const
{
    if (!m_grid)
        return false;
    return lessByKind(GetValue(m_grid->column), other.GetValue(m_grid->column), m_grid->kind);
}

// The mirror of less-than, so that both directions sort by one strict order: values that are
// neither less nor greater (such as texts that differ in letter case only) keep their order.
bool CTableEntry::IsGreaterThan(const CTableEntry& other) const
{
    return other.IsLessThan(*this);
}

// Stricter than the sort order: the integer 5 and the text "5" are unequal here, though neither
// sorts before the other. Without a sort state nothing is equal.
bool CTableEntry::IsEqual(const CTableEntry& other) const
{
    if (!m_grid)
        return false;
    const QVariant& a = GetValue(m_grid->column);
    const QVariant& b = other.GetValue(m_grid->column);
    if (!a.isValid() && !b.isValid())
        return true;
    if (a.typeId() != b.typeId())
        return false;
    if (isUnsignedNumber(a.typeId()))
        return a.toULongLong() == b.toULongLong();
    if (a.typeId() == QMetaType::QString)
        return QString::localeAwareCompare(a.toString(), b.toString()) == 0;
    return a == b;
}

uint32_t GridIpv4Number(const QString& text)
{
    int dots[3];
    int found = 0;
    for (int i = 0; i < text.size() && found < 3; ++i)
        if (text[i] == QLatin1Char('.'))
            dots[found++] = i;
    if (found < 3)
        return 0;
    const QString parts[4] = {text.left(dots[0]), text.mid(dots[0] + 1, dots[1] - dots[0] - 1),
                              text.mid(dots[1] + 1, dots[2] - dots[1] - 1), text.mid(dots[2] + 1)};
    uint32_t number = 0;
    for (const QString& part : parts) {
        const QByteArray digits = part.toLatin1();
        // The mask keeps each part within its eight bits: 300 counts as 44. An empty part counts
        // as 0.
        const uint32_t byte = static_cast<uint32_t>(std::strtol(digits.constData(), nullptr, 10)) & 0xFFu;
        number = (number << 8) | byte;
    }
    return number;
}

long long GridAutoBaseNumber(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // Base 0 reads the prefix: "0x10" is 16 and "010" is 8. Reading stops at the first character
    // that does not fit, so "12 KB" is 12 and "abc" is 0.
    return std::strtoll(bytes.constData(), nullptr, 0);
}

// Only the pointers move, so the entries keep their addresses. Descending order is not ascending
// order reversed: from A, a, b sorted as text it gives b, A, a.
void SortGridRows(std::vector<std::unique_ptr<CTableEntry>>& rows, int direction)
{
    if (direction == SortAscending)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a->IsLessThan(*b); });
    else if (direction == SortDescending)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a->IsGreaterThan(*b); });
}

} // namespace dravon
