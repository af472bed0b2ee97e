#pragma once

#include "core/AddressRules.h"

#include <QString>

#include <cstdint>

namespace dravon
{

// What a dialog tells the user about an address that breaks a rule, in the current
// language; empty for AddressProblem::None.
QString addressProblemMessage(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway);

// The three values of a dialog's address fields, in host order.
struct AddressValues {
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
};

// A dialog's refusal of typed values: the message and the field that is wrong. A gateway the
// user left as the device had it is not what was mistyped when the new address or mask no
// longer fits it: the field the user changed is blamed (the address before the mask).
struct AddressRefusal {
    AddressField field = AddressField::Ip;
    QString message;
};
[[nodiscard]] AddressRefusal addressRefusal(AddressProblem problem, const AddressValues& typed,
                                            const AddressValues& before);

} // namespace dravon
