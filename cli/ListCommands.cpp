#include "cli/CommandHandlers.h"

#include "cli/Console.h"
#include "cli/DeviceOutput.h"
#include "cli/JsonList.h"
#include "cli/Session.h"
#include "control/DeviceListDocuments.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

// The commands on the whole list: scan, adapters, export, plan.
namespace dravon::cli
{

namespace
{

int printScan(const Parsed& p, Session& session);

int commandScan(const Parsed& p)
{
    // The session is made here and not in printScan, because notScanned is asked after the
    // printing is done.
    Session session(p.options);
    const int printed = printScan(p, session);
    // A requested protocol that could not scan leaves the list short of its devices.
    return printed == ExitOk && session.notScanned() ? ExitUnavailable : printed;
}

int printScan(const Parsed& p, Session& session)
{
    if (!session.useAdapters(p.options.adapters))
        return ExitNotFound;
    warnOfShortScan(p.options);
    int arrival = 0;
    const bool stream = p.options.format == QLatin1String("ndjson");
    // Whether a device shares its address or name is known once the scan has heard every
    // device: before that the marks are null, after it they are the list's own.
    std::vector<ListedDevice> complete;
    const auto emitRecord = [&](const CEthernetBaseDevice& d) {
        ListedDevice r = d.listed(static_cast<uint32_t>(arrival++));
        const auto marked = std::find_if(complete.begin(), complete.end(), [&](const ListedDevice& c) {
            return c.macAddress == r.macAddress && c.protocol == r.protocol;
        });
        if (marked != complete.end()) {
            r.duplicateIp = marked->duplicateIp;
            r.duplicateName = marked->duplicateName;
        }
        out(QString::fromUtf8(
                QJsonDocument(toJson(r, marked != complete.end())).toJson(QJsonDocument::Compact)) +
            QLatin1Char('\n'));
    };
    // A DCP device learns its DHCP mode from a query after its answer: it is printed once
    // that is known, or at the end of the scan, so it carries what json would show.
    std::vector<const CEthernetBaseDevice*> waiting;
    const auto emitKnown = [&](bool all) {
        std::erase_if(waiting, [&](const CEthernetBaseDevice* d) {
            int32_t method = -1;
            QString clientId;
            if (!all && !d->dhcpInfo(method, clientId))
                return false;
            emitRecord(*d);
            return true;
        });
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { emitKnown(false); });
    if (stream)
        poll.start(50);
    const int scanned = session.scan(
        stream ? std::function<void(const CEthernetBaseDevice&)>([&](const CEthernetBaseDevice& d) {
            if (d.protocol == Protocol::Dcp)
                waiting.push_back(&d);
            else
                emitRecord(d);
        })
               : std::function<void(const CEthernetBaseDevice&)>());
    poll.stop();
    if (stream && !waiting.empty() && scanned == ExitOk)
        complete = readDevices(session.control());
    emitKnown(true);
    session.restoreAdapters();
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
        // The CSV text ends its last line; the XML document does not: the terminal's and a
        // file's last line needs it.
        const QString text = QString::fromStdU16String(document);
        out(text.endsWith(QLatin1Char('\n')) ? text : text + QStringLiteral("\r\n"));
        return ExitOk;
    }
    const std::vector<ListedDevice> devices = readDevices(session.control());
    if (format == QLatin1String("json")) {
        writeJsonList(devices, [](const QByteArray& piece) { outBytes(piece); });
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
    std::vector<NetworkConnection> ports =
        available && backends.ports ? backends.ports() : std::vector<NetworkConnection>{};
    // Without raw access the adapters can still be listed and chosen.
    if (!available && backends.storedAdapters)
        ports = backends.storedAdapters();
    if (!p.positional.isEmpty()) {
        const QString verb = p.positional[0];
        if ((verb != QLatin1String("select") && verb != QLatin1String("deselect")) ||
            p.positional.size() != 2)
            return usage(said("usage: dravon adapters [select|deselect NAME]",
                              u"Aufruf: dravon adapters [select|deselect NAME]"));
        const QString name = p.positional[1];
        const bool known =
            std::any_of(ports.begin(), ports.end(), [&](const auto& port) { return port.portID == name; });
        if (!known) {
            err(text(Msg::NoSuchAdapter).arg(name));
            return ExitNotFound;
        }
        const bool select = verb == QLatin1String("select");
        const bool stored = available && backends.setPortSelected ? backends.setPortSelected(name, select)
                            : backends.storeAdapterChoice         ? backends.storeAdapterChoice(name, select)
                                                                  : false;
        if (!stored) {
            err(text(Msg::SelectionNotStored).arg(name, SettingsStore::machine().filePath()));
            return ExitDeviceError;
        }
        out(text(select ? Msg::Selected : Msg::Deselected).arg(name) + QLatin1Char('\n'));
        return ExitOk;
    }
    if (!available && backends.captureProblem)
        err(backends.captureProblem()); // it says that DCP is unavailable, and why
    if (p.options.format == QLatin1String("xml")) {
        Kelmar::BSTR document;
        (void)control.control()->GetNetworkDevicesList(&document);
        out(QString::fromStdU16String(document) + QStringLiteral("\r\n"));
        return ExitOk;
    }
    if (p.options.format == QLatin1String("json")) {
        QJsonArray array;
        for (const NetworkConnection& port : ports)
            array.append(QJsonObject{
                {"portID", port.portID}, {"description", port.description}, {"selected", port.selected}});
        out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    for (const NetworkConnection& port : ports)
        out(QStringLiteral("%1 %2  %3\n")
                .arg(port.selected ? QStringLiteral("*") : QStringLiteral(" "), port.portID,
                     port.description));
    return available ? ExitOk : ExitUnavailable;
}

int commandExport(const Parsed& p)
{
    // The path is checked before the scan, so a wrong one costs no scan, and a file that is
    // there is never overwritten.
    const QString& path = p.positional[0];
    const QFileInfo file(path);
    // A link is not followed, not even one to a file that is not there: export would make it.
    if (file.isSymLink()) {
        err(text(Msg::ExportIsLink).arg(path));
        return ExitUsage;
    }
    if (file.exists()) {
        err(said("%1 exists; export does not overwrite a file",
                 u"%1 gibt es schon; export überschreibt keine Datei")
                .arg(path));
        return ExitUsage;
    }
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        err(said("cannot write into the folder %1", u"in den Ordner %1 kann nicht geschrieben werden")
                .arg(folder.filePath()));
        return ExitUsage;
    }
    Session session(p.options);
    if (!session.useAdapters(p.options.adapters))
        return ExitNotFound;
    warnOfShortScan(p.options);
    const int scanned = session.scan();
    session.restoreAdapters();
    if (scanned != ExitOk)
        return scanned;
    QString message;
    if (WriteExportFile(session.list().model(), path, &message, true) != S_OK) {
        err(message);
        return ExitDeviceError;
    }
    err(text(Msg::ExportWritten).arg(session.list().CountDevices(0)).arg(path));
    return session.notScanned() ? ExitUnavailable : ExitOk;
}

} // namespace

int runScan(const Invocation& invocation)
{
    return reportLosses(commandScan(invocation.parsed), true);
}

int runAdapters(const Invocation& invocation)
{
    return commandAdapters(invocation.parsed);
}

int runExport(const Invocation& invocation)
{
    return reportLosses(commandExport(invocation.parsed), true);
}

int runPlan(const Invocation& invocation)
{
    return commandPlan(invocation.arguments, openPlanSession);
}

} // namespace dravon::cli
