#pragma once

class QWidget;

namespace dravon
{

// A check box's or radio button's accelerator changes it at once, as a click does: the
// toolkit's own shows the button pressed for a moment and changes it only then, so Enter
// typed right after the accelerator would send what the box said before. Applies to the
// check boxes and radio buttons below dialog.
void changeOnMnemonicAtOnce(QWidget* dialog);

} // namespace dravon
