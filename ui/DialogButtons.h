#pragma once

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace dravon
{

// The OK and Cancel row of a configuration dialog, in the order the desktop puts them: OK is
// the default button, both are at least 50 dialog units wide. The dialog connects their
// clicks itself (OK may start a request instead of closing).
QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

} // namespace dravon
