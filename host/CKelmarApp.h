#pragma once

#include "host/KelmarControlLoader.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace dravon
{

class CKelmarDlg;
class SettingsStore;

// What the program learns from the system before it starts.
struct HostEnvironment {
    // Full path of the program file; empty when it could not be read.
    QString programFile;
    uint32_t userDefaultLcid = 1033;
    // The program's user store ("Language", "ProtocolFilter").
    SettingsStore* settings = nullptr;
    // Started with raised privileges: the control's files must be root's.
    bool privileged = false;

    static HostEnvironment FromRunningProgram();
};

// The user's default LCID from the locale; only 1031 (German, Germany) chooses German.
uint32_t UserDefaultLcid(const QLocale& locale);

// The program: chooses the language from the command line or the settings, finds the control,
// runs the main window and stores the language and the protocols when it closes.
class CKelmarApp
{
public:
    explicit CKelmarApp(HostEnvironment environment);
    ~CKelmarApp();
    CKelmarApp(const CKelmarApp&) = delete;
    CKelmarApp& operator=(const CKelmarApp&) = delete;

    // args without the program itself. Makes the main window (not yet shown); false after a
    // message when the control could not be had.
    bool InitInstance(const QStringList& args);
    // After the main window closed: "Language" unless the command line gave it, then the
    // window goes and writes "ProtocolFilter".
    void ExitInstance();
    // InitInstance, the main window modal until it closes, ExitInstance. 0, or 1 without control.
    int Run(const QStringList& args);

    uint32_t language() const { return m_language; }
    CKelmarDlg* mainDialog() const { return m_dialog.get(); }

private:
    HostEnvironment m_environment;
    bool m_languageGiven = false;
    uint32_t m_language = 0;
    KelmarControlLoader m_loader;
    std::unique_ptr<CKelmarDlg> m_dialog;
};

} // namespace dravon
