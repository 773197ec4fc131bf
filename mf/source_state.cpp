/*
 * Every request checks for Shutdown first, and no method leaves that state. Start and Stop move
 * the source and list the events for the caller to queue, while SetStreamState moves only the
 * stream. RequestSample then answers from the stream state these leave behind.
 */
#include "mf/source_state.h"

SourceTransition SourceStateMachine::Start(bool streamSelected) {
    SourceTransition transition;
    if (state_ == SourceState::Shutdown) {
        transition.verdict = SourceVerdict::ShutDown;
        return transition;
    }
    if (state_ == SourceState::Started) {
        transition.verdict = SourceVerdict::InvalidTransition;
        return transition;
    }
    state_ = SourceState::Started;
    transition.Add(SourceEvent::SourceStarted);
    // The stream is already Stopped here: Stop leaves it so, and SetStreamState refuses Running
    // unless the source is started. An unselected start therefore needs no reset.
    if (streamSelected) {
        // Reads the previous start's choice before it is overwritten below. Stop keeps that
        // choice, so selected, stop, selected gives NewStream, then UpdatedStream.
        transition.Add(selectedLastStart_ ? SourceEvent::UpdatedStream : SourceEvent::NewStream);
        transition.Add(SourceEvent::StreamStarted);
        stream_ = StreamRun::Running;
    }
    selectedLastStart_ = streamSelected;
    return transition;
}

SourceTransition SourceStateMachine::Stop() {
    SourceTransition transition;
    if (state_ == SourceState::Shutdown) {
        transition.verdict = SourceVerdict::ShutDown;
        return transition;
    }
    state_ = SourceState::Stopped;
    transition.Add(SourceEvent::SourceStopped);
    // Must test the stream before the next line clears it; a second Stop reports only
    // SourceStopped.
    if (stream_ == StreamRun::Running) transition.Add(SourceEvent::StreamStopped);
    stream_ = StreamRun::Stopped;
    return transition;
}

SourceVerdict SourceStateMachine::Pause() const {
    return state_ == SourceState::Shutdown ? SourceVerdict::ShutDown : SourceVerdict::InvalidTransition;
}

bool SourceStateMachine::Shutdown() {
    if (state_ == SourceState::Shutdown) return false;
    state_ = SourceState::Shutdown;
    stream_ = StreamRun::Stopped;
    return true;
}

SourceVerdict SourceStateMachine::SetStreamState(StreamRun run) {
    if (state_ == SourceState::Shutdown) return SourceVerdict::ShutDown;
    switch (run) {
        case StreamRun::Stopped:
            stream_ = StreamRun::Stopped;
            return SourceVerdict::Ok;
        case StreamRun::Running:
            if (state_ != SourceState::Started) return SourceVerdict::InvalidTransition;
            stream_ = StreamRun::Running;
            return SourceVerdict::Ok;
        default:
            return SourceVerdict::InvalidTransition;
    }
}

SourceVerdict SourceStateMachine::RequestSample() const {
    if (state_ == SourceState::Shutdown) return SourceVerdict::ShutDown;
    return stream_ == StreamRun::Running ? SourceVerdict::Ok : SourceVerdict::WrongState;
}
