#pragma once

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QSpacerItem;

namespace dravon
{

// The OK and Cancel row of a configuration dialog, in the order the desktop puts them: OK is
// the default button, both are at least 50 dialog units wide. The dialog connects their
// clicks itself (OK may start a request instead of closing).
QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

// Room in a dialog's layout for its whole title (a device's MAC address at its end) beside the
// frame's icon and buttons: window managers draw titles in a bold font and cut a title that does
// not fit in its middle. Call once the title is set.
QSpacerItem* TitleRoom(const QDialog* dialog);

} // namespace dravon
