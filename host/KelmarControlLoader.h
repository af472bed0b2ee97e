#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QPluginLoader;

namespace Kelmar
{
class IKelmarControlFactory;
}

namespace dravon
{

// The manifest beside the program names the control's plugin library and the class id that
// library has to make:
//     # comment
//     File=../../lib/x86_64-linux-gnu/dravon/libKelmarCtrl.so   (relative to the manifest)
//     ClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}
inline constexpr const char* kManifestFileName = "KelmarApp.manifest";

// Why the control could not be had: the file concerned and a text number with its arguments.
struct ControlLoadError {
    QString file;
    uint32_t reason = 0;
    QStringList args;
};
// The message for the user in the language of that string offset.
QString ControlLoadErrorText(const ControlLoadError& error, uint32_t stringOffset);

// Finds the control through its manifest and loads its plugin. Stays alive as long as any
// control it made: the plugin's code is never unloaded while the program runs.
class KelmarControlLoader
{
public:
    // privileged: the program runs with raised privileges and loads only root's files.
    explicit KelmarControlLoader(bool privileged);
    ~KelmarControlLoader();
    KelmarControlLoader(const KelmarControlLoader&) = delete;
    KelmarControlLoader& operator=(const KelmarControlLoader&) = delete;

    // False with error() set when the manifest, the library or its class id is not right.
    bool Load(const QString& manifestPath);

    Kelmar::IKelmarControlFactory* factory() const { return m_factory; }
    const QString& pluginFile() const { return m_pluginFile; }
    const ControlLoadError& error() const { return m_error; }

private:
    bool Fail(const QString& file, uint32_t reason, QStringList args = {});
    bool CheckTrusted(const QString& file);

    bool m_privileged;
    std::unique_ptr<QPluginLoader> m_loader;
    Kelmar::IKelmarControlFactory* m_factory = nullptr;
    QString m_pluginFile;
    ControlLoadError m_error;
};

} // namespace dravon
