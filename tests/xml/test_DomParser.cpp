/*
 * Checks how XML text and files become pugixml documents, how a parser base keeps one such
 * document beside an error record, and how single values are read out of a document by XPath. Text
 * goes through the creator, which hands over a new document, or on malformed text leaves a null
 * one and a positioned parse error. The parser base gets that creator and the selection namespaces
 * through virtual calls, so two small subclasses can replace them. The value readers run on one
 * fixed text with tables of paths, where both the returned HRESULT and the state of the output
 * argument are checked.
 */
#include "platform/ResultCodes.h"
#include "tests/support/RowName.h"
#include "xml/CDOMCreator.h"
#include "xml/CDomParserBase.h"
#include "xml/CErrorPlugIn.h"
#include "xml/XmlValueReaders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <string>

using namespace dravon;

namespace
{

using Document = std::unique_ptr<pugi::xml_document>;

// Loads text with an empty namespace list. The list has to be a real, empty string, because a null
// pointer gives E_POINTER and a filled one gives E_NOTIMPL before the text itself matters.
HRESULT Create(CDOMCreator& creator, const QString& text, Document* document)
{
    const QString noNamespaces;
    return creator.CreateFromText(&text, &noNamespaces, document);
}

// ---- CDOMCreator: arguments -------------------------------------------------------------------

TEST(CDOMCreator, NullArgumentsGiveEPointerAndEmptyTextEInvalidArg)
{
    CDOMCreator creator;
    const QString text = QStringLiteral("<r/>");
    const QString empty;
    Document document;
    EXPECT_EQ(creator.CreateFromText(nullptr, &empty, &document), E_POINTER);
    EXPECT_EQ(creator.CreateFromText(&text, nullptr, &document), E_POINTER);
    EXPECT_EQ(creator.CreateFromText(&text, &empty, nullptr), E_POINTER);
    // Empty text is an argument error, not a parse error: it gives E_INVALIDARG rather than the
    // failure that malformed text gives.
    EXPECT_EQ(creator.CreateFromText(&empty, &empty, &document), E_INVALIDARG);
    EXPECT_EQ(document, nullptr);
    // None of the four refused calls reached the parser, so there is no parse error to report.
    // Callers have to rely on the HRESULT here.
    EXPECT_FALSE(creator.GetLastParseError().has_value());
}

TEST(CDOMCreator, LoadsAWellFormedDocument)
{
    CDOMCreator creator;
    Document document;
    ASSERT_EQ(Create(creator,
                     QStringLiteral("<?xml version=\"1.0\"?>\r\n<PropertyList protocolID=\"4\">"
                                    "<Property propertyID=\"256\"/></PropertyList>"),
                     &document),
              S_OK);
    // An ASSERT, because the lines below dereference the pointer and would crash the whole test
    // program if it were null.
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->document_element().name(), "PropertyList");
    // The path has no leading slash and is evaluated from the document node, so its first step
    // names the document element itself.
    EXPECT_EQ(document->select_nodes("PropertyList/Property").size(), 1u);
    EXPECT_FALSE(creator.GetLastParseError().has_value());
}

TEST(CDOMCreator, DeclaredEncodingOfTextIsIgnored)
{
    // The text is already decoded; a declaration naming another encoding changes nothing.
    CDOMCreator creator;
    Document document;
    ASSERT_EQ(Create(creator,
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"Grüße\"/>"),
                     &document),
              S_OK);
    // The bytes are compared as UTF-8, the encoding in which pugixml holds its strings here. Had
    // the declared encoding been applied to the text, the two non-ASCII letters would come out
    // differently.
    EXPECT_STREQ(document->document_element().attribute("n").value(), "Grüße");
}

// ---- CDOMCreator: documents that must be refused ----------------------------------------------

struct RefusedCase {
    // Also serves as the gtest case name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    const char16_t* text;
    // A fragment of the expected reason, compared without regard to case, so the full wording of
    // the message may change around it.
    const char* reasonPart;
    // Line and position both count from 1.
    int64_t line;
    int64_t linePos;
};

