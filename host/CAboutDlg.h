#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace dravon
{

class CKelmarDlg;

// Version information: the control's version and the program's own version and copyright
// as the build stamped them, in the main window's language at the time it is made.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(CKelmarDlg& main);

    QString versionLabel() const;
    QString controlVersion() const;
    QString copyright() const;

private:
    QLabel* m_versionLabel;
    QLabel* m_controlVersion;
    QPlainTextEdit* m_copyright;
};

// The program's own version and copyright lines.
QString ProgramCopyrightText();

} // namespace dravon
