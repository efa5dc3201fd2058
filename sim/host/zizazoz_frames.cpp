/*
 * Judges the metadata, statistics and raw buffers a camera delivers, and describes each in text.
 * host_metadata() checks the header and then passes the buffer to one helper per section, which
 * appends to the same line and returns its own verdict. The checks lean on state kept between
 * frames: the last live and replayed numbers, the last sync tag, the exposures the sensor applied
 * and the mode values sent earlier. expect_replay() has to load a recording before its replayed
 * buffers arrive, because raw() and replayed_exposure() compare against it.
 */
#include "sim/host/zizazoz_frames.h"

#include <algorithm>
#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {
// Copies the word because section offsets come from the buffer itself and need not be aligned.
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The statistics header's fields (its own layout).
constexpr uint32_t kTotal = 0, kAwbSize = 36, kAwbEnable = 140, kAwbActive = 166, kHeaderBytes = 16488;
constexpr uint32_t kRowSum = 168, kRowSumHeight = 170, kColorHist = 172, kHist = 174, kHist1 = 180, kMiscOffset = 16272,
                   kColSum = 16402, kColSumWidth = 16404, kHist0B = 16408;
constexpr uint32_t kLanding = 4544, kSlot = 96, kWindows = 8;
constexpr uint32_t kTileRegionW = 188, kTileRegionH = 190, kTilesAcross = 192, kTilesDown = 194, kTileX = 196,
                   kTileY = 198, kTileOffset = 16288, kTileSize = 16292, kTileRecord = 64;
}  // namespace

// A buffer too short for a header, or one with no statistics section, counts as nothing to check
// and passes without a line.
bool ZizazozFrameCheck::stats(const uint8_t* b, size_t bytes, std::vector<std::string>* lines) const {
    if (bytes < kMetaHeaderBytes) return true;
    const uint32_t frame = get32(b + 12), at = get32(b + 20 + 4 * kStatsSection);
    if (!at) return true;
    // The offset is compared with the size before the subtraction, which would otherwise wrap to a
    // huge unsigned value and seem to leave room.
    if (at % 64 || at >= bytes || bytes - at < kHeaderBytes) {
        lines->push_back(
            host_format("stats: frame %u: section at %u, no room for a header in %zu bytes", frame, at, bytes));
        return false;
    }
    const uint8_t* h = b + at;
    const uint32_t total = get32(h + kTotal);
    std::string line = host_format("stats: frame %u: section at %u, size %u", frame, at, total);
    if (total < kHeaderBytes || total > bytes - at) {
        lines->push_back(line + ": past the buffer");
        return false;
    }
    // The window sums lie behind a run of optional blocks, so their place is found by adding the
    // size of each block that is switched on. With a start of 20000 and only the kHist block on,
    // the slots begin at 20000 + 3072 + 4544 = 27616, and window 2's at 27616 + 192 = 27808.
    uint32_t slot = get32(h + kMiscOffset);
    if (get16(h + kRowSum)) slot += get16(h + kRowSumHeight);
    if (get16(h + kColSum)) slot += get16(h + kColSumWidth);
    if (get16(h + kColorHist)) slot += 16384;
    if (get16(h + kHist)) slot += 3072;
    if (get16(h + kHist0B)) slot += 3072;
    if (get16(h + kHist1)) slot += 4096;
    slot += kLanding;
    line += host_format(", awb active %u, awb windows", h[kAwbActive]);
    bool ok = true;
    // Held apart so that the header's line, which is still growing, can go out ahead of the window
    // sums.
    std::vector<std::string> sums;
    for (uint32_t i = 0; i < kWindows; ++i) {
        // Windows that are off keep their slot: the position goes by index, not by the number of
        // windows enabled.
        if (!h[kAwbEnable + i]) continue;
        const uint32_t size = get32(h + kAwbSize + 4 * i);
        line += host_format(" %u:(%u << 16) | %u", i, size >> 16, size & 0xFFFF);
        const uint32_t s = slot + kSlot * i;
        // One slot out of range fails the check, but the loop goes on so that the other windows
        // are still reported.
        if (s + kSlot > total) {
            ok = false;
            sums.push_back(host_format("stats: frame %u awb[%u] slot at %u past the statistics", frame, i, s));
            continue;
        }
        sums.push_back(host_format("stats: frame %u awb[%u] R %u G %u B %u N %u", frame, i, get32(h + s),
                                   get32(h + s + 16), get32(h + s + 32), get32(h + s + 48)));
    }
    // The tile grid, one 64-byte record a tile, inside the statistics.
    const uint32_t across = get16(h + kTilesAcross), down = get16(h + kTilesDown), tiles = get32(h + kTileOffset);
    // Widened before multiplying, as two 16-bit counts times 64 can exceed 32 bits. A 16 x 12 grid
    // takes 192 x 64 = 12288 bytes.
    const uint64_t tile_bytes = uint64_t{across} * down * kTileRecord;
    if (tile_bytes)
        line += host_format("; tiles %u x %u of %u x %u at (%u, %u), offset %u", across, down, get16(h + kTileRegionW),
                            get16(h + kTileRegionH), get16(h + kTileX), get16(h + kTileY), tiles);
    // The grid has to start behind the header, end within the statistics and fit the size the
    // header states for it; an empty grid skips all three tests.
    if (tile_bytes && (tiles < kHeaderBytes || tiles + tile_bytes > total || tile_bytes > get32(h + kTileSize))) {
        line += ": past the statistics";
        ok = false;
    }
    lines->push_back(line);
    lines->insert(lines->end(), sums.begin(), sums.end());
    return ok;
}