// Positions point at the offending name or character, not at the start of the tag. In the first
// row the third line is "</r>", where '<' is 1, '/' is 2 and the name 'r' is 3. The row without an
// element has 9 characters and reports 10, one past the end, while the unclosed element reports
// its last character, 3. A duplicate attribute is reported at the element name, and a DOCTYPE at
// the name behind the keyword: "<!DOCTYPE " takes 10 characters, so the name is at 11.
const RefusedCase kRefused[] = {
    {"EndTagMismatch", u"<r>\n  <a>\n</r>", "mismatch", 3, 3},
    {"Unclosed", u"<r>", "mismatch", 1, 3},
    {"NoElement", u"just text", "No document element", 1, 10},
    {"BadAttribute", u"<r a=1/>", "attribute", 1, 6},
    {"TwoDocumentElements", u"<a/>\n<b/>", "Only one top level element", 2, 2},
    {"DuplicateAttribute", u"<r>\n<p id=\"1\" id=\"2\"/></r>", "Duplicate attribute", 2, 2},
    {"ExternalEntity",
     u"<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<r>&x;</r>",
     "DTD is prohibited", 2, 11},
    {"ExternalDtd", u"<!DOCTYPE r SYSTEM \"http://example.invalid/r.dtd\"><r/>", "DTD is prohibited", 1, 11},
    {"EntityExpansion",
     u"<!DOCTYPE r [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>",
     "DTD is prohibited", 1, 11},
};

class RefusedDocument : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedDocument, FailsWithAPositionedParseError)
{
    const RefusedCase& c = GetParam();
    CDOMCreator creator;
    // Starts out non-null, so that the null check below proves that a failed load resets the
    // output instead of merely leaving it alone.
    Document document = std::make_unique<pugi::xml_document>();
    const HRESULT result = Create(creator, QString::fromUtf16(c.text), &document);
    EXPECT_TRUE(Failed(result));
    EXPECT_EQ(document, nullptr);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(creator.GetLastParseError().has_value());
    const CDOMCreator::ParseError& error = *creator.GetLastParseError();
    // The table does not fix the failure code. What counts is that the record and the return value
    // agree on it.
    EXPECT_EQ(error.errorCode, result);
    EXPECT_TRUE(error.reason.contains(QString::fromUtf8(c.reasonPart), Qt::CaseInsensitive))
        << error.reason.toStdString();
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.linePos, c.linePos);
}

// Each row becomes a test of its own, named by its name field, so a failure shows which text was
// accepted or misreported.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedDocument, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& row) { return row.param.name; });

TEST(CDOMCreator, UnknownEntityReferenceStaysText)
{
    // Nothing is looked up: without a declaration the reference is kept as written.
    CDOMCreator creator;
    Document document;
    // The predefined entity and the character reference are resolved, the undeclared one is not:
    // "&lt;" gives "<", "&#65;" gives "A", and "&x;" stays, which makes "<A&x;". The attribute
    // value follows the same rule.
    ASSERT_EQ(Create(creator, QStringLiteral("<r a=\"&x;\">&lt;&#65;&x;</r>"), &document), S_OK);
    EXPECT_STREQ(document->document_element().attribute("a").value(), "&x;");
    EXPECT_STREQ(document->document_element().text().get(), "<A&x;");
}

TEST(CDOMCreator, ElementDepthIsLimited)
{
    // Builds depth start tags followed by as many end tags; a depth of 2 gives "<a><a></a></a>".
    // The text is well formed at every depth, so only the limit can make a load fail.
    auto nested = [](int depth) {
        return QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth);
    };
    CDOMCreator creator;
    Document document;
    EXPECT_EQ(Create(creator, nested(CDOMCreator::kMaxElementDepth), &document), S_OK);
    // The limit is inclusive: the exact maximum loads, one level more fails. The document still
    // holds the result of the load above, so the null check shows that this failure discards it.
    EXPECT_EQ(Create(creator, nested(CDOMCreator::kMaxElementDepth + 1), &document), E_FAIL);
    EXPECT_EQ(document, nullptr);
}

TEST(CDOMCreator, ParseErrorIsClearedByTheNextLoad)
{
    CDOMCreator creator;
    Document document;
    // The failure has to come first, as the last check would hold on a fresh creator without
    // proving anything.
    ASSERT_EQ(Create(creator, QStringLiteral("<r>"), &document), E_FAIL);
    ASSERT_TRUE(creator.GetLastParseError().has_value());
    ASSERT_EQ(Create(creator, QStringLiteral("<r/>"), &document), S_OK);
    EXPECT_FALSE(creator.GetLastParseError().has_value());
}

