// dravon-shots OUTDIR: scans the devices on this machine's adapters (an emulated plant in a
// network namespace, see scripts/screenshots.sh) and writes PNG pictures of the list window
// and of every dialog, in English and German, for a person to look at.
#include "control/CDravonCtrl.h"
#include "dcp/CEthDCPDevice.h"
#include "ident/CEthVintrelDevice.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/AboutDialog.h"
#include "ui/CDCPIpConfigDlg.h"
#include "ui/CDCPNameConfigDlg.h"
#include "ui/CDCPNetworkConfigDlg.h"
#include "ui/CEthVintrelCfgDlg.h"
#include "ui/DeviceListWindow.h"
#include "ui/DialogOutcome.h"
#include "ui/DialogUnits.h"
#include "ui/DravonControlWidget.h"
#include "ui/IpAddressEdit.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using namespace dravon;

namespace
{

// Must be set before the first picture is saved; main does so from its argument.
QString g_out;
// Counts only files really written; it decides the exit code and numbers the unasked messages.
int g_written = 0;

// Keeps events running for at least the given time, so that painting, timers and the scan go on; a
// plain sleep would stop them all.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last round still counts when the
    // time is up. The condition is called many times and should change nothing.
    return done();
}

void save(const QPixmap& picture, const QString& name)
{
    const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
    if (picture.save(path)) {
        ++g_written;
        std::printf("%s\n", qPrintable(path));
    } else {
        // A failed file is reported and the run goes on with the next picture.
        std::fprintf(stderr, "dravon-shots: cannot write %s\n", qPrintable(path));
    }
}

// A window as the screen shows it, with the frame and title the window manager draws around
// it (scripts/screenshots.sh runs one); without one, the window alone.
void shoot(QWidget* w, const QString& name)
{
    if (w->isWindow()) {
        w->raise();
        w->activateWindow();
    }
    settle(400);
    const QRect frame = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint()), w->size());
    save(QApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
         name);
}

// What the screen shows around a window: popups and tool tips are windows of their own.
void shootScreen(const QRect& area, const QString& name)
{
    settle(300);
    save(QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), name);
}

int rowOf(const CDeviceListDlg& list, const QString& mac)
{
    for (int r = 0; r < list.model().size(); ++r)
        if (list.model().text(r, DeviceListModel::ColMac) == mac)
            return r;
    // The text must match the list's own notation exactly, letter case included.
    return -1;
}

template <typename T> T* deviceOf(const CDeviceListDlg& list, const QString& mac)
{
    // A device of another class gives null, so callers test the pointer before they build a dialog
    // on it.
    return dynamic_cast<T*>(list.model().device(rowOf(list, mac)));
}

// A dialog where the screen shows it whole, beside the host window.
void place(QWidget* dialog)
{
    dialog->move(60, 80);
    dialog->show();
}

// The dialogs of a DCP device that answers: its IP and name dialogs and the question before a
// reset.
void dcpDialogs(CEthDCPDevice& dcp, const QString& suffix)
{
    {
        CDCPIpConfigDlg ip(dcp);
        place(&ip);
        shoot(&ip, QStringLiteral("dialog-dcp-ip-") + suffix);
        // The DHCP part, with the client ID's field in use.
        ip.findChild<QWidget*>(QStringLiteral("dhcpMode"))->setFocus();
        QTest::keyClick(&ip, Qt::Key_D, Qt::AltModifier);
        auto* method = ip.findChild<QComboBox*>(QStringLiteral("method"));
        method->setCurrentIndex(method->findData(2));
        QMetaObject::invokeMethod(method, "activated", Q_ARG(int, method->currentIndex()));
        QTest::keyClick(&ip, Qt::Key_L, Qt::AltModifier);
        shoot(&ip, QStringLiteral("dialog-dcp-ip-dhcp-") + suffix);
        // A typed number above 255: the field's message.
        auto* address = ip.findChild<IpAddressEdit*>(QStringLiteral("ipAddress"));
        QTest::keyClick(&ip, Qt::Key_S, Qt::AltModifier);
        address->field(1)->setFocus();
        address->field(1)->selectAll();
        QTest::keyClicks(address->field(1), QStringLiteral("999"));
        settle(300);
    }
    {
        CDCPNameConfigDlg name(dcp);
        place(&name);
        shoot(&name, QStringLiteral("dialog-dcp-name-") + suffix);
        // A pasted name too long for the field: refused with the field's message.
        QApplication::clipboard()->setText(QString(241, QChar(u'a')));
        auto* field = name.findChild<QLineEdit*>(QStringLiteral("name"));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        settle(300);
    }
    // A device whose name this program set temporarily.
    dcp.nameTemporary = true;
    {
        CDCPNameConfigDlg name(dcp);
        place(&name);
        shoot(&name, QStringLiteral("dialog-dcp-name-temporary-") + suffix);
    }
    dcp.nameTemporary = false;
    // The question before a reset, as the list asks it.
    std::unique_ptr<QMessageBox> question(makeQuestionBox(
        nullptr, LoadText(TextId::FactoryResetQuestion)
                     .arg(dcp.macText(), DeviceListModel::nameColumnText(dcp.deviceName), dcp.ipText())));
    question->setProperty("shot", true);
    place(question.get());
    shoot(question.get(), QStringLiteral("question-reset-") + suffix);
}

