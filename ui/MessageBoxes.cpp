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

namespace
{

// A text whose lines "label:<tab>value" are to stand in two columns: tab stops cannot align
// labels of every length in every language. Everything in it is text, never markup.
QString asTable(const QString& text)
{
    QString html;
    bool inTable = false;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab >= 0) {
            if (!inTable)
                html += QStringLiteral("<table cellspacing='0' cellpadding='0'>");
            inTable = true;
            html += QStringLiteral("<tr><td style='padding-right:12px'>%1</td><td>%2</td></tr>")
                        .arg(line.left(tab).toHtmlEscaped(), line.mid(tab + 1).toHtmlEscaped());
            continue;
        }
        if (inTable)
            html += QStringLiteral("</table>");
        inTable = false;
        html += line.isEmpty() ? QStringLiteral("<p style='margin:0'>&nbsp;</p>")
                               : QStringLiteral("<p style='margin:0'>%1</p>").arg(line.toHtmlEscaped());
    }
    if (inTable)
        html += QStringLiteral("</table>");
    return html;
}

} // namespace

QMessageBox* makeQuestionBox(QWidget* parent, const QString& text)
{
    const bool tabbed = text.contains(u'\t');
    auto* box = new QMessageBox(QMessageBox::Warning, LoadText(IDS_APPLICATION_NAME),
                                tabbed ? asTable(text) : text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(QStringLiteral("question"));
    box->setTextFormat(tabbed ? Qt::RichText : Qt::PlainText);
    // A screen reader reads the plain text, not the table.
    if (tabbed)
        box->setAccessibleDescription(text);
    box->button(QMessageBox::Yes)->setText(LoadText(TextId::Yes));
    box->button(QMessageBox::No)->setText(LoadText(TextId::No));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

bool askYesNo(QWidget* parent, const QString& text)
{
    const std::unique_ptr<QMessageBox> box(makeQuestionBox(parent, text));
    return box->exec() == QMessageBox::Yes;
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
