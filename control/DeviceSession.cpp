/*
 * Drives one device-list control: it scans the segment or asks for devices directly, and both ways
 * fill the same list, which later queries and refreshes read. A scan picks its protocols, starts,
 * waits in a local event loop and then turns the per-protocol results into an outcome. Stop
 * requests are flags as well as actions, so one made before a scan is active is still seen by the
 * wait. The session also records which Vintrel protocols have been heard, and it can change the
 * adapter selection for a run, putting the stored one back when it ends.
 */
#include "control/DeviceSession.h"

#include "control/DeviceBatch.h"
#include "core/RequestRules.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace dravon
{

DeviceSession::DeviceSession()
{
    (void)m_control.CreateControlWindow();
    list().setSortKey(1); // by MAC address: the same plant comes out the same way
}

DeviceSession::~DeviceSession()
{
    restoreAdapters();
}

std::vector<NetworkConnection> DeviceSession::adapters() const
{
    const ControlBackends& backends = m_control.backends();
    return backends.ports ? backends.ports() : std::vector<NetworkConnection>{};
}

// Returns the first name that no adapter has, together with the known adapters. No value means
// that the request went through, or that the control lacks the adapter functions and nothing was
// changed. An empty list of names puts the stored selection back.
std::optional<UnknownAdapter> DeviceSession::useAdapters(const QStringList& names)
{
    const ControlBackends& backends = m_control.backends();
    if (!backends.ports || !backends.selectForRun)
        return std::nullopt;
    if (names.isEmpty()) {
        restoreAdapters();
        return std::nullopt;
    }
    // On a second call the names are checked against the stored ports, whose flags are still those
    // from before the run: by then the backend may report the run's own selection, and saving that
    // would lose the original.
    const std::vector<NetworkConnection> ports = m_runSelection ? m_storedSelection : backends.ports();
    for (const QString& name : names)
        if (std::none_of(ports.begin(), ports.end(), [&](const auto& port) { return port.portID == name; }))
            return UnknownAdapter{name, ports};
    if (!m_runSelection)
        m_storedSelection = ports;
    m_runSelection = true;
    // Reached once each name is known, so an unknown one changes no adapter. Ports not named are
    // switched off: with A selected and B named, A gets false and B true, and restoreAdapters
    // reverses both.
    for (const NetworkConnection& port : ports)
        backends.selectForRun(port.portID, names.contains(port.portID));
    return std::nullopt;
}

void DeviceSession::restoreAdapters()
{
    if (!m_runSelection)
        return;
    for (const NetworkConnection& port : m_storedSelection)
        m_control.backends().selectForRun(port.portID, port.selected);
    m_storedSelection.clear();
    m_runSelection = false;
}

// The two reasons stay apart: captureProblem gets a value, perhaps an empty one, when capturing is
// not available, and noAdapter is set when no adapter is selected. A backend without the function
// for a test passes that test.
bool DeviceSession::dcpUsable(std::optional<QString>& captureProblem, bool& noAdapter)
{
    const ControlBackends& backends = m_control.backends();
    if (backends.captureAvailable && !backends.captureAvailable()) {
        captureProblem = backends.captureProblem ? backends.captureProblem() : QString();
        return false;
    }
    const std::vector<NetworkConnection> ports = adapters();
    if (backends.ports &&
        std::none_of(ports.begin(), ports.end(), [](const auto& p) { return p.selected; })) {
        // Nothing is asked over DCP then: its devices are not seen, not absent.
        noAdapter = true;
        return false;
    }
    return true;
}

void DeviceSession::chooseScanProtocols(const ScanSettings& settings, ScanOutcome& outcome)
{
    const HRESULT set = m_control.kelmarBase()->SetUsedProtocols(settings.protocols);
    if (set == S_DCP_DROPPED && (settings.protocols & ProtoDcp)) {
        outcome.captureProblem =
            m_control.backends().captureProblem ? m_control.backends().captureProblem() : QString();
        outcome.notScanned |= ProtoDcp;
    }
    if (UsedProtocols() & ProtoDcp) {
        std::optional<QString> unused;
        if (!dcpUsable(unused, outcome.noAdapterSelected) && outcome.noAdapterSelected)
            outcome.notScanned |= ProtoDcp;
    }
}

void DeviceSession::watchFoundRows(QObject& context, QEventLoop& loop, bool& stopping,
                                   const std::function<void(const CEthernetBaseDevice&)>& onFound,
                                   const std::function<bool(const CEthernetBaseDevice&)>& stopWhen)
{
    // The handler keeps pointers to the loop and the flag of scan(), so it is bound to context, a
    // local of the same call: the connection ends with it.
    QObject::connect(&list().model(), &QAbstractItemModel::rowsInserted, &context,
                     [this, context = &context, loop = &loop, stopping = &stopping, onFound,
                      stopWhen](const QModelIndex&, int first, int last) {
                         // A batch of found devices comes as one range of rows.
                         bool stop = false;
                         for (int row = first; row <= last; ++row) {
                             const CEthernetBaseDevice* d = list().model().device(row);
                             if (!d)
                                 continue;
                             if (onFound)
                                 onFound(*d);
                             stop = stop || (stopWhen && !*stopping && stopWhen(*d));
                         }
                         if (!stop)
                             return;
                         *stopping = true;
                         // Not from inside the list's own insertion.
                         QTimer::singleShot(0, context, [this, loop] {
                             // RescanClicked starts a scan when none is active and ends one that
                             // is, hence the test first: a scan that ended meanwhile must not
                             // begin anew. If it is over by now the loop is left here; otherwise
                             // progress 100 leaves it.
                             if (list().IsScanActive())
                                 list().RescanClicked();
                             if (!list().IsScanActive())
                                 loop->quit();
                         });
                     });
}

bool DeviceSession::startScanRun(uint32_t timeoutMs, uint32_t used, ScanOutcome& outcome)
{
    if (used & ProtoVintrelV2) {
        // Only the list's own scan chains V2 after V1.
        list().setRescanTimeout(timeoutMs);
        list().RescanClicked();
        return true;
    }
    uint32_t running = 0;
    const HRESULT hr = m_control.control()->StartScan(timeoutMs, &running);
    if (hr != S_OK) {
        outcome.startFailed = static_cast<uint32_t>(hr);
        return false;
    }
    return true;
}

QStringList DeviceSession::waitForScanEnd(QEventLoop& loop)
{
    // A protocol that could not run is told below in its own words; the list's message for it
    // would only repeat that less precisely.
    QStringList boxes;
    const MessageSink previousSink =
        setMessageSink([&boxes](const QString&, const QString& message) { boxes.append(message); });
    // A stop made before the scan became active found nothing to end, so the flags are honoured
    // here.
    if ((m_stopRequested || m_scanStopRequested) && list().IsScanActive())
        list().RescanClicked();
    // Quitting a loop that has not been entered has no effect, so a scan that is already over must
    // not be waited for.
    if (list().IsScanActive())
        loop.exec();
    // Messages asked for as the scan ended are still queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    setMessageSink(previousSink);
    emit scanProgress(100, list().model().size());
    return boxes;
}

void DeviceSession::collectScanResults(uint32_t protocols, bool stopping, const QStringList& boxes,
                                       ScanOutcome& outcome)
{
    bool failed = false;
    m_vintrelHeard = 0;
    for (const ProtocolTraits& p : kProtocols) {
        if (!(protocols & p.usedBit) || !(UsedProtocols() & p.usedBit))
            continue;
        const uint32_t code = list().scanResult(p.scanTag);
        if (code == 0) {
            ++outcome.protocolsRan;
            // A scan that ran its time heard every device of its Vintrel protocols.
            if (!stopping && !outcome.stopped && p.protocol != Protocol::Dcp)
                m_vintrelHeard |= p.usedBit;
            continue;
        }
        failed = true;
        outcome.notScanned |= p.usedBit;
        outcome.failures.emplace_back(p.protocol, code);
    }
    const QString scanBox = LoadText(TextId::VintrelScanError);
    // With a failure recorded, boxes that start with the scan-error text are dropped, as failures
    // already carries the code; without one they are kept, so the message is not lost.
    for (const QString& box : boxes)
        if (!failed || !box.startsWith(scanBox))
            outcome.messages << box;
}

ScanOutcome DeviceSession::scan(const ScanSettings& settings,
                                const std::function<void(const CEthernetBaseDevice&)>& onFound,
                                const std::function<bool(const CEthernetBaseDevice&)>& stopWhen)
{
    ScanOutcome outcome;
    chooseScanProtocols(settings, outcome);
    if ((UsedProtocols() & kAllProtocolBits) == 0) {
        outcome.noProtocol = true;
        return outcome;
    }

    // What an earlier scan heard no longer vouches for the list while this one fills it.
    m_vintrelHeard = 0;
    QObject context;
    QEventLoop loop;
    // The list's own progress runs over the time-out of one protocol, while V2 follows V1 when
    // both are scanned: the progress follows the time the whole scan takes.
    const uint32_t used = UsedProtocols();
    // With 3000 ms and both Vintrel protocols the scan is expected to take 6000 ms, so 1500 ms
    // show as 25. The tick stops at 99, leaving 100 to the end of the wait.
    const qint64 expected = qint64{settings.timeoutMs ? settings.timeoutMs : kDefaultScanMs} *
                            ((used & ProtoVintrel) && (used & ProtoVintrelV2) ? 2 : 1);
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &context, [this, &clock, expected] {
        emit scanProgress(static_cast<uint>(std::min<qint64>(99, clock.elapsed() * 100 / expected)),
                          list().model().size());
    });
    tick.start(75);
    bool stopping = false;
    if (onFound || stopWhen)
        watchFoundRows(context, loop, stopping, onFound, stopWhen);
    QObject::connect(&m_control, &CDravonCtrl::ScanProgress, &context, [&](uint p) {
        if (p == 100)
            loop.quit();
    });
    if (!startScanRun(settings.timeoutMs, used, outcome))
        return outcome;
    const QStringList boxes = waitForScanEnd(loop);
    // A scan ended by stopWhen is not reported as stopped by this; it is passed on as stopping, so
    // its protocols do not count as heard.
    outcome.stopped = m_stopRequested || m_scanStopRequested;
    collectScanResults(settings.protocols, stopping, boxes, outcome);
    return outcome;
}

