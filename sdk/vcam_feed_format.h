/*
 * Layout of the feed, the named shared memory through which a producer feeds VostrelanVirtualCamera.
 * This is the one definition of the layout for the whole project: the camera's reader, the
 * producer tool and applications that feed the camera themselves all use it.
 *
 * The producer creates a named file mapping VCAM_FEED_NAME and fills it as follows
 * (all fields little-endian, offsets in bytes from the start of the feed):
 *
 *    0  u32  reserved for the producer
 *    4  u32  write counter: the newest complete frame is in slot (counter % 3)
 *    8  i32  state: VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, anything else = not ready
 *   12  u32  slot 0 offset
 *   16  u32  slot 1 offset
 *   20  u32  slot 2 offset
 *   24  u32  reserved for the producer
 *   28  i32  frame width in pixels
 *   32  i32  frame height in pixels
 *   36  u32  reserved for the producer
 *   40  i64  frame interval in 100 ns units
 *
 * Each slot starts with a 32-byte slot header (the producer's own) followed by one NV12 frame
 * of width * height * 3 / 2 bytes: the luma plane with a stride of width, then height / 2 rows
 * of width / 2 interleaved (U, V) pairs.
 *
 * Publishing order: write the new frame into a slot other than the one the current counter
 * names, and change the counter only when that frame is complete. Publish the frames into the
 * slots in turn, counter + 1 each time (or + 2 where + 1 would name the same slot again): the
 * camera takes a frame it copied from slot counter % 3 as whole only while the counter, read again
 * after the copy, is less than two past the value it chose the slot by, and otherwise copies once
 * more from the newest slot or shows the last whole frame it had (its placeholder when a producer
 * that had never overtaken a copy before overtakes both).
 *
 * What the camera uses. A feed counts as not ready (the camera shows its placeholder) unless
 * width and height are even and 2 to 16384, the frame interval is 10000 (1000 frames per second)
 * to 100000000 (10 s), and every slot's frame lies inside the feed. The camera maps the header
 * first, then only up to the end of the farthest slot's frame (at most the feed of three packed
 * 16384 x 16384 slots, 1207959696 bytes). It does not read a feed that a file backs (create the
 * mapping over the paging file, INVALID_HANDLE_VALUE), nor one whose owner is neither the user the
 * camera's host runs as, nor SYSTEM, nor the administrators, nor one whose access list lets anyone
 * but its owner, SYSTEM and the administrators write it or change who may, nor one whose integrity
 * label is below the host's level (a host above medium asks for medium).
 *
 * The Windows 11 camera reads the feed from another session, in the Frame Server service: a
 * producer that creates the feed itself, not through vcam_feed, must add an entry to its access
 * list that allows the Frame Server's service SID (NT SERVICE\FrameServer,
 * S-1-5-80-3915894004-2104103821-3047269622-1811662266-774708259) SECTION_MAP_READ | SECTION_QUERY |
 * READ_CONTROL, as vcam_feed does, for that camera to show its frames; the DirectShow camera reads
 * it either way. vcam_feed also labels the feed at the producer's integrity level (at most medium)
 * with no-read-up, so that programs of a lower level cannot read the frames.
 *
 * A producer that stops changing the counter without setting VCAM_STATE_CLOSED leaves its last
 * frame on show while the feed exists; the camera shows its placeholder once the feed is gone.
 */
#ifndef VCAM_FEED_FORMAT_H
#define VCAM_FEED_FORMAT_H

#define VCAM_FEED_NAME_A "ParvolkCloudVirtualCamera"
#define VCAM_FEED_NAME L"ParvolkCloudVirtualCamera"

/*
 * One producer owns the feed at a time: the one that holds the named mutex
 * VCAM_FEED_OWNER_NAME, created in the same namespace and with the same default security as
 * the feed (no namespace prefix, no security attributes). A producer takes the mutex before it
 * creates or takes over the feed and holds it until it has let go of the feed; the system ends
 * the ownership of a producer that ends or is killed without letting go (WAIT_ABANDONED for its
 * successor). Nothing in the feed itself tells who owns it. The camera never takes the mutex.
 */
#define VCAM_FEED_OWNER_NAME_A "ParvolkCloudVirtualCamera.Owner"
#define VCAM_FEED_OWNER_NAME L"ParvolkCloudVirtualCamera.Owner"

