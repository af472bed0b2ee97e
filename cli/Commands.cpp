#include "cli/Commands.h"

#include "cli/CliText.h"
#include "cli/DeviceOutput.h"
#include "cli/JsonList.h"
#include "control/CDravonCtrl.h"
#include "control/Language.h"
#include "core/ScanLosses.h"
#include "dcp/NameOfStation.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/PumpingWait.h"

#include <QFile>

#include <QCommandLineParser>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

namespace dravon::cli {

namespace {

constexpr uint32_t kDefaultScanMs = 5000;

const char kProgramHelp[] = R"(Usage: dravon [--lang en|de] COMMAND [options] [arguments]

Finds industrial Ethernet devices (PROFINET DCP, Vintrel V1 and V2) on this machine's
network segments and sets their IP address, name and DHCP identification.

Commands:
  scan                      scan and print the device list
  adapters                  list the network adapters used for DCP
  adapters select NAME      use adapter NAME for DCP scans (stored)
  adapters deselect NAME    do not use adapter NAME for DCP scans (stored)
  set-ip TARGET IP MASK [GATEWAY]   set a device's address
  set-name TARGET NAME      set a device's Name of Station
  dhcp TARGET mac|name|client-id [CLIENT-ID]   set how a device identifies itself to DHCP
  signal TARGET             make a device show itself
  reset TARGET              reset a device to factory defaults
  properties TARGET [--set FILE]   print a V2 device's property document, or apply one
  export FILE               scan and write the device list as Export file

TARGET is a MAC address (00-11-22-33-44-55, 00:11:22:33:44:55, 001122334455, any case)
or an IPv4 address. Every command that takes a TARGET scans first.
'dravon COMMAND --help' describes a command.

Exit codes:
  0  success
  1  the device answered with an error, or the request failed
  2  bad command line
  3  no device matched the target
  4  the device did not answer in time
  5  the protocol or the network access is not available here
  6  scan, export: answers were lost on an adapter (its receive buffer was full);
     the devices that were found are still printed, with a warning

Raw network access needs root or: setcap cap_net_raw+ep $(command -v dravon)
)";

struct Options {
    uint32_t protocols = ProtoVintrel | ProtoDcp | ProtoVintrelV2;
    uint32_t timeoutMs = 0; // 0: the operation's default
    uint32_t scanMs = kDefaultScanMs;
    QString format = QStringLiteral("table");
    QStringList adapters;
    bool temporary = false;
};

void out(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& text)
{
    const QByteArray bytes = (QStringLiteral("dravon: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

int usage(const QString& message)
{
    err(message);
    err(QStringLiteral("try 'dravon --help'"));
    return ExitUsage;
}

bool languageFromEnvironmentIsGerman()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("de"));
    }
    return false;
}

std::optional<uint32_t> parseProtocols(const QString& list)
{
    uint32_t mask = 0;
    for (const QString& p : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = p.trimmed().toLower();
        if (name == QLatin1String("dcp"))
            mask |= ProtoDcp;
        else if (name == QLatin1String("v1"))
            mask |= ProtoVintrel;
        else if (name == QLatin1String("v2"))
            mask |= ProtoVintrelV2;
        else
            return std::nullopt;
    }
    return mask ? std::optional<uint32_t>(mask) : std::nullopt;
}

class Session {
public:
    explicit Session(const Options& options) : m_options(options)
    {
        (void)m_control.CreateControlWindow();
        list().setSortKey(1); // by MAC address: the same plant prints the same way
    }

    CDravonCtrl& control() { return m_control; }
    CDeviceListDlg& list() { return *m_control.listWindow(); }

