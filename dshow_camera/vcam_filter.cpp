#include "dshow_camera/vcam_filter.h"

#include <new>
#include <vector>

#include "camera/class_ids.h"
#include "camera/format_menu.h"
#include "camera/settings.h"
#include "dshow_camera/layout_codes.h"

namespace {

constexpr CameraSettings kDefaultSettings{};  // 1920 x 1080 at 333333

HRESULT LastErrorOr(HRESULT fallback) {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : fallback;
}

Base::UniqueHandle NewManualResetEvent() { return Base::UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

}  // namespace

VCamFilter::VCamFilter()
    : DShow::OutputFilter(DShow::VideoFormat::NV12, kDefaultSettings.width, kDefaultSettings.height,
                          kDefaultSettings.frameInterval),
      setup_(ReadCameraSetup(kDefaultSettings, feed_)),
      composer_(feed_, IsProducerHost(), setup_.options.picture) {}

HRESULT VCamFilter::Create(VCamFilter** camera) {
    if (!camera) return E_POINTER;
    *camera = nullptr;
    VCamFilter* created = nullptr;
    try {
        created = new VCamFilter();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    HRESULT result;
    try {
        result = created->Start();
    } catch (...) {
        result = E_OUTOFMEMORY;
    }
    if (FAILED(result)) {
        delete created;  // nobody holds it yet; the destructor undoes whatever Start built
        return result;
    }
    created->AddRef();
    *camera = created;
    return S_OK;
}

HRESULT VCamFilter::Start() {
    startEvent_ = NewManualResetEvent();
    if (!startEvent_) return LastErrorOr(E_OUTOFMEMORY);
    runEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!runEvent_) return LastErrorOr(E_OUTOFMEMORY);
    if (!stop_.Create()) return LastErrorOr(E_OUTOFMEMORY);

    // Every size is offered in each layout the camera renders, NV12 first: applications that take
    // the first entry of a size get the producer's own layout, and the RGB bitmaps come last.
    static const std::vector<FrameLayout> kLayouts = {FrameLayout::Nv12, FrameLayout::I420, FrameLayout::Yuy2,
                                                      FrameLayout::Rgb24, FrameLayout::Rgb32};
    const CameraSettings& resolved = setup_.settings;
    const std::vector<FrameFormat> menu = FormatMenu(kLayouts, kDefaultSettings, resolved);
    DShow::OutputPin* pin = Pin();  // constructed with the menu's first entry, NV12 at the defaults
    for (size_t i = 1; i < menu.size(); ++i)
        if (!pin->AddMediaType(VideoFormatOf(menu[i].layout), menu[i].width, menu[i].height, menu[i].frameInterval))
            return E_OUTOFMEMORY;
    if (resolved != kDefaultSettings)
        pin->SetCurrentFormat(DShow::VideoFormat::NV12, resolved.width, resolved.height, resolved.frameInterval);
    firstInterval_ = resolved.frameInterval;

    // The worker keeps the module loaded until its last instruction (FreeLibraryAndExitThread).
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&VCamFilter::WorkerThread),
                            &workerModule_))
        return LastErrorOr(E_FAIL);
    workerThread_.Reset(CreateThread(nullptr, 0, &VCamFilter::WorkerThread, this, 0, &workerThreadId_));
    if (!workerThread_) {
        const HRESULT result = LastErrorOr(E_OUTOFMEMORY);
        FreeLibrary(workerModule_);
        workerModule_ = nullptr;
        return result;
    }
    return S_OK;
}

STDMETHODIMP VCamFilter::Pause() {
    const HRESULT result = DShow::OutputFilter::Pause();
    if (FAILED(result)) return result;
    SetEvent(startEvent_.Get());
    return S_OK;
}

STDMETHODIMP VCamFilter::Run(REFERENCE_TIME start) {
    const HRESULT result = DShow::OutputFilter::Run(start);
    if (SUCCEEDED(result)) SetEvent(runEvent_.Get());
    return result;
}

const wchar_t* VCamFilter::FilterName() const { return L"VCamFilter"; }

const CLSID* VCamFilter::ClassId() const { return &CLSID_VostrelanVirtualCamera; }

VCamFilter::~VCamFilter() {
    stop_.Request();
    if (workerThread_) {
        if (GetCurrentThreadId() != workerThreadId_) {
            // A worker waiting for a free buffer would hold the join up until the downstream
            // filter returned one: decommitting the allocator ends that wait at once.
            Pin()->DecommitAllocator();
            WaitForSingleObject(workerThread_.Get(), INFINITE);
        }
        // Otherwise the worker itself dropped the last reference after a delivery; it returns as
        // soon as this destructor does, without touching the camera again.
        workerThread_.Reset();
    }
    feed_.Close();
    stop_.Close();
    runEvent_.Reset();
    startEvent_.Reset();
}

