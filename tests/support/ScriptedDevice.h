#pragma once

#include "core/CEthernetBaseDevice.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace dravon::test
{

// A device whose operations answer like a backend would: after a delay, with a chosen code,
// by send or post as the device's synchronousReply asks. A negative delay never answers.
class ScriptedDevice : public CEthernetBaseDevice
{
public:
    ScriptedDevice(Protocol proto, uint8_t lastMacByte, uint32_t ip = 0)
    {
        protocol = proto;
        macAddress = {0x00, 0x0e, 0xcf, 0xa1, 0x00, lastMacByte};
        ipAddress = ip;
        capabilities = proto == Protocol::Dcp ? 0x0F : 0x05;
    }
    ~ScriptedDevice() override
    {
        for (auto& t : m_workers)
            t.join();
    }

    int replyDelayMs = 10;
    uint32_t replyCode = 0;
    HRESULT syncResult = 0;
    int operations = 0;
    std::string lastName;

    // The dialogs that the widget layer (or a test) gave the list.
    HRESULT ShowIpConfigDialog(const DeviceDialogs& dialogs, QWidget* parent) override
    {
        const auto& open = protocol == Protocol::Dcp ? dialogs.dcpIpConfig : dialogs.vintrelIpConfig;
        return open ? open(*this, parent) : E_NOTIMPL;
    }
    HRESULT ShowNameConfigDialog(const DeviceDialogs& dialogs, QWidget* parent) override
    {
        return dialogs.dcpNameConfig ? dialogs.dcpNameConfig(*this, parent) : E_NOTIMPL;
    }
    HRESULT SetIpAddress(uint32_t, uint32_t, const Reply& reply, bool) override { return answer(reply); }
    HRESULT SetIpAddressEx(uint32_t, uint32_t, uint32_t, const Reply& reply, bool) override
    {
        if (protocol != Protocol::Dcp)
            return E_NOTIMPL;
        return answer(reply);
    }
    HRESULT SetName(const std::string& name, const Reply& reply, bool) override
    {
        lastName = name;
        return answer(reply);
    }
    HRESULT SetDhcpOption(uint32_t, const std::string&, const Reply& reply, bool) override
    {
        return answer(reply);
    }
    HRESULT SendSignal(const Reply& reply) override
    {
        if (protocol == Protocol::Dcp) {
            ++operations;
            return syncResult;
        }
        return answer(reply);
    }
    HRESULT ResetToFactory() override
    {
        ++operations;
        return syncResult;
    }

private:
    HRESULT answer(const Reply& reply)
    {
        ++operations;
        const int delay = replyDelayMs;
        const uint32_t code = replyCode;
        const bool sync = synchronousReply;
        m_workers.emplace_back([=] {
            if (delay < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            reply.deliver(code, sync);
        });
        return S_OK;
    }
    std::vector<std::thread> m_workers;
};

} // namespace dravon::test
