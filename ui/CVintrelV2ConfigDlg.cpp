#include "ui/CVintrelV2ConfigDlg.h"

#include "core/ReplyDetails.h"
#include "core/RequestRules.h"
#include "ident/CEthVintrelV2Device.h"
#include "names/NameOfStation.h"
#include "platform/Event.h"
#include "platform/Reply.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/CVintrelV2CfgGridCtrl.h"
#include "ui/DialogUnits.h"
#include "ui/MessageBoxes.h"
#include "ui/V2PropertyRows.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace dravon
{

namespace
{

// The dialog's size in dialog units of its font (a quarter of the average character width, an
// eighth of the line height).
constexpr int kWidthDlu = 316;
constexpr int kHeightDlu = 170;

} // namespace

CVintrelV2ConfigDlg::CVintrelV2ConfigDlg(CEthVintrelV2Device* device, QWidget* parent)
    : QDialog(parent), m_device(device), m_grid(new CVintrelV2CfgGridCtrl(this)),
      m_apply(new QPushButton(this)), m_cancel(new QPushButton(this)), m_progressText(new QLabel(this)),
      m_progress(new QProgressBar(this)), m_replies(new ReplyContext(this))
{
    setSizeGripEnabled(true);
    m_grid->setObjectName(QStringLiteral("CVintrelV2CfgGridCtrl"));
    // Enter belongs to the grid: it commits an open cell editor and never applies. Apply is a
    // deliberate click or its accelerator.
    m_apply->setDefault(false);
    m_apply->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_progress->setTextVisible(false);
    // The progress keeps its room while hidden, so the grid does not jump when a request starts.
    for (QWidget* w : {static_cast<QWidget*>(m_progressText), static_cast<QWidget*>(m_progress)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->hide();
    }

    // The grid grows with the dialog; the progress stays at the bottom left, the buttons at the
    // bottom right.
    auto* progress = new QVBoxLayout;
    progress->setSpacing(2);
    progress->addWidget(m_progressText);
    progress->addWidget(m_progress);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(progress, 3);
    bottom->addStretch(1);
    // In the place and order of every other dialog's OK and Cancel: Apply is what the dialog is for.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_apply, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    bottom->addWidget(buttons, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);

    resize(DialogUnits(font()).size(kWidthDlu, kHeightDlu));

    m_progressTimer.setInterval(kDialogProgressStepMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &CVintrelV2ConfigDlg::OnProgressStep);
    connect(m_apply, &QPushButton::clicked, this, &CVintrelV2ConfigDlg::OnApply);
    connect(m_cancel, &QPushButton::clicked, this, &CVintrelV2ConfigDlg::reject);
    connect(m_grid, &CVintrelV2CfgGridCtrl::tickedRowsChanged, this,
            [this](bool anyTicked) { m_apply->setEnabled(anyTicked && !m_running); });
}

CVintrelV2ConfigDlg::~CVintrelV2ConfigDlg() = default;

bool CVintrelV2ConfigDlg::OnInitDialog()
{
    if (!m_device)
        return false;
    QString document;
    if (m_device->GetPropertyDocument(&document) != S_OK || document.isEmpty())
        return false;
    m_grid->SetColumnHeadings();
    (void)m_grid->LoadFromXmlText(document); // a failure leaves the grid empty and its record set
    m_grid->Reload(true);
    if (m_grid->RowCount() == 0)
        return false;
    // Open wide and high enough for the longest texts and all rows, as far as the screen allows.
    const QSize room = screen() ? screen()->availableSize() * 9 / 10 : QSize(1200, 900);
    resize(sizeHint().expandedTo(size()).boundedTo(room));

    m_apply->setEnabled(false);
    m_progress->setRange(0, kDialogProgressSteps);
    m_progress->setValue(0);

    setWindowTitle(
        QStringLiteral("%1 [%2]").arg(LoadText(TextId::PropertyConfiguration), m_device->macText()));
    m_apply->setText(LoadText(TextId::Apply));
    m_cancel->setText(LoadText(TextId::Cancel));
    m_progressText->setText(LoadText(TextId::ConfigurationInProgress));
    return true;
}

void CVintrelV2ConfigDlg::Report(const QString& text, bool information)
{
    QMessageBox box(information ? QMessageBox::Information : QMessageBox::Warning,
                    LoadText(IDS_APPLICATION_NAME), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void CVintrelV2ConfigDlg::OnApply()
{
    if (!m_device || m_running)
        return;
    const std::vector<const CTableEntry*> rows = m_grid->Rows();
    const V2ApplyProblem problem =
        checkV2Apply(V2TickedAddresses(rows), m_device->ipAddress, m_device->subnetMask, m_device->gateway);
    if (problem.kind == V2ApplyProblem::InvalidSubnetMask) {
        Report(LoadText(TextId::InvalidSubnetMask));
        return;
    }
    if (problem.kind == V2ApplyProblem::Address) {
        Report(v2ApplyProblemText(problem));
        return;
    }
    if (problem.kind == V2ApplyProblem::KeptGateway &&
        !askYesNo(this, LoadText(TextId::KeptGatewayOutside).arg(ipText(problem.gateway))))
        return;
    // Only a value that changes is asked about: the device's own name or address is no news.
    QString name = V2TickedName(rows);
    if (name == m_device->deviceNameText)
        name.clear();
    const uint32_t ip = problem.ip != m_device->ipAddress ? problem.ip : 0;
    if ((ip != 0 || !name.isEmpty()) && !confirmSharedValues(this, m_listed, *m_device, ip, name))
        return;
    QString document;
    if (const HRESULT made = m_grid->GetTickedDocument(&document); made != S_OK) {
        Report(LoadText(TextId::ConfigurationError) + QLatin1Char('\n') +
               MessageText(static_cast<uint32_t>(made)));
        return;
    }
    if (document.isEmpty()) {
        done(kEndedDone);
        return;
    }
    // A name that breaks a rule is told by its rule, not only by the code of a refused request.
    V2PropertyRefusal refusal;
    if (m_device->BuildConfigurationRequest(document, &refusal) != S_OK &&
        refusal.reason == V2PropertyRefusal::Reason::NameRule) {
        Report(LoadText(TextId::ConfigurationError) + QStringLiteral("\n - ") +
               LoadText(static_cast<uint32_t>(NameOfStationMessageId(refusal.nameRuleCode))));
        return;
    }
    // The reply is posted: a blocking send would hold the worker while Cancel waits for it.
    m_device->synchronousReply = false;
    // Queued once more, so that a message box never opens inside the delivery of the reply.
    const Reply reply = m_replies->reply([this](uint32_t result) {
        QMetaObject::invokeMethod(
            this, [this, result] { OnReply(result); }, Qt::QueuedConnection);
    });
    const HRESULT started = m_device->SetConfiguration(document, reply);
    if (started != S_OK) {
        Report(LoadText(TextId::ConfigurationError) + QLatin1Char('\n') +
               MessageText(static_cast<uint32_t>(started)));
        return;
    }
    m_running = true;
    m_sentRows = rows;
    m_apply->setEnabled(false);
    // The rows stay as sent while the device works on them.
    m_grid->setEnabled(false);
    m_progress->setValue(0);
    m_progress->show();
    m_progressText->show();
    m_progressTimer.start();
}

void CVintrelV2ConfigDlg::OnProgressStep()
{
    // Round and round, like a progress control stepping past its end.
    const int next = m_progress->value() + 1;
    m_progress->setValue(next > m_progress->maximum() ? m_progress->minimum() : next);
}

void CVintrelV2ConfigDlg::StopWaiting()
{
    m_progressTimer.stop();
    m_running = false;
    m_grid->setEnabled(true);
    m_progress->hide();
    m_progressText->hide();
    m_progress->setValue(0);
}

void CVintrelV2ConfigDlg::OnReply(uint32_t result)
{
    m_progressTimer.stop();
    if (m_abortEvent) {
        m_abortEvent->set();
        return;
    }
    if (m_ended)
        return; // closed by its frame: the stopped request's reply is no news
    StopWaiting();
    if (result == 0) {
        V2TakeSentRows(m_sentRows, *m_device);
        Report(LoadText(TextId::ConfigurationSet) +
                   QStringLiteral("\n%1").arg(LoadText(TextId::RescanToSeeChanges)),
               true);
        m_ended = true;
        done(kEndedDone);
        return;
    }
    // The device's refusal code names the address; a request without an address row was
    // refused for its other values.
    const bool addressSent = std::any_of(m_sentRows.begin(), m_sentRows.end(), [](const CTableEntry* row) {
        const uint16_t id = V2RowId(*row);
        return V2RowTicked(*row) && (id == kV2IpAddressId || id == kV2SubnetMaskId || id == kV2GatewayId);
    });
    if (result == kVintrelAddressRejected && !addressSent)
        Report(LoadText(TextId::ConfigurationError) +
               QStringLiteral("\n - %1 (%2)")
                   .arg(LoadText(TextId::ValuesRejected), QString::asprintf("0x%08X", result)));
    else
        Report(ReplyMessage(ReplyTable::VintrelV2Configuration, TextId::ConfigurationError, result));
    m_apply->setEnabled(m_grid->AnyRowTicked());
}

void CVintrelV2ConfigDlg::reject()
{
    if (m_device && m_running) {
        m_abortEvent = namedEvent("Config_Aborted");
        (void)CEthVintrelV2Device::StopConfiguration();
        StopWaiting();
        // The device may have taken the configuration before the stop.
        Report(ReplyMessage(ReplyTable::VintrelV2Configuration, TextId::ConfigurationError,
                            kV2ConfigurationStopped) +
               u'\n' + LoadText(TextId::ConfigurationMayBeTaken));
    }
    m_ended = true;
    done(kEndedCancel);
}

void CVintrelV2ConfigDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The button box makes its accepting button the default when it is shown; Enter still
    // belongs to the grid.
    m_apply->setDefault(false);
}

void CVintrelV2ConfigDlg::closeEvent(QCloseEvent* event)
{
    if (m_device && m_running) {
        (void)CEthVintrelV2Device::StopConfiguration();
        StopWaiting();
    }
    m_ended = true;
    done(kEndedCancel);
    event->accept();
}

int ShowV2ConfigDialog(CEthVintrelV2Device& device, QWidget* parent, const DeviceListModel* listed)
{
    CVintrelV2ConfigDlg dialog(&device, parent);
    dialog.setListedDevices(listed);
    if (!dialog.OnInitDialog()) {
        // Say why nothing opens: the device gave no property list to edit.
        QMessageBox box(QMessageBox::Information, LoadText(IDS_APPLICATION_NAME),
                        LoadText(TextId::NoPropertyDocument).arg(device.macText()), QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return -1;
    }
    return dialog.exec();
}

HRESULT OpenV2ConfigDialog(CEthernetBaseDevice& device, QWidget* parent, const DeviceListModel* listed)
{
    auto* v2 = dynamic_cast<CEthVintrelV2Device*>(&device);
    if (!v2)
        return E_FAIL;
    return ShowV2ConfigDialog(*v2, parent, listed) < 0 ? E_FAIL : S_OK;
}

} // namespace dravon
