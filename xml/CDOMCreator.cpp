/*
 * Turns XML given as text, as a local file or as bytes into a pugixml document, or into an error
 * code with a recorded reason. The three entry points clear the caller's document and the last
 * parse error, apply the size limit and hand a buffer to Parse, which loads it and then walks the
 * tree with DocumentCheck to refuse what pugixml lets through. Failures past the argument checks
 * go through Fail, which keeps the detail in m_lastParseError. The caller's pointer is set only
 * once all checks have passed.
 */
#include "xml/CDOMCreator.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string_view>
#include <vector>

namespace dravon
{

namespace
{

// What pugixml accepts but a well-formed, self-contained document must not have.
class DocumentCheck : public pugi::xml_tree_walker
{
public:
    // traverse visits the nodes in document order and stops at the first false, so the reason kept
    // is that of the first offending node.
    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() == pugi::node_doctype) {
            return Reject(node, QStringLiteral("DTD is prohibited."));
        }
        if (node.type() != pugi::node_element) {
            return true;
        }
        // Top level nodes have depth 0, and pugixml accepts several elements there; the second one
        // raises the count to 2 and is refused.
        if (depth() == 0 && ++m_documentElements > 1) {
            return Reject(node, QStringLiteral("Only one top level element is allowed."));
        }
        // The top level element is level 1, so depth 255 is level 256 and still passes, while
        // depth 256 is refused.
        if (depth() + 1 > CDOMCreator::kMaxElementDepth) {
            return Reject(node, QStringLiteral("Elements are nested deeper than %1 levels.")
                                    .arg(CDOMCreator::kMaxElementDepth));
        }
        if (HasDuplicateAttribute(node)) {
            return Reject(node, QStringLiteral("Duplicate attribute."));
        }
        return true;
    }

    // Relies on Reject being given a non-empty reason, since an empty one reads as success.
    bool Failed() const { return !m_reason.isEmpty(); }
    const QString& Reason() const { return m_reason; }
    ptrdiff_t Offset() const { return m_offset; }

private:
    bool Reject(const pugi::xml_node& node, const QString& reason)
    {
        m_reason = reason;
        m_offset = node.offset_debug();
        return false;
    }

    // Sorting puts equal names side by side, so one pass over neighbours finds a repeat: b, a, b
    // becomes a, b, b. Names are compared as written, prefix included.
    bool HasDuplicateAttribute(const pugi::xml_node& element)
    {
        m_names.clear();
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            m_names.emplace_back(attribute.name());
        }
        if (m_names.size() < 2) {
            return false;
        }
        std::sort(m_names.begin(), m_names.end());
        return std::adjacent_find(m_names.begin(), m_names.end()) != m_names.end();
    }

    int m_documentElements = 0;
    QString m_reason;
    ptrdiff_t m_offset = 0;
    // Views into the names held by the document, refilled for each element; a member so that its
    // storage is reused.
    std::vector<std::string_view> m_names;
};

QString ParseStatusText(const pugi::xml_parse_result& result)
{
    return QString::fromUtf8(result.description()) + QLatin1Char('.');
}

} // namespace

HRESULT CDOMCreator::CreateFromText(const QString* text, const QString* namespaces,
                                    std::unique_ptr<pugi::xml_document>* document)
{
    if (text == nullptr || namespaces == nullptr || document == nullptr) {
        return E_POINTER;
    }
    if (text->isEmpty()) {
        return E_INVALIDARG;
    }
    document->reset();
    m_lastParseError.reset();
    const QByteArray utf8 = text->toUtf8();
    if (ExceedsSizeLimit(static_cast<uint64_t>(text->size()))) {
        return Fail(E_FAIL, QStringLiteral("The document is larger than the size limit."), utf8.constData(),
                    static_cast<size_t>(utf8.size()), 0);
    }
    // The text is already decoded; an encoding named in its declaration does not apply.
    return Parse(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::encoding_utf8, *namespaces,
                 document);
}

