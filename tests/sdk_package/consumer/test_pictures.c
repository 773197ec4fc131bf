#include "test_pictures.h"

#include <math.h>
#include <stdlib.h>

enum { kPadding = 24 };

/* An exact BT.601 limited-range conversion of one colour, in real numbers. */
static void bt601(double r, double g, double b, double* y, double* u, double* v) {
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    *y = 16 + 219 * luma / 255;
    *u = 128 + 224 * (b - luma) / (1.772 * 255);
    *v = 128 + 224 * (r - luma) / (1.402 * 255);
}

/* A plane of `rows` rows of row_bytes, `padding` bytes after each, stored bottom-up when asked;
 * gives its top row, and the stride the library is given. */
static uint8_t* lay_plane(uint8_t** storage, int32_t row_bytes, int32_t rows, int32_t padding, int bottom_up,
                          int32_t* given) {
    const int32_t stride = row_bytes + padding;
    uint8_t* plane = *storage;
    *storage += (size_t)stride * rows;
    *given = bottom_up ? -stride : padding ? stride : 0;
    return bottom_up ? plane + (size_t)stride * (rows - 1) : plane;
}

static uint8_t* row_of(const TestPicture* p, int plane, int32_t row, int32_t packed) {
    const int32_t stride = p->strides[plane] ? p->strides[plane] : packed;
    return p->planes[plane] + (ptrdiff_t)stride * row;
}

static void fill_yuv(TestPicture* p, int planar, int32_t w, int32_t h) {
    double* expected = p->expected;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* luma = row_of(p, 0, y, w);
        for (int32_t x = 0; x < w; ++x) {
            luma[x] = (uint8_t)(planar ? 235 - (3 * x + y) % 219 : 16 + (x + 2 * y) % 220);
            *expected++ = luma[x];
        }
    }
    for (int32_t k = 0; k < h / 2; ++k) {
        for (int32_t q = 0; q < w / 2; ++q) {
            const uint8_t u = (uint8_t)(planar ? 16 + (q + 2 * k) % 224 : 64 + q % 128);
            const uint8_t v = (uint8_t)(planar ? 240 - (2 * q + k) % 224 : 192 - k % 128);
            if (planar) {
                row_of(p, 1, k, w / 2)[q] = u;
                row_of(p, 2, k, w / 2)[q] = v;
            } else {
                row_of(p, 1, k, w)[2 * q] = u;
                row_of(p, 1, k, w)[2 * q + 1] = v;
            }
            *expected++ = u;
            *expected++ = v;
        }
    }
}

/* BGRA (4 bytes a pixel, alpha set to show that it is ignored) or BGR24. */
static void fill_rgb(TestPicture* p, int bytes, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = row_of(p, 0, y, w * bytes);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = row + bytes * x;
            px[0] = (uint8_t)(bytes == 4 ? x * 255 / (w - 1) : 255 - x * 255 / (w - 1));
            px[1] = (uint8_t)(bytes == 4 ? y * 255 / (h - 1) : (x * y) % 256);
            px[2] = (uint8_t)(bytes == 4 ? (x + y) % 256 : y * 255 / (h - 1));
            if (bytes == 4) px[3] = (uint8_t)(x % 2 ? 0 : 0x80);
        }
    }
    double* luma = p->expected;
    double* chroma = p->expected + (size_t)w * h;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = row_of(p, 0, y, w * bytes);
        for (int32_t x = 0; x < w; ++x) {
            double u, v;
            bt601(row[bytes * x + 2], row[bytes * x + 1], row[bytes * x], &luma[(size_t)y * w + x], &u, &v);
        }
    }
    for (int32_t k = 0; k < h / 2; ++k) {
        for (int32_t q = 0; q < w / 2; ++q) {
            double mean[3] = {0, 0, 0}, y;
            for (int corner = 0; corner < 4; ++corner) {
                const uint8_t* px = row_of(p, 0, 2 * k + corner / 2, w * bytes) + bytes * (2 * q + corner % 2);
                for (int c = 0; c < 3; ++c) mean[c] += px[c] / 4.0;
            }
            bt601(mean[2], mean[1], mean[0], &y, &chroma[(size_t)k * w + 2 * q], &chroma[(size_t)k * w + 2 * q + 1]);
        }
    }
}

int make_test_pictures(TestPicture pictures[kPictureFormats], int32_t width, int32_t height) {
    static const char* const names[kPictureFormats] = {"NV12", "I420", "BGRA", "BGR24"};
    const size_t frame = (size_t)width * height * 3 / 2;
    for (int f = 0; f < kPictureFormats; ++f) {
        TestPicture* p = &pictures[f];
        p->name = names[f];
        p->storage = (uint8_t*)calloc((size_t)(width * 4 + kPadding) * height * 2, 1);
        p->expected = (double*)calloc(frame, sizeof(double));
        if (!p->storage || !p->expected) return 0;
        uint8_t* at = p->storage;
        switch (f) {
            case 0:
                p->planes[0] = lay_plane(&at, width, height, kPadding, 0, &p->strides[0]);
                p->planes[1] = lay_plane(&at, width, height / 2, kPadding, 0, &p->strides[1]);
                fill_yuv(p, 0, width, height);
                break;
            case 1:
                p->planes[0] = lay_plane(&at, width, height, 0, 0, &p->strides[0]);
                p->planes[1] = lay_plane(&at, width / 2, height / 2, 0, 0, &p->strides[1]);
                p->planes[2] = lay_plane(&at, width / 2, height / 2, 0, 0, &p->strides[2]);
                fill_yuv(p, 1, width, height);
                break;
            case 2:
                p->planes[0] = lay_plane(&at, width * 4, height, 0, 1, &p->strides[0]);
                fill_rgb(p, 4, width, height);
                p->tolerance = 2;
                break;
            default:
                p->planes[0] = lay_plane(&at, width * 3, height, kPadding, 0, &p->strides[0]);
                fill_rgb(p, 3, width, height);
                p->tolerance = 2;
                break;
        }
    }
    return 1;
}

void free_test_pictures(TestPicture pictures[kPictureFormats]) {
    for (int f = 0; f < kPictureFormats; ++f) {
        free(pictures[f].storage);
        free(pictures[f].expected);
    }
}

int publish_test_picture(VcamFeed* feed, const TestPicture pictures[kPictureFormats], int format) {
    const TestPicture* p = &pictures[format];
    switch (format) {
        case 0: return vcam_feed_publish_nv12(feed, p->planes[0], p->strides[0], p->planes[1], p->strides[1]);
        case 1:
            return vcam_feed_publish_i420(feed, p->planes[0], p->strides[0], p->planes[1], p->strides[1], p->planes[2],
                                          p->strides[2]);
        case 2: return vcam_feed_publish_bgra(feed, p->planes[0], p->strides[0]);
        default: return vcam_feed_publish_bgr24(feed, p->planes[0], p->strides[0]);
    }
}

int shows_test_picture(const TestPicture* picture, const uint8_t* frame, size_t bytes, double* off) {
    double most = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const double difference = fabs(frame[i] - picture->expected[i]);
        if (difference > picture->tolerance) return 0;
        if (difference > most) most = difference;
    }
    if (off) *off = most;
    return 1;
}
