// Chooses the rows of the conversions into NV12: the best level this build has and the processor
// runs, decided once. No static object here has a constructor (the feeding library links this into
// C programs, which run no C++ initialisation and have no C++ runtime to guard one).
#include <atomic>

#include "kernels/cpu_features.h"
#include "kernels/to_nv12_rows.h"

namespace ToNv12Rows {
namespace {

struct Level {
    RowLevel level;
    const char* name;
    const RowKernels* rows;
};

// Lowest first.
constexpr Level kLevels[] = {
    {RowLevel::Plain, "plain", &kPlainRows},
#if VCAM_ROWS_X86
    {RowLevel::Sse2, "sse2", &kSse2Rows},
    {RowLevel::Avx2, "avx2", &kAvx2Rows},
    {RowLevel::Avx2Erms, "avx2_erms", &kAvx2ErmsRows},
#endif
};
constexpr int kLevelCount = int(sizeof(kLevels) / sizeof(kLevels[0]));

// How many levels, from the lowest, the processor runs. Every x86-64 processor has SSE2, a 32-bit
// one is asked; AVX2 also needs the system to keep the AVX state, the string move only the
// processor's word (kernels/cpu_features.h).
int CountRunning() {
#if VCAM_ROWS_X86
    const CpuFeatures::X86Registers registers = CpuFeatures::ReadX86Registers();
    if (!CpuFeatures::HasSse2(registers)) return 1;
    if (!CpuFeatures::HasAvx2(registers)) return 2;
    if (!CpuFeatures::HasErms(registers)) return 3;
    return 4;
#else
    return 1;
#endif
}

// 0 until decided. Threads that race here decide alike and store the same count.
std::atomic<int> g_running{0};

int Running() {
    int running = g_running.load(std::memory_order_acquire);
    if (running == 0) {
        running = CountRunning();
        g_running.store(running, std::memory_order_release);
    }
    return running;
}

}  // namespace

const RowKernels& BestRows() { return *kLevels[Running() - 1].rows; }

const RowKernels* RowsOf(RowLevel level) {
    const int index = int(level);
    return index >= 0 && index < kLevelCount && index < Running() ? kLevels[index].rows : nullptr;
}

const char* RowLevelName(RowLevel level) {
    for (const Level& l : kLevels) {
        if (l.level == level) return l.name;
    }
    return "unknown";
}

}  // namespace ToNv12Rows
