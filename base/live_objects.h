// The module's count of living objects: every COM object whose code lives in this module counts
// itself for its whole life, so that DllCanUnloadNow never lets a host unload the code under one.
// The count is one per module (the library is linked into each module that uses it).
#ifndef VCAM_BASE_LIVE_OBJECTS_H
#define VCAM_BASE_LIVE_OBJECTS_H

#include <windows.h>

namespace Base {

// Objects alive in this module now.
LONG LiveObjectCount();

// A member of a counted object: counts it from construction to destruction.
class LiveObject {
public:
    LiveObject();
    ~LiveObject();
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
};

}  // namespace Base

#endif
