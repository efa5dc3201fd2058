// The BLM's adaptive headroom (AH): the host's configuration (block type
// 46) and the built-in tuning programmed at power-on, the AH switches, the
// stats and outputs logs (type 47) and the power log (type 56).
#include <stdlib.h>
#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/blocks/blm/blm.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

using namespace blm;

using bytes::at;

// A field of the AH configuration: its record offset, size and count,
// and the bits of the microcontroller register it goes to.
struct AHField {
    uint16_t offset;
    uint8_t bytes, count;
    uint16_t reg;
    // The value is cut to its low width bits, then shifted. Elements of an array field go to
    // consecutive registers 4 bytes apart, each with the same shift and width.
    uint8_t shift, width;
};
// Example: {104, 2, 10, 0x3AB4, 0, 14} takes ten 16-bit values at record offsets 104 to 122 and
// puts the low 14 bits of each into 0x3AB4 to 0x3AD8. Rows naming the same register must use
// separate bits, because program_ah ORs them together.
constexpr AHField kAHFields[] = {
    {4, 1, 1, 0x393C, 0, 4},     {5, 2, 1, 0x3940, 0, 16},    {7, 1, 1, 0x3944, 0, 3},     {8, 1, 1, 0x3944, 3, 3},
    {12, 4, 1, 0x3948, 0, 32},   {16, 1, 70, 0x3958, 0, 4},   {86, 1, 1, 0x3AB0, 0, 2},    {87, 1, 1, 0x3AB0, 2, 2},
    {88, 1, 16, 0x3A70, 0, 4},   {104, 2, 10, 0x3AB4, 0, 14}, {124, 2, 11, 0x3ADC, 0, 13}, {148, 4, 10, 0x3B08, 0, 24},
    {188, 2, 11, 0x3B30, 0, 11}, {212, 4, 10, 0x3B5C, 0, 25}, {252, 4, 10, 0x3B84, 0, 25}, {292, 2, 11, 0x3BAC, 0, 11},
    {314, 1, 1, 0x3BD8, 0, 8},   {315, 1, 1, 0x3BD8, 8, 6},   {316, 1, 1, 0x3BDC, 0, 7},   {317, 1, 1, 0x3BDC, 7, 6},
    {318, 2, 1, 0x3BF4, 0, 9},   {320, 1, 1, 0x3BF4, 9, 7},   {321, 1, 1, 0x3BF4, 16, 7},  {322, 2, 1, 0x3BF8, 0, 11},
    {324, 1, 1, 0x3938, 0, 8},   {326, 2, 1, 0x3954, 0, 16},  {328, 2, 1, 0x3954, 16, 16}, {332, 4, 1, 0x3BE4, 0, 32},
    {336, 4, 1, 0x3BE0, 0, 32},  {340, 4, 1, 0x3BEC, 0, 32},  {344, 4, 1, 0x3BE8, 0, 32},  {348, 2, 1, 0x3BF0, 0, 8},
    {350, 2, 1, 0x3BF0, 8, 9},   {352, 1, 1, 0x3BFC, 0, 4},   {353, 1, 1, 0x3BFC, 4, 4},   {354, 1, 1, 0x3BFC, 8, 4},
    {355, 1, 1, 0x3BFC, 12, 4},  {356, 1, 1, 0x3BFC, 16, 5},  {357, 1, 1, 0x394C, 0, 1},   {360, 4, 1, 0x394C, 1, 20},
    {364, 1, 1, 0x394C, 21, 8},  {366, 2, 1, 0x3950, 0, 16},  {368, 2, 1, 0x3950, 16, 16},
};

constexpr uint16_t kTuningA[44] = {32768, 31539, 30310, 28672, 27443, 26214, 24986, 23347, 22118, 20890, 19251,
                                   18022, 16794, 15155, 13926, 12698, 11469, 9830,  8602,  7373,  5734,  4506,
                                   3277,  1638,  410,   31949, 30720, 29082, 27853, 26624, 24986, 23757, 22528,
                                   20890, 19661, 18432, 17203, 15565, 14336, 13107, 11469, 10240, 9011,  7373};

