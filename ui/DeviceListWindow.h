#pragma once

#include "core/SharedAddresses.h"

#include <QTimer>
#include <QWidget>

#include <vector>

class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;

namespace dravon
{

class CDeviceListDlg;

// The visible face of the device list: it renders the coordinator's model and view state
// and forwards the user's clicks to it. Found devices in a table (no sort proxy: a row here is
// the row of the programming interface), a find bar above, progress and buttons below.
// Object names: devices, listLabel, findLabel, findBox, findNext, findPrevious,
// progressLabel, progress, export, rescan, configure; the open menu is deviceMenu.
class DeviceListWindow : public QWidget
{
    Q_OBJECT
public:
    enum class MenuSource { Mouse, Keyboard, Button };

    explicit DeviceListWindow(CDeviceListDlg& list, QWidget* parent = nullptr);
    ~DeviceListWindow() override;

    CDeviceListDlg& list() const { return m_list; }
    QTableView* table() const { return m_table; }

    // Opens the selected device's context menu, unless the built-in menu is off or no row is
    // selected; the menu, or null. mousePosition is used for MenuSource::Mouse only.
    QMenu* openDeviceMenu(MenuSource source, const QPoint& mousePosition = {});
    // The rows' shared addresses and names, worked out again when the list changed.
    const std::vector<SharedMark>& sharedMarks() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void syncSelection();
    void renderSortMark();
    void layoutColumns();
    // After a scan: no column narrower than its texts.
    void fitColumnsToRows();
    void exportClicked();

    CDeviceListDlg& m_list;
    QLabel* m_listLabel;
    QLabel* m_findLabel;
    QLineEdit* m_findBox;
    QPushButton* m_findNext;
    QPushButton* m_findPrevious;
    QTableView* m_table;
    QLabel* m_progressLabel;
    QProgressBar* m_progress;
    QPushButton* m_export;
    QPushButton* m_rescan;
    QPushButton* m_configure;
    QTimer m_fitTimer;
    bool m_initialised = false;
    bool m_syncing = false;
    mutable bool m_marksDirty = true;
    mutable std::vector<SharedMark> m_marks;
};

} // namespace dravon
