// The BLM sloper: the host's configuration (block type 53) and LUS
// entries (type 52), the sloper programming of one level set and the
// level grid from the panel temperature grid.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/blocks/blm/blm.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

using namespace blm;

using bytes::at;
using bytes::set;
void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }
// Three bytes, lowest first, make one 24-bit point. The middle byte is the one build_sloper_luts
// compares with 0x80.
uint32_t point(const UPBlock_PCC2DBlm_v5::LusEntry& e, uint32_t p) {
    return e.points[3 * p] | uint32_t(e.points[3 * p + 1]) << 8 | uint32_t(e.points[3 * p + 2]) << 16;
}
// The 2^20 counterpart of a slope, truncated to 20 bits: a distance of 256 gives 4096, and a
// distance of 0 gives 0.
uint32_t inverse(int64_t d) { return d ? uint32_t(int64_t(0x100000) / d) & 0xFFFFF : 0; }

}  // namespace

// Every count is checked before the old table goes: only five set
// thresholds exist, so B above 5 would search past them, and D above B
// would make the table's size negative.
uint32_t UPBlock_PCC2DBlm_v5::sloper_config_set(const uint8_t* r) {
    if (running_ || at<uint32_t>(r, 0) != 1) return kUnsupported;
    // Filled as a local and copied to sloper_ only after the checks, so a refused record leaves
    // the old configuration and table in use.
    SloperConfig c = {};
    memcpy(c.lvl, r + 4, sizeof c.lvl);
    memcpy(c.thr, r + 44, sizeof c.thr);
    memcpy(c.sub, r + 64, sizeof c.sub);
    c.a = at<uint16_t>(r, 66), c.b = at<uint16_t>(r, 68), c.c = at<uint16_t>(r, 70), c.d = at<uint16_t>(r, 72);
    if (c.a < 1 || c.a > kMaxLuts || c.b < 1 || c.b > kMaxSets || c.c < 1 || c.c > 2) return kBadArgument;
    if (c.b > kThresholds || c.d > c.b) {
        GLB_LOG("%s: %u level sets (%u with sub-entries) refused: %u thresholds\n", "sloper_config_set", c.b, c.d,
                kThresholds);
        return kBadArgument;
    }
    ::free(sloperTable_);
    sloperTable_ = nullptr;
    // The new table starts empty, so program_sloper and program_level_grid do nothing until
    // set_sloper_lut has filled every entry again.
    sloperComplete_ = false;
    sloper_ = c;
    // The first d sets have c entries per level and the others one. With a 10, b 5, c 2 and d 4
    // that is (5 - 4 + 8) * 10 = 90 entries.
    sloperEntries_ = (uint32_t(c.b) - c.d + uint32_t(c.c) * c.d) * c.a;
    sloperTable_ = static_cast<LusEntry*>(calloc(sloperEntries_, sizeof(LusEntry)));
    if (!sloperTable_) {
        // The old table is already gone, so the count must drop to 0 with it.
        sloperEntries_ = 0;
        return kNoMemory;
    }
    // The LAS tables span the same levels, from the first to the last in use; a is at least 1
    // here.
    if (lacs_) lacs_->set_level_range(c.lvl[0], c.lvl[c.a - 1]);
    return 0;
}

// Writes the record in the layout sloper_config_set reads, with version 1 in front.
uint32_t UPBlock_PCC2DBlm_v5::sloper_config_get(uint8_t* r) const {
    set<uint32_t>(r, 0, 1);
    memcpy(r + 4, sloper_.lvl, sizeof sloper_.lvl);
    memcpy(r + 44, sloper_.thr, sizeof sloper_.thr);
    memcpy(r + 64, sloper_.sub, sizeof sloper_.sub);
    set(r, 66, sloper_.a), set(r, 68, sloper_.b), set(r, 70, sloper_.c), set(r, 72, sloper_.d);
    return 0;
}