// Width 32 has its own case because shifting a 32-bit value by 32 is undefined.
uint32_t mask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

}  // namespace

// Only stores the record; the registers change when program_ah next runs. The caller must supply
// all kAHConfigBytes, and a refused record leaves the previous configuration in place.
uint32_t UPBlock_PCC2DBlm_v5::set_ah_config(const uint8_t* r) {
    if (at<uint32_t>(r, 0) != 1) return version1() ? kBadArgument : kUnsupported;
    memcpy(ahConfig_, r, kAHConfigBytes);
    ahPresent_ = true;
    return 0;
}

uint32_t UPBlock_PCC2DBlm_v5::set_ah_mode(uint32_t v) {
    // Bit 1 means a nonzero mode and bit 2 means mode 2, so modes 0, 1 and 2 give 0, 2 and 6. The
    // logging bits 0 and 3 are kept.
    ahFlags_ = uint8_t((ahFlags_ & ~6u) | (v ? 2 : 0) | (v == 2 ? 4 : 0));
    return 0;
}

uint32_t UPBlock_PCC2DBlm_v5::set_log_enable(bool output, bool on) {
    // With the mode at 0 or no configuration stored, the request changes nothing yet still reports
    // success.
    if (!(ahFlags_ & 2) || !ahPresent_) return 0;
    const uint8_t bit = output ? 8 : 1;
    const bool was = ahFlags_ & bit;
    ahFlags_ = uint8_t(on ? ahFlags_ | bit : ahFlags_ & ~bit);
    // Only a real change marks the block dirty, so repeating the current setting causes no
    // reprogramming.
    if (was != on) dirty_ |= output ? kDirtyOutputLog : kDirtyStatsLog;
    return 0;
}

uint32_t UPBlock_PCC2DBlm_v5::set_output_freq(uint32_t value) {
    if (!(ahFlags_ & 2) || !ahPresent_) return 0;
    if (ahFlags_ & 8) {
        GLB_LOG("%s: Cannot change log frequency while logging\n", "ah_output_log_freq");
        return 0;
    }
    ahFreq_ = uint8_t(value);
    return 0;
}

// The configuration's registers (each written whole from its fields) and
// the built-in tuning.
void UPBlock_PCC2DBlm_v5::program_ah(CorvaneRegisterStream* stream) {
    if (ahPresent_) {
        struct Word {
            // Holds one entry per distinct register; kAHFields yields 193 values in total, so 256
            // entries suffice. Recheck this bound when adding rows.
            uint32_t reg, value;
        } words[256];
        uint32_t n = 0;
        // Version 1 drops the fields from offset 357 up, so registers such as 0x394C and 0x3950
        // are not written there.
        for (const AHField& f : kAHFields)
            for (uint32_t i = 0; i < f.count && !(version1() && f.offset >= 357); ++i) {
                // Cleared first because the copy fills just 1, 2 or 4 of its bytes.
                uint32_t v = 0;
                memcpy(&v, ahConfig_ + f.offset + f.bytes * i, f.bytes);
                const uint32_t reg = f.reg + 4 * i;
                uint32_t k = 0;
                while (k < n && words[k].reg != reg) ++k;
                // Fields sharing a register are gathered into one word first; writing them one by
                // one would erase the bits of the earlier ones.
                if (k == n) words[n++] = {reg, 0};
                words[k].value |= (v & mask(f.width)) << f.shift;
            }
        // Zero in both fields of 0x3950 selects a derived value: one more than the larger of the
        // fields at 348 and 350, placed in both halves. With 100 and 150, half is 151 and the
        // register gets 0x00970097.
        if (!version1() && !at<uint16_t>(ahConfig_, 366) && !at<uint16_t>(ahConfig_, 368)) {
            const uint32_t a = at<uint16_t>(ahConfig_, 348), b = at<uint16_t>(ahConfig_, 350);
            const uint32_t half = (1 + (a > b ? a : b)) & 0xFFFF;
            for (uint32_t k = 0; k < n; ++k)
                if (words[k].reg == 0x3950) words[k].value = half | half << 16;
        }
        for (uint32_t k = 0; k < n; ++k) mcpu_write(stream, words[k].reg, words[k].value);
    }
    // The built-in tuning does not depend on the host's configuration and is written even when
    // none is stored.
    if (!ahTuning_) return;
    mcpu_write(stream, 0x3C70, 0x1FFFFF);
    mcpu_write(stream, 0x3C74, 28);
    mcpu_write(stream, 0x3C78, 1311);
    // All 70 registers are written; the 26 past the end of the table are zeroed so that no old
    // value remains.
    for (uint32_t i = 0; i < 70; ++i) mcpu_write(stream, 0x3C7C + 4 * i, i < 44 ? kTuningA[i] : 0);
    mcpu_write(stream, 0x3D98, 0x6F8C0000);
    mcpu_write(stream, 0x3D94, 0x6F8C0000);
    mcpu_write(stream, 0x3D9C, 16384);
    uint32_t words[64];
    for (uint32_t i = 0; i < 512; ++i) {
        // Entries have a floor of 440: entries 0 to 439 hold 440, while entry 500 holds 501. Each
        // word packs two, the even one in the low half.
        auto entry = [](uint32_t k) { return (k + 1 > 440 ? k + 1 : 440u) & 0x3FF; };
        words[i % 64] = entry(2 * i) | entry(2 * i + 1) << 16;
        // Sends each full batch of 64 words, the first to 0x294000 and the second to 0x294100.
        // These go straight to the stream, not through the microcontroller's window.
        if (i % 64 == 63) stream->write(0x294000 + 4 * (i - 63), words, 64);
    }
}

