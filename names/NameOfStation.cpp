#include "names/NameOfStation.h"

#include "names/Idna.h"
#include "platform/Text.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace dravon
{

namespace
{

// The rules are ECMAScript patterns; QRegularExpression (PCRE) reads them alike except that
// its '$' also matches before a final newline, so the end of the text is written as \z.
// Without UseUnicodePropertiesOption, \d is 0-9 only, as in ECMAScript.
const QRegularExpression& portPrefixPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^port-[\d]{3}(-[\d]{5})?)"));
    return pattern;
}

const QRegularExpression& ipAddressPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(^[0-9]{1,3}(\.[0-9]{1,3}){3}\z)")));
    return pattern;
}

const QRegularExpression& emptyLabelPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\.\.+|^\.|\.\z)"));
    return pattern;
}

const QRegularExpression& labelPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(([^.]+))"));
    return pattern;
}

const QRegularExpression& acePrefixPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^xn-)"));
    return pattern;
}

const QRegularExpression& aceCharactersPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(([a-z0-9]|-|\.)+)")));
    return pattern;
}

// The patterns cannot be matched against ill-formed UTF-16; a lone surrogate is one code
// unit, and so is U+FFFD, so lengths and the rules' characters stay where they were.
QString withoutLoneSurrogates(const QString& text)
{
    if (text.isValidUtf16())
        return text;
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result;
}

bool isRightToLeft(char32_t c)
{
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL;
}

// Lower-case or caseless letters, combining marks and digits.
bool hasNameCategory(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Other:
    case QChar::Letter_Modifier:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return false;
    }
}

