#include "core/DeviceListModel.h"

#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace dravon
{

namespace
{
constexpr uint32_t kHeaderIds[DeviceListModel::kColumns] = {
    TextId::ColumnMac,      TextId::ColumnDeviceType, TextId::ColumnDeviceName, TextId::ColumnIpAddress,
    TextId::ColumnProtocol, TextId::ColumnDeviceId,   TextId::ColumnVendorId,   TextId::ColumnDeviceRole};
const QString kEmpty;

} // namespace

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractTableModel(parent) {}

DeviceListModel::~DeviceListModel() = default;

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children; only the invalid root index has rows.
    return parent.isValid() ? 0 : size();
}

int DeviceListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size() || index.column() >= kColumns)
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return row.columns[static_cast<size_t>(index.column())];
    // Lets a view tell the placeholder for an empty name from a device whose real name has the
    // same text.
    if (role == NotSetRole)
        return index.column() == ColName && row.device && row.device->deviceName.isEmpty();
    return {};
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return LoadText(kHeaderIds[section]);
}

// The model keeps ownership. The pointer survives inserting and sorting, which move only the
// owning pointer, but not a clear that doesn't keep the device.
CEthernetBaseDevice* DeviceListModel::device(int row) const
{
    if (row < 0 || row >= size())
        return nullptr;
    return m_rows[static_cast<size_t>(row)].device.get();
}

const QString& DeviceListModel::text(int row, int column) const
{
    if (row < 0 || row >= size() || column < 0 || column >= kColumns)
        return kEmpty;
    return m_rows[static_cast<size_t>(row)].columns[static_cast<size_t>(column)];
}

uint64_t DeviceListModel::rowKey(const MacAddress& mac, Protocol protocol)
{
    uint64_t key = 0;
    for (const uint8_t byte : mac)
        key = key << 8 | byte;
    return key << 8 | protocolIndex(protocol);
}

bool DeviceListModel::contains(const QString& mac, Protocol protocol) const
{
    // No scan asks this: it compares the row's own MAC text, so another spelling matches none.
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& row) {
        return row.device && row.device->protocol == protocol && row.columns[ColMac] == mac;
    });
}

QString DeviceListModel::nameColumnText(const QString& deviceName)
{
    return deviceName.isEmpty() ? LoadText(TextId::NameNotSet) : deviceName;
}

// Joins the words in table order: the device and supervisor bits together give two words separated
// by a semicolon. Zero, or only bits outside the table, gives a dash.
QString DeviceListModel::roleColumnText(uint8_t roleBits)
{
    static constexpr struct {
        uint8_t bit;
        uint32_t text;
    } words[] = {{RoleDevice, TextId::RoleDevice},
                 {RoleController, TextId::RoleController},
                 {RoleMultidevice, TextId::RoleMultidevice},
                 {RoleSupervisor, TextId::RoleSupervisor}};
    QStringList parts;
    for (const auto& w : words)
        if (roleBits & w.bit)
            parts << LoadText(w.text);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral("; "));
}

const QString& DeviceListModel::cachedRoleText(uint8_t roleBits)
{
    // Only the four known bits make a text.
    std::optional<QString>& text = m_roleTexts[roleBits & 0x0F];
    if (!text)
        text = roleColumnText(roleBits & 0x0F);
    return *text;
}

void DeviceListModel::fillRow(Row& row, std::unique_ptr<CEthernetBaseDevice> device)
{
    const CEthernetBaseDevice& d = *device;
    row.columns = {
        d.macText(), d.deviceType, nameColumnText(d.deviceName), d.ipText(), protocolText(d.protocol),
        d.deviceID,  d.vendorID,   cachedRoleText(d.deviceRole)};
    ++m_protocolCounts[protocolIndex(d.protocol)];
    row.device = std::move(device);
}

void DeviceListModel::insertTop(std::unique_ptr<CEthernetBaseDevice> device)
{
    if (!device)
        return;
    m_keys.insert(rowKey(device->macAddress, device->protocol));
    beginInsertRows({}, 0, 0);
    fillRow(m_rows.emplace_front(), std::move(device));
    endInsertRows();
}

int DeviceListModel::insertTopUnlisted(std::vector<std::unique_ptr<CEthernetBaseDevice>>& devices)
{
    // The keys first, so a repeat within the batch is known; the rows are made in place.
    std::vector<size_t> fresh;
    fresh.reserve(devices.size());
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i] && m_keys.insert(rowKey(devices[i]->macAddress, devices[i]->protocol)).second)
            fresh.push_back(i);
    if (fresh.empty())
        return 0;
    beginInsertRows({}, 0, static_cast<int>(fresh.size()) - 1);
    for (const size_t i : fresh)
        fillRow(m_rows.emplace_front(), std::move(devices[i]));
    endInsertRows();
    return static_cast<int>(fresh.size());
}

