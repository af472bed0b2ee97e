#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

// What a device took of one change a request carried: its name, or its address (IP, mask and
// gateway go out together). Said for every request, so an interrupted or refused one never
// hides what went out.
namespace dravon::face
{

struct ChangeOutcome {
    enum class Kind {
        NotSent,  // never left: a rule, a holder, an interruption before it, or an earlier step
        Taken,    // the device answered that it took it
        Refused,  // the device answered with an error (code)
        NoAnswer, // sent, and no answer came (a time-out, or given up by an interruption)
    };
    QString change; // "name" or "address"
    Kind kind = Kind::NotSent;
    std::optional<uint32_t> code; // Refused: the device's or the request's result code
};

// What became of a request from the control's two results (the call's and the device's).
[[nodiscard]] ChangeOutcome::Kind changeOutcomeKind(int32_t hr, uint32_t result);

// "taken", "refused", "sent, no answer", "not sent": the words of the JSON.
QString changeOutcomeName(ChangeOutcome::Kind kind);
// As a person reads it, in the current language: "refused (0x80048013)".
QString changeOutcomeText(const ChangeOutcome& outcome);
// {"change": ..., "outcome": ..., "code": number or null}
QJsonObject toJson(const ChangeOutcome& outcome);

} // namespace dravon::face
