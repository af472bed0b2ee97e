#include "control/DeviceBatch.h"

#include "dcp/CEthDCPDevice.h"
#include "dcp/DcpBatch.h"
#include "dcp/DcpDecode.h"

#include <map>

namespace dravon
{

namespace
{

// As many devices at once as a port keeps requests in flight.
constexpr size_t kDevicesInFlight = DCP::CDCPPort::kRequestsInFlight;

std::map<MacAddress, std::shared_ptr<DCP::CDCPPort>> dcpPorts(const DeviceListModel& list)
{
    std::map<MacAddress, std::shared_ptr<DCP::CDCPPort>> ports;
    for (int r = 0; r < list.size(); ++r)
        if (const auto* d = dynamic_cast<const CEthDCPDevice*>(list.device(r)))
            ports.try_emplace(d->macAddress, d->port());
    return ports;
}

DCP::BatchJob::Step step(const BatchRequest& r)
{
    switch (r.kind) {
    case BatchRequest::Kind::SetName:
        return {DCP::CDCPRequest::Kind::Set,
                DCP::MakeBlockList(DCP::CSetNameOfStationReq(r.nameAce, r.permanent))};
    case BatchRequest::Kind::SetAddress:
        return {DCP::CDCPRequest::Kind::Set,
                DCP::MakeBlockList(DCP::CSetIpAddressReq(r.ip, r.mask, r.gateway, r.permanent))};
    case BatchRequest::Kind::ReadBack:
        break;
    }
    return {DCP::CDCPRequest::Kind::Get,
            DCP::MakeBlockList(DCP::CPduData(DCP::kOptionDeviceProperties, DCP::kSuboptionNameOfStation, {}),
                               DCP::CPduData(DCP::kOptionIp, DCP::kSuboptionIpParameter, {}))};
}

} // namespace

bool batchReaches(const DeviceListModel& list, const MacAddress& mac)
{
    for (int r = 0; r < list.size(); ++r)
        if (const auto* d = dynamic_cast<const CEthDCPDevice*>(list.device(r)); d && d->macAddress == mac)
            return d->port() != nullptr;
    return false;
}

std::vector<std::vector<BatchResult>> runBatch(const DeviceListModel& list,
                                               const std::vector<BatchDevice>& devices, uint32_t timeoutMs,
                                               const std::function<bool()>& stop)
{
    const auto ports = dcpPorts(list);
    std::vector<DCP::BatchJob> jobs;
    for (const BatchDevice& d : devices) {
        const auto port = ports.find(d.mac);
        DCP::BatchJob job{port == ports.end() ? nullptr : port->second, d.mac, {}};
        for (const BatchRequest& r : d.requests)
            job.steps.push_back(step(r));
        jobs.push_back(std::move(job));
    }
    const DCP::BatchResults ran = DCP::RunBatch(std::move(jobs), timeoutMs, kDevicesInFlight, stop);
    std::vector<std::vector<BatchResult>> results(devices.size());
    for (size_t k = 0; k < devices.size(); ++k) {
        for (size_t s = 0; s < ran[k].size(); ++s) {
            const DCP::BatchStepResult& step = ran[k][s];
            BatchResult r;
            r.answered = step.outcome == DCP::RequestOutcome::Answered;
            r.result = step.result;
            if (r.answered && devices[k].requests[s].kind == BatchRequest::Kind::ReadBack) {
                DeviceRecord device;
                DCP::DhcpInfo dhcp;
                DCP::DecodeIdentifyAnswer(devices[k].mac, step.answer, device, dhcp);
                r.readBack = device;
                r.ipFromDhcp = dhcp.dhcpActive;
            }
            results[k].push_back(std::move(r));
        }
    }
    return results;
}

} // namespace dravon
