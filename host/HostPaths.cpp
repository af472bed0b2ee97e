#include "host/HostPaths.h"

#include "host/HostResources.h"

#include <QDir>
#include <QFileInfo>

#ifndef DRAVON_HOST_DATA_DIR
#error "the build names the data folder relative to the program's folder"
#endif

namespace dravon
{

QString ProgramDataDir(const QString& programFile)
{
    if (programFile.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(programFile).absolutePath() + u'/' +
                           QStringLiteral(DRAVON_HOST_DATA_DIR));
}

QString ProfileName(const QString& programFile)
{
    const QString name = QFileInfo(programFile).completeBaseName();
    return name.isEmpty() ? QString::fromLatin1(kProgramName) : name;
}

} // namespace dravon
