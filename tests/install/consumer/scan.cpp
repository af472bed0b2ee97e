// An automation program outside the tree: finds the Dravon control among the installed
// plugins by its class id, scans, reads every device through the custom interfaces, sets the
// name of the device given on the command line and reads it back.
//   kelmar-scan MAC NEW-NAME
#include <kelmar/KelmarPlugin.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPluginLoader>
#include <QWidget>

#include <cstdio>

using namespace Kelmar;

namespace
{

IKelmarControlFactory* findControl()
{
    const QDir dir(QStringLiteral(KELMAR_PLUGIN_DIR));
    for (const QString& file : dir.entryList(QDir::Files)) {
        auto* loader = new QPluginLoader(dir.filePath(file), qApp);
        auto* factory = qobject_cast<IKelmarControlFactory*>(loader->instance());
        if (factory && factory->classId() == QLatin1String(ClassId_Dravon))
            return factory;
    }
    return nullptr;
}

void scan(IDravonControl2* control)
{
    uint32_t running = 0;
    control->StartScan(3000, &running);
    VARIANT_BOOL active = VARIANT_TRUE;
    QElapsedTimer clock;
    clock.start();
    while (control->IsScanActive(&active) == S_OK && active == VARIANT_TRUE && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void list(IDravonDevices* devices)
{
    uint32_t count = 0;
    devices->GetCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        BSTR mac, type, name, clientId;
        uint32_t ip = 0, mask = 0, gateway = 0, protocol = 0;
        int32_t dhcp = 0;
        if (devices->GetDevice(i, &mac, &type, &name, &ip, &mask, &gateway, &protocol, &dhcp, &clientId) !=
            S_OK)
            continue;
        std::printf("%s %u %u.%u.%u.%u %s\n", qPrintable(QString::fromStdU16String(mac)), protocol, ip >> 24,
                    (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
                    qPrintable(QString::fromStdU16String(name)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    IKelmarControlFactory* factory = findControl();
    if (!factory) {
        std::fprintf(stderr, "kelmar-scan: no control %s in %s\n", ClassId_Dravon, KELMAR_PLUGIN_DIR);
        return 1;
    }
    QWidget window;
    QWidget* widget = factory->createControl(&window);
    IKelmarBase* base = factory->kelmarBase(widget);
    IDravonControl2* control = nullptr;
    IDravonDevices* devices = nullptr;
    base->QueryInterface(IID_IDravonControl2, reinterpret_cast<void**>(&control));
    base->QueryInterface(IID_IDravonDevices, reinterpret_cast<void**>(&devices));
    base->SetUsedProtocols(0x1 | 0x2); // Vintrel and DCP

    scan(control);
    list(devices);
    uint32_t result = 0;
    const HRESULT hr = control->SetDeviceName2(QString::fromLocal8Bit(argv[1]).toStdU16String(),
                                               QString::fromLocal8Bit(argv[2]).toStdU16String(), VARIANT_TRUE,
                                               10000, &result);
    std::printf("set name: %d %u\n", hr, result);
    scan(control);
    list(devices);
    return hr == S_OK ? 0 : 1;
}