// The length test comes first and covers the header and section 0's rate when that section starts
// right behind the header; the reads of the header's words below depend on it.
bool ZizazozFrameCheck::host_metadata(const uint8_t* b, size_t bytes, std::string* line) {
    if (bytes < kMetaHeaderBytes + kRateAt + 4) {
        *line = host_format("host metadata of %zu bytes: shorter than its header and section 0", bytes);
        return false;
    }
    const uint16_t format = static_cast<uint16_t>(b[0] | b[1] << 8);
    const uint32_t frame = get32(b + 12), count = get32(b + 16), first = get32(b + 20);
    // An offset that leaves no room for the rate reads as rate 0, so a bad buffer is still
    // described instead of being read past its end.
    const uint32_t rate = first < bytes - kRateAt - 4 ? get32(b + first + kRateAt) : 0;
    uint32_t last = first;
    // Sections have to lie in table order: the first right behind the header, and each later one
    // that is present strictly after the one before. Zero offsets are absent sections and are
    // skipped, so 276, 0, 800, 900 rises, while 276, 800, 700 fails at 700.
    bool rising = first == kMetaHeaderBytes;
    for (uint32_t n = 1; n < kMetaSections && rising; ++n) {
        const uint32_t at = get32(b + 20 + 4 * n);
        if (!at) continue;
        rising = at > last && at < bytes;
        last = at;
    }
    const bool replay = first < bytes - kReplayWordAt - 4 && get32(b + first + kReplayWordAt) == 1;
    // A replay numbers its frames from its own start; its records name the
    // recording's exposure and sync word, not the sensor's.
    const int64_t before = replay ? last_replayed_ : last_meta_;
    // The number due is the one after the last, passing over those listed in stills_ for live
    // frames. After frame 10, with 11 and 12 listed, 13 is due.
    int64_t after = before + 1;
    while (!replay && stills_.count(static_cast<uint32_t>(after))) ++after;
    // With no frame seen yet the earlier number is negative, and whichever number comes first is
    // accepted as the start.
    const bool next = before < 0 || frame == static_cast<uint64_t>(after);
    *line = host_format("host metadata: %sframe %u, format 0x%04x, %u sections, section 0 at %u, rate %u",
                        replay ? "replayed " : "", frame, format, count, first, rate);
    (replay ? last_replayed_ : last_meta_) = frame;
    // Counted before the helpers run, so a record that fails a check below is still included.
    ++metadata_;
    if (replay) ++replayed_records_;
    // Each verdict goes into its own variable instead of one long condition: the helpers also
    // write to the line and update counters, and a short-circuit would drop that for everything
    // after the first failure.
    const bool named = replay ? replayed_exposure(b, bytes, line) : exposure(b, bytes, frame, line);
    const bool synced = replay || sync_word(b, bytes, first, line);
    const bool whole = window(b, bytes, first, line);
    const bool black_ok = black(b, bytes, first, line);
    const uint32_t af = replay ? 0 : get32(b + 20 + 4 * kAfSection);  // a replay's lens is not the recording's
    bool af_ok = true;
    if (af) {
        // The remaining size is worked out only once the offset is known to be below the total, so
        // it cannot wrap.
        af_ok = af >= kMetaHeaderBytes && af < bytes && bytes - af >= kAfSectionBytes;
        // A section that does not fit yields mode -1, which fails the range test without touching
        // the buffer.
        const int32_t mode = af_ok ? static_cast<int32_t>(get32(b + af + kFocusModeAt)) : -1;
        af_ok = af_ok && mode >= 0 && mode <= 8;
        *line +=
            af_ok ? host_format(", af mode %d", mode) : std::string(", AF section outside the buffer or mode unknown");
        // The lens fields the lens controller's AF driver fills.
        if (af_ok)
            *line += host_format(
                ", lens %u moving %u completed 0x%x, af score %llu, af result %u", get16(b + af + kAfLensPositionAt),
                get16(b + af + kAfLensMovingAt), get32(b + af + kAfCompletedAt),
                ull(get32(b + af + kAfFrameScoreAt) | uint64_t{get32(b + af + kAfFrameScoreAt + 4)} << 32),
                get16(b + af + kAfResultPositionAt));
        if (af_ok)
            *line += host_format(", af window 0 values %u %u %u %u", get32(b + af + kAfWindowValuesAt),
                                 get32(b + af + kAfWindowValuesAt + 4), get32(b + af + kAfWindowValuesAt + 8),
                                 get32(b + af + kAfWindowValuesAt + 12));
        if (af_ok) {
            // The time-of-flight block holds the enable word at 0, the distance as a float at 4
            // and the blind word at 20.
            const uint32_t enable = get32(b + af + kAfTofWordsAt), blind = get32(b + af + kAfTofWordsAt + 20);
            float mm;
            std::memcpy(&mm, b + af + kAfTofWordsAt + 4, 4);
            // The comparison of mm with itself is false only for NaN, which is thereby refused
            // before the range is tried.
            const bool tof_ok = enable <= 1 && blind <= 1 && mm == mm && mm >= 0.0f && mm <= 32000.0f;
            *line += host_format(", tof %u at %.1f mm blind %u", enable, static_cast<double>(mm), blind);
            if (!tof_ok) *line += " (time-of-flight words out of range)";
            af_ok = tof_ok;
        }
    }
    const bool detections = replay || ae_detections(b, bytes, frame, line);
    const bool tone = tone_curve(b, bytes, line);
    const bool shading = lens_shading(b, bytes, line);
    const bool wb = white_balance(b, bytes, line);
    const bool split = replay || sifr_split(b, bytes, line);
    // sensor_mode() runs only after mode_words() has passed, so a failure there leaves the mode's
    // values out of the line. Replays skip both.
    const bool mode = replay || (mode_words(b, bytes, first, line) && sensor_mode(b, bytes, first, line));
    return mode && split && wb && shading && af_ok && format == kMetaFormat && count == kMetaSections && rising &&
           next && rate == rate_q8_ && named && synced && whole && black_ok && tone && detections;
}

