#include "cli/WireCheck.h"

#include "cli/CliText.h"
#include "core/CEthernetBaseDevice.h"

namespace dravon::cli
{

QStringList holderLines(const std::vector<ValueHolder>& holders)
{
    QStringList lines;
    for (const ValueHolder& h : holders) {
        if (h.thisMachine)
            lines << text(Msg::HolderIsThisMachine).arg(h.arpInterface);
        else if (!h.protocol)
            lines << text(Msg::HolderByArp).arg(macText(h.mac), h.arpInterface);
        else
            lines << text(Msg::Holder)
                         .arg(macText(h.mac), protocolText(h.protocol), ipText(h.ip),
                              h.name.isEmpty() ? QStringLiteral("-") : escaped(h.name));
    }
    return lines;
}

} // namespace dravon::cli
