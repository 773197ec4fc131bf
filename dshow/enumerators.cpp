#include "dshow/enumerators.h"

#include <limits>

#include "dshow/output_filter.h"
#include "dshow/output_pin.h"

namespace DShow {
namespace {

// Adds count to a position, keeping it at the largest value instead of wrapping around.
ULONG Advance(ULONG position, ULONG count) {
    const ULONG room = std::numeric_limits<ULONG>::max() - position;
    return count > room ? std::numeric_limits<ULONG>::max() : position + count;
}

// Next's pointer rules: an array for any count, and a place for the number given when more than
// one is asked for (the caller could not learn it otherwise).
bool NextArgumentsValid(ULONG count, const void* array, const ULONG* fetched) {
    return (count == 0 || array) && (count <= 1 || fetched);
}

}  // namespace

// ---- OutputEnumPins

OutputEnumPins::OutputEnumPins(OutputFilter* filter, ULONG position) : PositionedEnumerator(filter, position) {}

STDMETHODIMP OutputEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (!NextArgumentsValid(count, pins, fetched)) return E_POINTER;
    ULONG given = 0;
    if (position_ == 0 && count >= 1) {
        IPin* pin = owner_->Pin();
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

STDMETHODIMP OutputEnumPins::Clone(IEnumPins** enumerator) {
    return NewEnumerator<OutputEnumPins>(owner_.Get(), position_, enumerator);
}

// ---- OutputEnumMediaTypes

OutputEnumMediaTypes::OutputEnumMediaTypes(OutputPin* pin, ULONG position) : PositionedEnumerator(pin, position) {}

STDMETHODIMP OutputEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** mediaTypes, ULONG* fetched) {
    if (!NextArgumentsValid(count, mediaTypes, fetched)) return E_POINTER;
    const ULONG available = owner_->MediaTypeCount();
    ULONG given = 0;
    while (given < count && position_ < available) {
        AM_MEDIA_TYPE* copy = owner_->CloneMediaTypeAt(position_);
        if (!copy) break;  // out of task memory: hand out what was copied so far
        mediaTypes[given++] = copy;
        ++position_;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

STDMETHODIMP OutputEnumMediaTypes::Skip(ULONG count) {
    position_ = Advance(position_, count);
    return position_ > owner_->MediaTypeCount() ? S_FALSE : S_OK;
}

STDMETHODIMP OutputEnumMediaTypes::Clone(IEnumMediaTypes** enumerator) {
    return NewEnumerator<OutputEnumMediaTypes>(owner_.Get(), position_, enumerator);
}

}  // namespace DShow
