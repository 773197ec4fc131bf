// The output filter: its state table and what each change does to the pin, the pin enumerator,
// the misc flags object, the graph and clock references, and its lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dshow/enumerators.h"
#include "dshow/output_pin.h"
#include "test_support.h"

namespace DShowTest {
namespace {

using Strings = std::vector<std::string>;

// Adds two helpers to the fixture: one gives a connected filter with an empty log, the other reads
// the state and checks the result code that must go with it.
class OutputFilterTest : public SourceTest {
protected:
    // Connects the source's pin to the recording downstream pin and then empties the log, so that
    // a test sees only the calls its own steps make.
    void Connect() {
        ASSERT_EQ(source_->Pin()->Connect(downstream_.Get(), nullptr), S_OK);
        log_.Take();
    }

    // The state GetState gives; a paused live source says it cannot cue.
    FILTER_STATE State() {
        // Starts as a value that is none of the three states, so a GetState that left it unwritten
        // could not pass for an answer.
        FILTER_STATE state = FILTER_STATE(-1);
        const HRESULT hr = source_->GetState(0, &state);
        // VFW_S_CANT_CUE is a success code as well, so a check with SUCCEEDED could not tell it
        // from S_OK. The exact code is compared, and it depends on the state just read.
        EXPECT_EQ(hr, state == State_Paused ? VFW_S_CANT_CUE : S_OK);
        return state;
    }

};

TEST_F(OutputFilterTest, NewFilterIsStoppedWithoutClockOrGraph) {
    EXPECT_EQ(State(), State_Stopped);
    // Starts as its own address, which is not null, so the null seen below must have been written
    // by GetSyncSource.
    IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(&clock);
    EXPECT_EQ(source_->GetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock, nullptr);
    EXPECT_EQ(source_->ReferenceClock(), nullptr);

    // A plain OutputFilter, because the fixture's TestSource gives a name of its own, "Test
    // Source", and the default name would not show there.
    ComPtr<DShow::OutputFilter> plain(new DShow::OutputFilter(DShow::VideoFormat::NV12, 1920, 1080, 333333));
    FILTER_INFO info;
    ASSERT_EQ(plain->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Output Filter");
    EXPECT_EQ(info.pGraph, nullptr);
    // The ComPtr's reference is the only one: the filter's own pin must not count on the filter,
    // or the two would keep each other alive.
    EXPECT_EQ(RefCountOf(plain.Get()), 1u);
}

// A null argument gives E_POINTER, also where the call is otherwise not implemented: GetClassID
// answers E_NOTIMPL for a good pointer but E_POINTER for null.
TEST_F(OutputFilterTest, UnsupportedOperationsAndNullArguments) {
    CLSID id;
    EXPECT_EQ(source_->GetClassID(&id), E_NOTIMPL);  // a filter without a class identifier
    EXPECT_EQ(source_->GetClassID(nullptr), E_POINTER);
    IPin* pin = nullptr;
    // A null identifier is a caller's error, E_POINTER, and not merely an unknown pin, which would
    // be VFW_E_NOT_FOUND.
    EXPECT_EQ(source_->FindPin(nullptr, &pin), E_POINTER);
    EXPECT_EQ(source_->FindPin(L"Output Pin", nullptr), E_POINTER);
    LPWSTR vendor = nullptr;
    EXPECT_EQ(source_->QueryVendorInfo(&vendor), E_NOTIMPL);
    EXPECT_EQ(source_->GetState(0, nullptr), E_POINTER);
    EXPECT_EQ(source_->GetSyncSource(nullptr), E_POINTER);
    EXPECT_EQ(source_->EnumPins(nullptr), E_POINTER);
    EXPECT_EQ(source_->QueryFilterInfo(nullptr), E_POINTER);
    EXPECT_EQ(source_->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
}

// A sequence of state changes on a connected filter and the calls they make downstream.
struct StateCase {
    const char* name;
    std::vector<const char*> steps;  // "pause", "run", "stop"
    Strings calls;                   // what the last step called
    FILTER_STATE state;
};

TEST_F(OutputFilterTest, StateChangesReachThePinAsTheTableSays) {
    // Allocator.Commit belongs to the change from stopped to paused alone. Run from stopped goes
    // through that change and so commits once, while pause, run, pause commits only at the first
    // step. Stop calls nothing downstream, yet the next pause commits again, so the pin does not
    // remember an earlier commit.
    const StateCase cases[] = {
        {"pause from stopped commits", {"pause"}, {"Allocator.Commit"}, State_Paused},
        {"second pause calls nothing", {"pause", "pause"}, {}, State_Paused},
        {"pause from running calls nothing", {"pause", "run", "pause"}, {}, State_Paused},
        {"run from stopped pauses first: commits", {"run"}, {"Allocator.Commit"}, State_Running},
        {"run from paused calls nothing", {"pause", "run"}, {}, State_Running},
        {"stop from running calls nothing", {"pause", "run", "stop"}, {}, State_Stopped},
        {"stop from paused calls nothing", {"pause", "stop"}, {}, State_Stopped},
        {"stop from stopped calls nothing", {"stop"}, {}, State_Stopped},
        {"pause after stop commits again", {"pause", "stop", "pause"}, {"Allocator.Commit"}, State_Paused},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the fixture up again for each row, since the step lists assume a stopped filter
        // whose pin is not connected yet.
        SetUp();
        Connect();
        Strings last;
        for (const char* step : c.steps) {
            const std::string s = step;
            const HRESULT hr = s == "pause" ? source_->Pause() : s == "run" ? source_->Run(0) : source_->Stop();
            EXPECT_EQ(hr, S_OK) << step;
            // Taken after each step, so that last ends up with the calls of the final step only.
            // For pause, run the Commit of the pause is dropped and an empty list remains.
            last = log_.Take();
        }
        EXPECT_EQ(last, c.calls);
        EXPECT_EQ(State(), c.state);
    }
}

TEST_F(OutputFilterTest, StopLeavesTheAllocatorCommitted) {
    Connect();
    ASSERT_EQ(source_->Pause(), S_OK);
    ASSERT_EQ(source_->Run(0), S_OK);
    ASSERT_EQ(source_->Stop(), S_OK);
    ComPtr<IMediaSample> sample;
    // Asks the allocator itself, as the log could only show that no Decommit was recorded. A
    // decommitted allocator would answer VFW_E_NOT_COMMITTED. AM_GBF_NOWAIT keeps the test from
    // blocking should no buffer be free.
    EXPECT_EQ(downstream_->allocator->platform()->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
}

// Without a connection there is no allocator to commit, and the state changes must still succeed,
// including the pause that Run makes on its way from stopped.
TEST_F(OutputFilterTest, StateChangesOnAnUnconnectedFilterCallNothing) {
    EXPECT_EQ(source_->Pause(), S_OK);
    EXPECT_EQ(source_->Run(0), S_OK);
    EXPECT_EQ(source_->Stop(), S_OK);
    EXPECT_EQ(log_.Take(), Strings{});
    EXPECT_EQ(State(), State_Stopped);
}

// Next(count) on an enumerator: the pins given, counted.
ULONG NextPins(IEnumPins* e, ULONG count, HRESULT expected, IPin* pin) {
    // Room for three pins, so count must not be above 3; the callers here ask for two at most.
    IPin* pins[3] = {};
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(count, pins, &fetched), expected);
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(pins[i], pin);
        // Next gives each pin with a reference that the caller owns. Releasing it here lets the
        // tests compare the pin's count before and after.
        pins[i]->Release();
    }
    return fetched;
}

TEST_F(OutputFilterTest, PinEnumeratorHandsOutThePinOnce) {
    IPin* pin = source_->Pin();
    ComPtr<IEnumPins> e;
    ASSERT_EQ(source_->EnumPins(&e), S_OK);
    // Read while e is alive: the pin's count is the filter's, and the enumerator holds the filter,
    // so its reference is already part of this number.
    const ULONG pinCount = RefCountOf(pin);
    IPin* given = nullptr;
    // The count of fetched pins may be null because only one pin is asked for; S_OK alone says
    // that it was given.
    ASSERT_EQ(e->Next(1, &given, nullptr), S_OK);
    EXPECT_EQ(given, pin);
    EXPECT_EQ(RefCountOf(pin), pinCount + 1);
    given->Release();
    EXPECT_EQ(NextPins(e.Get(), 1, S_FALSE, pin), 0u);
    // Asking for no pins succeeds even at the end of the list, since nothing that was asked for is
    // missing.
    EXPECT_EQ(NextPins(e.Get(), 0, S_OK, pin), 0u);

    // One row: skip from the start of a fresh enumerator, then call Next, with the result expected
    // from each.
    struct Case {
        const char* name;
        ULONG skip;
        HRESULT skipResult;
        ULONG next;
        HRESULT nextResult;
        ULONG fetched;
    };
    // The list has a single pin. Skip(1) lands exactly on its end and is S_OK, Skip(2) would pass
    // the end and is S_FALSE, and the largest ULONG must behave like 2. Next(2) from the start
    // gives the one pin with S_FALSE, because fewer came than were asked for.
    const Case cases[] = {
        {"two from a fresh enumerator", 0, S_OK, 2, S_FALSE, 1},
        {"skip one", 1, S_OK, 1, S_FALSE, 0},
        {"skip two", 2, S_FALSE, 1, S_FALSE, 0},
        {"skip all", 0xFFFFFFFFu, S_FALSE, 1, S_FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IEnumPins> fresh;
        ASSERT_EQ(source_->EnumPins(&fresh), S_OK);
        EXPECT_EQ(fresh->Skip(c.skip), c.skipResult);
        EXPECT_EQ(NextPins(fresh.Get(), c.next, c.nextResult, pin), c.fetched);
        // Wherever the skip left the position, Reset goes back to the start and the pin is given
        // again.
        EXPECT_EQ(fresh->Reset(), S_OK);
        EXPECT_EQ(NextPins(fresh.Get(), 1, S_OK, pin), 1u);
    }

    ComPtr<IEnumPins> clone;
    ASSERT_EQ(e->Clone(&clone), S_OK);  // e has handed out the pin
    // The clone takes over the position of its source, which is at the end, so there is nothing
    // left for it to give.
    EXPECT_EQ(NextPins(clone.Get(), 1, S_FALSE, pin), 0u);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(NextPins(clone.Get(), 1, S_OK, pin), 1u);
    EXPECT_EQ(RefCountOf(pin), pinCount + 1);  // the clone holds the filter; every pin given was released

    IPin* pins[2] = {};
    EXPECT_EQ(clone->Next(1, nullptr, nullptr), E_POINTER);
    // Back to the start, so that a pin is available and the refusal below can only come from the
    // missing count. With two entries asked for, S_FALSE without a count would not say how many
    // were filled in.
    clone->Reset();
    EXPECT_EQ(clone->Next(2, pins, nullptr), E_POINTER);
    // The refusal comes before any pin is handed out, so no reference is left for the caller to
    // release.
    EXPECT_EQ(pins[0], nullptr);
    EXPECT_EQ(clone->Clone(nullptr), E_POINTER);
}

TEST_F(OutputFilterTest, PinEnumeratorsHoldTheFilter) {
    const ULONG count = RefCountOf(source_.Get());
    IEnumPins* e = nullptr;
    ASSERT_EQ(source_->EnumPins(&e), S_OK);
    EXPECT_EQ(RefCountOf(source_.Get()), count + 1);
    IEnumPins* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    // The clone holds the filter by itself and does not depend on the enumerator it was made from.
    EXPECT_EQ(RefCountOf(source_.Get()), count + 2);
    void* object = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IEnumPins, &object), S_OK);
    EXPECT_EQ(object, e);
    // QueryInterface raised the enumerator's own count to 2, so this release leaves 1. The failed
    // query below must add nothing, or the release after it would not reach 0.
    EXPECT_EQ(e->Release(), 1u);
    EXPECT_EQ(e->QueryInterface(IID_IEnumMediaTypes, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(RefCountOf(source_.Get()), count);

    // The last reference may be an enumerator's.
    TestSource::destroyed = 0;
    ASSERT_EQ(source_->EnumPins(&e), S_OK);
    // The fixture's reference goes first. The enumerator is now the only holder, so the filter has
    // to live until e is released.
    source_.Reset();
    EXPECT_EQ(TestSource::destroyed, 0);
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(TestSource::destroyed, 1);
}

// The graph knows a filter by the name it gave in JoinFilterGraph (FindFilterByName, the names in
// its enumerations): QueryFilterInfo answers with that name while the filter is in the graph.
TEST_F(OutputFilterTest, FilterInfoGivesTheJoinedNameAndGraph) {
    ComPtr<FakeGraph> graph = Adopt(new FakeGraph());
    FILTER_INFO info;
    ASSERT_EQ(source_->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Test Source");  // not in a graph: its own name
    // The filter keeps the graph without counting it. A graph holds its filters, so a counted
    // reference back would make a cycle in which neither could be freed.
    ASSERT_EQ(source_->JoinFilterGraph(graph.Get(), L"Some other name"), S_OK);
    EXPECT_EQ(RefCountOf(graph.Get()), 1u);  // not counted by the filter
    ASSERT_EQ(source_->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Some other name");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.Get()));
    // The graph in the answer carries a reference for the caller, which raises the count from 1 to
    // 2 until it is released.
    EXPECT_EQ(RefCountOf(graph.Get()), 2u);
    info.pGraph->Release();

    // The name field of FILTER_INFO has room for 128 characters, so 200 are cut to 127 and a
    // terminator. Joining again also shows that the new name replaces the earlier one.
    const std::wstring longName(200, L'n');
    ASSERT_EQ(source_->JoinFilterGraph(graph.Get(), longName.c_str()), S_OK);
    ASSERT_EQ(source_->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), longName.substr(0, 127));
    info.pGraph->Release();

    // A null graph means leaving it. The joined name must go together with the pointer, so that
    // the filter answers with its own name again.
    ASSERT_EQ(source_->JoinFilterGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(source_->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_STREQ(info.achName, L"Test Source");
}

TEST_F(OutputFilterTest, ClassIdAndPinLookupByIdentifier) {
    // Static, because a member function of a local class cannot use the automatic variables of the
    // function around it, and because ClassId returns its address.
    static constexpr CLSID kClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Overriding ClassId is enough to make GetClassID succeed; without an override it answers
    // E_NOTIMPL.
    struct Classed : TestSource {
        const CLSID* ClassId() const override { return &kClass; }
    };
    ComPtr<Classed> classed(new Classed());
    CLSID id{};
    ASSERT_EQ(classed->GetClassID(&id), S_OK);
    EXPECT_EQ(id, kClass);

    const ULONG count = RefCountOf(source_.Get());
    ComPtr<IPin> found;
    ASSERT_EQ(source_->FindPin(L"Output Pin", &found), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IPin*>(source_->Pin()));
    // The pin that was found comes with a reference, and that reference shows in the filter's
    // count.
    EXPECT_EQ(RefCountOf(source_.Get()), count + 1);
    // Near misses: the empty string, the name that QueryPinInfo reports, another case, and a
    // trailing space. The identifier must match exactly.
    for (const wchar_t* other : {L"", L"Video Output", L"output pin", L"Output Pin "}) {
        // A pointer that is not null to begin with, so the null below shows that a failed lookup
        // clears it. It is not counted, so there is nothing to release.
        IPin* none = source_->Pin();
        EXPECT_EQ(source_->FindPin(other, &none), VFW_E_NOT_FOUND);
        EXPECT_EQ(none, nullptr);
    }
}

TEST_F(OutputFilterTest, LongFilterNamesAreCutTo127Characters) {
    // The string is a member, so the pointer FilterName returns stays valid as long as the filter.
    // The cut falls inside the second half: 100 times a and 27 times b remain.
    struct LongName : TestSource {
        const wchar_t* FilterName() const override { return name.c_str(); }
        std::wstring name = std::wstring(100, L'a') + std::wstring(100, L'b');
    };
    // A null name must give an empty string and not be read through.
    struct NoName : TestSource {
        const wchar_t* FilterName() const override { return nullptr; }
    };
    ComPtr<LongName> named(new LongName());
    FILTER_INFO info;
    ASSERT_EQ(named->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), named->name.substr(0, 127));
    ComPtr<NoName> unnamed(new NoName());
    ASSERT_EQ(unnamed->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"");
}

TEST_F(OutputFilterTest, SyncSourceHoldsOneReferenceOnTheCurrentClock) {
    ComPtr<FakeClock> first = Adopt(new FakeClock());
    ComPtr<FakeClock> second = Adopt(new FakeClock());
    // The count goes from 1, the test's own reference, to 2. The second call with the same clock
    // must leave it there.
    ASSERT_EQ(source_->SetSyncSource(first.Get()), S_OK);
    EXPECT_EQ(RefCountOf(first.Get()), 2u);
    ASSERT_EQ(source_->SetSyncSource(first.Get()), S_OK);  // the same clock: no change
    EXPECT_EQ(RefCountOf(first.Get()), 2u);

    IReferenceClock* given = nullptr;
    ASSERT_EQ(source_->GetSyncSource(&given), S_OK);
    EXPECT_EQ(given, static_cast<IReferenceClock*>(first.Get()));
    EXPECT_EQ(RefCountOf(first.Get()), 3u);
    given->Release();

    // The worker's accessor: a reference of its own, valid after the filter dropped the clock.
    ComPtr<IReferenceClock> workerClock = source_->ReferenceClock();
    EXPECT_EQ(workerClock.Get(), static_cast<IReferenceClock*>(first.Get()));
    // The first clock stood at 3: the test, the filter and workerClock. The filter gives up its
    // reference and takes one on the second clock, so both now stand at 2.
    ASSERT_EQ(source_->SetSyncSource(second.Get()), S_OK);
    EXPECT_EQ(RefCountOf(first.Get()), 2u);
    EXPECT_EQ(RefCountOf(second.Get()), 2u);
    REFERENCE_TIME now = 0;
    // The filter no longer holds this clock; the reference in workerClock keeps it usable for a
    // worker that is still reading the time.
    EXPECT_EQ(workerClock->GetTime(&now), S_OK);
    workerClock.Reset();
    EXPECT_EQ(RefCountOf(first.Get()), 1u);

    ASSERT_EQ(source_->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(RefCountOf(second.Get()), 1u);
    EXPECT_EQ(source_->ReferenceClock(), nullptr);

    // Destruction releases a clock still held.
    ASSERT_EQ(source_->SetSyncSource(second.Get()), S_OK);
    source_.Reset();
    EXPECT_EQ(RefCountOf(second.Get()), 1u);
}

// COM identity: the flags answer from the filter, so QueryInterface is symmetric and the identity
// (IUnknown) is the filter's, and holding them holds the filter.
TEST_F(OutputFilterTest, MiscFlagsAreAFaceOfTheFilter) {
    const ULONG filterCount = RefCountOf(source_.Get());
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(source_->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(flags.GetAddressOf())), S_OK);
    EXPECT_EQ(RefCountOf(source_.Get()), filterCount + 1);
    EXPECT_EQ(flags->GetMiscFlags(), ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE));
    // Checks the number as well as the named constant, since it is the number that a caller in
    // another program receives.
    EXPECT_EQ(flags->GetMiscFlags(), 2u);

    ComPtr<IUnknown> fromFlags, fromFilter;
    ASSERT_EQ(flags.As(&fromFlags), S_OK);
    ASSERT_EQ(source_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(fromFilter.GetAddressOf())), S_OK);
    // COM compares objects by their IUnknown pointer, so asking through the flags and asking
    // through the filter must give the same address.
    EXPECT_EQ(fromFlags.Get(), fromFilter.Get());
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(flags.As(&filter), S_OK);
    EXPECT_EQ(filter.Get(), static_cast<IBaseFilter*>(source_.Get()));
    ComPtr<IAMFilterMiscFlags> again;
    ASSERT_EQ(filter.As(&again), S_OK);
    EXPECT_EQ(again.Get(), flags.Get());
    void* object = &object;
    EXPECT_EQ(flags->QueryInterface(IID_IPin, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // These references would keep the filter alive by themselves; they go first so that flags is
    // the only holder besides source_.
    fromFlags.Reset();
    fromFilter.Reset();
    filter.Reset();
    again.Reset();

    // Holding them holds the filter.
    TestSource::destroyed = 0;
    source_.Reset();
    EXPECT_EQ(TestSource::destroyed, 0);
    EXPECT_EQ(flags->GetMiscFlags(), 2u);
    flags.Reset();
    EXPECT_EQ(TestSource::destroyed, 1);
}

TEST_F(OutputFilterTest, QueryInterfaceAnswersTheFilterInterfacesOnly) {
    IBaseFilter* filter = source_.Get();
    struct Case {
        const IID* iid;
        bool isFilter;
    };
    // IBaseFilter derives from IMediaFilter, that from IPersist and that from IUnknown, so a
    // single pointer serves all four. The others belong to the pin, to a clock or to nothing here,
    // and must be refused.
    const Case cases[] = {
        {&IID_IUnknown, true},   {&IID_IPersist, true},     {&IID_IMediaFilter, true},
        {&IID_IBaseFilter, true}, {&IID_IPin, false},       {&IID_IMediaSeeking, false},
        {&IID_IReferenceClock, false}, {&IID_IAMStreamConfig, false},
    };
    const ULONG count = RefCountOf(filter);
    for (const Case& c : cases) {
        // Not null at the start, so the refused rows show that QueryInterface clears the pointer
        // when it fails.
        void* object = &object;
        const HRESULT hr = filter->QueryInterface(*c.iid, &object);
        if (c.isFilter) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(object, static_cast<void*>(filter));
            // Release returns the count that remains. Being back at count shows that the query
            // added exactly one reference.
            EXPECT_EQ(filter->Release(), count);
        } else {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(object, nullptr);
        }
    }
}

// The DirectShow norm: the pin's count is the filter's, so a pin that is held keeps its filter and
// always reaches it.
TEST_F(OutputFilterTest, HoldingThePinHoldsTheFilter) {
    ComPtr<IPin> pin = source_->Pin();
    // The fixture's reference and the one in pin, both counted on the filter.
    EXPECT_EQ(RefCountOf(source_.Get()), 2u);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(pin.As(&config), S_OK);
    EXPECT_EQ(RefCountOf(source_.Get()), 3u);
    pin.Reset();
    // Only config is left besides source_ at this point, so what follows tests a filter kept by a
    // side interface of its pin.
    TestSource::destroyed = 0;
    source_.Reset();
    EXPECT_EQ(TestSource::destroyed, 0);
    ComPtr<IPin> again;
    ASSERT_EQ(config.As(&again), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(again->QueryPinInfo(&info), S_OK);
    ASSERT_NE(info.pFilter, nullptr);
    // QueryPinInfo gives the filter with a reference. If it were kept, the filter would outlive
    // the reset of config below.
    info.pFilter->Release();
    again.Reset();
    config.Reset();
    EXPECT_EQ(TestSource::destroyed, 1);
}

}  // namespace
}  // namespace DShowTest
