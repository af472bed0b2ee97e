#include "ui/MessageBoxes.h"

#include "strings/Language.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace dravon
{

void showMessageBox(QWidget* parent, const QString& text, BoxKind kind)
{
    const QMessageBox::Icon icon = kind == BoxKind::Information ? QMessageBox::Information
                                   : kind == BoxKind::Error     ? QMessageBox::Critical
                                                                : QMessageBox::Warning;
    QMessageBox box(icon, LoadText(IDS_APPLICATION_NAME), text, QMessageBox::Ok, parent);
    box.exec();
}

void showMessageBoxLater(QWidget* context, const QString& text, BoxKind kind)
{
    QTimer::singleShot(0, context, [context, text, kind] { showMessageBox(context, text, kind); });
}

} // namespace dravon