    // Scans with the chosen protocols; onFound sees every new row as it arrives.
    int scan(const std::function<void(const CEthernetBaseDevice&)>& onFound = {})
    {
        const HRESULT set = m_control.kelmarBase()->SetUsedProtocols(m_options.protocols);
        if (set == S_DCP_DROPPED && (m_options.protocols & ProtoDcp))
            err(text(Msg::DcpDropped).arg(m_control.backends().captureProblem ? m_control.backends().captureProblem()
                                                                              : QString()));
        if ((UsedProtocols() & 0x7) == 0) {
            err(text(Msg::NoProtocol));
            return ExitUnavailable;
        }
        const bool bar = isatty(STDERR_FILENO) != 0;
        QObject context;
        if (bar)
            QObject::connect(&m_control, &CDravonCtrl::ScanProgress, &context, [this](uint p) { drawBar(p); });
        if (onFound)
            QObject::connect(&list().model(), &QAbstractItemModel::rowsInserted, &context,
                             [this, onFound](const QModelIndex&, int first, int) {
                                 if (const CEthernetBaseDevice* d = list().model().device(first))
                                     onFound(*d);
                             });
        QEventLoop loop;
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
        if (list().IsScanActive())
            loop.exec();
        if (bar)
            std::fputs("\r\033[K", stderr);
        return ExitOk;
    }

    // The row of the target; DCP first when one MAC answered over several protocols.
    int findRow(const Target& target)
    {
        const DeviceListModel& rows = list().model();
        int found = -1;
        for (int r = 0; r < rows.size(); ++r) {
            const CEthernetBaseDevice* d = rows.device(r);
            if (!d)
                continue;
            const bool match = target.mac ? d->macAddress == *target.mac : d->ipAddress == target.ip;
            if (match && (found < 0 || d->protocol == kProtocolDcp))
                found = r;
        }
        return found;
    }

private:
    void drawBar(uint percent)
    {
        const int filled = static_cast<int>(percent) * 30 / 100;
        std::fprintf(stderr, "\r[%s%s] %3u%%  %d", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(30 - filled), ' ').c_str(), percent, list().model().size());
        std::fflush(stderr);
    }

    Options m_options;
    CDravonCtrl m_control;
};

// Lost answers leave the printed list incomplete: a warning per adapter, after the list, and
// for commands that print the list an exit code that says so.
int reportLosses(int exitCode, bool listPrinted)
{
    const std::vector<ScanLoss> losses = ScanLosses();
    for (const ScanLoss& loss : losses)
        err(QStringLiteral("warning: ") +
            LoadText(1531).arg(loss.protocol).arg(loss.lost).arg(loss.adapter));
    return listPrinted && exitCode == ExitOk && !losses.empty() ? ExitIncomplete : exitCode;
}

// What a request's two results mean to the user.
int requestOutcome(HRESULT hr, uint32_t result, const QString& success)
{
    if (hr == S_OK) {
        out(success + QLatin1Char('\n'));
        return ExitOk;
    }
    if (hr == S_NO_SUCH_DEVICE)
        return ExitNotFound;
    if (hr == S_FALSE) {
        if (result == 60) {
            out(success + QLatin1Char('\n'));
            return ExitOk;
        }
        err(resultText(result));
        const bool timedOut = result == static_cast<uint32_t>(DRAVON_E_TIMEOUT) || result == 0x30000000u ||
                              result == 0x31000000u;
        return timedOut ? ExitTimeout : ExitDeviceError;
    }
    err(resultText(static_cast<uint32_t>(hr)));
    return ExitDeviceError;
}

struct Parsed {
    QStringList positional;
    Options options;
    QString propertiesFile; // properties --set FILE
    bool help = false;
};

