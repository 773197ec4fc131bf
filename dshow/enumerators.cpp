#include "dshow/enumerators.h"

#include <limits>
#include <new>

#include "dshow/output_filter.h"
#include "dshow/output_pin.h"

namespace DShow {
namespace {

// Adds count to a position, keeping it at the largest value instead of wrapping around.
ULONG Advance(ULONG position, ULONG count) {
    const ULONG room = std::numeric_limits<ULONG>::max() - position;
    return count > room ? std::numeric_limits<ULONG>::max() : position + count;
}

template <class Enumerator>
HRESULT QueryEnumerator(Enumerator* self, REFIID riid, REFIID own, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, own)) {
        *object = self;
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

// ---- OutputEnumPins

OutputEnumPins::OutputEnumPins(OutputFilter* filter, ULONG position) : filter_(filter), position_(position) {}

OutputEnumPins::~OutputEnumPins() = default;

STDMETHODIMP OutputEnumPins::QueryInterface(REFIID riid, void** object) {
    return QueryEnumerator(this, riid, IID_IEnumPins, object);
}

STDMETHODIMP_(ULONG) OutputEnumPins::AddRef() { return ULONG(InterlockedIncrement(&refCount_)); }

STDMETHODIMP_(ULONG) OutputEnumPins::Release() {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) delete this;
    return ULONG(count);
}

STDMETHODIMP OutputEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (count > 0 && !pins) return E_POINTER;
    if (count > 1 && !fetched) return E_POINTER;  // the caller could not learn how many it got
    ULONG given = 0;
    if (position_ == 0 && count >= 1) {
        IPin* pin = filter_->Pin();
        pin->AddRef();
        pins[0] = pin;
        position_ = 1;
        given = 1;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

STDMETHODIMP OutputEnumPins::Skip(ULONG count) {
    position_ = Advance(position_, count);
    return position_ > 1 ? S_FALSE : S_OK;
}

STDMETHODIMP OutputEnumPins::Reset() {
    position_ = 0;
    return S_OK;
}

STDMETHODIMP OutputEnumPins::Clone(IEnumPins** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = new (std::nothrow) OutputEnumPins(filter_.Get(), position_);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

// ---- OutputEnumMediaTypes

OutputEnumMediaTypes::OutputEnumMediaTypes(OutputPin* pin, ULONG position) : pin_(pin), position_(position) {}

OutputEnumMediaTypes::~OutputEnumMediaTypes() = default;

STDMETHODIMP OutputEnumMediaTypes::QueryInterface(REFIID riid, void** object) {
    return QueryEnumerator(this, riid, IID_IEnumMediaTypes, object);
}

STDMETHODIMP_(ULONG) OutputEnumMediaTypes::AddRef() { return ULONG(InterlockedIncrement(&refCount_)); }

STDMETHODIMP_(ULONG) OutputEnumMediaTypes::Release() {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) delete this;
    return ULONG(count);
}

STDMETHODIMP OutputEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** mediaTypes, ULONG* fetched) {
    if (count > 0 && !mediaTypes) return E_POINTER;
    if (count > 1 && !fetched) return E_POINTER;  // the caller could not learn how many it got
    const ULONG available = pin_->MediaTypeCount();
    ULONG given = 0;
    while (given < count && position_ < available) {
        AM_MEDIA_TYPE* copy = pin_->CloneMediaTypeAt(position_);
        if (!copy) break;  // out of task memory: hand out what was copied so far
        mediaTypes[given++] = copy;
        ++position_;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

STDMETHODIMP OutputEnumMediaTypes::Skip(ULONG count) {
    position_ = Advance(position_, count);
    return position_ > pin_->MediaTypeCount() ? S_FALSE : S_OK;
}

STDMETHODIMP OutputEnumMediaTypes::Reset() {
    position_ = 0;
    return S_OK;
}

STDMETHODIMP OutputEnumMediaTypes::Clone(IEnumMediaTypes** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = new (std::nothrow) OutputEnumMediaTypes(pin_.Get(), position_);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

}  // namespace DShow