/*
 * The publish signal: optional on both sides. Without it a camera cannot know when a frame is
 * published and looks at the write counter at its own deadlines; with it the camera takes each
 * frame the moment it is published. It is a pair of manual-reset events named after the feed in
 * the same namespace: VCAM_FEED_PUBLISHED0_NAME and VCAM_FEED_PUBLISHED1_NAME, the feed's name
 * with VCAM_FEED_PUBLISHED_SUFFIX and the digit appended, so that a camera that reaches the feed
 * of another session as "Session\<N>\ParvolkCloudVirtualCamera" finds them as
 * "Session\<N>\ParvolkCloudVirtualCamera.Published0" and "...Published1".
 *
 * Meaning: event (c % 2) is set while the write counter is c. A producer publishes counter c in
 * three steps:
 *   1. reset event ((c + 1) % 2), the one the frame after c will set;
 *   2. store c into the write counter (as without the signal: the frame is complete by then);
 *   3. set event (c % 2).
 * A camera that has seen counter s and waits for the next frame reads the counter again: if it has
 * moved on, there is a new frame and nothing to wait for; otherwise it waits on event
 * ((s + 1) % 2), and, when woken, reads the counter again. Why this is sound:
 *   - Any number of cameras in any number of processes: a manual-reset event, once set, releases
 *     every thread that waits on it and stays set, so every camera wakes for every frame. (One
 *     event pulsed with PulseEvent, or set and reset at once, would be lost by a waiter that is
 *     not inside its wait at that instant, a kernel APC being enough to take it out for a moment:
 *     the system documents PulseEvent as unreliable.)
 *   - No camera spins: the event it waits on, ((s + 1) % 2), was reset in step 1 of publishing s,
 *     before the counter showed s, so once a camera has read s it finds that event set only after
 *     the next publish. A camera that was busy while frames went by finds the counter moved and
 *     reads the newest frame, as without the signal; one that waits on an event a later publish
 *     has reset again (it was held up between its look and its wait for more than a frame) wakes
 *     at a later frame or at its own deadline. A wake that finds the counter unchanged (a producer
 *     that signals without publishing) is nothing to a camera: it waits for its deadline then.
 *   - The counter's step of 2 at its wrap (vcam_feed_layout.h) sets the event of the same parity
 *     again: once in 2^32 frames a camera waits for that frame until its deadline.
 * A camera uses the signal only while the frames come with it: a feed whose counter moves for a
 * few frames in a row without its event being set (a producer that does not signal, whose events
 * an earlier producer left behind), or whose events wake it to no new frame, is paced as a feed
 * without a signal until a frame comes with its event set again.
 *
 * Security: whoever may set the events decides when a camera takes a frame, so they get the feed's
 * security (vcam_feed makes them so): the creator's default owner and access list, an entry that
 * lets the Frame Server wait on them and read their security (SYNCHRONIZE | READ_CONTROL, nothing
 * more), and the feed's label, with no-execute-up as well (an event's execute right is its wait).
 * Nobody that may not write the feed may set them. Cameras open them for SYNCHRONIZE |
 * READ_CONTROL only, and never set or reset them; a camera uses them only when they pass the
 * owner and access checks that the feed must pass (setting or resetting an event counts as
 * writing), else it paces without the signal. An existing event of one of these names is taken
 * over by vcam_feed only when it is of the library's own making for this user, as the feed is.
 */
#define VCAM_FEED_PUBLISHED_SUFFIX_A ".Published"
#define VCAM_FEED_PUBLISHED_SUFFIX L".Published"
#define VCAM_FEED_PUBLISHED0_NAME_A VCAM_FEED_NAME_A VCAM_FEED_PUBLISHED_SUFFIX_A "0"
#define VCAM_FEED_PUBLISHED1_NAME_A VCAM_FEED_NAME_A VCAM_FEED_PUBLISHED_SUFFIX_A "1"
#define VCAM_FEED_PUBLISHED0_NAME VCAM_FEED_NAME VCAM_FEED_PUBLISHED_SUFFIX L"0"
#define VCAM_FEED_PUBLISHED1_NAME VCAM_FEED_NAME VCAM_FEED_PUBLISHED_SUFFIX L"1"

/* The frame intervals (100 ns units) a camera shows: 1 ms (1000 frames per second) to 10 s. A
 * shorter one would have a camera deliver samples faster than its host can take them. */
#define VCAM_MIN_FRAME_INTERVAL 10000
#define VCAM_MAX_FRAME_INTERVAL 100000000

enum {
    VCAM_OFFSET_WRITE_COUNTER = 4,
    VCAM_OFFSET_STATE = 8,
    VCAM_OFFSET_SLOT0 = 12,
    VCAM_OFFSET_SLOT1 = 16,
    VCAM_OFFSET_SLOT2 = 20,
    VCAM_OFFSET_WIDTH = 28,
    VCAM_OFFSET_HEIGHT = 32,
    VCAM_OFFSET_FRAME_INTERVAL = 40,
    VCAM_HEADER_BYTES = 48,
    VCAM_SLOT_HEADER_BYTES = 32,
    VCAM_SLOT_COUNT = 3
};

enum {
    VCAM_STATE_RUNNING = 2,
    VCAM_STATE_CLOSED = 3
};

/* Deprecated aliases: the names of earlier releases of the SDK, kept so that an existing producer
 * still compiles unchanged (its old include of this header's former name too). Same values. */
#define VCAM_FRAME_BLOCK_NAME_A VCAM_FEED_NAME_A              /* old feed name */
#define VCAM_FRAME_BLOCK_NAME VCAM_FEED_NAME                  /* old feed name */
#define VCAM_FRAME_BLOCK_OWNER_NAME_A VCAM_FEED_OWNER_NAME_A  /* old feed name */
#define VCAM_FRAME_BLOCK_OWNER_NAME VCAM_FEED_OWNER_NAME      /* old feed name */

#endif