bool UPBlock_PCC2DBlm_v5::ensure_rings() {
    // Each ring is allocated once and kept, so after a failure a later call retries only the
    // missing ones. Callers drop their sample when this returns false.
    if (!stats_) stats_ = static_cast<uint8_t*>(calloc(kStatsRecords, kStatsBytes));
    if (!outputs_) outputs_ = static_cast<uint8_t*>(calloc(kOutputRecords, kOutputBytes));
    if (!power_) power_ = static_cast<uint8_t*>(calloc(kPowerRecords, kPowerRecordBytes));
    return stats_ && outputs_ && power_;
}

void UPBlock_PCC2DBlm_v5::stats_sample(CorvaneRegisterStream* stream, uint32_t value) {
    if (!ensure_rings()) return;
    const uint32_t b = version1() ? 0x290714 : 0x291690;  // version 1's stats registers
    uint32_t r[8] = {(stream->read(b) & 0xFFFF) | (stream->read(b + 4) & 0xFFFF) << 16, value};
    for (uint32_t i = 0; i < 4; ++i) r[2 + i] = stream->read(b + 8 + 4 * i) & 0xFFFF;
    r[6] = (stream->read(b + 0x18) & 0xFFFF) | (stream->read(b + 0x1C) & 0xFFFF) << 16;
    r[7] = 0;
    memcpy(stats_ + statsIndex_ * kStatsBytes, r, kStatsBytes);
    // Once wrapped, all records are valid and the index points at the oldest, which is what
    // populate_ah_logs relies on.
    if (++statsIndex_ == kStatsRecords) statsIndex_ = 0, statsWrapped_ = true;
}

