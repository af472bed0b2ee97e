#include "ui/DialogButtons.h"

#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/DialogUnits.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpacerItem>

namespace dravon
{

QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel)
{
    auto* box = new QDialogButtonBox(dialog);
    ok = box->addButton(LoadText(TextId::Ok), QDialogButtonBox::AcceptRole);
    cancel = box->addButton(LoadText(TextId::Cancel), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    ok->setDefault(true);
    // With an average character width of 7 pixels, 50 units give (350 + 2) / 4 = 88 pixels.
    for (QPushButton* b : {ok, cancel})
        b->setMinimumWidth(dluX(dialog, 50));
    return box;
}

QSpacerItem* TitleRoom(const QDialog* dialog)
{
    QFont bold = dialog->font();
    bold.setBold(true);
    const QFontMetrics title(bold);
    // The icon, three buttons and the frame's padding take about seven lines' height.
    const int width = title.horizontalAdvance(dialog->windowTitle()) + 7 * title.height();
    return new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

} // namespace dravon
