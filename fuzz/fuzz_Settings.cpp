// The machine settings file is edited by hand and by other tools: whatever it holds, the
// trace path, the capture ring, the V2 test switch and the adapter selection must be read
// within their bounds, and storing the adapter selection must neither change the other values
// nor lose the selection itself.
//
// Input: the adapter's name on the first line (kept only when Linux would take it as an
// interface name), then the bytes of the settings file.
#include "core/Trace.h"
#include "dcp/DcpPortList.h"
#include "dcp/PacketCapture.h"
#include "ident/CVintrelV2Protocol.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

using namespace dravon;

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const QString& settingsFile()
{
    // Every input is written and rewritten several times: in memory, not on a disk that syncs.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isDir()
                                 ? QStringLiteral("/dev/shm/dravon-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/dravon-fuzz-XXXXXX"));
    static const QString path = [] {
        require(dir.isValid() && QDir(dir.path()).mkpath(QStringLiteral("machine")));
        qputenv(SettingsStore::kDirVariable, dir.path().toUtf8());
        return dir.path() + QStringLiteral("/machine/Dravon.ini");
    }();
    return path;
}

// What the kernel takes as an interface name: 1 to 15 bytes, no '/', ':', white space or NUL.
bool interfaceName(const std::string& name)
{
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == ':' || c == '\0' || c == ' ' || (c >= '\t' && c <= '\r'))
            return false;
    return true;
}

struct Values {
    QString tracePath;
    int captureKiB = 0;
    uint32_t testMode = 0;
    bool operator==(const Values&) const = default;
};

Values readValues()
{
    SettingsStore::resetProcessStores();
    Values v{ReadTracePath(), CaptureBufferKiB(), CVintrelV2Protocol::readTestMode()};
    require(v.tracePath.size() < 260 && !v.tracePath.contains(QChar(0)));
    require(v.captureKiB >= kCaptureBufferMinKiB && v.captureKiB <= kCaptureBufferMaxKiB);
    return v;
}

bool selectedAfterInit(const std::string& name)
{
    SettingsStore::resetProcessStores();
    DCP::PortList& list = DCP::PortList::instance();
    list.Init({{"fuzz adapter", name}});
    const auto ports = list.Ports();
    require(ports.size() == 1);
    return ports.front().selected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    std::string name = input.substr(0, newline);
    if (!interfaceName(name))
        name = "eth0";
    const std::string ini = newline == std::string::npos ? input : input.substr(newline + 1);
    {
        QFile file(settingsFile());
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        require(file.write(ini.data(), static_cast<qint64>(ini.size())) == static_cast<qint64>(ini.size()));
    }

    const Values before = readValues();
    // Building the list stores the selection into the same file.
    const bool selected = selectedAfterInit(name);
    require(readValues() == before);
    require(selectedAfterInit(name) == selected);

    SettingsStore::resetProcessStores();
    require(DCP::PortList::instance().SetPortSelected(QString::fromStdString(name), !selected) == S_OK);
    require(selectedAfterInit(name) == !selected);
    require(readValues() == before);
    return 0;
}
