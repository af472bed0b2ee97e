#include "ui/CDCPIpConfigDlg.h"

#include "core/AddressProblemText.h"
#include "core/ReplyDetails.h"
#include "dcp/CEthDCPDevice.h"
#include "names/NameOfStation.h"
#include "platform/Reply.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/DialogButtons.h"
#include "ui/DialogUnits.h"
#include "ui/FieldLimit.h"
#include "ui/IpAddressEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/Mnemonics.h"
#include "ui/RequestProgress.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dravon
{

namespace
{

QLabel* buddyLabel(uint32_t textId, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(LoadText(textId), parent);
    label->setBuddy(buddy);
    return label;
}
} // namespace

CDCPIpConfigDlg::CDCPIpConfigDlg(CEthDCPDevice& device, QWidget* parent) : QDialog(parent), m_device(device)
{
    const DCP::DhcpInfo dhcp = device.dhcp();
    m_dhcpCapable = dhcp.dhcpCapable;
    m_mode = dhcp.dhcpActive ? Mode::Dhcp : Mode::Static;

    // One space between the words and the address (the text itself ends in one).
    setWindowTitle(LoadText(TextId::IpConfigurationFor).trimmed() + QChar(u' ') + device.macText());
    // The order the controls are made in is their tab order.
    createFields();
    auto* progressLabel = new QLabel(LoadText(TextId::ConfigurationInProgress), this);
    auto* bar = new QProgressBar(this);
    QDialogButtonBox* buttons = OkCancelButtons(this, m_ok, m_cancel);
    m_progress = new RequestProgress(progressLabel, bar, RequestProgress::kDcpSteps, this);
    nameControls(progressLabel, bar);
    showValues(dhcp);
    layOut(progressLabel, bar, buttons);
    connectControls();
    m_outcome.mac = device.macText();
    updateWidgets();
    focusFirstField();
}

void CDCPIpConfigDlg::createFields()
{
    m_static = new QRadioButton(LoadText(TextId::StaticIp), this);
    m_dhcp = new QRadioButton(LoadText(TextId::IpViaDhcp), this);
    auto* group = new QButtonGroup(this);
    group->addButton(m_static);
    group->addButton(m_dhcp);
    m_ip = new IpAddressEdit(this);
    m_mask = new IpAddressEdit(this);
    m_gateway = new IpAddressEdit(this);
    m_method = new QComboBox(this);
    m_clientId = new QLineEdit(this);
    // Too long after conversion: refused with the field's message, never cut.
    new FieldLimit(
        m_clientId,
        [](const QString& text) {
            std::string ace;
            return ConvertClientId(text, ace) != ClientIdCode::TooLong;
        },
        [](const QString&) { return LoadText(TextId::ClientIdTooLong); });
    m_temporary = new QCheckBox(LoadText(TextId::StoreTemporaryV1), this);
}

void CDCPIpConfigDlg::nameControls(QLabel* progressLabel, QProgressBar* bar)
{
    const std::pair<QObject*, const char*> names[] = {
        {m_static, "staticMode"},        {m_dhcp, "dhcpMode"},       {m_ip, "ipAddress"},
        {m_mask, "subnetMask"},          {m_gateway, "gateway"},     {m_method, "method"},
        {m_clientId, "clientId"},        {m_temporary, "temporary"}, {bar, "progress"},
        {progressLabel, "progressLabel"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));
}

void CDCPIpConfigDlg::showValues(const DCP::DhcpInfo& dhcp)
{
    // The methods sorted by their text; each keeps its value wherever it lands.
    std::vector<std::pair<QString, int>> methods = {{LoadText(TextId::AuthMacAddress), 0},
                                                    {LoadText(TextId::AuthNameOfStation), 1},
                                                    {LoadText(TextId::AuthClientId), 2}};
    std::sort(methods.begin(), methods.end(),
              [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    for (const auto& [text, value] : methods)
        m_method->addItem(text, value);
    m_method->setCurrentIndex(std::max(0, m_method->findData(dhcp.dhcpMethod)));
    m_clientId->setText(dhcp.clientId);
    m_ip->setValue(m_device.ipAddress);
    m_mask->setValue(m_device.subnetMask);
    m_gateway->setValue(m_device.gateway);
    m_temporary->setChecked(m_device.addressTemporary);
    (m_mode == Mode::Dhcp ? m_dhcp : m_static)->setChecked(true);
}

// Layout of the template: indented fields under their radio buttons, labels in one column.
QGridLayout* CDCPIpConfigDlg::fieldGrid()
{
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, dluX(this, 18) - grid->spacing());
    grid->setColumnMinimumWidth(2, dluX(this, 100));
    grid->setColumnStretch(2, 1);
    int row = 0;
    grid->addWidget(m_static, row++, 0, 1, 3);
    const std::pair<uint32_t, QWidget*> staticFields[] = {
        {TextId::IpAddressField, m_ip}, {TextId::SubnetMaskField, m_mask}, {TextId::GatewayField, m_gateway}};
    for (const auto& [id, field] : staticFields) {
        grid->addWidget(buddyLabel(id, field, this), row, 1);
        grid->addWidget(field, row++, 2);
    }
    grid->setRowMinimumHeight(row++, dluY(this, 6));
    grid->addWidget(m_dhcp, row++, 0, 1, 3);
    grid->addWidget(buddyLabel(TextId::AuthenticationMethod, m_method, this), row, 1);
    grid->addWidget(m_method, row++, 2);
    grid->addWidget(buddyLabel(TextId::ClientIdLabel, m_clientId, this), row, 1);
    grid->addWidget(m_clientId, row++, 2);
    grid->setRowMinimumHeight(row++, dluY(this, 6));
    grid->addWidget(m_temporary, row++, 0, 1, 3);
    return grid;
}

void CDCPIpConfigDlg::layOut(QLabel* progressLabel, QProgressBar* bar, QDialogButtonBox* buttons)
{
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fieldGrid());
    layout->addSpacing(dluY(this, 4));
    layout->addWidget(progressLabel);
    layout->addWidget(bar);
    layout->addSpacing(dluY(this, 4));
    layout->addWidget(buttons);
    layout->addItem(TitleRoom(this));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CDCPIpConfigDlg::connectControls()
{
    connect(m_static, &QRadioButton::clicked, this, [this] {
        m_mode = Mode::Static;
        updateWidgets();
    });
    connect(m_dhcp, &QRadioButton::clicked, this, [this] {
        m_mode = Mode::Dhcp;
        updateWidgets();
    });
    connect(m_method, &QComboBox::activated, this, [this] { updateWidgets(); });
    connect(m_ok, &QPushButton::clicked, this, &CDCPIpConfigDlg::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &CDCPIpConfigDlg::reject);
    changeOnMnemonicAtOnce(this);
}

// The dialog opens in the field the user is most likely to change, its value selected.
void CDCPIpConfigDlg::focusFirstField()
{
    QWidget* first = m_mode == Mode::Static    ? static_cast<QWidget*>(m_ip)
                     : m_clientId->isEnabled() ? static_cast<QWidget*>(m_clientId)
                                               : static_cast<QWidget*>(m_method);
    first->setFocus(Qt::OtherFocusReason);
    if (first == m_clientId)
        m_clientId->selectAll();
}

CDCPIpConfigDlg::~CDCPIpConfigDlg() = default;

int CDCPIpConfigDlg::selectedMethod() const
{
    return m_method->currentData().toInt();
}

void CDCPIpConfigDlg::updateWidgets()
{
    const bool idle = !m_waiting;
    const bool isStatic = m_mode == Mode::Static;
    m_static->setEnabled(idle);
    // A device that did not answer the DHCP query cannot be switched to DHCP; one that already
    // uses DHCP still shows its method and client ID.
    m_dhcp->setEnabled(idle && m_dhcpCapable);
    for (IpAddressEdit* field : {m_ip, m_mask, m_gateway})
        field->setEnabled(idle && isStatic);
    m_method->setEnabled(idle && !isStatic);
    m_clientId->setEnabled(idle && !isStatic && selectedMethod() == DCP::DhcpMethodClientId);
    m_temporary->setEnabled(idle);
    m_ok->setEnabled(idle);
}

void CDCPIpConfigDlg::onOk()
{
    if (m_waiting)
        return;
    const bool permanent = !m_temporary->isChecked();
    m_sentTemporary = !permanent;
    // A new context per request: a reply of one given up on never reaches this dialog.
    m_replies = std::make_unique<ReplyContext>();
    const Reply reply = m_replies->reply([this](uint32_t result) { onReply(result); });

    if (m_mode == Mode::Dhcp) {
        const int method = selectedMethod();
        std::string ace;
        if (method == DCP::DhcpMethodClientId) {
            // An empty client ID would go out as the by-name form: not what the user chose.
            const int code = ConvertClientId(m_clientId->text(), ace);
            if (code != ClientIdCode::Accepted || ace.empty()) {
                showMessageBox(this, LoadText(code != ClientIdCode::Accepted ? TextId::ClientIdTooLong
                                                                             : TextId::ClientIdEmpty));
                m_clientId->setFocus();
                return;
            }
        }
        startRequest(
            [&] { return m_device.SetDhcpOption(static_cast<uint32_t>(method), ace, reply, permanent); });
        return;
    }

    const uint32_t ip = m_ip->value();
    const uint32_t mask = m_mask->value();
    const uint32_t gateway = m_gateway->value();
    if (const AddressProblem problem = checkAddress(ip, mask, gateway); problem != AddressProblem::None) {
        const AddressRefusal refusal = addressRefusal(
            problem, {ip, mask, gateway}, {m_device.ipAddress, m_device.subnetMask, m_device.gateway});
        showMessageBox(this, refusal.message);
        IpAddressEdit* field = refusal.field == AddressField::Mask      ? m_mask
                               : refusal.field == AddressField::Gateway ? m_gateway
                                                                        : m_ip;
        field->setFocus();
        return;
    }
    if (!permanent && ip == m_device.ipAddress && mask == m_device.subnetMask &&
        gateway == m_device.gateway && !m_device.ipFromDhcp()) {
        m_replies.reset();
        m_outcome.kind = DialogOutcome::Kind::NothingToSend;
        QDialog::accept();
        return;
    }
    if (ip != m_device.ipAddress && !confirmSharedValues(this, m_listed, m_device, ip, {})) {
        m_ip->setFocus();
        return;
    }
    startRequest([&] { return m_device.SetIpAddressEx(ip, mask, gateway, reply, permanent); });
}

void CDCPIpConfigDlg::startRequest(const std::function<HRESULT()>& start)
{
    m_waiting = true;
    updateWidgets();
    const HRESULT started = start();
    if (started < 0) {
        // Nothing runs and no reply will come: the user may correct and try again.
        m_waiting = false;
        updateWidgets();
        report(static_cast<uint32_t>(started));
        return;
    }
    m_progress->start();
}

void CDCPIpConfigDlg::onReply(uint32_t result)
{
    m_waiting = false;
    m_progress->stop();
    if (result != 0) {
        updateWidgets();
        // Shown once this reply's handler has returned.
        showMessageBoxLater(
            this,
            LoadText(TextId::SetIpError) + QChar(u'\n') +
                DcpSetFailureText(m_mode == Mode::Dhcp ? DcpBlock::Dhcp : DcpBlock::IpParameter, result));
        return;
    }
    m_replies.reset();
    m_device.addressTemporary = m_sentTemporary;
    if (m_mode == Mode::Dhcp) {
        DCP::DhcpInfo info = m_device.dhcp();
        info.dhcpMethod = selectedMethod();
        info.clientId = m_clientId->text();
        info.dhcpActive = true;
        m_device.setDhcp(info);
        m_outcome = {
            DialogOutcome::Kind::Taken, TextId::OutcomeDhcpTaken, m_device.macText(), {}, m_sentTemporary};
    } else {
        m_device.ipAddress = m_ip->value();
        m_device.subnetMask = m_mask->value();
        m_device.gateway = m_gateway->value();
        DCP::DhcpInfo info = m_device.dhcp();
        info.dhcpActive = false;
        m_device.setDhcp(info);
        m_outcome = {DialogOutcome::Kind::Taken, TextId::OutcomeAddressTaken, m_device.macText(),
                     m_device.ipText(), m_sentTemporary};
    }
    QDialog::accept();
}

void CDCPIpConfigDlg::report(uint32_t result)
{
    showMessageBox(this, LoadText(TextId::SetIpError) + QChar(u'\n') + MessageText(result));
}

void CDCPIpConfigDlg::reject()
{
    // No reply reaches the dialog from here on, not even one already on its way.
    m_replies.reset();
    m_outcome.kind = m_waiting ? DialogOutcome::Kind::CancelledWhileWaiting : DialogOutcome::Kind::Cancelled;
    if (m_waiting)
        (void)m_device.CancelPendingSet();
    m_waiting = false;
    m_progress->stop();
    QDialog::reject();
}

} // namespace dravon
