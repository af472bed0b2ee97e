#include "TestBed.h"

#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace dravon::test
{

namespace
{

QCoreApplication& qtApp()
{
    // A widget test made its QApplication first; that one serves the bed too.
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    static int argc = 1;
    static char name[] = "dravon-integration";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// With an output file the child writes there and inherits nothing else of the test: a test that
// dies must not leave its emulator holding a pipe that the test runner waits on.
pid_t spawn(const std::vector<std::string>& args, const std::string& output = {})
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

int run(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::atomic_int g_beds{0};

} // namespace

bool integrationAllowed(std::string& why)
{
    if (geteuid() != 0) {
        why = "integration tests need root (network namespaces, packet sockets); CI runs them as root";
        return false;
    }
    if (access(DRAVON_TESTBED_SCRIPT, X_OK) != 0 || access(DRAVON_SIM_PATH, X_OK) != 0) {
        why = "missing " DRAVON_TESTBED_SCRIPT " or " DRAVON_SIM_PATH;
        return false;
    }
    return true;
}

TestBed::TestBed(int rpFilter, std::vector<std::string> simConfigs) : m_configs(std::move(simConfigs))
{
    qtApp();
    const int n = g_beds++;
    m_id = std::to_string(getpid()) + static_cast<char>('a' + n % 26);
    if (m_id.size() > 8)
        m_id = m_id.substr(m_id.size() - 8); // keeps the interface names short enough
    if (!start(rpFilter)) {
        if (m_error.empty())
            m_error = "test bed could not be made";
    }
}

bool TestBed::start(int rpFilter)
{
    (void)run({DRAVON_TESTBED_SCRIPT, "sweep"});
    char dirTemplate[] = "/tmp/dravon-testbed-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        m_error = "mkdtemp failed";
        return false;
    }
    m_dir = dirTemplate;
    // The programs a test starts keep their settings in the bed, not in the machine's
    // /etc/dravon: tests running beside each other would store their adapter selections over
    // each other's there. A test that named a folder of its own keeps it.
    if (qEnvironmentVariableIsEmpty(SettingsStore::kDirVariable)) {
        qputenv(SettingsStore::kDirVariable, QByteArray::fromStdString(m_dir + "/settings"));
        m_ownsSettingsDir = true;
    }
    if (run({DRAVON_TESTBED_SCRIPT, "create", m_id, std::to_string(rpFilter),
             std::to_string(m_configs.size())}) != 0) {
        m_error = "testbed.sh create failed";
        return false;
    }
    m_created = true;
    for (std::size_t k = 0; k < m_configs.size(); ++k)
        if (!startSim(k))
            return false;

    // Enter the scanning side; threads started from here on are born inside it.
    m_homeNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string scan = "/run/netns/dravon-" + m_id + "-scan";
    const int target = open(scan.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_homeNamespace < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        if (target >= 0)
            close(target);
        m_error = "cannot enter " + scan;
        return false;
    }
    close(target);
    // Never scan from the machine's own namespace: the thread must now be in the bed's.
    struct stat now {
    }, home{}, bed{};
    if (fstat(m_homeNamespace, &home) != 0 || stat("/proc/thread-self/ns/net", &now) != 0 ||
        stat(scan.c_str(), &bed) != 0 || now.st_ino == home.st_ino || now.st_ino != bed.st_ino) {
        m_error = "not inside the scanning namespace " + scan;
        return false;
    }
    return true;
}

bool TestBed::startSim(std::size_t k)
{
    const std::string base = m_dir + "/sim" + std::to_string(k + 1);
    {
        std::ofstream config(base + ".conf");
        config << m_configs[k];
    }
    std::ofstream(base + ".log").close();
    const std::string ready = base + ".ready";
    const pid_t pid =
        spawn({"ip", "netns", "exec", "dravon-" + m_id + "-dev" + std::to_string(k + 1), DRAVON_SIM_PATH,
               "--config", base + ".conf", "--interface", "dv" + m_id + "d" + std::to_string(k + 1), "--log",
               base + ".log", "--ready-file", ready},
              base + ".out");
    if (pid < 0) {
        m_error = "cannot start dravon-sim";
        return false;
    }
    m_sims.push_back(pid);
    for (int i = 0; i < 500; ++i) {
        if (access(ready.c_str(), F_OK) == 0)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            m_sims.back() = -1;
            std::ifstream out(base + ".out");
            m_error = "dravon-sim exited at start (config of segment " + std::to_string(k + 1) +
                      "): " + std::string(std::istreambuf_iterator<char>(out), {});
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_error = "dravon-sim did not get ready";
    return false;
}

void TestBed::stopSims()
{
    for (pid_t pid : m_sims) {
        if (pid <= 0)
            continue;
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 300 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    m_sims.clear();
}

TestBed::~TestBed()
{
    if (m_homeNamespace >= 0) {
        (void)setns(m_homeNamespace, CLONE_NEWNET);
        close(m_homeNamespace);
    }
    stopSims();
    if (m_created)
        (void)run({DRAVON_TESTBED_SCRIPT, "destroy", m_id});
    if (m_ownsSettingsDir)
        qunsetenv(SettingsStore::kDirVariable);
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool TestBed::setLink(std::size_t k, bool up)
{
    return run({"ip", "-n", "dravon-" + m_id + "-scan", "link", "set",
                "dv" + m_id + "s" + std::to_string(k + 1), up ? "up" : "down"}) == 0;
}

void TestBed::killSim(std::size_t k)
{
    if (k >= m_sims.size() || m_sims[k] <= 0)
        return;
    // The emulator runs below "ip netns exec", which execs it: the pid is the emulator's.
    kill(m_sims[k], SIGKILL);
    int status = 0;
    waitpid(m_sims[k], &status, 0);
    m_sims[k] = -1;
}

std::vector<std::string> TestBed::simLog(std::size_t k) const
{
    std::vector<std::string> lines;
    std::ifstream in(m_dir + "/sim" + std::to_string(k + 1) + ".log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Collector::Collector() = default;

intptr_t Collector::handleMessage(Message& message)
{
    switch (message.id) {
    case WM_DEVICE_FOUND: {
        auto* device = dynamic_cast<CEthVintrelDevice*>(message.payload.get());
        if (device) {
            (void)message.payload.release();
            devices.emplace_back(device);
        }
        return 1;
    }
    case WM_SCAN_FINISHED:
        finished = static_cast<uint32_t>(message.wParam);
        finishedTag = message.lParam;
        return 1;
    default:
        replies.push_back(static_cast<uint32_t>(message.wParam));
        replyMessages.push_back(message.id);
        return 1;
    }
}

double processCpuMs()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) * 1000.0 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void runScan(Collector& collector, uint32_t timeoutMs)
{
    collector.devices.clear();
    collector.finished.reset();
    ASSERT_TRUE(
        CEthVintrelDevice::StartScanThread(collector.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, timeoutMs));
    ASSERT_TRUE(
        pumpUntil([&] { return collector.finished.has_value(); }, static_cast<int>(timeoutMs) + 10000));
    // Devices posted before the end are queued before it; nothing comes after.
    QCoreApplication::processEvents();
}

CEthVintrelDevice* findDevice(Collector& collector, const QString& mac)
{
    for (auto& d : collector.devices)
        if (d->macText() == mac)
            return d.get();
    return nullptr;
}

} // namespace dravon::test
