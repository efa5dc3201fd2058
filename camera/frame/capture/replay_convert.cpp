// A replayed frame's records from its recording: the frame record takes
// the recorded exposure, rate, first pixel, request word and bracket (the
// host record's fields turned back into the firmware's), and the frame's
// host record names the recording's exposure and the capture fields a
// replay keeps. The recording is host data: every field is read through
// its section with a bound check (an absent one reads 0 and writes none).
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/host_metadata_upgrade.h"
#include "framework/log/logger.h"

namespace {

using namespace hostmeta;
// The recorded fields the conversion reads (offsets within their section).
constexpr size_t kFirstPixelAt = 16, kRateAt = 48, kRequestAt = 504;
constexpr size_t kExpUsAt = 0, kExpAnalogAt = 4, kExpDigitalAt = 6, kExpSecondAt = 8, kExpBracketAt = 12;
constexpr size_t kExpRatioGainAt = 5252, kExpRatioIspAt = 5256;
constexpr size_t kFlashWordAt = 40, kFlashByteAt = 42;
// The exposure section's repeats of a frame from memory: the time and the
// two gains, 16 bits each (the three offsets lie two bytes apart).
constexpr size_t kRepeatUsAt = 1740, kRepeatProductAt = 1742, kRepeatAnalogAt = 1744;
constexpr uint32_t kRepeatProductMax = 0xFF00;
// The host's AF section: what a frame from memory carries of it.
constexpr uint32_t kSectionFocus = 3;
constexpr size_t kFocusOneShotAt = 22, kFocusIdleAt = 24, kFocusWord26At = 26, kFocusScoresAt = 28, kFocusPeakAt = 426,
                 kFocusScanAt = 440;

// The white-level scale of raw codes of `bits` above `black` (8.8 of the
// full range over the range above black); 0 without a range.
uint32_t WhiteLevelScale(uint32_t bits, uint32_t black) {
    const uint64_t full = uint64_t{1} << bits;
    return black < full ? static_cast<uint32_t>((full << 8) / (full - black)) : 0;
}

}  // namespace

void CImageCaptureCore::ReplayRecordConvert(sMetaData* m) {
    if (!mReplay || !mReplayMeta.data) return;
    const sRecordView v{mReplayMeta.data, static_cast<size_t>(mReplayMeta.bytes)};
    RecordConvert(v, m);
    if (m) ReplaySplitCountConvert(v, m);
}

// The recording's split flag (section 54's first word; no section, no
// split) is the replayed frame's SIFR count, and the sensor's skip ratio
// follows it as it followed the recorded frame's.
void CImageCaptureCore::ReplaySplitCountConvert(const sRecordView& v, sMetaData* m) {
    constexpr size_t kSplitFlagAt = 0;
    const bool split = v.Has(kSectionSplit) && v.Get16(kSectionSplit, kSplitFlagAt) != 0;
    m->sifrCount = split ? 1 : 0;
    if (mSensor) mSensor->SifrSkipRatioSet(static_cast<uint32_t>(m->sifrCount));
}

