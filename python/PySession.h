#pragma once

// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>

#include "python/PlanRuns.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The extension's Session: one headless control per Python session, living on the command
// thread; every call hands its work there and waits (python/Serving.h).
namespace dravon::python
{

namespace py = pybind11;

// A Python Session's objects, living on the command thread.
struct SessionCore;

class PySession
{
public:
    explicit PySession(const std::string& language);
    ~PySession();
    PySession(const PySession&) = delete;
    PySession& operator=(const PySession&) = delete;

    // Ends what the session does now (a running scan, a waiting request), from any thread.
    void stop();
    // Ends a running scan of the session, not its requests.
    void stopScan();
    void close();

    // A whole scan: its devices (sorted by MAC address, their shared values marked), in their
    // JSON form, and what kept a protocol from scanning.
    py::dict scan(uint32_t protocols, uint32_t timeoutMs, const std::vector<std::string>& adapters,
                  const py::object& progress, const py::object& onDevice);
    // One command: on the listed device of (mac, protocol) when given (no lookup, no scan),
    // else on the target the request names.
    py::dict command(const py::dict& request, const py::object& device);
    // The device's name and address as it answers now; None when it did not answer.
    py::object refresh(const std::string& mac, const std::string& protocol);
    // plan apply over the session's control: the rows' results, what the run said, and the
    // devices as read back; refused with the plan's messages for rows a plan file could not
    // hold. Nothing is sent in a dry run.
    py::dict apply(const py::list& rows, const std::string& name, uint32_t protocols, bool protocolsGiven,
                   bool dryRun, uint32_t scanMs, uint32_t timeoutMs, const std::vector<std::string>& adapters,
                   const py::object& progress);
    // plan diff over the session's control: a baseline (records of devices as the scan's JSON
    // names their fields, or the path of a saved scan) against a fresh scan of these protocols.
    py::dict diff(const py::object& records, const std::string& path, uint32_t protocols, uint32_t scanMs,
                  const std::vector<std::string>& adapters);

private:
    // One plan run's work on the command thread, whose reply goes to Python once it ended;
    // Ctrl-C stops it, and the KeyboardInterrupt carries what it did by then.
    using PlanWork = std::function<void(DeviceSession&, const ProgressSink&, PlanReply&)>;
    py::dict servePlan(const py::object& progress, PlanWork work);
    static QStringList qStrings(const std::vector<std::string>& values);
    std::shared_ptr<SessionCore> live() const;

    std::shared_ptr<SessionCore> m_core;
};

} // namespace dravon::python