void dialogs(CDeviceListDlg& list, const QString& suffix)
{
    auto* dcp = deviceOf<CEthDCPDevice>(list, QStringLiteral("00-0E-CF-10-00-01"));
    auto* quiet = deviceOf<CEthDCPDevice>(list, QStringLiteral("00-0E-CF-10-00-60"));
    auto* v1 = deviceOf<CEthVintrelDevice>(list, QStringLiteral("00-30-DE-00-00-01"));
    if (dcp) {
        dcpDialogs(*dcp, suffix);
    } else {
        std::fprintf(stderr, "dravon-shots: no DCP device 00-0E-CF-10-00-01\n");
    }
    if (quiet) {
        // A request that runs: the progress shows until Cancel.
        CDCPIpConfigDlg ip(*quiet);
        place(&ip);
        ip.findChild<IpAddressEdit*>(QStringLiteral("ipAddress"))->setText(QStringLiteral("10.1.0.91"));
        ip.findChild<QPushButton*>(QStringLiteral("ok"))->click();
        shoot(&ip, QStringLiteral("dialog-dcp-ip-running-") + suffix);
        ip.reject();
    }
    if (v1) {
        CEthVintrelCfgDlg ip(*v1);
        place(&ip);
        shoot(&ip, QStringLiteral("dialog-v1-ip-") + suffix);
    } else {
        std::fprintf(stderr, "dravon-shots: no V1 device 00-30-DE-00-00-01\n");
    }
    CDCPNetworkConfigDlg adapters;
    place(&adapters);
    shoot(&adapters, QStringLiteral("dialog-adapters-") + suffix);
    std::unique_ptr<QMessageBox> box(makeMessageBox(
        nullptr, LoadText(TextId::SetIpError) +
                     QStringLiteral("\n - %1 (0x30000000)").arg(LoadText(TextId::SetIpTimeExceeded))));
    box->setProperty("shot", true); // pictured here
    place(box.get());
    shoot(box.get(), QStringLiteral("message-") + suffix);
}

// The list after a dialog set a name temporarily: the mark in its cell and the status line.
void temporaryName(CDeviceListDlg& list, QWidget& host, const QString& suffix)
{
    auto* dcp = deviceOf<CEthDCPDevice>(list, QStringLiteral("00-0E-CF-10-00-01"));
    if (!dcp)
        return;
    dcp->nameTemporary = true;
    list.model().refreshNameAndAddress(rowOf(list, dcp->macText()));
    const DialogOutcome outcome{DialogOutcome::Kind::Taken, TextId::OutcomeNameTaken, dcp->macText(),
                                dcp->deviceName, true};
    list.setStatusLine([outcome] { return outcome.text(); });
    shoot(&host, QStringLiteral("list-temporary-name-") + suffix);
    dcp->nameTemporary = false;
    list.model().refreshNameAndAddress(rowOf(list, dcp->macText()));
}

// The export's file dialog, as the File menu of the host opens it.
void exportDialog(DeviceListWindow* window, const QString& suffix)
{
    QTimer::singleShot(600, window, [suffix] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            shoot(d, QStringLiteral("dialog-export-") + suffix);
            d->reject();
        }
    });
    window->exportDeviceList();
}

// The host's dialog, the control at its template size (353 x 160 dialog units).
DravonControlWidget* showHost(QWidget& host)
{
    host.setWindowTitle(QStringLiteral("KelmarApp"));
    auto* control = new DravonControlWidget(&host);
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(control);
    control->setMinimumSize(dluX(control, 353), dluY(control, 160));
    host.move(20, 20);
    host.show();
    settle(300);
    return control;
}

// A message box the control opens on its own is pictured, told and closed: nobody is
// there to press OK.
void closeUnaskedBoxes(QTimer& boxes)
{
    QObject::connect(&boxes, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("shot").toBool())
                continue;
            box->setProperty("shot", true);
            std::fprintf(stderr, "dravon-shots: message: %s\n", qPrintable(box->text()));
            shoot(box, QStringLiteral("message-unasked-%1").arg(g_written));
            box->accept();
        }
    });
    boxes.start(200);
}