// Finds the entry for set s, level j and sub-entry u, or null if the configuration has no such
// entry. The pointer is good until the next sloper_config_set, which frees the table.
UPBlock_PCC2DBlm_v5::LusEntry* UPBlock_PCC2DBlm_v5::lus(uint32_t s, uint32_t j, uint32_t u) const {
    const SloperConfig& c = sloper_;
    if (!sloperTable_ || s >= c.b || j >= c.a || u >= c.c || (s >= c.d && u != 0)) return nullptr;
    // Sets below d come first, with a level's sub-entries side by side; the rest follow with one
    // entry a level. With a 10, c 2 and d 4, entry (1, 3, 1) is at 20 + 1 + 6 = 27 and (4, 3, 0)
    // at 0 + 3 + 80 = 83.
    const uint32_t i = s < c.d ? c.c * c.a * s + u + c.c * j : (s - c.d) * c.a + j + c.c * c.a * c.d;
    return i < sloperEntries_ ? &sloperTable_[i] : nullptr;
}

uint32_t UPBlock_PCC2DBlm_v5::set_sloper_lut(const uint8_t* r, const uint32_t* index) {
    if (running_ || at<uint32_t>(r, 0) != 1) return kUnsupported;
    const uint32_t count = at<uint32_t>(r, 4);
    // An entry never has zero points, which lets later code use count - 1 freely.
    if (count == 0 || count > kLusPoints) return kBadArgument;
    LusEntry* e = lus(index[0], index[1], index[2]);
    // Each entry can be given once. To change one, the host has to send the configuration again,
    // which empties the table.
    if (!e || sloperComplete_ || e->present) {
        GLB_LOG("%s: nonexistent or duplicate LUS entry - [%d %d %d]\n", "set_sloper_lut", int(index[0]), int(index[1]),
                int(index[2]));
        return kBadArgument;
    }
    e->count = count;
    memcpy(e->points, r + 8, 3 * count);
    e->present = 1;
    // Returns early while an entry is still missing, so only the last one to arrive completes the
    // table and asks for reprogramming.
    for (uint32_t i = 0; i < sloperEntries_; ++i)
        if (!sloperTable_[i].present) return 0;
    sloperComplete_ = true;
    dirty_ |= kDirtySloperBuild | kDirtyGridAxes | kDirtyGrid;
    host_->request_reprogram();
    host_->request_refresh();
    return 0;
}

// Looks an entry up by the configured values, not by indices as set_sloper_lut does: a threshold,
// a level and a sub value. A value that is not configured is a bad argument; a configured entry
// not yet received gives kNotNow.
uint32_t UPBlock_PCC2DBlm_v5::sloper_lut_get(uint8_t* r, const uint32_t* value) const {
    const SloperConfig& c = sloper_;
    auto find = [](const auto* list, uint32_t n, uint32_t v) {
        // The first match wins, so among equal values the lowest index is used.
        for (uint32_t i = 0; i < n; ++i)
            if (uint32_t(list[i]) == v) return int(i);
        return -1;
    };
    const int s = find(c.thr, c.b, value[0]), j = find(c.lvl, c.a, value[1]), u = find(c.sub, c.c, value[2]);
    if (s < 0 || j < 0 || u < 0 || (s >= c.d && u != 0)) return kBadArgument;
    const LusEntry* e = lus(uint32_t(s), uint32_t(j), uint32_t(u));
    if (!e || !e->present) return kNotNow;
    set<uint32_t>(r, 0, 1);
    set<uint32_t>(r, 4, e->count);
    memcpy(r + 8, e->points, 3 * e->count);
    return 0;
}

