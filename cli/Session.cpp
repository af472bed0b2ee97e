#include "cli/Session.h"

#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "control/DirectLookup.h"
#include "core/ScanLosses.h"
#include "dcp/PacketCapture.h"
#include "ident/VintrelPacket.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace dravon::cli
{

namespace
{

ScanProgressSink g_progressSink;

} // namespace

void setScanProgressSink(ScanProgressSink sink)
{
    g_progressSink = std::move(sink);
}

Session::Session(const Options& options) : m_options(options)
{
    (void)m_control.CreateControlWindow();
    list().setSortKey(1); // by MAC address: the same plant prints the same way
    Interrupt::setHandler([this] {
        if (list().IsScanActive())
            list().RescanClicked(); // stops every protocol, V2 included
        list().cancelRequests();
    });
}

Session::~Session()
{
    Interrupt::setHandler({});
}

int Session::scan(const std::function<void(const CEthernetBaseDevice&)>& onFound,
                  const std::function<bool(const CEthernetBaseDevice&)>& stopWhen)
{
    m_notScanned = 0;
    const HRESULT set = m_control.kelmarBase()->SetUsedProtocols(m_options.protocols);
    if (set == S_DCP_DROPPED && (m_options.protocols & ProtoDcp)) {
        // The capture's own text already says that DCP is unavailable, and why.
        const QString why =
            m_control.backends().captureProblem ? m_control.backends().captureProblem() : QString();
        err(why.isEmpty() ? text(Msg::DcpDropped).arg(text(Msg::NeedsRawAccess)) : why);
        m_notScanned |= ProtoDcp;
    }
    if ((UsedProtocols() & ProtoDcp) && m_control.backends().ports) {
        const std::vector<NetworkConnection> ports = m_control.backends().ports();
        if (std::none_of(ports.begin(), ports.end(), [](const NetworkConnection& p) { return p.selected; })) {
            // Nothing is asked over DCP then: its devices are not seen, not absent.
            err(text(Msg::ScanFailed).arg(protocolText(Protocol::Dcp), text(Msg::NoAdapterSelected)));
            m_notScanned |= ProtoDcp;
        }
    }
    if ((UsedProtocols() & kAllProtocolBits) == 0) {
        err(text(Msg::NoProtocol));
        return ExitUnavailable;
    }
    const bool bar = g_progressSink || messagesToTerminal();
    QElapsedTimer clock;
    QTimer tick;
    QObject context;
    QEventLoop loop;
    if (bar) {
        // The list's own progress runs over the time-out of one protocol, while V2 follows
        // V1 when both are scanned: the bar follows the time the whole scan takes.
        const uint32_t used = UsedProtocols();
        const qint64 expected = qint64{m_options.scanMs ? m_options.scanMs : kDefaultScanMs} *
                                ((used & ProtoVintrel) && (used & ProtoVintrelV2) ? 2 : 1);
        clock.start();
        QObject::connect(&tick, &QTimer::timeout, &context, [this, &clock, expected] {
            drawBar(static_cast<uint>(std::min<qint64>(99, clock.elapsed() * 100 / expected)));
        });
        QObject::connect(&m_control, &CDravonCtrl::ScanProgress, &context, [this](uint p) {
            if (p == 100)
                drawBar(100);
        });
        tick.start(75);
    }
    bool stopping = false;
    if (onFound || stopWhen)
        QObject::connect(&list().model(), &QAbstractItemModel::rowsInserted, &context,
                         [&, onFound, stopWhen](const QModelIndex&, int first, int last) {
                             // A batch of found devices comes as one range of rows.
                             bool stop = false;
                             for (int row = first; row <= last; ++row) {
                                 const CEthernetBaseDevice* d = list().model().device(row);
                                 if (!d)
                                     continue;
                                 if (onFound)
                                     onFound(*d);
                                 stop = stop || (stopWhen && !stopping && stopWhen(*d));
                             }
                             if (!stop)
                                 return;
                             stopping = true;
                             // Not from inside the list's own insertion.
                             QTimer::singleShot(0, &context, [&] {
                                 if (list().IsScanActive())
                                     list().RescanClicked();
                                 if (!list().IsScanActive())
                                     loop.quit();
                             });
                         });
    QObject::connect(&m_control, &CDravonCtrl::ScanProgress, &context, [&](uint p) {
        if (p == 100)
            loop.quit();
    });
    if (UsedProtocols() & ProtoVintrelV2) {
        // Only the list's own scan chains V2 after V1.
        list().setRescanTimeout(m_options.scanMs);
        list().RescanClicked();
    } else {
        uint32_t running = 0;
        const HRESULT hr = m_control.control()->StartScan(m_options.scanMs, &running);
        if (hr != S_OK) {
            err(resultText(static_cast<uint32_t>(hr)));
            return ExitUnavailable;
        }
    }
    // A protocol that could not run says why in the words below; the list's own box for
    // it would only repeat that less precisely.
    QStringList boxes;
    const MessageSink previousSink =
        setMessageSink([&boxes](const QString&, const QString& message) { boxes.append(message); });
    if (list().IsScanActive())
        loop.exec();
    // Boxes asked for as the scan ended are still queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    setMessageSink(previousSink);
    if (bar && !g_progressSink)
        std::fputs("\r\033[K", stderr);
    if (const int interrupted = Interrupt::exitCode()) {
        if (m_saysInterrupted)
            err(text(Msg::Interrupted));
        return interrupted;
    }
    return reportScanFailures(boxes);
}

int Session::lookUp(const Target& target, uint32_t protocols,
                    const std::function<bool(const CEthernetBaseDevice&)>& enough)
{
    m_notScanned = 0;
    const ControlBackends& backends = m_control.backends();
    if (protocols & ProtoDcp) {
        if (backends.captureAvailable && !backends.captureAvailable()) {
            const QString why = backends.captureProblem ? backends.captureProblem() : QString();
            err(why.isEmpty() ? text(Msg::DcpDropped).arg(text(Msg::NeedsRawAccess)) : why);
            m_notScanned |= ProtoDcp;
            protocols &= ~ProtoDcp;
        } else if (backends.ports) {
            const std::vector<NetworkConnection> ports = backends.ports();
            if (std::none_of(ports.begin(), ports.end(),
                             [](const NetworkConnection& p) { return p.selected; })) {
                err(text(Msg::ScanFailed).arg(protocolText(Protocol::Dcp), text(Msg::NoAdapterSelected)));
                m_notScanned |= ProtoDcp;
                protocols &= ~ProtoDcp;
            }
        }
    }
    LookupRequest request;
    request.mac = target.mac;
    request.ip = target.ip;
    request.protocols = protocols;
    request.enough = enough;
    request.interrupted = [] { return Interrupt::exitCode() != 0; };
    LookupResult found = lookUpDirectly(request);
    for (const ProtocolTraits& p : kProtocols)
        if ((found.notAsked & p.usedBit) && found.vintrelResult != 0 && p.protocol != Protocol::Dcp) {
            err(text(Msg::ScanFailed).arg(protocolText(p.protocol), scanFailureText(found.vintrelResult)));
            m_notScanned |= p.usedBit;
        }
    (void)list().addFoundDevices(std::move(found.devices));
    if (const int interrupted = Interrupt::exitCode()) {
        if (m_saysInterrupted)
            err(text(Msg::Interrupted));
        return interrupted;
    }
    return ExitOk;
}

std::vector<int> Session::matchingRows(const Target& target,
                                       const std::function<bool(const CEthernetBaseDevice&)>& usable)
{
    const DeviceListModel& rows = list().model();
    std::vector<int> found;
    for (int r = 0; r < rows.size(); ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (d && (target.mac ? d->macAddress == *target.mac : d->ipAddress == target.ip))
            found.push_back(r);
    }
    const auto rank = [&](int r) {
        const CEthernetBaseDevice& d = *rows.device(r);
        return (usable(d) ? 0 : 2) + (d.protocol == Protocol::Dcp ? 0 : 1);
    };
    std::stable_sort(found.begin(), found.end(), [&](int a, int b) { return rank(a) < rank(b); });
    return found;
}

bool Session::useAdapters(const QStringList& adapters)
{
    const ControlBackends& backends = m_control.backends();
    if (adapters.isEmpty() || !backends.ports || !backends.setPortSelected)
        return true;
    const std::vector<NetworkConnection> ports = backends.ports();
    for (const QString& name : adapters) {
        if (std::none_of(ports.begin(), ports.end(), [&](const auto& port) { return port.portID == name; })) {
            err(text(Msg::NoSuchAdapter).arg(name));
            err(text(Msg::Adapters));
            for (const NetworkConnection& port : ports)
                err(QStringLiteral("  %1  %2").arg(port.portID, port.description));
            return false;
        }
    }
    m_storedSelection = ports;
    for (const NetworkConnection& port : ports)
        backends.setPortSelected(port.portID, adapters.contains(port.portID));
    return true;
}

void Session::restoreAdapters()
{
    for (const NetworkConnection& port : m_storedSelection)
        m_control.backends().setPortSelected(port.portID, port.selected);
    m_storedSelection.clear();
}

// Says which requested protocols could not run and why; ExitUnavailable when none ran.
int Session::reportScanFailures(const QStringList& boxes)
{
    int ran = 0;
    bool failed = false;
    for (const ProtocolTraits& p : kProtocols) {
        if (!(m_options.protocols & p.usedBit) || !(UsedProtocols() & p.usedBit))
            continue;
        const uint32_t code = list().scanResult(p.scanTag);
        if (code == 0) {
            ++ran;
            continue;
        }
        failed = true;
        m_notScanned |= p.usedBit;
        err(text(Msg::ScanFailed).arg(protocolText(p.protocol), scanFailureText(code)));
    }
    const QString scanBox = LoadText(TextId::VintrelScanError);
    for (const QString& box : boxes)
        if (!failed || !box.startsWith(scanBox))
            err(box);
    return ran > 0 ? ExitOk : ExitUnavailable;
}

QString Session::scanFailureText(uint32_t code)
{
    // The answers come through the capture door: its own text says what is missing, and who
    // can change it.
    if (code == EPERM || code == EACCES || code == ENOENT) {
        const QString why = RawAccessProblem();
        if (!why.isEmpty())
            return why;
    }
    if (code == EPERM || code == EACCES)
        return text(Msg::NeedsRawAccess);
    if (code == EADDRINUSE)
        return text(Msg::PortHeld).arg(kVintrelLocalPort);
    return resultText(code);
}

void Session::drawBar(uint percent)
{
    if (g_progressSink) {
        g_progressSink(percent, list().model().size());
        return;
    }
    const int filled = static_cast<int>(percent) * 30 / 100;
    std::fprintf(stderr, "\r[%s%s] %3u%%  %d", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(30 - filled), ' ').c_str(), percent, list().model().size());
    std::fflush(stderr);
}

