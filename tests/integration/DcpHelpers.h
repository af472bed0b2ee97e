#pragma once

#include "TestBed.h"

#include "core/CDeviceListDlg.h"
#include "dcp/CEthDCPDevice.h"
#include "dcp/DcpPortList.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace dravon::test
{

// The DCP backends as the control wires them.
inline ScanBackends dcpBackends()
{
    ScanBackends b;
    b.startDcp = &CEthDCPDevice::StartScan;
    b.stopDcp = &CEthDCPDevice::StopScan;
    return b;
}

// A machine settings store of the test's own, so the stored adapter selection starts empty.
class ScratchSettings
{
public:
    ScratchSettings()
    {
        qputenv(SettingsStore::kDirVariable, m_dir.path().toUtf8());
        SettingsStore::resetProcessStores();
    }
    ~ScratchSettings()
    {
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

private:
    QTemporaryDir m_dir;
};

// Builds the port list inside the scanning namespace; the bed's adapters are the only ones.
inline std::vector<DCP::PortInfo> bedPorts(const TestBed& bed)
{
    DCP::InitPorts();
    std::vector<DCP::PortInfo> ports;
    for (const auto& p : DCP::PortList::instance().Ports())
        if (p.name.startsWith(QString::fromStdString("dv" + bed.id())))
            ports.push_back(p);
    return ports;
}

// The window of the tests: collects DCP devices and every finished message.
class DcpCollector : public MessageTarget
{
public:
    std::vector<std::unique_ptr<CEthDCPDevice>> devices;
    int finishedCount = 0;
    intptr_t finishedTag = -1;
    uint32_t finishedResult = 0;
    bool dropDevices = false; // delete each device at once, as a duplicate would be

protected:
    intptr_t handleMessage(Message& message) override
    {
        if (message.id == WM_DEVICE_FOUND) {
            for (auto& found : takeFoundDevices(message))
                if (auto* d = dynamic_cast<CEthDCPDevice*>(found.get()); d && !dropDevices) {
                    (void)found.release();
                    devices.emplace_back(d);
                }
        } else if (message.id == WM_SCAN_FINISHED) {
            ++finishedCount;
            finishedTag = message.lParam;
            finishedResult = static_cast<uint32_t>(message.wParam);
        }
        return 1;
    }
};

inline int bedLogCount(const TestBed& bed, std::size_t segment, const std::string& prefix)
{
    const auto log = bed.simLog(segment);
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

inline bool bedLogHas(const TestBed& bed, std::size_t segment, const std::string& line)
{
    const auto log = bed.simLog(segment);
    return std::find(log.begin(), log.end(), line) != log.end();
}

// The row of the device with this MAC text, or -1.
inline int rowOf(const CDeviceListDlg& list, const QString& mac)
{
    for (int r = 0; r < list.model().size(); ++r)
        if (list.model().device(r)->macText() == mac)
            return r;
    return -1;
}

} // namespace dravon::test
