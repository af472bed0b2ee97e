// _dravon: the command line's commands in the Python interpreter's process. The package
// dravon (dravon/__init__.py) builds their arguments and turns their outcomes into values and
// exceptions; this part runs them on a thread of their own and keeps the interpreter
// responsive meanwhile: the GIL is released, signals and progress are served every few
// milliseconds, and Ctrl-C ends a command the way it ends the program's.
// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "cli/CommandValues.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DeviceOutput.h"
#include "cli/Interrupt.h"
#include "cli/Plan.h"
#include "cli/PlanFile.h"
#include "cli/Session.h"
#include "control/ChangeOutcome.h"
#include "strings/Language.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace py = pybind11;

namespace dravon::python
{

namespace
{

// The control's objects live on the thread that runs the event loop; every command runs there,
// one at a time, whichever Python thread asked for it.
class CommandThread
{
public:
    static CommandThread& instance()
    {
        static CommandThread thread;
        return thread;
    }

    // An interpreter that ends without the module's exit handler (a fatal error) must not
    // end in std::terminate as well.
    ~CommandThread()
    {
        if (m_thread.joinable())
            m_thread.detach();
    }

    // Runs job on the command thread; returns at once. False once the thread was stopped.
    bool post(std::function<void()> job)
    {
        if (!start())
            return false;
        QMetaObject::invokeMethod(m_app, std::move(job), Qt::QueuedConnection);
        return true;
    }

