// dravon-sim: emulated field devices for tests, benchmarks and demonstrations.
#include "sim/DcpModule.h"
#include "sim/SimConfig.h"
#include "sim/SimLink.h"
#include "sim/VintrelV1Module.h"
#include "sim/VintrelV2Module.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <vector>

using namespace dravon::sim;

namespace
{

volatile std::sig_atomic_t g_quit = 0;

void onSignal(int)
{
    g_quit = 1;
}

const char kHelp[] = R"(Usage: dravon-sim [options]

Emulates many field devices in one process. It answers the identification protocol V1 and V2
(UDP port 25383) and PROFINET DCP (EtherType 0x8892) on raw Ethernet, so a device may have any address: one in a foreign subnet
or 0.0.0.0 works as well as one in the segment's own. Run it inside a network namespace or
on a test interface only; it needs CAP_NET_RAW.

Devices come from a config file, from the device options below (one more group), or, with
neither, one default device.

General options:
  --config FILE        read device groups from FILE (format below)
  --interface NAME     serve this interface (repeatable; default: every Ethernet interface that is up)
  --spread-ms MS       spread the answers to one scan over MS milliseconds (default 0)
  --burst-ms MS        DCP: send all answers to an Identify within MS milliseconds instead of
                       spreading them over the ResponseDelay the request asks for
  --log FILE           append one line per scan request ("identify SENDER"), signal ("signal MAC"),
                       applied set ("set MAC IP MASK") and rejected set ("reject MAC IP")
  --log-get            DCP: log each Get request too ("dcp-get MAC OPTION/SUBOPTION...")
  --random-delay       DCP: each device answers an Identify after a random delay within the
                       ResponseDelay it asks for (none for a ResponseDelay of 1), as real devices
                       do, instead of the answers spreading evenly from the first device on
  --log-qualifier      DCP: end each set-ip, set-name and set-dhcp line in "temporary" or
                       "permanent", as the Set's BlockQualifier asked
  --log-times          start each log line with the microseconds since the epoch, for benchmarks
  --ready-file FILE    write FILE once the interfaces are open
  --stats-file FILE    at exit, write how many frames were sent, when the first was scheduled
                       and when the last left (microseconds since the epoch), for benchmarks
  --help               show this text

Device options (one group; MAC, serial and address count up per device):
  --count N            number of devices (default 1)
  --mac MAC            first MAC address, 02-00-5E-00-00-01 by default
  --serial N           first serial number (default 1000)
  --class N            device class number (default 100)
  --name TEXT          device name, %d is replaced by the device's number (default "Sim Device %d")
  --ip A.B.C.D         first IPv4 address (default 10.0.0.100; 0.0.0.0 for unconfigured devices)
  --mask A.B.C.D       subnet mask (default 255.255.255.0)
  --reference-id N     send this reference identifier instead of the subnet mask
  --unicast            answer the requester directly instead of 255.255.255.255
  --fault LIST         comma list of: reject-set (set answered with code 0x3C, not applied),
                       no-answer, mute (answers scans only), late (answers after --late-ms), duplicate (every answer
                       twice), wrong-key, bad-magic, short (answers below 118 bytes); DCP faults below
  --late-ms MS         delay of the fault "late" (default 2000)
  --protocols LIST     comma list of v1, v2 and dcp (default v1)
  --station-name TEXT  DCP Name of Station, %d is replaced by the device's number
  --block-error N      DCP: answer every Set block with this BlockError (not 0: nothing applied)

V2 devices answer with their property records (IP address, subnet mask, gateway,
configuration mode, reference ID, MAC, device class, serial number, name, DHCP server) and take
a configuration request for the writable ones. V2 keys: config-mode (0-2), config-modes (offered
bits, default 3), dhcp-server (0-3), dhcp-server-modes (offered bits, default 3), gateway,
read-only (a comma list of ip, mask, gateway, config-mode, name and dhcp-server: answered with
flag 0, and a configuration that holds one is refused with 0x3C000000), config-result (every
configuration is answered with this code of the device's own, nothing applied). V2
faults (--fault): error-result (identify answers carry result code 5), unknown-property
(identify answers hold the unknown property 0x0777), big-signal (signal answers of 40 bytes);
reject-set (configuration answered with 0x3C000000, nothing applied), no-answer, late,
duplicate, wrong-key and bad-magic work for V2 too. The log adds "identify-v2 SENDER",
"signal-v2 MAC", "configure MAC IP MASK GATEWAY mode=N server=N name=NAME", "reject-v2 MAC".

DCP faults (--fault): service-error (answers with an error ServiceType), malformed (Identify
answers end in a block that runs past the block area), oversize (answers state a DCPDataLength
larger than the frame), vlan (answers carry a VLAN tag), keep-value (a Set of the Name of
Station or the IP parameter is answered with success and not applied, so a later Identify
shows the old values; logged as "dcp-keep-name MAC NAME" and "dcp-keep-ip MAC IP MASK
GATEWAY"), late-set (Set answers leave --late-ms after the request, everything else at
once), cut-ip (the IP parameter block of Identify and Get answers ends after the address),
no-ip (answers carry no IP parameter block), not-supported (Get and Set are answered with
ServiceType 5 "not supported" and no blocks, as a device stack refuses a service it does not
offer; nothing is applied; logged as "dcp-not-supported MAC SERVICE-ID"), busy-identify (holds
one Identify answer at a time and ignores any other Identify until it has left, as real stacks
do; logged as "dcp-identify-ignored MAC"); no-answer, late and duplicate work for DCP too. The
key ip-block-error gives the BlockError of a Set of the IP parameter alone (the name is taken).
The DCP log lines: "dcp-identify INTERFACE DELAY", "dcp-identify-filtered INTERFACE DELAY",
"dcp-set-name MAC NAME",
"dcp-set-ip MAC IP MASK GATEWAY", "dcp-set-dhcp MAC MODE [CLIENT-ID]", "dcp-signal MAC",
"dcp-reset MAC", "dcp-reject MAC OPTION/SUBOPTION ERROR"; with --log-get also
"dcp-get MAC OPTION/SUBOPTION...".

Config file:
  # global settings first
  spread-ms = 200
  burst-ms = 30
  interface = eth1
  log-get = yes
  identify-delay = random     # or even, as --random-delay says
  log-qualifier = yes
  [device]
  count = 500
  mac = 02-00-5E-00-10-00
  ip = 10.1.0.100
  [device]
  ip = 192.168.77.5
  answer = unicast            # or broadcast
  fault = reject-set,late
  late-ms = 1500
  Further device keys: serial, class, name, mask, reference-id, interface (serve only that
  interface), protocols (v1, dcp). DCP keys: station-name, station-type, vendor-id, device-id,
  role, gateway, ip-by-dhcp (0|1), dhcp (none|mac|name|client-id), client-id, block-error.
  In name, station-name and station-type \xNN is the byte NN and \\ a backslash.

Exit status: 0 after SIGTERM or SIGINT, 2 for a usage error, 1 when no interface can be opened.
)";

int usage(const std::string& message)
{
    std::fprintf(stderr, "dravon-sim: %s\nTry 'dravon-sim --help'.\n", message.c_str());
    return 2;
}

// What the command line asks for; the device options gather into one group of settings.
struct CommandLine {
    SimConfig config;
    std::string configPath;
    std::string statsPath;
    bool logTimes = false;
    std::map<std::string, std::string> group;
};

// A parse that lets the emulator go on; any other value is the exit status.
constexpr int kRun = -1;

const std::map<std::string, std::string> kDeviceOptions{{"--count", "count"},
                                                        {"--mac", "mac"},
                                                        {"--serial", "serial"},
                                                        {"--class", "class"},
                                                        {"--name", "name"},
                                                        {"--ip", "ip"},
                                                        {"--mask", "mask"},
                                                        {"--fault", "fault"},
                                                        {"--late-ms", "late-ms"},
                                                        {"--reference-id", "reference-id"},
                                                        {"--protocols", "protocols"},
                                                        {"--station-name", "station-name"},
                                                        {"--block-error", "block-error"}};

// The options without a value; false: not one of them.
bool takeSwitch(const std::string& arg, CommandLine& line)
{
    if (arg == "--unicast")
        line.group["answer"] = "unicast";
    else if (arg == "--log-get")
        line.config.logGets = true;
    else if (arg == "--random-delay")
        line.config.randomDelay = true;
    else if (arg == "--log-qualifier")
        line.config.logQualifiers = true;
    else if (arg == "--log-times")
        line.logTimes = true;
    else
        return false;
    return true;
}

bool takesValue(const std::string& arg)
{
    static const std::set<std::string> generalOptions{"--config", "--interface",  "--spread-ms", "--burst-ms",
                                                      "--log",    "--ready-file", "--stats-file"};
    return generalOptions.count(arg) || kDeviceOptions.count(arg);
}

// The options with a value; false: not one of them.
bool takeValue(const std::string& arg, const char* v, CommandLine& line)
{
    SimConfig& config = line.config;
    if (arg == "--config")
        line.configPath = v;
    else if (arg == "--interface")
        config.interfaces.emplace_back(v);
    else if (arg == "--spread-ms")
        config.spreadMs = std::atoi(v);
    else if (arg == "--burst-ms")
        config.burstMs = std::max(0, std::atoi(v));
    else if (arg == "--stats-file")
        line.statsPath = v;
    else if (arg == "--log")
        config.logPath = v;
    else if (arg == "--ready-file")
        config.readyPath = v;
    else if (auto it = kDeviceOptions.find(arg); it != kDeviceOptions.end())
        line.group[it->second] = v;
    else
        return false;
    return true;
}

int parseCommandLine(int argc, char** argv, CommandLine& line)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (takeSwitch(arg, line))
            continue;
        if (!takesValue(arg))
            return usage("unknown option " + arg);
        const char* v = i + 1 < argc ? argv[++i] : nullptr;
        if (!v)
            return usage("option " + arg + " needs a value");
        if (!takeValue(arg, v, line))
            return usage("unknown option " + arg);
    }
    return kRun;
}

