#pragma once

#include <QByteArray>

namespace dravon
{

// QSettings writes an INI file whole, from what it holds: a person's comments, blank lines and
// order go, and the machine's settings file is also the administrator's. Given the file as it
// was and as QSettings wrote it, this gives the file as it was with the writer's changes only:
// every line of the old file stays (comments, blank lines, keys the program does not know) in
// its place, a key the writer still has takes the writer's line, a key it no longer has goes,
// and the writer's new keys come at the end of their section (new sections at the end).
// Pure: bytes in, bytes out.
[[nodiscard]] QByteArray keepIniLines(const QByteArray& before, const QByteArray& written);

} // namespace dravon
