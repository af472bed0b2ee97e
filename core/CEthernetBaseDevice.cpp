/*
 * Carries found devices and request results from worker threads to the window. Scan threads fill a
 * shared batch that one message empties, and a configuration request runs in a worker slot and
 * ends in a single reply, delivered even when no thread starts.
 */
#include "core/CEthernetBaseDevice.h"

namespace dravon
{

ListedDevice CEthernetBaseDevice::listed(uint32_t index) const
{
    ListedDevice row;
    // Copies only the record part; without a DHCP answer, dhcpMode and clientId keep their
    // defaults.
    static_cast<DeviceRecord&>(row) = *this;
    row.index = index;
    row.ipFromDhcp = ipFromDhcp();
    // Only DCP devices know how they identify themselves to DHCP.
    int32_t method = -1;
    if (QString clientId; dhcpInfo(method, clientId)) {
        row.dhcpMode = method;
        row.clientId = clientId;
    }
    return row;
}

HRESULT CEthernetBaseDevice::startRequestWorker(WorkerSlot& slot, const Reply& reply, bool synchronous,
                                                std::function<uint32_t(WorkerControl&)> work)
{
    // The reply is copied because the worker can outlast the caller's; the slot is held by
    // reference and must outlive the worker.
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
    // Insertion and size test share the lock, so only one of several adding threads gets true.
    m_devices.push_back(std::move(device));
    return m_devices.size() == 1;
}

std::vector<std::unique_ptr<CEthernetBaseDevice>> FoundDevices::take()
{
    std::lock_guard lock(m_mutex);
    // Leaves the list empty, so the next add starts a new batch.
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
        // The payload was released first, so the message no longer deletes this device.
        devices.emplace_back(device);
    }
    return devices;
}

} // namespace dravon
