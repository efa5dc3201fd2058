// The BLM's backlight calibration: the host's record (block type 45) and
// its per-zone values, the register image it programs, and the zone
// boundaries written at every static programming.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "display/blocks/base/byte_fields.h"
#include "display/blocks/blm/blm.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"

namespace GLB {

namespace {

using namespace blm;

constexpr const char* kSet = "set_bl_calib_data";

using bytes::at;
template <typename T, size_t N>
void read_array(const uint8_t* p, uint32_t offset, T (&out)[N], uint32_t n = N) {
    // Copying bytes lets the arrays sit at any alignment within the record; the offset is in bytes
    // and n in elements.
    memcpy(out, p + offset, n * sizeof(T));
}

// Strict order: two equal neighbours fail, while a list of 0 or 1 points passes. Points that pass
// give slope a positive distance.
bool increasing(const uint16_t* v, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i)
        if (v[i] <= v[i - 1]) return false;
    return true;
}

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

void clear_words(CorvaneRegisterStream* stream, uint32_t reg, uint32_t n) {
    static const uint32_t kZeros[64] = {};
    // The register offset counts bytes and n counts words, hence 4 * i. The last write carries the
    // remainder: 8400 words go out as 131 writes of 64 and one of 16.
    for (uint32_t i = 0; i < n; i += 64) stream->write(reg + 4 * i, kZeros, n - i < 64 ? n - i : 64);
}

// The reciprocal of the distance between two points, scaled by 2^26, rounded and kept to 26 bits.
// From 100 to 300 it is 67108864 / 200, or 335544. Equal points give 0 instead of a division by
// zero.
uint32_t slope(uint32_t from, uint32_t to) {
    const int64_t d = int64_t(to) - from;
    return d ? uint32_t(llround(double(1 << 26) / double(d))) & 0x3FFFFFF : 0;
}

void curve(CorvaneRegisterStream* stream, const uint16_t* p, uint32_t n, uint32_t points, uint32_t slopes,
           uint32_t bits) {
    for (uint32_t i = 0; i < n; ++i) put(stream, points + 4 * i, p[i] & ((1u << bits) - 1));
    // There is one slope fewer than points, each belonging to the segment that starts at point i.
    for (uint32_t i = 0; i + 1 < n; ++i) put(stream, slopes + 4 * i, slope(p[i], p[i + 1]));
}

// A PZA curve: `slots` point registers (padded), slots - 1 slopes.
void pza(CorvaneRegisterStream* stream, const uint16_t* p, uint32_t count, uint32_t slots, uint32_t points,
         uint32_t slopes, uint32_t pad, uint32_t bits) {
    // With 4 points in 6 slots, points 4 and 5 take the pad value, slopes 0 to 2 are real and
    // slopes 3 and 4 are 0, as no segment starts at the last real point.
    for (uint32_t i = 0; i < slots; ++i) put(stream, points + 4 * i, i < count ? p[i] & ((1u << bits) - 1) : pad);
    for (uint32_t i = 0; i + 1 < slots; ++i) put(stream, slopes + 4 * i, i + 1 < count ? slope(p[i], p[i + 1]) : 0);
}

}  // namespace

