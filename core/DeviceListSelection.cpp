#include "core/DeviceListSelection.h"

namespace dravon
{

DeviceListSelection::DeviceListSelection(DeviceListModel& model, ListViewState& view,
                                         std::function<void(int)> selected, std::function<void()> changed)
    : m_model(model), m_view(view), m_selected(std::move(selected)), m_changed(std::move(changed))
{
}

void DeviceListSelection::updateFindButtons()
{
    const bool rows = m_model.size() > 0;
    m_view.findNext.enabled = rows;
    m_view.findPrevious.enabled = rows;
    m_view.findBoxEnabled = rows;
}

void DeviceListSelection::setSelectedRow(int row)
{
    if (row >= m_model.size())
        row = -1;
    m_selectedRow = row;
    m_view.configure.enabled = row >= 0;
    m_selected(row);
    m_changed();
}

void DeviceListSelection::rowsInserted(int count)
{
    if (m_selectedRow >= 0)
        m_selectedRow += count;
    updateFindButtons();
}

void DeviceListSelection::scanBegins()
{
    // The user's device stays selected over the new scan when it answers again.
    if (const CEthernetBaseDevice* selected = m_model.device(m_selectedRow))
        m_reselect = DeviceListModel::rowKey(selected->macAddress, selected->protocol);
    m_selectedRow = -1;
}

int DeviceListSelection::scanEnded()
{
    // The selection stays on its device, wherever the sort moves it.
    const CEthernetBaseDevice* selected = m_model.device(m_selectedRow);
    for (int r = 0; !selected && m_reselect && r < m_model.size(); ++r) {
        const CEthernetBaseDevice* d = m_model.device(r);
        if (d && DeviceListModel::rowKey(d->macAddress, d->protocol) == *m_reselect)
            selected = d;
    }
    m_reselect.reset();
    m_model.sortByKey(m_sortKey);
    int row = -1;
    if (m_model.size() > 0) {
        row = selected ? m_model.rowOf(selected) : 0;
        m_selectedRow = row;
        m_view.configure.enabled = true;
    }
    return row;
}

uint32_t DeviceListSelection::sortKeyOfColumn(int column)
{
    switch (column) {
    case DeviceListModel::ColMac:
        return 1;
    case DeviceListModel::ColType:
        return 3;
    case DeviceListModel::ColName:
        return 4;
    case DeviceListModel::ColIp:
        return 2;
    case DeviceListModel::ColProtocol:
        return 5;
    default:
        return 0;
    }
}

void DeviceListSelection::headerClicked(int column)
{
    if (column < 0)
        return;
    const uint32_t key = sortKeyOfColumn(column);
    const bool ascending = (m_sortKey & 0x80000000u) == 0;
    const bool descending = key != 0 && key == (m_sortKey & 0x7FFFFFFFu) && ascending;
    // A mark only where the rows are sorted: a column without a key leaves them as they came.
    m_view.sortMark = key != 0 ? SortMark{column, descending} : SortMark{};
    setSortKey(descending ? (key | 0x80000000u) : key);
    m_selected(m_selectedRow);
}

void DeviceListSelection::setSortKey(uint32_t key)
{
    m_sortKey = key;
    const CEthernetBaseDevice* selected = m_model.device(m_selectedRow);
    m_model.sortByKey(key);
    if (selected)
        m_selectedRow = m_model.rowOf(selected);
    m_changed();
}

bool DeviceListSelection::find(bool backward, int skip)
{
    const int n = m_model.size();
    if (n == 0 || m_findText.isEmpty())
        return false;
    const QString needle = m_findText.toLower();
    const auto matches = [&](int row) {
        for (int c = 0; c < DeviceListModel::kColumns; ++c)
            if (m_model.text(row, c).toLower().contains(needle))
                return true;
        return false;
    };
    const int s = m_selectedRow >= 0 ? m_selectedRow : 0;
    int i = backward ? (s < skip ? n - 1 : s - skip) : (s + skip >= n ? 0 : s + skip);
    m_view.findFailed = false;
    for (int count = 0; count < n; ++count) {
        if (matches(i)) {
            setSelectedRow(i);
            return true;
        }
        if (backward) {
            if (i == s + 1)
                break;
            if (--i < 0) {
                if (s == n - 1)
                    break;
                i = n - 1;
            }
        } else {
            if (++i >= n) {
                if (s == 0)
                    break;
                i = 0;
            }
            if (i == s)
                break;
        }
    }
    m_view.findFailed = true;
    m_changed();
    return false;
}

void DeviceListSelection::setFindText(const QString& text)
{
    m_findText = text;
    const bool any = !text.isEmpty();
    m_view.findNext.enabled = any;
    m_view.findPrevious.enabled = any;
    if (any) {
        const int before = m_selectedRow;
        // A text that matches nothing leaves no row selected, as if it were a hit; the row
        // comes back when the text is cleared.
        if (!find(false, 0) && m_selectedRow >= 0) {
            m_rowBeforeMiss = before;
            setSelectedRow(-1);
        }
    } else {
        m_view.findFailed = false;
        const int back = m_selectedRow >= 0 ? m_selectedRow : m_rowBeforeMiss;
        if (m_model.size() > 0)
            setSelectedRow(back >= 0 && back < m_model.size() ? back : 0);
    }
    if (m_selectedRow >= 0)
        m_rowBeforeMiss = -1;
    m_changed();
}

void DeviceListSelection::findAgain()
{
    if (!m_findText.isEmpty())
        find(false, 0);
}

void DeviceListSelection::findNext()
{
    if (!m_findText.isEmpty())
        find(false, 1);
}

void DeviceListSelection::findPrevious()
{
    if (!m_findText.isEmpty())
        find(true, 1);
}

} // namespace dravon
