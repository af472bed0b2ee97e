#include "platform/PrivilegedRun.h"

#include <QByteArray>
#include <QFileInfo>

#include <cstdlib>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <vector>

extern char** environ;

namespace dravon
{

bool RunsWithRaisedPrivileges()
{
    return getauxval(AT_SECURE) != 0;
}

void KeepOnlyEnvironment(const QStringList& keep)
{
    std::vector<QByteArray> drop;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const QByteArray text(*entry);
        const QString name = QString::fromLocal8Bit(text.left(text.indexOf('=')));
        bool kept = false;
        for (const QString& k : keep) {
            kept = k.endsWith(QLatin1Char('*')) ? name.startsWith(k.chopped(1)) : name == k;
            if (kept)
                break;
        }
        if (!kept)
            drop.push_back(text.left(text.indexOf('=')));
    }
    // Collected first: unsetenv rewrites the array being walked.
    for (const QByteArray& name : drop)
        unsetenv(name.constData());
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
