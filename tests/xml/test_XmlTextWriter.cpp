/*
 * Checks the text that an XML writer collects piece by piece: tags, attributes, line breaks and
 * the declaration. The caller sets the order of the pieces and the indent level, and GetText
 * copies the collected text and clears it on request. Expected output is compared character by
 * character. Attribute values are also read back through the document creator, which ties the
 * writer's escaping to what the reader makes of it.
 */
#include "platform/ResultCodes.h"
#include "xml/CDOMCreator.h"
#include "xml/CXmlTextWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace dravon;

namespace
{

// Passes false so that the text stays in the writer, which lets a test look at it between two
// steps.
QString TextOf(CXmlTextWriter& writer)
{
    QString text;
    EXPECT_EQ(writer.GetText(&text, false), S_OK);
    return text;
}

// Reads attribute n of the one element in the text back with the document creator.
QString ReadBack(const QString& element)
{
    CDOMCreator creator;
    const QString noNamespaces;
    std::unique_ptr<pugi::xml_document> document;
    // Shows the offending text on failure. This check does not end the function, so the document
    // may still be null in the line below.
    EXPECT_EQ(creator.CreateFromText(&element, &noNamespaces, &document), S_OK) << element.toStdString();
    return document ? QString::fromUtf8(document->document_element().attribute("n").value()) : QString();
}

// ---- Markup -------------------------------------------------------------------------------------

struct NewLineCase {
    // One call of NewLine with the switch on or off.
    bool lineBreaks;
    unsigned level;
    const char* expected;
};

// Each level adds two spaces after the line break, so level 3 gives six. With line breaks off
// nothing is written at any level, not even the indent.
const NewLineCase kNewLines[] = {
    {false, 3, ""}, {false, 0, ""}, {true, 0, "\r\n"}, {true, 1, "\r\n  "}, {true, 3, "\r\n      "},
};

// Picked up by gtest for failure messages, where the raw bytes of the struct would say little.
void PrintTo(const NewLineCase& c, std::ostream* out)
{
    *out << (c.lineBreaks ? "line breaks on" : "line breaks off") << ", level " << c.level;
}

class NewLine : public testing::TestWithParam<NewLineCase>
{
};

TEST_P(NewLine, AppendsLineBreakAndIndentOnlyWhenOn)
{
    const NewLineCase& c = GetParam();
    CXmlTextWriter writer;
    writer.SetLineBreaks(c.lineBreaks);
    writer.NewLine(c.level);
    EXPECT_EQ(TextOf(writer), QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Levels, NewLine, testing::ValuesIn(kNewLines),
                         [](const testing::TestParamInfo<NewLineCase>& row) {
                             // Combines both fields, as in "OnAtLevel3", because neither of them
                             // is unique in the table.
                             return std::string(row.param.lineBreaks ? "On" : "Off") + "AtLevel" +
                                    std::to_string(row.param.level);
                         });

TEST(CXmlTextWriter, WritesTagsAsGiven)
{
    CXmlTextWriter writer;
    // The second argument leaves the start tag open for attributes, so the text is "<x" until
    // EndEmptyElement adds "/>". With false the tag is closed at once with ">".
    writer.StartElement(QStringLiteral("x"), true);
    writer.EndEmptyElement();
    EXPECT_EQ(TextOf(writer), QStringLiteral("<x/>"));

    CXmlTextWriter closed;
    closed.StartElement(QStringLiteral("x"), false);
    EXPECT_EQ(TextOf(closed), QStringLiteral("<x>"));
    closed.EndElement(QStringLiteral("x"));
    EXPECT_EQ(TextOf(closed), QStringLiteral("<x></x>"));

    CXmlTextWriter declared;
    declared.WriteDeclaration();
    declared.StartElement(QStringLiteral("r"), true);
    // Closes a tag that was left open, for an element that has content after its attributes.
    declared.CloseStartTag();
    EXPECT_EQ(TextOf(declared), QStringLiteral("<?xml version=\"1.0\"?><r>"));
}

TEST(CXmlTextWriter, NumbersAndFlagsInDecimal)
{
    CXmlTextWriter writer;
    // The largest value of each width. The 8-bit one must come out as the digits 255 and not as a
    // single character.
    writer.WriteAttribute(QStringLiteral("a"), uint8_t{255});
    writer.WriteAttribute(QStringLiteral("b"), uint16_t{65535});
    writer.WriteAttribute(QStringLiteral("c"), uint32_t{4294967295u});
    writer.WriteAttribute(QStringLiteral("d"), uint32_t{0});
    writer.WriteFlagAttribute(QStringLiteral("e"), true);
    writer.WriteFlagAttribute(QStringLiteral("f"), false);
    // Every attribute brings its own leading space. No element was started, yet the attributes are
    // appended, so placing them inside a start tag is up to the caller.
    EXPECT_EQ(TextOf(writer),
              QStringLiteral(" a=\"255\" b=\"65535\" c=\"4294967295\" d=\"0\" e=\"1\" f=\"0\""));
}

// ---- Escaping -----------------------------------------------------------------------------------

struct EscapeCase {
    // Doubles as the gtest case name.
    const char* name;
    const char16_t* value;
    // What stands between the quotes in the written text.
    const char16_t* written;
};

// An ampersand is escaped even if it already looks like an entity: "&amp;" becomes "&amp;amp;",
// otherwise it would read back as a bare "&". Characters outside ASCII are written as they are,
// including one that takes two UTF-16 units.
const EscapeCase kEscapes[] = {
    {"Plain", u"Station-1", u"Station-1"},
    {"Empty", u"", u""},
    {"QuoteLessThanAmpersand", u"a\"b<c&d", u"a&quot;b&lt;c&amp;d"},
    {"EntityLookalike", u"&amp;", u"&amp;amp;"},
    // Allowed as it stands inside a quoted value.
    {"GreaterThan", u"x>y", u"x>y"},
    {"Apostrophe", u"it's", u"it's"},
    // Written raw, these would be turned into spaces by the reader.
    {"TabLineFeedReturn", u"a\tb\nc\rd", u"a&#09;b&#10;c&#13;d"},
    {"NonAscii", u"Gerät \u00B5 \u4E2D", u"Gerät \u00B5 \u4E2D"},
    {"Supplementary", u"\U0001F600", u"\U0001F600"},
};

class Escaping : public testing::TestWithParam<EscapeCase>
{
};

// Compares the exact text first and then the value after a round trip. The second check would also
// pass with a different but equivalent escape, so it does not replace the first.
TEST_P(Escaping, WritesAValueThatReadsBackUnchanged)
{
    const EscapeCase& c = GetParam();
    const QString value = QString::fromUtf16(c.value);
    CXmlTextWriter writer;
    writer.StartElement(QStringLiteral("e"), true);
    ASSERT_EQ(writer.WriteAttribute(QStringLiteral("n"), value), S_OK);
    writer.EndEmptyElement();
    const QString text = TextOf(writer);
    EXPECT_EQ(text, QStringLiteral("<e n=\"") + QString::fromUtf16(c.written) + QStringLiteral("\"/>"));
    EXPECT_EQ(ReadBack(text), value);
}

INSTANTIATE_TEST_SUITE_P(Values, Escaping, testing::ValuesIn(kEscapes),
                         [](const testing::TestParamInfo<EscapeCase>& row) { return row.param.name; });

TEST(CXmlTextWriter, TextXmlCannotHoldIsRefusedAndWrittenEmpty)
{
    // Control characters other than tab, line feed and carriage return, the two code points FFFE
    // and FFFF, and surrogates without their partner. XML 1.0 has no way to express these, not
    // even as character references.
    const QString refused[] = {
        QStringLiteral("a") + QChar(0x01) + QStringLiteral("b"),
        QString(QChar(0)),
        QString(QChar(0x1F)),
        QString(QChar(0xFFFE)),
        QString(QChar(0xFFFF)),
        QString(QChar(0xD800)),                       // high surrogate alone
        QString(QChar(0xDC00)) + QStringLiteral("x"), // low surrogate alone
        QStringLiteral("x") + QChar(0xD83D),          // high surrogate at the end
    };
    for (const QString& value : refused) {
        CXmlTextWriter writer;
        EXPECT_EQ(writer.WriteAttribute(QStringLiteral("n"), value), E_INVALIDARG);
        // The attribute is still written, with an empty value, so the text stays well formed even
        // if the caller ignores the error.
        EXPECT_EQ(TextOf(writer), QStringLiteral(" n=\"\""));
        // The writer goes on working.
        EXPECT_EQ(writer.WriteAttribute(QStringLiteral("m"), QStringLiteral("<")), S_OK);
        EXPECT_EQ(TextOf(writer), QStringLiteral(" n=\"\" m=\"&lt;\""));
    }
}

// ---- GetText ------------------------------------------------------------------------------------

TEST(CXmlTextWriter, GetTextCopiesAndClearsOnRequest)
{
    CXmlTextWriter writer;
    // The output pointer is checked even though there is nothing to copy yet.
    EXPECT_EQ(writer.GetText(nullptr, true), E_POINTER);
    writer.StartElement(QStringLiteral("a"), false);

    // Filled beforehand to show that GetText replaces the content and does not append to it.
    QString out = QStringLiteral("held before");
    ASSERT_EQ(writer.GetText(&out, false), S_OK);
    EXPECT_EQ(out, QStringLiteral("<a>"));
    // The text is copied before it is cleared, so this call still returns all of it. Only the next
    // one finds the writer empty.
    ASSERT_EQ(writer.GetText(&out, true), S_OK);
    EXPECT_EQ(out, QStringLiteral("<a>"));
    ASSERT_EQ(writer.GetText(&out, true), S_OK);
    EXPECT_TRUE(out.isEmpty());

    // Clearing empties the text but leaves the writer usable, and nothing of the old text comes
    // back.
    writer.StartElement(QStringLiteral("b"), false);
    ASSERT_EQ(writer.GetText(&out, true), S_OK);
    EXPECT_EQ(out, QStringLiteral("<b>"));
}

TEST(CXmlTextWriter, BuildsADocumentInTheCallersOrder)
{
    CXmlTextWriter writer;
    writer.SetLineBreaks(true);
    writer.WriteDeclaration();
    writer.NewLine(0);
    writer.StartElement(QStringLiteral("PropertyList"), true);
    writer.WriteAttribute(QStringLiteral("protocolID"), uint32_t{4});
    writer.CloseStartTag();
    // Contain the characters that need escaping inside a quoted value, plus a '>' that does not.
    const char16_t* names[] = {u"IP \"address\"", u"Name & <Station>"};
    uint16_t id = 256;
    for (const char16_t* name : names) {
        // Nesting is not tracked by the writer here: the caller asks for each line break and gives
        // the level, 1 for the children and 0 for the closing tag.
        writer.NewLine(1);
        writer.StartElement(QStringLiteral("Property"), true);
        writer.WriteAttribute(QStringLiteral("propertyID"), id);
        ASSERT_EQ(writer.WriteAttribute(QStringLiteral("propertyName"), QString::fromUtf16(name)), S_OK);
        writer.EndEmptyElement();
        // Adding an int widens the sum, so it is cast back to keep the 16-bit type. The ids are
        // 256 and 512.
        id = static_cast<uint16_t>(id + 256);
    }
    writer.NewLine(0);
    writer.EndElement(QStringLiteral("PropertyList"));
    QString text;
    ASSERT_EQ(writer.GetText(&text, true), S_OK);

    EXPECT_EQ(text,
              QStringLiteral("<?xml version=\"1.0\"?>\r\n"
                             "<PropertyList protocolID=\"4\">\r\n"
                             "  <Property propertyID=\"256\" propertyName=\"IP &quot;address&quot;\"/>\r\n"
                             "  <Property propertyID=\"512\" propertyName=\"Name &amp; &lt;Station>\"/>\r\n"
                             "</PropertyList>"));
    CDOMCreator creator;
    const QString noNamespaces;
    std::unique_ptr<pugi::xml_document> document;
    ASSERT_EQ(creator.CreateFromText(&text, &noNamespaces, &document), S_OK);
    const pugi::xpath_node_set properties = document->select_nodes("PropertyList/Property");
    ASSERT_EQ(properties.size(), 2u);
    // The second name holds both '&' and '<', so it comes back intact only if writer and reader
    // agree on the escapes.
    EXPECT_STREQ(properties[1].node().attribute("propertyName").value(), "Name & <Station>");
}

} // namespace
