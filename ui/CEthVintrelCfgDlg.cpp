#include "ui/CEthVintrelCfgDlg.h"

#include "core/AddressProblemText.h"
#include "core/ReplyDetails.h"
#include "core/RequestRules.h"
#include "ident/CEthVintrelDevice.h"
#include "platform/Reply.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/DialogButtons.h"
#include "ui/DialogUnits.h"
#include "ui/IpAddressEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/RequestProgress.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace dravon
{

namespace
{
} // namespace

CEthVintrelCfgDlg::CEthVintrelCfgDlg(CEthVintrelDevice& device, QWidget* parent)
    : QDialog(parent), m_device(device)
{
    const MacAddress& m = device.macAddress;
    // One space between the words and the address (the text itself ends in one).
    setWindowTitle(LoadText(TextId::IpConfigurationFor).trimmed() +
                   QString::asprintf(" %02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]));
    m_ip = new IpAddressEdit(this);
    m_mask = new IpAddressEdit(this);
    m_ip->setValue(device.ipAddress);
    m_mask->setValue(device.subnetMask);
    auto* ipLabel = new QLabel(LoadText(TextId::IpAddressLabel), this);
    auto* maskLabel = new QLabel(LoadText(TextId::SubnetMaskField), this);
    ipLabel->setBuddy(m_ip);
    maskLabel->setBuddy(m_mask);
    auto* progressLabel = new QLabel(LoadText(TextId::ConfigurationInProgress), this);
    auto* bar = new QProgressBar(this);
    QDialogButtonBox* buttons = OkCancelButtons(this, m_ok, m_cancel);
    m_progress = new RequestProgress(progressLabel, bar, kDialogProgressSteps, this);
    const std::pair<QObject*, const char*> names[] = {
        {m_ip, "ipAddress"}, {m_mask, "subnetMask"}, {bar, "progress"}, {progressLabel, "progressLabel"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));

    auto* grid = new QGridLayout;
    grid->addWidget(ipLabel, 0, 0);
    grid->addWidget(m_ip, 0, 1);
    grid->addWidget(maskLabel, 1, 0);
    grid->addWidget(m_mask, 1, 1);
    grid->setColumnMinimumWidth(1, dluX(this, 105));
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(dluY(this, 2));
    layout->addWidget(progressLabel);
    layout->addWidget(bar);
    layout->addSpacing(dluY(this, 2));
    layout->addWidget(buttons);
    layout->addItem(TitleRoom(this));
    // The frame is fixed.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_ok, &QPushButton::clicked, this, &CEthVintrelCfgDlg::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &CEthVintrelCfgDlg::reject);
    m_outcome.mac = device.macText();
    m_ip->setFocus(Qt::OtherFocusReason);
}

CEthVintrelCfgDlg::~CEthVintrelCfgDlg() = default;

void CEthVintrelCfgDlg::onOk()
{
    if (m_waiting)
        return;
    const uint32_t ip = m_ip->value();
    const uint32_t mask = m_mask->value();
    if (ip == m_device.ipAddress && mask == m_device.subnetMask) {
        m_outcome.kind = DialogOutcome::Kind::NothingToSend;
        QDialog::accept();
        return;
    }
    if (!isValidV1SubnetMask(mask)) {
        showMessageBox(this, LoadText(TextId::InvalidSubnetMask));
        m_mask->setFocus();
        return;
    }
    if (const AddressProblem problem = checkAddress(ip, mask, 0); problem != AddressProblem::None) {
        showMessageBox(this, addressProblemMessage(problem, ip, mask, 0));
        m_ip->setFocus();
        return;
    }
    if (ip != m_device.ipAddress && !confirmSharedValues(this, m_listed, m_device, ip, {})) {
        m_ip->setFocus();
        return;
    }
    // A new context per request: a reply of one given up on never reaches this dialog.
    m_replies = std::make_unique<ReplyContext>();
    const Reply reply = m_replies->reply([this](uint32_t result) { onReply(result); });
    const HRESULT started = m_device.SetIpAddress(ip, mask, reply, true);
    if (started < 0) {
        m_replies.reset();
        showMessageBox(this, LoadText(TextId::SetIpError) + QChar(u'\n') +
                                 MessageText(static_cast<uint32_t>(started)));
        return;
    }
    m_waiting = true;
    m_ok->setEnabled(false);
    m_progress->start();
}

void CEthVintrelCfgDlg::onReply(uint32_t result)
{
    m_waiting = false;
    m_progress->stop();
    if (result == 0) {
        m_replies.reset();
        m_outcome = {DialogOutcome::Kind::Taken, TextId::OutcomeAddressTaken, m_device.macText(),
                     ipText(m_ip->value()), false};
        QDialog::accept();
        return;
    }
    m_ok->setEnabled(true);
    showMessageBoxLater(this, ReplyMessage(ReplyTable::VintrelAddress, TextId::SetIpError, result));
}

void CEthVintrelCfgDlg::reject()
{
    // The stopped request replies 0; that reply no longer has anywhere to go.
    m_replies.reset();
    m_outcome.kind = m_waiting ? DialogOutcome::Kind::CancelledWhileWaiting : DialogOutcome::Kind::Cancelled;
    // Only a request of this dialog is stopped: the class-wide set slot may be serving a
    // program's request for another device.
    if (m_waiting)
        (void)CEthVintrelDevice::StopSetRequest();
    m_waiting = false;
    m_progress->stop();
    QDialog::reject();
}

} // namespace dravon
