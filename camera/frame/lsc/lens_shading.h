// Lens-shading profiles: the host's calibration grids of the full sensor
// image (and its flash ratios) turned into a grid resampled to the crop,
// the profile of the covered part, and the lens-shading block's
// configuration and interleaved table. CLensShading holds the generation
// and normalisation, CLensShadingZoro this generation's table layout. A
// plain object: the lens-shading filters and the block setup own one per
// channel and call it directly.
//
// Every host count, offset and stride is checked against the record's
// table area and the 64 x 72 grid before use: a record that does not fit
// is refused with -1 and nothing is stored.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/lsc/ls_profile.h"

namespace lsc {

inline constexpr uint32_t kHostTableEntries = kPlanes * kGridPoints;
// A hardware row: two halves of count X pairs, each padded to 64 bytes.
inline constexpr uint32_t kHwMaxStrideBytes = (kGridColumns * 4 + 63) / 64 * 64;
inline constexpr uint32_t kHwTableEntries = kGridRows * 2 * kHwMaxStrideBytes / 2;

#pragma pack(push, 2)
struct sLSChannelDescriptor {
    uint16_t maxGain, pitchX, pitchY, tableOffset, rowStride, originX, originY, countX, countY;
};
// The host's full-image calibration; the flash record shares the layout,
// its table area holding one grid of flash ratios.
// The command header's channel word (u32): the camera the grids are of.
inline constexpr uint32_t kHeaderChannelAt = 8;
struct sCIspCmdCorvaneChLSCConfigure {
    uint8_t header[14];
    uint16_t calibWidth, calibHeight;
    sLSChannelDescriptor channel[kPlanes];
    uint8_t pad[2];
    uint16_t table[kHostTableEntries];
};
struct sCIspCmdCorvaneChFlashLSCConfigure : sCIspCmdCorvaneChLSCConfigure {};
#pragma pack(pop)
static_assert(offsetof(sCIspCmdCorvaneChLSCConfigure, calibWidth) == 14);
static_assert(offsetof(sCIspCmdCorvaneChLSCConfigure, channel) == 18);
static_assert(offsetof(sCIspCmdCorvaneChLSCConfigure, table) == 92);

// The stream controller's crop of the calibration (64 bytes).
struct sLSParamsCropped {
    uint32_t fullWidth, fullHeight, cropX, cropY;
    uint16_t hShift, vShift, refWidth, refHeight;
    uint32_t cropRegionX, cropRegionY, cropWidth, cropHeight;
    int32_t srcX, srcY, srcWidth, srcHeight;
    uint16_t sensorWidth, sensorHeight;
    uint8_t downscale, halfGrid;
    uint8_t pad[2];
};
static_assert(sizeof(sLSParamsCropped) == 64);

struct uLensShadingConfiguration {
    int32_t enable;
    uint16_t pitchX1, pitchY1, startX;
    int16_t startY;
    uint32_t reserved, areaReciprocal;
    uint16_t countX, countY;
    uint16_t* table;  // room for kHwTableEntries
    uint32_t strideBytes;
};

// What the lens-shading filter keeps of both profiles.
struct sLensShadingMeta {
    uint16_t table[2][kHwTableEntries];
    sLensShadingProfile profile[2];
    uLensShadingConfiguration config[2];
};

// 1.1 x the largest of the four largest gains, truncated.
int LargestGainNormaliser(const sCIspCmdCorvaneChLSCConfigure* h);
// (g / 2 + v x 8192) / g, 0 when g is 0.
uint16_t NormaliseGain(uint32_t v, int g);
// True when channel k's last row, starting lastRow entries past its table
// offset, ends inside the host table area.
bool RowsFit(const sCIspCmdCorvaneChLSCConfigure* h, uint32_t k, uint64_t lastRow, uint32_t columns);
inline uint32_t HwStrideBytes(uint32_t countX) { return (countX * 4 + 63) / 64 * 64; }

enum eFEFirstPixelType : uint32_t {};
enum eLSNormSelect : uint32_t {};
enum eLSCNormalizationType : uint32_t {};

class CLensShading {
public:
    struct sLSCoeffs {
        const uint16_t* p[kPlanes];
    };

    CLensShading() = default;
    virtual ~CLensShading() = default;
    // From the framework heap wherever the new stands, as the deleting
    // destructor frees there: null when it is full.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);

    virtual float SetLSParamFullImage(const sCIspCmdCorvaneChLSCConfigure* h, bool normalise) = 0;
    virtual int GenerateLSParamFESCroppedImage(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c,
                                               bool normalise) = 0;
    virtual int GenerateLSParamFESCroppedImage_flash(const sCIspCmdCorvaneChFlashLSCConfigure* f,
                                                     const sLSParamsCropped* c, bool normalise) = 0;
    virtual void GetLSParamsCroppedImage(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c, bool,
                                         uLensShadingConfiguration* out) = 0;
    virtual int GetLSConfigsFromProfiles(sLensShadingMeta* meta) = 0;
    virtual int GetLSParamsFromProfile(sLensShadingProfile* p, uLensShadingConfiguration* out, bool extend,
                                       int extension) = 0;

