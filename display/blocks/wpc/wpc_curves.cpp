// What the white-point block writes for its gain curves (temperature and
// backlight), the two-dimensional temperature field and the uniformity
// grid. A curve is 17 break-point positions (10 bits), 16 reciprocals of
// their spacing and 51 gains in 13.19 (channel 0's 17 points, then 1, 2).
#include <stdlib.h>
#include <string.h>

#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

constexpr uint32_t kPoints = wpc::kCurvePoints, kMaxPosition = 1023, kRecipOne = 0x100000;
// One in 13.19 is 1 << 19, so a flat curve of this value leaves the channels unscaled.
constexpr int32_t kGainOne = 0x80000;  // 13.19
constexpr uint32_t kS16_16 = formatWord(16, 16), kS4_28 = formatWord(4, 28), kS13_19 = formatWord(13, 19);
constexpr FixedFormat k29_3 = {29, 3}, k13_19 = {13, 19}, k4_28 = {4, 28};

// The value is sign-extended to 64 bits before the conversion, so a negative gain keeps its sign,
// and the low 32 bits of the result are kept as the register word.
int32_t convert(int32_t v, const FixedFormat& to, uint32_t from) {
    return int32_t(uint32_t(fixedPointConvert(to, uint64_t(int64_t(v)), from)));
}
uint32_t limit(int64_t v) { return v < 0 ? 0 : v > kMaxPosition ? kMaxPosition : uint32_t(v); }
void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

struct Curve {
    uint32_t positions[kPoints];
    uint32_t recips[kPoints - 1];
    int32_t gains[3 * kPoints];

    // Gains are stored channel by channel, not point by point: channel 1 of point 3 lands at 1 *
    // 17 + 3 = 20. This is the order in which write sends the array.
    void set_gains(uint32_t k, const int32_t g[3]) {
        for (uint32_t c = 0; c < 3; ++c) gains[c * kPoints + k] = convert(g[c], k13_19, kS16_16);
    }
    // Positions run 0, 64, ... 960 and end at 1023, because 1024 does not fit in 10 bits. The last
    // interval is therefore 63 wide, not 64.
    void flat() {
        for (uint32_t k = 0; k < kPoints; ++k) positions[k] = k < kPoints - 1 ? 64 * k : kMaxPosition;
        for (int32_t& g : gains) g = kGainOne;
    }
    // Positions that do not rise give the unit reciprocal.
    void reciprocals() {
        // A spacing of 64 gives 0x100000 / 64 = 0x4000. The test for d > 0 also keeps the padded
        // tail of a short table, where the last position repeats, from dividing by zero.
        for (uint32_t k = 0; k + 1 < kPoints; ++k) {
            const int64_t d = int64_t(positions[k + 1]) - positions[k];
            recips[k] = d > 0 ? uint32_t(kRecipOne / d) : kRecipOne;
        }
    }
    void write(CorvaneRegisterStream* stream, uint32_t positionsReg, uint32_t recipsReg, uint32_t gainsReg) const {
        stream->write(positionsReg, positions, kPoints);
        stream->write(recipsReg, recips, kPoints - 1);
        stream->write(gainsReg, reinterpret_cast<const uint32_t*>(gains), 3 * kPoints);
    }
};

// A missing, inactive or invalid table returns before the reciprocals are made and leaves the
// whole curve 0, while an empty but valid one gives the flat curve. backlight_curve differs here:
// it answers all of these cases with the flat curve.
void temperature_curve(const UPBlock_WPC::Table* t, Curve* curve) {
    memset(curve, 0, sizeof *curve);
    if (!t || !t->active() || !t->valid()) return;
    const uint32_t n = t->count();
    if (n == 0) {
        curve->flat();
    } else if (n < 18) {
        // Up to 17 entries are taken as they stand and the last one is repeated to fill the curve.
        // Keys go from 16.16 to 3 fraction bits, so 25.5 becomes position 204.
        for (uint32_t k = 0; k < kPoints; ++k) {
            int32_t key = 0, g[3] = {};
            t->point(k < n ? k : n - 1, &key, g);
            curve->positions[k] = uint32_t(convert(key, k29_3, kS16_16)) & kMaxPosition;
            curve->set_gains(k, g);
        }
    } else {
        // Longer tables are resampled. Keys step by 0x80000, which is 8.0 in 16.16, and 8.0 with 3
        // fraction bits is 64, so the samples match the positions that flat has just set.
        curve->flat();
        for (uint32_t k = 0; k < kPoints; ++k) {
            int32_t g[3] = {};
            t->evaluate(int32_t(k * 0x80000u), g);
            curve->set_gains(k, g);
        }
    }
    curve->reciprocals();
}

