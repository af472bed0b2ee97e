#pragma once

#include "core/Protocol.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace dravon
{

// Answers that reached an adapter but were dropped before a backend could read them: its
// receive ring or buffer was full. A scan that lost answers shows an incomplete list, so
// the user has to be told which adapter lost how many.
struct ScanLoss {
    enum class Kind {
        AnswersLost, // lost answers were counted
        LinkDown,    // the adapter's link went down while the protocol scanned: lost is 0
    };
    Protocol protocol = Protocol::Dcp;
    QString adapter; // the interface name
    uint64_t lost = 0;
    Kind kind = Kind::AnswersLost;
};

// Process-wide like the backends' scan state: one scan at a time per protocol, so the
// losses of the scan that runs or ran last. The list clears them when a scan starts; the
// backends record theirs before they report their scan's end.
void clearScanLosses();
// Adds to the adapter's count (nothing for 0) and writes a trace line.
void recordScanLoss(Protocol protocol, const QString& adapter, uint64_t lost);
// A link that went down while the protocol scanned over it: answers of devices behind it
// may never have come. Once per protocol and adapter, with a trace line.
void recordLinkDown(Protocol protocol, const QString& adapter);
std::vector<ScanLoss> scanLosses();
// The warning of one loss, in the current language.
QString scanLossText(const ScanLoss& loss);

// Devices that answered a scan but not the query for their DHCP mode (which stays unknown):
// kept beside the losses, cleared with them, counted per adapter in ScanLoss::lost.
void recordUnansweredDhcpQueries(const QString& adapter, uint64_t devices);
std::vector<ScanLoss> unansweredDhcpQueries();

} // namespace dravon