// The list while the scan runs and once it ended; false: it did not end.
bool scanned(DeviceListWindow* window, QWidget& host, const QString& suffix)
{
    CDeviceListDlg& list = window->list();
    window->findChild<QPushButton*>(QStringLiteral("rescan"))->click();
    settle(900);
    shoot(&host, QStringLiteral("list-scanning-") + suffix);
    return waitUntil([&] { return !list.IsScanActive(); }, 30000);
}

// The tool tip of a row whose address another device uses.
void sharedAddressTip(DeviceListWindow* window, QWidget& host)
{
    const std::vector<SharedMark>& marks = window->sharedMarks();
    QTableView* table = window->table();
    for (size_t r = 0; r < marks.size(); ++r) {
        if (marks[r].ipSharedWith.isEmpty())
            continue;
        const QPoint at =
            table->visualRect(window->list().model().index(static_cast<int>(r), DeviceListModel::ColIp))
                .center();
        QHelpEvent tip(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &tip);
        shootScreen(host.frameGeometry().adjusted(0, 0, 200, 60), QStringLiteral("list-shared-address-en"));
        break;
    }
}

// The context menu of one device, from the Configure button.
void deviceMenu(DeviceListWindow* window, QWidget& host, const QString& mac, const QString& name)
{
    const int row = rowOf(window->list(), mac);
    if (row < 0)
        return;
    window->list().setSelectedRow(row);
    if (QMenu* menu = window->openDeviceMenu(DeviceListWindow::MenuSource::Button)) {
        shootScreen(host.frameGeometry().adjusted(0, 0, 330, 120), name);
        menu->close();
    }
}

// Sorted by name both ways, then by the address column again.
void sortedList(DeviceListWindow* window, QWidget& host)
{
    QTableView* table = window->table();
    emit table->horizontalHeader()->sectionClicked(DeviceListModel::ColName);
    shoot(&host, QStringLiteral("list-sorted-by-name-en"));
    emit table->horizontalHeader()->sectionClicked(DeviceListModel::ColName);
    shoot(&host, QStringLiteral("list-sorted-by-name-descending-en"));
    emit table->horizontalHeader()->sectionClicked(DeviceListModel::ColIp);
}

// Everything the dialogs and the list show in one language.
void dialogsAndList(DeviceListWindow* window, QWidget& host, const QString& suffix)
{
    dialogs(window->list(), suffix);
    temporaryName(window->list(), host, suffix);
    exportDialog(window, suffix);
}

// The English pictures; false: the first scan did not end.
bool englishShots(DeviceListWindow* window, QWidget& host)
{
    if (!scanned(window, host, QStringLiteral("en"))) {
        std::fprintf(stderr, "dravon-shots: the scan did not end\n");
        return false;
    }
    shoot(&host, QStringLiteral("list-en"));
    sharedAddressTip(window, host);
    for (const auto& [mac, name] :
         {std::pair{QStringLiteral("00-0E-CF-10-00-01"), QStringLiteral("menu-203-dcp-en")},
          std::pair{QStringLiteral("00-30-DE-00-00-01"), QStringLiteral("menu-203-v1-en")},
          std::pair{QStringLiteral("00-30-DE-00-01-01"), QStringLiteral("menu-215-v2-en")}})
        deviceMenu(window, host, mac, name);
    sortedList(window, host);
    dialogsAndList(window, host, QStringLiteral("en"));
    AboutDialog about;
    about.show();
    shoot(&about, QStringLiteral("dialog-about"));
    about.close();
    return true;
}

void germanShots(DravonControlWidget* control, DeviceListWindow* window, QWidget& host)
{
    control->SetLanguage(LCID_GERMAN);
    shoot(&host, QStringLiteral("list-de"));
    CDeviceListDlg& list = window->list();
    list.setSelectedRow(rowOf(list, QStringLiteral("00-0E-CF-10-00-01")));
    if (QMenu* menu = window->openDeviceMenu(DeviceListWindow::MenuSource::Button)) {
        shootScreen(host.frameGeometry().adjusted(0, 0, 330, 120), QStringLiteral("menu-203-dcp-de"));
        menu->close();
    }
    scanned(window, host, QStringLiteral("de"));
    dialogsAndList(window, host, QStringLiteral("de"));

    // Wider: the anchors at work.
    host.resize(host.width() + 300, host.height() + 80);
    shoot(&host, QStringLiteral("list-wide-de"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dravon-shots OUTDIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_out)) {
        std::fprintf(stderr, "dravon-shots: cannot make %s\n", argv[1]);
        return 1;
    }

    QWidget host;
    DravonControlWidget* control = showHost(host);
    QTimer boxes;
    closeUnaskedBoxes(boxes);

    control->setProperty("UsedProtocols", ProtoVintrel | ProtoDcp | ProtoVintrelV2);
    DeviceListWindow* window = control->listWindow();
    window->list().setRescanTimeout(3000);
    if (!englishShots(window, host))
        return 1;
    germanShots(control, window, host);
    return g_written > 0 ? 0 : 1;
}
