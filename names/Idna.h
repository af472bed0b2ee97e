#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The IDNA converter: names in 8-bit text (UTF-8) to their ASCII-compatible
// encoding, where every label with a character outside ASCII becomes "xn--"
// followed by its Punycode form, and back. One converter per process; its
// label table and result buffers are shared, so conversions run one at a time.
namespace dravon
{

// Windows' number for the UTF-8 code page, the only 8-bit encoding handled here.
constexpr unsigned kIdnaCodePageUtf8 = 65001;

// The prefix of a label in ACE form.
constexpr std::string_view kIdnaAcePrefix = "xn--";
constexpr std::size_t kIdnaMaxLabels = 120;
constexpr std::size_t kIdnaMaxLabelBytes = 255;
// Characters of one label's Punycode form.
constexpr std::size_t kIdnaEncodedCapacity = 512;
// Code points and bytes of one decoded label.
constexpr std::size_t kIdnaDecodedCodePoints = 1024;
constexpr std::size_t kIdnaDecodedCapacity = 255;
// Buffer in which whole names and client IDs are converted (text plus terminating zero).
constexpr std::size_t kIdnaNameCapacity = 512;
// Buffer for converting a name of up to 511 ACE bytes back: its UTF-8 form can take up to
// four bytes for each byte of the ACE form.
constexpr std::size_t kIdnaLocalCapacity = 4 * kIdnaNameCapacity;

struct IdnaLabelTable {
    std::array<std::string, kIdnaMaxLabels> labels;
    std::size_t count = 0;
};

// Selects the 8-bit encoding: 0 (the system's, which is UTF-8) and kIdnaCodePageUtf8 are
// accepted; any other value returns false and leaves the selection unchanged.
bool IDNA_init(unsigned codePage);
[[nodiscard]] unsigned IDNA_code_page();

// Converts text in place to its ACE form. capacity counts the caller's buffer with its
// terminating zero, so the result holds at most capacity - 1 bytes. Trailing dots are
// removed. On false the text is left as it was.
[[nodiscard]] bool IDNA_convert_to_ACE(std::string& text, std::size_t capacity);

// Converts the "xn--" labels of text back to UTF-8, in place; other labels are kept as
// they are and one final dot is removed. On false the text is left as it was.
[[nodiscard]] bool IDNA_convert_to_local(std::string& text, std::size_t capacity);

// Splits text at every '.' into the table; a final empty label is not counted, so "a."
// gives one label. Returns false, with an empty table, when the text holds more labels
// or longer labels than the table takes: cutting them would change the name.
[[nodiscard]] bool split_labels(std::string_view text, IdnaLabelTable& table);

// One label in UTF-8 to its Punycode form (without "xn--"), ASCII letters in lower case.
[[nodiscard]] bool punycode_encode(std::string_view label, std::string& encoded);
// One Punycode form (without "xn--") to UTF-8; fails when it is no valid Punycode, holds
// a code point that is not a Unicode character, or needs more than kIdnaDecodedCapacity bytes.
[[nodiscard]] bool punycode_decode(std::string_view digits, std::string& decoded);

// UTF-8 bytes to code points; fails on any ill-formed sequence.
[[nodiscard]] bool conv_to_unicode(std::string_view bytes, std::u32string& codePoints);
// Appends the UTF-8 bytes (1 to 4) of one code point; fails on surrogates and values above U+10FFFF.
[[nodiscard]] bool conv_to_ascii(char32_t codePoint, std::string& bytes);

} // namespace dravon
