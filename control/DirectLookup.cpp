#include "control/DirectLookup.h"

#include "dcp/DcpLookup.h"
#include "ident/CEthVintrelDevice.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/MessageTarget.h"
#include "platform/PumpingWait.h"

#include <algorithm>
#include <chrono>
#include <optional>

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
    const uint32_t vintrelProtocols = request.protocols & (ProtoVintrel | ProtoVintrelV2);
    // A device answers a Get within a millisecond: the Vintrel identify is asked for a MAC
    // address only when DCP has not answered by then, and a DCP device costs no identify.
    std::optional<VintrelIdentify> vintrel;
    const auto vintrelFrom = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(request.mac && dcp ? kVintrelAfterGetMs : 0);

    bool enough = false;
    const auto collect = [&](std::vector<std::unique_ptr<CEthernetBaseDevice>> found) {
        for (auto& device : found) {
            if ((request.mac && *request.mac != device->macAddress) ||
                (!request.mac && device->ipAddress != request.ip)) {
                result.others.push_back(std::move(device));
                continue;
            }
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
        if (vintrel)
            collect(vintrel->take());
        const bool dcpDone = !dcp || dcp->finished();
        const auto now = std::chrono::steady_clock::now();
        if (!vintrel && !enough && vintrelProtocols && (dcpDone || now >= vintrelFrom))
            vintrel.emplace(vintrelProtocols, kVintrelLookupMs, wake);
        const bool vintrelDone = !vintrelProtocols || (vintrel && vintrel->finished());
        // An identify that runs is heard to its end: stopping it costs as long, and what it
        // heard of every Vintrel device spares the check that may follow an identify of its own.
        if ((enough && (!vintrel || vintrel->finished())) || (dcpDone && vintrelDone) ||
            (request.interrupted && request.interrupted()))
            break;
        const int untilVintrel =
            vintrel || !vintrelProtocols
                ? 50
                : static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(vintrelFrom - now).count()) +
                      1;
        (void)pumpingWait(wake, std::clamp(untilVintrel, 1, 50));
    }
    if (vintrel) {
        if (vintrel->finished() && vintrel->result() == 0)
            result.vintrelHeard = vintrelProtocols;
        vintrel->stop();
        if (vintrel->result() != 0) {
            result.notAsked |= vintrelProtocols;
            result.vintrelResult = vintrel->result();
        }
    }
    return result;
}

struct VintrelAsk::State {
    AutoResetEvent wake;
    VintrelIdentify identify;
    State(uint32_t protocols, uint32_t waitMs) : identify(protocols, waitMs, wake) {}
};

VintrelAsk::VintrelAsk(uint32_t protocols, uint32_t waitMs)
    : m_state(std::make_unique<State>(protocols, waitMs))
{
}

VintrelAsk::~VintrelAsk() = default;

VintrelAnswers VintrelAsk::wait()
{
    VintrelAnswers answers;
    while (!m_state->identify.finished())
        (void)pumpingWait(m_state->wake, 50);
    answers.devices = m_state->identify.take();
    answers.result = m_state->identify.result();
    return answers;
}

} // namespace dravon