// Checks the host's record and keeps it in calibration_; no register is touched here. The dirty
// flag marks it for programming, and program_calibration does the writing. A record is refused
// while the block runs.
uint32_t UPBlock_PCC2DBlm_v5::set_bl_calib_data(const uint8_t* r, const void* data, uint32_t length) {
    if (running_ || at<uint32_t>(r, 0) != 1) return kUnsupported;
    Calibration& c = calibration_;
    const uint32_t dataSize = at<uint32_t>(r, 268), zoneCount = at<uint32_t>(r, 280);
    // A record may come without zone data: size 0 is accepted with a null pointer.
    if (dataSize > length || (dataSize && !data)) {
        GLB_LOG("%s: Data buffer size too small 0x%x 0x%x\n", kSet, length, dataSize);
        return kBadArgument;
    }
    // The per-zone values are kept in a fixed area.
    if (dataSize > kZoneArea) {
        GLB_LOG("%s: zone data of 0x%x bytes exceeds its 0x%x-byte area\n", kSet, dataSize, kZoneArea);
        return kBadArgument;
    }
    // The zone values are indexed by position in the grid, so the record must describe exactly
    // this panel's rows times columns.
    if (zoneCount != rows_ * cols_) {
        GLB_LOG("%s: Unexpected zone number\n", kSet);
        return kBadArgument;
    }
    c.curveEnd = at<uint16_t>(r, 8);
    c.lumMax = at<uint32_t>(r, 12) & 0xFFFFFF;
    c.lumRef = at<uint32_t>(r, 16) & 0xFFFFFF;
    c.levelRef = at<uint16_t>(r, 20);
    if (version1()) {
        // Maps a 21-bit range onto 16 bits: 1000000 becomes 31250. The inputs can have 24 bits, so
        // results above 65535 are capped.
        auto scaled = [](uint32_t v) {
            return uint32_t(std::min<long>(lround(double(v) * 65535.0 / 2097151.0), 65535));
        };
        c.lumMax = scaled(c.lumMax), c.lumRef = scaled(c.lumRef);
    }
    // Tested after the scaling, because a small value can round to 0 there (16 does), and lumMax
    // is the divisor just below.
    if (!c.lumMax) {
        GLB_LOG("%s: lum_max should be nonzero\n", kSet);
        return kBadArgument;
    }
    // The reference level scaled by the luminance ratio: lumRef 300, lumMax 600 and levelRef 4000
    // give 2000.
    c.levelScaled = uint16_t(lroundf(float(c.lumRef) / float(c.lumMax) * float(c.levelRef)));
    // The tables are read into locals so that an unordered one is refused before it replaces the
    // points already kept.
    uint16_t nla1[12], nla2[12], nla3[5];
    read_array(r, 24, nla1);
    read_array(r, 48, nla2);
    read_array(r, 72, nla3);
    if (!increasing(nla1, 12) || !increasing(nla2, 12) || !increasing(nla3, 5)) {
        GLB_LOG("%s: NLA LUT points should be increasing\n", kSet);
        return kBadArgument;
    }
    memcpy(c.nla1, nla1, sizeof nla1);
    memcpy(c.nla2, nla2, sizeof nla2);
    memcpy(c.nla3, nla3, sizeof nla3);
    read_array(r, 82, c.t1);
    read_array(r, 106, c.t2);
    c.countA = r[226], c.countB = r[240], c.countC = r[252];
    // The zone's share of the calibration memories holds two values a word.
    const uint32_t k = zoneCapacity_ ? zoneCapacity_ : 1;
    // Words per zone in each memory. With a capacity of 2400 zones s1 is 11 and s2 is 3, so a zone
    // can hold 22 and 6 values: B by C counts of 5 by 4 fit, 5 by 5 do not.
    const uint32_t s1 = 28000 / k, s2 = 8400 / k;
    if (c.countA > 6 || c.countB > 5 || c.countC > 5) {
        GLB_LOG("%s: PZA LUT configuration error\n", kSet);
        return kBadArgument;
    }
    if (uint32_t(c.countB) * c.countC > 2 * s1 || c.countA > 2 * s2) {
        GLB_LOG("%s: PZA counts exceed the zone's calibration memory\n", kSet);
        return kBadArgument;
    }
    uint16_t a[6], b[5], cc[6];
    read_array(r, 228, a);
    read_array(r, 242, b);
    read_array(r, 254, cc);
    // Only the points within each count need to be in order; the ones after it are stored as they
    // came.
    if (!increasing(a, c.countA) || !increasing(b, c.countB) || !increasing(cc, c.countC)) {
        GLB_LOG("%s: PZA LUT points should be increasing\n", kSet);
        return kBadArgument;
    }
    // The zone area is taken with the first record: a panel that never
    // gets one keeps the firmware's heap.
    if (!zoneValues_) zoneValues_ = static_cast<uint8_t*>(calloc(1, kZoneArea));
    if (!zoneValues_) return kNoMemory;
    memcpy(c.pzaA, a, sizeof a);
    memcpy(c.pzaB, b, sizeof b);
    memcpy(c.pzaC, cc, sizeof cc);
    c.dataSize = dataSize;
    // A shorter record leaves older bytes behind in the area. dataSize keeps program_zone_values
    // from reading them.
    if (dataSize) memcpy(zoneValues_, data, dataSize);
    c.zoneCount = zoneCount;
    // Set only after every check and the allocation have succeeded; until then program_calibration
    // does nothing.
    c.present = true;
    dirty_ |= kDirtyCalibration;
    return 0;
}

