#pragma once

#include "core/DeviceListModel.h"
#include "core/ListViewState.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace dravon
{

// The selected row of the device list, the find text that moves it and the sort key of the
// rows. The selection follows its device through inserts and sorts, and over a scan to the
// same device when it answers again. It writes the find and configure buttons and the sort
// mark into the list's view state.
class DeviceListSelection
{
public:
    // selected: the user's or a find's new row (-1 for none); changed: the view state changed.
    DeviceListSelection(DeviceListModel& model, ListViewState& view, std::function<void(int row)> selected,
                        std::function<void()> changed);

    int selectedRow() const { return m_selectedRow; }
    void setSelectedRow(int row);
    const QString& findText() const { return m_findText; }
    void setFindText(const QString& text);
    void findNext();
    void findPrevious();
    uint32_t sortKey() const { return m_sortKey; }
    void setSortKey(uint32_t key);
    // The header click: column -> key (MAC 1, type 3, name 4, IP 2, protocol 5, others none);
    // the same key clicked again while ascending turns descending; moves the sort mark.
    void headerClicked(int column);
    static uint32_t sortKeyOfColumn(int column);

    // count rows went in at the top.
    void rowsInserted(int count);
    // A scan clears the rows: the selected device is remembered, and selected again when the
    // scan has ended (sorted) with it among the rows, else the first row. Returns the row.
    void scanBegins();
    int scanEnded();
    // The find text applied again from the selected row, when there is one.
    void findAgain();
    // Find, Find Previous and the find box are usable while there are rows.
    void updateFindButtons();

private:
    bool find(bool backward, int skip);

    DeviceListModel& m_model;
    ListViewState& m_view;
    std::function<void(int)> m_selected;
    std::function<void()> m_changed;
    int m_selectedRow = -1;
    // The row selected before a find text matched nothing.
    int m_rowBeforeMiss = -1;
    QString m_findText;
    uint32_t m_sortKey = 0;
    // The device (duplicate key) selected when a scan began.
    std::optional<uint64_t> m_reselect;
};

} // namespace dravon
