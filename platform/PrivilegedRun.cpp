#include "platform/PrivilegedRun.h"

#include <QFileInfo>

#include <sys/auxv.h>
#include <sys/stat.h>

namespace dravon
{

bool RunsWithRaisedPrivileges()
{
    return getauxval(AT_SECURE) != 0;
}

FileTrust TrustOfFile(const QString& path)
{
    struct stat st {
    };
    if (stat(QFileInfo(path).absoluteFilePath().toLocal8Bit().constData(), &st) != 0)
        return FileTrust::Unreadable;
    if (st.st_uid != 0)
        return FileTrust::NotOwnedByRoot;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return FileTrust::WritableByOthers;
    return FileTrust::Trusted;
}

} // namespace dravon