// The script's list for a frame: the latest laid at or before it.
bool ZizazozFrameCheck::ae_detections(const uint8_t* b, size_t bytes, uint32_t frame, std::string* line) const {
    // Compares the faces and bodies the exposure section reports with the scripted lists. A
    // section that is missing, too short or not marked as written passes, as it makes no statement
    // about detections.
    const uint32_t at = get32(b + 20 + 4 * kExposureSection);
    // The end of the last possible body record, so one length test covers the record array at its
    // largest.
    const uint32_t end = kAeBodyRecordsAt + kAeMaxBoxes * kAeBodyRecordBytes;
    if (at < kMetaHeaderBytes || at > bytes || bytes - at < end || get16(b + at + kAeWrittenAt) != 1) return true;
    const uint8_t* s = b + at;
    const uint32_t faces = s[kAeFacesAt], bodies = s[kAeBodiesAt];
    *line += host_format(", ae faces %u bodies %u", faces, bodies);
    // A section marked filled holds no byte as lent: the words the exposure
    // core writes on every frame, and counts within the records' room.
    for (uint32_t word : kAeEveryFrameWords)
        if (get32(s + word) == kLentFill) {
            *line += host_format(" (section marked filled, word 0x%x as lent)", word);
            return false;
        }
    // The counts come from the buffer, so they are limited before they are compared with the
    // script.
    if (faces > kAeMaxBoxes || bodies > kAeMaxBoxes) {
        *line += host_format(" (more than %u faces or bodies)", kAeMaxBoxes);
        return false;
    }
    // upper_bound() finds the first list laid after the frame, and the one before it applies. With
    // lists at 10 and 20, frame 15 gets the list of 10, and frame 9 gets none.
    const auto listed = [frame](const std::map<uint32_t, std::vector<Box>>& m) -> const std::vector<Box>* {
        auto it = m.upper_bound(frame);
        return it == m.begin() ? nullptr : &std::prev(it)->second;
    };
    const std::vector<Box>* f = listed(faces_);
    const std::vector<Box>* o = listed(bodies_);
    // Without a script for either kind there is nothing to compare, and whatever was detected is
    // accepted.
    if (!f && !o) return true;
    // Turns a fraction of the frame into whole pixels by truncation, not rounding: 0.25 of 4030 is
    // 1007.5 and becomes 1007. The comparison is exact, so rounding here would reject matching
    // boxes.
    const auto pixels = [](float v, uint32_t size) { return static_cast<int16_t>(v * static_cast<float>(size)); };
    const auto same_box = [&](const uint8_t* r, const Box& x) {
        return static_cast<int16_t>(get16(r)) == pixels(x.x, width_) &&
               static_cast<int16_t>(get16(r + 2)) == pixels(x.y, height_) &&
               static_cast<int16_t>(get16(r + 4)) == pixels(x.w, width_) &&
               static_cast<int16_t>(get16(r + 6)) == pixels(x.h, height_);
    };
    std::string wrong;
    // A script longer than the section's room is expected to be cut to the first kAeMaxBoxes
    // entries.
    const size_t want_faces = f ? std::min<size_t>(f->size(), kAeMaxBoxes) : 0;
    const size_t want_bodies = o ? std::min<size_t>(o->size(), kAeMaxBoxes) : 0;
    if (faces != want_faces || bodies != want_bodies)
        wrong = host_format("%zu faces and %zu bodies scripted", want_faces, want_bodies);
    // Only the low eight bits of the frame number fit in the id: frame 260 has to show 4.
    if (s[kAeDetectionIdAt] != static_cast<uint8_t>(frame))
        wrong += host_format("%sdetection id %u, not the frame's", wrong.empty() ? "" : ", ", s[kAeDetectionIdAt]);
    // Records are compared only while nothing is wrong yet. A count that differs from the script
    // therefore stops the comparison of boxes, and the message names the first mismatch alone.
    for (size_t k = 0; wrong.empty() && k < want_faces; ++k) {
        const uint8_t* r = s + kAeFaceRecordsAt + kAeFaceRecordBytes * k;
        // The stand-in's faces are frontal and matched, rolled by 0.
        if (!same_box(r, (*f)[k]) || r[8] != static_cast<uint8_t>((*f)[k].id) || r[9] != 1 || r[10] != 0)
            wrong = host_format("face %zu is %d,%d %dx%d id %u frontal %u roll %d", k, static_cast<int16_t>(get16(r)),
                                static_cast<int16_t>(get16(r + 2)), static_cast<int16_t>(get16(r + 4)),
                                static_cast<int16_t>(get16(r + 6)), r[8], r[9], static_cast<int8_t>(r[10]));
    }
    for (size_t k = 0; wrong.empty() && k < want_bodies; ++k)
        if (!same_box(s + kAeBodyRecordsAt + kAeBodyRecordBytes * k, (*o)[k]))
            wrong = host_format("body %zu is not the scripted box", k);
    if (!wrong.empty()) *line += " (" + wrong + ")";
    return wrong.empty();
}

// Judges only whether the section fits the buffer. Its values are printed when at least one is set
// and have no part in the verdict.
bool ZizazozFrameCheck::lens_shading(const uint8_t* b, size_t bytes, std::string* line) {
    if (bytes < kMetaHeaderBytes) return false;
    const uint32_t at = get32(b + 20 + 4 * kShadingSection);
    if (!at) return true;
    if (at < kMetaHeaderBytes || at > bytes || bytes - at < kShadingBytes) {
        *line += host_format(", lens-shading section at %u outside the buffer", at);
        return false;
    }
    const uint8_t* s = b + at;
    const uint32_t als = get32(s + 60), cct = get32(s + 64), index = get16(s + 80), strength = get32(s + 84);
    if (als || cct || index || strength)
        *line += host_format(", lens shading strength %u index %u cct %u als %u", strength, index, cct, als);
    return true;
}

// Section 54 (48 bytes): split and HR flags (16 bits at 0 and 2); with a
// split the second readout's start (64-bit ticks at 4, after the frame's
// start at header byte 4), its exposure in microseconds (32 at 12), gain
// (16 at 16), digital gain (16 at 18 and 32 at 36), a second gain (16 at
// 20) and its exposure's share of the first's (1/1024 at 24); the HR split
// gain at 22 (0x1000 without a split or HR), the readout word at 44 (0
// without both). A frame without a split leaves the rest as it came.
bool ZizazozFrameCheck::sifr_split(const uint8_t* b, size_t bytes, std::string* line) {
    constexpr uint32_t kSection = 54, kBytes = 48;
    const uint32_t at = get32(b + 20 + 4 * kSection);
    if (!at) return true;
    if (at < kMetaHeaderBytes || at > bytes || bytes - at < kBytes) {
        *line += ", SIFR split section outside the buffer: WRONG";
        return false;
    }
    const uint8_t* s = b + at;
    const uint32_t split = get16(s), hr = get16(s + 2), hrGain = get16(s + 22), readout = get32(s + 44);
    // Both times are put together from two 32-bit halves, the low one first, so that they can be
    // compared as 64-bit ticks.
    const uint64_t start = get32(b + 4) | uint64_t{get32(b + 8)} << 32;
    const uint64_t second = get32(s + 4) | uint64_t{get32(s + 8)} << 32;
    const uint32_t us = get32(s + 12), gain = get16(s + 16), digital = get16(s + 18), ratio = get16(s + 24);
    *line += host_format(", sifr split %u hr %u", split, hr);
    // HR needs a split, so hr may not exceed split. With both on, the HR gain has to be non-zero;
    // in the other cases it must be exactly 0x1000 and the readout word 0.
    bool ok = split <= 1 && hr <= split && (split && hr ? hrGain != 0 : hrGain == 0x1000) && (hr || readout == 0);
    if (split) {
        *line += host_format(" second readout %llu ticks after the start, %u us gain 0x%x digital 0x%x, share %u/1024",
                             ull(second - start), us, gain, digital, ratio);
        // The second readout may not begin before the frame does, and its digital gain has to read
        // the same at 18 and at 36. The share is a fraction of 1024, so 256 means a quarter of the
        // first exposure; 0 and 0xFFFF are refused.
        ok = ok && second >= start && us && gain >= 0x100 && digital >= 0x100 && get32(s + 36) == digital && ratio &&
             ratio != 0xFFFF;
    }
    if (!ok) *line += " (not a split section)";
    return ok;
}