// Parses one command's options; nullopt after printing a usage error.
std::optional<Parsed> parseCommand(const QString& command, const QStringList& args, const QString& synopsis,
                                   bool withTarget, int* exitCode)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this text.");
    const QCommandLineOption protocols({"p", "protocols"}, "Protocols to scan: dcp,v1,v2 (default all).", "LIST");
    const QCommandLineOption timeout({"t", "timeout"}, "Time-out in milliseconds.", "MS");
    const QCommandLineOption scanTime({"s", "scan-time"}, "Scan time in milliseconds before a request (default 5000).",
                                      "MS");
    const QCommandLineOption adapter({"i", "adapter"}, "Scan with DCP on this adapter only (repeatable).", "ADAPTER");
    const QCommandLineOption format({"f", "format"}, "Output: table, json, ndjson, csv or xml.", "FORMAT");
    const QCommandLineOption temporary("temporary", "Keep the setting only until the device restarts.");
    const QCommandLineOption lang("lang", "Language of all texts: en or de.", "LANG");
    const QCommandLineOption setFile("set", "Apply the property document in FILE.", "FILE");
    QList<const QCommandLineOption*> added;
    const auto add = [&](const QCommandLineOption& o) {
        parser.addOption(o);
        added.append(&o);
    };
    // Asking the parser about an option it does not know makes it complain.
    const auto isSet = [&](const QCommandLineOption& o) { return added.contains(&o) && parser.isSet(o); };
    for (const QCommandLineOption* o : {&help, &protocols, &timeout, &lang})
        add(*o);
    if (command == QLatin1String("scan") || command == QLatin1String("export"))
        add(adapter);
    if (command == QLatin1String("scan") || command == QLatin1String("adapters"))
        add(format);
    if (withTarget)
        add(scanTime);
    if (command == QLatin1String("set-ip") || command == QLatin1String("set-name") || command == QLatin1String("dhcp"))
        add(temporary);
    if (command == QLatin1String("properties"))
        add(setFile);

    if (!parser.parse(QStringList{QStringLiteral("dravon")} + args)) {
        *exitCode = usage(parser.errorText());
        return std::nullopt;
    }
    Parsed p;
    if (isSet(help)) {
        out(QStringLiteral("Usage: dravon %1 %2\n\n%3").arg(command, synopsis, parser.helpText().section('\n', 2)));
        p.help = true;
        return p;
    }
    p.positional = parser.positionalArguments();
    if (isSet(protocols)) {
        const auto mask = parseProtocols(parser.value(protocols));
        if (!mask) {
            *exitCode = usage(QStringLiteral("--protocols takes a list of dcp, v1, v2: ") + parser.value(protocols));
            return std::nullopt;
        }
        p.options.protocols = *mask;
    }
    for (const auto& [option, target] :
         {std::pair{&timeout, &p.options.timeoutMs}, std::pair{&scanTime, &p.options.scanMs}}) {
        if (!isSet(*option))
            continue;
        bool ok = false;
        const uint value = parser.value(*option).toUInt(&ok);
        if (!ok || value > 600000) {
            *exitCode = usage(QStringLiteral("--%1 takes milliseconds from 0 to 600000: %2")
                                  .arg(option->names().last(), parser.value(*option)));
            return std::nullopt;
        }
        *target = value;
    }
    if (command == QLatin1String("scan") && isSet(timeout))
        p.options.scanMs = p.options.timeoutMs;
    if (isSet(format)) {
        p.options.format = parser.value(format).toLower();
        static const QStringList formats = {"table", "json", "ndjson", "csv", "xml"};
        if (!formats.contains(p.options.format)) {
            *exitCode = usage(QStringLiteral("unknown format: ") + parser.value(format));
            return std::nullopt;
        }
    }
    if (added.contains(&adapter))
        p.options.adapters = parser.values(adapter);
    p.options.temporary = isSet(temporary);
    if (isSet(setFile))
        p.propertiesFile = parser.value(setFile);
    return p;
}

