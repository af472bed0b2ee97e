#pragma once

#include "control/CDravonCtrl.h"
#include "control/DirectLookup.h"
#include "core/CEthernetBaseDevice.h"
#include "core/Protocol.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QEventLoop;

// The headless face of the control that the command line and the Python module drive: a scan
// of chosen protocols and adapters for one run, its found devices as they come and its end as a
// value; one device asked for directly; the requests. Nothing here prints, asks or shows: what
// happened comes back as values, and each face puts it in words of its own.
namespace dravon
{

// DCP devices answer an Identify within this window; a shorter scan may end before they do.
constexpr uint32_t kDcpAnswerWindowMs = 2550;

// What one scan is to do, for this run only: the machine's stored adapter selection stays.
struct ScanSettings {
    uint32_t protocols = ProtoDcp; // UsedProtocols bits
    uint32_t timeoutMs = 0;        // 0: the protocols' own
    QStringList adapters;          // DCP adapters to use; empty: the stored selection
};

// How a scan ended.
struct ScanOutcome {
    // The protocols asked for that could not scan: their devices were not seen, which is not
    // the same as not there.
    uint32_t notScanned = 0;
    // Why DCP could not scan: raw access (the capture's own words, or empty for the general
    // text) or no adapter selected.
    std::optional<QString> captureProblem;
    bool noAdapterSelected = false;
    // No protocol was left to scan; nothing ran.
    bool noProtocol = false;
    // A scan that could not start at all: its result code.
    std::optional<uint32_t> startFailed;
    // The protocols that failed while they ran, with the reason code (an errno value or a
    // result code), in protocol order.
    std::vector<std::pair<Protocol, uint32_t>> failures;
    // The messages the list asked to show meanwhile that no failure above tells.
    QStringList messages;
    int protocolsRan = 0;
    bool stopped = false; // stop() ended it
};

// An adapter named for a run that the machine does not have.
struct UnknownAdapter {
    QString name;
    std::vector<NetworkConnection> adapters; // the ones it has
};

class DeviceSession : public QObject
{
    Q_OBJECT
public:
    DeviceSession();
    ~DeviceSession() override;

    CDravonCtrl& control() { return m_control; }
    CDeviceListDlg& list() { return *m_control.listWindow(); }
    const CDeviceListDlg& list() const { return *m_control.listWindow(); }

    // Chooses the DCP adapters of the scans and lookups that follow, for this process only;
    // an empty list takes the stored selection again. Nothing for a name the machine lacks.
    [[nodiscard]] std::optional<UnknownAdapter> useAdapters(const QStringList& adapters);
    std::vector<NetworkConnection> adapters() const;

    // Scans and returns once the scan has ended; the thread keeps handling its messages.
    // onFound sees every row of each batch as it is listed; the scan ends early once stopWhen
    // holds for one.
    ScanOutcome scan(const ScanSettings& settings,
                     const std::function<void(const CEthernetBaseDevice&)>& onFound = {},
                     const std::function<bool(const CEthernetBaseDevice&)>& stopWhen = {});
    // Ends a running scan and gives up every waiting request (from the session's thread, or
    // queued from another). The call that waits returns with stopped set.
    void stop();
    // Ends a running scan only: the requests of other callers go on.
    void stopScan();
    // Whether stop() was asked since resetStop(): what a command does after it is given up.
    bool stopRequested() const { return m_stopRequested; }
    void resetStop()
    {
        m_stopRequested = false;
        m_scanStopRequested = false;
    }
    // The Vintrel protocols of which the list holds every device (a whole scan of them, or a
    // lookup that heard their identify to its end): a check needs no identify of its own then.
    uint32_t vintrelHeard() const { return m_vintrelHeard; }
    bool scanActive() const { return m_control.listWindow()->IsScanActive(); }

    // Asks for one device directly (control/DirectLookup.h) over these protocols; what
    // answers, and every other Vintrel device the identify heard, joins the list.
    struct Lookup {
        uint32_t notAsked = 0;     // protocols that could not ask
        uint32_t vintrelHeard = 0; // protocols whose every device was heard
        uint32_t vintrelResult = 0;
        std::optional<QString> captureProblem;
        bool noAdapterSelected = false;
    };
    Lookup lookUp(const std::optional<MacAddress>& mac, uint32_t ip, uint32_t protocols,
                  const std::function<bool(const CEthernetBaseDevice&)>& enough);

    // Empties the list (a device a request holds stays alive): a command to a target judges by
    // what answers it now, not by an earlier scan.
    void clearList();
    // The listed device of this MAC address and protocol, or null.
    CEthernetBaseDevice* listedDevice(const MacAddress& mac, Protocol protocol);
    // Reads the device's name and address again (a DCP Get, or the Vintrel identify) into it
    // and its row; false when it did not answer.
    bool refresh(CEthernetBaseDevice& device);

    // The rows of a MAC address or an IP address, the preferred first: one whose protocol can
    // carry out the request (usable), then DCP when one MAC answered over several protocols.
    std::vector<int> matchingRows(const std::optional<MacAddress>& mac, uint32_t ip,
                                  const std::function<bool(const CEthernetBaseDevice&)>& usable) const;

signals:
    // A scan's progress: the share of its time that has passed (V2 after V1 counts twice) and
    // the devices listed so far.
    void scanProgress(uint percent, int found);

private:
    // DCP's state before a scan or lookup: whether it can ask, and why not.
    bool dcpUsable(std::optional<QString>& captureProblem, bool& noAdapter);
    void restoreAdapters();

    // The steps of a scan.
    void chooseScanProtocols(const ScanSettings& settings, ScanOutcome& outcome);
    void watchFoundRows(QObject& context, QEventLoop& loop, bool& stopping,
                        const std::function<void(const CEthernetBaseDevice&)>& onFound,
                        const std::function<bool(const CEthernetBaseDevice&)>& stopWhen);
    // false when the scan could not start (outcome.startFailed says why).
    bool startScanRun(uint32_t timeoutMs, uint32_t used, ScanOutcome& outcome);
    // Runs the scan to its end; the messages the list asked for meanwhile.
    QStringList waitForScanEnd(QEventLoop& loop);
    void collectScanResults(uint32_t protocols, bool stopping, const QStringList& boxes,
                            ScanOutcome& outcome);

    CDravonCtrl m_control;
    bool m_stopRequested = false;
    bool m_scanStopRequested = false;
    uint32_t m_vintrelHeard = 0;
    std::vector<NetworkConnection> m_storedSelection;
    bool m_runSelection = false;
};

} // namespace dravon
