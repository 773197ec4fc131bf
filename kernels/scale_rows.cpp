// Chooses the row kernels: the best level this build has and the processor runs, once.
#include <atomic>

#include "kernels/cpu_features.h"
#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

bool Always() { return true; }

#if VCAM_ROWS_X86
// Every x86-64 processor has SSE2; a 32-bit one is asked. AVX2 also needs the system to keep the
// AVX state (kernels/cpu_features.h).
const CpuFeatures::X86Registers& Registers() {
    static const CpuFeatures::X86Registers registers = CpuFeatures::ReadX86Registers();
    return registers;
}
bool HasSse2() { return CpuFeatures::HasSse2(Registers()); }
bool HasAvx2() { return CpuFeatures::HasAvx2(Registers()); }
bool HasAvx512Vbmi() { return CpuFeatures::HasAvx512Vbmi(Registers()); }
bool HasErms() { return CpuFeatures::HasErms(Registers()); }
#endif

struct Level {
    RowLevel level;
    const char* name;
    bool (*runs)();                   // whether this processor has the level's instructions
    void (*use[3])(RowKernels& rows);  // each replaces the rows the level does better (null: none)
    bool byItself;                    // whether Kernels() may choose it without SelectRowLevel
};

// Lowest first: each level builds on the rows of the last level before it that the processor
// runs and that is chosen by itself. A processor that runs a vector level runs those before it,
// but the string copy stands apart from them (ERMS comes with or without AVX2), so a level the
// processor lacks is passed over rather than ending the list.
constexpr Level kLevels[] = {
    {RowLevel::Plain, "plain", Always, {}, true},
#if VCAM_ROWS_X86
    {RowLevel::Sse2, "sse2", HasSse2, {UseSse2Rows, UseSse2MirrorRows, UseSse2FilterRows}, true},
    {RowLevel::Avx2, "avx2", HasAvx2, {UseAvx2Rows, UseAvx2MirrorRows, UseAvx2FilterRows}, true},
    {RowLevel::Avx2Streaming, "avx2_streaming", HasAvx2, {UseAvx2StreamingRows}, false},
    {RowLevel::Avx512, "avx512", HasAvx512Vbmi, {UseAvx512Rows}, true},
    {RowLevel::Erms, "erms", HasErms, {UseErmsRows}, true},
#endif
};
constexpr int kLevelCount = int(sizeof(kLevels) / sizeof(kLevels[0]));

// The rows of every level this processor runs. Built on first use; a function-local static is
// built once even when threads race to it.
struct Tables {
    Tables() {
        for (int i = 0; i < kLevelCount; ++i) {
            if (!kLevels[i].runs()) continue;
            RowKernels built = i == 0 ? kPlainRows : rows[best];
            for (auto use : kLevels[i].use) {
                if (use) use(built);
            }
            rows[i] = built;
            runs[i] = true;
            if (kLevels[i].byItself) best = i;
        }
    }
    RowKernels rows[kLevelCount] = {};
    bool runs[kLevelCount] = {};
    int best = 0;  // the highest running level chosen by itself: the base of the next
};

const Tables& Built() {
    static const Tables tables;
    return tables;
}

// The level Kernels() gives, as an index into kLevels; -1 until chosen (the best running one).
std::atomic<int> g_selected{-1};

int IndexOf(RowLevel level) {
    for (int i = 0; i < kLevelCount; ++i) {
        if (Built().runs[i] && kLevels[i].level == level) return i;
    }
    return -1;
}

}  // namespace

const RowKernels& Kernels() {
    const Tables& tables = Built();
    const int selected = g_selected.load(std::memory_order_relaxed);
    return tables.rows[selected >= 0 ? selected : tables.best];
}

std::vector<RowLevel> AvailableRowLevels() {
    std::vector<RowLevel> levels;
    for (int i = 0; i < kLevelCount; ++i) {
        if (Built().runs[i]) levels.push_back(kLevels[i].level);
    }
    return levels;
}

RowLevel BestRowLevel() { return kLevels[Built().best].level; }

bool SelectRowLevel(RowLevel level) {
    const int index = IndexOf(level);
    if (index < 0) return false;
    g_selected.store(index, std::memory_order_relaxed);
    return true;
}

const char* RowLevelName(RowLevel level) {
    for (const Level& l : kLevels) {
        if (l.level == level) return l.name;
    }
    return "unknown";
}

}  // namespace ScaleRows