void warnOfUnansweredDhcpQueries()
{
    // Their DHCP mode shows as unknown; the list itself is complete.
    for (const ScanLoss& unanswered : unansweredDhcpQueries())
        err(QStringLiteral("warning: ") +
            LoadText(TextId::DhcpQueriesUnanswered).arg(unanswered.lost).arg(unanswered.adapter));
}

int reportLosses(int exitCode, bool listPrinted)
{
    const std::vector<ScanLoss> losses = scanLosses();
    for (const ScanLoss& loss : losses)
        err(QStringLiteral("warning: ") +
            LoadText(TextId::AnswersLost).arg(protocolText(loss.protocol)).arg(loss.lost).arg(loss.adapter));
    warnOfUnansweredDhcpQueries();
    return listPrinted && exitCode == ExitOk && !losses.empty() ? ExitIncomplete : exitCode;
}

void warnOfShortScan(const Options& options)
{
    if ((options.protocols & ProtoDcp) && options.scanMs != 0 && options.scanMs < kDcpAnswerWindowMs)
        err(text(Msg::ShortScan).arg(kDcpAnswerWindowMs));
}

std::unique_ptr<PlanSession> openPlanSession(const PlanSessionOptions& o)
{
    class CliPlanSession final : public PlanSession
    {
    public:
        explicit CliPlanSession(const Options& options) : m_session(options), m_scanMs(options.scanMs)
        {
            m_session.setSaysInterrupted(false); // the plan commands say it once, at the end
        }
        ~CliPlanSession() override { m_session.restoreAdapters(); }
        bool useAdapters(const QStringList& adapters) { return m_session.useAdapters(adapters); }
        int scan(const std::function<bool(const CEthernetBaseDevice&)>& stopWhen) override
        {
            return m_session.scan({}, stopWhen);
        }
        CDravonCtrl& control() override { return m_session.control(); }
        uint32_t notScanned() const override { return m_session.notScanned(); }
        void setProtocols(uint32_t protocols) override { m_session.setProtocols(protocols, m_scanMs); }

    private:
        Session m_session;
        uint32_t m_scanMs = 0;
    };
    Options options;
    options.protocols = o.protocols;
    options.scanMs = o.scanMs;
    auto session = std::make_unique<CliPlanSession>(options);
    if (!session->useAdapters(o.adapters))
        return nullptr;
    return session;
}

} // namespace dravon::cli