void DeviceListModel::clear(const std::vector<CEthernetBaseDevice*>& keep,
                            std::vector<std::unique_ptr<CEthernetBaseDevice>>& kept)
{
    if (m_rows.empty())
        return;
    beginResetModel();
    // Devices listed in keep move to the caller before the rows are destroyed; all others are
    // deleted with their rows.
    for (auto& row : m_rows)
        if (std::find(keep.begin(), keep.end(), row.device.get()) != keep.end())
            kept.push_back(std::move(row.device));
    m_rows.clear();
    m_keys.clear();
    m_protocolCounts.fill(0);
    endResetModel();
}

int DeviceListModel::rowOf(const CEthernetBaseDevice* d) const
{
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].device.get() == d)
            return static_cast<int>(r);
    return -1;
}

// MAC and protocol stay untouched, so the duplicate key remains valid. Type, name and address are
// adjacent columns, so one range covers them.
void DeviceListModel::refreshNameAndAddress(int row)
{
    CEthernetBaseDevice* d = device(row);
    if (!d)
        return;
    auto& columns = m_rows[static_cast<size_t>(row)].columns;
    columns[ColType] = d->deviceType;
    columns[ColName] = nameColumnText(d->deviceName);
    columns[ColIp] = d->ipText();
    emit dataChanged(index(row, ColType), index(row, ColIp));
}

void DeviceListModel::sortByKey(uint32_t sortKey)
{
    // The top bit selects descending order and the rest the field: 0x80000002 sorts by IP address,
    // highest number first. Field 0 or above 5 leaves the order as it is.
    const uint32_t field = sortKey & 0x7FFFFFFFu;
    const bool descending = (sortKey & 0x80000000u) != 0;
    if (field == 0 || field > 5 || m_rows.size() < 2)
        return;
    const auto textOf = [field](const Row& r) -> const QString& {
        if (!r.device)
            return kEmpty;
        switch (field) {
        case 1:
            return r.columns[ColMac];
        case 3:
            return r.device->deviceType;
        case 4:
            // Sorts by the stored name, not the column text, so unnamed devices compare as empty
            // rather than by the translated placeholder.
            return r.device->deviceName;
        default:
            return r.columns[ColProtocol];
        }
    };
    // The current locale's collation, turned into a key once per row: comparing keys is a
    // byte comparison, where comparing texts collates both again for every comparison.
    QCollator collator;
    std::vector<QCollatorSortKey> keys;
    std::vector<uint32_t> ips;
    keys.reserve(field == 2 ? 0 : m_rows.size());
    ips.reserve(m_rows.size());
    for (const Row& r : m_rows) {
        ips.push_back(r.device ? r.device->ipAddress : 0);
        if (field != 2)
            keys.push_back(collator.sortKey(textOf(r)));
    }
    // Descending order swaps the operands instead of negating the result, so equal rows still
    // compare as equal and the stable sort keeps their previous order in both directions.
    const auto less = [&](size_t a, size_t b) {
        const size_t x = descending ? b : a;
        const size_t y = descending ? a : b;
        if (!m_rows[x].device || !m_rows[y].device)
            return false;
        if (field == 2)
            return ips[x] < ips[y];
        return keys[x].compare(keys[y]) < 0;
    };
    // Row numbers are sorted, not rows, because keys and ips are indexed by old row number. Rows
    // A, B, C that should become C, A, B give the order 2, 0, 1.
    std::vector<size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Views keep their selection across the sort: remember the device behind each index.
    const QModelIndexList before = persistentIndexList();
    // Must be read before the rows move, since afterwards the old row numbers point to other
    // devices.
    std::vector<const CEthernetBaseDevice*> devices;
    devices.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& i : before)
        devices.push_back(device(i.row()));
    std::stable_sort(order.begin(), order.end(), less);
    std::deque<Row> sorted;
    for (const size_t from : order)
        sorted.push_back(std::move(m_rows[from]));
    m_rows.swap(sorted);
    if (!before.isEmpty()) {
        // Maps each device to its new row in one pass, so no index needs a search through the
        // list. In the example above, an index on A goes from row 0 to row 1.
        std::unordered_map<const CEthernetBaseDevice*, int> rowOf;
        for (int r = 0; r < size(); ++r)
            rowOf[device(r)] = r;
        // Entry k must replace entry k of the old list, as Qt pairs the two by position.
        QModelIndexList after;
        for (qsizetype k = 0; k < before.size(); ++k)
            after.append(index(rowOf[devices[static_cast<size_t>(k)]], before[k].column()));
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DeviceListModel::refreshHeaders()
{
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    m_roleTexts.fill(std::nullopt);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        Row& row = m_rows[r];
        if (row.device && row.device->deviceRole != 0) {
            row.columns[ColRole] = cachedRoleText(row.device->deviceRole);
            const QModelIndex cell = index(static_cast<int>(r), ColRole);
            emit dataChanged(cell, cell);
        }
        if (row.device && row.device->deviceName.isEmpty()) {
            row.columns[ColName] = nameColumnText({});
            const QModelIndex cell = index(static_cast<int>(r), ColName);
            emit dataChanged(cell, cell);
        }
    }
}

} // namespace dravon
