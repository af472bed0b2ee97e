#include "ui/MessageBoxes.h"

#include "core/SharedAddresses.h"
#include "strings/TextIds.h"

#include <QAbstractButton>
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
    auto* box = new QMessageBox(icon, LoadText(IDS_APPLICATION_NAME), text, QMessageBox::Ok, parent);
    // Device names reach these texts: they are never markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

void showMessageBox(QWidget* parent, const QString& text, MessageKind kind)
{
    const std::unique_ptr<QMessageBox> box(makeMessageBox(parent, text, kind));
    box->exec();
    // The window it spoke about takes the keys again, with the focus where the caller puts it.
    if (parent && parent->isVisible())
        parent->window()->activateWindow();
}

bool askYesNo(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, LoadText(IDS_APPLICATION_NAME), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("question"));
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(LoadText(TextId::Yes));
    box.button(QMessageBox::No)->setText(LoadText(TextId::No));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool confirmSharedValues(QWidget* parent, const DeviceListModel* rows, const CEthernetBaseDevice& device,
                         uint32_t ip, const QString& name)
{
    if (!rows)
        return true;
    const QString question = sharedValueQuestion(*rows, device, ip, name);
    return question.isEmpty() || askYesNo(parent, question);
}

void showMessageBoxLater(QWidget* context, const QString& text, MessageKind kind)
{
    QTimer::singleShot(0, context, [context, text, kind] { showMessageBox(context, text, kind); });
}

} // namespace dravon
