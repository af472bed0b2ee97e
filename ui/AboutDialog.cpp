#include "ui/AboutDialog.h"

#include "strings/Language.h"
#include "ui/DialogUnits.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace dravon
{

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Dravon Control"));
    auto* icon = new QLabel(this);
    const int side = dluY(this, 20);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(side, side));
    auto* name = new QLabel(QStringLiteral("Dravon Control, Version 1.0"), this);
    auto* second = new QLabel(LoadText(IDS_CONTROL_TYPE_NAME), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setMinimumWidth(dluX(this, 50));
    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(name, 0, 1);
    grid->addWidget(second, 1, 1);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
    grid->setColumnMinimumWidth(1, dluX(this, 119));
    grid->setSizeConstraint(QLayout::SetFixedSize);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace dravon
