#include "control/descriptions/CHWDescriptions.h"

#include "xml/CDOMCreator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dravon
{

QString FormatClassNumber(uint32_t number, bool upper)
{
    return QString::asprintf(upper ? "0x%08X" : "0x%08x", number);
}

QString descriptionFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_DIRS").section(QLatin1Char(':'), 0, 0);
    if (base.isEmpty())
        base = QStringLiteral("/usr/share");
    return base + QStringLiteral("/Fabrivo/HWIdentification");
}

CHWDescriptions::CHWDescriptions()
{
    m_root = m_document.append_child("HWDescriptions");
}

void CHWDescriptions::LoadHWDescriptions()
{
    (void)MergeDescriptionFiles(descriptionFolder());
}

bool CHWDescriptions::MergeDescriptionFiles(const QString& folder)
{
    // Name order, so that which file wins does not depend on the file system.
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly) || !MergeDescription(file.readAll()))
            return false;
    }
    return true;
}

bool CHWDescriptions::MergeDescription(const QByteArray& bytes)
{
    // The XML helper's rules: a file that is no well-formed, self-contained document (a type
    // declaration, a repeated attribute, a second top element) does not load. pugixml alone
    // would take such a file, and a repeated vintrelNumber would then answer lookups by
    // whichever copy the selection happens to read.
    CDOMCreator creator;
    std::unique_ptr<pugi::xml_document> file;
    if (creator.CreateFromBytes(bytes, QString(), &file) != S_OK || !file->document_element())
        return false;
    m_root.append_copy(file->document_element());
    return true;
}

bool CHWDescriptions::LookupDisplayName(uint32_t deviceClass, QString& displayName) const
{
    for (const bool upper : {true, false}) {
        const QString path = QStringLiteral("HWDescription/DeviceClass[@vintrelNumber=\"%1\"]/@displayName")
                                 .arg(FormatClassNumber(deviceClass, upper));
        const pugi::xpath_node node = m_root.select_node(path.toUtf8().constData());
        if (node) {
            displayName = QString::fromUtf8(node.attribute().value());
            return true;
        }
    }
    return false;
}

int CHWDescriptions::mergedFiles() const
{
    int count = 0;
    for (pugi::xml_node child = m_root.first_child(); child; child = child.next_sibling())
        ++count;
    return count;
}

} // namespace dravon
