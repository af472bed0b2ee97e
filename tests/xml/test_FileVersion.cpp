/*
 * Checks that a version stamp is found in ELF images and turned into formatted text. The stamp is
 * an ELF note with owner "Dravon" and type 1, whose descriptor is the version text. Small images
 * are built in memory and then either searched directly or written to a temporary folder and read
 * as files; the modules of the running process are read too. Reading and formatting are separate
 * steps: a stamp can be read as text and still give "(n/a)" when its numbers are unusable. Damaged
 * images are made by changing single fields of a good one.
 */
#include "xml/CFileVersion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace dravon;

namespace
{

const QString kWindowsStyle = QStringLiteral("%u.%04u.%u.%04u");

// The parts of one ELF note. The sizes stored in the image are derived from the two strings.
struct Note {
    std::string owner; // written with its terminating zero
    uint32_t type;
    std::string descriptor; // written with a terminating zero
};

// Appends the bytes and then zeros up to the next multiple of four, as the parts of a note
// require. For example, 89 bytes become (89 + 3) & ~3 = 92. Rounding the size of the whole image
// works because the header in front of the notes is itself a multiple of four long.
void Append(std::vector<unsigned char>* image, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    image->insert(image->end(), bytes, bytes + size);
    image->resize((image->size() + 3) & ~size_t{3});
}

// A minimal 64-bit ELF file of this machine's byte order: header, one note section, section table.
std::vector<unsigned char> MakeElf(const std::vector<Note>& notes)
{
    // Leaves zeroed room for the header, which is filled in last because it needs the offset of
    // the section table.
    std::vector<unsigned char> image(sizeof(Elf64_Ehdr));
    for (const Note& note : notes) {
        // The sizes include the terminating zero but not the padding: owner "GNU" counts 4,
        // descriptor "build-id" counts 9 although it takes up 12 bytes.
        const uint32_t words[3] = {static_cast<uint32_t>(note.owner.size() + 1),
                                   static_cast<uint32_t>(note.descriptor.size() + 1), note.type};
        Append(&image, words, sizeof(words));
        Append(&image, note.owner.c_str(), note.owner.size() + 1);
        Append(&image, note.descriptor.c_str(), note.descriptor.size() + 1);
    }
    // Taken before the padding for the table, so that the section size covers the notes alone.
    const size_t notesEnd = image.size();
    // Section headers have 8-byte fields, so the table starts at a multiple of eight.
    image.resize((image.size() + 7) & ~size_t{7});

    // Entry 0 stays all zero, as ELF reserves that index. The notes are described by entry 1.
    Elf64_Shdr sections[2] = {};
    sections[1].sh_type = SHT_NOTE;
    sections[1].sh_offset = sizeof(Elf64_Ehdr);
    sections[1].sh_size = notesEnd - sizeof(Elf64_Ehdr);
    sections[1].sh_addralign = 4;
    const size_t tableAt = image.size();
    image.resize(image.size() + sizeof(sections));
    std::memcpy(image.data() + tableAt, sections, sizeof(sections));

    Elf64_Ehdr header = {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    // The fields are copied as this machine holds them in memory, so the header must name the
    // machine's own byte order.
    header.e_ident[EI_DATA] = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shoff = tableAt;
    header.e_shentsize = sizeof(Elf64_Shdr);
    // Counts the reserved entry 0 as well.
    header.e_shnum = 2;
    std::memcpy(image.data(), &header, sizeof(header));
    return image;
}

// Places the stamp behind a note of another owner, so a reader that looks only at the first note
// would miss it. The offsets used further down to damage the stamp depend on this order and on the
// length of the first note.
std::vector<unsigned char> StampedElf(const std::string& version)
{
    return MakeElf({{"GNU", 3, "build-id"}, {"Dravon", 1, version}});
}

// Owns a temporary folder that is deleted with the object, so the object has to outlive every use
// of the paths it returns.
class TempFiles
{
public:
    // Returns the full path. The file is closed on return, so its contents are complete for the
    // next reader.
    QString Write(const QString& name, const std::vector<unsigned char>& bytes)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return file.fileName();
    }
    // Only forms the path and creates nothing, which is how a missing file gets its name.
    QString Path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// ---- The modules of this process ----------------------------------------------------------------

TEST(CFileVersion, NothingReadGivesNotAvailable)
{
    CFileVersion version;
    EXPECT_EQ(version.FormatFileVersion(kWindowsStyle), QStringLiteral("(n/a)"));
    EXPECT_TRUE(version.GetVersionText().empty());
}

// A null module stands for the running program, while OwnModule names the module that contains the
// code.
TEST(CFileVersion, OwnModuleAndRunningProgramCarryTheBuildVersion)
{
    // This test program links the code statically, so both name the same file.
    for (const void* module : {CFileVersion::OwnModule(), static_cast<const void*>(nullptr)}) {
        CFileVersion version;
        ASSERT_TRUE(version.ReadModule(module));
        EXPECT_EQ(version.GetVersionText(), std::string(DRAVON_VERSION_TEXT));
        // "1.4.0" gives "1.4.0.0": the stamp's numbers, the missing ones 0.
        EXPECT_TRUE(version.FormatFileVersion(QStringLiteral("%u.%u.%u.%u"))
                        .startsWith(QString::fromUtf8(DRAVON_VERSION_TEXT)));
    }
}

TEST(CFileVersion, ModuleWithoutStampHasNoVersion)
{
    CFileVersion version;
    // A successful read first, so that the checks below show the old version being dropped and not
    // just an object that was always empty.
    ASSERT_TRUE(version.ReadModule(CFileVersion::OwnModule()));
    // Qt's core library is loaded into this process but carries no stamp.
    EXPECT_FALSE(version.ReadModule(reinterpret_cast<const void*>(&qVersion)));
    EXPECT_TRUE(version.GetVersionText().empty());
    EXPECT_EQ(version.FormatFileVersion(kWindowsStyle), QStringLiteral("(n/a)"));
}

// ---- Files --------------------------------------------------------------------------------------

struct StampCase {
    // Used as the gtest case name, so letters and digits only.
    const char* name;
    const char* stamp;
    const char* format;
    const char* expected;
};

// Numbers left out count as 0, and a suffix that begins with '-' or '+' is cut off. A part above
// 65535, a fifth number, an empty part or a missing number gives "(n/a)". A format with an unknown
// conversion, more than four conversions, a lone '%' at the end or a huge width gives an empty
// string instead. In the row with flags, 10, 11, 12 and 13 are printed as hex "a", hex "B", octal
// "14" padded on the right and decimal "13" padded on the left.
const StampCase kStamps[] = {
    {"FourNumbers", "2.5.1.7", "%u.%04u.%u.%04u", "2.0005.1.0007"},
    {"OneNumber", "3", "%u.%u.%u.%u", "3.0.0.0"},
    {"Suffix", "1.2.3-rc1", "%u.%u.%u.%u", "1.2.3.0"},
    {"BuildMetadata", "1.2+git.abc", "%u.%u", "1.2"},
    {"Largest", "65535.0.0.65535", "%u.%u.%u.%u", "65535.0.0.65535"},
    {"TooLarge", "65536.0", "%u", "(n/a)"},
    {"FiveNumbers", "1.2.3.4.5", "%u", "(n/a)"},
    {"NotANumber", "abc", "%u", "(n/a)"},
    {"EmptyPart", "1..2", "%u", "(n/a)"},
    {"Flags", "10.11.12.13", "[%x|%X|%-4o|%4d%%]", "[a|B|14  |  13%]"},
    {"OtherIntegerLetters", "1.2.3", "%d-%i", "1-2"},
    {"FewerConversions", "4.5.6.7", "v%u", "v4"},
    {"NoConversion", "4.5", "plain", "plain"},
    {"UnknownConversion", "4.5", "%s", ""},
    {"TooManyConversions", "4.5", "%u%u%u%u%u", ""},
    {"DanglingPercent", "4.5", "%u%", ""},
    {"HugeWidth", "4.5", "%999999u", ""},
};

class Stamp : public testing::TestWithParam<StampCase>
{
};

TEST_P(Stamp, IsReadFromTheFileAndFormatted)
{
    const StampCase& c = GetParam();
    TempFiles files;
    const QString path = files.Write(QStringLiteral("module.so"), StampedElf(c.stamp));
    CFileVersion version;
    ASSERT_TRUE(version.ReadFile(path));
    // The text is returned exactly as stamped, suffix included, even for stamps such as "abc"
    // whose numbers cannot be used. Hence ReadFile succeeds in every row.
    EXPECT_EQ(version.GetVersionText(), c.stamp);
    EXPECT_EQ(version.FormatFileVersion(QString::fromUtf8(c.format)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Stamps, Stamp, testing::ValuesIn(kStamps),
                         [](const testing::TestParamInfo<StampCase>& row) { return row.param.name; });

TEST(CFileVersion, FailedReadDropsTheVersionReadBefore)
{
    TempFiles files;
    const QString stamped = files.Write(QStringLiteral("stamped.so"), StampedElf("2.5.1.7"));
    const QString text = files.Write(QStringLiteral("readme.txt"), {'h', 'i', '\n'});
    const QString empty = files.Write(QStringLiteral("empty"), {});
    // A file that is not ELF, an empty file, a path without a file, the folder itself and an empty
    // path.
    const QString unreadable[] = {text, empty, files.Path(QStringLiteral("missing")), files.Path(QString()),
                                  QString()};
    for (const QString& path : unreadable) {
        CFileVersion version;
        // Repeated in each pass with a new object, so every failing path has a version to drop.
        ASSERT_TRUE(version.ReadFile(stamped));
        EXPECT_FALSE(version.ReadFile(path)) << path.toStdString();
        EXPECT_EQ(version.FormatFileVersion(kWindowsStyle), QStringLiteral("(n/a)"));
    }
}

// ---- Images that hold no readable stamp ---------------------------------------------------------

TEST(FindVersionStamp, FindsTheStampAmongOtherNotes)
{
    // The first note has the wrong owner and the second the right owner but the wrong type, so
    // both have to match before a descriptor is taken.
    const auto image = MakeElf({{"GNU", 1, "x"}, {"Dravon", 2, "9.9"}, {"Dravon", 1, "1.2.3"}});
    EXPECT_EQ(FindVersionStamp(image), std::optional<std::string>("1.2.3"));
}

TEST(FindVersionStamp, RefusesImagesWithoutAReadableStamp)
{
    // Returns a stamped image with a changed header. The header is copied out and back, because
    // the byte vector holds no Elf64_Ehdr object that could be accessed directly.
    auto withHeader = [](auto change) {
        auto image = StampedElf("1.2.3");
        Elf64_Ehdr header;
        std::memcpy(&header, image.data(), sizeof(header));
        change(header);
        std::memcpy(image.data(), &header, sizeof(header));
        return image;
    };
    // Overwrites one of the three leading words of the stamp's note: 0 is the owner size, 1 the
    // descriptor size, 2 the type.
    auto withNoteWord = [](size_t word, uint32_t value) {
        // The stamp is the second note; its words follow the first note (12 + 4 + 12 bytes).
        auto image = StampedElf("1.2.3");
        std::memcpy(image.data() + sizeof(Elf64_Ehdr) + 28 + word * 4, &value, sizeof(value));
        return image;
    };
    const auto full = StampedElf("1.2.3");
    // Each image lacks a stamp or breaks one rule. The section table ends the image, so cutting 8
    // bytes leaves its last entry incomplete. The table offset lies so close to the 64-bit maximum
    // that adding the table size to it wraps around. A count of 65535 entries of 64 bytes would
    // need about 4 MB. The descriptor size 0xFFFFFFFF becomes 0 when rounded up to a multiple of
    // four in 32 bits, so it tests that the bounds check does not rely on such a sum.
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"no notes", MakeElf({})},
        {"other owner", MakeElf({{"Dravoff", 1, "1.2.3"}})},
        {"other type", MakeElf({{"Dravon", 2, "1.2.3"}})},
        {"empty stamp", MakeElf({{"Dravon", 1, ""}})},
        {"not ELF", std::vector<unsigned char>(full.size(), 'x')},
        {"magic only", std::vector<unsigned char>(full.begin(), full.begin() + 4)},
        {"cut before table", std::vector<unsigned char>(full.begin(), full.end() - 8)},
        {"other class", withHeader([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = 7; })},
        {"other byte order", withHeader([](Elf64_Ehdr& h) {
             // Switches to the opposite order, whichever one this machine uses.
             h.e_ident[EI_DATA] = h.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
         })},
        {"table beyond end", withHeader([](Elf64_Ehdr& h) { h.e_shoff = ~Elf64_Off{0} - 8; })},
        {"huge count", withHeader([](Elf64_Ehdr& h) { h.e_shnum = 0xFFFF; })},
        {"small entries", withHeader([](Elf64_Ehdr& h) { h.e_shentsize = 4; })},
        {"descriptor beyond section", withNoteWord(1, 0xFFFFFFFFu)},
        {"owner beyond section", withNoteWord(0, 0xFFFFFFF0u)},
    };
    for (const auto& [name, image] : cases) {
        EXPECT_EQ(FindVersionStamp(image), std::nullopt) << name;
    }
}

TEST(FindVersionStamp, SectionBeyondTheFileIsSkipped)
{
    auto image = StampedElf("1.2.3");
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof(header));
    Elf64_Shdr section;
    // Skips the reserved entry 0 to reach the note section.
    const size_t at = header.e_shoff + sizeof(Elf64_Shdr);
    std::memcpy(&section, image.data() + at, sizeof(section));
    // The section starts behind the header, so a size equal to the whole image reaches past its
    // end by the length of the header. The stamp itself still lies inside the file, which shows
    // that such a section is passed over as a whole and not read up to the end of the file.
    section.sh_size = image.size();
    std::memcpy(image.data() + at, &section, sizeof(section));
    EXPECT_EQ(FindVersionStamp(image), std::nullopt);
}

} // namespace