// A level's position along the curve; a table whose last level is not
// above 0 has no span and puts every level at 0.
uint32_t level_position(int64_t level, int64_t last) {
    if (last <= 0 || level <= 0) return 0;
    // The ratio is formed in 16.16 and then scaled to 1023: level 50 of 100 gives 0x8000 * 1023 >>
    // 16 = 511. Levels above last are held at 1023 by limit.
    return limit(((level * 0x10000 / last) * kMaxPosition) >> 16);
}

void backlight_curve(const UPBlock_WPC::Table* t, Curve* curve) {
    memset(curve, 0, sizeof *curve);
    const uint32_t n = t && t->active() && t->valid() ? t->count() : 0;
    if (!n) {
        curve->flat();
        curve->reciprocals();
        return;
    }
    int32_t last = 0, g[3] = {};
    // The last key is fetched before the loops because every position is expressed as a fraction
    // of it.
    t->point(n - 1, &last, g);
    if (n < 18) {
        for (uint32_t k = 0; k < kPoints; ++k) {
            int32_t x = 0;
            t->point(k < n ? k : n - 1, &x, g);
            curve->set_gains(k, g);
            curve->positions[k] = level_position(x, last);
        }
    } else {
        // The step is a sixteenth of the range, rounded to nearest, so the final sample can miss
        // last slightly. For last = 1000 the step is 63 and the final sample is at 1008, whose
        // position is then limited to 1023.
        const int64_t step = (int64_t(last) + 8) / 16;
        for (uint32_t k = 0; k < kPoints; ++k) {
            t->evaluate(int32_t(k * step), g);
            curve->set_gains(k, g);
            curve->positions[k] = level_position(k * step, last);
        }
    }
    curve->reciprocals();
}

// The axis's break points and their reciprocals (the first from 0).
void write_axis(CorvaneRegisterStream* stream, const UPBlock_WPC::Table* t, uint32_t axis, uint32_t pointsReg,
                uint32_t recipsReg) {
    int32_t points[kPoints] = {};
    uint32_t n = t->axis(axis, points);
    // The local arrays hold kPoints entries, so a larger count reported by the table is cut before
    // it is used as a loop bound or write length.
    if (n > kPoints) n = kPoints;
    uint32_t words[kPoints], recips[kPoints];
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t d = int64_t(points[i]) - (i ? points[i - 1] : 0);
        words[i] = uint32_t(points[i]);
        recips[i] = d ? uint32_t(int64_t(kRecipOne) / d) & 0xFFFFF : 0;
    }
    // An axis without points writes nothing, and the registers keep what they held.
    if (!n) return;
    stream->write(pointsReg, words, n);
    stream->write(recipsReg, recips, n);
}

}  // namespace

