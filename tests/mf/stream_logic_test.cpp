// The media source's pure logic: its state machine (which requests each state takes, which events
// each transition raises, in order), the stream's format list and the frame-rate arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "mf/source_state.h"
#include "camera/format_menu.h"
#include "mf/stream_formats.h"

namespace {

using E = SourceEvent;
using V = SourceVerdict;

// Copies only the first eventCount entries, so the comparison with a table row covers the number
// and order of the events and nothing stored beyond them.
std::vector<SourceEvent> EventsOf(const SourceTransition& transition) {
    return std::vector<SourceEvent>(transition.events, transition.events + transition.eventCount);
}

// A request, by name, applied to the machine; gives the verdict and the events.
enum class Request { StartSelected, StartDeselected, Stop, Pause, Shutdown, StreamStop, StreamPause, StreamRun };

// Start and Stop hand back a whole transition; the other calls give a bare verdict, which is
// wrapped in a fresh SourceTransition. Their rows expect {}, so a default SourceTransition must
// hold no events.
SourceTransition Apply(SourceStateMachine& machine, Request request) {
    SourceTransition only;
    switch (request) {
        case Request::StartSelected: return machine.Start(true);
        case Request::StartDeselected: return machine.Start(false);
        case Request::Stop: return machine.Stop();
        case Request::Pause: only.verdict = machine.Pause(); return only;
        // Shutdown answers with a bool: true becomes Ok, and false, as on the second Shutdown of
        // the last sequence, becomes ShutDown.
        case Request::Shutdown: only.verdict = machine.Shutdown() ? V::Ok : V::ShutDown; return only;
        case Request::StreamStop: only.verdict = machine.SetStreamState(StreamRun::Stopped); return only;
        case Request::StreamPause: only.verdict = machine.SetStreamState(StreamRun::Paused); return only;
        // Request::StreamRun is the request, while StreamRun::Running is a value of the stream
        // state's own type; the scoped enum keeps the two names apart.
        case Request::StreamRun: only.verdict = machine.SetStreamState(StreamRun::Running); return only;
    }
    return only;
}

// Steps are cumulative: each one acts on the state its predecessors left, so inserting or moving a
// row can change what the later rows must expect. A refused request has an empty event list.
struct Step {
    Request request;
    SourceVerdict verdict;
    std::vector<SourceEvent> events;
    SourceVerdict sampleRequest;  // what RequestSample gives afterwards
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

TEST(SourceStateMachine, SequencesOfRequestsGiveTheDocumentedVerdictsAndEvents) {
    // The rows fix these rules. A selected start announces NewStream, or UpdatedStream if the
    // start before it had selected the stream too; a deselected start in between makes it new
    // again. Stop raises StreamStopped only while the stream runs, so after StreamStop it gives
    // SourceStopped alone. A stream left out by a start can still be run by StreamRun, and the
    // next Stop then reports both. A refused request leaves the sample verdict as it was.
    const Sequence sequences[] = {
        {"start, stop, start again announces the stream as updated",
         {{Request::StartSelected, V::Ok, {E::SourceStarted, E::NewStream, E::StreamStarted}, V::Ok},
          {Request::Stop, V::Ok, {E::SourceStopped, E::StreamStopped}, V::WrongState},
          {Request::StartSelected, V::Ok, {E::SourceStarted, E::UpdatedStream, E::StreamStarted}, V::Ok}}},
        {"a start that leaves the stream out, then one that selects it: new again",
         {{Request::StartSelected, V::Ok, {E::SourceStarted, E::NewStream, E::StreamStarted}, V::Ok},
          {Request::Stop, V::Ok, {E::SourceStopped, E::StreamStopped}, V::WrongState},
          {Request::StartDeselected, V::Ok, {E::SourceStarted}, V::WrongState},
          {Request::Stop, V::Ok, {E::SourceStopped}, V::WrongState},
          {Request::StartSelected, V::Ok, {E::SourceStarted, E::NewStream, E::StreamStarted}, V::Ok}}},
        {"no second start, no pause, stop twice",
         {{Request::Pause, V::InvalidTransition, {}, V::WrongState},
          {Request::StartSelected, V::Ok, {E::SourceStarted, E::NewStream, E::StreamStarted}, V::Ok},
          {Request::StartSelected, V::InvalidTransition, {}, V::Ok},
          {Request::Pause, V::InvalidTransition, {}, V::Ok},
          {Request::Stop, V::Ok, {E::SourceStopped, E::StreamStopped}, V::WrongState},
          {Request::Stop, V::Ok, {E::SourceStopped}, V::WrongState}}},
        {"the stream's own state",
         {{Request::StreamRun, V::InvalidTransition, {}, V::WrongState},
          {Request::StartSelected, V::Ok, {E::SourceStarted, E::NewStream, E::StreamStarted}, V::Ok},
          {Request::StreamPause, V::InvalidTransition, {}, V::Ok},
          {Request::StreamStop, V::Ok, {}, V::WrongState},
          {Request::Stop, V::Ok, {E::SourceStopped}, V::WrongState},
          {Request::StartDeselected, V::Ok, {E::SourceStarted}, V::WrongState},
          {Request::StreamRun, V::Ok, {}, V::Ok},
          {Request::Stop, V::Ok, {E::SourceStopped, E::StreamStopped}, V::WrongState}}},
        {"everything after shutdown is refused as shut down",
         {{Request::StartSelected, V::Ok, {E::SourceStarted, E::NewStream, E::StreamStarted}, V::Ok},
          {Request::Shutdown, V::Ok, {}, V::ShutDown},
          {Request::Shutdown, V::ShutDown, {}, V::ShutDown},
          {Request::StartSelected, V::ShutDown, {}, V::ShutDown},
          {Request::Stop, V::ShutDown, {}, V::ShutDown},
          {Request::Pause, V::ShutDown, {}, V::ShutDown},
          {Request::StreamRun, V::ShutDown, {}, V::ShutDown},
          {Request::StreamStop, V::ShutDown, {}, V::ShutDown}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // A new machine for each sequence, because no request in the table leads out of shutdown.
        SourceStateMachine machine;
        int index = 0;
        for (const Step& step : sequence.steps) {
            // A failure then names the sequence and the zero-based step in it.
            SCOPED_TRACE(index++);
            const SourceTransition transition = Apply(machine, step.request);
            EXPECT_EQ(transition.verdict, step.verdict);
            EXPECT_EQ(EventsOf(transition), step.events);
            // The sample request probes the resulting state: it is Ok only while the stream runs,
            // which shows a state change that raises no events, such as StreamStop.
            EXPECT_EQ(machine.RequestSample(), step.sampleRequest);
        }
    }
}

TEST(StreamFormats, TheListIsTheCamerasMenuInNv12AndYuy2) {
    const CameraSettings defaults{};
    // With the settings equal to the defaults nothing is added: the default size comes first, then
    // the other two sizes, each as NV12 followed by YUY2.
    const auto same = StreamFormatList(defaults, defaults);
    const std::vector<FrameFormat> common = {
        {FrameLayout::Nv12, 1920, 1080, 333333}, {FrameLayout::Yuy2, 1920, 1080, 333333},
        {FrameLayout::Nv12, 640, 480, 333333},   {FrameLayout::Yuy2, 640, 480, 333333},
        {FrameLayout::Nv12, 1280, 720, 333333},  {FrameLayout::Yuy2, 1280, 720, 333333}};
    // Vector equality checks the order as well as the contents.
    EXPECT_EQ(same, common);

    // Elsewhere it is the menu itself.
    for (const CameraSettings& resolved : {CameraSettings{640, 480, 666666}, CameraSettings{1920, 1080, 400000},
                                           CameraSettings{1280, 720, 166667}}) {
        // This ties the list to FormatMenu with the layouts in this order; what the entries hold
        // is checked by the literal values around it.
        EXPECT_EQ(StreamFormatList(defaults, resolved),
                  FormatMenu({FrameLayout::Nv12, FrameLayout::Yuy2}, defaults, resolved));
    }
    // An interval of the same ratio as one listed already is not listed again.
    EXPECT_EQ(StreamFormatList(defaults, CameraSettings{1920, 1080, 333334}), common);
    // The configured format goes in right after the default pair, hence indexes 2 and 3.
    const auto withSettings = StreamFormatList(defaults, CameraSettings{640, 480, 666666});
    // ASSERT ends the test here if the list is short, before the indexing below could read past
    // its end.
    ASSERT_GE(withSettings.size(), 4u);
    EXPECT_EQ(withSettings[2], (FrameFormat{FrameLayout::Nv12, 640, 480, 666666}));
    EXPECT_EQ(withSettings[3], (FrameFormat{FrameLayout::Yuy2, 640, 480, 666666}));
}

TEST(StreamFormats, FrameRatesAreTheRatiosThatGiveTheIntervalBack) {
    struct Case {
        std::int64_t interval;
        FrameRate rate;
    };
    // A rate of n/1 or n/1001 is preferred when its interval matches after rounding up or down:
    // 10^7 * 1001 / 30000 is 333666.67, so 333667 gives 30000/1001. Otherwise 10^7 / interval is
    // reduced: 333335 shares the factor 5 with 10^7, which gives 2000000/66667. Zero and negative
    // intervals give 0/0.
    const Case cases[] = {
        {333333, {30, 1}},        {666666, {15, 1}},      {400000, {25, 1}},     {166667, {60, 1}},
        {333667, {30000, 1001}},  {417083, {24000, 1001}}, {10000, {1000, 1}},   {100000000, {1, 10}},
        {333334, {30, 1}},  // 10^7 / 30 rounded up
        {333335, {2000000, 66667}},  // no n / 1 or n / 1001 gives it: the exact ratio
        {0, {0, 0}},              {-5, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        const FrameRate rate = FrameRateOf(c.interval);
        // Both parts are compared exactly, so an unreduced 60/2 would not pass for 30/1.
        EXPECT_EQ(rate.numerator, c.rate.numerator);
        EXPECT_EQ(rate.denominator, c.rate.denominator);
        // The way back is within one unit (rounded, where the camera's intervals are truncated).
        if (c.interval > 0) {
            // 333334 needs the whole tolerance: it becomes 30/1, whose interval is 333333.
            EXPECT_NEAR(double(FrameIntervalOf(rate)), double(c.interval), 1.0);
        }
    }
    // The interval is 10^7 * denominator / numerator, so a zero numerator has no quotient. A zero
    // in either part gives 0, the counterpart of 0/0 for an interval of 0.
    EXPECT_EQ(FrameIntervalOf({0, 1}), 0);
    EXPECT_EQ(FrameIntervalOf({30, 0}), 0);
}

TEST(StreamFormats, AFormatIsFoundByLayoutSizeAndRate) {
    // The configured 800x600 at 29.97 frames a second joins the default formats, so both kinds can
    // be looked up in one list.
    const auto list = StreamFormatList(CameraSettings{}, CameraSettings{800, 600, 333667});
    FrameFormat found;
    // The search takes a ratio while the list holds intervals; the found entry must carry the
    // list's own 333667.
    ASSERT_TRUE(FindStreamFormat(list, FrameLayout::Yuy2, 800, 600, {30000, 1001}, found));
    EXPECT_EQ(found.frameInterval, 333667);
    // 30/1 and 30000/1001 are different rates, although their intervals differ by only 334 units.
    EXPECT_FALSE(FindStreamFormat(list, FrameLayout::Yuy2, 800, 600, {30, 1}, found));
    EXPECT_FALSE(FindStreamFormat(list, FrameLayout::I420, 1920, 1080, {30, 1}, found));
    // The size and layout are listed, but only at 30 frames a second, so the rate alone decides
    // this refusal.
    EXPECT_FALSE(FindStreamFormat(list, FrameLayout::Nv12, 1280, 720, {60, 1}, found));
    ASSERT_TRUE(FindStreamFormat(list, FrameLayout::Nv12, 1280, 720, {30, 1}, found));
    EXPECT_EQ(found.frameInterval, 333333);
}

TEST(StreamFormats, FrameBytesAndStridesOfEachLayout) {
    struct Case {
        FrameFormat format;
        std::size_t bytes;
        std::int32_t stride;
    };
    // NV12 takes 3/2 bytes a pixel: 1280 * 720 * 3 / 2 = 1382400, with a stride of one byte a
    // pixel for the luma rows. YUY2 takes two: 1280 * 2 = 2560 a row. The 2x2 case is 4 luma bytes
    // and 2 chroma bytes, and the largest case is 2^29 bytes.
    const Case cases[] = {{{FrameLayout::Nv12, 1280, 720, 333333}, 1382400, 1280},
                          {{FrameLayout::Yuy2, 1280, 720, 333333}, 1843200, 2560},
                          {{FrameLayout::Nv12, 2, 2, 333333}, 6, 2},
                          {{FrameLayout::Yuy2, 16384, 16384, 333333}, 536870912, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.width);
        EXPECT_EQ(FrameBytes(c.format), c.bytes);
        EXPECT_EQ(StreamStride(c.format), c.stride);
    }
}

}  // namespace
