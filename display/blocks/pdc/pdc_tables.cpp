// The PDC stage's tables: the host's configuration (block type 26) and
// tables (type 25), their storage, the breakpoint and table-selection
// registers, the upload into pinned register buffers and the per-frame
// brightness weight.
#include <stdlib.h>
#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/blocks/pdc/pdc.h"
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"

namespace GLB {

namespace {

using namespace pdc;

// The first word of both request types. The setters refuse a request with another value, and the
// getters write it into their answer.
constexpr uint32_t kKind = 3;
// Each group is 867 values of 2 bytes, 0x6C6 in all, so group 2 starts at 4 + 0x6C6 = 0x6CA and
// the single value at 0xD90.
constexpr uint32_t kGroup1 = 4, kGroup2 = 0x6CA, kValue = 0xD90;  // in a table request

using bytes::at;
using bytes::set;
// The element type of the destination decides how many bytes are copied, so a field's type must
// match its width in the request. memcpy needs no alignment of the request.
template <typename T>
void get_array(const uint8_t* p, uint32_t at, T* out, uint32_t n) {
    memcpy(out, p + at, n * sizeof *out);
}
template <typename T>
void put_array(uint8_t* p, uint32_t at, const T* in, uint32_t n) {
    memcpy(p + at, in, n * sizeof *in);
}

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) {
    if (stream) stream->write(reg, &value, 1);
}

// Equal neighbours fail too, since they would leave an interval of zero width. Lists of zero or
// one entry pass.
bool increasing(const uint16_t* v, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i)
        if (v[i] <= v[i - 1]) return false;
    return true;
}

// 17 breakpoints (0x1FFF past the count) and their 16 slopes, in three copies.
void write_breakpoints(CorvaneRegisterStream* stream, const uint16_t* list, uint32_t count, const uint32_t points[3],
                       const uint32_t slopes[3]) {
    uint32_t x[kBreakpoints], s[kBreakpoints - 1];
    // Padding with 0x1FFF closes the last real interval. For the list 0, 256 the slopes are
    // 0x1000000 / 256 = 65536, then 0x1000000 / 7935 = 2114, then 0 between the padded points.
    for (uint32_t i = 0; i < kBreakpoints; ++i) x[i] = i < count ? list[i] : 0x1FFF;
    for (uint32_t i = 0; i + 1 < kBreakpoints; ++i) {
        const int64_t d = int64_t(x[i + 1]) - x[i];
        // The test covers both equal padded points and a last entry above 0x1FFF, where the
        // difference is negative.
        s[i] = d > 0 ? uint32_t(0x1000000 / d) : 0;
    }
    for (int k = 0; k < 3; ++k) {
        stream->write(points[k], x, kBreakpoints);
        stream->write(slopes[k], s, kBreakpoints - 1);
    }
}

}  // namespace

// ---- configuration ----

uint32_t UPBlock_PDC_v3::config_get(uint8_t* r) const {
    // The offsets mirror those in set_tab_config and have to change together with them. Before any
    // configuration has arrived the answer is all zeroes apart from the kind.
    const TableConfig& c = config_;
    set<uint32_t>(r, 0, kKind);
    put_array(r, 0x004, c.a, kAxisCapacity);
    put_array(r, 0x02C, c.b, kAxisCapacity);
    put_array(r, 0x054, c.c, kAxisCapacity);
    put_array(r, 0x068, c.d, kAxisCapacity);
    put_array(r, 0x090, c.dc, kBreakpoints);
    put_array(r, 0x0B2, c.pm, kBreakpoints);
    // The counts travel in this order, with those for DC and PM between B and C, not in the order
    // of the axes.
    const uint16_t counts[7] = {c.version, c.countA, c.countB, c.countDC, c.countPM, c.countC, c.countD};
    put_array(r, 0x0D4, counts, 7);
    put_array(r, 0x0E4, c.further, 10);
    set(r, 0x10C, c.valueA);
    put_array(r, 0x110, c.valuesB, 4);
    set(r, 0x120, c.mode);
    set(r, 0x122, c.furtherValue);
    return 0;
}

