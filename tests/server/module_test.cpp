// The DLL's COM entry points and its class factory, called through the exports of the built DLL.
#include <gtest/gtest.h>

#include <dshow.h>
#include <qedit.h>

#include <atomic>

#include "camera/class_ids.h"
#include "tests/support/camera_dll.h"
#include "tests/support/com_apartment.h"
#include "tests/support/pin_lookup.h"
#include "tests/support/sample_grabber.h"

namespace {

// Refusals must leave the out pointer null; start from a value that is neither null nor valid.
void* const kStale = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5a5a5a50));

constexpr GUID kForeignClass = {0x0bad0bad, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dll.Complete()) << "the camera DLL or one of its exports is missing"; }

    IClassFactory* NewFactory() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(dll.GetClassObject(CLSID_VostrelanVirtualCamera, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    CameraDll dll;
};

struct ClassObjectCase {
    const char* what;
    const GUID* classId;
    const GUID* interfaceId;
    HRESULT expected;
};

const ClassObjectCase kClassObjectCases[] = {
    {"camera class as class factory", &CLSID_VostrelanVirtualCamera, &IID_IClassFactory, S_OK},
    {"camera class as unknown", &CLSID_VostrelanVirtualCamera, &IID_IUnknown, S_OK},
    {"foreign class as class factory", &kForeignClass, &IID_IClassFactory, E_INVALIDARG},
    {"a real platform class as unknown", &CLSID_SystemDeviceEnum, &IID_IUnknown, E_INVALIDARG},
    {"camera class as a filter", &CLSID_VostrelanVirtualCamera, &IID_IBaseFilter, E_NOINTERFACE},
    // The interface is tested first: E_NOINTERFACE, not E_INVALIDARG, for a foreign class too.
    {"foreign class as a filter", &kForeignClass, &IID_IBaseFilter, E_NOINTERFACE},
    {"foreign class as IClassFactory2", &kForeignClass, &IID_IClassFactory2, E_NOINTERFACE},
};

TEST_F(ModuleTest, GetClassObjectAnswersEachClassAndInterface) {
    for (const ClassObjectCase& c : kClassObjectCases) {
        SCOPED_TRACE(c.what);
        void* object = kStale;
        EXPECT_EQ(dll.GetClassObject(*c.classId, *c.interfaceId, &object), c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        // A new factory holds exactly the caller's reference.
        EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    }
}

TEST_F(ModuleTest, GetClassObjectWithoutOutPointerGivesEPointer) {
    EXPECT_EQ(dll.GetClassObject(CLSID_VostrelanVirtualCamera, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleTest, EveryGetClassObjectGivesANewFactory) {
    IClassFactory* first = NewFactory();
    IClassFactory* second = NewFactory();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(ModuleTest, FactoryQueryInterfaceCountsOnTheOneObject) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);

    void* unknown = kStale;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void*>(factory));
    void* again = kStale;
    ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, &again), S_OK);
    EXPECT_EQ(again, static_cast<void*>(factory));
    EXPECT_EQ(factory->AddRef(), 4u);

    void* other = kStale;
    EXPECT_EQ(factory->QueryInterface(IID_IBaseFilter, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    EXPECT_EQ(factory->Release(), 3u);
    EXPECT_EQ(factory->Release(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ModuleTest, CreateInstanceRefusesBadArgumentsWithANullPointer) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);

    // The filter cannot be aggregated: E_NOINTERFACE, not CLASS_E_NOAGGREGATION.
    void* object = kStale;
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(dll.CanUnloadNow(), S_OK) << "a camera was created for the aggregation request";
}

TEST_F(ModuleTest, CreateInstanceHandsTheCallerTheOnlyReference) {
    for (const GUID* interfaceId : {&IID_IBaseFilter, &IID_IUnknown}) {
        SCOPED_TRACE(interfaceId == &IID_IBaseFilter ? "IBaseFilter" : "IUnknown");
        IClassFactory* factory = NewFactory();
        ASSERT_NE(factory, nullptr);
        void* object = kStale;
        ASSERT_EQ(factory->CreateInstance(nullptr, *interfaceId, &object), S_OK);
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object, kStale);
        EXPECT_EQ(factory->Release(), 0u);
        // A living camera holds the DLL: its worker thread runs the DLL's code.
        EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
        // The first release destroys the camera; creating it left the lock count alone.
        EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
        EXPECT_EQ(dll.CanUnloadNow(), S_OK);
    }
}

TEST_F(ModuleTest, CreateInstanceForAnInterfaceTheCameraLacksDestroysIt) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    void* object = kStale;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(dll.CanUnloadNow(), S_OK) << "a camera outlived the refused creation";
}

