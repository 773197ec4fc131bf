// The media source's states and what each request does to them: Start, Stop, Pause, Shutdown and
// the stream's own state (IMFMediaStream2::SetStreamState), with the events each transition raises
// in the order they are queued. Pure logic: the COM objects (mf/media_source.h) ask it first and
// then do what it says.
//
// The rules: a live camera has no pause and no seek, so Pause is always refused, and Start is
// refused while started. Stop is accepted in every state but Shutdown and always reports the source
// stopped, with the stream's stop when it was running. After Shutdown every request fails with
// ShutDown. The one stream is announced as new the first time a Start selects it and as updated
// when the Start before also selected it.
#ifndef VCAM_MF_SOURCE_STATE_H
#define VCAM_MF_SOURCE_STATE_H

#include <cstddef>

enum class SourceState { Stopped, Started, Shutdown };

// The values of MF_STREAM_STATE.
enum class StreamRun { Stopped = 0, Paused = 1, Running = 2 };

// What a request gives: done, refused in this state (MF_E_INVALID_STATE_TRANSITION), refused after
// Shutdown (MF_E_SHUTDOWN), or a sample request while the stream does not run
// (MF_E_MEDIA_SOURCE_WRONGSTATE).
enum class SourceVerdict { Ok, InvalidTransition, ShutDown, WrongState };

enum class SourceEvent { SourceStarted, NewStream, UpdatedStream, StreamStarted, SourceStopped, StreamStopped };

struct SourceTransition {
    SourceVerdict verdict = SourceVerdict::Ok;
    SourceEvent events[3] = {};
    std::size_t eventCount = 0;  // events to queue, in order; none unless verdict is Ok

    void Add(SourceEvent event) { events[eventCount++] = event; }
};

class SourceStateMachine {
public:
    SourceTransition Start(bool streamSelected);
    SourceTransition Stop();
    SourceVerdict Pause() const;
    // True the first time: the caller then lets go of everything.
    bool Shutdown();
    // The stream's own state, asked for by the pipeline. Paused is refused (no pause); Running only
    // while the source is started. Raises no events.
    // UNCONFIRMED: what the Frame Server expects of a pipeline-initiated SetStreamState is not
    // documented (only its signature is); these rules treat the value as the stream's own state,
    // and a Windows 11 machine has to confirm them.
    SourceVerdict SetStreamState(StreamRun run);
    // Whether a sample may be requested now.
    SourceVerdict RequestSample() const;
    // Ok, or ShutDown after Shutdown: the check of every other request.
    SourceVerdict Alive() const { return state_ == SourceState::Shutdown ? SourceVerdict::ShutDown : SourceVerdict::Ok; }

    SourceState State() const { return state_; }
    StreamRun Stream() const { return stream_; }

private:
    SourceState state_ = SourceState::Stopped;
    StreamRun stream_ = StreamRun::Stopped;
    bool selectedLastStart_ = false;
};

#endif