// Every check comes before the old tables are freed: a refused request
// leaves the configuration and the tables as they were.
uint32_t UPBlock_PDC_v3::set_tab_config(const uint8_t* r) {
    if (at<uint32_t>(r, 0) != kKind) return kAbsent;
    // Everything is read into a local copy, so nothing in the block changes until the checks have
    // passed.
    TableConfig c = {};
    get_array(r, 0x004, c.a, kAxisCapacity);
    get_array(r, 0x02C, c.b, kAxisCapacity);
    get_array(r, 0x054, c.c, kAxisCapacity);
    get_array(r, 0x068, c.d, kAxisCapacity);
    get_array(r, 0x090, c.dc, kBreakpoints);
    get_array(r, 0x0B2, c.pm, kBreakpoints);
    uint16_t counts[7];
    get_array(r, 0x0D4, counts, 7);
    c.version = counts[0], c.countA = counts[1], c.countB = counts[2], c.countDC = counts[3];
    c.countPM = counts[4], c.countC = counts[5], c.countD = counts[6];
    get_array(r, 0x0E4, c.further, 10);
    c.valueA = at<uint32_t>(r, 0x10C);
    get_array(r, 0x110, c.valuesB, 4);
    c.mode = at<uint16_t>(r, 0x120);
    c.furtherValue = at<uint16_t>(r, 0x122);
    // These bounds must hold before increasing() walks the lists, and later code indexes the fixed
    // arrays by the same counts.
    if (c.countA > kAxisCapacity || c.countB > kAxisCapacity || c.countC > kAxisCapacity || c.countD > kAxisCapacity ||
        c.countDC > kBreakpoints || c.countPM > kBreakpoints)
        return kBadArgument;
    // Only four temperature indices fit the upload buffers and four table
    // sets the selection registers.
    if (c.countA > kMaxUploads || c.countC > kMaxUploads) {
        GLB_LOG("%s: at most %u temperatures and %u table sets (got %u, %u)\n", "set_tab_config", kMaxUploads,
                kMaxUploads, c.countA, c.countC);
        return kBadArgument;
    }
    if (!increasing(c.dc, c.countDC) || !increasing(c.pm, c.countPM)) {
        GLB_LOG("%s: DC and PM index values should be increasing\n", "set_tab_config");
        return kBadArgument;
    }
    // free_tables also clears the axes in config_, so it has to run before the new configuration
    // is stored, or it would wipe it.
    free_tables();
    config_ = c;
    // Turns the stage off through is_active() until every table of the new configuration has been
    // loaded.
    tablesComplete_ = false;
    // The limits above keep this to 4 * 10 * 4 * 10 = 1600 entries of 3472 bytes. If any count is
    // 0 there is no storage, and table_set then refuses every request.
    tableCount_ = uint32_t(c.countA) * c.countB * c.countC * c.countD;
    if (tableCount_) {
        // calloc leaves each entry's loaded flag at 0, which table_set relies on to know what is
        // still to come.
        tables_ = static_cast<TableEntry*>(calloc(tableCount_, sizeof(TableEntry)));
        // The counts in config_ stay set after a failed allocation; entry() tests tables_ first
        // and so returns null.
        if (!tables_) tableCount_ = 0;
    }
    host_->publish_u32("PDCDataVersion", c.version);
    return tables_ || !tableCount_ ? 0 : kNoMemory;
}

void UPBlock_PDC_v3::free_tables() {
    ::free(tables_);
    tables_ = nullptr;
    tableCount_ = 0;
    // Only the axis values are cleared, not their counts. Lookups are stopped by the null tables_.
    memset(config_.a, 0, sizeof config_.a);
    memset(config_.b, 0, sizeof config_.b);
    memset(config_.c, 0, sizeof config_.c);
    memset(config_.d, 0, sizeof config_.d);
}

// The last index runs fastest. With counts 2, 2, 1, 3 the entry (1, 1, 0, 2) is ((1 * 2 + 1) * 1 +
// 0) * 3 + 2 = 11, the last of 12. An index out of range gives null.
const UPBlock_PDC_v3::TableEntry* UPBlock_PDC_v3::entry(uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
    const TableConfig& k = config_;
    if (!tables_ || a >= k.countA || b >= k.countB || c >= k.countC || d >= k.countD) return nullptr;
    return &tables_[((a * k.countB + b) * k.countC + c) * k.countD + d];
}

// ---- tables ----

