/*
 * Answers the graph's flags query with one constant, keeping no state.
 */
#include "dshow/source_misc_flags.h"

namespace DShow {

STDMETHODIMP_(ULONG) SourceMiscFlags::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

}  // namespace DShow
