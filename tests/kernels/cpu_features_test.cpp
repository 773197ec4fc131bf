// The row levels' decision from the processor's identification registers: AVX2 and AVX-512 only
// where the processor has them and the system saves their state, SSE2 where leaf 1 says so, the
// string copy where leaf 7 reports ERMS; and, on x86, what this processor's registers say.
#include "kernels/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using CpuFeatures::X86Registers;

constexpr std::uint32_t kSse2 = 1u << 26;                   // leaf 1 EDX
constexpr std::uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28;  // leaf 1 ECX
constexpr std::uint32_t kAvx2 = 1u << 5, kErms = 1u << 9;   // leaf 7 EBX
constexpr std::uint32_t kAvx512F = 1u << 16, kAvx512Bw = 1u << 30;  // leaf 7 EBX
constexpr std::uint32_t kAvx512Vbmi = 1u << 1;                    // leaf 7 ECX

X86Registers Registers(std::uint32_t maxLeaf, std::uint32_t edx, std::uint32_t ecx, std::uint32_t leaf7Ebx,
                       std::uint64_t xcr0) {
    X86Registers r;
    r.maxLeaf = maxLeaf;
    r.leaf1Edx = edx;
    r.leaf1Ecx = ecx;
    r.leaf7Ebx = leaf7Ebx;
    r.xcr0 = xcr0;
    return r;
}

TEST(CpuFeaturesTest, EachLevelNeedsItsInstructionsAndAvx2TheSystemsState) {
    struct Case {
        const char* what;
        X86Registers registers;
        bool sse2, avx2, erms;
    };
    const std::uint32_t all = kOsxsave | kAvx;
    const Case cases[] = {
        {"no CPUID leaves", Registers(0, kSse2, all, kAvx2 | kErms, 0x7), false, false, false},
        {"SSE2 only", Registers(7, kSse2, 0, 0, 0), true, false, false},
        {"everything", Registers(0xD, kSse2, all, kAvx2 | kErms, 0x7), true, true, true},
        {"XCR0 with the AVX state and more", Registers(7, kSse2, all, kAvx2, 0x2E7), true, true, false},
        {"system saves SSE state only", Registers(7, kSse2, all, kAvx2 | kErms, 0x3), true, false, true},
        {"system saves AVX but not SSE state", Registers(7, kSse2, all, kAvx2, 0x5), true, false, false},
        {"no OSXSAVE", Registers(7, kSse2, kAvx, kAvx2, 0x7), true, false, false},
        {"no AVX", Registers(7, kSse2, kOsxsave, kAvx2, 0x7), true, false, false},
        {"AVX without AVX2", Registers(7, kSse2, all, 0, 0x7), true, false, false},
        {"ERMS without AVX", Registers(7, kSse2, 0, kErms, 0), true, false, true},
        {"leaf 7 beyond the highest leaf", Registers(6, kSse2, all, kAvx2 | kErms, 0x7), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CpuFeatures::HasSse2(c.registers), c.sse2);
        EXPECT_EQ(CpuFeatures::HasAvx2(c.registers), c.avx2);
        EXPECT_EQ(CpuFeatures::HasErms(c.registers), c.erms);
    }
}

// AVX-512 with the byte permutes: its three instruction sets, AVX2 beneath them, and a system that
// saves the opmask and the whole ZMM state as well as the AVX state.
TEST(CpuFeaturesTest, Avx512NeedsItsSetsAvx2AndTheSystemsZmmState) {
    struct Case {
        const char* what;
        std::uint32_t leaf1Ecx, leaf7Ebx, leaf7Ecx;
        std::uint64_t xcr0;
        bool avx512;
    };
    const std::uint32_t all = kOsxsave | kAvx;
    const std::uint32_t sets = kAvx2 | kAvx512F | kAvx512Bw;
    const Case cases[] = {
        {"everything", all, sets, kAvx512Vbmi, 0xE7, true},
        {"system keeps the AVX state only", all, sets, kAvx512Vbmi, 0x7, false},
        {"system keeps the opmasks but not ZMM16-31", all, sets, kAvx512Vbmi, 0x67, false},
        {"system keeps the ZMM state but not the AVX state", all, sets, kAvx512Vbmi, 0xE3, false},
        {"no byte permutes", all, sets, 0, 0xE7, false},
        {"no byte and word operations", all, kAvx2 | kAvx512F, kAvx512Vbmi, 0xE7, false},
        {"no foundation", all, kAvx2 | kAvx512Bw, kAvx512Vbmi, 0xE7, false},
        {"no AVX2", all, kAvx512F | kAvx512Bw, kAvx512Vbmi, 0xE7, false},
        {"no OSXSAVE", kAvx, sets, kAvx512Vbmi, 0xE7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        X86Registers r = Registers(7, kSse2, c.leaf1Ecx, c.leaf7Ebx, c.xcr0);
        r.leaf7Ecx = c.leaf7Ecx;
        EXPECT_EQ(CpuFeatures::HasAvx512Vbmi(r), c.avx512);
    }
    X86Registers below7 = Registers(6, kSse2, all, sets, 0xE7);
    below7.leaf7Ecx = kAvx512Vbmi;
    EXPECT_FALSE(CpuFeatures::HasAvx512Vbmi(below7)) << "leaf 7 beyond the highest leaf";
}

#if defined(__i386__) || defined(__x86_64__)
// This processor's registers, read by CPUID and XGETBV, against the compiler's own run-time check
// (which reads them its own way, the system's state included): the same answer for SSE2, AVX2 and
// AVX-512, whichever the machine has.
TEST(CpuFeaturesTest, ThisProcessorsRegistersAgreeWithTheCompilersCheck) {
    const X86Registers r = CpuFeatures::ReadX86Registers();
    __builtin_cpu_init();
    EXPECT_GE(r.maxLeaf, 1u);
    EXPECT_EQ(CpuFeatures::HasSse2(r), bool(__builtin_cpu_supports("sse2")));
    EXPECT_EQ(CpuFeatures::HasAvx2(r), bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(CpuFeatures::HasAvx512Vbmi(r), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                                                 __builtin_cpu_supports("avx512bw") &&
                                                 __builtin_cpu_supports("avx512vbmi"));
    std::printf("this processor and system %s AVX2 and %s AVX-512 with VBMI; the processor %s ERMS\n",
                CpuFeatures::HasAvx2(r) ? "run" : "do not run", CpuFeatures::HasAvx512Vbmi(r) ? "run" : "do not run",
                CpuFeatures::HasErms(r) ? "reports" : "does not report");
}
#endif

}  // namespace
