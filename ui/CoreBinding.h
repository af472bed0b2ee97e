#pragma once

// What the widgets take from the layers below that is still on its way there: every use
// goes through here, so switching to the shared form is a change in one file.

#include <QString>

#include <cstdint>

namespace dravon::binding
{

// The V1 mask rule: at least 224.0.0.0, the two lowest bits 0, one unbroken run of ones.
bool isValidV1Mask(uint32_t mask);

// The V1 dialog's message for a failed set reply: text 1502 and the detail line.
QString v1SetFailureText(uint32_t result);

} // namespace dravon::binding
