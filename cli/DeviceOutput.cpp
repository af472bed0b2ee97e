#include "cli/DeviceOutput.h"

#include "cli/CliText.h"
#include "core/CEthernetBaseDevice.h"
#include "strings/Language.h"

#include <algorithm>

namespace dravon::cli
{

QString formatTable(const std::vector<ListedDevice>& devices)
{
    const auto header = [](uint32_t id) { return LoadText(id).remove(QLatin1Char('&')).trimmed(); };
    QList<QStringList> rows;
    rows.append(
        {header(1000), header(1004), header(1003), header(1002), header(1001), header(1524), QString()});
    for (const ListedDevice& d : devices) {
        QStringList warnings;
        if (d.duplicateIp)
            warnings << text(Msg::DuplicateIp);
        if (d.duplicateName)
            warnings << text(Msg::DuplicateName);
        rows.append(
            {d.macText(), protocolText(d.protocol), d.ipText(),
             d.deviceName.isEmpty() ? QStringLiteral("- not set -") : escaped(d.deviceName),
             escaped(d.deviceType), escaped(d.roleText()),
             warnings.isEmpty() ? QString() : QStringLiteral("! ") + warnings.join(QStringLiteral(", "))});
    }
    std::vector<qsizetype> widths(7, 0);
    for (const QStringList& r : rows)
        for (int c = 0; c < 6; ++c)
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], r[c].size());
    QString out;
    for (const QStringList& r : rows) {
        QString line;
        for (int c = 0; c < 7; ++c) {
            line += c < 6 ? r[c].leftJustified(widths[static_cast<size_t>(c)] + 2) : r[c];
        }
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

} // namespace dravon::cli
