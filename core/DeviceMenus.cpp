#include "core/DeviceMenus.h"

#include "core/CEthernetBaseDevice.h"
#include "strings/TextIds.h"

namespace dravon
{

DeviceMenu deviceMenuFor(uint32_t capabilities)
{
    if (capabilities & CapProperties)
        return {215,
                {{MenuCommand::Signal, TextId::MenuSignal, true, false},
                 {MenuCommand::SetProperties, TextId::MenuStartConfiguration, true, true}}};
    const auto has = [capabilities](uint32_t bit) { return (capabilities & bit) != 0; };
    return {203,
            {{MenuCommand::Signal, TextId::MenuSignal, has(CapSignal), false},
             {MenuCommand::SetIpAddress, TextId::MenuSetIpAddress, has(CapSetIp), true},
             {MenuCommand::SetDeviceName, TextId::MenuSetDeviceName, has(CapSetName), false},
             {MenuCommand::FactoryReset, TextId::MenuFactoryReset, has(CapFactoryReset), true}}};
}

} // namespace dravon
