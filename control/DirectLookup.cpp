#include "control/DirectLookup.h"

#include "dcp/DcpLookup.h"
#include "ident/CEthVintrelDevice.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/MessageTarget.h"
#include "platform/PumpingWait.h"

#include <algorithm>

namespace dravon
{

namespace
{

// One identify of the Vintrel protocols, its devices collected here instead of in a list.
class VintrelIdentify final : public MessageTarget
{
public:
    VintrelIdentify(uint32_t protocols, uint32_t waitMs, AutoResetEvent& wake)
        : m_v2((protocols & ProtoVintrelV2) != 0), m_wake(wake)
    {
        const bool v1 = (protocols & ProtoVintrel) != 0;
        if (!m_v2 && !v1) {
            m_finished = true;
            return;
        }
        // The V2 identify carries the V1 request too: one worker, one socket binding.
        m_running =
            m_v2 ? CEthVintrelV2Device::StartScanThread(ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, v1, waitMs)
                 : CEthVintrelDevice::StartScanThread(ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, waitMs);
    }
    ~VintrelIdentify() override { stop(); }

    bool finished() const { return m_finished; }
    uint32_t result() const { return m_result; }
    void stop()
    {
        if (!m_running || m_finished)
            return;
        (void)(m_v2 ? CEthVintrelV2Device::StopScanThread() : CEthVintrelDevice::StopScanThread());
        m_running = false;
    }
    std::vector<std::unique_ptr<CEthernetBaseDevice>> take() { return std::exchange(m_found, {}); }

protected:
    intptr_t handleMessage(Message& message) override
    {
        if (message.id == WM_DEVICE_FOUND) {
            for (auto& device : takeFoundDevices(message))
                m_found.push_back(std::move(device));
        } else if (message.id == WM_SCAN_FINISHED) {
            m_finished = true;
            m_result = static_cast<uint32_t>(message.wParam);
        }
        m_wake.set();
        return 1;
    }

private:
    bool m_v2 = false;
    bool m_running = false;
    bool m_finished = false;
    uint32_t m_result = 0;
    AutoResetEvent& m_wake;
    std::vector<std::unique_ptr<CEthernetBaseDevice>> m_found;
};

} // namespace

LookupResult lookUpDirectly(const LookupRequest& request)
{
    LookupResult result;
    std::optional<DCP::DeviceLookup> dcp;
    if (request.protocols & ProtoDcp) {
        dcp.emplace(request.mac, request.ip);
        if (dcp->adapters() == 0)
            result.notAsked |= ProtoDcp;
    }
    AutoResetEvent ownWake;
    AutoResetEvent& wake = dcp ? dcp->changed() : ownWake;
    VintrelIdentify vintrel(request.protocols & (ProtoVintrel | ProtoVintrelV2), kVintrelLookupMs, wake);

    bool enough = false;
    const auto collect = [&](std::vector<std::unique_ptr<CEthernetBaseDevice>> found) {
        for (auto& device : found) {
            if (request.mac && *request.mac != device->macAddress)
                continue;
            if (!request.mac && device->ipAddress != request.ip)
                continue;
            enough = enough || (request.mac && request.enough && request.enough(*device));
            result.devices.push_back(std::move(device));
        }
    };
    for (;;) {
        if (dcp) {
            std::vector<std::unique_ptr<CEthernetBaseDevice>> found;
            for (auto& d : dcp->take())
                found.push_back(std::move(d));
            collect(std::move(found));
        }
        collect(vintrel.take());
        const bool done = (!dcp || dcp->finished()) && vintrel.finished();
        if (enough || done || (request.interrupted && request.interrupted()))
            break;
        (void)pumpingWait(wake, 50);
    }
    vintrel.stop();
    if (vintrel.result() != 0) {
        result.notAsked |= request.protocols & (ProtoVintrel | ProtoVintrelV2);
        result.vintrelResult = vintrel.result();
    }
    return result;
}

VintrelAnswers askVintrel(uint32_t protocols, uint32_t waitMs)
{
    AutoResetEvent wake;
    VintrelIdentify vintrel(protocols, waitMs, wake);
    VintrelAnswers answers;
    while (!vintrel.finished()) {
        (void)pumpingWait(wake, 50);
        for (auto& d : vintrel.take())
            answers.devices.push_back(std::move(d));
    }
    for (auto& d : vintrel.take())
        answers.devices.push_back(std::move(d));
    answers.result = vintrel.result();
    return answers;
}

} // namespace dravon
