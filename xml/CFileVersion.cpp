/*
 * Stamps a version text into this module as an ELF note, and reads such a stamp back from a module
 * file and formats it. ReadModule turns an address into a path for ReadFile, which maps the file
 * and lets FindVersionStamp walk its section headers and notes. The text found is kept in
 * m_versionBlock, so a read must succeed before FixedFileVersion or FormatFileVersion has a
 * version to give. Offsets and sizes from the file are checked against the image before they are
 * used, since they can hold any value.
 */
#include "xml/CFileVersion.h"

#include "platform/ModulePath.h"

#include <QFile>
#include <QFileInfo>

#include <elf.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#ifndef DRAVON_VERSION_TEXT
#define DRAVON_VERSION_TEXT ""
#endif

namespace dravon
{

namespace
{

constexpr char kNoteOwner[] = "Dravon";
constexpr uint32_t kNoteTypeVersion = 1;
constexpr char kVersionText[] = DRAVON_VERSION_TEXT;

// QChar's own digit test also accepts digits of other scripts, which must not count as a width.
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Rounds up to the next multiple of four: 7 gives 10 with the low two bits cleared, which is 8,
// and 8 stays 8.
constexpr size_t AlignNote(size_t size)
{
    return (size + 3u) & ~size_t{3};
}

// An ELF note: three 32-bit words, then owner and descriptor, each padded to four bytes.
struct VersionNote {
    uint32_t ownerSize;
    uint32_t descriptorSize;
    uint32_t type;
    char owner[AlignNote(sizeof(kNoteOwner))];
    char descriptor[AlignNote(sizeof(kVersionText))];
};
// Proves that the compiler added no padding, so the bytes of the struct are exactly those of a
// note.
static_assert(sizeof(VersionNote) == 12 + AlignNote(sizeof(kNoteOwner)) + AlignNote(sizeof(kVersionText)));

// The stamp lives in a note section of its own so that it can be read from the file without
// loading it. Address checking would pad it with a red zone that is no note.
#if defined(__clang__)
#define DRAVON_NO_ADDRESS_CHECK __attribute__((no_sanitize("address")))
#else
#define DRAVON_NO_ADDRESS_CHECK
#endif
// The two sizes include the terminating zero but not the padding, as FindInNotes expects when it
// compares and steps. The used attribute keeps the object in the output even if nothing refers to
// it.
const VersionNote kVersionNote __attribute__((used, section(".note.dravon.version"), aligned(4)))
DRAVON_NO_ADDRESS_CHECK = {sizeof(kNoteOwner), sizeof(kVersionText), kNoteTypeVersion, "Dravon",
                           DRAVON_VERSION_TEXT};

// Compares by subtraction because offset + sizeof(T) could wrap for a huge offset. Copying with
// memcpy allows an offset that is not aligned for T.
template <typename T> bool ReadAt(std::span<const unsigned char> image, uint64_t offset, T* out)
{
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(out, image.data() + offset, sizeof(T));
    return true;
}

// Steps from note to note by their padded sizes. With an owner of 7 bytes and a descriptor of 6,
// the owner is at 12, the descriptor at 20 and the next note at 28. Since next is checked against
// the size, at never passes the end and the subtraction in the loop condition cannot wrap.
std::optional<std::string> FindInNotes(std::span<const unsigned char> notes)
{
    uint64_t at = 0;
    while (notes.size() - at >= 12) {
        uint32_t words[3];
        std::memcpy(words, notes.data() + at, sizeof(words));
        const uint64_t ownerAt = at + 12;
        const uint64_t descriptorAt = ownerAt + AlignNote(words[0]);
        const uint64_t next = descriptorAt + AlignNote(words[1]);
        if (next > notes.size()) {
            return std::nullopt;
        }
        if (words[0] == sizeof(kNoteOwner) && words[2] == kNoteTypeVersion &&
            std::memcmp(notes.data() + ownerAt, kNoteOwner, sizeof(kNoteOwner)) == 0) {
            const char* text = reinterpret_cast<const char*>(notes.data() + descriptorAt);
            std::string_view version(text, words[1]);
            // Drops the terminating zero and anything after it; a descriptor without a zero is
            // taken whole.
            version = version.substr(0, version.find('\0'));
            if (version.empty()) {
                return std::nullopt;
            }
            return std::string(version);
        }
        at = next;
    }
    return std::nullopt;
}

template <typename Ehdr, typename Shdr>
std::optional<std::string> FindInSections(std::span<const unsigned char> image)
{
    Ehdr header;
    // An entry may be larger than Shdr, as the table is stepped by e_shentsize, but not smaller.
    // This also rules out a zero divisor below.
    if (!ReadAt(image, 0, &header) || header.e_shoff == 0 || header.e_shentsize < sizeof(Shdr)) {
        return std::nullopt;
    }
    uint64_t count = header.e_shnum;
    if (count == 0) {
        // Many sections: the real count is in the first section header.
        Shdr first;
        if (!ReadAt(image, header.e_shoff, &first)) {
            return std::nullopt;
        }
        count = first.sh_size;
    }
    // Dividing the space left avoids a product of count and entry size that could overflow.
    if (header.e_shoff > image.size() || count > (image.size() - header.e_shoff) / header.e_shentsize) {
        return std::nullopt;
    }
    for (uint64_t i = 0; i < count; ++i) {
        Shdr section;
        if (!ReadAt(image, header.e_shoff + i * header.e_shentsize, &section)) {
            return std::nullopt;
        }
        // A section that reaches outside the file is passed over, not treated as the end of the
        // search.
        if (section.sh_type != SHT_NOTE || section.sh_offset > image.size() ||
            section.sh_size > image.size() - section.sh_offset) {
            continue;
        }
        if (auto version = FindInNotes(image.subspan(section.sh_offset, section.sh_size))) {
            return version;
        }
    }
    return std::nullopt;
}

// The numbers of a version text: 1 to 4 dotted decimal numbers, each up to 65535, optionally followed
// by a suffix that starts with - or +.
std::optional<std::array<uint16_t, 4>> ParseVersion(std::string_view text)
{
    // Starts as zeros, so numbers left out read as 0: 1.2 gives 1, 2, 0, 0.
    std::array<uint16_t, 4> numbers{};
    size_t count = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (true) {
        // Reached at the start of each number, so this refuses a fifth number, an empty text and a
        // trailing dot.
        if (count == numbers.size() || at == end || *at < '0' || *at > '9') {
            return std::nullopt;
        }
        // The target is 16 bits wide, so 65536 comes back as an out of range error.
        const auto [next, error] = std::from_chars(at, end, numbers[count]);
        if (error != std::errc()) {
            return std::nullopt;
        }
        ++count;
        at = next;
        if (at == end || *at == '-' || *at == '+') {
            return numbers;
        }
        if (*at != '.') {
            return std::nullopt;
        }
        ++at;
    }
}

// Appends one number as printf would, and leaves out untouched when the conversion is refused. For
// example, 04X with 255 gives 00FF.
bool AppendNumber(QString* out, QStringView conversion, uint16_t number)
{
    // Flags, width and the conversion letter, without the percent sign.
    bool leftAlign = false;
    bool zeroPad = false;
    qsizetype i = 0;
    for (; i < conversion.size() && (conversion[i] == QLatin1Char('-') || conversion[i] == QLatin1Char('0'));
         ++i) {
        leftAlign = leftAlign || conversion[i] == QLatin1Char('-');
        zeroPad = zeroPad || conversion[i] == QLatin1Char('0');
    }
    int width = 0;
    for (; i < conversion.size() && IsAsciiDigit(conversion[i]); ++i) {
        width = width * 10 + conversion[i].digitValue();
        // The cap also keeps the multiplication from overflowing on a long run of digits.
        if (width > 64) {
            return false;
        }
    }
    // Exactly the conversion letter must be left; in 5-u the flag after the width leaves two
    // characters, so it is refused.
    if (i != conversion.size() - 1) {
        return false;
    }
    QString digits;
    switch (conversion[i].unicode()) {
    case 'u':
    case 'd':
    case 'i':
        digits = QString::number(number);
        break;
    case 'x':
        digits = QString::number(number, 16);
        break;
    case 'X':
        digits = QString::number(number, 16).toUpper();
        break;
    case 'o':
        digits = QString::number(number, 8);
        break;
    default:
        return false;
    }
    // A left aligned number is filled with spaces even if 0 was given too. Digits wider than the
    // width are not cut.
    if (leftAlign) {
        *out += digits.leftJustified(width, QLatin1Char(' '));
    } else {
        *out += digits.rightJustified(width, zeroPad ? QLatin1Char('0') : QLatin1Char(' '));
    }
    return true;
}

} // namespace

std::optional<std::string> FindVersionStamp(std::span<const unsigned char> image)
{
    // Header fields are copied without swapping bytes, so only files in the byte order of this
    // machine can be read.
    constexpr unsigned char hostData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_DATA] != hostData) {
        return std::nullopt;
    }
    switch (image[EI_CLASS]) {
    case ELFCLASS64:
        return FindInSections<Elf64_Ehdr, Elf64_Shdr>(image);
    case ELFCLASS32:
        return FindInSections<Elf32_Ehdr, Elf32_Shdr>(image);
    default:
        return std::nullopt;
    }
}