void UPBlock_PCC2DBlm_v5::double_buffer(CorvaneRegisterStream* stream, uint32_t code) {
    if (code != 11) {
        GLB_LOG("%s: something is wrong with doubleBuffer\n", "m3_event_callback_gated");
        return;
    }
    if (!ensure_rings()) return;
    // Bit 1 selects the buffer, bits 2 and 3 are the two full flags, bits 4 to 7 the entry size in
    // words and bits 8 to 17 the entry count. Status 0xA3A therefore means ten 3-word entries in
    // the second buffer, at 0x52E4.
    const uint32_t status = mcpu_read(stream, 0x42E0);
    const uint32_t size = status >> 4 & 15, count = status >> 8 & 0x3FF;
    const bool b = status & 2;
    const uint32_t full = b ? 8 : 4;
    if (size != 3 || !(status & full)) {
        GLB_LOG("%s: doubleBuffer error: 0x%x, EntrySize=%d\n", "m3_event_callback_gated", status, int(size));
        mcpu_write(stream, 0x42E0, 0);
        return;
    }
    const uint32_t base = b ? 0x52E4 : 0x42E4;
    for (uint32_t e = 0; e < count; ++e) {
        const uint32_t w0 = mcpu_read(stream, base + 12 * e), w1 = mcpu_read(stream, base + 4 + 12 * e),
                       w2 = mcpu_read(stream, base + 8 + 12 * e);
        // The third word is unpacked into bits 0 to 7, 16 to 21 and 22 to 27, making a 20-byte
        // record from a 12-byte entry.
        const uint32_t rec[5] = {w0, w1, w2 & 0xFF, w2 >> 16 & 0x3F, w2 >> 22 & 0x3F};
        memcpy(outputs_ + outputsIndex_ * kOutputBytes, rec, kOutputBytes);
        if (++outputsIndex_ == kOutputRecords) outputsIndex_ = 0, outputsWrapped_ = true;
    }
    // Only this buffer's full flag is cleared, and only after its entries are copied: 0xA3A
    // becomes 0xA32.
    mcpu_write(stream, 0x42E0, status & ~full);
}

void UPBlock_PCC2DBlm_v5::power_sample(CorvaneRegisterStream* stream, bool final) {
    if (!ensure_rings()) return;
    uint32_t c[18];
    for (uint32_t i = 0; i < 18; ++i) c[i] = mcpu_read(stream, 0x62E4 + 4 * i);
    mcpu_write(stream, 0x632C, 0);
    auto reg = [&](uint32_t r) { return c[(r - 0x62E4) / 4]; };
    // Each pair is the low word's register, then the high word's.
    static const uint32_t kPairs[5][2] = {
        {0x6300, 0x62FC}, {0x6310, 0x630C}, {0x6308, 0x6304}, {0x6318, 0x6314}, {0x6320, 0x631C}};
    uint64_t sums[5];
    // Adds the current counters to the saved totals without storing the result, so repeated
    // samples do not count the same energy twice.
    for (int i = 0; i < 5; ++i) sums[i] = powerTotals_[i] + (uint64_t(reg(kPairs[i][1])) << 32 | reg(kPairs[i][0]));
    host_->power_data(sums[3], sums[1], sums[0], sums[4], sums[2]);
    // The last sample folds the counters into the saved totals for later samples to build on, and
    // adds no log record.
    if (final) {
        memcpy(powerTotals_, sums, sizeof sums);
        return;
    }
    const uint32_t rec[8] = {reg(0x62EC), reg(0x62F0), reg(0x62E4), reg(0x62E8),
                             reg(0x62F4), reg(0x62F8), reg(0x6328), reg(0x6324)};
    memcpy(power_ + powerHead_ * kPowerRecordBytes, rec, kPowerRecordBytes);
    powerHead_ = (powerHead_ + 1) % kPowerRecords;
    // Equal head and tail mean empty, so a full ring drops its oldest record and holds at most
    // 499.
    if (powerHead_ == powerTail_) powerTail_ = (powerTail_ + 1) % kPowerRecords;
}

uint32_t UPBlock_PCC2DBlm_v5::populate_ah_logs(const uint8_t* r, void* buffer, uint32_t length) {
    if (at<uint32_t>(r, 0) != 1 || at<uint32_t>(r, 12) != length || !buffer) return kBadArgument;
    const uint32_t type = at<uint32_t>(r, 8);
    if (type > 1) {
        GLB_LOG("%s: unknown log type\n", "populate_ah_logs");
        return kBadArgument;
    }
    const bool outputs = type == 1;
    const char* name = outputs ? "print_ah_final_outputs" : "print_ah_throttling_stats";
    // The log must be stopped through set_log_enable before it can be read.
    if (ahFlags_ & (outputs ? 8 : 1)) {
        GLB_LOG(outputs ? "%s: please stop outputs logging first\n" : "%s: please stop stats logging first\n", name);
        return kUnsupported;
    }
    uint32_t& index = outputs ? outputsIndex_ : statsIndex_;
    bool& wrapped = outputs ? outputsWrapped_ : statsWrapped_;
    const uint8_t* ring = outputs ? outputs_ : stats_;
    const uint32_t records = outputs ? kOutputRecords : kStatsRecords, size = outputs ? kOutputBytes : kStatsBytes;
    if (!ring || (!index && !wrapped)) {
        GLB_LOG(outputs ? "%s: no outputs to be printed\n" : "%s: no stats to be printed\n", name);
        return kUnsupported;
    }
    // After a wrap the oldest record comes first: with 140 stats records and index 5, the order is
    // 5 to 139, then 0 to 4.
    const uint32_t n = wrapped ? records : index, first = wrapped ? index : 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t k = 0; k < n && (k + 1) * size <= length; ++k)
        memcpy(out + k * size, ring + ((first + k) % records) * size, size);
    // Reading consumes the log; these are references, so the chosen log's own members are reset.
    index = 0, wrapped = false;
    return 0;
}