void UPBlock_PCC2DBlm_v5::program_calibration(CorvaneRegisterStream* stream) {
    const Calibration& c = calibration_;
    if (!c.present) return;
    mcpu_write(stream, kMcpuLumMax, c.lumMax);
    mcpu_write(stream, kMcpuLumRef, c.lumRef);
    mcpu_write(stream, kMcpuLevelRef, c.levelRef);
    mcpu_write(stream, kMcpuLevelScaled, c.levelScaled);
    put(stream, kCurveEnd, c.curveEnd & 0x7FFF);
    curve(stream, c.nla1, 12, kNla1, kNla1Slopes, 14);
    curve(stream, c.nla2, 12, kNla2, kNla2Slopes, 14);
    curve(stream, c.nla3, 5, kNla3, kNla3Slopes, 15);
    // The fifth slope has no following point in the table, so it runs from the last point to the
    // end of the curve.
    put(stream, kNla3Slopes + 16, slope(c.nla3[4], c.curveEnd));
    for (uint32_t i = 0; i < 12; ++i) put(stream, kT1 + 4 * i, c.t1[i] & 0x3FFF);
    for (uint32_t i = 0; i < 60; ++i) put(stream, kT2 + 4 * i, c.t2[i] & 0x3FFF);
    // One count per byte: A 6, B 5 and C 4 pack to 0x040506.
    put(stream, kPzaCounts, (c.countA & 7u) | (c.countB & 7u) << 8 | (c.countC & 7u) << 16);
    pza(stream, c.pzaA, c.countA, 6, kPzaA, kPzaASlopes, 0x3FFF, 14);
    // B has at most 5 points but 6 slots, so its last slot is always padding.
    pza(stream, c.pzaB, c.countB, 6, kPzaB, kPzaBSlopes, 0x3FFF, 14);
    for (uint32_t i = 0; i < 5; ++i) put(stream, kPzaC + 4 * i, i < c.countC ? c.pzaC[i] & 0x7FFF : 0x7FFF);
    // With countC 3, slopes 0 and 1 join the counted points, slope 2 runs from point 2 to
    // curveEnd, slope 3 comes from stored points 3 and 4, and slope 4 is 0.
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t v = 0;
        // Past the count the record's stored points still give the slopes.
        if (c.countC && i == c.countC - 1u) v = slope(c.pzaC[i], c.curveEnd);
        else if (i < 4) v = slope(c.pzaC[i], c.pzaC[i + 1]);
        put(stream, kPzaCSlopes + 4 * i, v);
    }
    program_zone_values(stream);
    // The register is read first so that its other bits survive. program_lacs_and_zones sets the
    // same four bits when it writes the whole word with a calibration present.
    if (version1()) put(stream, kControl, stream->read(kControl) | 0x3C);
}

void UPBlock_PCC2DBlm_v5::program_zone_values(CorvaneRegisterStream* stream) {
    const Calibration& c = calibration_;
    // The memories hold K zones' shares: a grid larger than K has no room.
    if (!c.zoneCount || !zoneCapacity_ || c.zoneCount > zoneCapacity_) return;
    const uint32_t s1 = 28000 / zoneCapacity_, s2 = 8400 / zoneCapacity_;
    // In the host's data each zone has its B times C values first and its A values right after, 16
    // bits each. With counts 6, 5 and 4 that is 20 + 6 = 26 values a zone, so value 3 of zone 2
    // lies at byte (2 * 26 + 3) * 2 = 110.
    const uint32_t first = uint32_t(c.countB) * c.countC, second = c.countA, perZone = first + second;
    for (uint32_t z = 0; z < c.zoneCount; ++z) {
        // A zone's values beyond the data given read as 0.
        auto value = [&](uint32_t i) -> uint32_t {
            const uint64_t offset = (uint64_t(z) * perZone + i) * 2;
            return zoneValues_ && offset + 2 <= c.dataSize ? at<uint16_t>(zoneValues_, uint32_t(offset)) : 0;
        };
        // Every word of the zone's share is written, with 0 past the values in use, so nothing
        // from an earlier calibration stays in the memory.
        for (uint32_t j = 0; j < s1; ++j) {
            const uint32_t lo = 2 * j < first ? value(2 * j) & 0x3FFF : 0;
            const uint32_t hi = 2 * j + 1 < first ? value(2 * j + 1) & 0x3FFF : 0;
            put(stream, kZoneFirst + 4 * (z * s1 + j), lo | hi << 16);
        }
        // The second memory takes 13-bit values where the first takes 14, and its values start
        // after the zone's first group.
        for (uint32_t j = 0; j < s2; ++j) {
            const uint32_t lo = 2 * j < second ? value(first + 2 * j) & 0x1FFF : 0;
            const uint32_t hi = 2 * j + 1 < second ? value(first + 2 * j + 1) & 0x1FFF : 0;
            put(stream, kZoneSecond + 4 * (z * s2 + j), lo | hi << 16);
        }
    }
}

