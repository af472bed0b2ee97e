#pragma once

#include "core/Protocol.h"
#include "host/CKelmar1.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QVBoxLayout;

namespace Kelmar
{
class IKelmarControlFactory;
}

namespace dravon
{

class SettingsStore;

struct KelmarDlgSetup {
    uint32_t language = 0;
    Kelmar::IKelmarControlFactory* factory = nullptr;
    // The program file's full path; empty when it could not be read.
    QString programFile;
    SettingsStore* settings = nullptr;
};

// The main window: the control filling it, and a menu bar for the protocols, the language,
// the DCP adapters, help and version information. Reads "ProtocolFilter" when made and writes
// it when destroyed; the menu shows what the control accepted, the stored filter changes only
// by the user's toggles.
class CKelmarDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr uint32_t kDefaultProtocols = ProtoVintrel | ProtoDcp;

    explicit CKelmarDlg(const KelmarDlgSetup& setup, QWidget* parent = nullptr);
    ~CKelmarDlg() override;

    uint32_t language() const { return m_language; }
    uint32_t stringOffset() const { return m_stringOffset; }
    uint32_t protocolMask() const { return m_protocolMask; }
    // What "ProtocolFilter" will hold.
    uint32_t storedProtocolFilter() const { return m_storedFilter; }
    // The number of the menu bar shown: 1100 English, 2100 German.
    uint32_t menuId() const { return m_menuId; }
    QMenuBar* menuBar() const { return m_menuBar; }
    // The entry of that command in the current menu bar; null when there is none.
    QAction* commandAction(uint32_t command) const;
    CKelmar1& control() { return m_control; }
    bool hasControl() const { return m_control.widget() != nullptr; }

    // Tells the control, then takes the language's texts and menu bar if the program has them.
    void ApplyLanguage(uint32_t lcid);
    void ToggleProtocol(uint32_t bit);
    void ShowHelp();
    void ShowAbout();
    void OnCommand(uint32_t command);
    // Check marks and enabling from the protocol mask and the language.
    void UpdateMenuState();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenuBar* BuildMenuBar(uint32_t menuId);
    void ReportFailedCall(const QString& member);

    uint32_t m_language;
    uint32_t m_stringOffset = 0;
    uint32_t m_menuId = 0;
    uint32_t m_protocolMask;
    uint32_t m_storedFilter;
    QString m_programFile;
    SettingsStore* m_settings;
    QVBoxLayout* m_layout;
    QMenuBar* m_menuBar = nullptr;
    CKelmar1 m_control;
};

} // namespace dravon
