#pragma once

#include "core/AddressRules.h"

#include <QString>

#include <cstdint>

namespace dravon
{

// What a dialog tells the user about an address that breaks a rule, in the current
// language; empty for AddressProblem::None.
QString addressProblemMessage(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway);

} // namespace dravon
