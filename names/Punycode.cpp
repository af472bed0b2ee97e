/*
 * Converts a label between Unicode code points and its ASCII form. Encoding copies the basic
 * characters first, then takes the others in rising code point order and writes for each a
 * variable-length number: the steps a decoder must count before the next insertion. Decoding
 * replays those steps over n, the code point, and i, the position. Both directions start from the
 * same parameters and adapt the bias with equal arguments after each number, so a change on one
 * side must be mirrored on the other. A status other than Success can leave a partial output
 * behind.
 */
#include "names/Punycode.h"

#include <cstdint>
#include <limits>

namespace dravon::Punycode
{

namespace
{

// Bootstring parameters of Punycode.
constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr char kDelimiter = '-';
constexpr uint32_t kMaxInt = std::numeric_limits<uint32_t>::max();

constexpr bool isBasic(uint32_t codePoint)
{
    return codePoint < 0x80;
}

// 0..25 are a..z, 26..35 are 0..9.
constexpr char encodeDigit(uint32_t digit)
{
    return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

// Returns kBase for a character that is no digit.
constexpr uint32_t decodeDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return kBase;
}

// A digit below this threshold ends its number. With the initial bias 72, k = 36 and 72 give 1,
// and k = 108 gives 26.
constexpr uint32_t threshold(uint32_t k, uint32_t bias)
{
    if (k <= bias)
        return kTMin;
    if (k >= bias + kTMax)
        return kTMax;
    return k - bias;
}

// Derives the next bias from the delta just coded. The first delta is damped by 700 instead of 2
// because it also spans the gap from 0x80 to the script in use. Callers pass at least 1 for
// numPoints, which the division needs.
uint32_t adapt(uint32_t delta, uint32_t numPoints, bool firstTime)
{
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

} // namespace

Status encode(std::u32string_view input, std::size_t maxOutput, std::string& output)
{
    output.clear();
    if (input.size() >= kMaxInt)
        return Status::Overflow;

    for (const char32_t codePoint : input) {
        if (isBasic(codePoint)) {
            if (output.size() >= maxOutput)
                return Status::BigOutput;
            output.push_back(static_cast<char>(codePoint));
        }
    }

    const auto basicCount = static_cast<uint32_t>(output.size());
    uint32_t handled = basicCount;
    if (basicCount > 0) {
        // The delimiter counts towards maxOutput too. It also follows a label that is all basic:
        // abc becomes abc-.
        if (output.size() >= maxOutput)
            return Status::BigOutput;
        output.push_back(kDelimiter);
    }

    uint32_t n = kInitialN;
    uint32_t delta = 0;
    uint32_t bias = kInitialBias;
    while (handled < input.size()) {
        // The smallest code point not yet handled.
        uint32_t m = kMaxInt;
        for (const char32_t codePoint : input) {
            if (codePoint >= n && codePoint < m)
                m = codePoint;
        }
        // Tested by division before multiplying, because the product itself could wrap.
        if (m - n > (kMaxInt - delta) / (handled + 1))
            return Status::Overflow;
        delta += (m - n) * (handled + 1);
        n = m;

        for (const char32_t codePoint : input) {
            if (codePoint < n) {
                // Each smaller code point is already in the decoder's output, so it is one more
                // position to step over.
                if (++delta == 0)
                    return Status::Overflow;
            }
            if (codePoint == n) {
                // For U+00FC alone, delta is 252 - 128 = 124. At threshold 1 it gives digit 1 +
                // 123 % 35 = 19 (t) and leaves 3, which gives digit 3 (d) and leaves 0; that is
                // below 26 and ends the number as a. The result is tda.
                uint32_t q = delta;
                for (uint32_t k = kBase;; k += kBase) {
                    if (output.size() >= maxOutput)
                        return Status::BigOutput;
                    const uint32_t t = threshold(k, bias);
                    if (q < t)
                        break;
                    output.push_back(encodeDigit(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                output.push_back(encodeDigit(q));
                bias = adapt(delta, handled + 1, handled == basicCount);
                delta = 0;
                ++handled;
            }
        }
        // Steps over the position after the last character, into the round for n + 1.
        ++delta;
        ++n;
    }
    return Status::Success;
}

Status decode(std::string_view input, std::size_t maxOutput, std::u32string& output)
{
    output.clear();
    if (input.size() >= kMaxInt)
        return Status::Overflow;

    // Everything before the last delimiter is basic code points.
    const std::size_t lastDelimiter = input.rfind(kDelimiter);
    // A delimiter at index 0 also gives 0; the loop below then reads it as a digit and returns
    // BadInput.
    const std::size_t basicCount = lastDelimiter == std::string_view::npos ? 0 : lastDelimiter;
    if (basicCount > maxOutput)
        return Status::BigOutput;
    for (std::size_t j = 0; j < basicCount; ++j) {
        const auto c = static_cast<unsigned char>(input[j]);
        if (!isBasic(c))
            return Status::BadInput;
        output.push_back(c);
    }

    uint32_t n = kInitialN;
    uint32_t i = 0;
    uint32_t bias = kInitialBias;
    for (std::size_t in = basicCount > 0 ? basicCount + 1 : 0; in < input.size();) {
        // One generalized variable-length integer adds to i.
        const uint32_t oldI = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= input.size())
                return Status::BadInput;
            const uint32_t digit = decodeDigit(static_cast<unsigned char>(input[in++]));
            if (digit >= kBase)
                return Status::BadInput;
            if (digit > (kMaxInt - i) / w)
                return Status::Overflow;
            i += digit * w;
            const uint32_t t = threshold(k, bias);
            if (digit < t)
                break;
            if (w > kMaxInt / (kBase - t))
                return Status::Overflow;
            w *= kBase - t;
        }

        const auto length = static_cast<uint32_t>(output.size()) + 1;
        // oldI is 0 only for the first number, since i is at least 1 after each insertion.
        bias = adapt(i - oldI, length, oldI == 0);
        if (i / length > kMaxInt - n)
            return Status::Overflow;
        // i counted through length possible positions per code point, so the quotient advances n
        // and the remainder is the position. For tda, i is 124 and length 1: n becomes 252 at
        // position 0.
        n += i / length;
        i %= length;
        if (output.size() >= maxOutput)
            return Status::BigOutput;
        // i is at most output.size() here, so the iterator is valid. The increment below makes an
        // equal code point land behind this one.
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return Status::Success;
}

} // namespace dravon::Punycode