TEST_F(ModuleTest, CreateInstanceGivesAFreshCameraEachTime) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    IBaseFilter* first = nullptr;
    IBaseFilter* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_NE(first, second);
    FILTER_INFO info = {};
    ASSERT_EQ(first->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"VCamFilter");
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "the second camera still lives";
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, ServerLocksHoldTheDllAndMayGoNegative) {
    ASSERT_EQ(dll.CanUnloadNow(), S_OK);
    const struct {
        BOOL lock;
        HRESULT canUnload;
    } steps[] = {{TRUE, S_FALSE}, {TRUE, S_FALSE}, {FALSE, S_FALSE}, {FALSE, S_OK},
                 // One unlock too many: the count is -1, which holds the DLL as well.
                 {FALSE, S_FALSE}, {TRUE, S_OK}};
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        // Each step locks through a factory of its own and releases it before asking, so the
        // answer reflects the lock count alone.
        IClassFactory* factory = NewFactory();
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->LockServer(s.lock), S_OK);
        EXPECT_EQ(factory->Release(), 0u);
        EXPECT_EQ(dll.CanUnloadNow(), s.canUnload);
    }
}

TEST_F(ModuleTest, ALivingFactoryHoldsTheDll) {
    ASSERT_EQ(dll.CanUnloadNow(), S_OK);
    IClassFactory* first = NewFactory();
    IClassFactory* second = NewFactory();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    first->Release();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    second->Release();
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

// Each object the DLL hands out runs its code: while any is held, DllCanUnloadNow must say S_FALSE,
// or a host that unloads on S_OK calls into freed code with its next call (it did with the pin's
// IAMStreamConfig held after the filter was released). Each case holds one object, releases the
// camera, uses the object, then lets go of it.
// A face of the camera's pin, found the way hosts find it.
HRESULT PinFace(IBaseFilter* camera, REFIID iid, IUnknown** out) {
    IEnumPins* pins = nullptr;
    IPin* pin = nullptr;
    HRESULT hr = camera->EnumPins(&pins);
    if (SUCCEEDED(hr)) hr = pins->Next(1, &pin, nullptr);
    if (pins) pins->Release();
    if (hr != S_OK) return E_FAIL;
    hr = pin->QueryInterface(iid, reinterpret_cast<void**>(out));
    pin->Release();
    return hr;
}

TEST_F(ModuleTest, EveryObjectTheCameraHandsOutHoldsTheDll) {
    using Take = HRESULT (*)(IBaseFilter*, IUnknown**);
    using Use = bool (*)(IUnknown*);
    const struct {
        const char* name;
        Take take;
        Use use;
    } cases[] = {
        {"the pin's IAMStreamConfig",
         [](IBaseFilter* c, IUnknown** o) { return PinFace(c, IID_IAMStreamConfig, o); },
         [](IUnknown* o) {
             AM_MEDIA_TYPE* type = nullptr;
             if (static_cast<IAMStreamConfig*>(o)->GetFormat(&type) != S_OK) return false;
             CoTaskMemFree(type->pbFormat);
             CoTaskMemFree(type);
             return true;
         }},
        {"the pin", [](IBaseFilter* c, IUnknown** o) { return PinFace(c, IID_IPin, o); },
         [](IUnknown* o) {
             PIN_DIRECTION direction;
             return static_cast<IPin*>(o)->QueryDirection(&direction) == S_OK && direction == PINDIR_OUTPUT;
         }},
        {"the pin's IKsPropertySet", [](IBaseFilter* c, IUnknown** o) { return PinFace(c, IID_IKsPropertySet, o); },
         [](IUnknown* o) {
             DWORD support = 0;
             return static_cast<IKsPropertySet*>(o)->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY,
                                                                    &support) == S_OK;
         }},
        {"the misc flags",
         [](IBaseFilter* c, IUnknown** o) { return c->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(o)); },
         [](IUnknown* o) { return static_cast<IAMFilterMiscFlags*>(o)->GetMiscFlags() == AM_FILTER_MISC_FLAGS_IS_SOURCE; }},
        {"a pin enumerator", [](IBaseFilter* c, IUnknown** o) { return c->EnumPins(reinterpret_cast<IEnumPins**>(o)); },
         [](IUnknown* o) { return static_cast<IEnumPins*>(o)->Reset() == S_OK; }},
        {"a media type enumerator",
         [](IBaseFilter* c, IUnknown** o) {
             IPin* pin = nullptr;
             HRESULT hr = PinFace(c, IID_IPin, reinterpret_cast<IUnknown**>(&pin));
             if (FAILED(hr)) return hr;
             hr = pin->EnumMediaTypes(reinterpret_cast<IEnumMediaTypes**>(o));
             pin->Release();
             return hr;
         },
         [](IUnknown* o) {
             AM_MEDIA_TYPE* type = nullptr;
             if (static_cast<IEnumMediaTypes*>(o)->Next(1, &type, nullptr) != S_OK) return false;
             CoTaskMemFree(type->pbFormat);
             CoTaskMemFree(type);
             return true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IClassFactory* factory = NewFactory();
        ASSERT_NE(factory, nullptr);
        IBaseFilter* camera = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)), S_OK);
        factory->Release();
        IUnknown* held = nullptr;
        ASSERT_EQ(c.take(camera, &held), S_OK);
        ASSERT_NE(held, nullptr);
        camera->Release();
        EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "the DLL could be unloaded under a held object";
        EXPECT_TRUE(c.use(held));
        held->Release();
        EXPECT_EQ(dll.CanUnloadNow(), S_OK);
    }
}

