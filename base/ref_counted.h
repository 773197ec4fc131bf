// RefCounted<Interfaces...>: the reference count of a COM object that implements the interfaces,
// counted with interlocked operations and deleted when the count returns to 0. The derived class
// answers QueryInterface.
//
// The one convention: a new object's count is 0 and its creator takes the first reference, as
// ComPtr<T>(new T) does or a Create function by calling AddRef before it hands the object out.
// The count stands at 0 only before that first reference and after the last release, so
// TryAddRef can tell an object that is being destroyed.
#ifndef VCAM_BASE_REF_COUNTED_H
#define VCAM_BASE_REF_COUNTED_H

#include <windows.h>
#include <unknwn.h>

namespace Base {

template <class... Interfaces>
class RefCounted : public Interfaces... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refCount_)); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG count = InterlockedDecrement(&refCount_);
        if (count == 0) delete this;
        return ULONG(count);
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // Adds a reference unless the count already reached 0 (the object is being destroyed): an
    // object's own threads take their references this way.
    bool TryAddRef() {
        LONG count = refCount_;
        while (count > 0) {
            const LONG seen = InterlockedCompareExchange(&refCount_, count + 1, count);
            if (seen == count) return true;
            count = seen;
        }
        return false;
    }

private:
    volatile LONG refCount_ = 0;
};

}  // namespace Base

#endif
