#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Punycode (RFC 3492): the Bootstring encoding that turns a label of Unicode
// code points into letters, digits and hyphens. Pure functions, no state.
namespace dravon::Punycode
{

enum class Status {
    Success,
    BadInput,  // a character that is not a digit, a non-basic byte before the delimiter, a cut-off number
    BigOutput, // the result does not fit into the given maximum
    Overflow,  // a number does not fit into 32 bits
};

// Encodes the code points; basic code points (below 0x80) are copied as they are,
// digits are written in lower case. At most maxOutput characters are produced.
[[nodiscard]] Status encode(std::u32string_view input, std::size_t maxOutput, std::string& output);

// Decodes a Punycode string (without any prefix) into at most maxOutput code points.
// Digits are accepted in either case. The code points are not checked for being
// valid Unicode scalar values; that is up to the caller.
[[nodiscard]] Status decode(std::string_view input, std::size_t maxOutput, std::u32string& output);

} // namespace dravon::Punycode
