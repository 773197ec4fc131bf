/*
 * Four pictures, one in each input format of the feeding library, each with rows laid out as
 * applications lay them out (padded, bottom-up), and what a camera that passes frames of the
 * feed's size through unchanged must show of each: the NV12 and I420 ones byte for byte, the BGRA
 * and BGR24 ones as an exact BT.601 limited-range conversion gives them (in real numbers, each
 * 2 x 2 block's chroma from its mean colour), within a tolerance. The pictures differ everywhere,
 * so a frame tells which it is.
 */
#ifndef VCAM_TEST_PICTURES_H
#define VCAM_TEST_PICTURES_H

#include <stddef.h>
#include <stdint.h>

#include "sdk/vcam_feed.h"

enum { kPictureFormats = 4 };

typedef struct TestPicture {
    const char* name;
    uint8_t* planes[3];   /* each plane's top row */
    int32_t strides[3];   /* as the library is given them: 0 packed, negative bottom-up */
    uint8_t* storage;
    double* expected;     /* the NV12 frame the camera should show, width * height * 3 / 2 values */
    double tolerance;     /* 0: byte for byte */
} TestPicture;

/* NV12 with padded rows, I420 packed, BGRA bottom-up, BGR24 with padded rows; 0 when out of memory. */
int make_test_pictures(TestPicture pictures[kPictureFormats], int32_t width, int32_t height);
void free_test_pictures(TestPicture pictures[kPictureFormats]);

/* Publishes picture `format` (0 .. kPictureFormats - 1) with its own call. */
int publish_test_picture(VcamFeed* feed, const TestPicture pictures[kPictureFormats], int format);

/* Whether a captured NV12 frame is what the camera should show of the picture; *off (may be NULL)
 * is then the largest difference of a byte from the exact value. */
int shows_test_picture(const TestPicture* picture, const uint8_t* frame, size_t bytes, double* off);

#endif