    void FlashLSCEnable(bool on) { mFlashEnabled = on; }
    // The stored count X per row, -1 for a record or crop that does not fit.
    int GenerateLSProfile(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c, bool normalise,
                          float headroom, uint16_t lumaStrength, bool half, sLensShadingProfile* out);
    int GenerateLSProfile_flash(const sCIspCmdCorvaneChLSCConfigure* h, const sCIspCmdCorvaneChFlashLSCConfigure* f,
                                const sLSParamsCropped* c, bool normalise, float headroom, uint16_t lumaStrength,
                                bool flashOn, uint16_t flashBlend, bool half, sLensShadingProfile* out);
    // divisors (room for a whole grid) gets each point's divisor.
    int NormalizeAdjustedProfile(sLensShadingProfile* p, bool normalise, eLSNormSelect select, bool useMax,
                                 uint16_t* divisors, eLSCNormalizationType* type);
    void SetBaseProfile(const sLensShadingProfile* p) { Copy(p, &mBase); }
    void GetBaseProfile(sLensShadingProfile* p) const { Copy(&mBase, p); }
    void SetAdjustedProfile(const sLensShadingProfile* p) { Copy(p, &mAdjusted); }
    void GetAdjustedProfile(sLensShadingProfile* p) const { Copy(&mAdjusted, p); }
    static void GetOrderedCoeffs(eFEFirstPixelType type, const sCIspCmdCorvaneChLSCConfigure* h, sLSCoeffs* out);
    static void Repoint(sLensShadingProfile* p);

    bool FlashEnabled() const { return mFlashEnabled; }
    const uint16_t* CroppedTable() const { return mCropped; }
    const uint16_t* FlashPlane() const { return mCropped + kHostTableEntries; }
    uint16_t CroppedPitchX() const { return mCroppedPitchX; }
    uint16_t CroppedPitchY() const { return mCroppedPitchY; }
    const uint16_t* FullImageTable() const { return mFullImage; }

protected:
    struct Geometry;
    static void Copy(const sLensShadingProfile* from, sLensShadingProfile* to);
    int Layout(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c, bool half, Geometry* g,
               sLensShadingProfile* out) const;
    static uint16_t Fill(const Geometry& g, uint16_t lumaStrength, bool fixedPoint, const uint16_t* flash,
                         uint16_t flashBlend, sLensShadingProfile* out);
    static void Finish(const Geometry& g, bool normalise, float headroom, uint16_t largest, sLensShadingProfile* out);

    bool mFlashEnabled = true;
    uint16_t mStaging[kHwTableEntries] = {};
    uint16_t mFullImage[kHwTableEntries] = {};
    sLensShadingProfile mBase{}, mAdjusted{};
    uint16_t mCropped[kHostTableEntries + kGridPoints] = {};
    uint16_t mCroppedPitchX = 0, mCroppedPitchY = 0;
};

class CLensShadingZoro : public CLensShading {
public:
    explicit CLensShadingZoro(unsigned long channel) : mChannel(channel) {}

    // 1.1 x the largest gain, 0 without rows, -1 for a record that does
    // not fit.
    float SetLSParamFullImage(const sCIspCmdCorvaneChLSCConfigure* h, bool normalise) override;
    int GenerateLSParamFESCroppedImage(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c,
                                       bool normalise) override;
    int GenerateLSParamFESCroppedImage_flash(const sCIspCmdCorvaneChFlashLSCConfigure* f, const sLSParamsCropped* c,
                                             bool normalise) override;
    void GetLSParamsCroppedImage(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c, bool,
                                 uLensShadingConfiguration* out) override;
    int GetLSConfigsFromProfiles(sLensShadingMeta* meta) override;
    // Writes the table at out->table (the staging area when null).
    int GetLSParamsFromProfile(sLensShadingProfile* p, uLensShadingConfiguration* out, bool extend,
                               int extension) override;

    uint16_t FullCountX() const { return mFullCountX; }
    uint16_t FullCountY() const { return mFullCountY; }
    unsigned long Channel() const { return mChannel; }

private:
    // The cropped pitches of a cx x cy grid and its nodes' source positions.
    void CropPositions(uint32_t cx, uint32_t cy, const sLSParamsCropped* c, uint32_t* ys, uint32_t* xs);

    uint16_t mFullCountX = 0, mFullCountY = 0;
    unsigned long mChannel;
};

}  // namespace lsc