uint32_t UPBlock_PDC_v3::table_set(const uint8_t* r, const uint32_t* sel) {
    if (at<uint32_t>(r, 0) != kKind) return kAbsent;
    // The selector holds positions on the four axes here, whereas table_get takes axis values.
    auto* e = const_cast<TableEntry*>(entry(sel[0], sel[1], sel[2], sel[3]));
    // Each entry can be filled once. Replacing a table means sending the configuration again,
    // which empties them all.
    if (!e || tablesComplete_ || e->loaded) return kBadArgument;
    for (uint32_t i = 0; i < kGroupValues; ++i) {
        const uint16_t v1 = at<uint16_t>(r, kGroup1 + 2 * i), v2 = at<uint16_t>(r, kGroup2 + 2 * i);
        // Values are limited to 12 bits rather than cut, so an oversized one becomes the maximum;
        // lut_words packs two such values into one word.
        e->group1[i] = v1 > 0xFFF ? 0xFFF : v1;
        e->group2[i] = v2 > 0xFFF ? 0xFFF : v2;
    }
    e->value = at<uint16_t>(r, kValue);
    e->loaded = 1;
    // Tables may come in any order. The first one still missing ends the call with success, and
    // only the request that fills the last gap goes on.
    for (uint32_t i = 0; i < tableCount_; ++i)
        if (!tables_[i].loaded) return 0;
    tablesComplete_ = true;
    // kDirtyTables brings the upload, while kDirtyBuffers is what makes program_swap write the
    // breakpoints of the new configuration.
    dirty_ |= kDirtyTables | kDirtyBuffers;
    host_->request_refresh();
    // A failed allocation is not reported to the sender of the table; buffersAllocated_ stays
    // false and so does is_active().
    if (!buffersAllocated_) allocate_buffers();
    return 0;
}

uint32_t UPBlock_PDC_v3::table_get(uint8_t* r, const uint32_t* sel) const {
    set<uint32_t>(r, 0, kKind);
    const TableConfig& k = config_;
    // Returns the position of the first equal value, or -1. The selector is matched exactly, with
    // no search for the nearest value.
    auto find = [](auto const* axis, uint32_t n, uint32_t value) {
        for (uint32_t i = 0; i < n; ++i)
            if (uint32_t(axis[i]) == value) return int(i);
        return -1;
    };
    const int a = find(k.a, k.countA, sel[0]), b = find(k.b, k.countB, sel[1]);
    // The c axis holds 16-bit values, so the upper half of its selector is ignored.
    const int c = find(k.c, k.countC, sel[2] & 0xFFFF), d = find(k.d, k.countD, sel[3]);
    if (a < 0 || b < 0 || c < 0 || d < 0) return kBadArgument;
    const TableEntry* e = entry(uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d));
    if (!e || !e->loaded) return kNotNow;
    // Only the first three values of each channel are returned, at positions 0 to 2, 289 to 291
    // and 578 to 580 in both groups. The rest of the request buffer is left as it came.
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t at = ch * kGrid * kGrid + i;
            set(r, kGroup1 + 2 * at, e->group1[at]);
            set(r, kGroup2 + 2 * at, e->group2[at]);
        }
    return 0;
}

void UPBlock_PDC_v3::register_data_blocks(BlockManager* manager) {
    if (!manager) return;
    auto* self = this;
    const PBTBlockHandler::Shape tables = {kTablesType, 4, 4, kTableRequestBytes, nullptr, 0, false};
    const PBTBlockHandler::Shape config = {kConfigType, 0, 0, kConfigRequestBytes, nullptr, 0, false};
    PBTBlockHandler* handlers[2] = {
        PBTBlockHandler::create(
            tables, self,
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                // The answer is written into the request buffer itself, which is why the const is
                // cast away.
                return static_cast<UPBlock_PDC_v3*>(c)->table_get(static_cast<uint8_t*>(const_cast<void*>(r)), p);
            },
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                return static_cast<UPBlock_PDC_v3*>(c)->table_set(static_cast<const uint8_t*>(r), p);
            },
            nullptr),
        PBTBlockHandler::create(
            config, self,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<UPBlock_PDC_v3*>(c)->config_get(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<UPBlock_PDC_v3*>(c)->set_tab_config(static_cast<const uint8_t*>(r));
            },
            nullptr),
    };
    for (PBTBlockHandler* h : handlers) {
        manager->add(h);
        // Gives up this function's own hold on the handler, so it has to follow add().
        h->release();
    }
}

// ---- registers ----

