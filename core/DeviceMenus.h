#pragma once

#include <cstdint>
#include <vector>

namespace dravon
{

// The list window's context menu for a device, by its capabilities: what the widgets build.
struct MenuEntry {
    uint32_t command;
    uint32_t textId;
    bool enabled;
    bool separatorBefore;
    bool operator==(const MenuEntry&) const = default;
};

struct DeviceMenu {
    uint32_t menuId; // 203 the configuration menu, 215 the property menu
    std::vector<MenuEntry> entries;
};

namespace MenuCommand
{
constexpr uint32_t SetIpAddress = 32768;
constexpr uint32_t SetDeviceName = 32769;
constexpr uint32_t Signal = 32780;
constexpr uint32_t FactoryReset = 32781;
constexpr uint32_t SetProperties = 32784;
} // namespace MenuCommand

// A device with properties gets the property menu, every item enabled; any other the
// configuration menu with each item enabled exactly when the device has its capability.
[[nodiscard]] DeviceMenu deviceMenuFor(uint32_t capabilities);

} // namespace dravon
