/*
 * Interlocked steps keep one shared count right across threads.
 */
#include "base/live_objects.h"

namespace Base {
namespace {
volatile LONG g_liveObjects = 0;
}  // namespace

// Swapping 0 for 0 leaves the count unchanged: an atomic read.
LONG LiveObjectCount() { return InterlockedCompareExchange(&g_liveObjects, 0, 0); }

LiveObject::LiveObject() { InterlockedIncrement(&g_liveObjects); }
LiveObject::~LiveObject() { InterlockedDecrement(&g_liveObjects); }

}  // namespace Base