    // For good: the control's process-wide objects are made for one application object.
    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_stopped = true;
        if (!m_app)
            return;
        QMetaObject::invokeMethod(
            m_app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        lock.unlock();
        m_thread.join();
        m_app = nullptr;
    }

private:
    bool start()
    {
        std::unique_lock lock(m_mutex);
        if (m_stopped)
            return false;
        if (m_app)
            return true;
        m_thread = std::thread([this] {
            static int argc = 1;
            static char name[] = "dravon";
            static char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("dravon"));
            QCoreApplication::setApplicationVersion(QStringLiteral(DRAVON_VERSION_TEXT));
            // The interpreter keeps its own signal handlers; Ctrl-C comes through request().
            cli::Interrupt::installWithoutSignals();
            {
                std::lock_guard ready(m_mutex);
                m_app = &app;
            }
            m_started.notify_all();
            QCoreApplication::exec();
        });
        m_started.wait(lock, [this] { return m_app != nullptr; });
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_started;
    std::thread m_thread;
    QCoreApplication* m_app = nullptr;
    bool m_stopped = false;
};

// Only one command at a time: the command line keeps its state in the process.
std::mutex g_oneCommand;

// A child forked after a command ran has the command thread's objects but not the thread.
bool g_forkedAfterStart = false;
bool g_started = false;

// What a command leaves for the Python thread that waits for it.
struct Job {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int exitCode = 0;
    QByteArray results;
    QStringList messages;
    std::deque<std::pair<uint, int>> progress;
    cli::CommandValues outcome;
};

py::str toPython(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return {utf8.constData(), static_cast<size_t>(utf8.size())};
}

py::object toPython(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return py::bool_(value.toBool());
    case QJsonValue::Double:
        return py::int_(value.toInteger());
    case QJsonValue::String:
        return toPython(value.toString());
    default:
        return py::none();
    }
}

// A device as the scan's JSON names its fields.
py::dict deviceDict(const ListedDevice& device)
{
    py::dict d;
    const QJsonObject object = cli::toJson(device);
    for (auto it = object.begin(); it != object.end(); ++it)
        d[toPython(it.key())] = toPython(it.value());
    return d;
}

py::dict holderDict(const ValueHolder& holder)
{
    py::dict d;
    d["macAddress"] = toPython(macText(holder.mac));
    d["protocolText"] = holder.protocol ? py::object(toPython(protocolText(*holder.protocol))) : py::none();
    d["deviceName"] = toPython(holder.name);
    d["ipAddress"] = holder.protocol ? py::object(toPython(ipText(holder.ip))) : py::none();
    d["arpInterface"] = toPython(holder.arpInterface);
    d["thisMachine"] = holder.thisMachine;
    return d;
}

py::dict outcomeDict(const Job& job)
{
    const cli::CommandValues& o = job.outcome;
    py::dict d;
    d["exit_code"] = job.exitCode;
    d["output"] = py::str(job.results.constData(), static_cast<size_t>(job.results.size()));
    py::list messages;
    for (const QString& m : job.messages)
        messages.append(toPython(m));
    d["messages"] = messages;
    d["device_result"] = o.deviceResult ? py::object(py::int_(*o.deviceResult)) : py::none();
    py::list candidates;
    for (const ListedDevice& c : o.candidates)
        candidates.append(deviceDict(c));
    d["candidates"] = candidates;
    py::list holders;
    for (const ValueHolder& h : o.holders)
        holders.append(holderDict(h));
    d["holders"] = holders;
    py::list notSeen;
    for (const ProtocolTraits& p : kProtocols)
        if (o.notSeen & p.usedBit)
            notSeen.append(toPython(protocolText(p.protocol)));
    d["not_seen"] = notSeen;
    d["document"] = o.document ? py::object(toPython(*o.document)) : py::none();
    py::list changes;
    for (const face::ChangeOutcome& c : o.changes) {
        py::dict change;
        const QJsonObject json = face::toJson(c);
        for (auto it = json.begin(); it != json.end(); ++it)
            change[toPython(it.key())] = toPython(it.value());
        changes.append(change);
    }
    d["changes"] = changes;
    return d;
}

// How often a waiting call looks at the interpreter's signals and the scan's progress.
constexpr auto kServeEvery = std::chrono::milliseconds(50);

py::dict runCommand(const std::vector<std::string>& arguments, const py::object& progress)
{
    QStringList args;
    for (const std::string& a : arguments)
        args.append(QString::fromStdString(a));
    if (g_forkedAfterStart)
        throw std::runtime_error("dravon cannot run in a process forked after it ran a command; "
                                 "start such a process with multiprocessing's 'spawn' or 'forkserver'");
    g_started = true;
    auto job = std::make_shared<Job>();
    const bool follow = !progress.is_none();
    std::optional<py::error_already_set> raised;
    bool posted = false;
    {
        py::gil_scoped_release released;
        std::lock_guard one(g_oneCommand);
        posted = CommandThread::instance().post([job, args, follow] {
            cli::Interrupt::reset();
            cli::setConsoleSinks({[job](const QByteArray& utf8) {
                                      std::lock_guard lock(job->mutex);
                                      job->results += utf8;
                                  },
                                  [job](const QString& message) {
                                      std::lock_guard lock(job->mutex);
                                      job->messages.append(message);
                                  }});
            if (follow)
                cli::setScanProgressSink([job](uint percent, int found) {
                    std::lock_guard lock(job->mutex);
                    job->progress.emplace_back(percent, found);
                    job->changed.notify_all();
                });
            const int exitCode = cli::run(args);
            cli::setScanProgressSink({});
            cli::setConsoleSinks({});
            std::lock_guard lock(job->mutex);
            job->exitCode = exitCode;
            job->outcome = std::move(cli::lastOutcome());
            job->done = true;
            job->changed.notify_all();
        });
        bool interrupted = false;
        std::unique_lock lock(job->mutex);
        while (posted && !job->done) {
            job->changed.wait_for(lock, kServeEvery);
            if (interrupted)
                continue; // the command is ending; nothing more to serve
            std::deque<std::pair<uint, int>> steps;
            steps.swap(job->progress);
            lock.unlock();
            {
                py::gil_scoped_acquire held;
                try {
                    for (const auto& [percent, found] : steps)
                        progress(percent, found);
                    if (PyErr_CheckSignals() != 0)
                        throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    // Ctrl-C, or a progress function that raised: the command ends the way
                    // Ctrl-C ends it, and the exception goes on once it has.
                    raised.emplace(std::move(e));
                    interrupted = true;
                    cli::Interrupt::request(SIGINT);
                }
            }
            lock.lock();
        }
    }
    if (!posted)
        throw std::runtime_error("dravon has shut down; no command runs after it");
    if (raised) {
        // Ctrl-C goes on once the command has ended, with what the command had sent by then.
        if (raised->matches(PyExc_KeyboardInterrupt)) {
            try {
                raised->value().attr("dravon_outcome") = outcomeDict(*job);
            } catch (py::error_already_set&) {
                // An exception that takes no attribute goes on as it is.
            }
        }
        throw std::move(*raised);
    }
    return outcomeDict(*job);
}

// A plan file's rows, or why plan apply would refuse it (the command line's messages).
py::tuple parsePlan(const py::bytes& data, const std::string& fileName)
{
    const std::string bytes = data;
    cli::PlanFile plan;
    QStringList refusal;
    {
        py::gil_scoped_release released;
        std::lock_guard one(g_oneCommand);
        plan = cli::parsePlan(QByteArray::fromStdString(bytes));
        refusal = cli::planRefusal(QString::fromStdString(fileName), plan);
    }
    if (!refusal.isEmpty()) {
        py::list messages;
        for (const QString& line : refusal)
            messages.append(toPython(line));
        return py::make_tuple(py::list(), messages);
    }
    py::list rows;
    const auto address = [](const std::optional<uint32_t>& a) {
        return a ? py::object(toPython(ipText(*a))) : py::none();
    };
    for (const cli::PlanRow& r : plan.rows) {
        py::dict row;
        row["line"] = r.line;
        row["mac"] = toPython(r.macText());
        row["name"] = r.name ? py::object(toPython(*r.name)) : py::none();
        row["ip"] = address(r.ip);
        row["mask"] = address(r.mask);
        row["gateway"] = address(r.gateway);
        row["temporary"] = r.temporary;
        row["remove"] = r.removeAddress;
        rows.append(row);
    }
    return py::make_tuple(rows, py::none());
}

// The language of the texts that do not come from a command (a plan file's error): "en",
// "de", or empty for the environment's, as the command line chooses it.
void setLanguage(const std::string& language)
{
    py::gil_scoped_release released;
    std::lock_guard one(g_oneCommand);
    const bool german = language.empty() ? cli::languageFromEnvironmentIsGerman() : language == "de";
    (void)SetLanguage(german ? LCID_GERMAN : LCID_ENGLISH);
}

void shutdown()
{
    py::gil_scoped_release released;
    std::lock_guard one(g_oneCommand);
    CommandThread::instance().stop();
}

} // namespace

} // namespace dravon::python

PYBIND11_MODULE(_dravon, m)
{
    using namespace dravon::python;
    m.doc() = "The command line's commands, run in this process (used by the package dravon).";
    m.def("run", &runCommand, py::arg("arguments"), py::arg("progress") = py::none(),
          "Runs one command line (without the program name); returns its exit code, output, "
          "messages and outcome.");
    m.def("parse_plan", &parsePlan, py::arg("data"), py::arg("file_name"),
          "Reads a plan file's bytes: (rows, None), or ([], the messages that refuse it).");
    m.def("set_language", &setLanguage, py::arg("language"));
    m.def("shutdown", &shutdown, "Ends the command thread for good (at the interpreter's exit).");
    m.attr("version") = DRAVON_VERSION_TEXT;
    pthread_atfork(nullptr, nullptr, [] { g_forkedAfterStart = g_started; });
}
