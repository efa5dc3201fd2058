/*
 * Checks what a host receives from a streaming rear camera and describes each delivery in one line
 * of text. Start times of sensor frames are collected first, because a metadata buffer's time code
 * is matched to the nearest of them. Metadata must come before its picture: it stores the frame
 * number by which the picture check tells a fresh picture from a repeated one. The phase detection
 * record needs no stored state; it is located, summarised and then tested field by field.
 */
#include "sim/host/zizazoz_rear_pictures.h"

#include <algorithm>
#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The first line of `lines` lines of `width` bytes whose bytes are all the
// fill, or `lines` when every one was written.
uint32_t unwritten_line(const uint8_t* p, uint32_t width, uint32_t lines, uint8_t fill) {
    for (uint32_t y = 0; y < lines; ++y) {
        const uint8_t* l = p + size_t{y} * width;
        if (std::all_of(l, l + width, [fill](uint8_t v) { return v == fill; })) return y;
    }
    return lines;
}
}  // namespace

int64_t ZizazozRearPictureCheck::sensor_frame_at(uint64_t time_us) const {
    int64_t best = -1;
    uint64_t distance = UINT64_MAX;
    for (size_t i = 0; i < starts_.size(); ++i) {
        const uint64_t d = starts_[i] > time_us ? starts_[i] - time_us : time_us - starts_[i];
        // The strict comparison gives a tie to the earlier frame. With starts 0 and 33000, time
        // 20000 lies 13000 from the second and returns 1.
        if (d < distance) distance = d, best = static_cast<int64_t>(i);
    }
    return best;
}

bool ZizazozRearPictureCheck::metadata(const uint8_t* b, size_t bytes, std::string* line) {
    if (bytes < kMetaHeaderBytes) {
        *line = host_format("rear metadata of %zu bytes: shorter than its header", bytes);
        return false;
    }
    const uint32_t format = b[0] | b[1] << 8, frame = get32(b + 12), count = get32(b + 16), first = get32(b + 20);
    // The first buffer may carry any number. The sum is made in 64 bits, so 0 after 0xFFFFFFFF
    // does not count as the next frame.
    const bool next = last_meta_ < 0 || frame == static_cast<uint64_t>(last_meta_) + 1;
    *line = host_format("rear metadata: frame %u, format 0x%04x, %u sections, section 0 at %u", frame, format, count,
                        first);
    // Stored even after a gap, so one lost frame fails one delivery and not all that follow.
    last_meta_ = frame;
    bool consecutive = true;
    // The length test must precede the read of the rate, and a zero rate is refused here because
    // it is the divisor below.
    if (first == kMetaHeaderBytes && bytes >= size_t{first} + kTimestampHzAt + 4 && get32(b + first + kTimestampHzAt)) {
        uint64_t code;
        std::memcpy(&code, b + kTimeCodeAt, sizeof code);
        // The rate becomes ticks per microsecond: at 24000000 Hz, a code of 2400000 is divided by
        // 24 and gives 100000 µs.
        const uint64_t us = code / (get32(b + first + kTimestampHzAt) / 1000000.0);
        const int64_t sensor = sensor_frame_at(us);
        *line += host_format(", sensor frame %lld", static_cast<long long>(sensor));
        // -1 means that no sensor frame start was recorded, which fails. Otherwise the index must
        // follow the previous one, so a repeated index fails as well as a skipped one.
        consecutive = sensor >= 0 && (last_sensor_ < 0 || sensor == last_sensor_ + 1);
        last_sensor_ = sensor;
    } else {
        *line += ", no time code rate";
        consecutive = false;
    }
    bool af_ok = true;
    const uint32_t af = bytes >= 20 + 4 * kAfSection + 4 ? get32(b + 20 + 4 * kAfSection) : 0;
    if (af) {
        // Testing af < bytes first keeps the unsigned subtraction from wrapping.
        af_ok = af >= kMetaHeaderBytes && af < bytes && bytes - af >= kAfSectionBytes;
        const int32_t mode = af_ok ? static_cast<int32_t>(get32(b + af + kFocusModeAt)) : -1;
        af_ok = af_ok && mode >= 0 && mode <= 8;
        *line +=
            af_ok ? host_format(", af mode %d", mode) : std::string(", AF section outside the buffer or mode unknown");
        if (af_ok) {
            *line += host_format(", lens %u moving %u completed 0x%x", get16(b + af + kAfLensPositionAt),
                                 get16(b + af + kAfLensMovingAt), get32(b + af + kAfCompletedAt));
            // This count hides the section count of the same name, which the final test reads
            // again outside this block.
            const uint32_t reported = get16(b + af + kAfReportedAt), count = get32(b + af + kAfHistoryCountAt);
            *line += host_format(", reported %u, history %u from %u", reported, count,
                                 get16(b + af + kAfHistoryPositionsAt));
            if (reported > 255 && reported != 0xFFFF) *line += " (the reported position is no lens position)";
            if (count > 256) *line += " (a scan history past its 256 entries)";
            af_ok = (reported <= 255 || reported == 0xFFFF) && count <= 256;
        }
    }
    const bool ok =
        format == kMetaFormat && count == kMetaSections && first == kMetaHeaderBytes && next && consecutive && af_ok;
    if (!next) *line += " (frames must rise by one)";
    if (!consecutive) *line += " (a sensor frame was missed)";
    return ok;
}