bool ZizazozFrameCheck::mode_words(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) {
    constexpr uint32_t kZeroAt = 12, kKindAt = 43, kBitsAt = 45, kHdrGainAt = 386, kScaleAt = 388, kHdrAt = 461;
    constexpr uint32_t kUnity = 256;
    // The HDR byte at 461 is the farthest of the offsets listed here, so a section that reaches it
    // holds the nearer ones too.
    if (first < kMetaHeaderBytes || first > bytes || bytes - first <= kHdrAt) {
        *line += ", mode words outside the buffer: WRONG";
        return false;
    }
    const uint8_t* s = b + first;
    const uint32_t bits = s[kBitsAt], black = get32(s + kBlackAt), scale = get16(s + kScaleAt);
    const uint32_t hdr = s[kHdrAt], gain = get16(s + kHdrGainAt);
    *line += host_format(", mode scale %u hdr %u gain %u", scale, hdr, gain);
    // The number of codes the bit depth gives, or 0 for a depth outside 1 to 16, which fails the
    // check below and keeps the shift in range.
    const uint64_t top = bits >= 1 && bits <= 16 ? uint64_t{1} << bits : 0;
    // The scale stretches the range above black to the full range, in 1/256 steps: for 10 bits and
    // black 64 it is 1024 x 256 / 960 = 273. A black level at or above the top gives 0 instead of
    // a division by zero or a wrapped difference, and a very small range is capped at 0xFFFF.
    const uint64_t want = top > black ? std::min<uint64_t>(top * kUnity / (top - black), 0xFFFF) : 0;
    // The capture kind: 0 as captured, 1 in a frame history's copy, 2 for
    // a frame whose binning was switched off.
    const bool ok = get32(s + kZeroAt) == 0 && s[kKindAt] <= 2 && top && scale == want && hdr <= 1 &&
                    (hdr || gain == kUnity) && gain != 0;
    if (!ok) *line += host_format(" (scale %llu wanted for %u bits and black %u: WRONG)", ull(want), bits, black);
    return ok;
}

void ZizazozFrameCheck::sensor_mode_sent(uint32_t channel, uint32_t mode, uint32_t from, const uint32_t* values,
                                         uint32_t count) {
    // The start is tested before it is subtracted, so the limit on the count cannot wrap. A
    // message that does not fit is ignored whole, not stored in part.
    if (mode >= kSensorModes || from > kModeValues || count > kModeValues - from) return;
    auto& table = sensor_modes_[channel];  // a channel's first record starts all zero
    // Only the values sent are replaced. Others given earlier for the same channel and mode stay,
    // so a record can be built up from several messages.
    for (uint32_t i = 0; i < count; ++i) table[mode][from + i] = values[i];
}

// Checks the mode number against the section's own binning and HDR words, then the values against
// those kept by sensor_mode_sent(). Those have to be sent before the frame arrives, or zeros are
// expected.
bool ZizazozFrameCheck::sensor_mode(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) const {
    constexpr uint32_t kBinHAt = 28, kBinVAt = 30, kModeAt = 340, kValuesAt = 344, kChannelAt = 458, kHdrAt = 461;
    constexpr uint32_t kHdrMode = 10, kSplitMode = 11;
    if (first < kMetaHeaderBytes || first > bytes || bytes - first <= kHdrAt) return false;
    const uint8_t* s = b + first;
    const uint32_t mode = get32(s + kModeAt), channel = get16(s + kChannelAt);
    const bool binned = get16(s + kBinHAt) || get16(s + kBinVAt);
    *line += host_format(", sensor mode %u values", mode);
    // Mode 10 and the HDR byte go together in both directions. Without HDR and without binning
    // only modes 0 and 11 are possible, so mode 3 with both binning words at 0 fails.
    bool ok = mode < kSensorModes && (s[kHdrAt] ? mode == kHdrMode : mode != kHdrMode) &&
              (binned || mode == 0 || mode == kSplitMode || s[kHdrAt]);
    const auto it = sensor_modes_.find(channel);
    for (uint32_t i = 0; i < kModeValues; ++i) {
        const uint32_t got = get32(s + kValuesAt + 4 * i);
        *line += host_format(" %u", got);
        // A value stored as 0 falls back to the one mode 0 has in the same place: if mode 3 holds
        // 0 and mode 0 holds 40, then 40 is wanted. A channel with no values sent wants zeros.
        uint32_t want = 0;
        if (it != sensor_modes_.end() && mode < kSensorModes)
            want = it->second[mode][i] ? it->second[mode][i] : it->second[0][i];
        ok = ok && got == want;
    }
    if (!ok) *line += " (not the mode of the section's binning and HDR, or not the values the host gave: WRONG)";
    return ok;
}