// A character outside ASCII may stand in a name only when the standard IDNA mapping leaves
// it as it is: a lower-case or caseless letter, a combining mark or a digit that neither
// case folding nor compatibility normalisation changes. Anything else (upper case, spaces,
// symbols, format characters) would give an ACE form that no other IDNA implementation
// makes from the same name, and a controller looking for the name would never find it.
bool isStableIdnaCharacter(char32_t c)
{
    if (!hasNameCategory(c))
        return false;
    // Full case folding makes "ss" of the sharp s; the simple folding below leaves it.
    if (c == 0x00DF)
        return false;
    const QString single = QString::fromUcs4(&c, 1);
    return single.toCaseFolded().normalized(QString::NormalizationForm_KC) == single;
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Upper case is refused in every label, not only in the ASCII ones: the conversion would
// silently lower the ASCII letters of a label that holds other characters.
bool isStandardLabel(const QString& label)
{
    const QList<uint> codePoints = label.toUcs4();
    if (!codePoints.isEmpty() && isMark(codePoints.front()))
        return false;
    bool rightToLeft = false;
    bool leftToRight = false;
    for (const char32_t c : codePoints) {
        if (c < 0x80) {
            if (c >= U'A' && c <= U'Z')
                return false;
        } else if (!isStableIdnaCharacter(c)) {
            return false;
        }
        rightToLeft = rightToLeft || isRightToLeft(c);
        leftToRight = leftToRight || QChar::direction(c) == QChar::DirL;
    }
    // A right-to-left label holds no left-to-right letter and starts and ends right-to-left.
    if (rightToLeft &&
        (leftToRight || !isRightToLeft(codePoints.front()) || !isRightToLeft(codePoints.back())))
        return false;
    return true;
}

bool isStandardName(const QString& name)
{
    if (name.normalized(QString::NormalizationForm_C) != name)
        return false;
    QRegularExpressionMatchIterator labels = labelPattern().globalMatch(name);
    while (labels.hasNext()) {
        if (!isStandardLabel(labels.next().captured(1)))
            return false;
    }
    return true;
}

bool aceLabelsFit(const std::string& ace)
{
    std::size_t start = 0;
    while (start <= ace.size()) {
        const std::size_t dot = ace.find('.', start);
        const std::size_t end = dot == std::string::npos ? ace.size() : dot;
        if (end - start > static_cast<std::size_t>(kNameOfStationMaxLabelLength))
            return false;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return true;
}

int checkLabels(const QString& name)
{
    QRegularExpressionMatchIterator labels = labelPattern().globalMatch(name);
    while (labels.hasNext()) {
        const QString label = labels.next().captured(1);
        if (label.size() > kNameOfStationMaxLabelLength)
            return NameOfStationCode::LabelTooLong;
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return NameOfStationCode::HyphenAtLabelEdge;
        if (acePrefixPattern().match(label).hasMatch())
            return NameOfStationCode::AcePrefix;
    }
    return NameOfStationCode::Accepted;
}

// The 8-bit text is UTF-8; a lone surrogate, which has no UTF-8 form, becomes '?'.
// Nothing is cut: the length limit applies to the converted text, and a cut could split a
// character or shorten a name that would have fitted.
[[nodiscard]] bool convertToAce(const QString& text, std::string& ace)
{
    IDNA_init(0);
    ace = toNarrow(text);
    return IDNA_convert_to_ACE(ace, kIdnaNameCapacity);
}

} // namespace

int NameOfStationMessageId(int code)
{
    static constexpr std::array<std::pair<int, int>, 8> messages{{
        {NameOfStationCode::EmptyLabel, 1518},
        {NameOfStationCode::PortPrefix, 1516},
        {NameOfStationCode::IpAddress, 1517},
        {NameOfStationCode::LabelTooLong, 1520},
        {NameOfStationCode::HyphenAtLabelEdge, 1521},
        {NameOfStationCode::AcePrefix, 1519},
        {NameOfStationCode::TooLong, 1511},
        {NameOfStationCode::InvalidCharacter, 1515},
    }};
    for (const auto& [resultCode, messageId] : messages) {
        if (resultCode == code)
            return messageId;
    }
    return 0;
}

int CheckNameOfStation(const QString& name, std::string& ace)
{
    if (name.isEmpty())
        return NameOfStationCode::EmptyLabel;

    const QString wide = withoutLoneSurrogates(name);
    if (portPrefixPattern().match(wide).hasMatch())
        return NameOfStationCode::PortPrefix;
    if (ipAddressPattern().match(wide).hasMatch())
        return NameOfStationCode::IpAddress;
    if (emptyLabelPattern().match(wide).hasMatch())
        return NameOfStationCode::EmptyLabel;
    if (const int code = checkLabels(wide); code != NameOfStationCode::Accepted)
        return code;

    // Every way the conversion can fail for a name that passed the label rules means its
    // ASCII form does not fit: more labels than the converter takes or more than 511 bytes.
    std::string converted;
    if (!convertToAce(name, converted))
        return NameOfStationCode::TooLong;
    // A label within 63 characters can grow past 63 bytes in its "xn--" form.
    if (!aceLabelsFit(converted))
        return NameOfStationCode::LabelTooLong;
    if (converted.size() > kNameOfStationMaxAceBytes)
        return NameOfStationCode::TooLong;

    const QString wideAce = toWide(converted);
    if (!aceCharactersPattern().match(wideAce).hasMatch() || !isStandardName(wide))
        return NameOfStationCode::InvalidCharacter;

    ace = std::move(converted);
    return NameOfStationCode::Accepted;
}

NameCharacterFault FindNameCharacterFault(const QString& name)
{
    using Reason = NameCharacterFault::Reason;
    const QString wide = withoutLoneSurrogates(name);
    const QList<uint> all = wide.toUcs4();
    const QList<uint> composed = wide.normalized(QString::NormalizationForm_C).toUcs4();
    QRegularExpressionMatchIterator labels = labelPattern().globalMatch(wide);
    while (labels.hasNext()) {
        const QList<uint> codePoints = labels.next().captured(1).toUcs4();
        if (!codePoints.isEmpty() && isMark(codePoints.front()))
            return {Reason::MarkAtLabelStart, codePoints.front(), {}};
        bool rightToLeft = false;
        char32_t leftToRight = 0;
        for (const char32_t c : codePoints) {
            if ((c >= U'A' && c <= U'Z') || (c >= 0x80 && (QChar::category(c) == QChar::Letter_Uppercase ||
                                                           QChar::category(c) == QChar::Letter_Titlecase)))
                return {Reason::UpperCase, c, {}};
            if (c < 0x80 && !((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-'))
                return {Reason::NotAllowed, c, {}};
            if (c >= 0x80 && !isStableIdnaCharacter(c)) {
                const QString single = QString::fromUcs4(&c, 1);
                const QString mapped = single.toCaseFolded().normalized(QString::NormalizationForm_KC);
                if (c == 0x00DF)
                    return {Reason::ChangedByIdna, c, QStringLiteral("ss")};
                if (hasNameCategory(c))
                    return {Reason::ChangedByIdna, c, mapped};
                return {Reason::NotAllowed, c, {}};
            }
            rightToLeft = rightToLeft || isRightToLeft(c);
            if (!leftToRight && QChar::direction(c) == QChar::DirL)
                leftToRight = c;
        }
        if (rightToLeft) {
            if (leftToRight)
                return {Reason::MixedDirection, leftToRight, {}};
            if (!isRightToLeft(codePoints.front()))
                return {Reason::MixedDirection, codePoints.front(), {}};
            if (!isRightToLeft(codePoints.back()))
                return {Reason::MixedDirection, codePoints.back(), {}};
        }
    }
    for (qsizetype i = 0; i < all.size(); ++i)
        if (i >= composed.size() || all[i] != composed[i])
            return {Reason::NotNormalized, all[i], {}};
    return {};
}

int ConvertClientId(const QString& clientId, std::string& ace)
{
    // A failed conversion means the ASCII form cannot fit: a label of more than 255 bytes,
    // more labels than the converter takes or more than 511 bytes in all.
    std::string converted;
    if (!convertToAce(clientId, converted) || converted.size() > kClientIdMaxAceBytes)
        return ClientIdCode::TooLong;
    ace = std::move(converted);
    return ClientIdCode::Accepted;
}

} // namespace dravon
