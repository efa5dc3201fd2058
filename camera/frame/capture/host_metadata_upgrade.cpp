/*
 * Brings a metadata record of an older format up to the current layout and field values. A record
 * is a header with a format, a section count and a table of offsets, followed by the sections.
 * OffsetAdjust gives the sections their full sizes and zeroes what is new; HostMetadataUpdate then
 * fills in fields according to the format. That order matters, because sRecordView checks a field
 * against the end of the record and not of its section, so a write past a short section would land
 * in the next one.
 */
#include "camera/frame/capture/host_metadata_upgrade.h"

#include <string.h>

namespace hostmeta {
namespace {

constexpr uint32_t Round4(uint32_t n) { return (n + 3u) & ~3u; }

// Copied out because the record need not be aligned. There is no bounds check: callers first make
// sure that the header is complete.
uint32_t HeaderWord(const uint8_t* rec, size_t at) {
    uint32_t v;
    memcpy(&v, rec + at, sizeof v);
    return v;
}

uint32_t InputCount(const uint8_t* rec) {
    const uint32_t count = HeaderWord(rec, kCountAt);
    return count < kSections ? count : kSections;
}

// The capture section's fields the ladder reads and writes.
constexpr size_t kRawBitsAt = 45, kFullInputAt = 43, kCapRectAt = 52, kRegionWidthAt = 512, kRegionHeightAt = 514;
constexpr uint32_t kQuirkSensors[2] = {0x247, 0x237};
constexpr uint32_t kRangeGainNumerator = 0xDEFF00;

// The ladder's steps, each entered from the first whose bound the format
// lies below (0x0103 exactly enters at the second).
uint32_t LadderEntry(uint16_t v) {
    // The bounds must ascend, since the first one above the format wins. Format 0x0110 is not
    // below 0x0108 but is below 0x011B, so it enters at step 3; from 0x030F on no step runs.
    constexpr uint16_t kBelow[kLadderSteps] = {0x0103, 0x0104, 0x0108, 0x011B, 0x0123, 0x0127, 0x0202, 0x0306, 0x030F};
    for (uint32_t i = 0; i < kLadderSteps; ++i)
        if (v < kBelow[i]) return i;
    return kLadderSteps;
}

void OldRawStep(const sRecordView& r, uint16_t v) {
    r.Put16(kSectionCapture, kCapRawFormatAt, 5);
    if (v < 0x001E) r.Put16(kSectionExposure, 1700, 0x100);
    if (v < 0x0018) {
        r.Put16(kSectionBlack, 134, static_cast<uint16_t>(r.Get16(kSectionBlack, 88)));
        r.Put32(kSectionBlack, 136, r.Get32(kSectionBlack, 90));
    }
    if (v <= 0x001D) r.Put16(kSectionBlack, 140, 0x100), r.Put16(kSectionBlack, 144, 0);
    if (v == 0x001E) r.Put16(kSectionBlack, 144, 0);
}

void Rect16(const sRecordView& r, size_t at, uint32_t w, uint32_t h) {
    r.Put16(kSectionCapture, at, 0), r.Put16(kSectionCapture, at + 2, 0);
    r.Put16(kSectionCapture, at + 4, static_cast<uint16_t>(w)),
        r.Put16(kSectionCapture, at + 6, static_cast<uint16_t>(h));
}

// 0xDEFF00 over what lies between the recorded black (at 16 bits) and the
// top; 0 when nothing does, saturated to the field.
uint16_t RangeGain(const sRecordView& r) {
    const uint32_t bits = r.Get16(kSectionCapture, kRawBitsAt) & 0xFF;
    // A depth outside 1 to 16 leaves the black level unshifted. With 10 bits and a black of 64 the
    // shift is 6 and the black 4096, so the gain is 0xDEFF00 / 61439 = 237.
    const uint32_t shift = bits >= 1 && bits <= 16 ? 16 - bits : 0;
    const uint64_t black = static_cast<uint64_t>(r.Get16(kSectionCapture, kCapBlackLevelAt)) << shift;
    if (black >= 0xFFFF) return 0;
    const uint64_t g = kRangeGainNumerator / (0xFFFF - black);
    return static_cast<uint16_t>(g > 0xFFFF ? 0xFFFF : g);
}

// No step checks that its sections exist: a missing field reads as 0 and a write to one is
// dropped.
void LadderStepRun(const sRecordView& r, uint32_t i) {
    switch (i) {
        case 0: {
            const uint32_t w = r.Get16(kSectionCapture, kCapWidthAt), h = r.Get16(kSectionCapture, kCapHeightAt);
            Rect16(r, kCapInputCropAt, w, h);
            r.Put16(kSectionCapture, kCapInputCropAt + 8, static_cast<uint16_t>(w));
            r.Put16(kSectionCapture, kCapInputCropAt + 10, static_cast<uint16_t>(h));
            break;
        }
        case 1: r.Put16(kSectionBlack, 148, 0x100); break;
        case 2:
            r.Put16(kSectionBlack, 152, static_cast<uint16_t>(r.Get16(kSectionExposure, 4)));
            r.Put16(kSectionBlack, 154, static_cast<uint16_t>(r.Get16(kSectionExposure, 8)));
            break;
        case 3: r.Put16(kSectionLens, 160, 0x100); break;
        case 4: r.Put16(kSectionBlack, 80, 0); break;
        case 5:
            r.Put32(kSectionTiming, 4130, 0);
            r.Put32(kSectionTiming, 4134, r.Get32(kSectionTiming, 4));
            break;
        case 6: r.Put16(kSectionTiming, 4138, 0x0101); break;
        case 7: r.Put64(kSectionLens, 176, r.Get64(kSectionExposure, 28)); break;
        default: r.Put16(kSectionBlack, 216, RangeGain(r)); break;
    }
}

void FlashInfoStep(const sRecordView& r) {
    const uint32_t a = r.Get16(kSectionFlashInfo, 2), b = r.Get16(kSectionFlashInfo, 4);
    r.Put16(kSectionFlashInfo, 37210, 0);
    r.Put16(kSectionFlashInfo, 37212, static_cast<uint16_t>(a + 3));
    r.Put16(kSectionFlashInfo, 37214, static_cast<uint16_t>(b + 3));
    // Adds 261 and clears the low six bits, so the result is a multiple of 64: a = 100 gives 6861,
    // stored as 6848.
    r.Put16(kSectionFlashInfo, 37216, static_cast<uint16_t>((a * 66 + 261) & 0xFFC0));
}

bool CropProducer(const sRecordView& r) {
    constexpr size_t kTextBytes = kCapLinkTimeAt - kCapVersionAt;
    const uint8_t* text = r.Field(kSectionCapture, kCapVersionAt, kTextBytes);
    if (!text) return false;
    for (const char* p : kCropProducers) {
        const size_t n = strlen(p);
        // The terminator is compared too, so a longer text that merely starts with a listed name
        // does not match.
        if (n < kTextBytes && memcmp(text, p, n) == 0 && text[n] == 0) return true;
    }
    return false;
}

// An origin moved by the recorded region stays inside the frame.
uint16_t Less(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a > b ? a - b : 0); }

void CropStep(const sRecordView& r) {
    const uint8_t* fullInput = r.Field(kSectionCapture, kFullInputAt, 1);
    if (!fullInput || *fullInput == 0) {
        // Makes the crop origin relative to the image region and leaves its size alone: an origin
        // of 40 in a region at 8 becomes 32, and one of 16 in a region at 20 becomes 0.
        const uint32_t x = r.Get16(kSectionCapture, kCapInputCropAt), y = r.Get16(kSectionCapture, kCapInputCropAt + 2);
        r.Put16(kSectionCapture, kCapInputCropAt, Less(x, r.Get16(kSectionCapture, kCapImageRegionAt)));
        r.Put16(kSectionCapture, kCapInputCropAt + 2, Less(y, r.Get16(kSectionCapture, kCapImageRegionAt + 2)));
        return;
    }
    const uint32_t w = r.Get16(kSectionCapture, kRegionWidthAt), h = r.Get16(kSectionCapture, kRegionHeightAt);
    Rect16(r, kCapInputCropAt, w, h);
    r.Put16(kSectionCapture, kCapInputCropAt + 8, static_cast<uint16_t>(w));
    r.Put16(kSectionCapture, kCapInputCropAt + 10, static_cast<uint16_t>(h));
    Rect16(r, kCapRegionAt, w, h);
    Rect16(r, kCapRectAt, w, h);
}

}  // namespace

