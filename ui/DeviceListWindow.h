#pragma once

#include "core/DeviceListModel.h"
#include "core/SharedAddresses.h"

#include <QTimer>
#include <QWidget>

#include <array>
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
class DeviceTable;

// Device text as a cell shows it: control characters (an escape sequence, a line break) become
// their visible pictures (U+2400 ...), C1 controls and direction marks a visible \uXXXX; nothing
// a device sends acts on what is drawn beyond its own cell.
QString visibleDeviceText(const QString& text);

// The visible face of the device list: it renders the coordinator's model and view state
// and forwards the user's clicks to it. Found devices in a table (no sort proxy: a row here is
// the row of the programming interface), a find bar above, progress and buttons below.
// Object names: devices, listLabel, findLabel, findBox, findNext, findPrevious,
// progressLabel, progress, status, findStatus, export, rescan, configure; the open menu is
// deviceMenu.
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
    // The Export button's work: asks for a file and writes the list into it as CSV.
    void exportDeviceList();
    // The rows' shared addresses and names, worked out again when the list changed.
    const std::vector<SharedMark>& sharedMarks() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The constructor's steps, in this order.
    void nameParts();
    void setUpTable();
    void setUpSizes();
    void layOut();
    void connectControls(DeviceTable& table);
    void connectModel();

    void render();
    void syncSelection();
    void renderSortMark();
    void layoutColumns();
    void followViewportWidth();
    // The widths no text of those columns is cut at (type and name take what is left).
    std::array<int, DeviceListModel::kColumns> neededWidths() const;
    // After a scan: no column narrower than its texts.
    void fitColumnsToRows();
    // The column widths the user left, kept in the user's settings; restored when found.
    void saveColumnWidths();
    bool restoreColumnWidths();

    CDeviceListDlg& m_list;
    QLabel* m_listLabel;
    QLabel* m_findLabel;
    QLineEdit* m_findBox;
    QPushButton* m_findNext;
    QPushButton* m_findPrevious;
    QTableView* m_table;
    QLabel* m_progressLabel;
    QLabel* m_status;
    QLabel* m_findStatus;
    QProgressBar* m_progress;
    QPushButton* m_export;
    QPushButton* m_rescan;
    QPushButton* m_configure;
    QTimer m_fitTimer;
    QTimer m_saveWidthsTimer;
    bool m_layingOut = false;
    // The user has set a column's width (now or at an earlier start).
    bool m_userWidths = false;
    bool m_initialised = false;
    bool m_syncing = false;
    mutable bool m_marksDirty = true;
    mutable std::vector<SharedMark> m_marks;
};

} // namespace dravon
