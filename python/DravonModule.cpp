// _dravon: the control's headless session in the Python interpreter's process. The package
// dravon (python/dravon/) turns its values into Devices, results and exceptions; this part
// runs the work on a thread of its own and keeps the interpreter responsive meanwhile: the GIL is
// released, signals and progress are served every few milliseconds, and Ctrl-C stops the work.
// Here: the module's definition and its functions; the Session is python/PySession.h.
// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "control/FaceText.h"
#include "control/PlanFile.h"
#include "python/CommandThread.h"
#include "python/PlanValues.h"
#include "python/PySession.h"
#include "python/Serving.h"
#include "strings/Language.h"

namespace py = pybind11;

namespace dravon::python
{

namespace
{

// A plan file's rows, or why plan apply would refuse it (the command line's messages) in the
// language asked for: "en", "de", or empty for the environment's, as the command line chooses it.
py::tuple parsePlan(const py::bytes& data, const std::string& fileName, const std::string& language)
{
    const QByteArray bytes = QByteArray::fromStdString(data);
    const QString name = QString::fromStdString(fileName);
    const bool german = language.empty() ? face::languageFromEnvironmentIsGerman() : language == "de";
    auto plan = std::make_shared<face::PlanFile>();
    auto refused = std::make_shared<QStringList>();
    auto call = std::make_shared<Call>();
    // On the command thread: its language is the jobs' own, given back when the job ends.
    serve(
        call,
        [call, plan, refused, bytes, name, german] {
            (void)SetLanguage(german ? LCID_GERMAN : LCID_ENGLISH);
            *plan = face::parsePlan(bytes);
            *refused = face::planRefusal(name, *plan);
            finish(*call);
        },
        py::none(), py::none());
    const QStringList& refusal = *refused;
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
    for (const face::PlanRow& r : plan->rows) {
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

void shutdown()
{
    py::gil_scoped_release released;
    CommandThread::instance().stop();
}

} // namespace

} // namespace dravon::python

PYBIND11_MODULE(_dravon, m)
{
    using namespace dravon::python;
    m.doc() = "The control's headless session, in this process (used by the package dravon).";
    py::class_<PySession>(m, "Session")
        .def(py::init<const std::string&>(), py::arg("language") = "")
        .def("scan", &PySession::scan, py::arg("protocols"), py::arg("timeout_ms"), py::arg("adapters"),
             py::arg("progress") = py::none(), py::arg("on_device") = py::none())
        .def("command", &PySession::command, py::arg("request"), py::arg("device") = py::none())
        .def("refresh", &PySession::refresh, py::arg("mac"), py::arg("protocol"))
        .def("apply", &PySession::apply, py::arg("rows"), py::arg("name"), py::arg("protocols"),
             py::arg("protocols_given"), py::arg("dry_run"), py::arg("scan_ms"), py::arg("timeout_ms"),
             py::arg("adapters"), py::arg("progress") = py::none())
        .def("diff", &PySession::diff, py::arg("records"), py::arg("path"), py::arg("protocols"),
             py::arg("scan_ms"), py::arg("adapters"))
        .def("stop", &PySession::stop)
        .def("stop_scan", &PySession::stopScan)
        .def("close", &PySession::close);
    m.def("parse_plan", &parsePlan, py::arg("data"), py::arg("file_name"), py::arg("language") = "",
          "Reads a plan file's bytes: (rows, None), or ([], the messages that refuse it).");
    m.def("shutdown", &shutdown, "Ends the command thread for good (at the interpreter's exit).");
    m.attr("version") = DRAVON_VERSION_TEXT;
    watchForks();
}
