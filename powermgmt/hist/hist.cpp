// Histogram groups: one record per group number, allocated on first
// registration, read by the I/O reporting through value routines.
#include "powermgmt/hist/hist.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "powermgmt/config/pm_config.h"
#include "ziv/interrupts.h"
#include "ziv/ioreport.h"
#include "ziv/trace.h"

namespace {

// Counts samples, or time spent, in buckets and offers them to the I/O reporting. A 32-bit
// descriptor carries the whole layout, and its top seven bits pick the group's record in s_groups.
// pm_hist_register() must come first: it creates the record and hands it to the reporting as the
// read routine's context, and until then samples are dropped. Records are not freed, so that
// context stays valid. Bucket words are changed and read with interrupts off, except through the
// pointer pm_hist_buckets() gives out.
constexpr uint32_t kMaxGroups = 128;
constexpr uint64_t kResidencyUnit = 2048;  // timebase ticks per residency unit
// In residency groups one word holds both numbers: the value below bit 36 and the entries from bit
// 36 up. Adding this counts an entry and leaves the value alone.
constexpr uint64_t kEntryOne = 1ull << 36;

struct hist_group {
    uint64_t* buckets;
    uint32_t count;
    // The bucket that the running interval will be charged to; it stays below count, so settle()
    // indexes with it unchecked.
    uint32_t current;
    uint64_t last;  // 0: not running
    bool residency;
};

// Stays null until the first registration, so lookups test it before indexing.
hist_group** s_groups;
uint32_t s_limit;

constexpr uint32_t kMultiplier[4] = {1, 10, 100, 1000};

uint64_t now_ticks() { return ZIV_tracekit_get_ticks(); }

// Creates the table on first use. A limit of 0 or above 128 is refused, 128 being what a seven-bit
// group number can address. A failed allocation leaves s_groups null, so the next registration
// tries again.
bool table_ready() {
    if (s_groups) return true;
    uint32_t limit = pm_config.hist_group_limit;
    if (limit == 0 || limit > kMaxGroups) return false;
    s_groups = static_cast<hist_group**>(calloc(limit, sizeof(hist_group*)));
    s_limit = s_groups ? limit : 0;
    return s_groups != nullptr;
}

hist_group* group_of(uint32_t desc) {
    uint32_t g = desc >> 25;
    if (!s_groups || g >= s_limit) return nullptr;
    return s_groups[g];
}

uint64_t value_of(uint64_t word) { return word & kPmHistValueMask; }

// Adds the live time of the current bucket (residency groups that run).
void settle(hist_group* h, uint64_t now) {
    if (!h->last) return;
    uint64_t from = h->last;
    // A time before the start adds 0 instead of wrapping to a huge unsigned value. An interval of
    // 5000 ticks adds 5000 / 2048 = 2 units.
    h->buckets[h->current] += (now > from ? now - from : 0) / kResidencyUnit;
    h->last = now;
}

uint64_t read_state(void* context, uint32_t channel, uint64_t* entries) {
    auto* h = static_cast<hist_group*>(context);
    if (channel >= h->count) return 0;
    uint32_t irq = ZIV_disable_interrupts();
    // Charges the running interval first, so the bucket in use includes the time up to this read.
    settle(h, now_ticks());
    uint64_t word = h->buckets[channel];
    ZIV_restore_interrupts(irq);
    if (entries) *entries = pm_hist_entries(word);
    return value_of(word);
}

// Plain count groups are read as they stand, with no interval to settle.
uint64_t read_count(void* context, uint32_t channel) {
    auto* h = static_cast<hist_group*>(context);
    if (channel >= h->count) return 0;
    uint32_t irq = ZIV_disable_interrupts();
    uint64_t word = h->buckets[channel];
    ZIV_restore_interrupts(irq);
    return value_of(word);
}

hist_group* allocate(const pm_hist_fields& f) {
    auto* h = static_cast<hist_group*>(calloc(1, sizeof(hist_group)));
    uint64_t* buckets = static_cast<uint64_t*>(calloc(f.buckets, sizeof(uint64_t)));
    // If only one allocation succeeded it is released here; free() accepts the null one.
    if (!h || !buckets) {
        free(h);
        free(buckets);
        return nullptr;
    }
    h->buckets = buckets;
    h->count = f.buckets;
    h->residency = f.residency;
    return h;
}

void name_buckets(const pm_hist* hist, const pm_hist_fields& f) {
    if (!hist->unit) return;
    uint64_t base = f.has_offset ? f.offset : 0;
    uint64_t key = pm_hist_key(f.group);
    for (uint32_t i = 0; i < f.buckets; ++i) {
        char name[ZIV_IOREPORT_NAME_BYTES];
        // A bucket is labelled with its upper bound: with width 1000 and no offset, bucket 0 reads
        // 1000 and bucket 1 reads 2000, followed by the unit.
        snprintf(name, sizeof name, "%4u%s", unsigned(base + (i + 1) * f.width), hist->unit);
        ZIV_ioreport_set_channel_name(key, i, name);
    }
}

}  // namespace

uint64_t pm_hist_key(uint32_t group) {
    char text[9];
    // The group number is padded to three digits, so group 7 ends in HI007. The modulo keeps it
    // from growing beyond that.
    snprintf(text, sizeof text, "%sHI%03u", kPmHistReportTag, group % 1000);
    return ZIV_ioreport_name_code(text);
}