void CImageCaptureCore::RecordConvert(const sRecordView& v, sMetaData* m) {
    const uint16_t format = v.Format();
    sReplayExposure& e = mReplayExposure;
    e = {};
    e.present = v.Has(kSectionExposure);
    if (e.present) {
        const uint32_t bits = RawBitsOfFormat(mPixelFormat);
        const uint32_t scale = WhiteLevelScale(bits, uint32_t{mBlackPedestal} >> (16 - bits));
        e.us = v.Get32(kSectionExposure, kExpUsAt);
        e.analog = static_cast<uint16_t>(v.Get16(kSectionExposure, kExpAnalogAt));
        e.second = static_cast<uint16_t>(v.Get16(kSectionExposure, kExpSecondAt));
        e.hostDigital = static_cast<uint16_t>(v.Get16(kSectionExposure, kExpDigitalAt));
        // Before the gain ratio was recorded the digital gain is the host's
        // word over the scale; since, the ratio's product over its ISP gain.
        uint64_t digital = 0;
        if (format < kFormatGainRatio) {
            digital = scale ? (uint64_t{e.hostDigital} << 8) / scale : 0;
        } else if (const uint32_t isp = v.Get32(kSectionExposure, kExpRatioIspAt)) {
            digital = scale ? ((uint64_t{v.Get32(kSectionExposure, kExpRatioGainAt)} << 16) / isp) / scale : 0;
        }
        e.digital = static_cast<uint16_t>(digital > 0xFFFF ? 0xFFFF : digital);
        for (size_t i = 0; i < 4; ++i)
            if (const uint8_t* b = v.Field(kSectionExposure, kExpBracketAt + i, 1)) e.bracket[i] = *b;
        const uint32_t product = v.Get32(kSectionExposure, kExpRatioGainAt);
        e.product = static_cast<uint16_t>(product > kRepeatProductMax ? kRepeatProductMax : product);
    }
    e.rateQ8 = v.Get32(kSectionCapture, kRateAt);
    e.requestWord = v.Get32(kSectionCapture, kRequestAt);
    if (!m) return;
    m->firstPixel = static_cast<uint8_t>(v.Get16(kSectionCapture, kFirstPixelAt) & 3);
    m->requestWord = e.requestWord;
    if (e.rateQ8) m->frameRateQ8 = e.rateQ8;
    m->replayWatchdog = mReplay && mReplay->Active() ? mReplay->watchdogOn : 0;
    if (const uint8_t* flash = v.Field(kSectionCapture, kFlashByteAt, 1)) m->flashCapture = *flash ? 1 : 0;
    m->flashWord = static_cast<uint16_t>(v.Get16(kSectionCapture, kFlashWordAt));
    RecordedFocusConvert(v, m);
    if (!e.present) return;
    memcpy(m->bracketBytes, e.bracket, sizeof m->bracketBytes);
    m->bracketNoRepeat = e.bracket[0] && !e.bracket[1];
    m->exposureUs = e.us;
    // The recorded time in lines of this configuration (none without a
    // sensor to give the line time).
    const double lineUs = mSensor ? mSensor->LineTimeGet() : 0.0;
    m->exposureLines = lineUs > 0.0 ? static_cast<uint32_t>(e.us / lineUs) : 0;
    m->analogGain = e.analog;
    m->digitalGain = e.digital;
    m->sensorDigitalGain = e.second;
    // A bracketed frame takes its bracket's SIFR mode and pair; an index
    // past the table is recorded data gone wrong and is skipped.
    if (e.bracket[0] && mReplay) {
        uint8_t mode = 0, pair[2] = {};
        const uint32_t k = e.bracket[1];
        if (mReplay->BracketTake(k, &mode, pair) == CReplayControl::kBracketSkipped)
            CLogger::Print("%s: replay bracket index %u past the table, skipped\n", Name(), k);
        else m->sifrMode = mode;
    }
}

// The recorded AF section's words a frame from memory carries; a record
// without the section carries none, and the mirror word says which.
void CImageCaptureCore::RecordedFocusConvert(const sRecordView& v, sMetaData* m) {
    sMetaData::sRecordedFocus& f = m->recordedFocus;
    f = {};
    if (!v.Has(kSectionFocus)) return;
    auto word = [&](size_t at) { return static_cast<uint16_t>(v.Get16(kSectionFocus, at)); };
    f.word26[0] = f.word26[1] = word(kFocusWord26At);
    f.oneShotActive = word(kFocusOneShotAt);
    f.peakTracking = word(kFocusPeakAt);
    f.focusIdle = word(kFocusIdleAt);
    f.scanPosition = word(kFocusScanAt);
    if (const uint8_t* scores = v.Field(kSectionFocus, kFocusScoresAt, sizeof f.scores))
        memcpy(f.scores, scores, sizeof f.scores);
    f.mirror = -1;
}

