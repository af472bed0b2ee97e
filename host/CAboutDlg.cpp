#include "host/CAboutDlg.h"

#include "host/CKelmarDlg.h"
#include "host/HostResources.h"
#include "ui/DialogUnits.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#ifndef DRAVON_VERSION_TEXT
#error "the build stamps the version"
#endif
#ifndef DRAVON_COPYRIGHT_TEXT
#error "the build stamps the copyright"
#endif

namespace dravon
{

QString ProgramCopyrightText()
{
    return QStringLiteral("%1 %2\n%3")
        .arg(QString::fromLatin1(kProgramName), QStringLiteral(DRAVON_VERSION_TEXT),
             QString::fromUtf8(DRAVON_COPYRIGHT_TEXT));
}

CAboutDlg::CAboutDlg(CKelmarDlg& main)
    : QDialog(&main), m_versionLabel(new QLabel(this)),
      m_controlVersion(new QLabel(QStringLiteral("0.0.0.0"), this)), m_copyright(new QPlainTextEdit(this))
{
    const DialogUnits du(font());
    setWindowTitle(HostText(IDS_ABOUT_CAPTION + main.stringOffset()));

    auto* icon = new QLabel(this);
    icon->setPixmap(main.windowIcon().pixmap(du.x(21), du.x(21)));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_versionLabel->setText(HostText(IDS_ABOUT_VERSION + main.stringOffset()));
    if (const auto version = main.control().GetVersion())
        m_controlVersion->setText(*version);
    m_controlVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_copyright->setReadOnly(true);
    m_copyright->setPlainText(ProgramCopyrightText());
    m_copyright->setMinimumSize(du.size(247, 30));
    m_copyright->setMaximumHeight(du.y(30) + du.y(12));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(du.x(7), du.y(7), du.x(7), du.y(7));
    grid->setHorizontalSpacing(du.x(4));
    grid->setVerticalSpacing(du.y(4));
    grid->addWidget(icon, 0, 0, 2, 1);
    grid->addWidget(m_versionLabel, 0, 1, Qt::AlignTop);
    grid->addWidget(m_controlVersion, 0, 2, Qt::AlignTop);
    grid->setColumnStretch(2, 1);
    grid->setRowMinimumHeight(1, du.y(14));
    grid->addWidget(m_copyright, 2, 0, 1, 3);
    grid->addWidget(buttons, 3, 0, 1, 3);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::versionLabel() const
{
    return m_versionLabel->text();
}

QString CAboutDlg::controlVersion() const
{
    return m_controlVersion->text();
}

QString CAboutDlg::copyright() const
{
    return m_copyright->toPlainText();
}

} // namespace dravon
