// The string copy, for x86 and x86-64 builds: the whole-plane copies by `rep movsb`, on top of
// the best vector rows, where the processor reports ERMS (kernels/cpu_features.h). That bit is the
// processor's statement that its string copy moves large blocks at least as fast as any loop of
// vector moves, and on the processor measured it moves them faster: on AMD Zen 4 a 1080p NV12
// frame in 0.80-0.95 of the AVX2 loop's time, at every alignment of source and destination tried,
// and the copy stays in the caches as the loop's does (docs/performance.md). libyuv's plane copy
// is this instruction where the processor has ERMS, which is why it beat our vector loop and the C
// runtime's memcpy. Short copies go to the rows below: the string copy's start-up costs more than
// it saves until the block outgrows the first-level cache.
//
// Nothing here needs instructions beyond the base x86 set, so the file takes no extra compiler
// flags.
#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

// The copy of the level below, for blocks too short for the string copy. Set once, while the
// levels' tables are built; no initializer, so that this file's static initialization never
// writes it after that.
void (*g_belowCopy)(Byte* out, const Byte* in, std::size_t count);

void StringCopyBytes(Byte* out, const Byte* in, std::size_t count) {
    if (count < kStringCopyFrom) {
        g_belowCopy(out, in, count);
        return;
    }
    // Both ABIs enter a function with the direction flag clear: the copy runs forwards.
    __asm__ volatile("rep movsb" : "+D"(out), "+S"(in), "+c"(count) : : "memory");
}

}  // namespace

void UseErmsRows(RowKernels& rows) {
    g_belowCopy = rows.copyBytes;
    rows.copyBytes = StringCopyBytes;
}

}  // namespace ScaleRows
