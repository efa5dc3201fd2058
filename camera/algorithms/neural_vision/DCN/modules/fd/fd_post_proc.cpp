#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_post_proc.h"

#include <string.h>

#include "camera/foundation/maths/blaslite_lstm.h"
#include "framework/log/logger.h"

namespace {

void fail(const char* text) { RUZ_ERR(__FILE__, "%s", text); }

FwDetectorBuffer floats(const float* data, uint32_t rows, uint32_t width) {
    return {reinterpret_cast<uint64_t>(data), rows, width, width * 4, kFwDetectorF32, 1.0f, 0.0f};
}

// Where the work area holds what start copies, and the scratch's parts.
constexpr uint64_t kRecurrentAt = 0, kOutputAt = 1137000, kBinsAt = 1432176;
constexpr uint64_t kGruInputAt = 0, kGruWorkAt = 28672, kGruWorkBytes = 250000, kGruOutputAt = 278672,
                   kDecoderInputAt = 334672, kCandidateBytes = 4768;

}  // namespace

bool FwDetectorFdPostProc::start(const FwDetectorFdPostProcConfig& cfg, const FwDetectorOcStorage& oc, uint8_t* state,
                                 uint64_t stateBytes, bool singleFrame, const sCIspFwDetectorFdFov& fov,
                                 uint32_t platform) {
    if (platform == 0) {
        fail("Unknown platform ID!\n");
        return false;
    }
    if (!state || stateBytes < kStateBytes) {
        fail("FD post-processing: work area too small!\n");
        return false;
    }
    mPlatform = platform;
    memcpy(mVersion, cfg.version, sizeof mVersion);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&cfg);
    memcpy(state + kRecurrentAt, c + offsetof(FwDetectorFdPostProcConfig, Wr), kOutputAt);
    memcpy(state + kOutputAt, c + offsetof(FwDetectorFdPostProcConfig, outWeights), kBinsAt - kOutputAt);
    memcpy(state + kBinsAt, c + offsetof(FwDetectorFdPostProcConfig, bins), sizeof cfg.bins);
    uint32_t heads[6];
    memcpy(heads, c + offsetof(FwDetectorFdPostProcConfig, heads), sizeof heads);
    uint64_t g = 0;
    for (uint32_t h : heads) g += h;
    if (g > kFdMaxOutputs) {
        fail("Scratch buffer overrun!\n");
        return false;
    }
    mOutputs = static_cast<uint32_t>(g);
    mCustomisationDisabled = cfg.customisationDisabled;
    mOutputFormat = cfg.outputFormat;
    mMin = cfg.dequantMin;
    mSelect = cfg.selectThreshold;
    mCandidate = cfg.candidateThreshold;
    mMax = cfg.dequantMax;
    const float* w = reinterpret_cast<const float*>(state + kRecurrentAt);
    constexpr uint32_t kW = kFdFeatures * kFdHidden, kU = kFdHidden * kFdHidden;
    mOutWeights = reinterpret_cast<const float*>(state + kOutputAt);
    mOutBias = mOutWeights + kFdMaxOutputs * kFdHidden;
    uint8_t* scratch = state + kScratchAt;
    mGruInput = reinterpret_cast<float*>(scratch + kGruInputAt);
    mGruOutput = reinterpret_cast<float*>(scratch + kGruOutputAt);
    mDecoderInput = reinterpret_cast<float*>(scratch + kDecoderInputAt);
    const FwDetectorBuffer work{reinterpret_cast<uint64_t>(scratch + kGruWorkAt),
                                1,
                                static_cast<uint32_t>(kGruWorkBytes),
                                static_cast<uint32_t>(kGruWorkBytes),
                                kFwDetectorU8,
                                1.0f,
                                0.0f};
    if (!mGru.start({kFdColumns, kFdRows, 1}, floats(w, kFdFeatures, kFdHidden), floats(w + kW, kFdFeatures, kFdHidden),
                    floats(w + 2 * kW, kFdFeatures, kFdHidden), floats(w + 3 * kW, kFdHidden, kFdHidden),
                    floats(w + 3 * kW + kU, kFdHidden, kFdHidden), floats(w + 3 * kW + 2 * kU, kFdHidden, kFdHidden),
                    floats(w + 3 * kW + 3 * kU, 1, kFdHidden), floats(w + 3 * kW + 3 * kU + kFdHidden, 1, kFdHidden),
                    floats(w + 3 * kW + 3 * kU + 2 * kFdHidden, 1, kFdHidden), work)) {
        fail("FD GRU start failed!\n");
        return false;
    }
    const float* bins = reinterpret_cast<const float*>(state + kBinsAt);
    const FwDetectorFdDecoderConfig d{cfg.imageWidth,
                                      cfg.imageHeight,
                                      216,
                                      256,
                                      cfg.selectThreshold,
                                      cfg.selectThresholdHigh,
                                      cfg.candidateThreshold,
                                      {heads[0], heads[1], heads[2], heads[3], heads[4], heads[5]}};
    const FwDetectorBuffer candidates{reinterpret_cast<uint64_t>(scratch + kDecoderInputAt + 224 * g),
                                      1,
                                      static_cast<uint32_t>(kCandidateBytes),
                                      static_cast<uint32_t>(kCandidateBytes),
                                      kFwDetectorU8,
                                      1.0f,
                                      0.0f};
    if (!mDecoder.start(d, floats(bins + kFdMaxBins, 1, heads[3]), floats(bins, 1, heads[2]),
                        floats(bins + 2 * kFdMaxBins, 1, heads[4]), floats(bins + 3 * kFdMaxBins, 1, heads[5]),
                        candidates, singleFrame, fov)) {
        fail("FD decoder start failed!\n");
        return false;
    }
    setOnlineCustomization(oc);
    return true;
}

