#include "host/CKelmarApp.h"

#include "host/CKelmarCommandlineInfo.h"
#include "host/CKelmarDlg.h"
#include "host/HostMessage.h"
#include "host/HostPaths.h"
#include "host/HostResources.h"
#include "host/HostSettings.h"
#include "platform/PrivilegedRun.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>

namespace dravon
{

HostEnvironment HostEnvironment::FromRunningProgram()
{
    HostEnvironment environment;
    environment.programFile = QCoreApplication::applicationFilePath();
    environment.userDefaultLcid = UserDefaultLcid(QLocale::system());
    environment.settings = &SettingsStore::user(ProfileName(environment.programFile));
    environment.privileged = RunsWithRaisedPrivileges();
    return environment;
}

uint32_t UserDefaultLcid(const QLocale& locale)
{
    static const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        uint32_t lcid;
    } known[] = {
        {QLocale::German, QLocale::Germany, 1031},        {QLocale::German, QLocale::Switzerland, 2055},
        {QLocale::German, QLocale::Austria, 3079},        {QLocale::German, QLocale::Luxembourg, 4103},
        {QLocale::German, QLocale::Liechtenstein, 5127},  {QLocale::English, QLocale::UnitedStates, 1033},
        {QLocale::English, QLocale::UnitedKingdom, 2057},
    };
    for (const auto& entry : known) {
        if (entry.language == locale.language() && entry.territory == locale.territory())
            return entry.lcid;
    }
    // Any other locale: only "is it 1031" matters, and it is not.
    return 1033;
}

CKelmarApp::CKelmarApp(HostEnvironment environment)
    : m_environment(std::move(environment)), m_loader(m_environment.privileged)
{
}

CKelmarApp::~CKelmarApp() = default;

bool CKelmarApp::InitInstance(const QStringList& args)
{
    CKelmarCommandlineInfo info(m_environment.userDefaultLcid);
    info.ParseCommandLine(args);
    m_languageGiven = info.languageGiven();
    const uint32_t chosen = m_languageGiven ? info.language()
                                            : ReadHostSetting(*m_environment.settings, kSettingLanguage,
                                                              m_environment.userDefaultLcid);
    m_language = chosen == LCID_HOST_GERMAN ? LCID_HOST_GERMAN : LCID_HOST_ENGLISH;
    const uint32_t offset = FindHostLanguage(m_language)->stringOffset;

    const QString dataDir = ProgramDataDir(m_environment.programFile);
    if (dataDir.isEmpty()) {
        ShowHostMessage(nullptr, HostText(IDS_ERROR_PROGRAM_PATH + offset));
        return false;
    }
    if (!m_loader.Load(dataDir + u'/' + QString::fromLatin1(kManifestFileName))) {
        ShowHostMessage(nullptr, ControlLoadErrorText(m_loader.error(), offset));
        return false;
    }
    m_dialog = std::make_unique<CKelmarDlg>(
        KelmarDlgSetup{m_language, m_loader.factory(), m_environment.programFile, m_environment.settings});
    if (!m_dialog->hasControl()) {
        m_dialog.reset();
        ShowHostMessage(nullptr,
                        ControlLoadErrorText({m_loader.pluginFile(), IDS_PLUGIN_NO_CONTROL, {}}, offset));
        return false;
    }
    return true;
}

void CKelmarApp::ExitInstance()
{
    if (!m_dialog)
        return;
    m_language = m_dialog->language();
    if (!m_languageGiven)
        WriteHostSetting(*m_environment.settings, kSettingLanguage, m_language);
    m_dialog.reset();
}

int CKelmarApp::Run(const QStringList& args)
{
    if (!InitInstance(args))
        return 1;
    m_dialog->exec();
    ExitInstance();
    return 0;
}

} // namespace dravon