void DeviceSession::stopScan()
{
    m_scanStopRequested = true;
    if (list().IsScanActive())
        list().RescanClicked();
}

// Unlike stopScan this also cancels requests, and its flag interrupts the direct lookups and batch
// reads that test it. The flag is set first, so a scan that becomes active later sees it.
void DeviceSession::stop()
{
    m_stopRequested = true;
    if (list().IsScanActive())
        list().RescanClicked(); // stops every protocol, V2 included
    list().cancelRequests();
}

DeviceSession::Lookup DeviceSession::lookUp(const std::optional<MacAddress>& mac, uint32_t ip,
                                            uint32_t protocols,
                                            const std::function<bool(const CEthernetBaseDevice&)>& enough)
{
    Lookup result;
    if ((protocols & ProtoDcp) && !dcpUsable(result.captureProblem, result.noAdapterSelected)) {
        result.notAsked |= ProtoDcp;
        protocols &= ~ProtoDcp;
    }
    LookupRequest request;
    request.mac = mac;
    request.ip = ip;
    request.protocols = protocols;
    request.enough = enough;
    request.interrupted = [this] { return m_stopRequested; };
    LookupResult found = lookUpDirectly(request);
    result.notAsked |= found.notAsked;
    result.vintrelHeard = found.vintrelHeard;
    m_vintrelHeard |= found.vintrelHeard;
    result.vintrelResult = found.vintrelResult;
    (void)list().addFoundDevices(std::move(found.devices));
    // The list holds what the segment told of itself: a check that follows reads it.
    (void)list().addFoundDevices(std::move(found.others));
    return result;
}

