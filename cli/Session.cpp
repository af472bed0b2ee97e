#include "cli/Session.h"

#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "core/ScanLosses.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace dravon::cli
{

Session::Session(const Options& options) : m_options(options)
{
    Interrupt::setHandler([this] { m_session.stop(); });
}

Session::~Session()
{
    // The handler holds this, so it must be gone before the members are.
    Interrupt::setHandler({});
}

ScanOutcome Session::scanOutcome(const ScanSettings& settings,
                                 const std::function<void(const CEthernetBaseDevice&)>& onFound,
                                 const std::function<bool(const CEthernetBaseDevice&)>& stopWhen)
{
    const bool bar = messagesToTerminal();
    QObject context;
    if (bar)
        QObject::connect(&m_session, &DeviceSession::scanProgress, &context,
                         [this](uint percent, int found) { drawBar(percent, found); });
    const ScanOutcome outcome = m_session.scan(settings, onFound, stopWhen);
    if (bar)
        clearBar();
    return outcome;
}

int Session::scan(const std::function<void(const CEthernetBaseDevice&)>& onFound,
                  const std::function<bool(const CEthernetBaseDevice&)>& stopWhen)
{
    const ScanOutcome outcome = scanOutcome({m_options.protocols, m_options.scanMs, {}}, onFound, stopWhen);
    m_notScanned = outcome.notScanned;
    if (outcome.captureProblem)
        // The capture's own text already says that DCP is unavailable, and why.
        err(outcome.captureProblem->isEmpty() ? text(Msg::DcpDropped).arg(text(Msg::NeedsRawAccess))
                                              : *outcome.captureProblem);
    if (outcome.noAdapterSelected)
        err(text(Msg::ScanFailed).arg(protocolText(Protocol::Dcp), text(Msg::NoAdapterSelected)));
    if (outcome.noProtocol) {
        err(text(Msg::NoProtocol));
        return ExitUnavailable;
    }
    if (outcome.startFailed) {
        err(resultText(*outcome.startFailed));
        return ExitUnavailable;
    }
    if (const int interrupted = Interrupt::exitCode()) {
        err(text(Msg::Interrupted));
        return interrupted;
    }
    return reportScanFailures(outcome);
}

int Session::lookUp(const Target& target, uint32_t protocols,
                    const std::function<bool(const CEthernetBaseDevice&)>& enough)
{
    const DeviceSession::Lookup found = m_session.lookUp(target.mac, target.ip, protocols, enough);
    m_notScanned = found.notAsked;
    m_vintrelHeard = found.vintrelHeard;
    if (found.captureProblem)
        err(found.captureProblem->isEmpty() ? text(Msg::DcpDropped).arg(text(Msg::NeedsRawAccess))
                                            : *found.captureProblem);
    if (found.noAdapterSelected)
        err(text(Msg::ScanFailed).arg(protocolText(Protocol::Dcp), text(Msg::NoAdapterSelected)));
    for (const ProtocolTraits& p : kProtocols)
        if ((found.notAsked & p.usedBit) && found.vintrelResult != 0 && p.protocol != Protocol::Dcp)
            err(text(Msg::ScanFailed).arg(protocolText(p.protocol), scanFailureText(found.vintrelResult)));
    if (const int interrupted = Interrupt::exitCode()) {
        err(text(Msg::Interrupted));
        return interrupted;
    }
    return ExitOk;
}

std::vector<int> Session::matchingRows(const Target& target,
                                       const std::function<bool(const CEthernetBaseDevice&)>& usable)
{
    return m_session.matchingRows(target.mac, target.ip, usable);
}

bool Session::useAdapters(const QStringList& adapters)
{
    const std::optional<UnknownAdapter> unknown = m_session.useAdapters(adapters);
    if (!unknown)
        return true;
    err(text(Msg::NoSuchAdapter).arg(unknown->name));
    err(text(Msg::Adapters));
    for (const NetworkConnection& port : unknown->adapters)
        err(QStringLiteral("  %1  %2").arg(port.portID, port.description));
    return false;
}

void Session::restoreAdapters()
{
    (void)m_session.useAdapters({});
}

// Says which requested protocols could not run and why; ExitUnavailable when none ran.
int Session::reportScanFailures(const ScanOutcome& outcome)
{
    for (const auto& [protocol, code] : outcome.failures)
        err(text(Msg::ScanFailed).arg(protocolText(protocol), scanFailureText(code)));
    for (const QString& message : outcome.messages)
        err(message);
    return outcome.protocolsRan > 0 ? ExitOk : ExitUnavailable;
}

void Session::clearBar()
{
    if (messagesToTerminal())
        std::fputs("\r\033[K", stderr);
}

void Session::drawBar(uint percent, int found)
{
    const int filled = static_cast<int>(percent) * 30 / 100;
    std::fprintf(stderr, "\r[%s%s] %3u%%  %d", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(30 - filled), ' ').c_str(), percent, found);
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
        err(QStringLiteral("warning: ") + scanLossText(loss));
    warnOfUnansweredDhcpQueries();
    return listPrinted && exitCode == ExitOk && !losses.empty() ? ExitIncomplete : exitCode;
}

void warnOfShortScan(const Options& options)
{
    // A scan time of 0 means the default and not a short scan, so it gives no warning.
    if ((options.protocols & ProtoDcp) && options.scanMs != 0 && options.scanMs < kDcpAnswerWindowMs)
        err(text(Msg::ShortScan).arg(kDcpAnswerWindowMs));
}

std::unique_ptr<PlanSession> openPlanSession(const PlanSessionOptions& o)
{
    // The plan's scans draw the bar; a stop is Ctrl-C's.
    class CliPlanSession final : public PlanSession
    {
    public:
        explicit CliPlanSession(const PlanSessionOptions& options)
            : m_session(Options{}), m_scanMs(options.scanMs)
        {
        }
        ~CliPlanSession() override { m_session.restoreAdapters(); }
        bool useAdapters(const QStringList& adapters) { return m_session.useAdapters(adapters); }
        ScanOutcome scan(uint32_t protocols,
                         const std::function<bool(const CEthernetBaseDevice&)>& stopWhen) override
        {
            return m_session.scanOutcome({protocols, m_scanMs, {}}, {}, stopWhen);
        }
        CDravonCtrl& control() override { return m_session.control(); }
        bool stopped() const override { return Interrupt::exitCode() != 0; }
        int stoppedExitCode() const override { return Interrupt::exitCode(); }

    private:
        Session m_session;
        uint32_t m_scanMs = 0;
    };
    auto session = std::make_unique<CliPlanSession>(o);
    if (!session->useAdapters(o.adapters))
        return nullptr;
    return session;
}

} // namespace dravon::cli
