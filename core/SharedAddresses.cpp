#include "core/SharedAddresses.h"

#include "core/CEthernetBaseDevice.h"
#include "core/DeviceListModel.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QHash>

namespace dravon
{

std::vector<SharedFlags> findSharedValues(const std::vector<HeldValues>& entries)
{
    // The first holder's MAC is enough to tell a second one; a list per value would cost more
    // than the rest of a 10,000-device list.
    struct Holders {
        QString firstMac;
        bool shared = false;
        void note(const QString& mac)
        {
            if (firstMac.isNull())
                firstMac = mac;
            else if (firstMac != mac)
                shared = true;
        }
    };
    QHash<uint32_t, Holders> ips;
    QHash<QString, Holders> names;
    ips.reserve(static_cast<qsizetype>(entries.size()));
    names.reserve(static_cast<qsizetype>(entries.size()));
    for (const HeldValues& e : entries) {
        if (e.ip != 0)
            ips[e.ip].note(e.mac);
        if (!e.name.isEmpty())
            names[e.name].note(e.mac);
    }
    std::vector<SharedFlags> flags(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const HeldValues& e = entries[i];
        flags[i].ip = e.ip != 0 && ips.value(e.ip).shared;
        flags[i].name = !e.name.isEmpty() && names.value(e.name).shared;
    }
    return flags;
}

std::vector<SharedMark> findSharedAddresses(const DeviceListModel& rows)
{
    const int n = rows.size();
    std::vector<HeldValues> entries(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
        if (const CEthernetBaseDevice* d = rows.device(r))
            entries[static_cast<size_t>(r)] = {rows.text(r, DeviceListModel::ColMac), d->ipAddress,
                                               d->deviceName};
    const std::vector<SharedFlags> flags = findSharedValues(entries);
    // Who shares a value, for the rows that share one: the other MAC texts, each once, in row
    // order.
    QHash<uint32_t, QStringList> ipUsers;
    QHash<QString, QStringList> nameUsers;
    const auto addUser = [](QStringList& macs, const QString& mac) {
        if (!macs.contains(mac))
            macs.append(mac);
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        if (flags[i].ip)
            addUser(ipUsers[entries[i].ip], entries[i].mac);
        if (flags[i].name)
            addUser(nameUsers[entries[i].name], entries[i].mac);
    }
    const auto others = [](QStringList users, const QString& mac) {
        users.removeAll(mac);
        return users;
    };
    std::vector<SharedMark> marks(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (flags[i].ip)
            marks[i].ipSharedWith = others(ipUsers.value(entries[i].ip), entries[i].mac);
        if (flags[i].name)
            marks[i].nameSharedWith = others(nameUsers.value(entries[i].name), entries[i].mac);
    }
    return marks;
}

QString sharedAddressText(const SharedMark& mark, const QString& ipText, const QString& name)
{
    QStringList lines;
    const QString separator = QStringLiteral(", ");
    if (!mark.ipSharedWith.isEmpty())
        lines << LoadText(TextId::IpSharedWith).arg(ipText, mark.ipSharedWith.join(separator));
    if (!mark.nameSharedWith.isEmpty())
        lines << LoadText(TextId::NameSharedWith).arg(name, mark.nameSharedWith.join(separator));
    return lines.join(QChar(u'\n'));
}

QString sharedValueQuestion(const DeviceListModel& rows, const CEthernetBaseDevice& device, uint32_t ip,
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
