// Parses arbitrary text as a document, runs the value selections on what loaded, and checks that
// the text written as an attribute value reads back unchanged.
#include "xml/CDOMCreator.h"
#include "xml/CDomParserBase.h"
#include "xml/CXmlTextWriter.h"
#include "xml/XmlValueReaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace dravon;

namespace
{

// An optional first line of up to this many bytes is used as one more selection path; longer
// paths would only measure how slow XPath can be made.
constexpr size_t kMaxFuzzedPath = 16;

// Unlike assert, this check stays active when NDEBUG is defined, and the abort makes the fuzzer
// keep the input.
void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void RunSelections(const pugi::xpath_node& node, const QString& fuzzedPath)
{
    static const QString kPaths[] = {
        QString(),
        QStringLiteral("@*"),
        QStringLiteral("*"),
        QStringLiteral("*/@*"),
        QStringLiteral("//@*"),
        QStringLiteral("//text()"),
        QStringLiteral("PropertyList/Property/@propertyID"),
        QStringLiteral(".."),
    };
    for (const QString& path : kPaths) {
        uint16_t value = 0;
        QString text;
        // Only S_FALSE, the result for no match, is compared between the readers: text that is no
        // number may fail the first call while the second still returns S_OK.
        const HRESULT number = SelectUShortValue(node, path, &value);
        const HRESULT string = SelectStringValue(node, path, &text);
        // A selection either finds the node for both readers or for neither.
        Require((number == S_FALSE) == (string == S_FALSE));
        Require(string == S_OK || string == S_FALSE);
    }
    // Null means the input gave no path. Arbitrary text need not be valid XPath, so the results
    // are dropped and the calls only have to return.
    if (!fuzzedPath.isNull()) {
        uint16_t value = 0;
        QString text;
        (void)SelectUShortValue(node, fuzzedPath, &value);
        (void)SelectStringValue(node, fuzzedPath, &text);
    }
}

void CheckAttributeRoundTrip(const QString& value)
{
    CXmlTextWriter writer;
    writer.StartElement(QStringLiteral("e"), true);
    const HRESULT written = writer.WriteAttribute(QStringLiteral("n"), value);
    writer.EndEmptyElement();
    QString text;
    Require(writer.GetText(&text, true) == S_OK);
    if (written != S_OK) {
        // A refused value must leave the attribute written but empty, with the element still
        // closed.
        Require(text == QStringLiteral("<e n=\"\"/>"));
        return;
    }
    CDOMCreator creator;
    const QString noNamespaces;
    std::unique_ptr<pugi::xml_document> document;
    Require(creator.CreateFromText(&text, &noNamespaces, &document) == S_OK);
    // XML parsers may turn a literal tab or line break in an attribute into a space, so equality
    // also covers how the writer escapes them.
    Require(QString::fromUtf8(document->document_element().attribute("n").value()) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    QString fuzzedPath;
    // For example, "//a", a newline and "<r/>" give the path "//a" and the document "<r/>". With
    // the first newline past index 16, the whole input is the document.
    if (const size_t lineEnd = input.find('\n');
        lineEnd != std::string_view::npos && lineEnd <= kMaxFuzzedPath) {
        fuzzedPath = QString::fromUtf8(input.data(), static_cast<qsizetype>(lineEnd));
        // An empty first line still counts as a path, so it must not stay null, or RunSelections
        // would skip it.
        if (fuzzedPath.isNull()) {
            fuzzedPath = QStringLiteral("");
        }
        input.remove_prefix(lineEnd + 1);
    }
    const QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));

    CDomParserBase base;
    const HRESULT result = base.LoadXmlDoc(text);
    if (text.isEmpty()) {
        Require(result == E_INVALIDARG && !base.HasDocument());
    } else if (result == S_OK) {
        const pugi::xml_document* document = base.GetDocument();
        Require(document != nullptr);
        RunSelections(*document, fuzzedPath);
        int children = 0;
        for (const pugi::xml_node& child : document->document_element().children()) {
            RunSelections(child, fuzzedPath);
            // The count is tested after the run, so 32 children are searched, each with the eight
            // fixed paths and both readers.
            if (++children == 32) {
                break;
            }
        }
        for (const pugi::xml_attribute& attribute : document->document_element().attributes()) {
            // The parent goes along with the attribute because a pugixml attribute doesn't know
            // its element, which ".." needs.
            RunSelections(pugi::xpath_node(attribute, document->document_element()), fuzzedPath);
        }
    } else {
        Require(Failed(result) && !base.HasDocument());
        Require(base.GetLine() == 68 && base.GetResult() == result);
        Require(base.GetDOMCreator()->GetLastParseError().has_value());
    }

    // This runs whether or not the text loaded. The cut counts UTF-16 units and can split a
    // surrogate pair; the writer must then refuse the value, as UTF-8 can't carry half a pair.
    CheckAttributeRoundTrip(text.left(4096));
    return 0;
}