// The config file's groups, then the command line's; with neither, one default device.
int loadDevices(CommandLine& line)
{
    std::string error;
    if (!line.configPath.empty() && !loadConfigFile(line.configPath, line.config, error))
        return usage(error);
    if ((!line.group.empty() || line.configPath.empty()) &&
        !expandGroup(line.group, line.config.devices, error))
        return usage(error);
    return kRun;
}

bool openLog(SimLog& log, const SimConfig& config, bool logTimes)
{
    log.setTimes(logTimes);
    if (!config.logPath.empty() && !log.open(config.logPath)) {
        std::fprintf(stderr, "dravon-sim: cannot open log %s: %s\n", config.logPath.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// All the interfaces asked for, or none: one that cannot be opened stops the emulator.
bool openLinks(SimConfig& config, std::vector<std::unique_ptr<SimLink>>& links)
{
    if (config.interfaces.empty())
        config.interfaces = SimLink::ethernetInterfaces();
    for (const auto& name : config.interfaces) {
        auto link = std::make_unique<SimLink>();
        if (const int e = link->open(name); e != 0) {
            std::fprintf(stderr, "dravon-sim: cannot open %s: %s%s\n", name.c_str(), std::strerror(e),
                         e == EPERM ? " (needs CAP_NET_RAW: run as root or setcap cap_net_raw+ep dravon-sim)"
                                    : "");
            return false;
        }
        links.push_back(std::move(link));
    }
    if (links.empty()) {
        std::fputs("dravon-sim: no Ethernet interface to serve\n", stderr);
        return false;
    }
    return true;
}

void applyTiming(SimContext& context, const SimConfig& config)
{
    context.spreadMs = config.spreadMs;
    context.burstMs = config.burstMs;
    context.logGets = config.logGets;
    context.randomDelay = config.randomDelay;
    context.logQualifiers = config.logQualifiers;
}

// Every frame goes to every protocol; each takes what is its own.
std::vector<std::unique_ptr<SimModule>> makeModules(SimContext& context)
{
    std::vector<std::unique_ptr<SimModule>> modules;
    modules.push_back(std::make_unique<VintrelV1Module>(context));
    modules.push_back(std::make_unique<VintrelV2Module>(context));
    modules.push_back(std::make_unique<DcpModule>(context));
    return modules;
}

// SIGTERM and SIGINT end the loop, so the stats file is still written.
void installSignalHandlers()
{
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Tells a waiting test the plant is up, and where.
void writeReadyFile(const SimConfig& config, const std::vector<std::unique_ptr<SimLink>>& links)
{
    if (config.readyPath.empty())
        return;
    std::ofstream ready(config.readyPath);
    ready << config.devices.size() << " devices on";
    for (const auto& l : links)
        ready << ' ' << l->name();
    ready << '\n';
}

// Takes frames and sends what is due until a signal; the poll wakes at least every 200 ms to
// look at the quit flag.
void serve(const std::vector<std::unique_ptr<SimLink>>& links,
           const std::vector<std::unique_ptr<SimModule>>& modules, SimScheduler& scheduler)
{
    std::vector<pollfd> fds;
    for (const auto& l : links)
        fds.push_back({l->fd(), POLLIN, 0});
    std::vector<uint8_t> frame;
    int wait = -1;
    while (!g_quit) {
        const int ready = poll(fds.data(), fds.size(), wait < 0 ? 200 : std::min(wait, 200));
        const auto now = Clock::now();
        if (ready > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                while (links[i]->receive(frame))
                    for (auto& m : modules)
                        m->onFrame(*links[i], frame, now);
            }
        }
        wait = scheduler.run(Clock::now());
    }
}

void writeStats(const std::string& statsPath, const SimScheduler& scheduler)
{
    if (statsPath.empty())
        return;
    const auto us = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    };
    const SimScheduler::Stats& s = scheduler.stats();
    std::ofstream stats(statsPath);
    stats << "sent " << s.sent << "\nfirst-scheduled-us " << us(s.firstScheduled) << "\nlast-sent-us "
          << us(s.lastSent) << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    if (const int status = parseCommandLine(argc, argv, line); status != kRun)
        return status;
    if (const int status = loadDevices(line); status != kRun)
        return status;
    SimConfig& config = line.config;

    SimLog log;
    if (!openLog(log, config, line.logTimes))
        return 1;
    std::vector<std::unique_ptr<SimLink>> links;
    if (!openLinks(config, links))
        return 1;

    SimScheduler scheduler;
    SimContext context{config.devices, scheduler, log};
    applyTiming(context, config);
    const std::vector<std::unique_ptr<SimModule>> modules = makeModules(context);

    installSignalHandlers();
    writeReadyFile(config, links);
    serve(links, modules, scheduler);
    writeStats(line.statsPath, scheduler);
    return 0;
}
