#pragma once

#include "strings/Language.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace dravon
{

// The module's message box, not yet shown: the text, an OK button, the icon of its kind and the module's
// application name as caption.
QMessageBox* makeMessageBox(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Warning);

// That box, modal; returns when the user closed it.
void showMessageBox(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Warning);

// The same box, shown from the event loop once the current handler has returned (a reply
// handler never waits for the user). Dropped when context is gone by then.
void showMessageBoxLater(QWidget* context, const QString& text, MessageKind kind = MessageKind::Warning);

} // namespace dravon