// Mode 2 uses the two-dimensional table and every other mode the single curve. Both load the same
// position, reciprocal and gain registers, so a change of mode marks the new side's data dirty
// even when its table has not changed.
void UPBlock_WPC_v5::program_temperature(CorvaneRegisterStream* stream, uint32_t mode) {
    const bool changed = mode != temperatureMode_;
    if (changed) {
        temperatureMode_ = mode;
        dirty_ |= mode == 2 ? (kDirtyTempReload | kDirtyTempGrid) : (kDirtyTempLut | kDirtyTempPosition);
    }
    if (mode == 2) {
        program_temperature_2d(stream, changed);
        return;
    }
    if (dirty_ & kDirtyTempLut) {
        Curve curve;
        temperature_curve(tempTable_, &curve);
        curve.write(stream, wpc::kTempPositions, wpc::kTempRecips, wpc::kTempGains);
        // The registers now hold the single curve, so the two-dimensional side is marked for
        // reload; program_temperature_2d does the reverse after its own write.
        dirty_ = uint16_t((dirty_ & ~kDirtyTempLut) | kDirtyTempReload);
    }
    if (dirty_ & kDirtyTempPosition) {
        int32_t s[4] = {};
        tempTable_->sensors(s);
        // The four readings are summed in 64 bits, since four 32-bit values can overflow an
        // int32_t before the division.
        const int64_t mean = (int64_t(s[0]) + s[1] + s[2] + s[3]) / 4;
        const int32_t t = int32_t(mean);
        const uint32_t position = uint32_t(convert(t, k29_3, kS16_16));
        // The position sits above bit 0, which is set here: 30.0 gives 240 and the word 481. The
        // two-dimensional path writes a plain 0 to this register.
        put(stream, wpc::kTempPosition, (position > kMaxPosition ? kMaxPosition : position) * 2 + 1);
        dirty_ &= uint16_t(~kDirtyTempPosition);
    }
}

void UPBlock_WPC_v5::program_temperature_2d(CorvaneRegisterStream* stream, bool changed) {
    if (changed || (dirty_ & kDirtyTempReload)) {
        Curve curve;
        temperature_curve(tempTable2D_, &curve);
        curve.write(stream, wpc::kTempPositions, wpc::kTempRecips, wpc::kTempGains);
        write_axis(stream, tempTable2D_, 0, wpc::kAxis0, wpc::kAxis0Recip);
        write_axis(stream, tempTable2D_, 1, wpc::kAxis1, wpc::kAxis1Recip);
        dirty_ = uint16_t((dirty_ & ~kDirtyTempReload) | kDirtyTempLut);
    }
    if (!(dirty_ & kDirtyTempGrid)) return;
    uint32_t grid[wpc::kGridCells * wpc::kGridCells];
    for (uint32_t r = 0; r < wpc::kGridCells; ++r)
        for (uint32_t c = 0; c < wpc::kGridCells; ++c) {
            const int32_t t = tempTable2D_->temperature_at(c, r);
            // Shifting by 12, adding 1 and shifting once more rounds a 16.16 value to 3 fraction
            // bits: 25.0625 is 200.5 eighths and becomes 201.
            const uint32_t v = uint32_t(((t >> 12) + 1) >> 1);
            grid[r * wpc::kGridCells + c] = v > kMaxPosition ? kMaxPosition : v;
        }
    stream->write(wpc::kGrid, grid, wpc::kGridCells * wpc::kGridCells);
    put(stream, wpc::kTempPosition, 0);
    // The position bit ends up set, not cleared: the register has just been overwritten with 0, so
    // the sensor position must be written again when the single curve returns.
    dirty_ = uint16_t((dirty_ & ~(kDirtyTempGrid | kDirtyTempPosition)) | kDirtyTempPosition);
}

void UPBlock_WPC_v5::program_backlight(CorvaneRegisterStream* stream) {
    if (dirty_ & kDirtyBacklightLut) {
        Curve curve;
        backlight_curve(backlightTable_, &curve);
        curve.write(stream, wpc::kBacklightPositions, wpc::kBacklightRecips, wpc::kBacklightGains);
        dirty_ &= uint16_t(~kDirtyBacklightLut);
    }
    if (!(dirty_ & kDirtyBacklightPosition)) return;
    const uint32_t n = backlightTable_->count();
    int32_t first = 0, last = 0, g[3] = {};
    if (n) {
        backlightTable_->point(0, &first, g);
        backlightTable_->point(n - 1, &last, g);
    }
    // The scale is a 16.16 factor, multiplied in 64 bits: level 400 at 0x8000 gives 200. The
    // result is then held between the table's first and last keys, so an empty table, with both at
    // 0, yields position 0.
    int64_t level = (int64_t(backlightTable_->level()) * backlightTable_->scale()) >> 16;
    if (level > last) level = last;
    if (level < first) level = first;
    put(stream, wpc::kBacklightPosition, level_position(level, last));
    dirty_ &= uint16_t(~kDirtyBacklightPosition);
}

