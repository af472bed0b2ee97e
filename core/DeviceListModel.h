#pragma once

#include "core/CEthernetBaseDevice.h"

#include <QAbstractTableModel>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace dravon
{

// The device list: one row per found device, the row owning its device. Rows are
// inserted at the top while a scan runs and sorted once at its end.
class DeviceListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    enum Column { ColMac, ColType, ColName, ColIp, ColProtocol, ColDeviceId, ColVendorId, ColRole };

    // True on the name cell of a device without a name: the view draws its "- not set -" in
    // the palette's button colour, as a placeholder rather than a name.
    static constexpr int NotSetRole = Qt::UserRole + 1;

    explicit DeviceListModel(QObject* parent = nullptr);
    ~DeviceListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int size() const { return static_cast<int>(m_rows.size()); }
    // Rows whose device speaks this protocol; kept up to date, so counting costs nothing.
    int countWithProtocol(Protocol protocol) const { return m_protocolCounts[protocolIndex(protocol)]; }
    CEthernetBaseDevice* device(int row) const;
    const QString& text(int row, int column) const;

    // True when a row with this MAC text (exact comparison) and protocol exists.
    bool contains(const QString& mac, Protocol protocol) const;
    // Inserts at the top; returns the device back when the row could not be made.
    void insertTop(std::unique_ptr<CEthernetBaseDevice> device);
    // Inserts the devices whose MAC and protocol no row has yet (nor one before them in the
    // batch), each above the one before, as insertTop one by one would; the views learn of
    // them at once. Returns how many were inserted; the duplicates stay where they were.
    int insertTopUnlisted(std::vector<std::unique_ptr<CEthernetBaseDevice>>& devices);
    // Deletes every row with its device, except the one a running request still uses,
    // which is handed back instead.
    void clear(const std::vector<CEthernetBaseDevice*>& keep,
               std::vector<std::unique_ptr<CEthernetBaseDevice>>& kept);
    int rowOf(const CEthernetBaseDevice* device) const;

    // Rewrites the type, name and address columns after a change of the device.
    void refreshNameAndAddress(int row);
    // Stable sort by the list's sort key (bits 0 to 30 the field, bit 31 descending).
    void sortByKey(uint32_t sortKey);
    // Header texts, the name of a nameless device and the roles follow the language.
    void refreshHeaders();

    static QString nameColumnText(const QString& deviceName);
    // The role text in the current language, built like the English one.
    static QString roleColumnText(uint8_t roleBits);
    // The key that tells one row from another: its MAC and protocol in one number.
    static uint64_t rowKey(const MacAddress& mac, Protocol protocol);

private:
    struct Row {
        std::unique_ptr<CEthernetBaseDevice> device;
        std::array<QString, kColumns> columns;
    };
    // Fills a new row with its device; its key is taken already.
    void fillRow(Row& row, std::unique_ptr<CEthernetBaseDevice> device);
    // The role text of these bits, made once per language: a scan's devices share a few.
    const QString& cachedRoleText(uint8_t roleBits);

    std::deque<Row> m_rows;
    std::unordered_set<uint64_t> m_keys; // rowKey of every row
    std::array<std::optional<QString>, 16> m_roleTexts;
    std::array<int, kProtocols.size()> m_protocolCounts{};
};

} // namespace dravon