int commandScan(const Parsed& p)
{
    Session session(p.options);
    // -i: only these adapters, for this scan; the stored selection comes back afterwards.
    std::vector<NetworkConnection> before;
    const ControlBackends& backends = session.control().backends();
    if (!p.options.adapters.isEmpty() && backends.ports && backends.setPortSelected) {
        before = backends.ports();
        for (const NetworkConnection& port : before)
            backends.setPortSelected(port.portID, p.options.adapters.contains(port.portID));
    }
    int arrival = 0;
    const bool stream = p.options.format == QLatin1String("ndjson");
    const int scanned = session.scan(stream ? std::function<void(const CEthernetBaseDevice&)>(
                                                  [&](const CEthernetBaseDevice& d) {
                                                      DeviceRecord r;
                                                      r.index = static_cast<uint32_t>(arrival++);
                                                      r.macAddress = d.macText();
                                                      r.deviceType = d.deviceType;
                                                      r.deviceName = d.deviceName;
                                                      r.ipAddress = d.ipAddress;
                                                      r.subnetMask = d.subnetMask;
                                                      r.gateway = d.gateway;
                                                      r.protocol = protocolNumber(d.protocol);
                                                      r.protocolText = d.protocol;
                                                      r.role = d.roleText();
                                                      r.deviceID = d.deviceID;
                                                      r.vendorID = d.vendorID;
                                                      out(QString::fromUtf8(QJsonDocument(toJson(r)).toJson(
                                                              QJsonDocument::Compact)) +
                                                          QLatin1Char('\n'));
                                                  })
                                            : std::function<void(const CEthernetBaseDevice&)>());
    for (const NetworkConnection& port : before)
        backends.setPortSelected(port.portID, port.selected);
    if (scanned != ExitOk)
        return scanned;
    if (stream)
        return ExitOk;

    const QString& format = p.options.format;
    if (format == QLatin1String("csv") || format == QLatin1String("xml")) {
        Kelmar::BSTR document;
        const HRESULT hr = session.control().information()->GetDeviceListDocument(
            format == QLatin1String("xml") ? kDocumentFormatXml : kDocumentFormatCsv, 0, &document);
        if (hr != S_OK) {
            err(resultText(static_cast<uint32_t>(hr)));
            return ExitDeviceError;
        }
        out(QString::fromStdU16String(document));
        return ExitOk;
    }
    const std::vector<DeviceRecord> devices = readDevices(session.control());
    if (format == QLatin1String("json")) {
        writeJsonList(devices, [](const QByteArray& piece) {
            std::fwrite(piece.constData(), 1, static_cast<size_t>(piece.size()), stdout);
        });
        std::fflush(stdout);
        return ExitOk;
    }
    out(formatTable(devices));
    err(text(Msg::ScanFound).arg(devices.size()));
    return ExitOk;
}

