/*
 * Derives a service's SID from its name and picks the SID that the feed's read entry for the Frame
 * Server names. The name is widened to upper-case UTF-16, vcam_sha1 digests it block by block, and
 * the digest's five words follow 80 as sub-authorities. All working state lives on the stack, so
 * nothing carries over between calls.
 */
#include "sdk/trust/service_sid.h"

#include <string.h>

/* bits must be 1 to 31: with 0 the right shift would be by 32, which C leaves undefined. */
static uint32_t rotate_left(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

/* One 64-byte block into the five words of the state. */
static void sha1_block(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
               (uint32_t)block[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t next = rotate_left(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotate_left(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void vcam_sha1(const uint8_t* bytes, size_t size, uint8_t digest[20]) {
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    size_t done = 0;
    /* Comparing what is left, rather than done + 64, cannot overflow for a size near the type's
       maximum. */
    for (; size - done >= 64; done += 64) sha1_block(state, bytes + done);
    /* The rest, the bit 1, zeros, and the length in bits (big-endian) in one or two last blocks. */
    uint8_t tail[128];
    const size_t rest = size - done;
    memset(tail, 0, sizeof tail);
    if (rest != 0) memcpy(tail, bytes + done, rest);
    tail[rest] = 0x80;
    /* The 0x80 byte and the 8-byte length need 9 bytes after the rest: 55 bytes just fill one
       block, 56 need a second. */
    const size_t tail_bytes = rest < 56 ? 64 : 128;
    const uint64_t bits = (uint64_t)size * 8;
    for (int i = 0; i < 8; ++i) tail[tail_bytes - 1 - i] = (uint8_t)(bits >> (8 * i));
    for (size_t at = 0; at < tail_bytes; at += 64) sha1_block(state, tail + at);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = (uint8_t)(state[i] >> 24);
        digest[4 * i + 1] = (uint8_t)(state[i] >> 16);
        digest[4 * i + 2] = (uint8_t)(state[i] >> 8);
        digest[4 * i + 3] = (uint8_t)state[i];
    }
}

int vcam_service_sid(const char* name, VcamSid* sid) {
    enum { MAX_NAME = 256 };
    uint8_t text[2 * MAX_NAME];
    size_t length = 0;
    /* Set before any check, so a refused name leaves an empty SID and not an old one. */
    sid->size = 0;
    for (; name[length] != '\0'; ++length) {
        const unsigned char c = (unsigned char)name[length];
        /* Tested before the write: the 256th character still fits in text, a 257th is refused. */
        if (length == MAX_NAME || c >= 0x80) return 0;
        text[2 * length] = (uint8_t)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        text[2 * length + 1] = 0;
    }
    if (length == 0) return 0;
    uint8_t digest[20];
    vcam_sha1(text, 2 * length, digest);
    uint32_t subs[6] = {80};
    /* vcam_sha1 stores each word high byte first, but the SID takes the bytes low first: digest
       bytes 01 02 03 04 give 0x04030201. */
    for (int i = 0; i < 5; ++i)
        subs[1 + i] = (uint32_t)digest[4 * i] | (uint32_t)digest[4 * i + 1] << 8 | (uint32_t)digest[4 * i + 2] << 16 |
                      (uint32_t)digest[4 * i + 3] << 24;
    return vcam_make_sid(5, subs, 6, sid);
}

void vcam_frame_server_reader(int type_known, uint32_t sid_type, VcamSid* reader) {
    if (type_known && sid_type == VCAM_SERVICE_SID_TYPE_NONE) {
        vcam_known_sid(VCAM_SID_LOCAL_SERVICE, reader);
        return;
    }
    vcam_service_sid(VCAM_FRAME_SERVER_SERVICE, reader);
}
