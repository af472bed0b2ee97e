#pragma once

#include "core/DeviceListModel.h"
#include "core/DeviceListSelection.h"
#include "core/DeviceRequests.h"
#include "core/ListViewState.h"
#include "core/ScanBackends.h"
#include "platform/Event.h"
#include "platform/LinkWatch.h"
#include "platform/MessageTarget.h"
#include "platform/Worker.h"
#include "strings/Language.h"
#include "strings/PendingMessages.h"

#include <QMetaMethod>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dravon
{

class DeviceDescriptionLookup;

// The coordinator of scans and the owner of the device list: it starts and stops the
// protocol scans, receives the found devices, drops duplicates, drives the progress, runs the
// context menu's commands and shows the blocking requests of the programming interface, which
// DeviceRequests carries out; the selection is DeviceListSelection's. It holds no widget; the
// widget face renders its model and view state.
class CDeviceListDlg : public MessageTarget, private DeviceRequests::Listener
{
    Q_OBJECT
public:
    static constexpr uint32_t kScanProgressTimer = 103;
    static constexpr int kProgressStepMs = dravon::kProgressStepMs;

    explicit CDeviceListDlg(ScanBackends backends, std::shared_ptr<const DeviceDescriptionLookup> lookup = {},
                            QObject* parent = nullptr);
    ~CDeviceListDlg() override;

    // Scans. The programming interface's StartScan sets its time-out with the first and marks
    // the scan as its own (errors go to its Error event, V2 does not follow V1); the Rescan
    // form only sets the time-out.
    void setInterfaceScanTimeout(uint32_t ms);
    void setRescanTimeout(uint32_t ms) { m_scanTimeout = ms; }
    [[nodiscard]] HRESULT StartScan();
    [[nodiscard]] HRESULT StopScan();
    // The Rescan button: stops every scan while one runs, else starts startRescan.
    void RescanClicked();
    // Every used protocol, V2 after V1 has finished; a box when no protocol is used.
    void startRescan();
    // Stops every protocol, V2 included (the user's stop).
    void stopAllScans();
    bool IsScanActive() const { return m_runningScans != 0; }
    uint32_t CountDevices(uint32_t selector) const;
    // Empties the list as a scan's start does.
    void clearDevices();
    // Devices found outside a scan (a request that asked one device directly) join the list as a
    // scan's do: a duplicate of a listed one is dropped. The rows inserted.
    int addFoundDevices(std::vector<std::unique_ptr<CEthernetBaseDevice>> devices);
    [[nodiscard]] HRESULT GetRowDevice(int row, ListedDevice& out) const;

    // The programming interface's configuration requests (core/DeviceRequests.h); result is
    // the request's result code through pulRet.
    [[nodiscard]] HRESULT RequestSetAddress(uint32_t protocol, const QString& mac, bool permanent,
                                            uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t timeoutMs,
                                            int32_t* result)
    {
        return m_requests.setAddress(protocol, mac, permanent, ip, mask, gateway, timeoutMs, result);
    }
    [[nodiscard]] HRESULT RequestSetDhcp(const QString& mac, bool permanent, uint32_t mode,
                                         const QString& clientId, uint32_t timeoutMs, int32_t* result)
    {
        return m_requests.setDhcp(mac, permanent, mode, clientId, timeoutMs, result);
    }
    [[nodiscard]] HRESULT RequestSetName(bool byMac, uint32_t ip, const QString& mac, const QString& name,
                                         bool permanent, uint32_t timeoutMs, int32_t* result)
    {
        return m_requests.setName(byMac, ip, mac, name, permanent, timeoutMs, result);
    }
    [[nodiscard]] HRESULT RequestSignal(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                        int32_t* result)
    {
        return m_requests.signal(byMac, ip, mac, timeoutMs, result);
    }
    [[nodiscard]] HRESULT RequestFactoryReset(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                              int32_t* result)
    {
        return m_requests.factoryReset(byMac, ip, mac, timeoutMs, result);
    }
    using HeldCheck = DeviceRequests::HeldCheck;
    void setHeldCheck(HeldCheck check) { m_requests.setHeldCheck(std::move(check)); }
    // The user gave up on the program: every waiting request ends with E_ABORT.
    void cancelRequests() { m_requests.cancelAll(); }

    // The widget face's device dialogs and the window they open on; headless there are none.
    void setDeviceDialogs(DeviceDialogs dialogs, QWidget* parent);
    // A context-menu command (core/DeviceMenus.h) on the selected row's device (S_FALSE without
    // one, and for an unknown command): Set IP Address and Set Devicename open the device's
    // dialog and rewrite the row after a result that is not negative, Set Properties opens the
    // property dialog; Signal and Reset report a failure in a message box. A scan started while a
    // dialog is open keeps the device alive until the command ends.
    HRESULT runMenuCommand(uint32_t command);

    // The list as the widgets and the command line show it.
    DeviceListModel& model() { return m_model; }
    const DeviceListModel& model() const { return m_model; }
    const ListViewState& viewState() const { return m_view; }

    // Selection, finding and sorting (the widget forwards the user's actions here). A new
    // selection is told by DeviceSelected, except while a scan runs.
    int selectedRow() const { return m_selection.selectedRow(); }
    void setSelectedRow(int row) { m_selection.setSelectedRow(row); }
    void setFindText(const QString& text) { m_selection.setFindText(text); }
    const QString& findText() const { return m_selection.findText(); }
    void findNext() { m_selection.findNext(); }
    void findPrevious() { m_selection.findPrevious(); }
    void setSortKey(uint32_t key) { m_selection.setSortKey(key); }
    uint32_t sortKey() const { return m_selection.sortKey(); }
    void headerClicked(int column) { m_selection.headerClicked(column); }
    static uint32_t sortKeyOfColumn(int column) { return DeviceListSelection::sortKeyOfColumn(column); }
    SortMark sortMark() const { return m_view.sortMark; }

    // Settings of the programming interface.
    void setShowProgress(bool show) { m_showProgress = show; }
    bool showProgress() const { return m_showProgress; }
    uint32_t scanTimeout() const { return m_scanTimeout; }
    bool interfaceRequest() const { return m_interfaceRequest; }
    uint32_t runningScans() const { return m_runningScans; }
    // The result of the last scan of a protocol (tag of its finished message): 0, or why it
    // could not run.
    uint32_t scanResult(intptr_t protocolTag) const;
    const QString& traceFilePath() const { return m_traceFilePath; }
    void setTraceFilePath(const QString& path) { m_traceFilePath = path; }
    std::shared_ptr<const DeviceDescriptionLookup> lookup() const { return m_lookup; }
    ListViewState& mutableViewState() { return m_view; }
    void RefreshTexts();
    // The line below the list (what a scan found, what a dialog did), made again in the current
    // language when the language changes; an empty function clears it.
    void setStatusLine(std::function<QString()> line);

signals:
    void DeviceSelected(int row);
    void ScanProgress(int percent);
    void ConfigProgress(int percent);
    void Error(uint32_t code);
    void viewStateChanged();
    void scanActiveChanged(bool active);
    // A message box the face shows (the command line prints it). Raised from the event loop,
    // never inside the handler that asks for it; without a receiver it goes to ShowMessage.
    void messageRequested(const QString& text, dravon::MessageKind kind);

protected:
    intptr_t handleMessage(Message& message) override;
    void timerFired(uint32_t timerId) override;

private:
    enum class Form { Interface, Rescan };

    void beginScan();
    void startProtocol(Protocol protocol);
    void startProtocols(uint32_t used);
    void setProgressMaximum(uint32_t budget, bool identProtocol);
    bool stopRunningScans(bool includeV2);
    intptr_t onDeviceFound(Message& message);
    intptr_t onScanFinished(uint32_t result, intptr_t tag);
    // Takes in the links that went down since the last look, for every protocol that scans.
    void watchLinks();
    // Records the links that were down while the protocol scanned over them.
    void recordLinkLosses(Protocol protocol);
    intptr_t onReply(uint32_t message, uint32_t result);
    void changed() { emit viewStateChanged(); }
    void requestMessage(const QString& text, MessageKind kind = MessageKind::Warning);

    // A reply to the list; fromInterface: one of the programming interface's requests, which
    // shows no box.
    void replyArrived(uint32_t message, uint32_t result, bool fromInterface);
    void requestWaitBegins(uint32_t waitMs) override;
    void requestProgressStep() override;
    void requestWaitEnds() override;
    void requestReplied(uint32_t message, uint32_t result) override { replyArrived(message, result, true); }
    void requestChanged() override { changed(); }

    // Keeps what the rows' devices were set to temporarily, for the records of the next scan.
    void rememberTemporaryValues();
    void markTemporaryValues(CEthernetBaseDevice& device) const;

    ScanBackends m_backends;
    std::shared_ptr<const DeviceDescriptionLookup> m_lookup;
    std::function<QString()> m_statusLine;
    // A name or address this program set temporarily, by the device's protocol and MAC text:
    // an answer never tells it, and a rescan makes new records of the same devices.
    struct TemporaryValues {
        QString name;
        std::optional<uint32_t> ip;
    };
    std::map<QString, TemporaryValues> m_temporaryValues;
    DeviceListModel m_model;
    ListViewState m_view;

    uint32_t m_runningScans = 0;
    // Finished messages still expected per protocol tag: each scan counts down once.
    std::array<uint32_t, kProtocols.size()> m_pending{};
    std::array<uint32_t, kProtocols.size()> m_scanResults{};
    bool m_scanAborted = false;
    // The links of the running scan, from its start, and per protocol those that were down at
    // some moment while it ran.
    std::unique_ptr<LinkWatch> m_linkWatch;
    std::array<std::set<std::string>, kProtocols.size()> m_linksDown;
    uint32_t m_scanTimeout = 0;
    bool m_interfaceRequest = false;
    bool m_showProgress = true;
    QString m_traceFilePath;
    DeviceListSelection m_selection{m_model, m_view,
                                    [this](int row) {
                                        if (m_runningScans == 0)
                                            emit DeviceSelected(row);
                                    },
                                    [this] { changed(); }};

    DeviceRequests m_requests{m_model, *this};
    DeviceDialogs m_deviceDialogs;
    QWidget* m_dialogParent = nullptr;
    // The device of the menu's signal request whose reply is awaited.
    QString m_signalMac;
    Protocol m_signalProtocol = Protocol::Vintrel; // of the device m_signalMac names
    PendingMessages m_messages{
        this, [this](const QString& text, MessageKind kind) {
            if (!isSignalConnected(QMetaMethod::fromSignal(&CDeviceListDlg::messageRequested)))
                return false;
            emit messageRequested(text, kind);
            return true;
        }};
};

} // namespace dravon
