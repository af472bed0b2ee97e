#include "ui/CDCPNameConfigDlg.h"

#include "core/ReplyDetails.h"
#include "dcp/CEthDCPDevice.h"
#include "names/Idna.h"
#include "names/NameOfStation.h"
#include "platform/Reply.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/DialogButtons.h"
#include "ui/DialogUnits.h"
#include "ui/FieldLimit.h"
#include "ui/MessageBoxes.h"
#include "ui/Mnemonics.h"
#include "ui/RequestProgress.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dravon
{

CDCPNameConfigDlg::CDCPNameConfigDlg(CEthDCPDevice& device, QWidget* parent)
    : QDialog(parent), m_device(device)
{
    setWindowTitle(LoadText(TextId::NameConfigurationFor) + QChar(u' ') + device.macText());
    m_name = new QLineEdit(device.deviceName, this);
    // A name too long for the field is refused with the field's message, never cut.
    new FieldLimit(
        m_name, [](const QString& text) { return text.size() <= kMaxNameLength; },
        [](const QString&) { return LoadText(TextId::NameOfStationTooLong); });
    auto* label = new QLabel(LoadText(TextId::NameOfStationLabel), this);
    label->setBuddy(m_name);
    m_temporary = new QCheckBox(LoadText(TextId::StoreTemporary), this);
    m_temporary->setChecked(device.nameTemporary);
    auto* progressLabel = new QLabel(LoadText(TextId::ConfigurationInProgress), this);
    auto* bar = new QProgressBar(this);
    QDialogButtonBox* buttons = OkCancelButtons(this, m_ok, m_cancel);
    m_progress = new RequestProgress(progressLabel, bar, RequestProgress::kDcpSteps, this);
    const std::pair<QObject*, const char*> names[] = {
        {m_name, "name"}, {m_temporary, "temporary"}, {bar, "progress"}, {progressLabel, "progressLabel"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));

    auto* grid = new QGridLayout;
    m_name->setMinimumWidth(dluX(this, 167));
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_temporary, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(dluY(this, 4));
    layout->addWidget(progressLabel);
    layout->addWidget(bar);
    layout->addSpacing(dluY(this, 4));
    layout->addWidget(buttons);
    layout->addItem(TitleRoom(this));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Lower case as typed; the caret stays where the user put it.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower != text) {
            const int caret = m_name->cursorPosition();
            m_name->setText(lower);
            m_name->setCursorPosition(caret);
        }
    });
    connect(m_name, &QLineEdit::textChanged, this, [this] { updateWidgets(); });
    connect(m_ok, &QPushButton::clicked, this, &CDCPNameConfigDlg::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &CDCPNameConfigDlg::reject);
    changeOnMnemonicAtOnce(this);
    m_outcome.mac = device.macText();
    updateWidgets();
}

CDCPNameConfigDlg::~CDCPNameConfigDlg() = default;

void CDCPNameConfigDlg::updateWidgets()
{
    m_ok->setEnabled(!m_waiting && !m_name->text().isEmpty());
    // What a running request sends stays as it is.
    m_name->setReadOnly(m_waiting);
    m_temporary->setEnabled(!m_waiting);
}

void CDCPNameConfigDlg::onOk()
{
    if (m_waiting)
        return;
    const QString name = m_name->text();
    const bool temporary = m_temporary->isChecked();
    if (name == m_device.deviceName && temporary) {
        m_outcome.kind = DialogOutcome::Kind::NothingToSend;
        QDialog::accept();
        return;
    }
    std::string ace;
    const int code = name.isEmpty() ? NameOfStationCode::EmptyLabel : CheckNameOfStation(name, ace);
    if (code != NameOfStationCode::Accepted) {
        showMessageBox(this, LoadText(static_cast<uint32_t>(NameOfStationMessageId(code))));
        m_name->setFocus();
        return;
    }
    if (!confirmSharedValues(this, m_listed, m_device, 0, name)) {
        m_name->setFocus();
        return;
    }
    m_ace = ace;
    // A new context per request: a reply of one given up on never reaches this dialog.
    m_replies = std::make_unique<ReplyContext>();
    const Reply reply = m_replies->reply([this](uint32_t result) { onReply(result); });
    m_sentTemporary = temporary;
    const HRESULT started = m_device.SetName(m_ace, reply, !temporary);
    if (started < 0) {
        showMessageBox(this, LoadText(TextId::SetNameError) + QChar(u'\n') +
                                 MessageText(static_cast<uint32_t>(started)));
        return;
    }
    m_waiting = true;
    updateWidgets();
    m_progress->start();
}

void CDCPNameConfigDlg::onReply(uint32_t result)
{
    m_waiting = false;
    m_progress->stop();
    updateWidgets();
    if (result != 0) {
        showMessageBoxLater(this, LoadText(TextId::SetNameError) + QChar(u'\n') +
                                      DcpSetFailureText(DcpBlock::NameOfStation, result));
        return;
    }
    m_replies.reset();
    // Shown as it went on the wire when the local form cannot be made.
    std::string local = m_ace;
    if (!IDNA_convert_to_local(local, kIdnaLocalCapacity))
        local = m_ace;
    m_device.deviceName = QString::fromStdString(local);
    m_device.nameTemporary = m_sentTemporary;
    m_outcome = {DialogOutcome::Kind::Taken, TextId::OutcomeNameTaken, m_device.macText(),
                 m_device.deviceName, m_sentTemporary};
    QDialog::accept();
}

void CDCPNameConfigDlg::reject()
{
    m_replies.reset();
    m_outcome.kind = m_waiting ? DialogOutcome::Kind::CancelledWhileWaiting : DialogOutcome::Kind::Cancelled;
    if (m_waiting)
        (void)m_device.CancelPendingSet();
    m_waiting = false;
    m_progress->stop();
    QDialog::reject();
}

} // namespace dravon
