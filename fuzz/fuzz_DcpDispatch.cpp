// Every frame an adapter captures goes through the dispatcher first: reading the header
// must stay within the captured bytes, tagged or not, and a matching receiver must get an
// answer whose block area lies within the frame.
#include "dcp/DcpDispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace dravon;
using namespace dravon::DCP;

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> frame(data, size);
    static Dispatcher dispatcher;
    // Receivers for whatever Xid and ServiceID the frame carries at the untagged and at the
    // tagged position, so the matching path runs too.
    std::vector<std::shared_ptr<Dispatcher::Receiver>> receivers;
    size_t delivered = 0;
    for (size_t header : {size_t{14}, size_t{18}}) {
        if (size < header + 8)
            continue;
        auto r = std::make_shared<Dispatcher::Receiver>();
        r->frameId = static_cast<uint16_t>(frame[header] << 8 | frame[header + 1]);
        r->serviceId = frame[header + 2];
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(header + 4), 4, r->xid.begin());
        r->handler = [&](const Answer& answer) {
            check(answer.blockArea.empty() ||
                  (answer.blockArea.data() >= frame.data() &&
                   answer.blockArea.data() + answer.blockArea.size() <= frame.data() + frame.size()));
            ++delivered;
            (void)ParseBlocks(answer.blockArea, answer.dcpDataLength);
        };
        dispatcher.add(r);
        receivers.push_back(r);
    }
    check(dispatcher.dispatch(frame) == (delivered == 1));
    check(delivered <= 1);
    for (const auto& r : receivers)
        dispatcher.remove(r.get());
    return 0;
}