// The stamp is part of this module, so its address can stand for the module in ReadModule.
const void* CFileVersion::OwnModule()
{
    return &kVersionNote;
}

bool CFileVersion::ReadModule(const void* addressInModule)
{
    const QString path = ModulePathOf(addressInModule);
    // ReadFile is not reached here, so the result of an earlier read has to be cleared now.
    if (path.isEmpty()) {
        m_versionBlock.clear();
        return false;
    }
    return ReadFile(path);
}

bool CFileVersion::ReadFile(const QString& path)
{
    m_versionBlock.clear();
    // Only regular files: opening a pipe or a device could block or never end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() <= 0) {
        return false;
    }
    const uchar* mapped = file.map(0, file.size());
    if (mapped == nullptr) {
        return false;
    }
    const std::optional<std::string> stamp =
        FindVersionStamp(std::span<const unsigned char>(mapped, static_cast<size_t>(file.size())));
    // The stamp is a copy of its own, so it outlives the mapping.
    file.unmap(const_cast<uchar*>(mapped));
    if (!stamp) {
        return false;
    }
    m_versionBlock = *stamp;
    return true;
}

std::optional<std::array<uint16_t, 4>> CFileVersion::FixedFileVersion() const
{
    if (m_versionBlock.empty()) {
        return std::nullopt;
    }
    // A stamp that was read but is not a dotted number still gives no version here.
    return ParseVersion(m_versionBlock);
}

// Each conversion takes the next of the four numbers: with version 1.2.3, the format %u.%02u gives
// 1.02. A fifth conversion or a malformed one makes the whole result an empty string.
QString CFileVersion::FormatFileVersion(const QString& format) const
{
    const std::optional<std::array<uint16_t, 4>> version = FixedFileVersion();
    if (!version) {
        return QStringLiteral("(n/a)");
    }
    QString out;
    size_t used = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < format.size() && (format[end] == QLatin1Char('-') || IsAsciiDigit(format[end]))) {
            ++end;
        }
        // The first two tests guard the indexing in the third. The slice runs from after the
        // percent sign through the conversion letter at end.
        if (end == format.size() || used == version->size() ||
            !AppendNumber(&out, QStringView(format).mid(i + 1, end - i), (*version)[used])) {
            return QString();
        }
        ++used;
        // Leaves i on the conversion letter, and the loop's increment then steps past it.
        i = end;
    }
    return out;
}

} // namespace dravon