uint8_t* sRecordView::Field(uint32_t n, size_t at, size_t need) const {
    if (!bytes || size < kFirstSection || n >= InputCount(bytes)) return nullptr;
    const uint32_t offset = HeaderWord(bytes, kOffsetsAt + 4 * n);
    // The order of the tests keeps the unsigned subtractions from wrapping: offset is known to be
    // below size before size - offset is formed, and at to fit before it is taken off too. An
    // absent section's offset of 0 fails the first test.
    if (offset < kFirstSection || offset >= size || at > size - offset || need > size - offset - at) return nullptr;
    return bytes + offset + at;
}

uint16_t sRecordView::Format() const {
    if (!bytes || size < kFirstSection) return 0;
    uint16_t v;
    memcpy(&v, bytes + kFormatAt, sizeof v);
    return v;
}

// A missing field and a recorded 0 look the same here; callers that must tell them apart ask Has
// or Field.
uint32_t sRecordView::Get16(uint32_t n, size_t at) const {
    uint16_t v = 0;
    if (const uint8_t* p = Field(n, at, sizeof v)) memcpy(&v, p, sizeof v);
    return v;
}
uint32_t sRecordView::Get32(uint32_t n, size_t at) const {
    uint32_t v = 0;
    if (const uint8_t* p = Field(n, at, sizeof v)) memcpy(&v, p, sizeof v);
    return v;
}
uint64_t sRecordView::Get64(uint32_t n, size_t at) const {
    uint64_t v = 0;
    if (const uint8_t* p = Field(n, at, sizeof v)) memcpy(&v, p, sizeof v);
    return v;
}
void sRecordView::Put16(uint32_t n, size_t at, uint16_t v) const {
    if (uint8_t* p = Field(n, at, sizeof v)) memcpy(p, &v, sizeof v);
}
void sRecordView::Put32(uint32_t n, size_t at, uint32_t v) const {
    if (uint8_t* p = Field(n, at, sizeof v)) memcpy(p, &v, sizeof v);
}
void sRecordView::Put64(uint32_t n, size_t at, uint64_t v) const {
    if (uint8_t* p = Field(n, at, sizeof v)) memcpy(p, &v, sizeof v);
}

