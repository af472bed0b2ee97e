#include "core/CEthernetBaseDevice.h"


namespace dravon {

QString macText(const MacAddress& mac)
{
    return QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

QString ipText(uint32_t a)
{
    return QString::asprintf("%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

QString roleText(uint8_t roleBits)
{
    static constexpr struct {
        uint8_t bit;
        const char16_t* piece;
    } pieces[] = {{RoleDevice, u"; Device"},
                  {RoleController, u"; Controller"},
                  {RoleMultidevice, u"; Multidevice"},
                  {RoleSupervisor, u"; Supervisor"}};
    QString text;
    for (const auto& p : pieces)
        if (roleBits & p.bit)
            text += QString::fromUtf16(p.piece);
    qsizetype skip = 0;
    while (skip < text.size() && (text[skip] == u';' || text[skip] == u' '))
        ++skip;
    text.remove(0, skip);
    return text.isEmpty() ? QStringLiteral("-") : text;
}

void CEthernetBaseDevice::deliverReply(const TargetRef& window, uint32_t message, uint32_t result, bool synchronous)
{
    if (synchronous)
        window.send(message, result, 0);
    else
        window.post(message, result, 0);
}

HRESULT CEthernetBaseDevice::startRequestWorker(WorkerSlot& slot, const TargetRef& window, uint32_t message,
                                                bool synchronous, std::function<uint32_t(WorkerControl&)> work)
{
    auto run = [&slot, window, message, synchronous, work = std::move(work)](WorkerControl& control) {
        const uint32_t result = work(control);
        slot.clearIf(&control);
        control.markDone();
        deliverReply(window, message, result, synchronous);
    };
    auto worker = slot.start(std::move(run));
    if (!worker) {
        deliverReply(window, message, kReplyThreadFailed, synchronous);
        return DRAVON_E_THREAD;
    }
    m_lastWorker = worker;
    return S_OK;
}

DeviceDialogs& deviceDialogs()
{
    static DeviceDialogs dialogs;
    return dialogs;
}

} // namespace dravon
