#include "ui/DialogOutcome.h"

#include "strings/Language.h"
#include "strings/TextIds.h"

namespace dravon
{

QString DialogOutcome::text() const
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Taken: {
        QString line = LoadText(takenTextId);
        line = line.contains(QStringLiteral("%2")) ? line.arg(mac, value) : line.arg(mac);
        if (temporary)
            return line + LoadText(TextId::OutcomeTemporarySuffix);
        return line.endsWith(u'.') ? line : line + u'.';
    }
    case Kind::NothingToSend:
        return LoadText(TextId::OutcomeNothingToSend).arg(mac);
    case Kind::Cancelled:
        return LoadText(TextId::OutcomeCancelledIdle).arg(mac);
    case Kind::CancelledWhileWaiting:
        return LoadText(TextId::OutcomeCancelledRunning).arg(mac);
    }
    return {};
}

} // namespace dravon
