#include "core/SharedAddresses.h"

#include "core/CEthernetBaseDevice.h"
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

QString SharedValueQuestion(const DeviceListModel& rows, const CEthernetBaseDevice& device, uint32_t ip,
                            const QString& name)
{
    // One entry per other device (a device over two protocols is one), with its name where
    // any of its rows has one.
    struct Holders {
        QStringList macs;
        QStringList names;
        void add(const QString& mac, const QString& deviceName)
        {
            const auto at = macs.indexOf(mac);
            if (at < 0) {
                macs << mac;
                names << deviceName;
            } else if (names[at].isEmpty()) {
                names[at] = deviceName;
            }
        }
        QString text() const
        {
            QStringList who;
            for (qsizetype i = 0; i < macs.size(); ++i)
                who << (names[i].isEmpty() ? macs[i] : QStringLiteral("%1 (%2)").arg(macs[i], names[i]));
            return who.join(QStringLiteral(", "));
        }
    };
    const QString self = device.macText();
    Holders ipHolders;
    Holders nameHolders;
    for (int r = 0; r < rows.size(); ++r) {
        const CEthernetBaseDevice* d = rows.device(r);
        const QString mac = rows.text(r, DeviceListModel::ColMac);
        if (!d || mac == self)
            continue;
        if (ip != 0 && d->ipAddress == ip)
            ipHolders.add(mac, d->deviceName);
        if (!name.isEmpty() && d->deviceName == name)
            nameHolders.add(mac, d->deviceName);
    }
    if (ipHolders.macs.isEmpty() && nameHolders.macs.isEmpty())
        return {};
    QStringList lines;
    if (!ipHolders.macs.isEmpty())
        lines << LoadText(TextId::IpSharedWith).arg(ipText(ip), ipHolders.text());
    if (!nameHolders.macs.isEmpty())
        lines << LoadText(TextId::NameSharedWith).arg(name, nameHolders.text());
    return lines.join(QChar(u'\n')) + QStringLiteral("\n\n") + LoadText(TextId::SetSharedAnyway);
}

} // namespace dravon
