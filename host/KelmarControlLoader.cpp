#include "host/KelmarControlLoader.h"

#include "host/HostResources.h"
#include "platform/PrivilegedRun.h"

#include <kelmar/KelmarPlugin.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QUuid>

namespace dravon
{

namespace
{

// Both texts must be braced GUIDs; letter case does not matter.
QUuid ParseClassId(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'{') || !trimmed.endsWith(u'}'))
        return QUuid();
    return QUuid::fromString(trimmed);
}

QString BracedUpper(const QUuid& id)
{
    return id.toString(QUuid::WithBraces).toUpper();
}

// %1 to %9 replaced in one pass, so an argument that itself holds "%2" stays as it is.
QString FillArgs(const QString& text, const QStringList& args)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const qsizetype n = text[i + 1].unicode() - u'1';
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

QString ControlLoadErrorText(const ControlLoadError& error, uint32_t stringOffset)
{
    const QString reason = FillArgs(HostText(error.reason + stringOffset), error.args);
    return FillArgs(HostText(IDS_CONTROL_NOT_LOADED + stringOffset), {error.file, reason});
}

KelmarControlLoader::KelmarControlLoader(bool privileged) : m_privileged(privileged) {}

KelmarControlLoader::~KelmarControlLoader() = default;

bool KelmarControlLoader::Fail(const QString& file, uint32_t reason, QStringList args)
{
    m_error = {file, reason, std::move(args)};
    m_factory = nullptr;
    return false;
}

bool KelmarControlLoader::CheckTrusted(const QString& file)
{
    if (!m_privileged)
        return true;
    if (TrustOfFile(file) == FileTrust::Trusted)
        return true;
    return Fail(file, IDS_FILE_NOT_TRUSTED);
}

bool KelmarControlLoader::Load(const QString& manifestPath)
{
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return Fail(manifestPath, IDS_FILE_UNREADABLE, {manifest.errorString()});
    if (!CheckTrusted(manifestPath))
        return false;

    QString file;
    QString classIdText;
    int lineNumber = 0;
    while (!manifest.atEnd()) {
        const QString line = QString::fromUtf8(manifest.readLine()).trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            return Fail(manifestPath, IDS_MANIFEST_BAD_LINE, {QString::number(lineNumber)});
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (name == u"File")
            file = value;
        else if (name == u"ClassId")
            classIdText = value;
        else
            return Fail(manifestPath, IDS_MANIFEST_UNKNOWN_NAME, {QString::number(lineNumber), name});
    }
    if (file.isEmpty())
        return Fail(manifestPath, IDS_MANIFEST_MISSING_NAME, {QStringLiteral("File")});
    if (classIdText.isEmpty())
        return Fail(manifestPath, IDS_MANIFEST_MISSING_NAME, {QStringLiteral("ClassId")});
    const QUuid classId = ParseClassId(classIdText);
    if (classId.isNull())
        return Fail(manifestPath, IDS_MANIFEST_NOT_A_CLASS_ID, {classIdText});
    const QUuid wanted = ParseClassId(QString::fromLatin1(Kelmar::ClassId_Dravon));
    if (classId != wanted)
        return Fail(manifestPath, IDS_MANIFEST_OTHER_CONTROL, {BracedUpper(classId), BracedUpper(wanted)});

    m_pluginFile = QDir::cleanPath(QFileInfo(manifestPath).absoluteDir().absoluteFilePath(file));
    if (!QFileInfo(m_pluginFile).isFile())
        return Fail(m_pluginFile, IDS_PLUGIN_MISSING);
    if (!CheckTrusted(m_pluginFile))
        return false;

    m_loader = std::make_unique<QPluginLoader>(m_pluginFile);
    if (!m_loader->load())
        return Fail(m_pluginFile, IDS_PLUGIN_UNLOADABLE, {m_loader->errorString()});
    auto* factory = qobject_cast<Kelmar::IKelmarControlFactory*>(m_loader->instance());
    if (factory == nullptr)
        return Fail(m_pluginFile, IDS_PLUGIN_NO_FACTORY);
    const QUuid made = ParseClassId(factory->classId());
    if (made != wanted)
        return Fail(m_pluginFile, IDS_PLUGIN_WRONG_CLASS_ID, {factory->classId(), BracedUpper(wanted)});
    m_factory = factory;
    return true;
}

} // namespace dravon