sInputLayout InputLayoutRead(const uint8_t* rec, size_t size) {
    sInputLayout in = {};
    if (!rec || size < kFirstSection) return in;
    const uint32_t count = InputCount(rec);
    uint32_t last = 0, lastAt = kFirstSection;
    bool any = false;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t at = HeaderWord(rec, kOffsetsAt + 4 * n);
        if (!at) continue;
        // Before the header, past the end or behind the last kept section.
        if (at < lastAt || at >= size || (any && at == in.offset[last])) {
            ++in.skipped;
            continue;
        }
        // A section's length is provisional, up to the record's end, until the next kept one cuts
        // it. In 9000 bytes, offsets 5000, 0, 4000, 7000 (all past the header) give section 0 a
        // length of 2000, no section 1, a skipped section 2, and 2000 for section 3.
        if (any) in.length[last] = at - in.offset[last];
        in.offset[n] = at;
        in.length[n] = static_cast<uint32_t>(size - at);
        last = n, lastAt = at, any = true;
        ++in.kept;
    }
    return in;
}

// Works in place, so scratch must hold size bytes: sections can move over one another and are
// copied from there. Returns the new size, or 0 when the arguments are refused and the record is
// untouched.
uint32_t OffsetAdjust(uint8_t* rec, size_t size, size_t capacity, const sSection* sections, uint8_t* scratch) {
    if (!rec || !sections || !scratch || size < kFirstSection || capacity < size) return 0;
    const sInputLayout in = InputLayoutRead(rec, size);
    memcpy(scratch, rec, size);
    uint32_t place[kSections] = {}, room[kSections] = {};
    uint64_t at = kFirstSection;
    for (uint32_t n = 0; n < kSections; ++n) {
        if (!sections[n].enable && !in.offset[n]) continue;
        // A section of no bytes holds nothing: it would share the next one's place.
        const uint32_t bytes = Round4(sections[n].size);
        // A section that does not fit is left out with offset 0, and a smaller one after it may
        // still be placed.
        if (!bytes || at + bytes > capacity) continue;
        place[n] = static_cast<uint32_t>(at), room[n] = bytes;
        at += bytes;
    }
    for (uint32_t n = 0; n < kSections; ++n) {
        if (!place[n]) continue;
        // A section of size 10 gets 12 bytes of room: an input of 8 is copied and 4 bytes are
        // zeroed, while an input of 20 is cut to 12.
        const uint32_t moved = in.offset[n] ? (in.length[n] < room[n] ? in.length[n] : room[n]) : 0;
        if (moved) memmove(rec + place[n], scratch + in.offset[n], moved);
        memset(rec + place[n] + moved, 0, room[n] - moved);
    }
    const uint32_t count = kSections;
    memcpy(rec + kCountAt, &count, sizeof count);
    memcpy(rec + kOffsetsAt, place, sizeof place);
    return static_cast<uint32_t>(at);
}

