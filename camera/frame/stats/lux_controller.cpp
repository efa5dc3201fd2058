#include "camera/frame/stats/lux_controller.h"

#include <string.h>

#include <new>

#include "camera/foundation/parammaths/algo_misc.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr int kInfoTables = 5;  // the tables the constructor sets up

bool KnownTable(eLATableID id) { return id < kLATableCount; }

// Squares both terms after the same reduction, which keeps them in 64 bits.
void SquareReduced(uint64_t& y, uint64_t& r) {
    const int shift = r >= (1u << 24) ? 16 : r >= (1u << 16) ? 12 : 0;
    y >>= shift;
    r >>= shift;
    y *= y;
    r *= r;
}

}  // namespace

CLuxAdaptiveController::CLuxAdaptiveController(const char* name, CObject* parent) : CObject(name, parent) {
    for (int i = 0; i < kInfoTables; ++i) control[i] = {0, kDefaultManualLevel};
    void* block = _ruzMalloc(sizeof(CInterpolation));
    if (block) mInterpolation = new (block) CInterpolation();
}

CLuxAdaptiveController::~CLuxAdaptiveController() {
    if (!mInterpolation) return;
    mInterpolation->~CInterpolation();
    _ruzFree(mInterpolation);
}

uint8_t CLuxAdaptiveController::EstimateLog2(uint32_t x) {
    if (x == 0) return 0;
    int whole = 31 - __builtin_clz(x);
    uint64_t y = static_cast<uint64_t>(x) * x, r = 1ull << (2 * whole);
    uint32_t bits = 0;
    for (int b = 0; b < 5; ++b) {
        if (b > 0) SquareReduced(y, r);
        const bool set = y >= 2 * r;
        if (set) r *= 2;
        bits = bits << 1 | (set ? 1u : 0u);
    }
    const uint32_t fraction = (bits + 1) >> 1 > 15 ? 15 : (bits + 1) >> 1;
    return static_cast<uint8_t>((whole > 15 ? 15 : whole) << 4 | fraction);
}

void CLuxAdaptiveController::SetLuxLevel(uint16_t lux) {
    mLuxLevel = mScale == kLuxScaleLog2 ? EstimateLog2(lux) : lux;
}

int CLuxAdaptiveController::SetLATable(eLATableID id, const sLATable* table) {
    if (!KnownTable(id) || !table || table->points == 0 || table->points > kMaxPoints) {
        CLogger::Print("%s: table %u refused\n", Name(), static_cast<unsigned>(id));
        return -1;
    }
    mTables[id] = *table;
    return 0;
}

int CLuxAdaptiveController::GetLATable(eLATableID id, sLATable* table) const {
    if (!KnownTable(id) || !table) return -1;
    *table = mTables[id];
    return 0;
}

int CLuxAdaptiveController::SetLABias(eLATableID id, const sLATableBias* bias) {
    if (!KnownTable(id) || !bias) {
        CLogger::Print("%s: bias of table %u refused\n", Name(), static_cast<unsigned>(id));
        return -1;
    }
    mBiases[id] = *bias;
    return 0;
}

int CLuxAdaptiveController::GetLABias(eLATableID id, sLATableBias* bias) const {
    if (!KnownTable(id) || !bias) return -1;
    *bias = mBiases[id];
    return 0;
}

uint8_t CLuxAdaptiveController::LookUp(const sLATable& t, uint16_t level) const {
    // A table never set has no points: its first knob (0).
    const int n = t.points < 1 ? 1 : t.points > kMaxPoints ? kMaxPoints : t.points;
    if (n == 1 || level <= t.lightLevel[0]) return t.knobLevel[0];
    if (level >= t.lightLevel[n - 1]) return t.knobLevel[n - 1];
    int i = 0;
    while (t.lightLevel[i + 1] < level) ++i;
    const int span = t.lightLevel[i + 1] - t.lightLevel[i];
    if (span == 0) return 0;
    return static_cast<uint8_t>(
        (t.knobLevel[i] * (t.lightLevel[i + 1] - level) + t.knobLevel[i + 1] * (level - t.lightLevel[i])) / span);
}

uint8_t CLuxAdaptiveController::CalculateKnobFromCurrentLux(eLATableID id) {
    if (!KnownTable(id)) return 0;
    const sLATableBias& bias = mBiases[id];
    if (bias.type == kLABiasLuxAdd) mLuxLevel = static_cast<uint16_t>(mLuxLevel + bias.value);
    if (bias.type == kLABiasLuxScale)
        mLuxLevel = static_cast<uint16_t>((static_cast<uint32_t>(bias.value) * mLuxLevel) >> 8);
    const uint32_t knob = LookUp(mTables[id], mLuxLevel);
    if (bias.type == kLABiasKnobScale) {
        const uint32_t product = knob * bias.value;
        return product & 0xFF0000u ? 255 : static_cast<uint8_t>(product >> 8);
    }
    if (bias.type == kLABiasKnobAdd) {
        const int sum = static_cast<int>(knob) + static_cast<int16_t>(bias.value);
        return static_cast<uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
    return static_cast<uint8_t>(knob);
}

void CLuxAdaptiveController::Info() const {
    RuzOutputter out = Out();
    if (!out) return;
    out("  TABLES: ColorSat (%d), Sharpness (%d), DRC (%d)\n", kLATableColorSat, kLATableSharpness, kLATableDRC);
    out(" m_luxLevel=%d, LuxScale=%s\n", mLuxLevel, mScale == kLuxScaleLog2 ? "Log2" : "Linear");
    for (int i = 0; i < kInfoTables; ++i) {
        out("  TABEL %d: \n", i);
        out("      Mode=%s, ManualLevel=%d\n", control[i].mode ? "AUTO" : "MANAUAL", control[i].manualLevel & 0xFF);
        out("      BiasType=%d, value=%d\n", mBiases[i].type, mBiases[i].value);
        const int n = mTables[i].points > kMaxPoints ? kMaxPoints : mTables[i].points;
        for (int k = 0; k < n; ++k)
            out("      #%d, lightLevel (%d) => knobLevel (%d)\n", k, mTables[i].lightLevel[k], mTables[i].knobLevel[k]);
    }
}