const uint8_t* ZizazozRearPictureCheck::pdaf_record(const uint8_t* b, size_t bytes) {
    if (bytes < kMetaHeaderBytes) return nullptr;
    const uint32_t at = get32(b + 20 + 4 * kPdafSection);
    // An absent section has offset 0 and fails the first test. The record ends at 72 + 25912 =
    // 25984 in a section of 32840 bytes, so a returned pointer has the whole record behind it; it
    // points into the caller's buffer and lives no longer than that.
    if (at < kMetaHeaderBytes || at > bytes || bytes - at < kPdafSectionBytes) return nullptr;
    const uint8_t* r = b + at + kPdafRecordAt;
    return (r[0] | r[1] << 8) == kPdafVersion ? r : nullptr;
}

// The caller must pass a whole record, such as pdaf_record returns, since the fields are read at
// fixed offsets.
bool ZizazozRearPictureCheck::pdaf_summary(const uint8_t* r, std::string* line) {
    constexpr uint32_t kRegions = 4112 + 964, kRegionBytes = 1048, kTiles = 128, kHistory = 288;
    const uint32_t index = r[19740] | r[19741] << 8, entries = r[19742] | r[19743] << 8;
    *line = host_format("pdaf record: result %u, lens %u", get32(r + kPdafFrameAt), r[26] | r[27] << 8);
    bool ok = index < kHistory && entries <= kHistory;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint8_t* g = r + kRegions + kRegionBytes * k;
        // Columns sit in bits 0-5 and rows in bits 16-21, so a word of 0x00080010 is 16 columns by
        // 8 rows, exactly 128 tiles.
        const uint32_t word = get32(g + 10), cols = word & 63, rows = word >> 16 & 63;
        if (!(g[0] & 1)) continue;
        uint32_t valid = 0;
        // The two fields can name up to 63 x 63 tiles, so the kTiles bound keeps the reads inside
        // the region record.
        for (uint32_t t = 0; t < cols * rows && t < kTiles; ++t) valid += (g[16 + 8 * t + 4] & 0x20) != 0;
        *line += host_format(", region %u: %u x %u tiles (%u valid)", k, cols, rows, valid);
        ok = ok && cols * rows <= kTiles;
    }
    if (!ok) *line += host_format(" (history index %u, %u entries, or a region past its tiles)", index, entries);
    const std::string faults = pdaf_faults(r);
    *line += host_format(", tag %u, history %u of %u, map %u x %u", get32(r + 4), index, entries, get16(r + 19752),
                         get16(r + 19754));
    if (!faults.empty()) *line += " (" + faults + ")";
    return ok && faults.empty();
}

