#pragma once

// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>

#include "python/CommandThread.h"

#include <QJsonObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// How a Python thread waits for work it handed to the command thread while the interpreter
// stays responsive; shared by the session and the module's own functions.
namespace dravon::python
{

namespace py = pybind11;

// One call's exchange with the command thread: what the work leaves for the waiting Python
// thread (progress, devices as they come, the end) and how Ctrl-C stops it.
struct Call {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool ran = false; // false when the thread stopped before the work's turn came
    std::deque<std::pair<uint, int>> progress;
    std::deque<QJsonObject> devices;
    std::function<void()> stop; // on the command thread, while the work runs
};

void finish(Call& call);

// Waits for call, done by work on the command thread, while the interpreter stays responsive:
// progress and streamed devices are handed to their functions on this thread, and Ctrl-C (or
// a function that raised) stops the work, whose end is waited for before the exception goes on.
// The command thread's queue gives each kind of job its turn (python/CommandThread.h).
void serve(const std::shared_ptr<Call>& call, std::function<void()> work, const py::object& progress,
           const py::object& onDevice, JobKind kind = JobKind::Exclusive, std::function<bool()> shares = {});

// From the module's start on: a child forked after a command ran is refused its commands.
void watchForks();

} // namespace dravon::python
