#pragma once

#include <QString>

#include <cstdint>

namespace dravon
{

// Display names of device classes, read by the identification-protocol scans while they
// run; built once by the list window and never changed afterwards, so workers read it
// without a lock.
class DeviceDescriptionLookup
{
public:
    virtual ~DeviceDescriptionLookup() = default;
    // True and the display name when the device class number is described.
    virtual bool LookupDisplayName(uint32_t deviceClass, QString& displayName) const = 0;
};

} // namespace dravon