// The format word is not rewritten, so a second run repeats the steps and can move a crop origin
// twice. Ladder bits in the result tell which steps ran, not that their sections existed.
uint32_t HostMetadataUpdate(const sRecordView& rec) {
    const uint16_t v = rec.Format();
    uint32_t steps = 0;
    uint32_t entry = LadderEntry(v);
    if (v <= kFormatRawIndexFixed) {
        OldRawStep(rec, v);
        steps |= kStepOldRaw;
        entry = 0;
    }
    for (uint32_t i = entry; i < kLadderSteps; ++i) {
        LadderStepRun(rec, i);
        steps |= LadderStep(i);
    }
    if (v < 0x0326 && rec.Has(kSectionFlashInfo)) FlashInfoStep(rec), steps |= kStepFlashInfo;
    const uint32_t sensor = rec.Get32(kSectionCapture, kCapSensorIdAt);
    if (rec.Has(kSectionCapture) && (sensor == kQuirkSensors[0] || sensor == kQuirkSensors[1])) {
        if (uint8_t* p = rec.Field(kSectionBlack, 160, 1)) *p = 0, steps |= kStepSensorQuirk;
    }
    // Runs after the ladder, whose step 0 would overwrite the crop set here. At exactly
    // kFormatCropFixed the version text decides.
    if (rec.Has(kSectionCapture) && (v < kFormatCropFixed || (v == kFormatCropFixed && CropProducer(rec))))
        CropStep(rec), steps |= kStepCrop;
    if (v <= 0x081C) rec.Put64(kSectionBlack, 312, 0), rec.Put64(kSectionBlack, 320, 0), steps |= kStepBlackWords;
    return steps;
}

sWbNormalised WbGainsNormalise(const uint16_t gains[4], bool hrOn) {
    sWbNormalised r = {};
    r.companion = 0x4000;
    uint32_t most = gains[0], least = gains[0];
    for (int i = 1; i < 4; ++i) most = gains[i] > most ? gains[i] : most, least = gains[i] < least ? gains[i] : least;
    // The limit is the ratio of largest to smallest gain times 4096, and dividing by it brings the
    // largest down to the smallest. Gains 1024, 512, 512, 2048 give 0x4000 and become 256, 128,
    // 128, 512. With hrOn false the gains pass unchanged; a zero gain with it true makes them all
    // 0.
    r.limit = !hrOn ? 0x1000u : least ? (most << 12) / least : 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t g = r.limit ? (static_cast<uint64_t>(gains[i]) << 12) / r.limit : 0;
        r.gain[i] = static_cast<uint16_t>(g > 0xFFFF ? 0xFFFF : g);
    }
    return r;
}

uint8_t RawFormatCode(uint32_t index) {
    constexpr uint8_t kCodes[8] = {7, 11, 8, 12, 15, 3, 2, 1};
    return index < 8 ? kCodes[index] : 0;
}

}  // namespace hostmeta
