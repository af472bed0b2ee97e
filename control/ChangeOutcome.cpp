#include "control/ChangeOutcome.h"

#include "control/FaceText.h"

#include "core/RequestRules.h"
#include "platform/ResultCodes.h"

namespace dravon::face
{

ChangeOutcome::Kind changeOutcomeKind(int32_t hr, uint32_t result)
{
    using Kind = ChangeOutcome::Kind;
    if (hr == S_OK)
        return Kind::Taken;
    if (hr != S_FALSE)
        return Kind::NotSent; // refused before sending: a rule, a holder, no such device, no thread
    switch (result) {
    case static_cast<uint32_t>(E_ABORT): // given up while its answer was awaited
    case static_cast<uint32_t>(DRAVON_E_TIMEOUT):
    case kVintrelSetTimeout:
    case kVintrelSignalTimeout:
    case kV2ConfigurationTimeout:
        return Kind::NoAnswer;
    case static_cast<uint32_t>(DRAVON_E_NOT_SENT):
    case static_cast<uint32_t>(kRequestSameAddress):
        return Kind::NotSent;
    default:
        return Kind::Refused;
    }
}

QString changeOutcomeName(ChangeOutcome::Kind kind)
{
    switch (kind) {
    case ChangeOutcome::Kind::NotSent:
        return QStringLiteral("not sent");
    case ChangeOutcome::Kind::Taken:
        return QStringLiteral("taken");
    case ChangeOutcome::Kind::Refused:
        return QStringLiteral("refused");
    case ChangeOutcome::Kind::NoAnswer:
        return QStringLiteral("sent, no answer");
    }
    return {};
}

QString changeOutcomeText(const ChangeOutcome& outcome)
{
    const bool german = isGerman();
    QString word;
    switch (outcome.kind) {
    case ChangeOutcome::Kind::NotSent:
        word = german ? QStringLiteral("nicht gesendet") : changeOutcomeName(outcome.kind);
        break;
    case ChangeOutcome::Kind::Taken:
        word = german ? QStringLiteral("übernommen") : changeOutcomeName(outcome.kind);
        break;
    case ChangeOutcome::Kind::Refused:
        word = german ? QStringLiteral("abgelehnt") : changeOutcomeName(outcome.kind);
        if (outcome.code)
            word += QString::asprintf(" (0x%08X)", *outcome.code);
        break;
    case ChangeOutcome::Kind::NoAnswer:
        word = german ? QStringLiteral("gesendet, keine Antwort") : changeOutcomeName(outcome.kind);
        break;
    }
    return word;
}

QJsonObject toJson(const ChangeOutcome& outcome)
{
    return QJsonObject{
        {"change", outcome.change},
        {"outcome", changeOutcomeName(outcome.kind)},
        {"code", outcome.code ? QJsonValue(static_cast<qint64>(*outcome.code)) : QJsonValue()},
    };
}

} // namespace dravon::face