// From bit 0 up: residency flag, six bits of bucket count with a times-ten bit, six bits of width
// with a two-bit decimal scale, an offset flag, six bits of offset with its scale, and the group.
// A width field of 5 with scale index 2 gives 5 x 100 = 500.
pm_hist_fields pm_hist_decode(uint32_t d) {
    pm_hist_fields f{};
    f.residency = d & 1;
    f.buckets = ((d >> 1) & 0x3F) * ((d & 0x80) ? 10 : 1);
    f.width = uint64_t((d >> 8) & 0x3F) * kMultiplier[(d >> 14) & 3];
    f.has_offset = (d >> 16) & 1;
    f.offset = uint64_t((d >> 17) & 0x3F) * kMultiplier[(d >> 23) & 3];
    f.group = d >> 25;
    return f;
}

uint32_t pm_hist_bucket(uint32_t desc, uint64_t v) {
    pm_hist_fields f = pm_hist_decode(desc);
    uint64_t offset = f.offset;
    if (!f.has_offset) {
        // Without the offset flag the same field is a right shift that coarsens the value before
        // the division.
        v >>= (f.offset & 31);
        offset = 0;
    }
    // Values below the offset land in bucket 0. The test for zero buckets also keeps buckets - 1
    // below from wrapping.
    if (v < offset || f.buckets == 0) return 0;
    uint64_t b = f.width ? (v - offset) / f.width : 0;
    // The last bucket takes everything above the range: with 10 buckets of width 1000, 25000 gives
    // 25 and is held at 9.
    return b < f.buckets - 1 ? uint32_t(b) : f.buckets - 1;
}

// Hands out the live words without settling, so a running bucket lacks the time since its last
// update. Null means the group is not registered.
const uint64_t* pm_hist_buckets(uint32_t group) {
    if (!s_groups || group >= s_limit || !s_groups[group]) return nullptr;
    return s_groups[group]->buckets;
}

void pm_hist_register(const pm_hist* hist, const char* group_name) {
    if (!hist || !table_ready()) return;
    pm_hist_fields f = pm_hist_decode(hist->desc);
    // The first registration of a group number wins; a later one changes neither the record nor
    // the report.
    if (f.group >= s_limit || s_groups[f.group]) return;
    // A residency group needs at least two buckets, a count group one.
    if (f.buckets < (f.residency ? 2u : 1u)) return;
    hist_group* h = allocate(f);
    if (!h) return;
    s_groups[f.group] = h;
    _ziv_ioreport_group group{pm_hist_key(f.group), group_name, hist->channel, hist->desc, 0, f.buckets, 0};
    if (f.residency) ZIV_ioreport_add_state(&group, read_state, h);
    else ZIV_ioreport_add_array(&group, read_count, h);
    name_buckets(hist, f);
}

// The bucket is returned even when the group is not registered, so the caller can use the
// classification by itself.
uint32_t pm_hist_sample(const pm_hist* hist, uint64_t value) {
    uint32_t b = pm_hist_bucket(hist->desc, value);
    hist_group* h = group_of(hist->desc);
    if (!h || b >= h->count) return b;
    uint32_t irq = ZIV_disable_interrupts();
    h->buckets[b] += h->residency ? 1 + kEntryOne : 1;
    ZIV_restore_interrupts(irq);
    return b;
}

// Call it when the value changes. While the bucket stays the same nothing is written, and the time
// is charged at the next change, stop or read. A time of 0 means the current tick, and all ones
// means stop.
void pm_hist_residency(const pm_hist* hist, uint64_t value, uint64_t now) {
    hist_group* h = group_of(hist->desc);
    if (!h) return;
    uint32_t b = pm_hist_bucket(hist->desc, value);
    if (b >= h->count) return;
    bool stop = now == ~0ull;
    if (now == 0 || stop) now = now_ticks();
    uint32_t irq = ZIV_disable_interrupts();
    // A stop always closes the running interval, even in the same bucket.
    if (b != h->current || !h->last || stop) {
        // Must run before current changes, because it charges the elapsed time to the bucket being
        // left.
        settle(h, now);
        if (b != h->current) h->buckets[b] += kEntryOne;
        h->current = b;
        // Zero marks the group as stopped, so later reads add no time until the next call starts
        // it again.
        h->last = stop ? 0 : now;
    }
    ZIV_restore_interrupts(irq);
}

// Only the words are zeroed. The current bucket and its start time stay, so a running group keeps
// running.
void pm_hist_clear(uint32_t desc) {
    hist_group* h = group_of(desc);
    if (!h) return;
    uint32_t irq = ZIV_disable_interrupts();
    memset(h->buckets, 0, h->count * sizeof(uint64_t));
    ZIV_restore_interrupts(irq);
}

// Works only after registration, and replaces the label made from the unit for that one bucket.
void pm_hist_name(uint32_t desc, uint32_t bucket, const char* text) {
    hist_group* h = group_of(desc);
    if (!h || bucket >= h->count || !text) return;
    ZIV_ioreport_set_channel_name(pm_hist_key(desc >> 25), bucket, text);
}
