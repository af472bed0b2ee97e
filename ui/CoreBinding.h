#pragma once

// What the widgets take from the layers below that is still on its way there: every use
// goes through here, so switching to the coordinator's own form is a change in one file.

#include "core/AddressRules.h"

#include <QModelIndex>
#include <QString>

#include <cstdint>
#include <vector>

namespace dravon
{

class CDeviceListDlg;

namespace binding
{

// The context menu of a device: menu 203 with the items enabled by capability, or menu 215
// for a device with properties.
struct MenuEntry {
    uint32_t command;
    uint32_t textId;
    bool enabled;
    bool separatorBefore;
};
struct DeviceMenu {
    int menuId;
    std::vector<MenuEntry> entries;
};
DeviceMenu deviceMenuFor(uint32_t capabilities);
constexpr uint32_t kCmdSetProperties = 32784;

// The header click: the sort toggle, then the mark (column, descending) to show.
struct SortMark {
    int column = -1;
    bool descending = false;
};
void headerClicked(CDeviceListDlg& list, int column);
SortMark sortMark(const CDeviceListDlg& list);

// True on the name cell of a device that has no name.
bool isNotSet(const QModelIndex& index);

// The V1 mask rule: at least 224.0.0.0, the two lowest bits 0, one unbroken run of ones.
bool isValidV1Mask(uint32_t mask);

// The V1 dialog's message for a failed set reply: text 1502 and the detail line.
QString v1SetFailureText(uint32_t result);

// The message for an address that breaks a rule, in the current language.
QString addressProblemText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway);

} // namespace binding
} // namespace dravon
