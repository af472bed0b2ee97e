#include "names/Idna.h"

#include "names/Punycode.h"

#include <QList>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace dravon
{

namespace
{

struct ConverterState {
    std::atomic<unsigned> codePage{kIdnaCodePageUtf8};
    // Everything below is touched only while conversionLock is held.
    std::mutex conversionLock;
    IdnaLabelTable labels;
    std::string encoded;
    std::string decoded;
};

ConverterState& converter()
{
    static ConverterState state;
    return state;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool IDNA_init(unsigned codePage)
{
    if (codePage != 0 && codePage != kIdnaCodePageUtf8)
        return false;
    converter().codePage.store(kIdnaCodePageUtf8);
    return true;
}

unsigned IDNA_code_page()
{
    return converter().codePage.load();
}

bool split_labels(std::string_view text, IdnaLabelTable& table)
{
    table.count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (table.count == kIdnaMaxLabels || end - start > kIdnaMaxLabelBytes) {
            table.count = 0;
            return false;
        }
        table.labels[table.count++].assign(text.substr(start, end - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return true;
}

bool conv_to_unicode(std::string_view bytes, std::u32string& codePoints)
{
    codePoints.clear();
    // ConvertInitialBom keeps a leading U+FEFF as a character of the label.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return false;
    for (const char32_t codePoint : text.toUcs4())
        codePoints.push_back(codePoint);
    return true;
}

bool conv_to_ascii(char32_t codePoint, std::string& bytes)
{
    // Written out rather than through QString, whose UTF-32 reading drops a leading U+FEFF.
    const auto byte = [](uint32_t value) { return static_cast<char>(value); };
    if (codePoint < 0x80) {
        bytes += byte(codePoint);
    } else if (codePoint < 0x800) {
        bytes += byte(0xC0 | (codePoint >> 6));
        bytes += byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        if (QChar::isSurrogate(codePoint))
            return false;
        bytes += byte(0xE0 | (codePoint >> 12));
        bytes += byte(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= QChar::LastValidCodePoint) {
        bytes += byte(0xF0 | (codePoint >> 18));
        bytes += byte(0x80 | ((codePoint >> 12) & 0x3F));
        bytes += byte(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += byte(0x80 | (codePoint & 0x3F));
    } else {
        return false;
    }
    return true;
}

bool punycode_encode(std::string_view label, std::string& encoded)
{
    std::u32string codePoints;
    if (!conv_to_unicode(label, codePoints))
        return false;
    // All case flags false: basic letters go out in lower case.
    for (char32_t& c : codePoints) {
        if (c >= U'A' && c <= U'Z')
            c += U'a' - U'A';
    }
    return Punycode::encode(codePoints, kIdnaEncodedCapacity, encoded) == Punycode::Status::Success;
}

bool punycode_decode(std::string_view digits, std::string& decoded)
{
    decoded.clear();
    std::u32string codePoints;
    if (Punycode::decode(digits, kIdnaDecodedCodePoints, codePoints) != Punycode::Status::Success)
        return false;
    for (const char32_t codePoint : codePoints) {
        if (!conv_to_ascii(codePoint, decoded) || decoded.size() > kIdnaDecodedCapacity) {
            decoded.clear();
            return false;
        }
    }
    return true;
}

bool IDNA_convert_to_ACE(std::string& text, std::size_t capacity)
{
    ConverterState& state = converter();
    const std::lock_guard guard(state.conversionLock);
    if (!split_labels(text, state.labels))
        return false;

    std::string output;
    for (std::size_t index = 0; index < state.labels.count; ++index) {
        const std::string& label = state.labels.labels[index];
        std::size_t pieceSize = label.size() + 1;
        const bool ascii = isAscii(label);
        if (!ascii) {
            if (!punycode_encode(label, state.encoded))
                return false;
            pieceSize = kIdnaAcePrefix.size() + state.encoded.size() + 1;
        }
        // The pieces with their dots must fit; the last dot becomes the terminating zero.
        if (output.size() + pieceSize > capacity)
            return false;
        if (ascii) {
            output += label;
        } else {
            output += kIdnaAcePrefix;
            output += state.encoded;
        }
        output += '.';
    }
    while (!output.empty() && output.back() == '.')
        output.pop_back();
    text = std::move(output);
    return true;
}

bool IDNA_convert_to_local(std::string& text, std::size_t capacity)
{
    ConverterState& state = converter();
    const std::lock_guard guard(state.conversionLock);
    if (!split_labels(text, state.labels))
        return false;

    std::string output;
    for (std::size_t index = 0; index < state.labels.count; ++index) {
        const std::string& label = state.labels.labels[index];
        std::string_view piece = label;
        if (label.size() > kIdnaAcePrefix.size() && label.starts_with(kIdnaAcePrefix)) {
            if (!punycode_decode(std::string_view(label).substr(kIdnaAcePrefix.size()), state.decoded))
                return false;
            piece = state.decoded;
        }
        if (output.size() + piece.size() + 1 > capacity)
            return false;
        output += piece;
        output += '.';
    }
    if (!output.empty())
        output.pop_back();
    text = std::move(output);
    return true;
}

} // namespace dravon
