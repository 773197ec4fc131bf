/*
 * Drives the DLL's camera through either of two interfaces behind one base class, and hands
 * arriving frames, timed by the performance counter, to a callback. Build must succeed before Run,
 * since it creates the objects that Run starts and reads the format the getters report. The
 * DirectShow class is pushed its frames through the sink's callback; the Media Foundation class
 * pulls events on a thread of its own and reads each picture through a FrameView. Both find the
 * camera's threads by comparing lists of this process's threads taken before and after a step that
 * starts them. The frame pointers handed on are borrowed, so a callback must finish with the data
 * before it returns.
 */
#include "bench/measured_stream.h"

#include <dshow.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

#include "tests/support/camera_graph.h"

#if defined(_WIN64)
#include <mfapi.h>
#include <mfidl.h>

#include "tests/support/mf_event_object.h"
#endif

namespace {

std::int64_t Ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// An empty set means the snapshot failed: a good one holds at least the calling thread.
std::set<DWORD> ThreadsOfThisProcess() {
    std::set<DWORD> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    // The snapshot lists the threads of the whole system whatever process id it is given, so the
    // owner is checked here.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// Set difference against a fresh snapshot: with 10 and 20 before, and 10, 20, 30 and 40 now, the
// result is 30 and 40, or just 30 when `except` is 40. A thread that started and ended in between
// is not seen. The default of 0 excludes nothing, as no thread has that id.
std::vector<DWORD> StartedSince(const std::set<DWORD>& before, DWORD except = 0) {
    std::vector<DWORD> started;
    for (DWORD id : ThreadsOfThisProcess())
        if (!before.count(id) && id != except) started.push_back(id);
    return started;
}

// The filter in a graph with a recording sink; its one worker thread is the one its creation starts.
class DirectShowStream final : public MeasuredStream {
public:
    explicit DirectShowStream(CameraDll& dll) : dll_(dll) {}
    ~DirectShowStream() override { graph_.reset(); }

    const char* Name() const override { return "DirectShow"; }

    std::string Build() override {
        const std::set<DWORD> before = ThreadsOfThisProcess();
        ComPtr<IBaseFilter> camera = CreateCamera(dll_);
        if (!camera) return "the DLL's class factory gave no camera";
        // Compared before the graph is made, so that threads the graph or the connection may start
        // are not taken for the camera's.
        threads_ = StartedSince(before);
        if (threads_.size() != 1)
            return "creating the camera started " + std::to_string(threads_.size()) +
                   " threads; the worker cannot be told apart";
        graph_ = std::make_unique<CameraGraph>(camera);
        if (!graph_->Ready() || graph_->Connect() != S_OK) return "the camera did not connect to the sink";
        AM_MEDIA_TYPE type{};
        // The format block is cast only once its type and its size both show that it holds a
        // VIDEOINFOHEADER.
        if (graph_->Output()->ConnectionMediaType(&type) == S_OK && type.formattype == FORMAT_VideoInfo &&
            type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
            width_ = info->bmiHeader.biWidth;
            height_ = info->bmiHeader.biHeight;
            nv12_ = type.subtype == MEDIASUBTYPE_NV12;
        }
        // ConnectionMediaType hands over a copy whose format block and pUnk the caller must free.
        // The structure starts zeroed, so both tests are false if nothing was filled in.
        if (type.cbFormat) CoTaskMemFree(type.pbFormat);
        if (type.pUnk) type.pUnk->Release();
        return {};
    }
    bool Nv12() const override { return nv12_; }
    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }

    std::string Run(OnArrival onArrival) override {
        // Set before the graph runs, so that the first frame already finds it. The callback is
        // captured by value because the parameter is gone once Run returns.
        graph_->Sink().onReceive = [onArrival](IMediaSample* sample) {
            ArrivedFrame frame;
            // Read first, so that the calls on the sample below do not count towards the arrival
            // time.
            frame.ticks = Ticks();
            REFERENCE_TIME start = 0, stop = 0;
            frame.hasTimes = SUCCEEDED(sample->GetTime(&start, &stop));
            frame.start = start;
            frame.stop = stop;
            BYTE* data = nullptr;
            if (SUCCEEDED(sample->GetPointer(&data)) && data) {
                frame.data = data;
                // The length is a signed long; a negative one converted straight to size_t would
                // become huge, so it is raised to 0 first.
                frame.length = std::size_t(std::max<long>(0, sample->GetActualDataLength()));
            }
            onArrival(frame);
        };
        return graph_->Run() == S_OK ? std::string() : "the graph did not run";
    }
    std::vector<DWORD> CameraThreads() override { return threads_; }
    void Stop() override {
        // The graph stops before the callback is cleared, so the callback is not replaced while
        // frames are still streaming.
        graph_->Stop();
        graph_->Sink().onReceive = nullptr;
    }

private:
    CameraDll& dll_;
    std::unique_ptr<CameraGraph> graph_;
    std::vector<DWORD> threads_;
    std::int32_t width_ = 0, height_ = 0;
    bool nv12_ = false;
};

#if defined(_WIN64)

using VcamTest::EventObject;

// The next event of the generator, waited for; null when the generator has none to give.
ComPtr<IMFMediaEvent> NextEvent(IMFMediaEventGenerator* generator, MediaEventType expected) {
    ComPtr<IMFMediaEvent> event;
    MediaEventType type = MEUnknown;
    // GetEvent without flags blocks until an event comes. An event of another type is consumed and
    // also gives null, so callers must ask for events in exactly the order they are sent.
    if (FAILED(generator->GetEvent(0, event.GetAddressOf())) || FAILED(event->GetType(&type)) || type != expected)
        return nullptr;
    return event;
}

// A delivered sample's picture, read as a consumer of 2D buffers reads it: through the buffer's 2D
// face where its rows lie at the picture's width, as the stamp is read; as one block otherwise.
// Locked as one block, Wine's 2D buffer allocates a contiguous copy, copies the picture out and,
// at the unlock, back in, whatever its pitch (Windows hands out the buffer itself where the rows
// are contiguous): 1.6-1.8 ms of this thread's CPU per 1080p frame, the 3 MB allocated and freed
// every frame, and the whole sample written again from another core before the camera's next
// write into it, none of which a reader of the camera's samples at that pitch does on Windows.
class FrameView {
public:
    ~FrameView() { Unlock(); }
    // After true, Data and Length describe the picture until Unlock; after false there is nothing
    // to unlock.
    bool Lock(IMFSample* sample, std::int32_t width) {
        if (FAILED(sample->GetBufferByIndex(0, buffer_.GetAddressOf()))) return false;
        BYTE* scanline0 = nullptr;
        LONG pitch = 0;
        if (SUCCEEDED(buffer_.As(&planes_)) && SUCCEEDED(planes_->Lock2D(&scanline0, &pitch))) {
            // The 2D lock is kept just when the rows are packed. At width 1920 a pitch of 1920
            // passes; a pitch of 2048, or a negative one for a bottom-up picture, is unlocked
            // again and read as one block.
            if (pitch == width && SUCCEEDED(buffer_->GetCurrentLength(&length_))) {
                data_ = scanline0;
                return true;
            }
            planes_->Unlock2D();
        }
        // Unlock takes a non-null planes_ to mean a 2D lock, so it must be empty before the plain
        // lock is tried.
        planes_.Reset();
        buffer_.Reset();
        if (FAILED(sample->ConvertToContiguousBuffer(buffer_.GetAddressOf())) ||
            FAILED(buffer_->Lock(&data_, nullptr, &length_))) {
            buffer_.Reset();
            data_ = nullptr;
            return false;
        }
        return true;
    }
    void Unlock() {
        // A non-null data_ marks a held lock, so a second call, such as the destructor's after an
        // explicit Unlock, does nothing.
        if (data_ != nullptr) {
            if (planes_) {
                planes_->Unlock2D();
            } else {
                buffer_->Unlock();
            }
        }
        data_ = nullptr;
        planes_.Reset();
        buffer_.Reset();
    }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Length() const { return length_; }

private:
    ComPtr<IMFMediaBuffer> buffer_;
    ComPtr<IMF2DBuffer> planes_;
    BYTE* data_ = nullptr;
    DWORD length_ = 0;
};

// The source as the Frame Server drives it. Its frames run on the work queue it allocates at its
// first start: the camera's threads are those that start from then on, but for the reader's own.
class MediaFoundationStream final : public MeasuredStream {
public:
    explicit MediaFoundationStream(CameraDll& dll) : dll_(dll) {}
    ~MediaFoundationStream() override {
        // The reader thread must have ended before the source it depends on is shut down.
        Stop();
        if (source_) source_->Shutdown();
        source_.Reset();
        // Balances MFStartup, and so runs only if that call succeeded.
        if (started_) MFShutdown();
    }

