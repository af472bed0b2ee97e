#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace dravon
{

class DeviceListModel;

// The rule of shared values, for the list window and the command line alike: an IP address
// (0.0.0.0 is no address) or a name (empty is no name) is shared when devices of two MAC
// addresses hold it; a device found over two protocols is one device.
struct HeldValues {
    QString mac; // the MAC text
    uint32_t ip = 0;
    QString name;
};
struct SharedFlags {
    bool ip = false;
    bool name = false;
};
// One result per entry, in the entries' order.
std::vector<SharedFlags> findSharedValues(const std::vector<HeldValues>& entries);

// What one row shares with other listed devices: the MAC texts of the devices that use the
// same IP address (0.0.0.0 is no address) or the same name. A device found over two
// protocols is one device (one MAC) and shares nothing with itself.
struct SharedMark {
    QStringList ipSharedWith;
    QStringList nameSharedWith;
    bool any() const { return !ipSharedWith.isEmpty() || !nameSharedWith.isEmpty(); }
    bool operator==(const SharedMark&) const = default;
};

// One mark per row, in row order.
std::vector<SharedMark> findSharedAddresses(const DeviceListModel& rows);

// The row's tool tip in the current language: one line per shared value; empty when the
// row shares nothing.
QString sharedAddressText(const SharedMark& mark, const QString& ipText, const QString& name);

class CEthernetBaseDevice;

// Before a new IP address (0: none to check) or name (empty: none) is sent to device: the
// question that names the other listed devices holding it ("MAC (name)"), in the current
// language; empty when no other device holds either.
QString sharedValueQuestion(const DeviceListModel& rows, const CEthernetBaseDevice& device, uint32_t ip,
                            const QString& name);

} // namespace dravon