// The rows and the record of who was heard go together: requestSetIp does not ask the protocols
// marked as heard, so a mark left on an empty list would hide a holder of the address.
void DeviceSession::clearList()
{
    list().clearDevices();
    m_vintrelHeard = 0;
}

CEthernetBaseDevice* DeviceSession::listedDevice(const MacAddress& mac, Protocol protocol)
{
    DeviceListModel& rows = list().model();
    for (int r = 0; r < rows.size(); ++r)
        if (CEthernetBaseDevice* d = rows.device(r); d && d->macAddress == mac && d->protocol == protocol)
            return d;
    return nullptr;
}

bool DeviceSession::refresh(CEthernetBaseDevice& device)
{
    std::optional<DeviceRecord> now;
    if (device.protocol == Protocol::Dcp) {
        const auto read = runBatch(list().model(), {{device.macAddress, {BatchRequest{}}}},
                                   kDcpWaitedDefaultMs, [this] { return m_stopRequested; });
        if (!read.empty() && !read[0].empty() && read[0][0].readBack)
            now = read[0][0].readBack;
    } else {
        LookupRequest request;
        request.mac = device.macAddress;
        request.protocols = usedBit(device.protocol);
        request.enough = [&](const CEthernetBaseDevice& d) { return d.protocol == device.protocol; };
        request.interrupted = [this] { return m_stopRequested; };
        for (const auto& d : lookUpDirectly(request).devices)
            if (d->protocol == device.protocol)
                now = static_cast<const DeviceRecord&>(*d);
    }
    if (!now)
        return false;
    // Copied field by field into the listed object, so its type and ids stay as they were;
    // addressKnown has to go along with the addresses it describes. Without an answer this point
    // is not reached and the old values remain.
    device.deviceName = now->deviceName;
    device.ipAddress = now->ipAddress;
    device.subnetMask = now->subnetMask;
    device.gateway = now->gateway;
    device.addressKnown = now->addressKnown;
    list().model().refreshNameAndAddress(list().model().rowOf(&device));
    return true;
}

std::vector<int>
DeviceSession::matchingRows(const std::optional<MacAddress>& mac, uint32_t ip,
                            const std::function<bool(const CEthernetBaseDevice&)>& usable) const
{
    const DeviceListModel& rows = list().model();
    std::vector<int> found;
    for (int r = 0; r < rows.size(); ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (d && (mac ? d->macAddress == *mac : d->ipAddress == ip))
            found.push_back(r);
    }
    // Usable rows come first, and DCP before the others within each group: 0 usable DCP, 1 usable
    // other, 2 unusable DCP, 3 unusable other. If row 4 is a usable Vintrel device, row 7 a usable
    // DCP one and row 9 an unusable DCP one, the result is 7, 4, 9. Equal ranks keep the list's
    // order.
    const auto rank = [&](int r) {
        const CEthernetBaseDevice& d = *rows.device(r);
        return (usable(d) ? 0 : 2) + (d.protocol == Protocol::Dcp ? 0 : 1);
    };
    std::stable_sort(found.begin(), found.end(), [&](int a, int b) { return rank(a) < rank(b); });
    return found;
}

} // namespace dravon