void UPBlock_PDC_v3::program_breakpoints(CorvaneRegisterStream* stream) {
    write_breakpoints(stream, config_.dc, config_.countDC, kDcPoints, kDcSlopes);
    write_breakpoints(stream, config_.pm, config_.countPM, kPmPoints, kPmSlopes);
    uint32_t t[4] = {}, r[4] = {};
    // There are four temperature registers; unused points and reciprocals stay 0.
    const uint32_t n = config_.countA < 4 ? config_.countA : 4;
    // Eighths of a degree in 10 bits, the same scale as the temperature grid: 25.0 in 16.16
    // becomes 200.
    for (uint32_t i = 0; i < n; ++i) t[i] = config_.a[i] >> 13 & 0x3FF;
    for (uint32_t i = 1; i < n; ++i) {
        const int64_t d = int64_t(t[i]) - t[i - 1];
        // The reciprocal belongs to the interval that starts at the earlier point. For 25 and 45
        // degrees the step is 360 - 200 = 160, giving 0x100000 / 160 = 6553.
        r[i - 1] = d ? uint32_t(int64_t(0x100000) / d) & 0x1FFFFF : 0;
    }
    stream->write(kTempPoints, t, 4);
    stream->write(kTempRecips, r, 4);
}

// The share of the lower of two brightness tables, with 262144 as the whole. Between 100 and 200 a
// level of 150 gives 131072, 100 gives 262144 and 200 gives 0. The last index has no upper
// neighbour and gives 0.
uint32_t UPBlock_PDC_v3::weight(uint32_t i, uint32_t level) const {
    if (config_.countB < 2 || i + 1 >= config_.countB) return 0;
    const double span = double(config_.b[i + 1]) - double(config_.b[i]);
    if (span == 0) return 0;
    // Computed in double, because unsigned subtraction would wrap for a level above the upper
    // point; the negative result becomes 0 below.
    const double w = (double(config_.b[i + 1]) - double(level)) / span * 262144.0;
    return w > 0 ? uint32_t(w) : 0;
}

void UPBlock_PDC_v3::lut_words(uint32_t c, uint32_t g1[kLutWords], uint32_t g2[kLutWords]) const {
    // Whole buffers are uploaded whatever the number of temperatures, so the unused places must be
    // zero.
    memset(g1, 0, kLutWords * sizeof *g1);
    memset(g2, 0, kLutWords * sizeof *g2);
    const bool alt = host_->alternative_mode();
    const uint32_t index = brightnessIndex_;
    const uint32_t n = config_.countA < kMaxUploads ? config_.countA : kMaxUploads;
    for (uint32_t a = 0; a < n; ++a) {
        const TableEntry* first = entry(a, index, c, 0);
        // The pair packed into each word differs by mode: two neighbouring brightness entries in
        // the alternative mode, otherwise the first two entries of the d axis.
        const TableEntry* second = alt ? entry(a, index + 1, c, 0) : entry(a, 0, c, 1);
        if (!first) continue;
        // With no second table, as at the top brightness, both halves hold the same values.
        if (!second) second = first;
        for (uint32_t i = 0; i < kGroupValues; ++i) {
            // First table in the low half, second in the high half: 0x123 and 0x456 make
            // 0x04560123.
            g1[a * kGroupValues + i] = (first->group1[i] & 0xFFFu) | uint32_t(second->group1[i] & 0xFFF) << 16;
            g2[a * kGroupValues + i] = (first->group2[i] & 0xFFFu) | uint32_t(second->group2[i] & 0xFFF) << 16;
        }
    }
}

// Clearing the pointers makes a repeated call harmless, since deleting null does nothing. With
// lutBuilt_ false, program_table_selection writes its fallback and never touches the buffers.
void UPBlock_PDC_v3::release_luts() {
    for (uint32_t k = 0; k < kMaxUploads; ++k) {
        delete luts1_[k];
        delete luts2_[k];
        luts1_[k] = luts2_[k] = nullptr;
    }
    lutBuilt_ = false;
}

namespace {

CorvaneRegisterStream::PinnedBuffer* build_pinned_buffer(CorvaneRegisterStream* stream, uint32_t reg,
                                                         const uint32_t* words) {
    // The write below has to fall between the begin and end calls to land in the pinned buffer.
    // The caller owns the result, and release_luts deletes it.
    if (!stream || !CorvaneRegisterStream::beginPinnedBuffer(stream->engine, 0xD8D, 0xD8C)) {
        GLB_LOG("%s: beginPinnedBuffer failed\n", "build_pinned_buffer");
        return nullptr;
    }
    stream->write(reg, words, kLutWords);
    return CorvaneRegisterStream::endPinnedBuffer(stream->engine);
}

}  // namespace

