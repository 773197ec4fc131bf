# The ctypes signatures of vcam_feed.dll, 32- and 64-bit: its every call, and the result
# codes, states and limits. Generated from sdk/vcam_feed.h, sdk/vcam_feed_layout.h and
# sdk/vcam_feed_format.h by
# tests/sdk/ctypes_signatures.cpp; a test fails when they no longer match the headers.
# Every call is __cdecl: load the DLL with ctypes.CDLL. See docs/feeding-from-other-languages.md.
from ctypes import POINTER, c_char_p, c_int, c_int32, c_int64, c_size_t, c_uint32, c_void_p

VCAM_MIN_FRAME_INTERVAL = 10000
VCAM_MAX_FRAME_INTERVAL = 100000000
VCAM_STATE_RUNNING = 2
VCAM_STATE_CLOSED = 3
VCAM_FEED_MAX_SIDE = 16384
VCAM_FEED_STATE_NOT_READY = 1
VCAM_FEED_OK = 0
VCAM_FEED_ERROR_ARGUMENT = -1
VCAM_FEED_ERROR_SIZE = -2
VCAM_FEED_ERROR_INTERVAL = -3
VCAM_FEED_ERROR_BUSY = -4
VCAM_FEED_ERROR_IN_USE = -5
VCAM_FEED_ERROR_SYSTEM = -6
VCAM_FEED_ERROR_MEMORY = -7
VCAM_FEED_ERROR_FRAME_BYTES = -8
VCAM_FEED_ERROR_NAME_TAKEN = -9


def declare(library):
    """Gives the calls of vcam_feed.dll (a ctypes.CDLL) their argument and result types."""
    library.vcam_feed_check_format.argtypes = [c_int32, c_int32, c_int64]
    library.vcam_feed_check_format.restype = c_int
    library.vcam_feed_close.argtypes = [c_void_p]
    library.vcam_feed_close.restype = None
    library.vcam_feed_create.argtypes = [c_int32, c_int32, c_int64, POINTER(c_void_p)]
    library.vcam_feed_create.restype = c_int
    library.vcam_feed_detach.argtypes = [c_void_p]
    library.vcam_feed_detach.restype = None
    library.vcam_feed_frame_buffer.argtypes = [c_void_p]
    library.vcam_feed_frame_buffer.restype = c_void_p
    library.vcam_feed_frame_bytes.argtypes = [c_void_p]
    library.vcam_feed_frame_bytes.restype = c_size_t
    library.vcam_feed_get_format.argtypes = [c_void_p, POINTER(c_int32), POINTER(c_int32), POINTER(c_int64)]
    library.vcam_feed_get_format.restype = c_int
    library.vcam_feed_publish.argtypes = [c_void_p, c_void_p, c_size_t]
    library.vcam_feed_publish.restype = c_int
    library.vcam_feed_publish_bgr24.argtypes = [c_void_p, c_void_p, c_int32]
    library.vcam_feed_publish_bgr24.restype = c_int
    library.vcam_feed_publish_bgra.argtypes = [c_void_p, c_void_p, c_int32]
    library.vcam_feed_publish_bgra.restype = c_int
    library.vcam_feed_publish_buffer.argtypes = [c_void_p]
    library.vcam_feed_publish_buffer.restype = c_int
    library.vcam_feed_publish_i420.argtypes = [c_void_p, c_void_p, c_int32, c_void_p, c_int32, c_void_p, c_int32]
    library.vcam_feed_publish_i420.restype = c_int
    library.vcam_feed_publish_nv12.argtypes = [c_void_p, c_void_p, c_int32, c_void_p, c_int32]
    library.vcam_feed_publish_nv12.restype = c_int
    library.vcam_feed_result_text.argtypes = [c_int]
    library.vcam_feed_result_text.restype = c_char_p
    library.vcam_feed_set_state.argtypes = [c_void_p, c_int32]
    library.vcam_feed_set_state.restype = c_int
    library.vcam_feed_version.argtypes = []
    library.vcam_feed_version.restype = c_uint32
    library.vcam_feed_wait.argtypes = [c_void_p, POINTER(c_int64)]
    library.vcam_feed_wait.restype = c_int
    library.vcam_feed_write_counter.argtypes = [c_void_p]
    library.vcam_feed_write_counter.restype = c_uint32
    return library