void UPBlock_PCC2DBlm_v5::program_lacs_and_zones(CorvaneRegisterStream* stream) {
    put(stream, kLacsWord, 0x431C);
    // The default end of the curve; with a calibration present, program_calibration writes the
    // record's own.
    if (!calibration_.present) put(stream, kCurveEnd, 0x3624);
    clear_words(stream, kMemory1, 11200);
    clear_words(stream, kMemory2, 8400);
    const uint32_t transfer = las_transfer();
    // The two low bytes trade places: 0x1234 is written as 0x3412.
    put(stream, kLasTransfer, (transfer & 0xFF) << 8 | (transfer >> 8 & 0xFF));
    write_las_buffer(stream);
    uint32_t lacBit = 0;
    // Cleared before the attempt, so it ends up true only if the tables were written in this pass.
    lasLutsWritten_ = false;
    if (lacs_) {
        if (lacs_->las_built()) {
            stream->write(0x2911E0, lacs_->las_table1(), lacs::kLasTable1);
            stream->write(0x2912E8, lacs_->las_table2(), lacs::kLasTable2);
            put(stream, 0x2912E4, lacs_->las_reciprocal());
            lasLutsWritten_ = true;
        } else {
            GLB_LOG("GLB: %s could not get LAS LUTs\n", "write_las_luts");
        }
        if (lacs_->lac_built()) {
            stream->write(0x290748, lacs_->lac_table(), lacs::kLacTable);
            put(stream, 0x290740, lacs_->lac_words()[0] & 0x1FFFFFF);
            put(stream, 0x290744, lacs_->lac_words()[1] & 0x7FFFF);
            put(stream, 0x29168C, lacs_->lac_words()[2] & 0x1FFFFF);
            // The LAC bit needs built tables, a deployed gain map and the property; if one is
            // missing, lacBit stays 0 and the control word below leaves LAC off.
            if (lacs_->deployed()) {
                write_gain_map(stream, lacs_->gain_lut());
                write_gain_factor(stream);
                if (prop(kEnableLAC, 1)) lacBit = 0x40;
            } else {
                GLB_LOG("GLB: %s LAC gain map not ready\n", "write_lac_cfgs");
            }
        } else {
            GLB_LOG("GLB: %s LAC LUTs not ready\n", "write_lac_cfgs");
        }
    }
    const bool sloper = prop(kEnableSloper, 1) && sloperComplete_;
    put(stream, kControl, 0x11000 | (calibration_.present ? 0x3C : 0) | (sloper ? 0x100000 : 0) | lacBit);
    // Also keeps bounds from dividing by zero.
    if (!rows_ || !cols_) return;
    uint32_t w = 0, h = 0;
    get_display_size(&w, &h);
    auto bounds = [&](uint32_t size, uint32_t n, uint32_t reg) {
        // The positions are zone centres: 3840 pixels in 48 columns give step 80 and centres 40,
        // 120, 200. Because the step is rounded, late zones can pass the edge and are held to the
        // size: 100 pixels in 60 zones give step 2, and the last centre, 119, becomes 100.
        const uint32_t step = uint32_t(lround(double(size) / n));
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t position = uint64_t(step) / 2 + uint64_t(step) * i;
            put(stream, reg + 4 * i, uint32_t(position < size ? position : size) & 0x1FFF);
        }
    };
    bounds(w, cols_, kColumns);
    bounds(h, rows_, kRows);
}

}  // namespace GLB
