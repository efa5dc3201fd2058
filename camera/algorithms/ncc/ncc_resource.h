// What the registration filter runs on: the three general-process
// operations (keypoint detection "VisSDetOp", the vision pipe "VisPipeOp"
// making the registration image, the NCC block "NccOp") with their
// register memory and run-time resources, the RANSAC estimator, and per
// channel the host-shared lists (keypoints, current and predicted
// positions, NCC results), the radial gains and the two registration
// images. The operations exist only beside an engine: without one each
// use reports its operation missing and the frame goes on unregistered.
// What the engine reads lies in host-shared memory, or without a host in
// the engine's own.
//
// The plain functions below set the operations up from a frame; they
// hold the arithmetic the filter's tests pin.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/engine_operations.h"

class CBuffer;
class CRANSAC;
class CIspOperationRuntimeResourceRidez;
struct sMetaData;

namespace ncc {

inline constexpr uint32_t kChannels = 8, kListBytes = 8000, kListWords = kListBytes / 4, kGains = 257;
inline constexpr uint32_t kUnityGain = 4096;
inline constexpr uint32_t kSharedTag = 0x4D495343;  // 'MISC'

enum eList : uint32_t { kListKeys, kListX, kListY, kListPredX, kListPredY, kListNcc, kLists };

struct sChannelResource {
    uint32_t* list[kLists];
    uint32_t keyCount;
    uint16_t radialGain[kGains];
    uint8_t radialEnable;
    CBuffer *current, *previous;
};

class Resource {
public:
    Resource() = default;
    ~Resource() { Release(); }
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    // False when the lists could not be had; the operations are made only
    // when an engine runs.
    bool Initialize(uint32_t channels);
    void Release();
    bool Initialized() const { return mInitialized; }
    bool Engine() const { return mKeyOp && mVisOp && mNccOp; }

    sChannelResource& Ch(uint32_t ch) { return mCh[ch < kChannels ? ch : 0]; }
    const sChannelResource& Ch(uint32_t ch) const { return mCh[ch < kChannels ? ch : 0]; }
    CRANSAC* Ransac() const { return mRansac; }

    // The operations' runs: the keypoint count, or 0 (logged) without the
    // operation or when it failed; RunVisPipe and RunNcc false on failure.
    uint32_t RunKey(uint32_t ch, const CBuffer& image, uint32_t width, uint32_t height);
    bool RunVisPipe(uint32_t ch, const CBuffer& source, CBuffer& destination, const sMetaData& md, uint32_t mode);
    // The windows packed x + 8192 y: 17 x 17 in the previous image, 37 x 37
    // in the current one; two result words a point in the NCC list.
    bool RunNcc(uint32_t ch, const CBuffer& current, const CBuffer& previous, uint32_t width, uint32_t height,
                const uint32_t* small, const uint32_t* large, uint32_t count);

    uint32_t channel = 0;

private:
    sChannelResource mCh[kChannels] = {};
    uint32_t mChannels = 0;
    CRANSAC* mRansac = nullptr;
    uint32_t *mKeyPio = nullptr, *mVisPio = nullptr, *mNccPio = nullptr;
    CIspOperationResKeyRidez* mKeyOp = nullptr;
    CIspOperationVisPipeRidez* mVisOp = nullptr;
    CIspOperationNccRidez* mNccOp = nullptr;
    CIspOperationRuntimeResourceRidez *mKeyRt = nullptr, *mVisRt = nullptr, *mNccRt = nullptr;
    sCIspGeneralProcessGCPrimConf_VadoruResKey mKeyConfig = {};
    sCIspGeneralProcessGCPrimConf_NCC* mNccConfig = nullptr;
    sCIspGeneralProcessGCPrimConf_VisPipesKey* mVisKey = nullptr;
    uint32_t* mKeyResult = nullptr;  // the detector's read-back
    bool mInitialized = false;
    bool mEngineMemory = false;  // the lists and PIO in the engine's memory (no host)
};

// The detector's grid over a W x H registration image.
struct sKeyGrid {
    uint16_t offsetX, offsetY, cellWidth, cellHeight, cellsAcross, cellsDown, stepX, stepY;
};
sKeyGrid KeyGrid(uint32_t width, uint32_t height, uint32_t channel);
// The key detector's configuration for an image of that size on the
// channel: the grid above, every region's limit 30, score limit 10000 and
// floor 1800.
void KeyConfig(uint32_t width, uint32_t height, uint32_t channel, sCIspGeneralProcessGCPrimConf_VadoruResKey& k);
// 16-bit samples: (2W + 63) rounded down to 64 bytes.
inline uint32_t RegistrationStride(uint32_t width) { return (2 * width + 63) & ~63u; }

// The vision pipe's input format of a pixel format code (0 RAW8, 1 RAW10,
// 2 RAW12, 3 RAW14, 15 RAW16) and whether the frame lies two bytes a
// pixel; false (logged by the caller) for a code it has no format for.
bool VisPipeInputFormat(uint32_t code, bool wide, uint32_t& format);
// The bytes of a line of `width` pixels the vision pipe reads at a buffer
// format: one a pixel for 8 and up, RAW10, RAW12 and RAW14 with 0x40 packed
// as capture lays them (16 pixels in 20, 24 and 28 bytes), two otherwise.
uint64_t VisPipeSourceLine(uint32_t format, uint32_t width);
// The front end's frame the registration image is made from: the record's
// processed size shifted by the binning of each axis, its line stride (the
// buffer's own when the record has none), and the buffer format.
struct sVisSource {
    uint32_t width, height, stride, format;
};
// False when the frame has no size, or its lines at the stride do not fit
// a buffer of `bytes`.
bool VisPipeSource(const sMetaData& md, uint32_t format, uint64_t bytes, uint32_t bufferStride, sVisSource& s);
// The vision pipe's key for the source onto an outW x outH registration
// image: pipe 1's resize, the channel's radial gains, the normalisation
// gain and negated black level, and the stabilising curve.
void VisPipeKey(const sVisSource& in, const sChannelResource& c, const sMetaData& md, uint32_t outW, uint32_t outH,
                sCIspGeneralProcessGCPrimConf_VisPipesKey& key);
// A radial gain as the hardware takes it: min(4096 / g x 4096, 65535),
// 4096 for 0.
uint16_t HardwareRadialGain(uint16_t g);
// The normalisation gain (1/1024, at most 65535) of a digital gain (1/256)
// and black level, and its k; `ratio` the exposure ratio a long exposure
// multiplies it by (1 otherwise).
uint32_t NormalisationGain(uint32_t digitalGain, uint32_t blackLevel, float ratio, float* k);
// The variance-stabilising curve's 65 points under k.
void StabilisingCurve(float k, uint16_t out[65]);

}  // namespace ncc
