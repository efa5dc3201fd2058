// The black level of each frame from the sensor's optical-black lines: a
// ring of the last frames' readings (restarted when the analogue gain
// jumps), their averages into the frame's record, the readings into the
// host metadata's black-level section, and the frame's range gain.
#include "camera/frame/capture/capture_core.h"

#include <string.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/buffers/buffer.h"

namespace {

constexpr uint32_t kSectionBlack = 7;
constexpr size_t kClampOffAt = 162, kFirstAt = 176, kSecondAt = 196, kWordAt = 216, kMarkAt = 218, kSplitAt = 328;
constexpr uint16_t kMark = 0x0840;
constexpr float kGainJump = 1.2f;
constexpr uint32_t kRangeGainNumerator = 0xDEFF00;

// sum x 256 / count at the frame's scale, rounded half away from zero.
int32_t Average(int64_t sum, uint32_t count, float scale) {
    const float v = static_cast<float>(sum * 256 / count) * scale / 256.0f;
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

}  // namespace

void CImageCaptureCore::ComputeBLC() {
    sMetaData* frame = RecordOf(mMetaBufDone);
    if (!mSensor || Replaying() || !frame) return;
    const bool read = PropertyAccess(0x507, 0, false) != 0 || mBlackClampOff;
    if (read) BlackReadingTake(frame);
    // The range above the frame's first black value (none read: from the
    // pedestal alone); a black at or past the top leaves no range.
    const int64_t first = read ? frame->blackLevels[0][0] : 0;
    const int64_t v = int64_t{0xFFFF} - first - TuningBlackOffset(*frame) - mBlackPedestal;
    frame->rangeGain = v > 0 ? static_cast<uint16_t>(kRangeGainNumerator / v) : 0;
}

// While the firmware takes the black itself (the sensor's clamp off), the
// tuning's offset for the frame's gain lies below the range as well.
int32_t CImageCaptureCore::TuningBlackOffset(const sMetaData& m) const {
    CSensorTuningParam* t = mBlackClampOff ? CTuningParamService::OfChannel(mChannel) : nullptr;
    if (!t) return 0;
    const sMetaDataGains g{m.analogGain, m.gainFactor};
    return t->BLCOffsetAdjustmentGet(&g);
}

void CImageCaptureCore::BlackHistoryClear() {
    memset(mBlackRing, 0, sizeof mBlackRing);
    mBlackCount = mBlackIndex = 0;
    mBlackGain = 0;
}

void CImageCaptureCore::BlackReadingTake(sMetaData* frame) {
    const uint32_t bits = RawBitsOfFormat(mPixelFormat);
    const int32_t shift = 11 - static_cast<int32_t>(bits);
    const float scale = shift >= 0 ? static_cast<float>(1u << shift) : 1.0f / static_cast<float>(1u << -shift);
    const uint32_t length = mBlackRingLength && mBlackRingLength <= kBlackRing ? mBlackRingLength : kBlackRing;
    if (mBlackIndex >= length) mBlackIndex = 0;
    sBlackEntry* e = &mBlackRing[mBlackIndex];
    mSensor->ReadBlackLevel(e->first, e->second);
    // A gain jump changes the optical black: the history restarts here.
    const uint32_t gain = frame->analogGain ? frame->analogGain : 256;
    if (mBlackGain) {
        float r = static_cast<float>(gain) / static_cast<float>(mBlackGain);
        if (r < 1.0f) r = 1.0f / r;
        if (r > kGainJump && mBlackCount) {
            mBlackRing[0] = *e;
            e = &mBlackRing[0];
            mBlackIndex = 0;
            mBlackCount = 0;
        }
    }
    mBlackGain = gain;
    if (mSensor->IsSifrOnGet()) mSensor->ReadEVMBlackLevel(e->split);
    else memset(e->split, 0, sizeof e->split);
    BlackSectionWrite(*e);
    // The sensors' words are signed readings (two's complement).
    auto reading = [](uint32_t word) { return static_cast<int32_t>(word); };
    auto scaled = [&](uint32_t word) {
        const int32_t v = reading(word);
        return shift >= 0 ? v * (1 << shift) : v >> -shift;
    };
    int32_t current[2][5];
    for (uint32_t i = 0; i < 5; ++i) {
        current[0][i] = scaled(e->first[i]);
        current[1][i] = scaled(e->split[i]);
        mBlackCurrent[i] = static_cast<uint32_t>(current[0][i]);
    }
    mBlackIndex = static_cast<uint16_t>((mBlackIndex + 1) % length);
    if (mBlackCount < length) ++mBlackCount;
    // With the sensor's clamp on its frames come without black: the
    // averages are 0.
    int32_t average[2][5] = {};
    for (uint32_t i = 0; i < 5 && mBlackClampOff; ++i) {
        int64_t a = 0, c = 0;
        for (uint32_t n = 0; n < mBlackCount; ++n)
            a += reading(mBlackRing[n].first[i]), c += reading(mBlackRing[n].split[i]);
        average[0][i] = Average(a, mBlackCount, scale);
        average[1][i] = Average(c, mBlackCount, scale);
    }
    // The optical black's and the split readout's averages, then their
    // current readings.
    const int32_t(*groups[4])[5] = {&average[0], &average[1], &current[0], &current[1]};
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t c = 0; c < 4; ++c) frame->blackLevels[g][c] = (*groups[g])[mBlackOneForAll ? 4 : c];
    frame->blackLevel = static_cast<int16_t>(average[0][4]);
}

void CImageCaptureCore::BlackSectionWrite(const sBlackEntry& e) {
    const hostmeta::sSection& s = mSections[kSectionBlack];
    if (!mHostMetaBuf || !s.enable || s.size < kSplitAt + sizeof e.split) return;
    auto* b = static_cast<uint8_t*>(mHostMetaBuf->BlockAddress(0));
    if (!b || mHostMetaBuf->BlockSize(0) < s.offset + s.size) return;
    uint8_t* at = b + s.offset;
    at[kClampOffAt] = mBlackClampOff;
    memcpy(at + kFirstAt, e.first, sizeof e.first);
    memcpy(at + kSecondAt, e.second, sizeof e.second);
    memcpy(at + kSplitAt, e.split, sizeof e.split);
    memcpy(at + kMarkAt, &kMark, sizeof kMark);
    const uint16_t word = static_cast<uint16_t>(mBlackPedestal);
    memcpy(at + kWordAt, &word, sizeof word);
}
