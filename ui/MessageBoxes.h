#pragma once

#include "strings/Language.h"

#include <QString>

#include <cstdint>

class QMessageBox;
class QWidget;

namespace dravon
{

// The module's message box, not yet shown: the text, an OK button, the icon of its kind and the module's
// application name as caption.
QMessageBox* makeMessageBox(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Warning);

// That box, modal; returns when the user closed it.
void showMessageBox(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Warning);

// A question with Yes and No (in the current language), the module's caption and a warning
// icon; true for Yes. No is the default button, so Enter never agrees by accident. Lines of the
// form "label:<tab>value" stand in two columns.
bool askYesNo(QWidget* parent, const QString& text);
// That question's box, not yet shown.
QMessageBox* makeQuestionBox(QWidget* parent, const QString& text);

class CEthernetBaseDevice;
class DeviceListModel;

// Before a new IP address (0: none) or name (empty: none) goes to device: when another device of
// rows holds it, names that device and asks (No is the default). True to send.
bool confirmSharedValues(QWidget* parent, const DeviceListModel* rows, const CEthernetBaseDevice& device,
                         uint32_t ip, const QString& name);

// The same box, shown from the event loop once the current handler has returned (a reply
// handler never waits for the user). Dropped when context is gone by then.
void showMessageBoxLater(QWidget* context, const QString& text, MessageKind kind = MessageKind::Warning);

} // namespace dravon