TEST(CDOMCreator, SelectionNamespacesAreRefused)
{
    CDOMCreator creator;
    const QString text = QStringLiteral("<r xmlns:d=\"urn:d\"/>");
    const QString namespaces = QStringLiteral("xmlns:d='urn:d'");
    Document document;
    // The text is well formed and even declares the prefix, so the filled namespace list alone
    // causes the refusal.
    EXPECT_EQ(creator.CreateFromText(&text, &namespaces, &document), E_NOTIMPL);
    EXPECT_EQ(document, nullptr);
}

TEST(CDOMCreator, WhiteSpaceTextIsKeptOnlyWhenAskedFor)
{
    const QString text = QStringLiteral("<r>\n  <a/>\n</r>");
    for (const bool preserve : {false, true}) {
        // A new creator for each pass keeps the settings of one pass from leaking into the other.
        CDOMCreator creator;
        CDOMCreator::Settings settings;
        settings.preserveWhiteSpace = preserve;
        creator.SetSettings(settings);
        Document document;
        ASSERT_EQ(Create(creator, text, &document), S_OK);
        const auto children = document->document_element().children();
        // With white space kept, the element has three children: the text "\n  ", the element a
        // and the text "\n". Otherwise only the element a remains.
        EXPECT_EQ(std::distance(children.begin(), children.end()), preserve ? 3 : 1);
    }
}

TEST(CDOMCreator, SizeLimitCountsBlocksOf1024Characters)
{
    CDOMCreator creator;
    CDOMCreator::Settings settings;
    settings.sizeLimitOn = true;
    // One block, which is 1024 characters.
    settings.sizeLimit = 1;
    creator.SetSettings(settings);
    // The two tags take 3 + 4 = 7 characters, so 1017 letters make exactly 1024 and fill the
    // block. The other text has 1018 letters and a total of 1025, one character over the limit.
    const QString fits = QStringLiteral("<r>") + QString(1024 - 7, QLatin1Char('x')) + QStringLiteral("</r>");
    const QString tooLarge =
        QStringLiteral("<r>") + QString(1024 - 6, QLatin1Char('x')) + QStringLiteral("</r>");
    Document document;
    EXPECT_EQ(Create(creator, fits, &document), S_OK);
    EXPECT_EQ(Create(creator, tooLarge, &document), E_FAIL);
    // The limit value stays at 1. Turning the switch off must be enough to make it count for
    // nothing, so the text refused above now loads.
    settings.sizeLimitOn = false;
    creator.SetSettings(settings);
    EXPECT_EQ(Create(creator, tooLarge, &document), S_OK);
}

TEST(CDOMCreator, LoadsFilesAndRefusesTheSameDocumentsAsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file object closes the file when the lambda returns, so the bytes are on disk before the
    // creator opens the path. The lambda returns a value, which rules out ASSERT and leaves EXPECT
    // for the open check.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // UTF-16 with a byte order mark.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text =
        QStringLiteral("<HWDescription><DeviceClass displayName=\"Gerät\"/></HWDescription>");
    // size() counts UTF-16 code units of two bytes each, hence the factor 2.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString good = write(QStringLiteral("utf16.xml"), utf16);
    const QString doctype = write(QStringLiteral("dtd.xml"), "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>");

    CDOMCreator creator;
    Document document;
    ASSERT_EQ(creator.CreateFromFile(good, QString(), &document), S_OK);
    EXPECT_STREQ(document->select_node("HWDescription/DeviceClass/@displayName").attribute().value(),
                 "Gerät");

    // Three ways to fail: a document with a DTD, a path where no file exists, and a path that
    // names a directory.
    const QString refused[] = {doctype, dir.filePath(QStringLiteral("missing.xml")), dir.path()};
    for (const QString& path : refused) {
        EXPECT_EQ(creator.CreateFromFile(path, QString(), &document), E_FAIL) << path.toStdString();
        // In the first pass the document still comes from the good file, so this check shows that
        // it is dropped.
        EXPECT_EQ(document, nullptr);
        // A file that cannot be read leaves a parse error as well, although there was no text to
        // parse.
        EXPECT_TRUE(creator.GetLastParseError().has_value());
    }
    EXPECT_EQ(creator.CreateFromFile(good, QString(), nullptr), E_POINTER);
}

// ---- CErrorPlugIn and CDomParserBase -----------------------------------------------------------

