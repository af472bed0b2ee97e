#include "host/CKelmarDlg.h"

#include "host/CAboutDlg.h"
#include "host/HostMessage.h"
#include "host/HostPaths.h"
#include "host/HostResources.h"
#include "host/HostSettings.h"
#include "platform/SettingsStore.h"
#include "ui/DialogUnits.h"

#include <kelmar/KelmarPlugin.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

// The icon lives in the host library's resources, which a static library does not register
// by itself.
static void InitHostResources()
{
    Q_INIT_RESOURCE(kelmarapp);
}

namespace dravon
{

namespace
{

constexpr const char* kCommandProperty = "hostCommand";

void AddItems(QWidget* menu, const std::vector<HostMenuItem>& items, CKelmarDlg* dialog)
{
    for (const HostMenuItem& item : items) {
        if (!item.popup.empty()) {
            auto* popup = new QMenu(item.text, menu);
            QObject::connect(popup, &QMenu::aboutToShow, dialog, &CKelmarDlg::UpdateMenuState);
            AddItems(popup, item.popup, dialog);
            if (auto* bar = qobject_cast<QMenuBar*>(menu))
                bar->addMenu(popup);
            else
                static_cast<QMenu*>(menu)->addMenu(popup);
        } else if (item.command == 0) {
            static_cast<QMenu*>(menu)->addSeparator();
        } else {
            auto* action = new QAction(item.text, menu);
            action->setProperty(kCommandProperty, item.command);
            menu->addAction(action);
            const uint32_t command = item.command;
            QObject::connect(action, &QAction::triggered, dialog,
                             [dialog, command] { dialog->OnCommand(command); });
        }
    }
}

} // namespace

CKelmarDlg::CKelmarDlg(const KelmarDlgSetup& setup, QWidget* parent)
    : QDialog(parent), m_language(setup.language),
      m_protocolMask(ReadHostSetting(*setup.settings, kSettingProtocolFilter, kDefaultProtocols)),
      m_storedFilter(m_protocolMask), m_programFile(setup.programFile), m_settings(setup.settings),
      m_layout(new QVBoxLayout(this)),
      m_control(*setup.factory, this, [this](const QString& member) { ReportFailedCall(member); })
{
    // The main window of the program: minimize, no maximize, resizable.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Dravon"));
    InitHostResources();
    setWindowIcon(QIcon(QStringLiteral(":/kelmarapp/kelmarapp.svg")));

    const DialogUnits du(font());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_layout->addWidget(line);
    auto* area = new QVBoxLayout;
    // The control keeps its distance to every edge while the window is resized.
    area->setContentsMargins(du.x(7), du.y(7), du.x(369 - 7 - 355), du.y(230 - 7 - 212));
    if (m_control.widget() != nullptr)
        area->addWidget(m_control.widget(), 1);
    m_layout->addLayout(area, 1);
    // The template's size, or more where the list needs it to show every column readably; the
    // size and place the user left are taken back.
    const QSize room = screen() ? screen()->availableSize() * 9 / 10 : QSize(1200, 900);
    resize(du.size(369, 230).expandedTo(sizeHint()).boundedTo(room));
    if (const auto geometry =
            m_settings->value(QStringLiteral("Settings"), QString::fromLatin1(kSettingWindowGeometry)))
        restoreGeometry(QByteArray::fromBase64(geometry->toString().toLatin1()));

    ApplyLanguage(m_language);
    // What the control accepted is what the menu shows. The user's stored choice stays: a start
    // without the capture capability must not switch DCP off for every later start.
    if (m_control.widget() != nullptr && m_control.SetUsedProtocols(m_protocolMask)) {
        if (const auto accepted = m_control.GetUsedProtocols())
            m_protocolMask = *accepted;
    }
}

CKelmarDlg::~CKelmarDlg()
{
    // A window without a control never showed a choice: nothing to keep.
    if (hasControl()) {
        WriteHostSetting(*m_settings, kSettingProtocolFilter, m_storedFilter);
        m_settings->setValue(QStringLiteral("Settings"), QString::fromLatin1(kSettingWindowGeometry),
                             QString::fromLatin1(saveGeometry().toBase64()));
    }
}

QMenuBar* CKelmarDlg::BuildMenuBar(uint32_t menuId)
{
    auto* bar = new QMenuBar(this);
    AddItems(bar, HostMenu(menuId), this);
    return bar;
}

QAction* CKelmarDlg::commandAction(uint32_t command) const
{
    if (m_menuBar == nullptr)
        return nullptr;
    const auto actions = m_menuBar->findChildren<QAction*>();
    for (QAction* action : actions) {
        if (action->property(kCommandProperty).toUInt() == command)
            return action;
    }
    return nullptr;
}

void CKelmarDlg::ApplyLanguage(uint32_t lcid)
{
    m_control.SetLanguage(lcid);
    if (const HostLanguage* language = FindHostLanguage(lcid)) {
        m_language = language->lcid;
        m_stringOffset = language->stringOffset;
    }
    // The whole menu bar is replaced, so no entry keeps a text of the other language. The old
    // one goes later: the command that switched the language is still running in one of its menus.
    QMenuBar* old = m_menuBar;
    m_menuId = 1100 + m_stringOffset;
    m_menuBar = BuildMenuBar(m_menuId);
    m_layout->setMenuBar(m_menuBar);
    if (old != nullptr) {
        old->hide();
        old->deleteLater();
    }
    UpdateMenuState();
}

void CKelmarDlg::ToggleProtocol(uint32_t bit)
{
    const uint32_t wanted = m_protocolMask ^ bit;
    if (!m_control.SetUsedProtocols(wanted))
        return;
    // The control may refuse a protocol; the menu shows what it took, and the stored filter
    // takes the toggled protocol as the control took it, the others as the user left them.
    if (const auto accepted = m_control.GetUsedProtocols()) {
        m_protocolMask = *accepted;
        m_storedFilter = (m_storedFilter & ~bit) | (*accepted & bit);
    }
}

void CKelmarDlg::UpdateMenuState()
{
    const struct {
        uint32_t command;
        bool checked;
    } marks[] = {
        {ID_PROTOCOL_VINTREL, (m_protocolMask & ProtoVintrel) != 0},
        {ID_PROTOCOL_DCP, (m_protocolMask & ProtoDcp) != 0},
        {ID_PROTOCOL_VINTREL_V2, (m_protocolMask & ProtoVintrelV2) != 0},
        {ID_LANGUAGE_ENGLISH, m_language == LCID_HOST_ENGLISH},
        {ID_LANGUAGE_GERMAN, m_language == LCID_HOST_GERMAN},
    };
    for (const auto& mark : marks) {
        if (QAction* action = commandAction(mark.command)) {
            action->setCheckable(true);
            action->setChecked(mark.checked);
        }
    }
    if (QAction* action = commandAction(ID_DCP_CONFIGURATION))
        action->setEnabled((m_protocolMask & ProtoDcp) != 0);
}

void CKelmarDlg::OnCommand(uint32_t command)
{
    switch (command) {
    case ID_QUIT:
        accept();
        break;
    case ID_EXPORT_DEVICE_LIST:
        m_control.ExportDeviceList();
        break;
    case ID_PROTOCOL_VINTREL:
        ToggleProtocol(ProtoVintrel);
        break;
    case ID_PROTOCOL_DCP:
        ToggleProtocol(ProtoDcp);
        break;
    case ID_PROTOCOL_VINTREL_V2:
        ToggleProtocol(ProtoVintrelV2);
        break;
    case ID_LANGUAGE_ENGLISH:
        ApplyLanguage(LCID_HOST_ENGLISH);
        break;
    case ID_LANGUAGE_GERMAN:
        ApplyLanguage(LCID_HOST_GERMAN);
        break;
    case ID_DCP_CONFIGURATION:
        m_control.ShowDCPConfigDialog();
        break;
    case ID_HELP:
        ShowHelp();
        break;
    case ID_APP_ABOUT:
        ShowAbout();
        break;
    default:
        break;
    }
}

void CKelmarDlg::ShowHelp()
{
    const QString dataDir = ProgramDataDir(m_programFile);
    if (dataDir.isEmpty()) {
        ShowHostMessage(this, HostText(IDS_ERROR_PROGRAM_PATH + m_stringOffset));
        return;
    }
    const HostLanguage* language = FindHostLanguage(m_language);
    const QString file =
        dataDir + u'/' +
        QString::fromLatin1(language != nullptr ? language->helpFile
                                                : FindHostLanguage(LCID_HOST_ENGLISH)->helpFile);
    if (!QFileInfo(file).isFile()) {
        ShowHostMessage(this, HostText(IDS_ERROR_HELP_NOT_FOUND + m_stringOffset));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        ShowHostMessage(this, HostText(IDS_ERROR_NO_BROWSER + m_stringOffset).arg(file));
}

void CKelmarDlg::ShowAbout()
{
    CAboutDlg about(*this);
    about.exec();
}

void CKelmarDlg::ReportFailedCall(const QString& member)
{
    ShowHostMessage(this, HostText(IDS_ERROR_DISPATCH + m_stringOffset).arg(member));
}

void CKelmarDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter would press the default button and Escape would reject: neither may close the
    // program's only window. Widgets inside still see the keys first.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace dravon
