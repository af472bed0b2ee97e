#pragma once

#include "host/HostMessage.h"
#include "host/HostPaths.h"
#include "host/KelmarControlLoader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

namespace dravon::test
{

// A program installed into a temporary prefix the way the build installs it: the program
// file's path (the file itself is not needed) and its data folder with the manifest.
class FakeInstall
{
public:
    explicit FakeInstall(const QString& plugin = QStringLiteral(FAKE_CONTROL_PLUGIN))
    {
        QDir().mkpath(QFileInfo(programFile()).absolutePath());
        QDir().mkpath(dataDir());
        writeManifest(
            QStringLiteral("File=%1\nClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}\n").arg(plugin));
    }
    QString programFile() const { return m_dir.path() + QStringLiteral("/bin/KelmarApp"); }
    QString dataDir() const { return ProgramDataDir(programFile()); }
    QString manifest() const { return dataDir() + u'/' + QString::fromLatin1(kManifestFileName); }
    QString settingsFile() const { return m_dir.path() + QStringLiteral("/config/KelmarApp.ini"); }
    QString path(const QString& name) const { return m_dir.path() + u'/' + name; }

    void writeManifest(const QString& text) const { writeFile(manifest(), text.toUtf8()); }
    void writeHelp(const QString& name) const { writeFile(dataDir() + u'/' + name, "<html></html>"); }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

// The program's message boxes, recorded instead of shown.
class MessageRecorder
{
public:
    MessageRecorder()
    {
        m_previous = setHostMessageSink([this](QWidget*, const QString& text) { texts << text; });
    }
    ~MessageRecorder() { setHostMessageSink(m_previous); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList texts;

private:
    HostMessageSink m_previous;
};

// What reached the fake control so far.
inline QStringList FakeCalls(QWidget* control)
{
    return control->property("calls").toStringList();
}

} // namespace dravon::test
