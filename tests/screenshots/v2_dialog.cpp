// Shows the V2 configuration dialog on a device found by a real V2 scan and saves a picture of the
// screen area it covers (drop-down lists included), for a person to look at. Run it inside the
// scanning namespace of a test bed, on an X server: scripts/screenshots-v2.sh does both.
//
//   dravon-shot-v2 --mac MAC --out FILE.png [--lang en|de] [--scene opened|editing|running]
//
//   opened   the dialog as it opens
//   editing  two rows ticked, the IP address editor open in a value cell
//   running  a request on its way (use a device that does not answer)
#include "core/CEthernetBaseDevice.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/MessageTarget.h"
#include "strings/Language.h"
#include "ui/CVintrelV2CfgGridCtrl.h"
#include "ui/CVintrelV2ConfigDlg.h"
#include "ui/V2PropertyRows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace dravon;

namespace
{

class Scan : public MessageTarget
{
public:
    std::vector<std::unique_ptr<CEthernetBaseDevice>> devices;
    std::optional<uint32_t> finished;

protected:
    intptr_t handleMessage(Message& message) override
    {
        if (message.id == WM_DEVICE_FOUND) {
            if (auto* device = dynamic_cast<CEthernetBaseDevice*>(message.payload.get())) {
                (void)message.payload.release();
                devices.emplace_back(device);
            }
        } else if (message.id == WM_SCAN_FINISHED) {
            finished = static_cast<uint32_t>(message.wParam);
        }
        return 1;
    }
};

void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

int fail(const char* what)
{
    std::fprintf(stderr, "dravon-shot-v2: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("mac"), QStringLiteral("device"), QStringLiteral("MAC")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("picture"), QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("lang"), QStringLiteral("en or de"), QStringLiteral("LANG"), QStringLiteral("en")});
    parser.addOption({QStringLiteral("scene"), QStringLiteral("opened, editing or running"),
                      QStringLiteral("SCENE"), QStringLiteral("opened")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("mac")) || !parser.isSet(QStringLiteral("out")))
        return fail("--mac and --out are needed");
    (void)SetLanguage(parser.value(QStringLiteral("lang")) == QLatin1String("de") ? LCID_GERMAN
                                                                                  : LCID_ENGLISH);

    Scan scan;
    if (!CEthVintrelV2Device::StartScanThread(scan.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, false, 1500))
        return fail("the V2 scan did not start");
    QElapsedTimer waited;
    waited.start();
    while (!scan.finished && waited.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    CEthVintrelV2Device* device = nullptr;
    for (auto& d : scan.devices)
        if (d->macText() == parser.value(QStringLiteral("mac")))
            device = dynamic_cast<CEthVintrelV2Device*>(d.get());
    if (!device)
        return fail("no V2 device with that MAC answered");

    CVintrelV2ConfigDlg dialog(device);
    if (!dialog.OnInitDialog())
        return fail("the dialog did not open");
    dialog.move(40, 40);
    dialog.show();
    pump(300);

    CVintrelV2CfgGridCtrl& grid = *dialog.Grid();
    auto tick = [&](uint16_t id) {
        (void)grid.model()->setData(grid.model()->index(grid.FindRow(id), V2ItemSet), Qt::Checked,
                                    Qt::CheckStateRole);
    };
    const QString scene = parser.value(QStringLiteral("scene"));
    if (scene == QLatin1String("editing") || scene == QLatin1String("running")) {
        tick(256);
        tick(2304);
        const QModelIndex value = grid.model()->index(grid.FindRow(256), V2ItemValue);
        grid.setCurrentIndex(value);
        grid.edit(value);
    }
    if (scene == QLatin1String("running"))
        dialog.ApplyButton()->click();
    pump(400);

    const QRect area = dialog.frameGeometry().adjusted(-8, -8, 8, 8);
    const QPixmap picture =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (!picture.save(parser.value(QStringLiteral("out"))))
        return fail("the picture could not be written");
    dialog.close();
    return 0;
}
