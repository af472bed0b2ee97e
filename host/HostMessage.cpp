#include "host/HostMessage.h"

#include "host/HostResources.h"

#include <QMessageBox>

namespace dravon
{

namespace
{

HostMessageSink& currentSink()
{
    static HostMessageSink sink;
    return sink;
}

} // namespace

HostMessageSink setHostMessageSink(HostMessageSink sink)
{
    return std::exchange(currentSink(), std::move(sink));
}

void ShowHostMessage(QWidget* parent, const QString& text)
{
    if (currentSink()) {
        currentSink()(parent, text);
        return;
    }
    // The caption is the name the user sees on the main window, not the program file's.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Dravon"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace dravon
