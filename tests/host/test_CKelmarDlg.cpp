#include "HostTestSupport.h"
#include "host/CAboutDlg.h"
#include "host/CKelmarDlg.h"
#include "host/HostResources.h"
#include "platform/SettingsStore.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace dravon;
using dravon::test::FakeCalls;

namespace
{

class MainWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_loader.Load(m_install.manifest()))
            << ControlLoadErrorText(m_loader.error(), 0).toStdString();
    }

    std::unique_ptr<CKelmarDlg> Make(uint32_t language = LCID_HOST_ENGLISH, QString programFile = {})
    {
        if (programFile.isNull())
            programFile = m_install.programFile();
        return std::make_unique<CKelmarDlg>(
            KelmarDlgSetup{language, m_loader.factory(), programFile, &m_settings});
    }

    // What the user sees when the popup holding that command opens.
    static QAction* Opened(CKelmarDlg& dialog, uint32_t command)
    {
        QAction* action = dialog.commandAction(command);
        auto* menu = action != nullptr ? qobject_cast<QMenu*>(action->parent()) : nullptr;
        if (menu != nullptr) {
            menu->popup(QPoint(10, 10));
            menu->hide();
        }
        return action;
    }
    static bool Checked(CKelmarDlg& dialog, uint32_t command) { return Opened(dialog, command)->isChecked(); }

    // Chooses the entry with the mouse in its opened popup, as a person does.
    static void Click(CKelmarDlg& dialog, uint32_t command)
    {
        QAction* action = dialog.commandAction(command);
        auto* menu = qobject_cast<QMenu*>(action->parent());
        menu->popup(dialog.mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    static QStringList MenuTitles(const CKelmarDlg& dialog)
    {
        QStringList titles;
        for (QAction* action : dialog.menuBar()->actions())
            titles << action->text();
        return titles;
    }

    uint32_t StoredProtocolFilter() const
    {
        return QSettings(m_install.settingsFile(), QSettings::IniFormat)
            .value("Settings/ProtocolFilter")
            .toUInt();
    }

    test::FakeInstall m_install;
    KelmarControlLoader m_loader{false};
    SettingsStore m_settings{m_install.settingsFile()};
    test::MessageRecorder m_messages;
};

TEST_F(MainWindow, WithoutStoredValuesScansVintrelAndDcpWithTheConfigurationEnabled)
{
    auto dialog = Make();
    EXPECT_EQ(dialog->protocolMask(), 3u);
    EXPECT_TRUE(Checked(*dialog, ID_PROTOCOL_VINTREL));
    EXPECT_TRUE(Checked(*dialog, ID_PROTOCOL_DCP));
    EXPECT_FALSE(Checked(*dialog, ID_PROTOCOL_VINTREL_V2));
    EXPECT_TRUE(Opened(*dialog, ID_DCP_CONFIGURATION)->isEnabled());
    EXPECT_TRUE(Checked(*dialog, ID_LANGUAGE_ENGLISH));
    EXPECT_FALSE(Checked(*dialog, ID_LANGUAGE_GERMAN));
    EXPECT_EQ(dialog->menuId(), 1100u);
    EXPECT_EQ(MenuTitles(*dialog), QStringList({"&File", "&Options", "&?"}));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Dravon"));
    EXPECT_TRUE(FakeCalls(dialog->control().widget()).contains(QStringLiteral("put UsedProtocols 3")));
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

TEST_F(MainWindow, SwitchingDcpOffDisablesItsConfigurationAndStoresOneAtTheEnd)
{
    auto dialog = Make();
    dialog->commandAction(ID_PROTOCOL_DCP)->trigger();
    EXPECT_FALSE(Checked(*dialog, ID_PROTOCOL_DCP));
    EXPECT_TRUE(Checked(*dialog, ID_PROTOCOL_VINTREL));
    EXPECT_FALSE(Opened(*dialog, ID_DCP_CONFIGURATION)->isEnabled());
    dialog.reset();
    EXPECT_EQ(StoredProtocolFilter(), 1u);
}

TEST_F(MainWindow, AProtocolTheControlRefusesKeepsItsMarkOff)
{
    auto dialog = Make();
    QWidget* control = dialog->control().widget();
    control->setProperty("refusedBits", 4u);
    dialog->commandAction(ID_PROTOCOL_VINTREL_V2)->trigger();
    const QStringList calls = FakeCalls(control);
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls.mid(calls.size() - 2), QStringList({"put UsedProtocols 7", "get UsedProtocols"}));
    EXPECT_EQ(dialog->protocolMask(), 3u);
    EXPECT_FALSE(Checked(*dialog, ID_PROTOCOL_VINTREL_V2));
    dialog.reset();
    EXPECT_EQ(StoredProtocolFilter(), 3u);
}

TEST_F(MainWindow, AProtocolRefusedAtStartIsShownOffButStaysStored)
{
    // As a start without the capture capability: the control takes 1 of the stored 3.
    qputenv("DRAVON_FAKE_REFUSED_BITS", "2");
    auto dialog = Make();
    qunsetenv("DRAVON_FAKE_REFUSED_BITS");
    EXPECT_EQ(dialog->protocolMask(), 1u);
    EXPECT_FALSE(Checked(*dialog, ID_PROTOCOL_DCP));
    EXPECT_TRUE(Checked(*dialog, ID_PROTOCOL_VINTREL));
    dialog.reset();
    EXPECT_EQ(StoredProtocolFilter(), 3u);

    // A toggle of another protocol stores that one and still leaves DCP as the user chose it.
    qputenv("DRAVON_FAKE_REFUSED_BITS", "2");
    dialog = Make();
    qunsetenv("DRAVON_FAKE_REFUSED_BITS");
    dialog->commandAction(ID_PROTOCOL_VINTREL_V2)->trigger();
    EXPECT_EQ(dialog->protocolMask(), 5u);
    dialog.reset();
    EXPECT_EQ(StoredProtocolFilter(), 7u);
}

TEST_F(MainWindow, TheWindowOpensAtTheSizeTheUserLeftIt)
{
    auto dialog = Make();
    const QSize first = dialog->size();
    const QSize wanted = first + QSize(123, 45);
    dialog->show();
    dialog->resize(wanted);
    QCoreApplication::processEvents();
    dialog.reset();
    dialog = Make();
    EXPECT_EQ(dialog->size(), wanted);
}

TEST_F(MainWindow, AStoredFilterReachesTheControlAndTheMenu)
{
    m_settings.setValue(QStringLiteral("Settings"), QStringLiteral("ProtocolFilter"), 4u);
    auto dialog = Make();
    EXPECT_TRUE(FakeCalls(dialog->control().widget()).contains(QStringLiteral("put UsedProtocols 4")));
    EXPECT_TRUE(Checked(*dialog, ID_PROTOCOL_VINTREL_V2));
    EXPECT_FALSE(Checked(*dialog, ID_PROTOCOL_DCP));
    EXPECT_FALSE(Opened(*dialog, ID_DCP_CONFIGURATION)->isEnabled());
}

TEST_F(MainWindow, GermanReplacesTheWholeMenuBarAndTellsTheControl)
{
    auto dialog = Make();
    dialog->show();
    QPointer<QMenuBar> english = dialog->menuBar();
    Click(*dialog, ID_LANGUAGE_GERMAN);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(english.isNull());
    EXPECT_EQ(dialog->menuId(), 2100u);
    EXPECT_EQ(dialog->language(), LCID_HOST_GERMAN);
    EXPECT_EQ(MenuTitles(*dialog), QStringList({"&Datei", "&Optionen", "&?"}));
    EXPECT_EQ(dialog->commandAction(ID_DCP_CONFIGURATION)->text(), QStringLiteral("&DCP Konfiguration..."));
    EXPECT_EQ(dialog->commandAction(ID_APP_ABOUT)->text(), QStringLiteral("&Über..."));
    EXPECT_TRUE(Checked(*dialog, ID_LANGUAGE_GERMAN));
    EXPECT_FALSE(Checked(*dialog, ID_LANGUAGE_ENGLISH));
    const QStringList calls = FakeCalls(dialog->control().widget());
    EXPECT_EQ(calls.filter(QStringLiteral("SetLanguage")),
              QStringList({"IKelmarBase SetLanguage 1033", "IKelmarBase SetLanguage 1031"}));

    QString caption, label, version, copyright;
    QTimer::singleShot(0, dialog.get(), [&] {
        auto* about = dialog->findChild<CAboutDlg*>();
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        label = about->versionLabel();
        version = about->controlVersion();
        copyright = about->copyright();
        about->accept();
    });
    dialog->commandAction(ID_APP_ABOUT)->trigger();
    EXPECT_EQ(caption, QString::fromUtf8(" Über Dravon"));
    EXPECT_EQ(label, QStringLiteral("Version:"));
    EXPECT_EQ(version, QStringLiteral("3.0.10.2936"));
    EXPECT_EQ(copyright, ProgramCopyrightText());
    EXPECT_TRUE(copyright.contains(QStringLiteral(DRAVON_VERSION_TEXT)));
}

TEST_F(MainWindow, ALanguageWithoutTextsIsPassedOnButChangesNothingHere)
{
    auto dialog = Make();
    dialog->ApplyLanguage(1036);
    EXPECT_EQ(dialog->language(), LCID_HOST_ENGLISH);
    EXPECT_EQ(dialog->menuId(), 1100u);
    EXPECT_TRUE(
        FakeCalls(dialog->control().widget()).contains(QStringLiteral("IKelmarBase SetLanguage 1036")));
}

TEST_F(MainWindow, OnlyTheListedMembersOfTheControlAreUsed)
{
    auto dialog = Make();
    QTimer::singleShot(0, dialog.get(), [&] { dialog->findChild<CAboutDlg*>()->accept(); });
    for (uint32_t command : {ID_PROTOCOL_VINTREL, ID_PROTOCOL_VINTREL_V2, ID_LANGUAGE_GERMAN,
                             ID_DCP_CONFIGURATION, ID_APP_ABOUT, ID_LANGUAGE_ENGLISH, ID_EXPORT_DEVICE_LIST})
        dialog->commandAction(command)->trigger();
    const QStringList calls = FakeCalls(dialog->control().widget());
    EXPECT_TRUE(calls.contains(QStringLiteral("ShowDCPConfigDialog")));
    EXPECT_TRUE(calls.contains(QStringLiteral("GetVersion")));
    const QRegularExpression allowed(
        QStringLiteral("^(put UsedProtocols \\d+|get UsedProtocols|GetVersion|ShowDCPConfigDialog|"
                       "ExportDeviceList|IKelmarBase SetLanguage \\d+)$"));
    for (const QString& call : calls)
        EXPECT_TRUE(allowed.match(call).hasMatch()) << call.toStdString();
}

TEST_F(MainWindow, TheFileMenuExportsTheDeviceListThroughTheControlInEitherLanguage)
{
    const struct {
        uint32_t language;
        const char* text;
    } cases[] = {{LCID_HOST_ENGLISH, "&Export device list..."},
                 {LCID_HOST_GERMAN, "Geräteliste &exportieren..."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language);
        auto dialog = Make(c.language);
        dialog->show();
        QAction* exportEntry = Opened(*dialog, ID_EXPORT_DEVICE_LIST);
        ASSERT_NE(exportEntry, nullptr) << c.language;
        EXPECT_EQ(exportEntry->text(), QString::fromUtf8(c.text));
        EXPECT_TRUE(exportEntry->isEnabled());
        // The first entry of the File menu, Quit after it.
        const QList<QAction*> entries = qobject_cast<QMenu*>(exportEntry->parent())->actions();
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries[0], exportEntry);
        EXPECT_EQ(entries[2], dialog->commandAction(ID_QUIT));
        Click(*dialog, ID_EXPORT_DEVICE_LIST);
        EXPECT_EQ(FakeCalls(dialog->control().widget()).filter(QStringLiteral("Export")),
                  QStringList({"ExportDeviceList"}));
    }
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

TEST_F(MainWindow, EnterAndEscapeDoNotCloseTheWindow)
{
    auto dialog = Make();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* field = dialog->control().widget()->findChild<QLineEdit*>(QStringLiteral("fakeField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    for (QWidget* target : {static_cast<QWidget*>(field), static_cast<QWidget*>(dialog.get())}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(dialog->isVisible()) << key;
        }
    }
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_EQ(field->text(), QStringLiteral("x"));
}

TEST_F(MainWindow, TheControlFollowsEveryEdgeWhenTheWindowIsResized)
{
    auto dialog = Make();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QWidget* control = dialog->control().widget();
    const QRect before = control->geometry();
    const QSize window = dialog->size();
    dialog->resize(window + QSize(120, 90));
    QCoreApplication::processEvents();
    const QRect after = control->geometry();
    EXPECT_EQ(after.topLeft(), before.topLeft());
    EXPECT_EQ(after.size(), before.size() + QSize(120, 90));
}

// Records what the desktop would have opened.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(MainWindow, HelpOpensThePageOfTheLanguageOrSaysWhyNot)
{
    const struct {
        const char* name;
        uint32_t language;
        bool programPathKnown;
        const char* present; // help page beside the program, or nullptr
        const char* opened;  // page opened, or nullptr
        const char* message; // message shown, or nullptr
    } cases[] = {
        {"English page", LCID_HOST_ENGLISH, true, "Kelmar_en.html", "Kelmar_en.html", nullptr},
        {"German page", LCID_HOST_GERMAN, true, "Kelmar_de.html", "Kelmar_de.html", nullptr},
        {"English missing", LCID_HOST_ENGLISH, true, "Kelmar_de.html", nullptr, "Help file not found!"},
        {"German missing", LCID_HOST_GERMAN, true, nullptr, nullptr, "Hilfedatei nicht gefunden!"},
        {"no program path", LCID_HOST_ENGLISH, false, "Kelmar_en.html", nullptr,
         "Error reading program path information!"},
        {"no program path, German", LCID_HOST_GERMAN, false, "Kelmar_de.html", nullptr,
         "Fehler beim Lesen der Programm-Pfad Information!"},
    };
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    for (const auto& c : cases) {
        test::FakeInstall install;
        if (c.present != nullptr)
            install.writeHelp(QString::fromLatin1(c.present));
        m_messages.texts.clear();
        recorder.urls.clear();
        auto dialog = std::make_unique<CKelmarDlg>(
            KelmarDlgSetup{c.language, m_loader.factory(),
                           c.programPathKnown ? install.programFile() : QString(), &m_settings});
        dialog->commandAction(ID_HELP)->trigger();
        if (c.opened != nullptr) {
            ASSERT_EQ(recorder.urls.size(), 1) << c.name;
            EXPECT_EQ(recorder.urls[0],
                      QUrl::fromLocalFile(install.dataDir() + u'/' + QString::fromLatin1(c.opened)))
                << c.name;
        } else {
            EXPECT_TRUE(recorder.urls.isEmpty()) << c.name;
        }
        EXPECT_EQ(m_messages.texts,
                  c.message != nullptr ? QStringList{QString::fromUtf8(c.message)} : QStringList{})
            << c.name;
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST(HelpPages, EachLanguageDescribesTheProgramItsWindowsAndRunningWithoutRoot)
{
    const struct {
        const char* file;
        QStringList mentions;
    } pages[] = {
        {"Kelmar_en.html",
         {"KelmarApp", "Search Devices", "IP Configuration", "Name Configuration", "DCP Configuration",
          "Set Properties", "About", "dravon scan", "cap_net_raw", "-i1031"}},
        {"Kelmar_de.html",
         {"KelmarApp", "Geräte suchen", "IP Konfiguration", "Namenskonfiguration", "DCP Konfiguration",
          "Properties setzen", "Über", "dravon scan", "cap_net_raw", "-i1031"}},
    };
    for (const auto& page : pages) {
        QFile file(QStringLiteral(HOST_SOURCE_DIR "/help/") + QString::fromLatin1(page.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.file;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString& mention : page.mentions)
            EXPECT_TRUE(text.contains(mention)) << page.file << ": " << mention.toStdString();
    }
}

} // namespace

#include "test_CKelmarDlg.moc"
