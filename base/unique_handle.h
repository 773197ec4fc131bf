// Owners of the system's resources, each closed exactly once by the function its kind needs:
// kernel object handles, mapped views of a file mapping, registry keys, LocalAlloc memory. One
// template, one traits type per kind.
#ifndef VCAM_BASE_UNIQUE_HANDLE_H
#define VCAM_BASE_UNIQUE_HANDLE_H

#include <windows.h>

namespace Base {

// Traits: `Type`, `Empty()` (the value that owns nothing), `Owns(value)` and `Close(value)`.
template <class Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() = default;
    // Takes ownership; a value the traits do not count as owned leaves the owner empty.
    explicit UniqueResource(Type value) : value_(Traits::Owns(value) ? value : Traits::Empty()) {}
    ~UniqueResource() { Reset(); }

    UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    Type Get() const { return value_; }
    explicit operator bool() const { return Traits::Owns(value_); }

    // Gives up ownership without closing.
    Type Release() {
        const Type value = value_;
        value_ = Traits::Empty();
        return value;
    }
    // Closes what it owns and takes value instead.
    void Reset(Type value = Traits::Empty()) {
        if (Traits::Owns(value_)) Traits::Close(value_);
        value_ = Traits::Owns(value) ? value : Traits::Empty();
    }
    // For a function that returns the resource through a pointer: closes what it owns first.
    Type* Receive() {
        Reset();
        return &value_;
    }

private:
    Type value_ = Traits::Empty();
};

// Null and INVALID_HANDLE_VALUE both mean "no handle": the system returns one or the other.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static bool Owns(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { CloseHandle(handle); }
};

struct MapViewTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static bool Owns(Type view) { return view != nullptr; }
    static void Close(Type view) { UnmapViewOfFile(view); }
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static bool Owns(Type key) { return key != nullptr; }
    static void Close(Type key) { RegCloseKey(key); }
};

// What the security functions and FormatMessage allocate with LocalAlloc.
struct LocalMemoryTraits {
    using Type = HLOCAL;
    static Type Empty() { return nullptr; }
    static bool Owns(Type memory) { return memory != nullptr; }
    static void Close(Type memory) { LocalFree(memory); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;  // mapping, file, event, thread, process
using UniqueMapView = UniqueResource<MapViewTraits>;
using UniqueHkey = UniqueResource<RegistryKeyTraits>;
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits>;

}  // namespace Base

#endif