uint32_t UPBlock_PCC2DBlm_v5::read_power_log(const uint8_t* r, void* buffer, uint32_t length) {
    if (at<uint32_t>(r, 0) != 1) {
        GLB_LOG("Block version incorrect \n");
        return kRefused;
    }
    if (!buffer || length < kPowerLogBuffer) {
        GLB_LOG("Buffer size insufficient to retrieve power log data");
        return kRefused;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // Adding kPowerRecords keeps the difference from going negative: head 3 and tail 498 give 5
    // records. The most possible, 499, takes 4 + 28 * 499 = 13976 bytes, within the required
    // buffer.
    const uint32_t n = power_ ? (powerHead_ + kPowerRecords - powerTail_) % kPowerRecords : 0;
    memcpy(out, &n, 4);
    for (uint32_t k = 0; k < n; ++k)
        memcpy(out + 4 + 28 * k, power_ + ((powerTail_ + k) % kPowerRecords) * kPowerRecordBytes, 28);
    powerTail_ = (powerTail_ + n) % kPowerRecords;
    return 0;
}

// The microcontroller copies the levels on request; the host's buffer
// must hold the count and every zone's value.
uint32_t UPBlock_PCC2DBlm_v5::read_zones(const uint8_t* r, void* buffer, uint32_t length) {
    if (!running_) return kNotNow;
    // The zone read-out uses the same status word and data area as double_buffer, so it is refused
    // while adaptive headroom is on.
    if (ahFlags_ & 2) return 0x80000100u;
    if (at<uint32_t>(r, 0) != 1) return kUnsupported;
    const uint32_t n = rows_ * cols_;
    // The sum is done in 64 bits so a large zone count cannot wrap past the check. For example,
    // 2400 zones need 4802 bytes.
    if (!buffer || !length || at<uint32_t>(r, 8) != length || (uint64_t(n) + 1) * 2 > length) return kRefused;
    CorvaneRegisterStream* now = host_->immediate_stream();
    if (!now) return kRefused;
    auto* out = static_cast<uint8_t*>(buffer);
    memset(out, 0, length);
    const uint16_t count = uint16_t(n);
    memcpy(out, &count, 2);
    // Writing 1 requests the copy and the word reading 0 signals completion; the wait is ten
    // sleeps of 10 ms at most.
    mcpu_write(now, 0x42E0, 1);
    int polls = 0;
    while (mcpu_read(now, 0x42E0) && polls < 10) {
        host_->sleep_ms(10);
        ++polls;
    }
    if (mcpu_read(now, 0x42E0)) return 0x8000000Fu;
    for (uint32_t i = 0; i < n; ++i) {
        // Each word carries two levels, the even zone in the low half. Levels are byte-swapped for
        // the host, 0x1234 becoming 0x3412, but the leading count is not.
        const uint32_t w = mcpu_read(now, 0x42E4 + 4 * (i / 2));
        const uint16_t v = uint16_t(i & 1 ? w >> 16 : w);
        const uint16_t swapped = uint16_t(v << 8 | v >> 8);
        memcpy(out + 2 + 2 * i, &swapped, 2);
    }
    return 0;
}

}  // namespace GLB
