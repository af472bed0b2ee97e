#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QTimer>

namespace dravon
{

void showMessageBox(QWidget* parent, const QString& text, MessageKind kind)
{
    const QMessageBox::Icon icon = kind == MessageKind::Information ? QMessageBox::Information
                                   : kind == MessageKind::Error     ? QMessageBox::Critical
                                                                    : QMessageBox::Warning;
    QMessageBox box(icon, LoadText(IDS_APPLICATION_NAME), text, QMessageBox::Ok, parent);
    box.exec();
}

void showMessageBoxLater(QWidget* context, const QString& text, MessageKind kind)
{
    QTimer::singleShot(0, context, [context, text, kind] { showMessageBox(context, text, kind); });
}

} // namespace dravon
