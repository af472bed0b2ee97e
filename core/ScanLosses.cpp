#include "core/ScanLosses.h"

#include "core/CEthernetBaseDevice.h"
#include "core/Trace.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <mutex>

namespace dravon
{

namespace
{

struct Ledger {
    std::mutex mutex;
    std::vector<ScanLoss> losses;
    std::vector<ScanLoss> unansweredDhcp;
};

Ledger& ledger()
{
    static Ledger* instance = new Ledger; // written by backend threads that may outlive main()
    return *instance;
}

// Adds to the adapter's count in one of the ledger's lists and writes a trace line (protocol,
// count, adapter).
void record(std::vector<ScanLoss> Ledger::*list, Protocol protocol, const QString& adapter, uint64_t count,
            const QString& traceLine)
{
    if (count == 0)
        return;
    AppendTrace(traceLine.arg(protocolText(protocol)).arg(count).arg(adapter));
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    for (ScanLoss& known : l.*list) {
        if (known.kind == ScanLoss::Kind::AnswersLost && known.protocol == protocol &&
            known.adapter == adapter) {
            known.lost += count;
            return;
        }
    }
    (l.*list).push_back({protocol, adapter, count});
}

std::vector<ScanLoss> copy(std::vector<ScanLoss> Ledger::*list)
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    return l.*list;
}

} // namespace

void clearScanLosses()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    l.losses.clear();
    l.unansweredDhcp.clear();
}

void recordScanLoss(Protocol protocol, const QString& adapter, uint64_t lost)
{
    record(&Ledger::losses, protocol, adapter, lost,
           QStringLiteral("%1: %2 answers lost on adapter %3 (receive buffer full).\n"));
}

void recordLinkDown(Protocol protocol, const QString& adapter)
{
    Ledger& l = ledger();
    {
        std::lock_guard lock(l.mutex);
        for (const ScanLoss& known : l.losses)
            if (known.kind == ScanLoss::Kind::LinkDown && known.protocol == protocol &&
                known.adapter == adapter)
                return;
        l.losses.push_back({protocol, adapter, 0, ScanLoss::Kind::LinkDown});
    }
    AppendTrace(QStringLiteral("%1: the link of adapter %2 went down during the scan.\n")
                    .arg(protocolText(protocol), adapter));
}

QString scanLossText(const ScanLoss& loss)
{
    if (loss.kind == ScanLoss::Kind::LinkDown)
        return LoadText(TextId::LinkDownDuringScan).arg(protocolText(loss.protocol), loss.adapter);
    return LoadText(TextId::AnswersLost).arg(protocolText(loss.protocol)).arg(loss.lost).arg(loss.adapter);
}

std::vector<ScanLoss> scanLosses()
{
    return copy(&Ledger::losses);
}

void recordUnansweredDhcpQueries(const QString& adapter, uint64_t devices)
{
    record(&Ledger::unansweredDhcp, Protocol::Dcp, adapter, devices,
           QStringLiteral("%1: %2 devices on adapter %3 did not answer the DHCP query.\n"));
}

std::vector<ScanLoss> unansweredDhcpQueries()
{
    return copy(&Ledger::unansweredDhcp);
}

} // namespace dravon