// Reads the white-balance words, which share the lens-shading section. A missing, short or
// unwritten section passes without a word, so only a section marked as written can fail here.
bool ZizazozFrameCheck::white_balance(const uint8_t* b, size_t bytes, std::string* line) {
    if (bytes < kMetaHeaderBytes) return true;
    const uint32_t at = get32(b + 20 + 4 * kShadingSection);
    if (!at || at > bytes || bytes - at <= kWbFlickerStatusAt) return true;
    const uint8_t* s = b + at;
    if (get16(s + kWbWrittenAt) != 1) return true;
    const uint32_t cct = get32(s + kWbCctAt), r = get16(s + kWbGainsAt), g = get16(s + kWbGainsAt + 2),
                   bl = get16(s + kWbGainsAt + 4);
    *line +=
        host_format(", white balance cct %u gains %u %u %u flicker status %u", cct, r, g, bl, s[kWbFlickerStatusAt]);
    // A written section names a light a white balance can meet (0 before
    // its first estimate), and gains that keep every colour.
    const bool sane = (!cct || (cct >= kWbCctLeast && cct <= kWbCctMost)) && r && g && bl;
    // A colour temperature of 0 is allowed as not yet estimated, but a gain of 0 is not, as it
    // would blank its colour.
    if (!sane) *line += " (white-balance colour temperature or gains out of range)";
    // The daylight smoothing's words, once it has run.
    if (bytes - at < kWbSmoothingFlagsAt + 2) return sane;
    // These words lie further in, so a shorter section has already returned its verdict. They are
    // printed when set and do not change the result.
    const uint32_t daylight = get16(s + kWbDaylightAt), flags = get16(s + kWbSmoothingFlagsAt);
    if (daylight || flags) *line += host_format(", daylight %u flags 0x%x", daylight, flags);
    return sane;
}

// An absent section, an empty one and a filled one all pass; the only failures are a buffer
// without a header or a section that does not fit.
bool ZizazozFrameCheck::tone_curve(const uint8_t* b, size_t bytes, std::string* line) {
    if (bytes < kMetaHeaderBytes) return false;
    const uint32_t at = get32(b + 20 + 4 * kToneSection);
    if (!at) return true;
    if (at < kMetaHeaderBytes || at > bytes || bytes - at < kToneBytes) {
        *line += host_format(", tone curve section at %u outside the buffer", at);
        return false;
    }
    const uint8_t* s = b + at;
    bool zero = true;
    // The whole section has to be zero to count as no curve, since a real curve may well have
    // single fields at 0.
    for (uint32_t i = 0; i < kToneBytes; ++i) zero = zero && s[i] == 0;
    if (zero) {
        *line += ", tone curve none";
        return true;
    }
    // Black, scale, slopes and parameters are signed: a stored 0xFFFF prints as -1, not 65535.
    auto s16 = [&](uint32_t k) { return static_cast<int>(static_cast<int16_t>(get16(s + k))); };
    *line += host_format(", tone curve changed %u black %d scale %d slopes %d %d parameters %d %d %d %d %d", get16(s),
                         s16(4), s16(6), s16(8), s16(10), s16(2), s16(16), s16(18), s16(20), s16(22));
    return true;
}

bool ZizazozFrameCheck::black(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) const {
    // The size is tested before it is reduced: in a very short buffer the difference would wrap,
    // and the offset would seem to fit.
    if (first < kMetaHeaderBytes || bytes < kBlackAt + 4 || first > bytes - kBlackAt - 4) {
        *line += ", black level outside the buffer";
        return false;
    }
    const uint32_t level = get32(b + first + kBlackAt);
    *line += host_format(", black %u", level);
    return level == kBlack;
}

// Expects the full, uncropped frame in all three rectangles the section holds: the crop, the
// region and the input crop.
bool ZizazozFrameCheck::window(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) const {
    if (first < kMetaHeaderBytes || bytes < kCropAt + 8 || first > bytes - kCropAt - 8) {
        *line += ", window outside the buffer";
        return false;
    }
    const uint8_t* s = b + first;
    uint16_t crop[4], region[4], input[6];
    for (uint32_t i = 0; i < 4; ++i) crop[i] = get16(s + kCropAt + 2 * i), region[i] = get16(s + kRegionAt + 2 * i);
    for (uint32_t i = 0; i < 6; ++i) input[i] = get16(s + kInputCropAt + 2 * i);
    *line += host_format(", window %u x %u at (%u, %u)", crop[2], crop[3], crop[0], crop[1]);
    const uint16_t w = static_cast<uint16_t>(width_), h = static_cast<uint16_t>(height_);
    // Origin, size, then the size once more. For 640 x 480 it is 0, 0, 640, 480, 640, 480; crop
    // and region are compared with the first four entries, and the input crop with all six.
    const uint16_t whole[6] = {0, 0, w, h, w, h};
    const bool ok = std::memcmp(crop, whole, sizeof crop) == 0 && std::memcmp(region, whole, sizeof region) == 0 &&
                    std::memcmp(input, whole, sizeof input) == 0;
    if (!ok)
        *line +=
            host_format(" (region %u x %u at (%u, %u), input %u x %u at (%u, %u) then %u x %u)", region[2], region[3],
                        region[0], region[1], input[2], input[3], input[0], input[1], input[4], input[5]);
    return ok;
}

// No session here synchronises cameras: the group count stays 0 or 1 (the
// camera alone), the flag 0, and the tag, the group's frame counter, rises with every frame (by
// more when another camera of the group streams too).
bool ZizazozFrameCheck::sync_word(const uint8_t* b, size_t bytes, uint32_t first, std::string* line) {
    if (first < kMetaHeaderBytes || bytes < kSyncWordAt + 4 || first > bytes - kSyncWordAt - 4) {
        *line += ", sync word outside the buffer";
        return false;
    }
    // The top byte is the group count and the low 24 bits are the tag: 0x01000005 is a count of 1
    // with tag 5.
    const uint32_t word = get32(b + first + kSyncWordAt), tag = word & 0xFFFFFF;
    *line += host_format(", sync %u", tag);
    // A repeated tag fails just as a falling one does, while a gap is accepted.
    const bool ok = (word >> 24) <= 1 && tag > last_sync_;
    if (!ok) *line += host_format(" (word 0x%08x after tag %u)", word, last_sync_);
    // Taken over even after a failure, so that the next frame is measured against this one and a
    // single bad tag is not reported again and again.
    last_sync_ = tag;
    return ok;
}