bool UPBlock_WPC_v5::program_uniformity(CorvaneRegisterStream* stream) {
    UniformityCompensator* u = uniformity_;
    // The bit is dropped before any check, so a grid that is refused or not ready is not tried
    // again until something marks it dirty. Only an oversized grid returns false; the other early
    // exits return true with nothing written.
    dirty_ &= uint16_t(~kDirtyUniformity);
    if (u->gridSize > UniformityCompensator::kMaxGrid) {
        GLB_LOG("GLB Uniformity compensator: Grid size mismatch (%d < %d)\n", int(UniformityCompensator::kMaxGrid),
                int(u->gridSize));
        u->flags &= ~UniformityCompensator::kLoaded;
        return false;
    }
    if (!u->loaded() || !u->enabled()) {
        GLB_LOG("GLB Uniformity compensator: Grid not valid/enabled.\n");
        return true;
    }
    auto* scratch = static_cast<uint32_t*>(malloc(UniformityCompensator::kPlaneWords * sizeof(uint32_t)));
    if (!scratch) {
        GLB_LOG("GLB Uniformity compensator: no memory for the grid\n");
        return true;
    }
    const uint32_t span = u->rangeHigh - u->rangeLow;
    put(stream, wpc::kRangeLow, u->rangeLow);
    put(stream, wpc::kRangeHigh, u->rangeHigh);
    // The reciprocal has 32 fraction bits, so a span of 0x10000 gives 0x10000. An empty span
    // writes 0 instead of dividing by zero.
    put(stream, wpc::kRangeRecip, span ? uint32_t((uint64_t(1) << 32) / span) : 0);
    const uint32_t n = u->gridSize;
    // An axis takes one word fewer than the grid has points. The test also keeps n - 1 from
    // wrapping to a huge length when the grid size is 0.
    if (n > 1)
        for (uint32_t a = 0; a < UniformityCompensator::kAxes; ++a)
            stream->write(wpc::kUniformityAxes[a], u->axes[a], n - 1);
    for (uint32_t p = 0; p < UniformityCompensator::kPlanes; ++p) {
        // The buffer is reused for each plane, so it is cleared to leave 0 in the cells a smaller
        // grid does not fill. Rows keep the kMaxGrid stride whatever the size.
        memset(scratch, 0, UniformityCompensator::kPlaneWords * sizeof(uint32_t));
        for (uint32_t r = 0; r < n; ++r)
            for (uint32_t c = 0; c < n; ++c) {
                const uint32_t i = r * UniformityCompensator::kMaxGrid + c;
                // Stored 4.28 values become 13.19 register words: 0x10000000, which is 1.0,
                // becomes 0x80000. read_back_uniformity converts the other way.
                scratch[i] = uint32_t(convert(u->planes[p][i], k13_19, kS4_28));
            }
        stream->write(wpc::kPlanes[p], scratch, UniformityCompensator::kPlaneWords);
    }
    free(scratch);
    return true;
}

void UPBlock_WPC_v5::read_back_uniformity(CorvaneRegisterStream* stream) {
    UniformityCompensator* u = uniformity_;
    u->rangeLow = stream->read(wpc::kRangeLow);
    u->rangeHigh = stream->read(wpc::kRangeHigh);
    u->flags &= ~UniformityCompensator::kReadBack;
    // The grid size is not among the registers read, so the full size is assumed and all axis and
    // plane words are fetched. kLoaded is set last, once the object has been filled.
    u->gridSize = UniformityCompensator::kMaxGrid;
    for (uint32_t a = 0; a < UniformityCompensator::kAxes; ++a)
        for (uint32_t i = 0; i < UniformityCompensator::kAxisWords; ++i)
            u->axes[a][i] = stream->read(wpc::kUniformityAxes[a] + 4 * i);
    for (uint32_t p = 0; p < UniformityCompensator::kPlanes; ++p)
        for (uint32_t i = 0; i < UniformityCompensator::kPlaneWords; ++i)
            u->planes[p][i] = convert(int32_t(stream->read(wpc::kPlanes[p] + 4 * i)), k4_28, kS13_19);
    u->flags |= UniformityCompensator::kLoaded;
}

}  // namespace GLB