// A grabber callback that counts, and says when it is called after the host let go of everything.
class CountingCallback : public VcamTest::StackGrabberCallback {
public:
    STDMETHODIMP SampleCB(double, IMediaSample*) override {
        ++calls;
        if (released) ++callsAfterRelease;
        return S_OK;
    }
    std::atomic<int> calls{0}, callsAfterRelease{0};
    std::atomic<bool> released{false};
};

// The teardown of a 32-bit host (one crashed at it, executing at address 0) after a clocked graph
// stalled: camera -> Sample Grabber -> Null Renderer on the default clock, created through the
// DLL's exports, run, then paused with deliveries held in the renderer (the stall), and released in
// the host's order, with or without a Stop. Afterwards nothing of the camera runs: no callback, and
// the DLL may be unloaded.
TEST_F(ModuleTest, TearingDownAStalledClockedGrabberGraphLeavesNothingRunning) {
    VcamTest::ComApartment com;
    ASSERT_TRUE(SUCCEEDED(com.Result()));
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "Stop, then release" : "released paused, without Stop");
        CountingCallback callback;
        IClassFactory* factory = NewFactory();
        ASSERT_NE(factory, nullptr);
        IBaseFilter* camera = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)), S_OK);
        factory->Release();
        IGraphBuilder* graph = nullptr;
        IBaseFilter* grabber = nullptr;
        IBaseFilter* renderer = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)), S_OK);
        ASSERT_EQ(CoCreateInstance(VcamTest::kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&grabber)), S_OK);
        ASSERT_EQ(CoCreateInstance(VcamTest::kNullRendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&renderer)), S_OK);
        ISampleGrabber* control = nullptr;
        ASSERT_EQ(grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&control)), S_OK);
        ASSERT_EQ(control->SetCallback(&callback, 0), S_OK);
        graph->AddFilter(camera, L"camera");
        graph->AddFilter(grabber, L"grabber");
        graph->AddFilter(renderer, L"renderer");
        IPin* pins[4] = {VcamTest::FirstPinOf(camera, PINDIR_OUTPUT).Detach(), VcamTest::FirstPinOf(grabber, PINDIR_INPUT).Detach(),
                         VcamTest::FirstPinOf(grabber, PINDIR_OUTPUT).Detach(), VcamTest::FirstPinOf(renderer, PINDIR_INPUT).Detach()};
        EXPECT_EQ(graph->ConnectDirect(pins[0], pins[1], nullptr), S_OK);
        EXPECT_EQ(graph->ConnectDirect(pins[2], pins[3], nullptr), S_OK);
        for (IPin* pin : pins)
            if (pin) pin->Release();
        IMediaControl* media = nullptr;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&media)), S_OK);
        ASSERT_TRUE(SUCCEEDED(media->Run()));
        for (int i = 0; i < 200 && callback.calls < 10; ++i) Sleep(10);
        EXPECT_GE(callback.calls.load(), 10) << "the clocked graph got no frames";
        EXPECT_TRUE(SUCCEEDED(media->Pause()));
        Sleep(200);
        if (stopFirst) {
            EXPECT_EQ(media->Stop(), S_OK);
        }

        // The host's order: its own interfaces, the filters, then the graph (which stops, removes and
        // releases what it still holds).
        media->Release();
        control->Release();
        camera->Release();
        grabber->Release();
        renderer->Release();
        EXPECT_EQ(graph->Release(), 0u);
        callback.released = true;
        Sleep(300);
        EXPECT_EQ(callback.callsAfterRelease.load(), 0);
        EXPECT_EQ(dll.CanUnloadNow(), S_OK) << "something of the camera still lives";
    }
}

TEST_F(ModuleTest, TheCameraReportsItsClassIdentifier) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)), S_OK);
    factory->Release();
    CLSID classId{};
    EXPECT_EQ(camera->GetClassID(&classId), S_OK);
    EXPECT_EQ(classId, CLSID_VostrelanVirtualCamera);
    camera->Release();
}

}  // namespace