TEST(CErrorPlugIn, StartsEmptyAndSetErrorReplacesTheWholeRecord)
{
    CErrorPlugIn record;
    EXPECT_TRUE(record.GetDescription().isEmpty());
    EXPECT_TRUE(record.GetSource().isEmpty());
    EXPECT_TRUE(record.GetSourceFile().isEmpty());
    EXPECT_EQ(record.GetLine(), 0);
    EXPECT_EQ(record.GetResult(), S_OK);
    // Fills every field, so that anything the second call failed to overwrite would show up below.
    record.SetError(QStringLiteral("first"), QStringLiteral("src"), E_FAIL, QStringLiteral("file"), 7);
    record.SetError(QStringLiteral("second"), QString(), E_POINTER, QStringLiteral("other"), 9);
    EXPECT_EQ(record.GetDescription(), QStringLiteral("second"));
    // The second call passes an empty source, which has to replace "src" too. Empty arguments do
    // not mean "keep the old value".
    EXPECT_TRUE(record.GetSource().isEmpty());
    EXPECT_EQ(record.GetSourceFile(), QStringLiteral("other"));
    EXPECT_EQ(record.GetLine(), 9);
    EXPECT_EQ(record.GetResult(), E_POINTER);
}

// The file name that the parser base puts into its error records. The line numbers expected below,
// 89 for empty text and 68 for a failed creation, are fixed parts of the record in the same way.
const QString kSourceFile = QStringLiteral("_Shared\\XMLTreeGrid\\DomParserBase");

TEST(CDomParserBase, EmptyTextKeepsTheLoadedDocument)
{
    CDomParserBase base;
    EXPECT_FALSE(base.HasDocument());
    ASSERT_EQ(base.LoadXmlDoc(QStringLiteral("<r/>")), S_OK);
    // Kept to compare addresses later: the same pointer means that the document was neither
    // replaced nor loaded again.
    pugi::xml_document* loaded = base.GetDocument();
    ASSERT_NE(loaded, nullptr);

    // Empty text is refused before the held document is touched, but the failure is still
    // recorded. Malformed text behaves differently and drops the document.
    EXPECT_EQ(base.LoadXmlDoc(QString()), E_INVALIDARG);
    EXPECT_EQ(base.GetDocument(), loaded);
    EXPECT_EQ(base.GetDescription(), QStringLiteral("LoadXmlDoc: DTM XML document is an empty string!"));
    EXPECT_TRUE(base.GetSource().isEmpty());
    EXPECT_EQ(base.GetResult(), E_INVALIDARG);
    EXPECT_EQ(base.GetSourceFile(), kSourceFile);
    EXPECT_EQ(base.GetLine(), 89);
}

TEST(CDomParserBase, MalformedTextDropsTheDocumentAndRecordsTheFailure)
{
    CDomParserBase base;
    // A document must be held first, or its loss could not be seen.
    ASSERT_EQ(base.LoadXmlDoc(QStringLiteral("<r/>")), S_OK);
    const HRESULT result = base.LoadXmlDoc(QStringLiteral("<r><a></r>"));
    EXPECT_TRUE(Failed(result));
    EXPECT_FALSE(base.HasDocument());
    EXPECT_EQ(base.GetDocument(), nullptr);
    EXPECT_EQ(base.GetDescription(), QStringLiteral("CreateXmlDoc() failed!"));
    // The record carries the creator's own HRESULT, while the description is the same general
    // message for whatever went wrong in the creator.
    EXPECT_EQ(base.GetResult(), result);
    EXPECT_EQ(base.GetSourceFile(), kSourceFile);
    EXPECT_EQ(base.GetLine(), 68);
    // The detail stays with the shared creator.
    ASSERT_TRUE(base.GetDOMCreator()->GetLastParseError().has_value());
    // In "<r><a></r>" the two start tags take positions 1 to 6 and "</" takes 7 and 8, so the
    // mismatched name is at 9.
    EXPECT_EQ(base.GetDOMCreator()->GetLastParseError()->linePos, 9);

    // A failed load does not spoil the object: the next good text gives a document again.
    ASSERT_EQ(base.LoadXmlDoc(QStringLiteral("<r><a/></r>")), S_OK);
    EXPECT_TRUE(base.HasDocument());
    EXPECT_STREQ(base.GetDocument()->document_element().first_child().name(), "a");
}

TEST(CDomParserBase, CreatorIsMadeOnceAndShared)
{
    CDomParserBase base;
    // Held as a shared pointer, so the first creator stays alive and the comparison below cannot
    // match a new object at a reused address.
    const std::shared_ptr<CDOMCreator> first = base.GetDOMCreator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(base.GetDOMCreator(), first);
    EXPECT_TRUE(base.GetSelectionNamespaces().isEmpty());
}

