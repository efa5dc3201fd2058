// The exposure filter's multi-camera brackets around the cores' blocks:
// the group's cameras a request does not list, and the matching of every
// block's frame times so that the group's frames of one bracket end
// together.
#include <math.h>

#include "camera/algorithms/ae/ae_filter.h"

namespace {

constexpr uint32_t kMostLines = 0xFFFFFF, kMasterExtraLines = 4;
// A list of at most this many cameras takes the group's others as derived blocks.
constexpr uint32_t kMostListedForDerived = 2;

uint64_t RoundUp(uint64_t v, uint64_t step) { return step > 1 ? (v + step - 1) / step * step : v; }

uint32_t Lines(uint64_t v) { return static_cast<uint32_t>(v < kMostLines ? v : kMostLines); }

// A frame's per-bracket flags cleared: its first and last marks and its
// tag (the byte before them is its index, kept).
void FlagBytesClear(aecore::EITUpdateParams& e) {
    for (uint32_t i = 1; i < 4; ++i) e.bracketBytes[i] = 0;
}

}  // namespace

// The group's other cameras with sensor timing that a short list (two
// cameras at most) leaves out follow the requesting camera's block (the
// first when it is not listed), each an extra block in its own clock and
// sensitivity with its flag bytes cleared, while the record has room.
// Returns the blocks the record now holds.
uint32_t CAECorvane::MultiChDerivedBlocks(uint64_t ch, const aecore::sAEMultiChUnifiedBracketingParams& p,
                                          aecore::sAEMetaDataExt& ext, uint32_t blocks, uint32_t frames) {
    const aefilter::sCAERec& r = *mRecs[ch];
    if (!blocks || blocks > kMostListedForDerived || r.syncGroup == aefilter::kNoSyncGroup) return blocks;
    uint32_t source = 0;
    for (uint32_t b = 0; b < blocks; ++b)
        if (ext.cameras[b].channel == ch) source = b;
    const uint8_t from = ext.cameras[source].channel;
    if (from == kNoBracketChannel || from >= kChannels || !mRecs[from] || !mChannels[from] || !mChannels[ch])
        return blocks;
    // The source's integration is in its core's ticks.
    aecore::SensorConfigParams fromConfig = ConfigOf(from);
    if (mChannels[from]->core.pixelClock) fromConfig.sensorClock = mChannels[from]->core.pixelClock;
    const uint32_t clock = mChannels[ch]->core.pixelClock;
    for (uint64_t k = 0; k < kChannels && blocks < ::sAEMetaData::kCameraBlocks; ++k) {
        const aefilter::sCAERec* q = mRecs[k];
        if (!q || !mChannels[k] || q->stopped || !q->timing.clock || q->syncGroup != r.syncGroup || !clock) continue;
        bool listed = false;
        for (uint32_t b = 0; b < blocks; ++b) listed = listed || ext.cameras[b].channel == k;
        if (listed) continue;
        const double focal = r.focal[1] > 0 && q->focal[1] > 0 ? q->focal[1] / r.focal[1] : 1.0;
        const double base = focal * static_cast<double>(r.fsm.eitBefore) * mChannels[k]->core.pixelClock / clock;
        if (mChannels[k]->core.ComputeMultiUB(base < 1.8e19 ? static_cast<uint64_t>(base) : 0,
                                              static_cast<int32_t>(blocks), &p, &ext, static_cast<int32_t>(source),
                                              &fromConfig) != 0)
            continue;
        for (uint32_t j = 0; j < frames; ++j) FlagBytesClear(ext.cameras[blocks].entries[j]);
        ++blocks;
    }
    return blocks;
}

// Per bracket: the longest frame time over the blocks (a block in split
// readout at its split line time), each block's frame length that time in
// its own lines on its granularity, and the requesting camera's (the
// group's master for the burst) the longest of those rounded times plus 4
// lines, so that it is the last to end.
void CAECorvane::ProcessMatchingMultiChBracketing(uint64_t ch, aecore::sAEMetaDataExt& ext) const {
    const uint32_t blocks =
        ext.cameraCount < aecore::sAEMetaDataExt::kCameras ? ext.cameraCount : aecore::sAEMetaDataExt::kCameras;
    const uint32_t frames =
        ext.bracketCount < aecore::sAEMetaDataExt::kBrackets ? ext.bracketCount : aecore::sAEMetaDataExt::kBrackets;
    aecore::SensorConfigParams config[aecore::sAEMetaDataExt::kCameras] = {};
    bool timed[aecore::sAEMetaDataExt::kCameras] = {};
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t k = ext.cameras[b].channel;
        timed[b] = k < kChannels && mRecs[k] && mRecs[k]->timing.clock;
        if (timed[b]) config[b] = ConfigOf(k);
    }
    auto lineTime = [&](uint32_t b, const aecore::EITUpdateParams& e) {
        return e.splitPdReadout ? config[b].splitLineTime : config[b].lineTime;
    };
    for (uint32_t j = 0; j < frames; ++j) {
        double longest = 0;
        for (uint32_t b = 0; b < blocks; ++b)
            if (timed[b])
                longest = fmax(longest,
                               ext.cameras[b].entries[j].vFrameSize * double{lineTime(b, ext.cameras[b].entries[j])});
        double rounded = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            aecore::EITUpdateParams& e = ext.cameras[b].entries[j];
            const double t = timed[b] ? lineTime(b, e) : 0.0;
            if (!(t > 0)) continue;
            e.vFrameSize = Lines(RoundUp(static_cast<uint64_t>(longest / t), config[b].frameGranularity));
            rounded = fmax(rounded, e.vFrameSize * t);
        }
        for (uint32_t b = 0; b < blocks; ++b) {
            aecore::EITUpdateParams& e = ext.cameras[b].entries[j];
            const double t = timed[b] && ext.cameras[b].channel == ch ? lineTime(b, e) : 0.0;
            if (t > 0)
                e.vFrameSize =
                    Lines(RoundUp(static_cast<uint64_t>(rounded / t + kMasterExtraLines), config[b].frameGranularity));
        }
    }
}
