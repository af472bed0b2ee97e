#include "core/SharedAddresses.h"

#include "core/DeviceListModel.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QHash>

namespace dravon
{

namespace
{

// The MAC texts of every row that uses a value, each once, in row order.
template <typename Key> using Users = QHash<Key, QStringList>;

template <typename Key> void addUser(Users<Key>& users, const Key& key, const QString& mac)
{
    QStringList& macs = users[key];
    if (!macs.contains(mac))
        macs.append(mac);
}

QStringList others(const QStringList& users, const QString& mac)
{
    QStringList result = users;
    result.removeAll(mac);
    return result;
}
} // namespace

std::vector<SharedMark> FindSharedAddresses(const DeviceListModel& rows)
{
    Users<uint32_t> ips;
    Users<QString> names;
    const int n = rows.size();
    for (int r = 0; r < n; ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (!d)
            continue;
        const QString mac = rows.text(r, DeviceListModel::ColMac);
        if (d->ipAddress != 0)
            addUser(ips, d->ipAddress, mac);
        if (!d->deviceName.isEmpty())
            addUser(names, d->deviceName, mac);
    }
    std::vector<SharedMark> marks(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        if (!d)
            continue;
        const QString mac = rows.text(r, DeviceListModel::ColMac);
        SharedMark& m = marks[static_cast<size_t>(r)];
        if (d->ipAddress != 0)
            m.ipSharedWith = others(ips.value(d->ipAddress), mac);
        if (!d->deviceName.isEmpty())
            m.nameSharedWith = others(names.value(d->deviceName), mac);
    }
    return marks;
}

QString SharedAddressText(const SharedMark& mark, const QString& ipText, const QString& name)
{
    QStringList lines;
    const QString separator = QStringLiteral(", ");
    if (!mark.ipSharedWith.isEmpty())
        lines << LoadText(TextId::IpSharedWith).arg(ipText, mark.ipSharedWith.join(separator));
    if (!mark.nameSharedWith.isEmpty())
        lines << LoadText(TextId::NameSharedWith).arg(name, mark.nameSharedWith.join(separator));
    return lines.join(QChar(u'\n'));
}

} // namespace dravon
