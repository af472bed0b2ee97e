#include "ui/CoreBinding.h"

#include "core/CDeviceListDlg.h"
#include "ident/CEthVintrelDevice.h"
#include "platform/Text.h"
#include "strings/Language.h"

#include <QHash>

#include <cstring>

namespace dravon::binding
{

DeviceMenu deviceMenuFor(uint32_t caps)
{
    if (caps & CapProperties)
        return {215, {{32780, 1202, true, false}, {kCmdSetProperties, 1204, true, true}}};
    const auto has = [caps](uint32_t bit) { return (caps & bit) != 0; };
    return {203,
            {{32780, 1202, has(CapSignal), false},
             {32768, 1200, has(CapSetIp), true},
             {32769, 1201, has(CapSetName), false},
             {32781, 1203, has(CapFactoryReset), true}}};
}

namespace
{
QHash<const CDeviceListDlg*, int>& markColumns()
{
    static QHash<const CDeviceListDlg*, int> columns;
    return columns;
}
} // namespace

void headerClicked(CDeviceListDlg& list, int column)
{
    if (column < 0)
        return;
    static constexpr uint32_t keys[] = {1, 3, 4, 2, 5};
    const uint32_t current = list.sortKey();
    uint32_t key = 0;
    if (column < 5) {
        const uint32_t k = keys[column];
        const bool ascending = (current & 0x80000000u) == 0;
        key = (k == (current & 0x7FFFFFFFu) && ascending) ? (k | 0x80000000u) : k;
    }
    markColumns()[&list] = column;
    list.setSortKey(key);
}

SortMark sortMark(const CDeviceListDlg& list)
{
    return {markColumns().value(&list, -1), (list.sortKey() & 0x80000000u) != 0};
}

bool isNotSet(const QModelIndex& index)
{
    if (index.column() != DeviceListModel::ColName)
        return false;
    const auto* model = qobject_cast<const DeviceListModel*>(index.model());
    const CEthernetBaseDevice* d = model ? model->device(index.row()) : nullptr;
    return d && d->deviceName.isEmpty();
}

bool isValidV1Mask(uint32_t mask)
{
    if (mask < 0xE0000000u || (mask & 0x3u) != 0)
        return false;
    const uint32_t inverted = ~mask;
    return (inverted & (inverted + 1)) == 0;
}

QString v1SetFailureText(uint32_t result)
{
    QString detail;
    const char* format = "\n - %1 (0x%2)";
    switch (result) {
    case kVintrelSetTimeout:
        detail = LoadText(1505);
        break;
    case 0x31000000u:
        detail = LoadText(1507);
        format = "\n -%1 (0x%2)";
        break;
    case kVintrelAddressRejected:
        detail = LoadText(1506);
        break;
    case 0xFFFFFFFFu:
        detail = LoadText(1504);
        break;
    default:
        detail = SystemErrorText(result);
        break;
    }
    QString text = LoadText(1502);
    if (!detail.isEmpty())
        text += QString::fromLatin1(format).arg(detail, QString::asprintf("%08X", result));
    return text;
}

QString addressProblemText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    Q_UNUSED(ip);
    Q_UNUSED(mask);
    Q_UNUSED(gateway);
    return problem == AddressProblem::None ? QString() : LoadText(1502);
}

} // namespace dravon::binding