int commandAdapters(const Parsed& p)
{
    CDravonCtrl control;
    const ControlBackends& backends = control.backends();
    const bool available = backends.captureAvailable && backends.captureAvailable();
    if (available && backends.initPorts)
        backends.initPorts();
    std::vector<NetworkConnection> ports = available && backends.ports ? backends.ports() : std::vector<NetworkConnection>{};
    if (!p.positional.isEmpty()) {
        const QString verb = p.positional[0];
        if ((verb != QLatin1String("select") && verb != QLatin1String("deselect")) || p.positional.size() != 2)
            return usage(QStringLiteral("usage: dravon adapters [select|deselect NAME]"));
        const QString name = p.positional[1];
        const bool known = std::any_of(ports.begin(), ports.end(), [&](const auto& port) { return port.portID == name; });
        if (!known) {
            err(text(Msg::NoSuchAdapter).arg(name));
            return ExitNotFound;
        }
        const Kelmar::BSTR port = name.toStdU16String();
        (void)control.control()->SelectNetworkDevice(&port,
                                                     verb == QLatin1String("select") ? Kelmar::VARIANT_TRUE : Kelmar::VARIANT_FALSE);
        out(text(verb == QLatin1String("select") ? Msg::Selected : Msg::Deselected).arg(name) + QLatin1Char('\n'));
        return ExitOk;
    }
    if (!available && backends.captureProblem)
        err(text(Msg::DcpDropped).arg(backends.captureProblem()));
    if (p.options.format == QLatin1String("xml")) {
        Kelmar::BSTR document;
        (void)control.control()->GetNetworkDevicesList(&document);
        out(QString::fromStdU16String(document));
        return ExitOk;
    }
    if (p.options.format == QLatin1String("json") || p.options.format == QLatin1String("ndjson")) {
        QJsonArray array;
        for (const NetworkConnection& port : ports)
            array.append(QJsonObject{{"portID", port.portID}, {"description", port.description}, {"selected", port.selected}});
        out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    for (const NetworkConnection& port : ports)
        out(QStringLiteral("%1 %2  %3\n").arg(port.selected ? QStringLiteral("*") : QStringLiteral(" "), port.portID,
                                            port.description));
    return available ? ExitOk : ExitUnavailable;
}

int commandExport(const Parsed& p)
{
    if (p.positional.size() != 1)
        return usage(QStringLiteral("usage: dravon export FILE"));
    Session session(p.options);
    if (const int scanned = session.scan(); scanned != ExitOk)
        return scanned;
    QString message;
    if (WriteExportFile(session.list().model(), p.positional[0], &message) != S_OK) {
        err(message);
        return ExitDeviceError;
    }
    err(text(Msg::ExportWritten).arg(session.list().CountDevices(0)).arg(p.positional[0]));
    return ExitOk;
}

// The commands that address one device: scan, find it, then the request.
int commandOnTarget(const QString& command, const Parsed& p)
{
    const QStringList& a = p.positional;
    const std::map<QString, std::pair<int, int>> arity = {{"set-ip", {3, 4}}, {"set-name", {2, 2}}, {"dhcp", {2, 3}},
                                                          {"signal", {1, 1}}, {"reset", {1, 1}}, {"properties", {1, 1}}};
    const auto [least, most] = arity.at(command);
    if (a.size() < least || a.size() > most)
        return usage(QStringLiteral("wrong number of arguments; see 'dravon %1 --help'").arg(command));
    const auto target = parseTarget(a[0]);
    if (!target)
        return usage(text(Msg::BadTarget).arg(a[0]));

    // Values are checked before anything goes on the wire.
    uint32_t ip = 0, mask = 0, gateway = 0, dhcpMode = 0;
    if (command == QLatin1String("set-ip")) {
        for (int i = 1; i < a.size(); ++i) {
            const auto v = parseIpv4(a[i]);
            if (!v)
                return usage(text(Msg::BadAddress).arg(a[i]));
            (i == 1 ? ip : i == 2 ? mask : gateway) = *v;
        }
    }
    if (command == QLatin1String("dhcp")) {
        static const QStringList modes = {"mac", "name", "client-id"};
        const qsizetype mode = modes.indexOf(a[1].toLower());
        if (mode < 0)
            return usage(QStringLiteral("dhcp takes mac, name or client-id: ") + a[1]);
        dhcpMode = static_cast<uint32_t>(mode);
        if ((dhcpMode == 2) != (a.size() == 3))
            return usage(QStringLiteral("client-id takes the CLIENT-ID, the other modes take none"));
    }

    Session session(p.options);
    if (const int scanned = session.scan(); scanned != ExitOk)
        return scanned;
    const int row = session.findRow(*target);
    if (row < 0) {
        err(text(Msg::NoDevice).arg(a[0]));
        return ExitNotFound;
    }
    CEthernetBaseDevice& device = *session.list().model().device(row);
    const QString mac = device.macText();
    const uint32_t protocol = protocolNumber(device.protocol);
    const Kelmar::BSTR macB = mac.toStdU16String();
    const Kelmar::VARIANT_BOOL permanent = p.options.temporary ? Kelmar::VARIANT_FALSE : Kelmar::VARIANT_TRUE;
    auto* control = session.control().control();
    uint32_t result = 0;
    const QString done = mac + QStringLiteral(": ") + text(Msg::Done);

    if (command == QLatin1String("set-ip")) {
        if (protocol == 0) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        const uint32_t timeout = p.options.timeoutMs ? p.options.timeoutMs : (protocol == 1 ? 40000u : 5000u);
        const HRESULT hr = control->SetDeviceAddress(protocol, macB, permanent, ip, mask, gateway, timeout, &result);
        if (hr == E_INVALIDARG && result == 56) {
            err(LoadText(1525));
            return ExitUsage;
        }
        return requestOutcome(hr, result, mac + QStringLiteral(": ") + ipText(ip) + QLatin1Char('/') + ipText(mask));
    }
    if (command == QLatin1String("set-name")) {
        if (protocol != 2) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        const HRESULT hr = control->SetDeviceName2(macB, a[1].toStdU16String(), permanent,
                                                   p.options.timeoutMs ? p.options.timeoutMs : 5000u, &result);
        if (hr == E_INVALIDARG) {
            const int id = NameOfStationMessageId(static_cast<int>(result));
            err(id ? LoadText(static_cast<uint32_t>(id)) : resultText(result));
            return ExitUsage;
        }
        return requestOutcome(hr, result, mac + QStringLiteral(": ") + session.list().model().device(row)->deviceName);
    }
    if (command == QLatin1String("dhcp")) {
        if (protocol != 2) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        const Kelmar::BSTR clientId = a.size() == 3 ? a[2].toStdU16String() : Kelmar::BSTR();
        const HRESULT hr = control->SetDevAddrViaDHPC(macB, permanent, dhcpMode, clientId,
                                                      p.options.timeoutMs ? p.options.timeoutMs : 5000u, &result);
        if (hr == E_INVALIDARG) {
            err(LoadText(static_cast<uint32_t>(kClientIdTooLongMessageId)));
            return ExitUsage;
        }
        return requestOutcome(hr, result, done);
    }
    if (command == QLatin1String("signal")) {
        const HRESULT hr = control->Signal2(macB, p.options.timeoutMs, &result);
        if (protocol == 0 && hr == S_OK) {
            out(done + QLatin1Char('\n'));
            return ExitOk;
        }
        return requestOutcome(hr, result, done);
    }
    if (command == QLatin1String("reset")) {
        if (protocol != 2) {
            err(text(Msg::NotOffered).arg(device.protocol));
            return ExitDeviceError;
        }
        return requestOutcome(control->ResetDeviceToFactoryDefault2(macB, p.options.timeoutMs, &result), result, done);
    }
    // properties
    auto* v2 = dynamic_cast<CEthVintrelV2Device*>(&device);
    if (!v2) {
        err(text(Msg::NotOffered).arg(device.protocol));
        return ExitDeviceError;
    }
    if (p.propertiesFile.isEmpty()) {
        QString document;
        if (const HRESULT hr = v2->GetPropertyDocument(&document); hr != S_OK) {
            err(resultText(static_cast<uint32_t>(hr)));
            return ExitDeviceError;
        }
        out(document + QLatin1Char('\n'));
        return ExitOk;
    }
    QFile file(p.propertiesFile);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(p.propertiesFile, file.errorString()));
        return ExitUsage;
    }
    // The reply comes as a message; wait for it while the thread's messages keep flowing.
    class Reply : public MessageTarget {
    public:
        std::optional<uint32_t> code;
        AutoResetEvent done;

    protected:
        intptr_t handleMessage(Message& m) override
        {
            code = static_cast<uint32_t>(m.wParam);
            done.set();
            return 0;
        }
    } reply;
    v2->operationTimeout = p.options.timeoutMs;
    const HRESULT hr = v2->SetConfiguration(QString::fromUtf8(file.readAll()), reply.ref(), WM_USER + 1);
    if (hr != S_OK) {
        // The document was refused before anything was sent.
        err(resultText(static_cast<uint32_t>(hr)));
        return ExitUsage;
    }
    const int wait = static_cast<int>(p.options.timeoutMs ? p.options.timeoutMs : kV2ConfigurationDefaultMs) + 5000;
    if (pumpingWait(reply.done, wait) != WaitResult::Signalled) {
        err(text(Msg::Timeout));
        return ExitTimeout;
    }
    if (*reply.code == kV2ConfigurationTimeout) {
        err(resultText(*reply.code));
        return ExitTimeout;
    }
    if (*reply.code != 0) {
        err(resultText(*reply.code));
        return ExitDeviceError;
    }
    out(LoadText(1527) + QLatin1Char('\n'));
    return ExitOk;
}

} // namespace

