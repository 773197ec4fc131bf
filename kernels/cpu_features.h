// Which vector instruction sets this processor runs and the operating system keeps, and whether
// its string copy is its fast one: what the row kernels' run-time choice (kernels/scale_rows.cpp)
// asks. The decision is pure logic over the
// processor's identification registers, so it is tested on any machine; only reading them is
// x86-specific. No platform headers.
#ifndef VCAM_KERNELS_CPU_FEATURES_H
#define VCAM_KERNELS_CPU_FEATURES_H

#include <cstdint>

namespace CpuFeatures {

// The registers the decision reads: CPUID leaf 1 (EDX, ECX), leaf 7 sub-leaf 0 (EBX, ECX) where
// the processor has it, and XCR0 (XGETBV 0) where the system enabled XSAVE.
struct X86Registers {
    std::uint32_t maxLeaf = 0;   // CPUID leaf 0, EAX
    std::uint32_t leaf1Edx = 0;
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf7Ebx = 0;  // 0 when maxLeaf < 7
    std::uint32_t leaf7Ecx = 0;  // 0 when maxLeaf < 7
    std::uint64_t xcr0 = 0;      // 0 when leaf 1 has no OSXSAVE
};

bool HasSse2(const X86Registers& r);

// AVX2 needs the instructions (leaf 7 EBX bit 5, and AVX itself, leaf 1 ECX bit 28) and the
// system's promise to save the YMM registers across thread switches: OSXSAVE (leaf 1 ECX bit 27)
// and XCR0 bits 1 (SSE state) and 2 (AVX state). A processor with AVX2 under a system that leaves
// the AVX state out must not run it: the upper halves would be lost on a switch.
bool HasAvx2(const X86Registers& r);

// The AVX-512 rows need AVX2 (above), the foundation with byte and word operations (leaf 7 EBX
// bits 16 and 30) and the byte permutes (VBMI, leaf 7 ECX bit 1), and the system's promise to save
// the opmask registers and all of the ZMM registers too: XCR0 bits 5, 6 and 7. A system may
// keep the AVX state and leave those out (and then runs the AVX2 rows).
bool HasAvx512Vbmi(const X86Registers& r);

// Enhanced REP MOVSB/STOSB (leaf 7 EBX bit 9): the processor's statement that `rep movsb` copies
// large blocks at least as fast as any loop of vector moves. It needs no state from the system.
bool HasErms(const X86Registers& r);

// This processor's registers (x86 and x86-64 builds only).
#if defined(__i386__) || defined(__x86_64__)
X86Registers ReadX86Registers();
#endif

}  // namespace CpuFeatures

#endif
