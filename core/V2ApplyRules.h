#pragma once

#include "core/AddressRules.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace dravon
{

// The address values an Apply of V2 properties sends, as the user wrote them; a value that is
// not sent has none.
struct V2AddressTexts {
    std::optional<QString> ip{};
    std::optional<QString> mask{};
    std::optional<QString> gateway{};
};

// What stops an Apply before any device sees it.
struct V2ApplyProblem {
    // KeptGateway is a warning, not a refusal: the new address or mask leaves the device's own
    // gateway (not sent) outside the new subnet.
    enum Kind { None, InvalidSubnetMask, Address, KeptGateway };
    Kind kind = None;
    AddressProblem address = AddressProblem::None;
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
};

// A sent subnet mask must be a valid mask (text that is no address is not). The sent addresses
// then must meet the address rules together with the device's own address and mask for the
// values not sent; a gateway not sent is never judged, only warned about when the new subnet no
// longer holds it. An address whose text is no address is left to the request builder.
V2ApplyProblem checkV2Apply(const V2AddressTexts& sent, uint32_t deviceIp, uint32_t deviceMask,
                            uint32_t deviceGateway);

// The text of an Address problem in the current language.
QString v2ApplyProblemText(const V2ApplyProblem& problem);

} // namespace dravon
