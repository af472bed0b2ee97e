#include "core/DeviceMenus.h"

#include <gtest/gtest.h>

using namespace dravon;

TEST(DeviceMenus, TheMenuAndItsEnabledItemsFollowTheCapabilities)
{
    using namespace MenuCommand;
    const struct {
        const char* what;
        uint32_t capabilities;
        uint32_t menu;
        std::vector<std::pair<uint32_t, bool>> items;
    } cases[] = {
        {"V1",
         0x05,
         203,
         {{Signal, true}, {SetIpAddress, true}, {SetDeviceName, false}, {FactoryReset, false}}},
        {"DCP",
         0x0F,
         203,
         {{Signal, true}, {SetIpAddress, true}, {SetDeviceName, true}, {FactoryReset, true}}},
        {"V2", 0x14, 215, {{Signal, true}, {SetProperties, true}}},
        {"nothing",
         0x00,
         203,
         {{Signal, false}, {SetIpAddress, false}, {SetDeviceName, false}, {FactoryReset, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceMenu menu = deviceMenuFor(c.capabilities);
        EXPECT_EQ(menu.menuId, c.menu);
        std::vector<std::pair<uint32_t, bool>> items;
        for (const MenuEntry& e : menu.entries)
            items.emplace_back(e.command, e.enabled);
        EXPECT_EQ(items, c.items);
    }
}

TEST(DeviceMenus, TextsAndSeparatorsOfTheConfigurationMenu)
{
    const DeviceMenu menu = deviceMenuFor(0x0F);
    const std::vector<MenuEntry> expected = {{32780, 1202, true, false},
                                             {32768, 1200, true, true},
                                             {32769, 1201, true, false},
                                             {32781, 1203, true, true}};
    EXPECT_EQ(menu.entries, expected);
    EXPECT_EQ(deviceMenuFor(0x14).entries.back().textId, 1204u);
}