// Summarises exposure, focus and white balance for one channel. It looks only at whether the
// sections fit and leaves the frame counters alone, so it can be used for a channel whose
// numbering host_metadata() does not follow.
bool ZizazozFrameCheck::three_a(uint32_t channel, const uint8_t* b, size_t bytes, std::string* line) {
    if (bytes < kMetaHeaderBytes) {
        *line = host_format("3a: channel %u host metadata of %zu bytes, shorter than its header", channel, bytes);
        return false;
    }
    *line = host_format("3a: channel %u frame %u", channel, get32(b + 12));
    const uint32_t ae = get32(b + 20 + 4 * kExposureSection), af = get32(b + 20 + 4 * kAfSection);
    const uint32_t wb = get32(b + 20 + 4 * kShadingSection);
    // The exposure section has to be there, while focus and white balance may be absent with an
    // offset of 0; one that is present must still fit.
    const bool ae_in = ae >= kMetaHeaderBytes && ae < bytes && bytes - ae >= kGainAt + 2;
    const bool af_in = !af || (af >= kMetaHeaderBytes && af < bytes && bytes - af >= kAfSectionBytes);
    const bool wb_in = !wb || (wb >= kMetaHeaderBytes && wb < bytes && bytes - wb > kWbFlickerStatusAt);
    if (!ae_in || !af_in || !wb_in) {
        *line +=
            host_format(": a section outside the buffer (exposure at %u, AF at %u, white balance at %u)", ae, af, wb);
        return false;
    }
    *line += host_format(", exposure %u us gain 0x%x", get32(b + ae + kExposureUsAt), get16(b + ae + kGainAt));
    if (af)
        *line += host_format(
            ", af mode %u lens %u score %llu", get32(b + af + kFocusModeAt), get16(b + af + kAfLensPositionAt),
            ull(get32(b + af + kAfFrameScoreAt) | uint64_t{get32(b + af + kAfFrameScoreAt + 4)} << 32));
    // Unwritten white-balance words are left out of the line and are no failure.
    if (wb && get16(b + wb + kWbWrittenAt) == 1)
        *line += host_format(", wb cct %u gains %u %u %u", get32(b + wb + kWbCctAt), get16(b + wb + kWbGainsAt),
                             get16(b + wb + kWbGainsAt + 2), get16(b + wb + kWbGainsAt + 4));
    return true;
}

bool ZizazozFrameCheck::exposure(const uint8_t* b, size_t bytes, uint32_t frame, std::string* line) {
    const uint32_t at = get32(b + 20 + 4 * kExposureSection);
    // The lookup comes before the bounds test, so a frame the sensor gave no report for passes
    // even if its exposure section is missing.
    const auto applied = applied_.find(frame);
    if (applied == applied_.end()) return true;  // the sensor reported nothing of it
    if (at < kMetaHeaderBytes || at > bytes - kGainAt - 2) {
        *line += host_format(", exposure section at %u outside the buffer", at);
        return false;
    }
    const uint32_t us = get32(b + at + kExposureUsAt);
    const uint16_t gain = static_cast<uint16_t>(b[at + kGainAt] | b[at + kGainAt + 1] << 8);
    *line += host_format(", exposure %u us gain 0x%x", us, gain);
    // The frequency sits in the upper 16 bits: 0x00320000 prints as 50 Hz.
    if (bytes - at >= kFlickerAt + 4) *line += host_format(", flicker %u Hz", get32(b + at + kFlickerAt) >> 16);
    bool bracket_ok = true;
    if (bytes - at >= kBracketBytesAt + 4) {
        const uint8_t* k = b + at + kBracketBytesAt;
        // Bracketed, index, first, last: a frame outside a bracket names none.
        if (k[0]) *line += host_format(", bracket %u%s%s", k[1], k[2] ? " first" : "", k[3] ? " last" : "");
        // The flags may only be 0 or 1 and the index has to be below kBrackets. With the first
        // byte at 0 the other three must be 0 too, so leftovers of an earlier bracket are caught.
        bracket_ok = k[0] <= 1 && k[1] < kBrackets && k[2] <= 1 && k[3] <= 1 && (k[0] || !(k[1] || k[2] || k[3]));
        if (!bracket_ok)
            *line += host_format(" (bracketing bytes %u %u %u %u outside their form)", k[0], k[1], k[2], k[3]);
    }
    const bool digital_ok = digital_gains(b, bytes, at, line);
    const bool same = us == applied->second.exposure_us && gain == applied->second.gain;
    // Counts frames whose time and gain both match the sensor's; the bracket and digital-gain
    // verdicts do not affect this count.
    if (same) ++named_;
    if (!same)
        *line +=
            host_format(" (the sensor applied %u us gain 0x%x)", applied->second.exposure_us, applied->second.gain);
    return same && bracket_ok && digital_ok;
}

// The digital gains of the exposure section: the sensor's at 8, and at 6
// and 5252 the effective one over the white level (section 0's scale at
// 388): scale x sensor gain / 256 x ISP gain (5256) / 256, 16 bits of it
// at 6.
bool ZizazozFrameCheck::digital_gains(const uint8_t* b, size_t bytes, uint32_t at, std::string* line) {
    constexpr uint32_t kDigitalAt = 6, kSensorAt = 8, kProductAt = 5252, kIspAt = 5256, kScaleAt = 388;
    // Section 0's offset, needed because the white-level scale is kept there and not in the
    // exposure section.
    const uint32_t capture = get32(b + 20);
    if (bytes - at < kIspAt + 4 || capture < kMetaHeaderBytes || capture > bytes || bytes - capture < kScaleAt + 2)
        return true;  // a short layout names none of them
    const uint32_t digital = get16(b + at + kDigitalAt), sensor = get16(b + at + kSensorAt);
    const uint32_t product = get32(b + at + kProductAt), isp = get32(b + at + kIspAt);
    // Each division by 256 drops its remainder before the next factor, so the order matters. Scale
    // 273 with both gains at 300 gives 319, then 373; multiplying everything first would give 374
    // and fail the exact comparison.
    const uint64_t want = uint64_t{get16(b + capture + kScaleAt)} * sensor / 256 * isp / 256;
    *line += host_format(", digital %u sensor 0x%x product %u isp 0x%x", digital, sensor, product, isp);
    // The word at 5252 carries the full product, while the 16-bit one at 6 stops at 0xFFFF. A
    // sensor or ISP gain of 0 fails even if the product agrees.
    const bool ok = sensor && isp && product == want && digital == std::min<uint64_t>(want, 0xFFFF);
    if (!ok) *line += host_format(" (product %llu wanted: WRONG)", ull(want));
    return ok;
}

