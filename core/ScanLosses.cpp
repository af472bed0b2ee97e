#include "core/ScanLosses.h"

#include "core/Trace.h"

#include <mutex>

namespace dravon
{

namespace
{

struct Ledger {
    std::mutex mutex;
    std::vector<ScanLoss> losses;
};

Ledger& ledger()
{
    static Ledger* instance = new Ledger; // written by backend threads that may outlive main()
    return *instance;
}

} // namespace

void ClearScanLosses()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    l.losses.clear();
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
    for (ScanLoss& known : l.losses) {
        if (known.protocol == protocol && known.adapter == adapter) {
            known.lost += lost;
            return;
        }
    }
    l.losses.push_back({protocol, adapter, lost});
}

std::vector<ScanLoss> ScanLosses()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    return l.losses;
}

} // namespace dravon
