/*
 * Writes small description files into a temporary data directory and checks which display names
 * CHWDescriptions finds in them. XDG_DATA_DIRS leads the loader there, so a test must write its
 * files before it calls LoadHWDescriptions. The files are merged in the order of their names: the
 * first entry for a spelling wins, and a file that is not well formed ends the merge but leaves
 * the names merged before it. mergedFiles tells how far the merge came.
 */
#include "control/descriptions/CHWDescriptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dravon;

namespace
{

void writeFile(const QString& path, const QByteArray& text)
{
    // Opening for writing empties a file that already exists, so a path can be used again. The
    // content is on disk when the function returns, because the destructor closes the file. A
    // failed ASSERT leaves only this function, not the test that called it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray description(const QByteArray& classes)
{
    return "<?xml version=\"1.0\"?>\n<HWDescription>" + classes + "</HWDescription>";
}

QByteArray deviceClass(const char* number, const char* name)
{
    // The values go into the attributes without escaping, so a name passed in must not contain
    // quotes, & or <.
    return QByteArray("<DeviceClass vintrelNumber=\"") + number + "\" displayName=\"" + name + "\"/>";
}

class HWDescriptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        qputenv("XDG_DATA_DIRS", (m_data.path() + ":/usr/share").toUtf8());
        folder = m_data.path() + "/Fabrivo/HWIdentification";
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override { qunsetenv("XDG_DATA_DIRS"); }

    // Gives "(none)" for a number that is not described, so an empty result means that the number
    // is described with an empty name.
    QString lookup(const CHWDescriptions& d, uint32_t number)
    {
        QString name = "(none)";
        return d.LookupDisplayName(number, name) ? name : QString("(none)");
    }

    QTemporaryDir m_data;
    QString folder;
};

TEST_F(HWDescriptionsTest, NumbersMatchInUpperThenLowerCaseOnly)
{
    // A lookup writes the number as 0x and eight digits, first in upper and then in lower case,
    // and compares text. 0x0000CaFe is neither 0x0000CAFE nor 0x0000cafe, and 0x12 is not
    // 0x00000012, so neither is found; nor is a number with a capital X in its prefix.
    writeFile(folder + "/a.xml",
              description(deviceClass("0x00001A2B", "Upper") + deviceClass("0x0000beef", "Lower") +
                          deviceClass("0x0000CaFe", "Mixed") + deviceClass("0X00000011", "BigX") +
                          deviceClass("0x12", "Short") + deviceClass("0x00000022", "")));
    CHWDescriptions d;
    d.LoadHWDescriptions();
    EXPECT_EQ(lookup(d, 0x1A2B), "Upper");
    EXPECT_EQ(lookup(d, 0xBEEF), "Lower");
    EXPECT_EQ(lookup(d, 0xCAFE), "(none)");
    EXPECT_EQ(lookup(d, 0x11), "(none)");
    EXPECT_EQ(lookup(d, 0x12), "(none)");
    EXPECT_EQ(lookup(d, 0x22), ""); // described, but empty
    EXPECT_EQ(FormatClassNumber(0x1A2B, true), "0x00001A2B");
    EXPECT_EQ(FormatClassNumber(0x1A2B, false), "0x00001a2b");
}

TEST_F(HWDescriptionsTest, FirstFileWinsAndUpperCaseWinsOverAnEarlierLowerCase)
{
    // Number 1 has the same spelling in both files, so the earlier file keeps it. For 0xAB the
    // spellings differ and both are stored; the upper-case one is tried first and wins although it
    // comes from the later file.
    writeFile(folder + "/1.xml",
              description(deviceClass("0x00000001", "first") + deviceClass("0x000000ab", "lower")));
    writeFile(folder + "/2.xml",
              description(deviceClass("0x00000001", "second") + deviceClass("0x000000AB", "UPPER")));
    CHWDescriptions d;
    d.LoadHWDescriptions();
    EXPECT_EQ(lookup(d, 1), "first");
    EXPECT_EQ(lookup(d, 0xAB), "UPPER");
}

TEST_F(HWDescriptionsTest, AMalformedFileStopsTheMergeAndSubfoldersAreSkipped)
{
    writeFile(folder + "/1.xml", description(deviceClass("0x00000001", "one")));
    writeFile(folder + "/2.xml", description(deviceClass("0x00000002", "two")));
    // Breaks off inside a tag. 1.xml and 2.xml are already merged and stay; 4.xml comes later in
    // the order and is not read, although it is well formed.
    writeFile(folder + "/3.xml", "<HWDescription><DeviceClass");
    writeFile(folder + "/4.xml", description(deviceClass("0x00000004", "four")));
    // A folder whose name ends like a description file and sorts before 1.xml: it must neither
    // count as a file nor end the merge.
    ASSERT_TRUE(QDir().mkpath(folder + "/0sub.xml"));
    writeFile(folder + "/0sub.xml/5.xml", description(deviceClass("0x00000005", "five")));
    writeFile(folder + "/notes.txt", description(deviceClass("0x00000006", "six")));
    CHWDescriptions d;
    d.LoadHWDescriptions();
    EXPECT_EQ(d.mergedFiles(), 2);
    EXPECT_EQ(lookup(d, 1), "one");
    EXPECT_EQ(lookup(d, 2), "two");
    EXPECT_EQ(lookup(d, 4), "(none)");
    EXPECT_EQ(lookup(d, 5), "(none)");
    EXPECT_EQ(lookup(d, 6), "(none)");
}

TEST_F(HWDescriptionsTest, AFileThatIsNoWellFormedDocumentStopsTheMerge)
{
    // Each text carries an entry that a lenient reader could pick up, 2 or 0xAB, so the lookups
    // below show that nothing from the rejected file was kept.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"repeated attribute", "<HWDescription><DeviceClass vintrelNumber=\"0x000000AB\" displayName=\"x\" "
                               "vintrelNumber=\"0x00000002\"/></HWDescription>"},
        {"type declaration", "<!DOCTYPE HWDescription []>" + description(deviceClass("0x00000002", "x"))},
        {"second top element", description(deviceClass("0x00000002", "x")) + "<HWDescription/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew in each pass and read by a new object, so no case sees the
        // names of the one before.
        writeFile(folder + "/1.xml", description(deviceClass("0x00000001", "one")));
        writeFile(folder + "/2.xml", c.text);
        CHWDescriptions d;
        d.LoadHWDescriptions();
        EXPECT_EQ(d.mergedFiles(), 1);
        EXPECT_EQ(lookup(d, 1), "one");
        EXPECT_EQ(lookup(d, 2), "(none)");
        EXPECT_EQ(lookup(d, 0xAB), "(none)");
    }
}

