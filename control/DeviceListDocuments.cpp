#include "control/DeviceListDocuments.h"

#include "core/CDeviceListDlg.h"
#include "core/DeviceListModel.h"
#include "xml/CFileVersion.h"
#include "xml/CXmlTextWriter.h"

#include <QFile>
#include <QRegularExpression>

namespace dravon
{

namespace
{

bool included(const CEthernetBaseDevice* d, uint32_t filter)
{
    return d && (filter == 0 || interfaceNumber(d->protocol) == filter);
}

// A device's text in one CSV cell: a spreadsheet must not take it for a formula (a leading '
// keeps a cell that starts with =, +, -, @, tab or CR as text, the OWASP advice), and a
// control character may not end the cell's line.
QString csvCell(const QString& deviceText)
{
    QString cell = deviceText;
    for (QChar& c : cell)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(QChar::ReplacementCharacter);
    const qsizetype first = deviceText.indexOf(QRegularExpression(QStringLiteral("[^ ]")));
    if (first >= 0 && QStringLiteral("=+-@\t\r").contains(deviceText[first]))
        cell.prepend(QLatin1Char('\''));
    return cell;
}

// A device's text as XML can hold it: each character that no XML 1.0 document can carry
// becomes U+FFFD, so the rest of the text is kept.
QString xmlText(const QString& deviceText)
{
    QString text;
    text.reserve(deviceText.size());
    for (qsizetype i = 0; i < deviceText.size(); ++i) {
        const char16_t u = deviceText[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < deviceText.size() && deviceText[i + 1].isLowSurrogate()) {
            text += deviceText[i];
            text += deviceText[++i];
            continue;
        }
        const bool valid =
            u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        text += valid ? deviceText[i] : QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// An address the device's answer did not carry is an empty value, never 0.0.0.0.
QString documentIp(const DeviceRecord& d)
{
    return d.ipKnown() ? d.ipText() : QString();
}

QString csvText(const DeviceListModel& rows, uint32_t filter)
{
    QString text = QStringLiteral(
        "Idx; Protocol; DeviceType; DeviceName; MACAddress; IPAddress; DeviceID; VendorID\r\n");
    const int count = rows.size();
    for (int row = 0; row < count; ++row) {
        const CEthernetBaseDevice* d = rows.device(row);
        if (!included(d, filter))
            continue;
        text += QStringLiteral("%1; %2; %3; %4; %5; %6; %7; %8\r\n")
                    .arg(row, 3)
                    .arg(protocolText(d->protocol), csvCell(d->deviceType), csvCell(d->deviceName),
                         d->macText(), documentIp(*d), d->deviceID, d->vendorID);
    }
    return text;
}

void writeRoot(CXmlTextWriter& w, const QString& root, uint32_t protocolID, const DocumentHeader& header)
{
    w.SetLineBreaks(true);
    w.WriteDeclaration();
    w.NewLine(0);
    w.StartElement(root, true);
    w.WriteAttribute(QStringLiteral("protocolID"), protocolID);
    (void)w.WriteAttribute(QStringLiteral("ctrlVersion"), header.ctrlVersion);
    (void)w.WriteAttribute(QStringLiteral("sysTime"), header.sysTime);
    w.CloseStartTag();
}

HRESULT finishRoot(CXmlTextWriter& w, const QString& root, QString* out)
{
    w.NewLine(0);
    w.EndElement(root);
    return w.GetText(out, true);
}

} // namespace

QString documentTime(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d", d.day(), d.month(), d.year(), c.hour(),
                             c.minute(), c.second());
}

DocumentHeader documentHeaderNow()
{
    CFileVersion version;
    DocumentHeader header;
    header.ctrlVersion = version.ReadModule(CFileVersion::OwnModule())
                             ? version.FormatFileVersion(QStringLiteral("%u.%04u.%u.%04u"))
                             : QString();
    header.sysTime = documentTime(QDateTime::currentDateTime());
    return header;
}

HRESULT BuildDeviceListDocument(const DeviceListModel& rows, uint32_t format, uint32_t filter,
                                const DocumentHeader& header, QString* out)
{
    if (!out)
        return E_POINTER;
    if ((format != kDocumentFormatXml && format != kDocumentFormatCsv) || filter > 2)
        return E_INVALIDARG;
    if (format == kDocumentFormatCsv) {
        *out = csvText(rows, filter);
        return S_OK;
    }
    CXmlTextWriter w;
    const QString root = QStringLiteral("DeviceList");
    writeRoot(w, root, filter, header);
    const int count = rows.size();
    for (int row = 0; row < count; ++row) {
        const CEthernetBaseDevice* d = rows.device(row);
        if (!included(d, filter))
            continue;
        w.NewLine(1);
        w.StartElement(QStringLiteral("Device"), true);
        w.WriteAttribute(QStringLiteral("index"), static_cast<uint32_t>(row));
        (void)w.WriteAttribute(QStringLiteral("protocol"), protocolText(d->protocol));
        (void)w.WriteAttribute(QStringLiteral("deviceType"), xmlText(d->deviceType));
        (void)w.WriteAttribute(QStringLiteral("deviceName"), xmlText(d->deviceName));
        (void)w.WriteAttribute(QStringLiteral("macAddress"), d->macText());
        (void)w.WriteAttribute(QStringLiteral("ipAddress"), documentIp(*d));
        (void)w.WriteAttribute(QStringLiteral("deviceID"), xmlText(d->deviceID));
        (void)w.WriteAttribute(QStringLiteral("vendorID"), xmlText(d->vendorID));
        (void)w.WriteAttribute(QStringLiteral("deviceRole"), d->roleText());
        w.EndEmptyElement();
    }
    return finishRoot(w, root, out);
}

HRESULT BuildNetworkConnectionsDocument(const std::vector<NetworkConnection>& ports,
                                        const DocumentHeader& header, QString* out)
{
    if (!out)
        return E_POINTER;
    CXmlTextWriter w;
    const QString root = QStringLiteral("NetworkConnectionsList");
    writeRoot(w, root, 2, header);
    uint32_t index = 0;
    for (const NetworkConnection& port : ports) {
        w.NewLine(1);
        w.StartElement(QStringLiteral("Connection"), true);
        w.WriteAttribute(QStringLiteral("index"), index++);
        (void)w.WriteAttribute(QStringLiteral("portID"), port.portID);
        (void)w.WriteAttribute(QStringLiteral("description"), port.description);
        w.WriteFlagAttribute(QStringLiteral("selected"), port.selected);
        w.EndEmptyElement();
    }
    return finishRoot(w, root, out);
}

HRESULT WriteExportFile(const DeviceListModel& rows, const QString& path, QString* message, bool newOnly)
{
    QFile file(path);
    // NewOnly creates the file exclusively, which no symbolic link passes.
    if (!file.open(newOnly ? QIODevice::WriteOnly | QIODevice::NewOnly
                           : QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (message)
            *message = QStringLiteral("Error creating/opening file '%1'").arg(path);
        return E_FAIL;
    }
    const QString text = csvText(rows, 0);
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    if (file.write(bytes) != bytes.size()) {
        if (message)
            *message = QStringLiteral("Error writing file '%1': %2").arg(path, file.errorString());
        return E_FAIL;
    }
    return S_OK;
}

} // namespace dravon
