// Fuzzes the frame clock against a producer that does whatever the input says: publishes at any
// times (bursts, gaps, at the camera's rate and off it), declares any frame interval, and sets its
// publish signal's events at any times or not at all, while the front end's frames take any time.
// Whatever the producer does, the clock must keep its rate and must not spin:
//  - no frame goes out earlier than half an interval (the signal's window) before its deadline,
//    nor its deadline earlier than one interval before the schedule (the nudges' bound), so that
//    frame n never comes before n - 1.5 intervals after the first (less the millisecond by which a
//    clock without a fine timer may open a window early: its sleeps may end that much short);
//  - the clock's kernel waits and yields per frame stay bounded (a wake that finds no new frame
//    is nothing: it must not be waited on again in a loop);
//  - the run ends: a clock that spins without time moving never would (libFuzzer's timeout).
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/camera/frame_clock_sim.h"

namespace {

using namespace frame_clock_sim;

// A time step: mostly under a couple of intervals, sometimes 0 (a burst), sometimes long.
std::uint64_t PickStep(FuzzedDataProvider& input, std::int64_t interval) {
    const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
    if (kind < 32) return 0;
    if (kind < 224) return input.ConsumeIntegralInRange<std::uint64_t>(0, 2 * std::uint64_t(interval));
    return input.ConsumeIntegralInRange<std::uint64_t>(0, 40 * std::uint64_t(interval));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const std::int64_t kIntervals[] = {333333, 166666, 400000, 10000, 1000000, 666666};
    const std::int64_t interval = input.PickValueInArray(kIntervals);
    constexpr std::size_t kFrames = 200;

    Rig run;
    run.firstPace = interval;
    run.clock.timer = input.ConsumeBool();
    run.clock.timerLateness = input.ConsumeIntegralInRange<std::uint64_t>(0, 20000);
    run.step.frames = kFrames;
    run.step.interval = interval;
    run.step.work = 0;
    std::vector<std::uint64_t> work(kFrames);
    for (auto& w : work) w = input.ConsumeBool() ? 0 : PickStep(input, interval) / 4;
    run.step.workOf = [&work](std::size_t n) { return work[n % work.size()]; };

    SimProducer& producer = run.producer;
    producer.interval = input.ConsumeBool() ? interval : input.ConsumeIntegralInRange<std::int64_t>(-1, 20000000);
    producer.signal = static_cast<Signal>(input.ConsumeIntegralInRange<int>(0, 4));
    const std::uint64_t end = kStart + std::uint64_t(kFrames + 10) * std::uint64_t(interval) * 2;
    std::uint64_t t = kStart + PickStep(input, interval);
    producer.runningFrom = t;
    while (t < end && producer.publishes.size() < 4000 && input.remaining_bytes() > 0) {
        producer.publishes.push_back(t);
        t += PickStep(input, interval);
    }
    for (auto& spans : producer.scripted) {
        std::uint64_t at = kStart;
        while (at < end && spans.size() < 2000 && input.remaining_bytes() > 0) {
            const std::uint64_t set = at + PickStep(input, interval) / 8;
            const std::uint64_t reset = set + PickStep(input, interval) / 8 + 1;
            spans.push_back(SetSpan{set, reset});
            at = reset;
        }
    }

    misuseHandler = [](const char* what) { FuzzFail(what, 0, 0); };
    run.Go();
    const std::vector<MadeFrame>& made = run.step.made;
    if (made.size() != kFrames) FuzzFail("frames made", static_cast<long long>(made.size()), kFrames);
    for (std::size_t i = 1; i < made.size(); ++i) {
        // The deadline of frame n is no earlier than n - 1 intervals after the first frame's; the
        // frame no earlier than half an interval before that.
        const std::uint64_t number = made[i].slot.number;
        const std::uint64_t earliest = run.step.preparedAt + number * std::uint64_t(interval) -
                                       std::uint64_t(interval) - std::uint64_t(PublishSignalLock::Window(interval)) -
                                       (run.clock.timer ? 0 : std::uint64_t(kMs));
        if (number >= 2 && made[i].at < earliest)
            FuzzFail("a frame before its time (100 ns early)", static_cast<long long>(earliest - made[i].at), 0);
    }
    // Per frame at most: the waits of either way of pacing (the phase lock's probes, grace and look
    // at the signal; the signal's windows and the deadline's), and the final yields of a deadline.
    const std::uint64_t cost = run.clock.waits + run.clock.yields;
    if (cost > 48 * kFrames) FuzzFail("waits and yields", static_cast<long long>(cost), 48 * kFrames);
    return 0;
}