// Makes LoadXmlDoc run without a creator, a state that the base class does not produce in these
// tests.
class NoCreator : public CDomParserBase
{
public:
    std::shared_ptr<CDOMCreator> GetDOMCreator() override { return nullptr; }
};

// Supplies a filled namespace list. The creator refuses such lists, so this shows that LoadXmlDoc
// passes the list on and returns the creator's answer.
class WithNamespaces : public CDomParserBase
{
public:
    QString GetSelectionNamespaces() const override { return QStringLiteral("xmlns:d='urn:d'"); }
};

TEST(CDomParserBase, MissingCreatorGivesEFailAndLeavesTheRecord)
{
    NoCreator base;
    EXPECT_EQ(base.LoadXmlDoc(QStringLiteral("<r/>")), E_FAIL);
    EXPECT_FALSE(base.HasDocument());
    // Unlike empty or malformed text, a missing creator leaves the record as it was. After such an
    // E_FAIL the record may describe an earlier state, here the initial one with S_OK.
    EXPECT_TRUE(base.GetDescription().isEmpty());
    EXPECT_EQ(base.GetResult(), S_OK);
}

TEST(CDomParserBase, RefusedNamespacesLeaveNoDocument)
{
    WithNamespaces base;
    EXPECT_EQ(base.LoadXmlDoc(QStringLiteral("<d:r xmlns:d=\"urn:d\"/>")), E_NOTIMPL);
    EXPECT_FALSE(base.HasDocument());
    // Ends in the same record position as malformed text, as both are failures of the creator.
    EXPECT_EQ(base.GetLine(), 68);
}

// ---- Value readers -----------------------------------------------------------------------------

const char kValues[] = "<r n=\"65535\" big=\"65536\" huge=\"99999999999999999999\" neg=\"-1\" nzero=\"-0\""
                       " word=\"abc\" tail=\"12abc\" spaced=\" 12 \" plus=\"+7\" empty=\"\" lead=\"007\""
                       " u=\"Grüße\"><v>42</v><v>43</v><t>hello <b>world</b></t></r>";

// One path evaluated from the document element, with the expected outcome.
struct UShortCase {
    const char* path;
    HRESULT result;
    uint16_t value; // when the result is S_OK
};

// S_FALSE means that the path is valid but selects nothing. E_INVALIDARG covers paths that do not
// compile and also "count(v)", which is valid XPath but yields a number instead of nodes. Whole
// numbers outside 0 to 65535 overflow, however long they are, while "-0" is still 0. White space
// around the digits, a plus sign and leading zeros are accepted, but "12abc" is a type mismatch
// and not 12.
const UShortCase kUShorts[] = {
    {"@n", S_OK, 65535},
    {"@big", DISP_E_OVERFLOW, 0},
    {"@huge", DISP_E_OVERFLOW, 0},
    {"@neg", DISP_E_OVERFLOW, 0},
    {"@nzero", S_OK, 0},
    {"@word", DISP_E_TYPEMISMATCH, 0},
    {"@tail", DISP_E_TYPEMISMATCH, 0},
    {"@empty", DISP_E_TYPEMISMATCH, 0},
    {"@spaced", S_OK, 12},
    {"@plus", S_OK, 7},
    {"@lead", S_OK, 7},
    {"v", S_OK, 42}, // the first match in document order
    {"v[2]", S_OK, 43},
    {"/r/@n", S_OK, 65535},
    {"@missing", S_FALSE, 0},
    {"nothing/here", S_FALSE, 0},
    {"t", DISP_E_TYPEMISMATCH, 0},
    {"@n[", E_INVALIDARG, 0},
    {"count(v)", E_INVALIDARG, 0},
    {"$undefined", E_INVALIDARG, 0},
};

// Found by gtest through argument-dependent lookup. It makes failure messages show the path
// instead of the bytes of the struct.
void PrintTo(const UShortCase& c, std::ostream* out)
{
    *out << c.path;
}

class SelectUShort : public testing::TestWithParam<UShortCase>
{
};

