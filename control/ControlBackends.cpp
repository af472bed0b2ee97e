#include "control/ControlBackends.h"

#include "dcp/CEthDCPDevice.h"
#include "dcp/DcpPortList.h"
#include "dcp/PacketCapture.h"
#include "ident/CEthVintrelDevice.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/SettingsStore.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace dravon
{

namespace
{

int probeIpv4Socket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace

ControlBackends defaultControlBackends()
{
    ControlBackends b;
    b.scans.startV1 = [](const TargetRef& window, uint32_t found, uint32_t finished, uint32_t timeout,
                         std::shared_ptr<const DeviceDescriptionLookup> lookup) {
        return CEthVintrelDevice::StartScanThread(window, found, finished, timeout, std::move(lookup));
    };
    b.scans.stopV1 = [] { return CEthVintrelDevice::StopScanThread(); };
    // The list never asks the V2 scan for the V1 request as well.
    b.scans.startV2 = [](const TargetRef& window, uint32_t found, uint32_t finished, uint32_t timeout,
                         std::shared_ptr<const DeviceDescriptionLookup> lookup) {
        return CEthVintrelV2Device::StartScanThread(window, found, finished, false, timeout,
                                                    std::move(lookup));
    };
    b.scans.stopV2 = [] { return CEthVintrelV2Device::StopScanThread(); };
    b.startSockets = probeIpv4Socket;
    b.scans.startDcp = [](const TargetRef& window, uint32_t found, uint32_t finished, uint32_t timeout,
                          std::shared_ptr<const DeviceDescriptionLookup> lookup) {
        return CEthDCPDevice::StartScan(window, found, finished, timeout, std::move(lookup));
    };
    b.scans.stopDcp = [] { return CEthDCPDevice::StopScan(); };
    b.scans.dcpAdapters = [] {
        std::vector<QString> names;
        for (const DCP::PortInfo& p : DCP::PortList::instance().Ports())
            if (p.selected)
                names.push_back(p.name);
        return names;
    };
    b.captureAvailable = [] { return IsCaptureAvailable(); };
    b.captureProblem = [] { return CaptureProblem(); };
    b.ports = [] {
        std::vector<NetworkConnection> ports;
        for (const DCP::PortInfo& p : DCP::PortList::instance().Ports())
            ports.push_back({p.name, p.description, p.selected});
        return ports;
    };
    b.storedAdapters = [] {
        std::vector<NetworkConnection> ports;
        std::vector<AdapterEntry> adapters;
        if (EnumerateAdapters(adapters) == 0)
            for (const AdapterEntry& a : adapters) {
                const QString name = QString::fromStdString(a.name).trimmed();
                const auto stored = SettingsStore::machine().value(QStringLiteral("DCP"), name);
                bool isNumber = false;
                const int flag = stored ? stored->toInt(&isNumber) : 1;
                ports.push_back(
                    {name, QString::fromStdString(a.description).trimmed(), !isNumber || flag != 0});
            }
        return ports;
    };
    b.storeAdapterChoice = [](const QString& name, bool selected) {
        return DCP::StoreAdapterSelection(name, selected);
    };
    b.selectForRun = [](const QString& name, bool selected) {
        DCP::PortList::instance().SelectForRun(name, selected);
    };
    b.setPortSelected = [](const QString& name, bool selected) {
        return DCP::PortList::instance().SetPortSelected(name, selected) == S_OK;
    };
    b.initPorts = [] { DCP::InitPorts(); };
    return b;
}

} // namespace dravon
