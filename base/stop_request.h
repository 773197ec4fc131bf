// A request that a loop on another thread stop: a manual-reset event that ends the loop's waits,
// and a flag that says the same for the price of a load, for the loop's look before each round (a
// look at the event is a kernel call, a wineserver round trip under Wine). Both change together,
// only through here, so that neither can say "stop" while the other does not.
#ifndef VCAM_BASE_STOP_REQUEST_H
#define VCAM_BASE_STOP_REQUEST_H

#include <windows.h>

#include <atomic>

#include "base/unique_handle.h"

namespace Base {

class StopRequest {
public:
    // Makes the event; false when the system gives none.
    bool Create() {
        event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        return bool(event_);
    }
    explicit operator bool() const { return bool(event_); }

    // For the loop's waits, which the request ends.
    HANDLE Event() const { return event_.Get(); }
    // Whether a stop was asked for: what the loop looks at before each round.
    bool Requested() const { return requested_.load(std::memory_order_acquire); }

    void Request() {
        requested_.store(true, std::memory_order_release);
        if (event_) SetEvent(event_.Get());
    }
    // Only while no loop runs on it.
    void Clear() {
        requested_.store(false, std::memory_order_release);
        if (event_) ResetEvent(event_.Get());
    }
    void Close() { event_.Reset(); }

private:
    UniqueHandle event_;
    std::atomic<bool> requested_{false};
};

}  // namespace Base

#endif