// A frame from memory (replayed or reprocessed) names the exposure of the
// record it was converted from: time, analogue gain, the host's
// digital-gain word, the second gain and the bracket, as recorded.
void CImageCaptureCore::RecordedExposureWrite(uint8_t* buffer, size_t size) const {
    const sReplayExposure& e = mReplayExposure;
    const hostmeta::sSection& exposure = mSections[kSectionExposure];
    if (!e.present) return;
    auto put = [&](size_t at, const void* value, size_t bytes) {
        if (exposure.enable && exposure.offset <= size && at + bytes <= exposure.size &&
            at + bytes <= size - exposure.offset)
            memcpy(buffer + exposure.offset + at, value, bytes);
    };
    put(kExpUsAt, &e.us, sizeof e.us);
    put(kExpAnalogAt, &e.analog, sizeof e.analog);
    put(kExpDigitalAt, &e.hostDigital, sizeof e.hostDigital);
    put(kExpSecondAt, &e.second, sizeof e.second);
    put(kExpBracketAt, e.bracket, sizeof e.bracket);
    const uint16_t us = static_cast<uint16_t>(e.us > 0xFFFF ? 0xFFFF : e.us);
    put(kRepeatUsAt, &us, sizeof us);
    put(kRepeatProductAt, &e.product, sizeof e.product);
    put(kRepeatAnalogAt, &e.analog, sizeof e.analog);
}

// The replayed frame's host record: the recording's exposure and the
// recorded fields a replay keeps.
void CImageCaptureCore::ReplayHostRecordWrite(uint8_t* buffer, size_t size) const {
    RecordedExposureWrite(buffer, size);
    if (mReplayMeta.data)
        ReplayHostFieldsCopy(sRecordView{mReplayMeta.data, static_cast<size_t>(mReplayMeta.bytes)}, buffer, size);
}

// The recorded fields a replayed frame's host record keeps, by section:
// the byte ranges [from, to] copied where both the recording and this
// record have the section and the range lies inside both; sections 35 and
// 40 only when both start with the same 16-bit word (the same layout).
void CImageCaptureCore::ReplayHostFieldsCopy(const sRecordView& from, uint8_t* buffer, size_t size) const {
    struct sRange {
        uint32_t section;
        uint16_t first, last;
        bool sameHead;
    };
    static constexpr sRange kRanges[] = {
        {28, 0, 115, false},    {44, 28, 43, false},    {44, 56, 73, false},  {35, 9008, 9259, true},
        {35, 9272, 9279, true}, {35, 9288, 9299, true}, {40, 764, 971, true}, {7, 292, 311, false},
        {54, 28, 35, false},    {0, 504, 507, false},   {0, 516, 543, false}, {0, 592, 595, false},
        {0, 608, 611, false},   {0, 636, 639, false},   {0, 664, 675, false}, {0, 684, 695, false},
        {0, 749, 749, false},   {0, 756, 756, false},   {0, 758, 758, false}, {0, 760, 764, false},
        {0, 768, 773, false},
    };
    auto place = [&](uint32_t n, size_t at, size_t bytes) -> uint8_t* {
        const hostmeta::sSection& s = mSections[n];
        if (!s.enable || s.offset > size || at + bytes > s.size || at + bytes > size - s.offset) return nullptr;
        return buffer + s.offset + at;
    };
    for (const sRange& r : kRanges) {
        const size_t bytes = size_t{r.last} - r.first + 1u;
        const uint8_t* src = from.Field(r.section, r.first, bytes);
        uint8_t* dst = place(r.section, r.first, bytes);
        if (!src || !dst) continue;
        if (r.sameHead) {
            const uint8_t* a = from.Field(r.section, 0, 2);
            const uint8_t* b = place(r.section, 0, 2);
            if (!a || !b || memcmp(a, b, 2) != 0) continue;
        }
        memcpy(dst, src, bytes);
    }
    // The flash frame's word: the recording's only on a recorded flash frame.
    constexpr size_t kExpFlashWordAt = 3064;
    uint8_t* word = place(kSectionExposure, kExpFlashWordAt, 4);
    const uint8_t* flash = from.Field(kSectionCapture, kFlashByteAt, 1);
    if (word && flash && from.Has(kSectionExposure)) {
        const uint32_t v = *flash ? from.Get32(kSectionExposure, kExpFlashWordAt) : 0;
        memcpy(word, &v, sizeof v);
    }
}
