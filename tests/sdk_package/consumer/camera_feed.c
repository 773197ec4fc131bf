/*
 * Feeds the camera from the release's feeding library while the Windows ffmpeg captures it: the
 * four test pictures (test_pictures.h), each for half a second in turn, paced with vcam_feed_wait,
 * until ffmpeg has captured for the seconds given. Then it checks ffmpeg's raw frames: every one
 * must be one of the pictures as the camera should show it, and every picture must have been
 * captured. Prints a line per picture (its frames, and how far the farthest byte was from the
 * exact value) and "the camera showed every format" when all is well;
 * exits with 0 then, else with 1.
 *   camera_feed FFMPEG OUTPUT SECONDS
 * The camera (VostrelanVirtualCamera of this architecture) must be registered; it takes over the
 * feed's size because the feed is running when ffmpeg creates it, and then passes the frames
 * through unchanged.
 */
#include <stdio.h>
#include <stdlib.h>

#include <windows.h>

#include "sdk/vcam_feed.h"
#include "test_pictures.h"

enum { kWidth = 320, kHeight = 240, kFramesEach = 15 };

static int fail(const char* what) {
    fprintf(stderr, "camera_feed: %s\n", what);
    return 1;
}

/* Starts ffmpeg capturing the camera into `output` for `seconds`. */
static HANDLE start_capture(const char* ffmpeg, const char* output, int seconds) {
    char command[2048];
    snprintf(command, sizeof command,
             "\"%s\" -hide_banner -loglevel error -f dshow -i video=VostrelanVirtualCamera -t %d -f rawvideo -y \"%s\"",
             ffmpeg, seconds, output);
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return NULL;
    CloseHandle(process.hThread);
    return process.hProcess;
}

/* The captured frames: every one a picture, every picture captured. */
static int check_capture(const char* output, const TestPicture pictures[kPictureFormats]) {
    FILE* file = fopen(output, "rb");
    if (!file) return fail("ffmpeg wrote no frames");
    const size_t bytes = (size_t)kWidth * kHeight * 3 / 2;
    uint8_t* frame = (uint8_t*)malloc(bytes);
    int seen[kPictureFormats] = {0}, frames = 0, strangers = 0;
    double off[kPictureFormats] = {0};
    while (frame && fread(frame, 1, bytes, file) == bytes) {
        ++frames;
        int which = -1;
        double frame_off = 0;
        for (int f = 0; f < kPictureFormats && which < 0; ++f) {
            if (shows_test_picture(&pictures[f], frame, bytes, &frame_off)) which = f;
        }
        if (which < 0) {
            ++strangers;
        } else {
            ++seen[which];
            if (frame_off > off[which]) off[which] = frame_off;
        }
    }
    fclose(file);
    free(frame);
    int all_seen = 1;
    for (int f = 0; f < kPictureFormats; ++f) {
        printf("%s: %d of %d frames, at most %.2f off\n", pictures[f].name, seen[f], frames, off[f]);
        all_seen = all_seen && seen[f] > 0;
    }
    if (frames == 0) return fail("ffmpeg captured no whole frame of the feed's size");
    if (strangers) {
        fprintf(stderr, "camera_feed: %d of %d frames are none of the pictures\n", strangers, frames);
        return 1;
    }
    if (!all_seen) return fail("a picture never arrived");
    printf("the camera showed every format\n");
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: camera_feed FFMPEG OUTPUT SECONDS");
    const int seconds = atoi(argv[3]);
    TestPicture pictures[kPictureFormats] = {{0}};
    if (!make_test_pictures(pictures, kWidth, kHeight)) return fail("out of memory");
    VcamFeed* feed = NULL;
    int result = vcam_feed_create(kWidth, kHeight, 333333, &feed);
    if (result != VCAM_FEED_OK) return fail(vcam_feed_result_text(result));

    /* Running before the camera comes, so that it takes the feed's size. */
    for (int i = 0; i < 15; ++i) {
        publish_test_picture(feed, pictures, 0);
        vcam_feed_wait(feed, NULL);
    }
    DeleteFileA(argv[2]);
    HANDLE capture = start_capture(argv[1], argv[2], seconds);
    if (!capture) {
        vcam_feed_close(feed);
        return fail("cannot start ffmpeg");
    }
    /* Until ffmpeg ends, or for far longer than it should take. */
    for (int frame = 0; frame < 30 * (seconds + 60); ++frame) {
        result = publish_test_picture(feed, pictures, frame / kFramesEach % kPictureFormats);
        if (result != VCAM_FEED_OK) break;
        vcam_feed_wait(feed, NULL);
        if (WaitForSingleObject(capture, 0) == WAIT_OBJECT_0) break;
    }
    vcam_feed_close(feed);
    DWORD code = 1;
    const int ended = WaitForSingleObject(capture, 10000) == WAIT_OBJECT_0 && GetExitCodeProcess(capture, &code);
    CloseHandle(capture);
    if (result != VCAM_FEED_OK) return fail(vcam_feed_result_text(result));
    if (!ended || code != 0) return fail("ffmpeg failed to capture the camera");
    const int checked = check_capture(argv[2], pictures);
    free_test_pictures(pictures);
    return checked;
}