void UPBlock_PCC2DBlm_v5::build_sloper_luts(CorvaneRegisterStream* stream) {
    // Cleared whatever the outcome, so a failed build is not repeated until the flag is set again.
    dirty_ &= uint8_t(~kDirtySloperBuild);
    const SloperConfig& c = sloper_;
    if (sloperComplete_) {
        for (auto*& b : sloperBuffers_) {
            delete b;
            b = nullptr;
        }
        sloperReady_ = false;
        memset(lastIndex_, 0, sizeof lastIndex_);
        // Room for 20 points of 10 levels, a row of 10 words per point.
        auto* scratch = static_cast<uint32_t*>(calloc(200, sizeof(uint32_t)));
        CorvaneRegisterStream* now = host_->immediate_stream();
        bool ok = scratch != nullptr;
        for (uint32_t k = 0; ok && k < kSloperBuffers; ++k) {
            const uint32_t cd = uint32_t(c.c) * c.d;
            // Turns the buffer number into a set and a sub-entry. With c 2 and d 4, k 5 is set 2
            // with sub-entry 1, and k 8 is set 4, which has no sub-entries.
            const uint32_t s = k < cd ? k / c.c : k - c.d, u = k < cd ? k % c.c : 0;
            // Clears the previous buffer's points, since levels and points not in use are not
            // written below.
            memset(scratch, 0, 200 * sizeof(uint32_t));
            uint32_t last[10] = {};
            for (uint32_t j = 0; ok && j < c.a; ++j) {
                const LusEntry* e = lus(s, j, u);
                if (!e) {
                    GLB_LOG("%s: sloper LUTs not ready\n", "build_sloper_luts");
                    ok = false;
                    break;
                }
                last[j] = e->count - 1;
                for (uint32_t p = 0; p < e->count; ++p) {
                    scratch[j + 10 * p] = point(*e, p);
                    // The first point whose middle byte is 0x80 replaces the default of the last
                    // point; once last[j] has moved, later matches are ignored. With 20 points and
                    // matches at 12 and 15, it is 12.
                    if (last[j] == e->count - 1 && e->points[3 * p + 1] == 0x80) last[j] = p;
                }
            }
            if (!ok) break;
            if (!now || !CorvaneRegisterStream::beginPinnedBuffer(now->engine, 201, 200)) {
                GLB_LOG("%s: beginPinnedBuffer failed\n", "build_sloper_luts");
                GLB_LOG("%s: error allocating pinned buffer\n", "build_sloper_luts");
                ok = false;
                break;
            }
            // Written between begin and end, so that the words belong to the pinned buffer that
            // end returns.
            now->write(kSloperPoints, scratch, 200);
            sloperBuffers_[k] = CorvaneRegisterStream::endPinnedBuffer(now->engine);
            if (!sloperBuffers_[k]) {
                GLB_LOG("%s: error allocating pinned buffer\n", "build_sloper_luts");
                ok = false;
                break;
            }
            for (uint32_t j = 0; j < c.a; ++j) {
                uint32_t largest = 0;
                // Each level takes the largest index among itself and all higher levels: 5, 9, 7
                // becomes 9, 9, 7.
                for (uint32_t i = j; i < c.a; ++i) largest = last[i] > largest ? last[i] : largest;
                lastIndex_[j][k] = largest;
            }
        }
        sloperReady_ = ok;
        ::free(scratch);
    }
    // One nibble each for b, d and a: 5, 4 and 10 give 0xA45. A fixed word is written while the
    // table is incomplete.
    put(stream, 0x1054C, sloperComplete_ ? (c.b & 15u) | (c.d & 15u) << 4 | (c.a & 15u) << 8 : 0xA49);
    // The writes below use every buffer pointer, so they need a build in which all of them
    // succeeded.
    if (!sloperReady_) return;
    put(stream, 0x10550, sloperBuffers_[0]->commandWord());
    for (uint32_t k = 0; k < kSloperBuffers; ++k)
        put(stream, 0x10554 + 4 * k, uint32_t(sloperBuffers_[k]->deviceAddress()));
    for (uint32_t j = 0; j < c.a; ++j)
        for (uint32_t k = 0; k < kSloperBuffers; ++k) put(stream, 0x10588 + 52 * j + 4 * k, lastIndex_[j][k] & 0xFF);
}