int run(const QStringList& arguments)
{
    QStringList args = arguments;
    // --lang may stand anywhere; it applies before any text is made.
    bool german = languageFromEnvironmentIsGerman();
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString value;
        if (args[i] == QLatin1String("--"))
            break;
        if (args[i] == QLatin1String("--lang") && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].startsWith(QLatin1String("--lang=")))
            value = args[i].mid(7);
        else
            continue;
        if (value != QLatin1String("en") && value != QLatin1String("de"))
            return usage(QStringLiteral("--lang takes en or de: ") + value);
        german = value == QLatin1String("de");
    }
    (void)SetLanguage(german ? LCID_GERMAN : LCID_ENGLISH);
    setMessageSink([](const QString&, const QString& message) { err(message); });

    qsizetype commandAt = -1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--lang")) {
            ++i;
            continue;
        }
        if (!args[i].startsWith(QLatin1Char('-'))) {
            commandAt = i;
            break;
        }
        if (args[i] == QLatin1String("-h") || args[i] == QLatin1String("--help")) {
            out(QString::fromLatin1(kProgramHelp));
            return ExitOk;
        }
        if (args[i] == QLatin1String("--version")) {
            out(QStringLiteral("dravon %1\n").arg(QStringLiteral(DRAVON_VERSION_TEXT)));
            return ExitOk;
        }
        if (!args[i].startsWith(QLatin1String("--lang=")))
            return usage(QStringLiteral("unknown option before the command: ") + args[i]);
    }
    if (commandAt < 0)
        return usage(QStringLiteral("no command given"));
    const QString command = args[commandAt];
    args.remove(commandAt);

    static const std::map<QString, QString> synopses = {
        {"scan", "[-p dcp,v1,v2] [-t MS] [-i ADAPTER]... [-f table|json|ndjson|csv|xml]"},
        {"adapters", "[-f table|json|xml] | select NAME | deselect NAME"},
        {"set-ip", "TARGET IP MASK [GATEWAY] [--temporary] [-t MS]"},
        {"set-name", "TARGET NAME [--temporary] [-t MS]"},
        {"dhcp", "TARGET mac|name|client-id [CLIENT-ID] [--temporary] [-t MS]"},
        {"signal", "TARGET [-t MS]"},
        {"reset", "TARGET [-t MS]"},
        {"properties", "TARGET [--set FILE] [-t MS]"},
        {"export", "FILE [-p dcp,v1,v2] [-t MS]"},
    };
    const auto synopsis = synopses.find(command);
    if (synopsis == synopses.end())
        return usage(QStringLiteral("unknown command: ") + command);
    const bool withTarget = command != QLatin1String("scan") && command != QLatin1String("adapters") &&
                            command != QLatin1String("export");
    int exitCode = ExitUsage;
    const auto parsed = parseCommand(command, args, synopsis->second, withTarget, &exitCode);
    if (!parsed)
        return exitCode;
    if (parsed->help)
        return ExitOk;
    if (command == QLatin1String("scan")) {
        if (!parsed->positional.isEmpty())
            return usage(QStringLiteral("scan takes no arguments"));
        return reportLosses(commandScan(*parsed), true);
    }
    if (command == QLatin1String("adapters"))
        return commandAdapters(*parsed);
    if (command == QLatin1String("export"))
        return reportLosses(commandExport(*parsed), true);
    return reportLosses(commandOnTarget(command, *parsed), false);
}

} // namespace dravon::cli
