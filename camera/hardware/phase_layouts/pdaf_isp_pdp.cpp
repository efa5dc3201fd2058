/*
 * Fills the PDP register image from a sensor descriptor, the module's gains and the frame's input,
 * and separately computes a 65-entry noise curve. Gen crops the focus layout to the window,
 * assigns its entries to four gain-table slots, bins and sorts those it keeps, then writes gains,
 * regions and table mapping. The slot number ties the steps together: it picks the table a gain
 * goes to and becomes the region's type field. Most words are updated field by field, so bits
 * outside the fields keep their earlier contents.
 */
#include <math.h>
#include <string.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace PDAF {
namespace ISP {
namespace {

constexpr uint32_t k10 = 0x3FF, k11 = 0x7FF, k12 = 0xFFF, k13 = 0x1FFF, k17 = 0x1FFFF, k26 = 0x3FFFFFF;

// Bits outside the field survive, and v is cut to the mask, so a negative number passed as
// unsigned lands as two's complement of the field's width.
void setField(uint32_t& w, uint32_t mask, unsigned shift, uint32_t v) {
    w = (w & ~(mask << shift)) | (v & mask) << shift;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// type is the gain map to read, -1 while the slot is free; a and b are the weights of the
// corrected gain and of unity (1024).
struct Slot {
    int32_t type, a, b;
};

constexpr int32_t kWeight[4][4] = {{9, 3, 3, 9}, {3, 1, 1, 3}, {3, 1, 1, 3}, {9, 3, 3, 9}};
constexpr int32_t kPartner[4] = {2, 3, 0, 1};
// Slots 0 and 1 swap tables for their high field, so tables 0 and 1 each carry both gains; slots 2
// and 3 fill both fields of their own table.
constexpr uint32_t kHighTable[4] = {1, 0, 2, 3};

}  // namespace

void NoiseCurve(uint32_t a, uint32_t b, uint32_t c, uint16_t g0, uint16_t g1, int binX, int binY, uint16_t step,
                uint32_t* out) {
    const float bins = static_cast<float>((binX > 0 ? binX : 1) * (binY > 0 ? binY : 1));
    const float cp = (static_cast<float>(c) / 65536.0f) / bins;
    const float A0 = static_cast<float>(a) / 65536.0f * cp, B0 = static_cast<float>(b) / 65536.0f * 8.0f * cp;
    const float A = A0 * A0, B = B0 * B0;
    const float g = (static_cast<float>(g0) / 256.0f) * (static_cast<float>(g1) / 256.0f);
    float K = A * 1.0158731f - B * 0.015873017f + g * g * (B * 0.015873017f - A * 0.015873017f);
    // Keeps a negative K, or a NaN, out of the square root.
    if (!(K > 0)) K = 0;
    const uint32_t s = step < 4096 ? step : 4096;
    uint32_t v = 0;
    for (unsigned i = 0; i < 65; ++i) {
        // With K = 0.25, cp = 0.125, g = 1 and a step of 4096, entry 0 is 64 x 0.5 = 32 and entry
        // 1 is 64 x sqrt(0.25 + 2) = 96.
        const float e = 64.0f * sqrtf(K + cp * g * static_cast<float>(v >> 12) / 64.0f) + 0.5f;
        out[i] = e >= 65535.0f ? 65535u : static_cast<uint32_t>(e);
        v += s * 1024;
    }
}

void PDP::Gen(const Sensor& sensor, const Input& in) {
    const SensorDescr* d = sensor.descr;
    const int32_t bx = in.binX > 0 ? in.binX : 1, by = in.binY > 0 ? in.binY : 1;
    const bool binned = bx > 1 || by > 1;
    const int e = in.tuning ? FPC::GetTuning(sensor, in.rect.x, in.rect.y, bx, by, in.inputMode) : 0;
    // Head words.
    setField(w[0], 1, 0, in.enable ? 0 : 1);
    const bool mode3 = binned || !in.tuning;
    setField(w[0], 1, 2, mode3 ? 0 : 1);
    setField(w[0], 1, 3, mode3 ? 1 : 0);
    setField(w[1], k17, 0, static_cast<uint32_t>(-static_cast<int32_t>(in.black)));
    setField(w[2], k17, 0, static_cast<uint32_t>(static_cast<int32_t>(in.black)));
    setField(w[3], k17, 0, 0);
    setField(w[4], 0xFFFF, 0, 0xFFFF);
    // The gain loop ORs its fields in, so the tables must start at zero; they also stay zero for
    // free slots or without a unit.
    memset(&w[kTable0], 0, 4 * kTableWords * sizeof w[0]);
    setField(w[kMinusTwo], 0xFFFF, 0, 0xFFFE);
    setField(w[kZeroFields], k10, 0, 0);
    setField(w[kZeroFields], k10, 16, 0);
    // Tuning results 1 and 2 select bit 2 even when binning chose bit 3 above.
    if (e == 1 || e == 2) {
        setField(w[0], 1, 2, 1);
        setField(w[0], 1, 3, 0);
    }
    FocusLayout layout = {};
    if (d)
        FocusLayout::Crop(d->focusLayout, in.rect.x, in.rect.y, in.rect.x + in.rect.w, in.rect.y + in.rect.h, layout);
    // Slots of the four tables; a mixed entry whose weights fit neither its
    // own slot nor its partner's, or whose origin lies past the weight
    // table, is left out rather than written over another slot.
    Slot slots[4] = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    FocusLayout kept = {};
    for (int32_t k = 0; k < layout.count; ++k) {
        FocusLayout::Entry en = layout.entries[k];
        const int32_t l = en.type;
        if (l < 0 || l > 3) continue;
        if (!in.mixing) {
            slots[l] = {l, 1, bx * by - 1};
        } else {
            // The weights depend on the unbinned position, so this must run before Grid::Bin. At 2
            // x 2, an origin of (17, 24) gives rx = 1, ry = 0 and weights 3 and 13.
            const int32_t ry = en.grid.y % (2 * by), rx = en.grid.x % (2 * bx);
            if (rx < 0 || ry < 0 || rx > 3 || ry > 3) continue;
            const int32_t m = kWeight[ry][rx], n = 16 - m;
            // A slot can be shared only by entries of the same type and weights, since it holds
            // one set of gains.
            auto fits = [&](int32_t j) {
                return slots[j].type < 0 || (slots[j].type == l && slots[j].a == m && slots[j].b == n);
            };
            int32_t j = l;
            if (!fits(j)) j = kPartner[l];
            if (!fits(j)) continue;
            slots[j] = {l, m, n};
            // The region must name the table that holds its gains, while the slot's own type still
            // names the gain map.
            en.type = j;
        }
        kept.entries[kept.count++] = en;
    }
    for (int32_t k = 0; k < kept.count; ++k) kept.entries[k].grid = Grid::Bin(kept.entries[k].grid, bx, by);
    FocusLayout::Sort(kept);
    // Gains per taken slot.
    if (d && sensor.unit) {
        for (uint32_t j = 0; j < 4; ++j) {
            if (slots[j].type < 0) continue;
            const int32_t p = slots[j].type, a = slots[j].a, b = slots[j].b;
            const SensorDescr::FocusModel& fm = d->focusModel[p];
            int32_t f = 0;
            // Either distance at zero leaves f at 0 and avoids the division. A distance of 100
            // against a reference of 200 gives 5242 - 2621 = 2621.
            if (in.focusDistanceCorrection && in.focusDistance != 0 && fm.gainSlopeRef != 0)
                f = clamp(524288 / in.focusDistance - 524288 / fm.gainSlopeRef, -32768, 32767);
            const int16_t* gains = &sensor.unit->nvm.gain[p][0][0];
            uint32_t* low = &w[kTable0 + j * kTableWords];
            uint32_t* high = &w[kTable0 + kHighTable[j] * kTableWords];
            for (uint32_t i = 0; i < kTableWords; ++i) {
                int64_t g = gains[i];
                if (in.focusDistanceCorrection)
                    g -= ((g * ((2 * f * static_cast<int64_t>(fm.gainSlope[i])) >> 16)) * 2) >> 16;
                // Works on the gain already corrected for focus distance, so the two corrections
                // compound in this order.
                if (in.stabiliserCorrection)
                    g -= (g * (((2 * static_cast<int64_t>(in.oisX) * fm.oisX[i]) >> 16) +
                               ((2 * static_cast<int64_t>(in.oisY) * fm.oisY[i]) >> 16))) >>
                         16;
                if (!(a == 1 && b == 0)) {
                    // Weighted harmonic mean of g and 1024: g = 2048 with weights 1 and 3 gives
                    // 8388608 / 7168 = 1170, stored as 293 after the division by 4.
                    const int64_t div = 1024 * static_cast<int64_t>(a) + b * g;
                    g = div ? (1024 * static_cast<int64_t>(a + b) * g) / div : 0;
                }
                // Clamped at both ends: a negative corrected gain would
                // otherwise spill into the neighbouring field.
                int64_t v = (g + 2) >> 2;
                v = v < 0 ? 0 : v > 1023 ? 1023 : v;
                low[i] |= static_cast<uint32_t>(v);
                high[i] |= static_cast<uint32_t>(v) << 10;
            }
        }
    }
    // Regions.
    const int32_t n = kept.count < 16 ? kept.count : 16;
    for (uint32_t k = 0; k < kRegions; ++k) {
        uint32_t &A = w[kRegionA + k], &B = w[kRegionB + k], &C = w[kRegionC + k];
        if (static_cast<int32_t>(k) >= n) {
            // Unused regions are cleared as whole words, unlike the used ones, which keep their
            // bits outside the fields.
            A = B = C = 0;
            continue;
        }
        const FocusLayout::Entry& en = kept.entries[k];
        setField(A, 1, 0, 1);
        setField(A, 3, 1, static_cast<uint32_t>(en.type) & 3);
        setField(A, k12, 4, static_cast<uint32_t>(en.grid.dx));
        setField(A, k13, 16, static_cast<uint32_t>(en.grid.dy));
        setField(B, k13, 0, static_cast<uint32_t>(en.grid.x));
        setField(B, k13, 16, static_cast<uint32_t>(en.grid.y));
        setField(C, k11, 0, static_cast<uint32_t>(en.grid.nx));
        setField(C, k11, 16, static_cast<uint32_t>(en.grid.ny));
    }
    // Table mapping.
    if (d) {
        // The 17 nodes span 16 intervals, rounded up: 1104 pixels give 69. An interval counts 2^27
        // in the step words and 2048 in the start word.
        const int64_t px = (d->sizeX + 15) / 16, py = (d->sizeY + 15) / 16;
        if (px > 0 && py > 0) {
            setField(w[kStepX], k26, 0, static_cast<uint32_t>((static_cast<int64_t>(bx) << 27) / px));
            setField(w[kStepY], k26, 0, static_cast<uint32_t>((static_cast<int64_t>(by) << 27) / py));
            w[kStart] = (static_cast<uint32_t>((static_cast<int64_t>(in.rect.x) * 2048) / px) & 0xFFFF) |
                        (static_cast<uint32_t>((static_cast<int64_t>(in.rect.y) * 2048) / py) & 0xFFFF) << 16;
        }
    }
}

}  // namespace ISP
}  // namespace PDAF