void UPBlock_PCC2DBlm_v5::program_sloper(CorvaneRegisterStream* stream) {
    if (!sloperComplete_) return;
    const SloperConfig& c = sloper_;
    uint32_t s = 0;
    // Takes the first set whose threshold does not exceed the line count, so the thresholds have
    // to descend for the closest one to win. With 16, 8, 4 a count of 10 picks set 1 and a count
    // of 4 picks set 2. If none matches, set 0 is used.
    for (uint32_t i = 0; i < c.b; ++i)
        if (c.thr[i] <= lineCount_) {
            s = i;
            break;
        }
    for (uint32_t j = 0; j < kMaxLuts; ++j)
        for (uint32_t p = 0; p < kLusPoints; ++p) {
            // Unused levels and points are written as 0 so that no values of an earlier set
            // remain. Only sub-entry 0 is programmed here.
            const LusEntry* e = j < c.a ? lus(s, j, 0) : nullptr;
            put(stream, kSloperPoints + 40 * p + 4 * j, e && p < e->count ? point(*e, p) : 0);
        }
    put(stream, 0x29154C, 1);
    put(stream, 0x291658, ((sloperTable_[0].count - 1) & 31) << 4);
    put(stream, 0x291554, 1);
    // Levels are signed, and are stretched so that the first becomes 0 and the last 1023: 0, 25,
    // 100 become 0, 256, 1023, with slopes 4096 and 1367.
    const int64_t l0 = int32_t(c.lvl[0]), span = int64_t(int32_t(c.lvl[c.a - 1])) - l0;
    uint32_t n[10];
    for (uint32_t i = 0; i < 10; ++i) {
        // Unused slots sit at the top of the scale, as do all slots when the first and last level
        // are equal, which would otherwise divide by zero.
        if (!span || i >= c.a) {
            n[i] = 1023;
        } else {
            const int64_t v = llround(double(int64_t(int32_t(c.lvl[i])) - l0) / double(span) * 1023);
            n[i] = uint32_t(v < 0 ? 0 : v > 1023 ? 1023 : v);
        }
        put(stream, kSloperLevels + 4 * i, n[i]);
        if (i) put(stream, kSloperSlopes + 4 * i, inverse(int64_t(n[i]) - n[i - 1]));
    }
    put(stream, 0x291550, 1);
}

void UPBlock_PCC2DBlm_v5::program_level_grid(CorvaneRegisterStream* stream, bool replay) {
    if (!sloperComplete_ || !grid_.valid()) return;
    // Sends a write straight to the shadow during a replay and through the stream otherwise.
    auto out = [&](uint32_t reg, const uint32_t* v, uint32_t n) {
        if (replay) CorvaneRegisterStream::shadow_write(stream->window, stream->observer, reg, v, n, 1);
        else stream->write(reg, v, n);
    };
    if (dirty_ & kDirtyGridAxes) {
        static const uint32_t kPositions[2] = {kGridAxis0, kGridAxis1},
                              kSlopes[2] = {kGridAxis0Slopes, kGridAxis1Slopes};
        for (uint32_t k = 0; k < 2; ++k) {
            int32_t x[17] = {};
            uint32_t n = grid_.axis(k, x);
            // Keeps the loop within the 17 places of x and slopes.
            if (n > 17) n = 17;
            uint32_t slopes[17];
            // The first slope measures from 0 to the first position, the others from the position
            // before.
            for (uint32_t i = 0; i < n; ++i) slopes[i] = inverse(int64_t(x[i]) - (i ? x[i - 1] : 0));
            if (!n) continue;
            out(kSlopes[k], slopes, n);
            out(kPositions[k], reinterpret_cast<const uint32_t*>(x), n);
        }
    }
    const int64_t first = int32_t(sloper_.lvl[0]), last = int32_t(sloper_.lvl[sloper_.a - 1]);
    int64_t smallest = INT64_MAX;
    uint32_t grid[18 * 18];
    for (uint32_t row = 0; row < 18; ++row)
        for (uint32_t col = 0; col < 18; ++col) {
            int64_t v = grid_.temperature_at(col, row);
            // Temperatures outside the configured levels are held to the nearest end, so smallest
            // also stays within them.
            v = v < first ? first : v > last ? last : v;
            if (v < smallest) smallest = v;
            // The same 0 to 1023 scale program_sloper uses for the levels, including 1023 when
            // they are all equal, so grid and levels can be compared.
            const int64_t g = last == first ? 1023 : llround(double(v - first) / double(last - first) * 1023);
            grid[row * 18 + col] = uint32_t(g > 1023 ? 1023 : g);
        }
    // The grid goes to the shadow in both modes; only the words around it follow the replay
    // choice.
    CorvaneRegisterStream::shadow_write(stream->window, stream->observer, kGrid, grid, 18 * 18, 1);
    const uint32_t done = 1;
    out(kGridDone, &done, 1);
    uint32_t index = sloper_.a;
    // Finds the first level that reaches the coldest grid point: with levels 20, 30, 40 and a
    // coldest value of 25 it is index 1.
    for (uint32_t i = 0; i < sloper_.a; ++i)
        if (int64_t(int32_t(sloper_.lvl[i])) >= smallest) {
            index = i;
            break;
        }
    index &= 15;
    out(kGridIndex, &index, 1);
}

}  // namespace GLB