TEST_F(HWDescriptionsTest, ExternalEntitiesAreNotResolved)
{
    writeFile(m_data.path() + "/secret.txt", "SECRET");
    // The entity points to a file that really exists, so a parser that followed it would put its
    // content into the display name.
    writeFile(folder + "/1.xml",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE HWDescription [<!ENTITY x SYSTEM \"file://" +
                  m_data.path().toUtf8() +
                  "/secret.txt\">]>\n<HWDescription><DeviceClass vintrelNumber=\"0x00000001\" "
                  "displayName=\"&x;\"/></HWDescription>");
    CHWDescriptions d;
    d.LoadHWDescriptions();
    // Whether the file is refused or the name comes out without the entity does not matter here;
    // only the content of the other file must not appear.
    EXPECT_FALSE(lookup(d, 1).contains("SECRET"));
}

TEST_F(HWDescriptionsTest, NoFolderMeansNoNames)
{
    // SetUp has created the folder, so it is removed again while the variable still points to the
    // directory above it. Loading then finds nothing and every lookup fails in the normal way.
    QDir(folder).removeRecursively();
    CHWDescriptions d;
    d.LoadHWDescriptions();
    EXPECT_EQ(d.mergedFiles(), 0);
    EXPECT_EQ(lookup(d, 1), "(none)");
}

} // namespace
