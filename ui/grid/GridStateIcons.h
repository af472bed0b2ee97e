#pragma once

#include <QPixmap>

namespace dravon
{

constexpr int kGridIconSize = 16;

// The 16 x 16 picture of a cell state (GridStateIcon 1 to 7), drawn here rather than loaded, so
// that no picture file of unknown origin ships. A null pixmap for any other kind.
QPixmap GridStateIconPixmap(int kind);

} // namespace dravon
