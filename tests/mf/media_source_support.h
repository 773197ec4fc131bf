// The media source under test: created from the built DLL beside the test program through its
// class factory, read through Wine's own source reader, and its events taken one at a time.
#pragma once

#include "mf/mf_platform.h"

#include <mfreadwrite.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/frame_scaler.h"
#include "camera/placeholder.h"
#include "camera/class_ids.h"
#include "mf/stream_formats.h"
#include "tests/support/camera_dll.h"
#include "tests/support/com_apartment.h"
#include "tests/support/mf_event_object.h"

namespace VcamTest {

using Microsoft::WRL::ComPtr;

// Media Foundation started for a test's scope.
class MfScope {
public:
    MfScope() : result_(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}
    ~MfScope() {
        if (SUCCEEDED(result_)) MFShutdown();
    }
    bool Started() const { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

// A new media source from the DLL's class factory (as COM would make it from the registration).
inline HRESULT CreateMediaSource(CameraDll& dll, REFIID interfaceId, void** out) {
    *out = nullptr;
    if (!dll.Complete()) return E_FAIL;
    ComPtr<IClassFactory> factory;
    HRESULT hr = dll.GetClassObject(CLSID_VostrelanMediaSource, IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, interfaceId, out);
}

template <class Interface>
ComPtr<Interface> NewMediaSource(CameraDll& dll) {
    ComPtr<Interface> source;
    EXPECT_EQ(CreateMediaSource(dll, __uuidof(Interface), reinterpret_cast<void**>(source.GetAddressOf())), S_OK);
    return source;
}

// One sample read through the source reader.
struct ReadFrame {
    HRESULT result = E_FAIL;
    DWORD flags = 0;
    LONGLONG time = 0;
    LONGLONG duration = 0;
    bool discontinuity = false;
    std::vector<uint8_t> bytes;
};

inline ReadFrame ReadOne(IMFSourceReader* reader) {
    ReadFrame frame;
    DWORD stream = 0;
    ComPtr<IMFSample> sample;
    frame.result = reader->ReadSample(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, &stream, &frame.flags,
                                      &frame.time, sample.GetAddressOf());
    if (FAILED(frame.result)) return frame;
    if (!sample) {
        frame.result = E_UNEXPECTED;
        return frame;
    }
    sample->GetSampleDuration(&frame.duration);
    frame.discontinuity = MFGetAttributeUINT32(sample.Get(), MFSampleExtension_Discontinuity, FALSE) != FALSE;
    ComPtr<IMFMediaBuffer> buffer;
    frame.result = sample->ConvertToContiguousBuffer(buffer.GetAddressOf());
    if (FAILED(frame.result)) return frame;
    BYTE* data = nullptr;
    DWORD length = 0;
    frame.result = buffer->Lock(&data, nullptr, &length);
    if (FAILED(frame.result)) return frame;
    frame.bytes.assign(data, data + length);
    buffer->Unlock();
    return frame;
}

// A source reader over the source, reading it in the given type (one of its native ones).
inline ComPtr<IMFSourceReader> ReaderOf(IMFMediaSource* source) {
    ComPtr<IMFSourceReader> reader;
    EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, nullptr, reader.GetAddressOf()), S_OK);
    return reader;
}

// The source's formats as the reader lists them, in order.
inline std::vector<ComPtr<IMFMediaType>> NativeTypes(IMFSourceReader* reader) {
    std::vector<ComPtr<IMFMediaType>> types;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        if (FAILED(reader->GetNativeMediaType(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), i, type.GetAddressOf())))
            break;
        types.push_back(type);
    }
    return types;
}

struct TypeFacts {
    GUID subtype = GUID_NULL;
    UINT32 width = 0, height = 0, numerator = 0, denominator = 0;
};

inline TypeFacts FactsOf(IMFMediaType* type) {
    TypeFacts facts;
    type->GetGUID(MF_MT_SUBTYPE, &facts.subtype);
    MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &facts.width, &facts.height);
    MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &facts.numerator, &facts.denominator);
    return facts;
}

inline ScaleMode ModeOf(const GUID& subtype) {
    return IsEqualGUID(subtype, MFVideoFormat_YUY2) ? ScaleMode::Yuy2 : ScaleMode::Nv12;
}

inline std::wstring BesideProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, length);
    return p.substr(0, p.rfind(L'\\') + 1) + name;
}

// The placeholder beside the program (and the DLL) as the camera must deliver it at this size in
// this layout.
inline std::vector<uint8_t> ExpectedPlaceholder(ScaleMode mode, int32_t width, int32_t height) {
    PlaceholderPicture picture;
    EXPECT_TRUE(DecodePlaceholderFile(BesideProgram(kPlaceholderFileName).c_str(), picture));
    const ScaleSpec spec =
        ScaleSpec::For(mode).WithSource({int32_t(picture.width), int32_t(picture.height)}).WithTarget({width, height});
    std::vector<uint8_t> out(ScaleTargetBytes(spec));
    ScaleFrame(spec, out.data(), picture.nv12.data());
    return out;
}

// The next event of the generator within the time, or null.
inline ComPtr<IMFMediaEvent> NextEvent(IMFMediaEventGenerator* generator, DWORD milliseconds = 5000) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        const HRESULT hr = generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.GetAddressOf());
        if (SUCCEEDED(hr)) return event;
        if (hr != MF_E_NO_EVENTS_AVAILABLE || GetTickCount64() > until) return nullptr;
        Sleep(2);
    }
}

// The media type handler of the source's one stream, as its presentation descriptor gives it.
inline ComPtr<IMFMediaTypeHandler> TypeHandlerOf(IMFMediaSource* source) {
    ComPtr<IMFPresentationDescriptor> presentation;
    ComPtr<IMFStreamDescriptor> stream;
    ComPtr<IMFMediaTypeHandler> handler;
    BOOL selected = FALSE;
    if (SUCCEEDED(source->CreatePresentationDescriptor(presentation.GetAddressOf())) &&
        SUCCEEDED(presentation->GetStreamDescriptorByIndex(0, &selected, stream.GetAddressOf())))
        stream->GetMediaTypeHandler(handler.GetAddressOf());
    return handler;
}

inline MediaEventType TypeOf(IMFMediaEvent* event) {
    MediaEventType type = MEUnknown;
    if (event != nullptr) event->GetType(&type);
    return type;
}

}  // namespace VcamTest
