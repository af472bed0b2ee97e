#pragma once

#include <QString>

#include <cstdint>

namespace dravon
{

// What a configuration dialog did, told in the list's status line once it closed: a dialog
// that closes looks the same whether it sent something or not.
struct DialogOutcome {
    enum class Kind {
        None,
        Taken,                 // the device answered the request with success
        NothingToSend,         // OK with what the device already holds
        Cancelled,             // closed before anything was sent
        CancelledWhileWaiting, // closed while the device's answer was awaited
    };
    Kind kind = Kind::None;
    // Kind::Taken: the text with the MAC text (%1) and the value taken (%2).
    uint32_t takenTextId = 0;
    QString mac;
    QString value;
    bool temporary = false;

    // In the current language; empty for Kind::None.
    QString text() const;
};

} // namespace dravon
