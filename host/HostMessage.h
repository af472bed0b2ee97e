#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace dravon
{

// Where the program's message boxes go: a box with OK, the exclamation icon and the program's
// name as caption; a recorder in tests.
using HostMessageSink = std::function<void(QWidget* parent, const QString& text)>;
// Returns the previous sink; an empty sink restores the message box.
HostMessageSink setHostMessageSink(HostMessageSink sink);
void ShowHostMessage(QWidget* parent, const QString& text);

} // namespace dravon
