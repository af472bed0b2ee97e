// Scans under load: answers that come all at once are all found, and a ring too small for
// them loses answers that the control and the command line report.
#include "DcpHelpers.h"

#include "control/CDravonCtrl.h"
#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "dcp/PacketCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <set>

using namespace dravon;
using namespace dravon::test;

namespace
{

// The answers come within the burst time; the scan waits a little longer than they take.
constexpr uint32_t kScanMs = 1500;

// Builds a segment text for a crowd of devices. The burst time stands before the first device
// section, so it belongs to the segment and not to one device. MACs count up from
// 02-00-5E-07-00-00.
std::string plant(int devices, int burstMs)
{
    return "burst-ms = " + std::to_string(burstMs) +
           "\n[device]\nprotocols = dcp\ncount = " + std::to_string(devices) +
           "\nmac = 02-00-5E-07-00-00\nip = 10.1.1.1\nstation-name = load-%d\n";
}

class DcpScanLoad : public testing::Test
{
protected:
    void SetUp() override { DRAVON_REQUIRE_ROOT(); }

    ScratchSettings m_settings;
};

} // namespace

TEST_F(DcpScanLoad, AThousandAnswersWithinThirtyMillisecondsAreAllFound)
{
    TestBed bed(0, {plant(1000, 30)});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    UsedProtocols() = ProtoDcp;
    CDeviceListDlg list(dcpBackends());
    std::vector<uint32_t> errors;
    // Collects the error codes so the test can show that a scan without losses reports none.
    QObject::connect(&list, &CDeviceListDlg::Error, [&](uint32_t code) { errors.push_back(code); });
    list.setInterfaceScanTimeout(kScanMs);
    ASSERT_EQ(list.StartScan(), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kScanMs + 10000));
    QCoreApplication::processEvents();

    std::set<QString> macs;
    for (int r = 0; r < list.model().size(); ++r)
        macs.insert(list.model().device(r)->macText());
    EXPECT_EQ(macs.size(), 1000u);
    EXPECT_EQ(*macs.begin(), "02-00-5E-07-00-00");
    // The set sorts the texts, so its ends are the lowest and highest MAC. With 1000 devices
    // counted from 0, the last is 999, which is 0x03E7.
    EXPECT_EQ(*macs.rbegin(), "02-00-5E-07-03-E7");
    EXPECT_EQ(list.CountDevices(2), 1000u);
    // The scan ends once every device has answered the query for its DHCP mode.
    int withDhcpMode = 0;
    for (int r = 0; r < list.model().size(); ++r) {
        // Reset for each device, so a value left from the previous row can't pass for an answer.
        int32_t method = -1;
        QString clientId;
        // Adds 1 only if the device has DHCP information and its method is the name. One query
        // left without an answer makes the total fall short of 1000.
        withDhcpMode += list.model().device(r)->dhcpInfo(method, clientId) && method == DCP::DhcpMethodName;
    }
    EXPECT_EQ(withDhcpMode, 1000);
    EXPECT_TRUE(unansweredDhcpQueries().empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(scanLosses().empty());
    EXPECT_FALSE(traceText().contains("answers lost"));
}

TEST_F(DcpScanLoad, ATinyRingLosesAnswersAndTheControlAndTheCommandLineSaySo)
{
    // Two thousand answers within 10 ms into a ring of one block.
    SettingsStore::machine().setValue(QStringLiteral("DCP"), QString::fromLatin1(kCaptureBufferKey), 16);
    // The buffer setting is written before this, so it is in place before a capture opens.
    TestBed bed(0, {plant(2000, 10)});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const QString adapter = QString::fromStdString("dv" + bed.id() + "s1");

    {
        CDravonCtrl control;
        ASSERT_EQ(control.CreateControlWindow(), S_OK);
        ASSERT_EQ(control.kelmarBase()->SetUsedProtocols(ProtoDcp), S_OK);
        std::vector<uint32_t> errors;
        // Filled inside the error handler, so it holds the number of devices at the moment the
        // error came and not at the end of the test.
        uint32_t countAtError = 0;
        QObject::connect(&control, &CDravonCtrl::Error, [&](uint code) {
            errors.push_back(code);
            (void)control.devices()->GetCount(&countAtError);
        });
        uint32_t running = 0;
        ASSERT_EQ(control.control()->StartScan(kScanMs, &running), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return !control.listWindow()->IsScanActive(); }, kScanMs + 10000));
        // Exactly one error is expected for the scan, however many answers were lost.
        EXPECT_EQ(errors, std::vector<uint32_t>{static_cast<uint32_t>(DRAVON_E_ANSWERS_LOST)});
        EXPECT_GT(countAtError, 0u) << "the list is readable when the error comes";
        const auto losses = scanLosses();
        ASSERT_EQ(losses.size(), 1u);
        EXPECT_EQ(losses[0].protocol, Protocol::Dcp);
        EXPECT_EQ(losses[0].adapter, adapter);
        EXPECT_GT(losses[0].lost, 0u);
        // The trace must give the same number and adapter as the recorded loss.
        EXPECT_TRUE(traceText().contains(
            QStringLiteral("DCP: %1 answers lost on adapter %2").arg(losses[0].lost).arg(adapter)));
    }

    // The control is gone by now, closed with its block. The command line runs as a process of its
    // own and does its own scan.
    QProcess cli;
    cli.start(QStringLiteral(DRAVON_CLI_PATH),
              {"--lang", "en", "scan", "-p", "dcp", "-t", QString::number(kScanMs), "-f", "json"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 7) << err.toStdString();
    // This scan loses its own number of answers, so the pattern accepts any count above zero and
    // doesn't compare it with the one above.
    EXPECT_TRUE(err.contains(QRegularExpression(
        QStringLiteral("warning: DCP: [1-9][0-9]* answers lost on adapter %1 .*incomplete").arg(adapter))))
        << err.toStdString();
    QJsonParseError parse{};
    // Only standard output is parsed. The warning goes to standard error and so can't spoil the
    // JSON.
    const QJsonArray found = QJsonDocument::fromJson(cli.readAllStandardOutput(), &parse).array();
    EXPECT_EQ(parse.error, QJsonParseError::NoError) << "the list that was found is printed whole";
    EXPECT_GT(found.size(), 0);

    // A plan row that the scan did not find may have been among the lost answers: not seen.
    QTemporaryDir dir;
    QFile plan(dir.path() + "/plan.csv");
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    // The 2000 devices end at 07-CF, since 1999 is 0x07CF. No device has FF-FF, so this row stays
    // unfound whichever answers get lost.
    plan.write("mac,name\n02-00-5E-07-FF-FF,absent\n");
    // Closing writes out the buffered text, so the started process finds the whole plan.
    plan.close();
    QProcess apply;
    apply.start(QStringLiteral(DRAVON_CLI_PATH), {"--lang", "en", "plan", "apply", plan.fileName(), "-p",
                                                  "dcp", "-s", QString::number(kScanMs)});
    ASSERT_TRUE(apply.waitForFinished(60000));
    // Both streams are joined, because the checks below don't care which one carries the row and
    // which the warning.
    const QString applied = QString::fromUtf8(apply.readAllStandardOutput() + apply.readAllStandardError());
    EXPECT_EQ(apply.exitCode(), 7) << applied.toStdString();
    EXPECT_TRUE(applied.contains(QRegularExpression("not seen +DCP lost answers"))) << applied.toStdString();
    EXPECT_TRUE(applied.contains("answers lost on adapter")) << applied.toStdString();
}