HRESULT CDOMCreator::CreateFromFile(const QString& path, const QString& namespaces,
                                    std::unique_ptr<pugi::xml_document>* document)
{
    if (document == nullptr) {
        return E_POINTER;
    }
    document->reset();
    m_lastParseError.reset();
    // Only regular files: opening a pipe or a device could block or never end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return Fail(E_FAIL, QStringLiteral("The file cannot be opened."), nullptr, 0, 0);
    }
    // Checked before reading, so that a file over the limit is not brought into memory.
    if (ExceedsSizeLimit(static_cast<uint64_t>(file.size()))) {
        return Fail(E_FAIL, QStringLiteral("The document is larger than the size limit."), nullptr, 0, 0);
    }
    const QByteArray bytes = file.readAll();
    // readAll has no error result of its own, so only the file's error state tells a failed read
    // from a short file.
    if (file.error() != QFileDevice::NoError) {
        return Fail(E_FAIL, QStringLiteral("The file cannot be read."), nullptr, 0, 0);
    }
    return Parse(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::encoding_auto, namespaces,
                 document);
}

HRESULT CDOMCreator::CreateFromBytes(const QByteArray& bytes, const QString& namespaces,
                                     std::unique_ptr<pugi::xml_document>* document)
{
    if (document == nullptr) {
        return E_POINTER;
    }
    document->reset();
    m_lastParseError.reset();
    if (ExceedsSizeLimit(static_cast<uint64_t>(bytes.size()))) {
        return Fail(E_FAIL, QStringLiteral("The document is larger than the size limit."), nullptr, 0, 0);
    }
    return Parse(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::encoding_auto, namespaces,
                 document);
}

// Callers pass UTF-16 units for text and bytes for files. A limit of 0 means none, and the limit
// itself still passes: with sizeLimit 2, 2048 is accepted and 2049 refused. Widening before the
// multiplication keeps a sizeLimit of 4194304 or more from wrapping in 32 bits.
bool CDOMCreator::ExceedsSizeLimit(uint64_t characters) const
{
    return m_settings.sizeLimitOn && m_settings.sizeLimit != 0 &&
           characters > static_cast<uint64_t>(m_settings.sizeLimit) * 1024u;
}

HRESULT CDOMCreator::Parse(const void* data, size_t bytes, pugi::xml_encoding encoding,
                           const QString& namespaces, std::unique_ptr<pugi::xml_document>* document)
{
    // pugixml's XPath compares prefixes as written and cannot bind them to namespace names; a
    // selection that silently ignored the declarations would find the wrong nodes.
    if (!namespaces.isEmpty()) {
        return Fail(E_NOTIMPL, QStringLiteral("Selection namespaces are not supported."), nullptr, 0, 0);
    }

    // The type declaration is parsed only to be refused by the check below.
    unsigned options = pugi::parse_default | pugi::parse_doctype;
    if (m_settings.preserveWhiteSpace) {
        options |= pugi::parse_ws_pcdata;
    }
    // Built apart from *document, so a tree that fails to load or is refused by the check never
    // reaches the caller.
    auto parsed = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = parsed->load_buffer(data, bytes, options, encoding);
    // Positions are known only where the parsed buffer is the given one.
    const bool positions = result.encoding == pugi::encoding_utf8;
    if (!result) {
        const HRESULT code = result.status == pugi::status_out_of_memory ? E_OUTOFMEMORY : E_FAIL;
        return Fail(code, ParseStatusText(result), positions ? data : nullptr, bytes, result.offset);
    }
    DocumentCheck check;
    parsed->traverse(check);
    if (check.Failed()) {
        return Fail(E_FAIL, check.Reason(), positions ? data : nullptr, bytes, check.Offset());
    }
    *document = std::move(parsed);
    return S_OK;
}

HRESULT CDOMCreator::Fail(HRESULT result, const QString& reason, const void* data, size_t bytes,
                          ptrdiff_t offset)
{
    ParseError error;
    error.errorCode = result;
    error.reason = reason;
    if (data != nullptr) {
        const auto* text = static_cast<const char*>(data);
        // Clamped at both ends: a negative offset, which pugixml gives where it knows none,
        // becomes 0, and nothing past the buffer is read.
        const size_t end = std::min(static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)), bytes);
        const std::string_view before(text, end);
        const size_t lineFeed = before.rfind('\n');
        const size_t lineStart = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
        error.filePos = QString::fromUtf8(text, static_cast<qsizetype>(end)).size();
        error.line = 1 + std::count(before.begin(), before.end(), '\n');
        error.linePos =
            1 + QString::fromUtf8(text + lineStart, static_cast<qsizetype>(end - lineStart)).size();
    }
    m_lastParseError = error;
    return result;
}

} // namespace dravon