    const char* Name() const override { return "Media Foundation"; }

    std::string Build() override {
        started_ = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
        if (!started_) return "Media Foundation did not start";
        ComPtr<IClassFactory> factory;
        if (dll_.GetClassObject == nullptr ||
            FAILED(dll_.GetClassObject(CLSID_VostrelanMediaSource, IID_IClassFactory,
                                       reinterpret_cast<void**>(factory.GetAddressOf()))) ||
            FAILED(factory->CreateInstance(nullptr, IID_IMFMediaSource, reinterpret_cast<void**>(source_.GetAddressOf()))))
            return "the DLL's class factory gave no media source";
        ComPtr<IMFStreamDescriptor> stream;
        ComPtr<IMFMediaTypeHandler> handler;
        ComPtr<IMFMediaType> type;
        BOOL selected = FALSE;
        GUID subtype = GUID_NULL;
        UINT32 width = 0, height = 0;
        // Each call needs the object the one before it produced, so the chain ends at the first
        // failure. The presentation descriptor is kept because Run starts the source with it.
        if (FAILED(source_->CreatePresentationDescriptor(presentation_.GetAddressOf())) ||
            FAILED(presentation_->GetStreamDescriptorByIndex(0, &selected, stream.GetAddressOf())) ||
            FAILED(stream->GetMediaTypeHandler(handler.GetAddressOf())) ||
            FAILED(handler->GetCurrentMediaType(type.GetAddressOf())) || FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
            FAILED(MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height)))
            return "the source's stream has no current media type";
        nv12_ = IsEqualGUID(subtype, MFVideoFormat_NV12);
        width_ = std::int32_t(width);
        height_ = std::int32_t(height);
        return {};
    }
    bool Nv12() const override { return nv12_; }
    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }

    std::string Run(OnArrival onArrival) override {
        // Taken just before the start, so that threads already running after Build are not counted
        // as the camera's.
        before_ = ThreadsOfThisProcess();
        PROPVARIANT position;
        // An empty PROPVARIANT asks the source to start from its current position, and GUID_NULL
        // selects the default time format.
        PropVariantInit(&position);
        if (FAILED(source_->Start(presentation_.Get(), &GUID_NULL, &position))) return "the source did not start";
        ComPtr<IMFMediaEvent> announced;
        // The source's two events are accepted in this order alone, and the second carries the
        // stream object.
        if (!NextEvent(source_.Get(), MESourceStarted) || !(announced = NextEvent(source_.Get(), MENewStream)))
            return "the source did not announce its stream";
        stream_ = EventObject<IMFMediaStream>(announced.Get());
        if (!stream_ || !NextEvent(stream_.Get(), MEStreamStarted)) return "the stream did not start";
        // Stored before the thread is created, as the reader calls it without a lock.
        onArrival_ = std::move(onArrival);
        reader_ = CreateThread(nullptr, 0, &MediaFoundationStream::Read, this, 0, &readerId_);
        return reader_ != nullptr ? std::string() : "cannot start the reading thread";
    }
    // Takes its snapshot when called, so the answer depends on which threads are alive then.
    std::vector<DWORD> CameraThreads() override { return StartedSince(before_, readerId_); }
    // Must not be called from within the callback: that runs on the reader thread, which would
    // then wait for itself. Once the wait is over, no callback can be running.
    void Stop() override {
        // No reader means that Run did not get that far or that Stop has already been done, so the
        // destructor can call this again.
        if (!reader_) return;
        // Set before the source stops, so that samples still queued ahead of the stop event are
        // dropped and not asked for again.
        stopping_ = true;
        source_->Stop();  // the stream's MEStreamStopped ends the reader
        WaitForSingleObject(reader_, INFINITE);
        CloseHandle(reader_);
        reader_ = nullptr;
    }

