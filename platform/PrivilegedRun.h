#pragma once

#include <QString>
#include <QStringList>

namespace dravon
{

// True when the program was started with more privileges than its user holds (file
// capabilities such as cap_net_raw, or a set-user-id bit): the kernel's secure-execution mode.
// Such a program must not let its caller choose code or configuration it loads.
bool RunsWithRaisedPrivileges();

// Whether a privileged program may load path: it must belong to root, and no one else may
// write to it.
enum class FileTrust { Trusted, Unreadable, NotOwnedByRoot, WritableByOthers };
FileTrust TrustOfFile(const QString& path);

} // namespace dravon
