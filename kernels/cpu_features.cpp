/*
 * Answers which instruction sets may be used, from a snapshot of the processor's identification
 * registers. ReadX86Registers takes the snapshot; the Has functions only test bits in it, so a
 * hand-filled X86Registers works just as well. A register that could not be read stays 0 and
 * therefore counts as a missing feature.
 */
#include "kernels/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace CpuFeatures {
namespace {

constexpr std::uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr std::uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr std::uint32_t kLeaf1EcxAvx = 1u << 28;
constexpr std::uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr std::uint32_t kLeaf7EbxErms = 1u << 9;
constexpr std::uint32_t kLeaf7EbxAvx512F = 1u << 16;
constexpr std::uint32_t kLeaf7EbxAvx512Bw = 1u << 30;
constexpr std::uint32_t kLeaf7EcxAvx512Vbmi = 1u << 1;
constexpr std::uint64_t kXcr0SseAndAvxState = 0x6;
// With xcr0 at 0x07 the AVX2 test can pass but the AVX-512 one fails; 0xE7 satisfies both.
constexpr std::uint64_t kXcr0Avx512State = 0xE0;  // opmasks, ZMM0-15's upper halves, ZMM16-31

}  // namespace

bool HasSse2(const X86Registers& r) { return r.maxLeaf >= 1 && (r.leaf1Edx & kLeaf1EdxSse2) != 0; }

bool HasAvx2(const X86Registers& r) {
    if (r.maxLeaf < 7) return false;
    const std::uint32_t ecx = kLeaf1EcxOsxsave | kLeaf1EcxAvx;
    // Comparing with the whole mask demands both bits; a plain non-zero test would accept either
    // one.
    return (r.leaf1Ecx & ecx) == ecx && (r.xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState &&
           (r.leaf7Ebx & kLeaf7EbxAvx2) != 0;
}

bool HasAvx512Vbmi(const X86Registers& r) {
    const std::uint32_t ebx = kLeaf7EbxAvx512F | kLeaf7EbxAvx512Bw;
    // HasAvx2 has already required leaf 7 and OSXSAVE, so neither is tested again here.
    return HasAvx2(r) && (r.xcr0 & kXcr0Avx512State) == kXcr0Avx512State && (r.leaf7Ebx & ebx) == ebx &&
           (r.leaf7Ecx & kLeaf7EcxAvx512Vbmi) != 0;
}

bool HasErms(const X86Registers& r) { return r.maxLeaf >= 7 && (r.leaf7Ebx & kLeaf7EbxErms) != 0; }

#if defined(__i386__) || defined(__x86_64__)
X86Registers ReadX86Registers() {
    X86Registers r;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid_max also answers 0 on a 32-bit processor without CPUID.
    r.maxLeaf = __get_cpuid_max(0, nullptr);
    // The zero defaults make every Has function answer false.
    if (r.maxLeaf < 1) return r;
    __cpuid(1, a, b, c, d);
    r.leaf1Edx = d;
    r.leaf1Ecx = c;
    if (r.maxLeaf >= 7) {
        // Leaf 7 is divided into sub-leaves selected by ECX, so the count form is needed to ask
        // for sub-leaf 0.
        __cpuid_count(7, 0, a, b, c, d);
        r.leaf7Ebx = b;
        r.leaf7Ecx = c;
    }
    // XGETBV faults unless the system set CR4.OSXSAVE, which leaf 1 reports as OSXSAVE. Spelled
    // as an instruction so that this file needs no -mxsave.
    if (r.leaf1Ecx & kLeaf1EcxOsxsave) {
        std::uint32_t low = 0, high = 0;
        // ECX = 0 selects XCR0, and the result arrives split across EDX (high half) and EAX (low
        // half).
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        r.xcr0 = (std::uint64_t(high) << 32) | low;
    }
    return r;
}
#endif

}  // namespace CpuFeatures
