/*
 * Builds the filter graph the tests run in and drives a source pin from a separate thread. The
 * feeding loop acquires a buffer, fills it and delivers it until it is told to stop or reaches its
 * frame limit. Its atomic counters let the test thread follow progress meanwhile.
 */
#include "graph_support.h"

#include <cstring>

namespace DShowTest {

Graph::Graph() {
    created = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(builder.GetAddressOf()));
    if (FAILED(created)) return;
    builder.As(&control);
    builder.As(&mediaFilter);
}

ComPtr<IBaseFilter> Graph::Add(const CLSID& classId, const wchar_t* name) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter.GetAddressOf()))) ||
        FAILED(builder->AddFilter(filter.Get(), name))) {
        return nullptr;
    }
    return filter;
}

FILTER_STATE Graph::SettledState() {
    // -1 is no valid state, so a GetState that writes nothing cannot pass for State_Stopped (0).
    OAFilterState state = -1;
    control->GetState(5000, &state);
    return FILTER_STATE(state);
}

Feeder::Feeder(DShow::OutputPin* pin, size_t maxFrames, DWORD pause, REFERENCE_TIME interval)
    : pin_(pin), maxFrames_(maxFrames), pause_(pause), interval_(interval) {
    thread_ = CreateThread(nullptr, 0, &Feeder::Run, this, 0, nullptr);
}

Feeder::~Feeder() {
    // Must precede the unbounded Join: with maxFrames 0 only this flag ends the loop.
    Stop();
    if (thread_) {
        Join(INFINITE);
        CloseHandle(thread_);
    }
}

bool Feeder::Join(DWORD milliseconds) { return WaitForSingleObject(thread_, milliseconds) == WAIT_OBJECT_0; }

DWORD WINAPI Feeder::Run(void* self) {
    auto* feeder = static_cast<Feeder*>(self);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    REFERENCE_TIME t = 0;
    size_t frame = 0;
    while (!feeder->stop_ && (feeder->maxFrames_ == 0 || feeder->delivered_ < feeder->maxFrames_)) {
        if (feeder->betweenFrames) feeder->betweenFrames(frame);
        DShow::DeliveryBuffer buffer;
        if (feeder->pin_->AcquireDeliveryBuffer(buffer)) {
            // Only the low byte fits, so frame 256 is filled with 0 again.
            std::memset(buffer.data, int(frame & 0xFF), size_t(buffer.capacity));
            feeder->pin_->DeliverSample({t, t + feeder->interval_});
            ++feeder->delivered_;
            // Number and time advance only after a delivery, so refusals leave no gap: at 333333,
            // frame 2 spans 666666 to 999999.
            ++frame;
            t += feeder->interval_;
        } else {
            ++feeder->refused_;
            Sleep(1);
        }
        if (feeder->pause_) Sleep(feeder->pause_);
    }
    CoUninitialize();
    return 0;
}

}  // namespace DShowTest
