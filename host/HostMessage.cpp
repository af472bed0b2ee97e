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
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kProgramName), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace dravon
