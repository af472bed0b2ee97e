#pragma once

#include "dcp/CDCPPort.h"

#include <functional>
#include <memory>
#include <vector>

namespace dravon::DCP
{

// One device's requests in a batch: sent in their order, each once the one before succeeded.
struct BatchJob {
    struct Step {
        CDCPRequest::Kind kind = CDCPRequest::Kind::Set; // Set or Get
        BlockList blocks;
    };
    std::shared_ptr<CDCPPort> port;
    MacAddress target{};
    std::vector<Step> steps;
};

struct BatchStepResult {
    RequestOutcome outcome = RequestOutcome::NotSent;
    HRESULT result = DRAVON_E_NOT_SENT; // a Set's result; S_OK for an answered Get
    BlockList answer;
};

// For each job, the results of the steps that ran, in order: fewer than its steps after one
// that failed, none for a job that was not begun because the batch stopped.
using BatchResults = std::vector<std::vector<BatchStepResult>>;

// Runs the jobs side by side: the devices of a plan are configured together instead of one
// after another, at most perPort requests in flight on each port, so a port's ring and the
// devices' own receive queues are never flooded. Blocks the calling thread, which keeps
// handling its messages; once stop (asked between waits) holds, no further job or step
// begins and the requests in flight are given up (RequestOutcome::Cancelled).
[[nodiscard]] BatchResults RunBatch(std::vector<BatchJob> jobs, uint32_t timeoutMs, size_t perPort = 32,
                                    const std::function<bool()>& stop = {});

} // namespace dravon::DCP