void FwDetectorFdPostProc::setOnlineCustomization(const FwDetectorOcStorage& oc) {
    mScale = 1.0f;
    mOffset = 0.0f;
    if (mCustomisationDisabled == 0 && oc.kind == 0 && oc.bytes == 512) {
        mScale = oc.distanceScale;
        mOffset = oc.distanceOffset;
    }
}

void FwDetectorFdPostProc::stop() {
    mOutWeights = mOutBias = nullptr;
    mGruInput = mGruOutput = mDecoderInput = nullptr;
    mDecoder.stop();
}

bool FwDetectorFdPostProc::process(FwDetectorBuffer netOutput, uint64_t timeStamp, uint32_t sensitivity,
                                   sCIspFwDetectorFDResults& result) {
    float used = mSelect;
    result.thresholdUsed = mSelect;
    result.candidateThreshold = mCandidate;
    // The decoder's mode: the host may have switched it since start.
    result.singleFrame = mDecoder.singleFrame() ? 1 : 0;
    result.customScale = mScale;
    result.customOffset = mOffset;
    mDecoder.checkpoint(result.checkpoint);
    memcpy(result.configVersion, mVersion, sizeof result.configVersion);
    if (mOutputFormat != kFwDetectorU8) {
        RUZ_ERR(__FILE__, "Unsupported net output pixel format (%d)!\n", static_cast<int>(mOutputFormat));
        return false;
    }
    if (!mGruInput) {
        fail("FD post-processing: not started!\n");
        return false;
    }
    if (netOutput.format != kFwDetectorU8) {
        RUZ_ERR(__FILE__, "Unexpected net output pixel format (%d)!\n", static_cast<int>(netOutput.format));
        return false;
    }
    // The caller's guarantee, checked: 1,024 rows of at least 7 bytes.
    if (!netOutput.data || netOutput.height < kFdFeatures * kFdRows || netOutput.width < kFdColumns ||
        netOutput.pitch < netOutput.width) {
        fail("FD net output smaller than its map!\n");
        return false;
    }
    const float scale = (mMax - mMin) / 255.0f, offset = mMin;
    const uint8_t* map = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(netOutput.data));
    for (uint32_t y = 0; y < kFdRows; ++y)
        for (uint32_t x = 0; x < kFdColumns; ++x)
            for (uint32_t f = 0; f < kFdFeatures; ++f)
                mGruInput[(y * kFdColumns + x) * kFdFeatures + f] =
                    scale * map[uint64_t{8 * f + y} * netOutput.pitch + x] + offset;
    FwDetectorBuffer out = floats(mGruOutput, kFdRows, kFdColumns * kFdHidden);
    if (!mGru.process(floats(mGruInput, kFdRows, kFdColumns * kFdFeatures), &out)) {
        fail("GRU process failed!\n");
        return false;
    }
    const uint32_t g = mOutputs;
    for (uint32_t y = 0; y < kFdRows; ++y)
        for (uint32_t x = 0; x < kFdColumns; ++x) {
            float* o = mDecoderInput + (y * kFdColumns + x) * g;
            blaslite_lstm_sdot_arm64(kFdHidden, g, 1, mOutWeights, mGruOutput + (y * kFdColumns + x) * kFdHidden, o);
            for (uint32_t i = 0; i < g; ++i) o[i] += mOutBias[i];
        }
    FwDetectorBuffer cells = floats(mDecoderInput, kFdRows, kFdColumns * g);
    if (!mDecoder.process(&cells, timeStamp, sensitivity, result, used)) {
        fail("FD decoder failed!\n");
        return false;
    }
    result.thresholdUsed = used;
    if (!mCustomisationDisabled)
        for (uint32_t i = 0; i < result.faceCount; ++i)
            result.faces[i].distance = mOffset + mScale * result.faces[i].distance;
    return true;
}
