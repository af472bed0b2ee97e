#include "core/CEthernetBaseDevice.h"

namespace dravon
{

// Made for every device of a list, several times when it is read and printed; written
// digit by digit it costs a fraction of a formatted print.
QString ipText(uint32_t a)
{
    char16_t text[15];
    qsizetype n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (a >> shift) & 0xFF;
        if (part >= 100)
            text[n++] = static_cast<char16_t>(u'0' + part / 100);
        if (part >= 10)
            text[n++] = static_cast<char16_t>(u'0' + part / 10 % 10);
        text[n++] = static_cast<char16_t>(u'0' + part % 10);
        if (shift > 0)
            text[n++] = u'.';
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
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

HRESULT CEthernetBaseDevice::startRequestWorker(WorkerSlot& slot, const Reply& reply, bool synchronous,
                                                std::function<uint32_t(WorkerControl&)> work)
{
    auto run = [&slot, reply, synchronous, work = std::move(work)](WorkerControl& control) {
        const uint32_t result = work(control);
        slot.clearIf(&control);
        control.markDone();
        reply.deliver(result, synchronous);
    };
    auto worker = slot.start(std::move(run));
    if (!worker) {
        reply.deliver(kReplyThreadFailed, synchronous);
        return DRAVON_E_THREAD;
    }
    m_lastWorker = worker;
    return S_OK;
}

HRESULT CEthernetBaseDevice::openDialog(const std::function<HRESULT(CEthernetBaseDevice&, QWidget*)>& open,
                                        QWidget* parent)
{
    return open ? open(*this, parent) : E_FAIL;
}

bool FoundDevices::add(std::unique_ptr<CEthernetBaseDevice> device)
{
    std::lock_guard lock(m_mutex);
    m_devices.push_back(std::move(device));
    return m_devices.size() == 1;
}

std::vector<std::unique_ptr<CEthernetBaseDevice>> FoundDevices::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_devices, {});
}

bool FoundDevices::empty()
{
    std::lock_guard lock(m_mutex);
    return m_devices.empty();
}

std::vector<std::unique_ptr<CEthernetBaseDevice>> takeFoundDevices(Message& message)
{
    std::vector<std::unique_ptr<CEthernetBaseDevice>> devices;
    if (auto* batch = dynamic_cast<FoundDevicesMessage*>(message.payload.get())) {
        devices = batch->take();
    } else if (auto* device = dynamic_cast<CEthernetBaseDevice*>(message.payload.get())) {
        (void)message.payload.release();
        devices.emplace_back(device);
    }
    return devices;
}

} // namespace dravon
