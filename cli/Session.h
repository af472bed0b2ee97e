#pragma once

#include "cli/CliText.h"
#include "cli/CommandTable.h"
#include "cli/PlanCommand.h"
#include "control/DeviceSession.h"

#include <functional>
#include <memory>
#include <vector>

namespace dravon::cli
{

// One command's control and its scans. Ctrl-C stops the running scan and gives up a waiting
// request while the session lives.
class Session
{
public:
    explicit Session(const Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CDravonCtrl& control() { return m_session.control(); }
    CDeviceListDlg& list() { return m_session.list(); }
    DeviceSession& session() { return m_session; }

    // Scans with the chosen protocols; onFound sees every new row as it arrives. The scan
    // ends early once stopWhen holds for a new row. Returns an exit code.
    int scan(const std::function<void(const CEthernetBaseDevice&)>& onFound = {},
             const std::function<bool(const CEthernetBaseDevice&)>& stopWhen = {});
    // The same scan with the progress bar, whose end comes back as it is, unsaid.
    ScanOutcome scanOutcome(const ScanSettings& settings,
                            const std::function<void(const CEthernetBaseDevice&)>& onFound,
                            const std::function<bool(const CEthernetBaseDevice&)>& stopWhen);

    // Asks for one device directly, without a scan (control/DirectLookup.h), over these
    // protocols; what answers joins the list. A MAC address's lookup ends once enough holds
    // for one of its answers. Returns an exit code; notScanned() tells what could not ask.
    int lookUp(const Target& target, uint32_t protocols,
               const std::function<bool(const CEthernetBaseDevice&)>& enough);

    // The Vintrel protocols of which the last lookup heard every device: they need no identify
    // of their own in a check that follows.
    uint32_t vintrelHeard() const { return m_vintrelHeard; }

    // The protocols asked for that could not scan in the last scan (UsedProtocols bits): their
    // devices were not seen, which is not the same as not there.
    uint32_t notScanned() const { return m_notScanned; }
    // The protocols of the scans that follow.
    void setProtocols(uint32_t protocols, uint32_t scanMs)
    {
        m_options.protocols = protocols;
        m_options.scanMs = scanMs;
    }

    // The rows of the target, the preferred one first: one whose protocol can carry out the
    // request as given, then DCP when one MAC answered over several protocols.
    std::vector<int> matchingRows(const Target& target,
                                  const std::function<bool(const CEthernetBaseDevice&)>& usable);

    // -i: only these adapters, for this scan; the stored selection comes back with restore.
    // Returns false after naming an adapter that does not exist.
    bool useAdapters(const QStringList& adapters);
    void restoreAdapters();

    // The progress bar on the terminal (or the program's progress sink), and its end.
    void drawBar(uint percent, int found);
    void clearBar();

private:
    int reportScanFailures(const ScanOutcome& outcome);

    Options m_options;
    uint32_t m_notScanned = 0;
    uint32_t m_vintrelHeard = 0;
    DeviceSession m_session;
};

// Lost answers leave the printed list incomplete: a warning per adapter, after the list, and
// for commands that print the list an exit code that says so.
int reportLosses(int exitCode, bool listPrinted);
// Warns of the devices whose DHCP mode the last scan could not read.
void warnOfUnansweredDhcpQueries();
// Says that a scan this short may miss DCP devices.
void warnOfShortScan(const Options& options);
// The plan commands scan through the same session as every other command.
std::unique_ptr<PlanSession> openPlanSession(const PlanSessionOptions& options);

} // namespace dravon::cli