private:
    static DWORD WINAPI Read(void* self) {
        static_cast<MediaFoundationStream*>(self)->ReadSamples();
        return 0;
    }
    // Keeps three requests waiting, and takes each sample as its event comes.
    void ReadSamples() {
        // One new request follows each sample handled below, which keeps the number outstanding at
        // three.
        for (int i = 0; i < 3; ++i) stream_->RequestSample(nullptr);
        for (;;) {
            ComPtr<IMFMediaEvent> event;
            MediaEventType type = MEUnknown;
            if (FAILED(stream_->GetEvent(0, event.GetAddressOf())) || FAILED(event->GetType(&type)) ||
                type == MEStreamStopped)
                return;
            if (type != MEMediaSample) continue;
            ArrivedFrame frame;
            // Taken before the sample is unpacked and locked, so that this cost stays out of the
            // arrival time.
            frame.ticks = Ticks();
            const ComPtr<IMFSample> sample = EventObject<IMFSample>(event.Get());
            if (!sample) continue;
            LONGLONG time = 0, duration = 0;
            frame.hasTimes = SUCCEEDED(sample->GetSampleTime(&time)) && SUCCEEDED(sample->GetSampleDuration(&duration));
            frame.start = time;
            // Media Foundation gives a duration where ArrivedFrame wants an end: time 333333 and
            // duration 333333 give stop 666666. The values count only when hasTimes is true.
            frame.stop = time + duration;
            FrameView view;
            // If the lock fails the frame is still handed on, with null data and length 0, so its
            // arrival is counted but its picture cannot be read.
            if (view.Lock(sample.Get(), width_)) {
                frame.data = view.Data();
                frame.length = view.Length();
            }
            if (!stopping_) onArrival_(frame);
            // Released after the callback, which reads through the locked pointer, and before
            // another sample is requested.
            view.Unlock();
            if (!stopping_) stream_->RequestSample(nullptr);
        }
    }

    CameraDll& dll_;
    bool started_ = false;
    ComPtr<IMFMediaSource> source_;
    ComPtr<IMFPresentationDescriptor> presentation_;
    ComPtr<IMFMediaStream> stream_;
    std::int32_t width_ = 0, height_ = 0;
    bool nv12_ = false;
    std::set<DWORD> before_;
    OnArrival onArrival_;
    HANDLE reader_ = nullptr;
    DWORD readerId_ = 0;
    // Atomic because the thread calling Stop writes it while the reader thread reads it.
    std::atomic<bool> stopping_{false};
};

#endif

}  // namespace

std::unique_ptr<MeasuredStream> NewDirectShowStream(CameraDll& dll) { return std::make_unique<DirectShowStream>(dll); }

// The class exists in 64-bit builds alone, so callers must be ready for null elsewhere.
std::unique_ptr<MeasuredStream> NewMediaFoundationStream(CameraDll& dll) {
#if defined(_WIN64)
    return std::make_unique<MediaFoundationStream>(dll);
#else
    (void)dll;
    return nullptr;
#endif
}
