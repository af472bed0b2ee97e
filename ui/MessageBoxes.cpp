#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace dravon
{

QMessageBox* makeMessageBox(QWidget* parent, const QString& text, MessageKind kind)
{
    const QMessageBox::Icon icon = kind == MessageKind::Information ? QMessageBox::Information
                                   : kind == MessageKind::Error     ? QMessageBox::Critical
                                                                    : QMessageBox::Warning;
    return new QMessageBox(icon, LoadText(IDS_APPLICATION_NAME), text, QMessageBox::Ok, parent);
}

void showMessageBox(QWidget* parent, const QString& text, MessageKind kind)
{
    const std::unique_ptr<QMessageBox> box(makeMessageBox(parent, text, kind));
    box->exec();
}

void showMessageBoxLater(QWidget* context, const QString& text, MessageKind kind)
{
    QTimer::singleShot(0, context, [context, text, kind] { showMessageBox(context, text, kind); });
}

} // namespace dravon
