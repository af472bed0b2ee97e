#include "core/ScanLosses.h"

#include "core/CEthernetBaseDevice.h"
#include "core/Trace.h"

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

void add(std::vector<ScanLoss>& list, const QString& protocol, const QString& adapter, uint64_t count)
{
    for (ScanLoss& known : list) {
        if (known.protocol == protocol && known.adapter == adapter) {
            known.lost += count;
            return;
        }
    }
    list.push_back({protocol, adapter, count});
}

} // namespace

void ClearScanLosses()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    l.losses.clear();
    l.unansweredDhcp.clear();
}

void RecordScanLoss(const QString& protocol, const QString& adapter, uint64_t lost)
{
    if (lost == 0)
        return;
    AppendTrace(QStringLiteral("%1: %2 answers lost on adapter %3 (receive buffer full).\n")
                    .arg(protocol)
                    .arg(lost)
                    .arg(adapter));
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    add(l.losses, protocol, adapter, lost);
}

std::vector<ScanLoss> ScanLosses()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    return l.losses;
}

void RecordUnansweredDhcpQueries(const QString& adapter, uint64_t devices)
{
    if (devices == 0)
        return;
    AppendTrace(QStringLiteral("DCP: %1 devices on adapter %2 did not answer the DHCP query.\n")
                    .arg(devices)
                    .arg(adapter));
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    add(l.unansweredDhcp, kProtocolDcp, adapter, devices);
}

std::vector<ScanLoss> UnansweredDhcpQueries()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    return l.unansweredDhcp;
}

} // namespace dravon