// Unpacks one 14-bit pixel. Four pixels take seven bytes: the upper eight bits of each in the
// first four, then their low six bits packed into the last three. Pixel 5 is thus the second of
// the group at byte 7.
uint16_t ZizazozFrameCheck::pixel(const uint8_t* b, uint32_t stride, uint32_t x, uint32_t y) {
    const uint8_t* g = b + size_t{y} * stride + x / 4 * 7;
    const uint32_t k = x % 4;
    // Joined into 24 bits, lowest byte first, so that pixel k's low bits start at bit 6k. An upper
    // byte of 0x12 with low bits 5 makes 0x485.
    const uint32_t lows = g[4] | g[5] << 8 | g[6] << 16;
    return static_cast<uint16_t>(g[k] << 6 | ((lows >> (6 * k)) & 0x3F));
}

// Sorts a raw buffer into one of three cases, tried in this order: not written, a replayed
// recording, or a live frame. Only the last has its picture and frame number judged.
bool ZizazozFrameCheck::raw(const uint8_t* b, size_t bytes, uint32_t width, uint32_t height, uint8_t fill,
                            std::string* line) {
    const uint32_t stride = stride_of(width);
    const size_t need = size_t{stride} * height;
    // The minimum of 8 in each direction keeps the fixed probe at (5, 7) inside the frame.
    if (width < 8 || height < 8 || bytes < need) {
        *line = host_format("raw buffer of %zu bytes: smaller than a %u x %u frame (%zu)", bytes, width, height, need);
        return false;
    }
    bool untouched = true;
    // The caller passes the byte it filled the buffer with, and the scan ends at the first one
    // that differs. A buffer left untouched is reported but is no failure.
    for (size_t i = 0; i < need && untouched; ++i) untouched = b[i] == fill;
    if (untouched) {
        *line = "raw buffer: not written";
        return true;
    }
    // A count above zero means that every line compared equals the recording. It is asked before
    // the ramp test, which recorded content need not meet.
    if (const uint64_t lines = replayed(b, bytes, stride)) {
        // Named for the replay's own frame numbers, as its records are.
        last_raw_ = replayed_raws_++;
        *line = host_format("raw buffer: replayed frame %lld, the recording's %llu lines",
                            static_cast<long long>(last_raw_), static_cast<unsigned long long>(lines));
        return true;
    }
    constexpr uint32_t shift = kDmaBits - kBits;
    // The first pixel carries the frame number instead of a ramp value, which is why it is absent
    // from the probes below.
    const uint32_t frame = pixel(b, stride, 0, 0) >> shift;
    // Sensor codes sit in the upper bits of the wider stored pixel, so the bits below them must be
    // empty.
    bool ramp = (pixel(b, stride, 0, 0) & ((1u << shift) - 1)) == 0;
    const uint32_t r = width - 1, d = height - 1;
    const uint32_t probes[][2] = {{1, 0}, {2, 0}, {3, 0}, {r, 0}, {0, 1}, {5, 7}, {width / 2, height / 2}, {r, d}};
    // Pixel (x, y) should hold x + y modulo 1024, so the probe at (5, 7) wants 12 before the
    // shift. With a scene set there is no ramp, and only the first pixel's low bits are tested.
    for (const auto& p : probes)
        ramp = ramp && (scene_ || pixel(b, stride, p[0], p[1]) == (((p[0] + p[1]) & 0x3FF) << shift));
    // With history_ set, frames may come in whatever order, but a number may appear only once.
    // Otherwise they must follow each other modulo 1024, so 0 comes after 1023.
    const bool next = history_ ? raw_frames_.insert(frame).second
                               : last_raw_ < 0 || frame == ((static_cast<uint64_t>(last_raw_) + 1) & 0x3FF);
    // Remembered in this case as well, so the set also holds the numbers of frames judged by their
    // order.
    if (!history_) raw_frames_.insert(frame);
    *line = host_format("raw buffer: frame %u, %s", frame,
                        scene_ ? "the scene"
                        : ramp ? "the sensor's ramp"
                               : "not the sensor's ramp");
    last_raw_ = frame;
    ++raws_;
    return ramp && next;
}

// Takes over a recording and picks out what later checks need: the line count and line length for
// replayed(), the exposure for replayed_exposure().
void ZizazozFrameCheck::expect_replay(std::vector<uint8_t> meta, std::vector<uint8_t> raw) {
    // Zeroed ahead of the early returns: metadata without a usable section 0 then leaves no lines
    // to compare, and replayed() finds nothing.
    replay_lines_ = replay_line_ = 0;
    last_replayed_ = -1;  // each replay numbers its frames from its own start
    replay_raw_ = std::move(raw);
    if (meta.size() < kMetaHeaderBytes) return;
    const uint32_t first = get32(meta.data() + 20);
    if (first < kMetaHeaderBytes || first > meta.size() - kRecLineAt - 2) return;
    replay_lines_ = get16(meta.data() + first + kRecHeightAt);
    replay_line_ = get16(meta.data() + first + kRecLineAt);
    const uint32_t exposure = get32(meta.data() + 20 + 4 * kExposureSection);
    // The exposure counts as known only if its section fits, since replayed_exposure() relies on
    // this flag before it uses the values.
    replay_exposure_ = exposure >= kMetaHeaderBytes && exposure <= meta.size() - kGainAt - 2;
    if (replay_exposure_) {
        replay_us_ = get32(meta.data() + exposure + kExposureUsAt);
        replay_gain_ = get16(meta.data() + exposure + kGainAt);
        constexpr uint32_t kProductAt = 5252;
        // A recording too short to hold the gain product gives 0, and 0 is then what the replay
        // has to repeat.
        replay_product_ = meta.size() - exposure >= kProductAt + 4 ? get32(meta.data() + exposure + kProductAt) : 0;
    }
}