void UPBlock_PDC_v3::build_LUTs() {
    release_luts();
    CorvaneRegisterStream* now = host_->immediate_stream();
    // lut_words reads this index, so it must be settled before the first call. Outside the
    // alternative mode it stays 0.
    brightnessIndex_ = 0;
    if (host_->alternative_mode() && config_.countB) {
        const uint32_t level = prop(kBrightnessLevel);
        // Finds the interval that holds the level. With points 100, 200, 400 a level of 250 stops
        // at i = 1, and its weight is (400 - 250) / 200 * 262144 = 196608. A level above them all
        // ends on the last entry with weight 0.
        uint32_t i = 0;
        while (i + 1 < config_.countB && config_.b[i + 1] < level) ++i;
        if (i + 1 >= config_.countB) i = config_.countB - 1;
        const uint32_t w = weight(i, level);
        put(now, kWeight0, w);
        put(now, kWeight1, w);
        brightnessIndex_ = i;
    }
    // One block for both groups: the first kLutWords hold group 1, the second half group 2. It is
    // reused for every table set.
    auto* words = static_cast<uint32_t*>(malloc(2 * kLutWords * sizeof(uint32_t)));
    if (!words) {
        GLB_LOG("%s: error allocating pinned buffer\n", "void GLB::UPBlock_PDC_v3::build_LUTs()");
        return;
    }
    const uint32_t sets = config_.countC < kMaxUploads ? config_.countC : kMaxUploads;
    for (uint32_t c = 0; c < sets; ++c) {
        lut_words(c, words, words + kLutWords);
        luts1_[c] = build_pinned_buffer(now, kLut1, words);
        luts2_[c] = luts1_[c] ? build_pinned_buffer(now, kLut2, words + kLutWords) : nullptr;
        // Buffers already built stay in their slots until the next release_luts. lutBuilt_ remains
        // false, so they are not selected.
        if (!luts1_[c] || !luts2_[c]) {
            GLB_LOG("%s: error allocating pinned buffer\n", "void GLB::UPBlock_PDC_v3::build_LUTs()");
            ::free(words);
            return;
        }
    }
    ::free(words);
    // Must be set before the call below, which otherwise writes only the fallback selection.
    lutBuilt_ = true;
    program_table_selection(now);
}

void UPBlock_PDC_v3::program_table_selection(CorvaneRegisterStream* stream) {
    // The low byte is the number of table sets, so two sets give 0x10102.
    put(stream, kSelect, lutBuilt_ ? (config_.countC & 0xFFu) | 0x10100 : 0x10104);
    if (!lutBuilt_) return;
    put(stream, kFirst1, luts1_[0] ? luts1_[0]->commandWord() : 0);
    put(stream, kFirst2, luts2_[0] ? luts2_[0]->commandWord() : 0);
    for (uint32_t k = 0; k < kMaxUploads; ++k) {
        // Slots beyond the configured table sets are null, and their address registers are left
        // alone.
        if (!luts1_[k] || !luts2_[k]) continue;
        put(stream, kAddresses1 + 4 * k, uint32_t(luts1_[k]->deviceAddress()));
        put(stream, kAddresses2 + 4 * k, uint32_t(luts2_[k]->deviceAddress()));
    }
}

void UPBlock_PDC_v3::frame_brightness_check() {
    // Nothing to do while a rebuild is already pending, since build_LUTs picks the interval and
    // weight itself. A single brightness point has no interval to blend across.
    if (!tablesComplete_ || (dirty_ & kDirtyTables) || config_.countB < 2) return;
    uint32_t level = prop(kBrightnessLevel);
    const uint32_t low = config_.b[0], high = config_.b[config_.countB - 1];
    // A level outside the axis counts as its nearest end, so it does not ask for a rebuild on
    // every frame.
    level = level < low ? low : level > high ? high : level;
    const uint32_t i = brightnessIndex_;
    // While the level stays between the two uploaded brightness points, new weights are enough.
    // With points 100, 200, 400 and index 1, a level of 300 stays here, but 150 needs other
    // tables.
    if (i + 1 < config_.countB && config_.b[i] <= level && level <= config_.b[i + 1]) {
        if (!host_->weight_update_enable()) return;
        const uint32_t w = weight(i, level);
        put(host_->immediate_stream(), kWeight0, w);
        put(host_->immediate_stream(), kWeight1, w);
        return;
    }
    // The uploaded pair no longer brackets the level. The next active swap rebuilds the buffers
    // around the new interval.
    dirty_ |= kDirtyTables;
    host_->request_refresh();
}

}  // namespace GLB
