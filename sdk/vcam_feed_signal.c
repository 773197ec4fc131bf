#include "sdk/vcam_feed_signal.h"

#include "sdk/trust/feed_security.h"
#include "sdk/vcam_feed_format.h"

/* One event of the pair: made new, or an existing one taken over when it is the library's own.
 * NULL otherwise. */
static HANDLE open_event(VcamFeedSecurity* security, const wchar_t* name) {
    HANDLE event = CreateEventW(&security->attributes, TRUE, FALSE, name);
    if (!event) return NULL;
    if (GetLastError() == ERROR_ALREADY_EXISTS && vcam_signal_security_judge(security, event) != VCAM_TAKEOVER_OURS) {
        /* Someone else's: the library never sets an event that others may have made to be set. */
        CloseHandle(event);
        return NULL;
    }
    return event;
}

int vcam_feed_signal_open(VcamFeedSignal* signal) {
    static const wchar_t* const names[2] = {VCAM_FEED_PUBLISHED0_NAME, VCAM_FEED_PUBLISHED1_NAME};
    signal->published[0] = signal->published[1] = NULL;
    VcamFeedSecurity security;
    /* Without the signal's own security (the label could not be made) no event is made at all: one
     * with the default security would let lower levels wait on it. */
    const int secured = vcam_signal_security_make(&security) != NULL;
    for (int i = 0; i < 2 && secured; ++i) {
        signal->published[i] = open_event(&security, names[i]);
        if (!signal->published[i]) break;
    }
    vcam_feed_security_free(&security);
    if (!signal->published[0] || !signal->published[1]) {
        vcam_feed_signal_close(signal);
        return 0;
    }
    /* An earlier producer's may have been left set: the counter starts again from 0. */
    ResetEvent(signal->published[0]);
    ResetEvent(signal->published[1]);
    return 1;
}

void vcam_feed_signal_publish(VcamFeedSignal* signal, volatile LONG* word, uint32_t counter) {
    if (signal->published[0]) ResetEvent(signal->published[(counter + 1u) % 2u]);
    InterlockedExchange(word, (LONG)counter);
    if (signal->published[0]) SetEvent(signal->published[counter % 2u]);
}

void vcam_feed_signal_close(VcamFeedSignal* signal) {
    for (int i = 0; i < 2; ++i) {
        if (signal->published[i]) CloseHandle(signal->published[i]);
        signal->published[i] = NULL;
    }
}