// Compares a reprocessed frame with the record passed in, not with the one expect_replay() stored,
// and changes none of the counters.
bool ZizazozFrameCheck::reprocessed(const uint8_t* b, size_t bytes, const std::vector<uint8_t>& rec,
                                    std::string* line) {
    constexpr uint32_t kSizeAt = 24;
    // A section's field of `n` bytes at `at`, when it lies inside the record.
    const auto field = [](const uint8_t* r, size_t size, uint32_t section, uint32_t at, uint32_t n, uint32_t* v) {
        // The same reader serves both buffers, so neither is trusted to be long enough. On failure
        // the target keeps its starting 0.
        if (size < kMetaHeaderBytes) return false;
        const uint32_t s = get32(r + 20 + 4 * section);
        if (s < kMetaHeaderBytes || s > size || size - s < at + n) return false;
        *v = n == 2 ? get16(r + s + at) : get32(r + s + at);
        return true;
    };
    uint32_t w = 0, h = 0, us = 0, gain = 0, rus = 0, rgain = 0;
    if (!field(b, bytes, 0, kSizeAt, 2, &w) || !field(b, bytes, 0, kSizeAt + 2, 2, &h) ||
        !field(b, bytes, kExposureSection, kExposureUsAt, 4, &us) ||
        !field(b, bytes, kExposureSection, kGainAt, 2, &gain)) {
        *line = host_format("host metadata: reprocessed record of %zu bytes without its capture or exposure section",
                            bytes);
        return false;
    }
    // If the recording lacks its exposure the comparison fails, even though both sides might read
    // 0.
    const bool known = field(rec.data(), rec.size(), kExposureSection, kExposureUsAt, 4, &rus) &&
                       field(rec.data(), rec.size(), kExposureSection, kGainAt, 2, &rgain);
    const uint16_t format = get16(b);
    const uint32_t frame = get32(b + 12), count = get32(b + 16);
    *line = host_format(
        "host metadata: reprocessed frame %u, format 0x%04x, %u sections, %u x %u, exposure %u us gain 0x%x", frame,
        format, count, w, h, us, gain);
    const bool same = known && us == rus && gain == rgain;
    *line += same ? " (the recording's)" : host_format(" (the recording has %u us gain 0x%x)", rus, rgain);
    // The bracketing bytes (bracketed, index, first, last) come back as recorded.
    constexpr uint32_t kBracketAt = 12;
    // The four bytes are read as one word, so a single comparison covers them all. 0x01000201
    // prints as 1 2 0 1: bracketed, index 2, not first, last.
    uint32_t bracket = 0, rbracket = 0;
    const bool bracket_known = field(b, bytes, kExposureSection, kBracketAt, 4, &bracket) &&
                               field(rec.data(), rec.size(), kExposureSection, kBracketAt, 4, &rbracket);
    *line += host_format(", bracket (%u %u %u %u)", bracket & 0xFF, bracket >> 8 & 0xFF, bracket >> 16 & 0xFF,
                         bracket >> 24);
    const bool same_bracket = bracket_known && bracket == rbracket;
    *line += same_bracket ? " (the recording's)" : host_format(" (the recording has 0x%08x)", rbracket);
    // Size and frame number are only printed; the verdict rests on the exposure, the bracket, the
    // format and the section count.
    return same && same_bracket && format == kMetaFormat && count == kMetaSections;
}

bool ZizazozFrameCheck::replayed_exposure(const uint8_t* b, size_t bytes, std::string* line) const {
    // With no exposure known from the recording there is nothing to hold the frame to.
    if (!replay_exposure_) return true;
    const uint32_t at = get32(b + 20 + 4 * kExposureSection);
    if (at < kMetaHeaderBytes || at > bytes - kGainAt - 2) {
        *line += host_format(", exposure section at %u outside the buffer", at);
        return false;
    }
    const uint32_t us = get32(b + at + kExposureUsAt);
    const uint16_t gain = get16(b + at + kGainAt);
    *line += host_format(", exposure %u us gain 0x%x", us, gain);
    const bool same = us == replay_us_ && gain == replay_gain_;
    *line +=
        same ? " (the recording's)" : host_format(" (the recording has %u us gain 0x%x)", replay_us_, replay_gain_);
    // A frame from memory repeats its exposure at 1740 (the time, at most
    // 0xFFFF), 1742 (the gain product, at most 0xFF00) and 1744 (the gain).
    constexpr uint32_t kRepeatsAt = 1740;
    if (bytes - at < kRepeatsAt + 6) {
        *line += ", no room for the exposure's repeats";
        return false;
    }
    // The repeats are 16 bits wide, so larger values are expected at their cap: a recorded 70000
    // us has to read 65535, and a product of 0x12345 has to read 0xFF00.
    const uint16_t r[3] = {get16(b + at + kRepeatsAt), get16(b + at + kRepeatsAt + 2), get16(b + at + kRepeatsAt + 4)};
    const uint16_t want[3] = {static_cast<uint16_t>(std::min<uint32_t>(replay_us_, 0xFFFF)),
                              static_cast<uint16_t>(std::min<uint32_t>(replay_product_, 0xFF00)), replay_gain_};
    const bool repeats = r[0] == want[0] && r[1] == want[1] && r[2] == want[2];
    *line += host_format(", repeats %u 0x%x 0x%x", r[0], r[1], r[2]);
    if (!repeats) *line += host_format(" (want %u 0x%x 0x%x)", want[0], want[1], want[2]);
    return same && repeats;
}

// Every recorded line the buffer and the recording both hold, where the
// firmware lays it (a line wider than the stride cut to it): the lines
// found (a split recording's raw file holds its first readout's half), 0
// when one differs.
uint64_t ZizazozFrameCheck::replayed(const uint8_t* b, size_t bytes, uint32_t stride) const {
    // No recording, or one with an empty line, ends here, which also keeps the two divisions below
    // away from zero.
    if (!replay_lines_ || !replay_line_ || !stride) return 0;
    const uint32_t keep = replay_line_ < stride ? replay_line_ : stride;
    uint64_t lines = replay_lines_;
    lines = std::min<uint64_t>(lines, replay_raw_.size() / replay_line_);
    // The last line needs only its kept bytes, not a full stride. With 1000 bytes, a stride of 300
    // and 250 kept, 750 / 300 + 1 = 3 lines fit, the third ending at 850.
    lines = std::min<uint64_t>(lines, bytes < keep ? 0 : (bytes - keep) / stride + 1);
    // The two sides step differently, the buffer by its stride and the recording by its own line
    // length, so padding in the buffer is not compared.
    for (uint64_t y = 0; y < lines; ++y)
        if (std::memcmp(b + y * stride, replay_raw_.data() + y * replay_line_, keep) != 0) return 0;
    return lines;
}

}  // namespace sim
