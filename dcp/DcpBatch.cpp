/*
 * Runs several request sequences side by side for one calling thread. RunBatch starts as many jobs
 * as each port has places for, then waits. Each request's end comes to onStep, which records the
 * result and hands startStep either the job's next step or the next job waiting on that port. All
 * of them share one Batch, which the completions keep alive. The number of results a job has is
 * also the index of its current step, so a result is recorded before the next step starts.
 */
#include "dcp/DcpBatch.h"

#include "dcp/DcpDecode.h"
#include "platform/Event.h"
#include "platform/PumpingWait.h"

#include <deque>
#include <map>
#include <mutex>

namespace dravon::DCP
{

namespace
{

// The mutex guards the results, queues and counts. The jobs and timeoutMs are set before the first
// request starts and only read after that, so startStep reads them without it.
struct Batch {
    std::mutex mutex;
    std::vector<BatchJob> jobs;
    BatchResults results;
    std::map<const CDCPPort*, std::deque<size_t>> waiting;
    // Counts jobs that hold a place, not requests: a job keeps its place between two of its steps.
    std::map<const CDCPPort*, size_t> inFlight;
    std::map<size_t, std::shared_ptr<CDCPRequest>> requests; // by job, while in flight
    // Jobs running or waiting that have not ended yet; RunBatch returns at zero.
    size_t unfinished = 0;
    bool stopping = false;
    uint32_t timeoutMs = 0;
    AutoResetEvent done;
};

void startStep(const std::shared_ptr<Batch>& batch, size_t job);

void onStep(const std::shared_ptr<Batch>& batch, size_t job, RequestOutcome outcome, const BlockList& blocks)
{
    std::vector<size_t> next;
    bool finished = false;
    {
        std::lock_guard lock(batch->mutex);
        const BatchJob& j = batch->jobs[job];
        auto& steps = batch->results[job];
        const bool get = j.steps[steps.size()].kind == CDCPRequest::Kind::Get;
        const HRESULT result =
            get && outcome == RequestOutcome::Answered ? S_OK : ResultFromAnswer(outcome, blocks);
        steps.push_back({outcome, result, CopyBlocks(blocks)});
        batch->requests.erase(job);
        if (result == S_OK && steps.size() < j.steps.size() && !batch->stopping) {
            next.push_back(job);
        } else {
            // The device is done: the next one waiting on its port takes its place.
            --batch->inFlight[j.port.get()];
            auto& queue = batch->waiting[j.port.get()];
            if (!queue.empty() && !batch->stopping) {
                next.push_back(queue.front());
                queue.pop_front();
                ++batch->inFlight[j.port.get()];
            }
            finished = --batch->unfinished == 0;
        }
    }
    // Outside the lock, because startStep takes the mutex itself and a request that could not be
    // sent comes straight back into onStep.
    for (const size_t n : next)
        startStep(batch, n);
    if (finished)
        batch->done.set();
}

void startStep(const std::shared_ptr<Batch>& batch, size_t job)
{
    const BatchJob& j = batch->jobs[job];
    const BatchJob::Step* step = nullptr;
    {
        std::lock_guard lock(batch->mutex);
        step = &j.steps[batch->results[job].size()];
    }
    auto completion = [batch, job](RequestOutcome outcome, const BlockList& blocks) {
        onStep(batch, job, outcome, blocks);
    };
    const auto request = step->kind == CDCPRequest::Kind::Get
                             ? j.port->StartGetRequest(step->blocks, j.target, completion, batch->timeoutMs)
                             : j.port->StartSetRequest(step->blocks, j.target, completion, batch->timeoutMs);
    if (!request) {
        onStep(batch, job, RequestOutcome::NotSent, BlockList{});
        return;
    }
    std::lock_guard lock(batch->mutex);
    // The completion may have run before the start call returned. If step 0 of two was answered by
    // then, the job has one result and its current step is steps[1], not this one: storing the
    // ended request could replace the entry of the one now in flight.
    if (batch->results[job].size() < j.steps.size() && &j.steps[batch->results[job].size()] == step)
        batch->requests[job] = request; // still awaited
}

// Gives up the requests in flight: the devices may have taken them or not.
void cancelInFlight(const std::shared_ptr<Batch>& batch)
{
    std::map<size_t, std::shared_ptr<CDCPRequest>> flying;
    {
        std::lock_guard lock(batch->mutex);
        // Taken out as a whole, so that onStep can lock the mutex and erase from requests while
        // the loop below walks its own map.
        flying.swap(batch->requests);
    }
    for (const auto& [job, request] : flying) {
        const auto& port = batch->jobs[job].port;
        const bool cancelled =
            request->kind() == CDCPRequest::Kind::Get ? port->CancelGet(request) : port->CancelSet(request);
        // One that ended meanwhile has reported through its completion.
        if (cancelled)
            onStep(batch, job, RequestOutcome::Cancelled, BlockList{});
    }
}

} // namespace

BatchResults RunBatch(std::vector<BatchJob> jobs, uint32_t timeoutMs, size_t perPort,
                      const std::function<bool()>& stop)
{
    auto batch = std::make_shared<Batch>();
    batch->timeoutMs = timeoutMs;
    batch->results.resize(jobs.size());
    std::vector<size_t> first;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].port || jobs[i].steps.empty())
            continue;
        ++batch->unfinished;
        size_t& flying = batch->inFlight[jobs[i].port.get()];
        // With perPort 2, five jobs on one port give two to start and three to wait; a perPort of
        // 0 counts as 1.
        if (flying < std::max<size_t>(perPort, 1)) {
            ++flying;
            first.push_back(i);
        } else {
            batch->waiting[jobs[i].port.get()].push_back(i);
        }
    }
    batch->jobs = std::move(jobs);
    if (batch->unfinished == 0)
        return std::move(batch->results);
    // Counted in full before the first request can end.
    for (const size_t i : first)
        startStep(batch, i);
    for (;;) {
        bool stopNow = false;
        {
            std::lock_guard lock(batch->mutex);
            if (batch->unfinished == 0)
                break;
            if (!batch->stopping && stop && stop()) {
                batch->stopping = true;
                stopNow = true;
                for (auto& [port, queue] : batch->waiting) {
                    // Queued jobs will not end through onStep, so they leave the count here; those
                    // in flight still have to report.
                    batch->unfinished -= queue.size();
                    queue.clear();
                }
                if (batch->unfinished == 0)
                    break;
            }
        }
        if (stopNow)
            cancelInFlight(batch);
        (void)pumpingWait(batch->done, 50);
    }
    std::lock_guard lock(batch->mutex);
    return std::move(batch->results);
}

} // namespace dravon::DCP
