// `dravon adapters`: a choice is said to be stored only when it was, by root and by a user
// without raw access alike, and the command takes only what it lists in its help.
#include "CliRun.h"
#include "TestBed.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace dravon::test;

namespace
{

const char* kPlant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-08-00-01
ip = 10.1.0.21
station-name = press
)";

// Each test gets a fixture object of its own, so its bed and its settings folder are new and a
// choice stored by one test is not read by another. The tests call run() with a folder and then
// read back with storedFile() what the command left there.
class CliAdapters : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
        // The name is built from the bed's id, so it can only be made once the bed is up: an id of
        // ab gives the port dvabs1.
        port = QStringLiteral("dv%1s1").arg(QString::fromStdString(bed->id()));
    }
    // The bed goes first here; left to the destructor, the members would go in reverse order, dir
    // before bed.
    void TearDown() override { bed.reset(); }

    // The command line with its settings in folder; as the user nobody (no raw access) when asked.
    static CliRun run(const QStringList& args, const QString& folder, bool asNobody = false)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DRAVON_SETTINGS_DIR"), folder);
        p.setProcessEnvironment(env);
        // setpriv changes the ids and then becomes the command, so the exit code read below is the
        // command's own. The supplementary groups are cleared because root's would otherwise stay,
        // and "--" keeps setpriv from reading the command's options as its own.
        if (asNobody)
            p.start(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           "--", QStringLiteral(DRAVON_CLI_PATH)} +
                                                   args);
        else
            p.start(QStringLiteral(DRAVON_CLI_PATH), args);
        CliRun r;
        // False as well when the program could not be started; the result then goes back with
        // nothing filled in.
        if (!p.waitForFinished(60000))
            return r;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    // A missing or unreadable file reads as empty, the same as one with nothing stored.
    static QByteArray storedFile(const QString& folder)
    {
        QFile f(folder + "/machine/Dravon.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<TestBed> bed;
    QString port;
    // QTemporaryDir gives access to its owner alone, so a test in which nobody has to store
    // something must open the folder first.
    QTemporaryDir dir;
};

} // namespace

TEST_F(CliAdapters, AChoiceThatCannotBeStoredIsSaidToBeNotStoredAndFails)
{
    // Root writes anywhere it may; a file where the settings folder should be stops it too.
    QFile blocker(dir.path() + "/blocked");
    // Opening for writing creates the file; no folder can be made beneath a plain file, whoever
    // asks.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder the user nobody may not write into.
    const QString readOnly = dir.path() + "/read-only";
    // Mode 0755 leaves writing to the owner, root; root itself could still store here, hence the
    // other obstacle for its case.
    ASSERT_EQ(::mkdir(readOnly.toUtf8().constData(), 0755), 0);
    const struct {
        const char* name;
        QString folder;
        bool asNobody;
    } cases[] = {
        {"RootBlocked", blocker.fileName(), false},
        {"NobodyReadOnlyFolder", readOnly, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* verb : {"select", "deselect"}) {
            SCOPED_TRACE(verb);
            const CliRun r = run({"adapters", verb, port}, c.folder, c.asNobody);
            EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << "nothing may say it was selected: " << r.out.toStdString();
            EXPECT_TRUE(r.err.contains(
                QStringLiteral("the selection of adapter %1 was not stored").arg(port).toUtf8()))
                << r.err.toStdString();
        }
    }
    EXPECT_TRUE(storedFile(readOnly).isEmpty());
}

TEST_F(CliAdapters, AUserWithoutRawAccessChoosesAnAdapterThatTheListShows)
{
    // The user nobody may write the settings of this bed.
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0777), 0);
    const CliRun list = run({"adapters"}, dir.path(), true);
    EXPECT_EQ(list.exitCode, 5) << "DCP itself is unavailable to this user";
    // The list is expected on standard output even though the exit code is 5. The steps below need
    // the port, so the test stops here without it.
    ASSERT_TRUE(list.out.contains(port.toUtf8())) << list.out.toStdString();
    // Deselecting comes first so that the 1 looked for later must have replaced a stored 0.
    const CliRun deselect = run({"adapters", "deselect", port}, dir.path(), true);
    EXPECT_EQ(deselect.exitCode, 0) << deselect.err.toStdString();
    EXPECT_EQ(deselect.out, QStringLiteral("adapter %1 no longer used for DCP\n").arg(port).toUtf8());
    EXPECT_TRUE(storedFile(dir.path()).contains(QStringLiteral("%1=0").arg(port).toUtf8()))
        << storedFile(dir.path()).toStdString();
    const CliRun select = run({"adapters", "select", port}, dir.path(), true);
    EXPECT_EQ(select.exitCode, 0) << select.err.toStdString();
    EXPECT_TRUE(storedFile(dir.path()).contains(QStringLiteral("%1=1").arg(port).toUtf8()));
    // A refused name comes between the selection and the last listing, which therefore also shows
    // that the refusal left the stored choice alone.
    const CliRun unknown = run({"adapters", "select", "no-such-port"}, dir.path(), true);
    EXPECT_EQ(unknown.exitCode, 3);
    EXPECT_TRUE(unknown.err.contains("no DCP adapter named no-such-port")) << unknown.err.toStdString();
    // What the user chose is what root's DCP uses.
    EXPECT_TRUE(run({"adapters"}, dir.path()).out.contains(QStringLiteral("* %1").arg(port).toUtf8()));
}

TEST_F(CliAdapters, TheCommandTakesOnlyWhatItsHelpLists)
{
    const CliRun help = run({"adapters", "--help"}, dir.path());
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("Output: table, json or xml.")) << help.out.toStdString();
    for (const char* absent : {"--protocols", "--timeout", "ndjson", "csv"})
        EXPECT_FALSE(help.out.contains(absent)) << absent;
    const struct {
        const char* name;
        QStringList args;
    } refused[] = {
        {"Csv", {"adapters", "-f", "csv"}},
        {"Ndjson", {"adapters", "-f", "ndjson"}},
        {"Protocols", {"adapters", "-p", "dcp"}},
        {"Timeout", {"adapters", "-t", "100"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
        // Exit code 2 alone would not rule out a table printed before the refusal.
        EXPECT_TRUE(r.out.isEmpty()) << "no table in place of what was asked: " << r.out.toStdString();
    }
    // These runs are root's, so the listing ends with 0 and not with the 5 that nobody gets.
    for (const char* format : {"table", "json", "xml"}) {
        SCOPED_TRACE(format);
        const CliRun r = run({"adapters", "-f", format}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(port.toUtf8()));
    }
}