TEST_P(SelectUShort, ReadsOrLeavesTheOutputUntouched)
{
    const UShortCase& c = GetParam();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(kValues));
    // A marker that no row expects as a result, so any write to the output on failure is noticed.
    uint16_t value = 0xBEEF;
    EXPECT_EQ(SelectUShortValue(document.document_element(), QString::fromUtf8(c.path), &value), c.result);
    EXPECT_EQ(value, c.result == S_OK ? c.value : 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(Paths, SelectUShort, testing::ValuesIn(kUShorts),
                         [](const testing::TestParamInfo<UShortCase>& row) {
                             // Paths contain characters such as '@', '[' and '/', which gtest does
                             // not allow in test names, so they are not used directly.
                             return test::rowName(row.param.path);
                         });

struct StringCase {
    const char* path;
    HRESULT result;
    // Null in the rows that do not succeed. The test converts it only after checking the expected
    // result.
    const char* text; // when the result is S_OK
};

// An empty attribute gives S_OK and an empty string, a missing one S_FALSE, so callers can tell
// them apart. White space is kept here, whereas the number reader skips it. An element yields the
// text of all its descendants: "hello " and "world" make "hello world".
const StringCase kStrings[] = {
    {"@word", S_OK, "abc"},         {"@empty", S_OK, ""},          {"@spaced", S_OK, " 12 "},
    {"@u", S_OK, "Grüße"},          {"t", S_OK, "hello world"},    {"t/b/text()", S_OK, "world"},
    {"@missing", S_FALSE, nullptr}, {"][", E_INVALIDARG, nullptr},
};

void PrintTo(const StringCase& c, std::ostream* out)
{
    *out << c.path;
}

class SelectString : public testing::TestWithParam<StringCase>
{
};

TEST_P(SelectString, ReadsOrLeavesTheOutputUntouched)
{
    const StringCase& c = GetParam();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(kValues));
    // Not an empty string, because the row for the empty attribute expects one as a real result.
    QString text = QStringLiteral("untouched");
    EXPECT_EQ(SelectStringValue(document.document_element(), QString::fromUtf8(c.path), &text), c.result);
    EXPECT_EQ(text, c.result == S_OK ? QString::fromUtf8(c.text) : QStringLiteral("untouched"));
}

INSTANTIATE_TEST_SUITE_P(Paths, SelectString, testing::ValuesIn(kStrings),
                         [](const testing::TestParamInfo<StringCase>& row) {
                             return test::rowName(row.param.path);
                         });

TEST(ValueReaders, EmptyPathReadsTheNodeItself)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(kValues));
    // Selects an attribute, not an element, so the readers have to cope with both kinds of XPath
    // node.
    const pugi::xpath_node attribute = document.select_node("r/@n");
    QString text;
    EXPECT_EQ(SelectStringValue(attribute, QString(), &text), S_OK);
    EXPECT_EQ(text, QStringLiteral("65535"));
    uint16_t value = 0;
    EXPECT_EQ(SelectUShortValue(attribute, QString(), &value), S_OK);
    EXPECT_EQ(value, 65535);
    EXPECT_EQ(SelectStringValue(document.select_node("r/t"), QString(), &text), S_OK);
    EXPECT_EQ(text, QStringLiteral("hello world"));
    // A path relative to an attribute starts at the attribute.
    EXPECT_EQ(SelectStringValue(attribute, QStringLiteral("../v"), &text), S_OK);
    // The parent step leads from the attribute to its element r, whose first v holds 42.
    EXPECT_EQ(text, QStringLiteral("42"));
}

TEST(ValueReaders, NullNodeOrOutputGivesEPointer)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(kValues));
    uint16_t value = 1;
    QString text = QStringLiteral("kept");
    // The node is checked first-hand: a null node gives E_POINTER, not the S_FALSE of a path that
    // finds nothing, and the output keeps its value.
    EXPECT_EQ(SelectUShortValue(pugi::xml_node(), QStringLiteral("@n"), &value), E_POINTER);
    EXPECT_EQ(SelectStringValue(pugi::xpath_node(), QStringLiteral("@n"), &text), E_POINTER);
    EXPECT_EQ(SelectUShortValue(document.document_element(), QStringLiteral("@n"), nullptr), E_POINTER);
    EXPECT_EQ(SelectStringValue(document.document_element(), QStringLiteral("@n"), nullptr), E_POINTER);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST(ValueReaders, PathWithAZeroCharacterIsRefused)
{
    // Cut at the zero, the path would select @n and read a value it was never asked for.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(kValues));
    // Differs from 65535, the value of the attribute n, so a path cut short would be noticed.
    uint16_t value = 1;
    EXPECT_EQ(SelectUShortValue(document.document_element(),
                                QStringLiteral("@n") + QChar(0) + QStringLiteral("x"), &value),
              E_INVALIDARG);
    EXPECT_EQ(value, 1);
}

} // namespace