// The fields the summary does not name, each as the record's layout fixes
// it: both blocks describe one frame (the same frame and output records,
// which with their states are also the newest history entry),
// the test tag is a zero-extended 32-bit word, the history ring counts up
// from its start at 287, the map fits its 6144 bytes, and every region's
// unused tiles and zero bytes stay zero.
std::string ZizazozRearPictureCheck::pdaf_faults(const uint8_t* r) {
    constexpr uint32_t kFlow = 12, kCorr = 4112, kFrameBytes = 164, kOutputAt = 164, kOutputBytes = 16;
    constexpr uint32_t kHistory = 288, kMapData = 6144, kRegionBytes = 1048, kTiles = 128, kStateAt = 180,
                       kHistoryAt = 8220, kEntryBytes = 40;
    constexpr uint32_t kFlowRegions = kFlow + 956, kCorrRegions = kCorr + 964, kFlowStats = kFlow + 188,
                       kCorrStats = kCorr + 196;
    std::string f;
    auto fault = [&](const std::string& s) { f += (f.empty() ? "WRONG: " : "; ") + s; };
    if (std::memcmp(r + kFlow, r + kCorr, kFrameBytes) != 0) fault("the blocks' frame records differ");
    if (std::memcmp(r + kFlow + kOutputAt, r + kCorr + kOutputAt, kOutputBytes) != 0)
        fault("the blocks' output records differ");
    if (get32(r + 8) != 0) fault("test tag past 32 bits");
    const uint32_t index = get16(r + 19740), entries = get16(r + 19742);
    // Until the ring is full the newest index follows from the count: 5 entries give index 4, none
    // gives 287. With a full ring this test accepts any index.
    if (entries < kHistory && index != (entries ? entries - 1 : kHistory - 1))
        fault(host_format("history index %u after %u entries", index, entries));
    // The newest history entry is this record's own output and states.
    const uint8_t* newest = r + kHistoryAt + kEntryBytes * (index < kHistory ? index : 0);
    // The 40 bytes of an entry are 16 of output, 8 of the flow block's state and 16 of the
    // correlation block's. With no entries there is nothing to compare.
    if (entries && (std::memcmp(newest, r + kFlow + kOutputAt, kOutputBytes) != 0 ||
                    std::memcmp(newest + 16, r + kFlow + kStateAt, 8) != 0 ||
                    std::memcmp(newest + 24, r + kCorr + kStateAt, 16) != 0))
        fault(host_format("history entry %u is not this frame's", index));
    const uint32_t cols = get16(r + 19752), rows = get16(r + 19754), stride = get16(r + 19756);
    // Taking the larger of columns and stride also covers a stride smaller than its row.
    if (uint64_t{rows} * std::max(cols, stride) > kMapData)
        fault(host_format("map %u x %u stride %u", cols, rows, stride));
    if (r[kFlowStats + 747] || r[kCorrStats + 747]) fault("stats byte 747");
    for (const uint32_t at : {kFlowRegions, kCorrRegions})
        for (uint32_t k = 0; k < 3; ++k) {
            const uint8_t* g = r + at + kRegionBytes * k;
            // The enable bit is not consulted, so disabled regions must keep their unused tiles
            // zero too.
            const uint32_t word = get32(g + 10), used = std::min((word & 63) * (word >> 16 & 63), kTiles);
            bool clean = (g[1] & 0xF0) == 0 && g[1046] == 0 && g[1047] == 0;
            for (uint32_t t = 0; t < kTiles; ++t) {
                const uint8_t* w = g + 16 + 8 * t;
                clean = clean && w[7] == 0 && (t < used || (get32(w) == 0 && get32(w + 4) == 0));
            }
            if (!clean) fault(host_format("region record at %u", at + kRegionBytes * k));
        }
    return f;
}

bool ZizazozRearPictureCheck::picture(const uint8_t* const planes[], const uint32_t plane_bytes[], uint32_t count,
                                      uint8_t fill, std::string* line) {
    *line = host_format("rear picture: frame %lld, %u plane(s)", static_cast<long long>(last_meta_), count);
    // Larger planes pass. The count is tested first so that plane_bytes is not read past its end.
    if (count != 2 || plane_bytes[0] < kLumaBytes || plane_bytes[1] < kChromaBytes) {
        *line += host_format(" of %u+%u bytes: not a %u x %u 4:2:0 picture", count ? plane_bytes[0] : 0,
                             count > 1 ? plane_bytes[1] : 0, kWidth, kHeight);
        return false;
    }
    // One picture a frame, each after its own metadata.
    const bool fresh = last_meta_ >= 0 && last_meta_ != last_picture_;
    // This comes after the early return, so a delivery with wrong planes does not use up the
    // frame's one fresh picture.
    last_picture_ = last_meta_;
    const uint32_t luma = unwritten_line(planes[0], kWidth, kHeight, fill),
                   chroma = unwritten_line(planes[1], kWidth, kHeight / 2, fill);
    if (luma < kHeight) *line += host_format(", luma line %u never written", luma);
    if (chroma < kHeight / 2) *line += host_format(", chroma line %u never written", chroma);
    if (!fresh) *line += ", not after its own frame's metadata";
    // Counts pictures with large enough planes, including those that fail the tests on lines or
    // order.
    ++pictures_;
    return luma == kHeight && chroma == kHeight / 2 && fresh;
}

}  // namespace sim
