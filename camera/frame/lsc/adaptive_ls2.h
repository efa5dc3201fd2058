// CAdaptiveLS2: the second generation of adaptive lens shading. A set of
// up to 63 colour-shading profiles, each a pair of gain maps (planes 2 and
// 3) coded as a mean plus two weighted basis maps over a profile grid of up
// to 65 x 49 points. Per frame the lens-shading filter gives the frame's
// thumbnail colour ratios; a search, three candidates a frame, finds the
// profile whose maps make them flattest, the applied maps converge on its
// maps, and planes 2 and 3 of the lens-shading profile are multiplied by
// them. The profile set is the host's (copied whole) or, until one comes,
// a built-in neutral one. A plain object of the framework heap.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/lsc/adaptive_ls.h"

namespace lsc {

inline constexpr uint32_t kAls2Profiles = 63, kAls2GridColumns = 65, kAls2GridRows = 49;
inline constexpr uint32_t kAls2GridPoints = kAls2GridColumns * kAls2GridRows;  // 3185
inline constexpr uint32_t kAls2ThumbColumns = 34, kAls2ThumbRows = 26, kAls2ThumbCells = 884;
inline constexpr unsigned long kAls2SetBytes = 27256, kAls2HeaderBytes = 16;
inline constexpr uint32_t kAls2Method = 2;

// One plane's decomposition: per profile a mean and two weights, the two
// basis maps with their offset and scale, and the output scale.
struct sAls2Decomposition {
    uint16_t mean[kAls2Profiles];
    int16_t offset;
    uint16_t scale;
    uint16_t basis[2][kAls2GridPoints];
    int16_t weight[2][kAls2Profiles];
    uint16_t outputScale;
};

// The profile set as the object keeps it, taken from the host's record
// (sCIspCmdChAls2ProfileSet, 27272 bytes: the header, then this layout).
struct sAls2ProfileSet {
    uint32_t sceneUpper, sceneLower;
    int16_t gainThreshold, searchCount;
    int16_t listLength[2];
    int16_t list[2][kAls2Profiles];
    sAls2Decomposition plane[2];
    uint16_t gridX[kAls2GridColumns], gridY[kAls2GridRows];
    uint16_t columns, rows;
    int16_t profiles;
    uint32_t chromaX[kAls2Profiles], chromaY[kAls2Profiles];  // 27 fraction bits
};

struct sALS2state {
    int16_t profiles[16];
    int16_t frames[15];
    int16_t zero;
    uint32_t method;
};

// What the requesting frame's metadata gives the candidate list's choice.
struct sAls2FrameMeta {
    uint32_t sceneValue;
    uint16_t gain;
};

class CAdaptiveLS2 : public CAdaptiveLS {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);
    CAdaptiveLS2();
    ~CAdaptiveLS2() override;
    CAdaptiveLS2(const CAdaptiveLS2&) = delete;
    CAdaptiveLS2& operator=(const CAdaptiveLS2&) = delete;

    // -1, nothing stored, for a record whose counts or indices pass the
    // tables (63 profiles, 65 x 49 grid) or whose grid does not rise.
    int ProfileSet(const uint8_t* record, unsigned long bytes);
    void SetCameraChannel(unsigned channel, uint16_t calibWidth, uint16_t calibHeight, uint16_t pitchX, uint16_t pitchY,
                          uint16_t columns, uint16_t rows);
    // 0 (nothing built) for a cell of no size.
    int prepareThumbnailGainMaps(uint16_t width, uint16_t height, uint16_t cellWidth, uint16_t cellHeight,
                                 uint8_t shiftX, uint8_t shiftY, uint32_t xScale, uint32_t yScale);
    void getInvThumbMap();
    void ApplyALS2(uint32_t chromaX, uint32_t chromaY, int16_t profile, sLensShadingProfile* p, const float* ratio2,
                   const float* ratio3, const uint8_t* valid2, const uint8_t* valid3, bool manual, bool capAtOne);
    void ApplyALS2BaseProfile(int16_t profile, sLensShadingProfile* p, bool manual, bool capAtOne, bool halfColumns);
    void getALS2state(sALS2state* s);

    // The search's request, set by the lens-shading filter.
    void RequestSearch(const sAls2FrameMeta* meta) {
        searchState = kSearchRequested;
        searchEnabled = 1;
        mMeta = meta ? *meta : sAls2FrameMeta{};
    }
    // -1 while incomplete.
    int16_t determineALSprofile(float cx, float cy, const float* ratio2, const float* ratio3, const uint8_t* valid2,
                                const uint8_t* valid3, uint32_t columns, uint32_t rows, uint8_t listMode);
    // Profile a's two maps on the profile grid (scratch).
    void calcGainMap(uint32_t a);

    static constexpr uint32_t kSearchRequested = 1, kSearchScored = 2, kSearchIdle = 3;
    uint32_t searchState = kSearchIdle;
    uint8_t searchEnabled = 0;
    const sAls2ProfileSet& Set() const { return *mSet; }
    bool HostSet() const { return mSet == &mHost; }
    uint32_t ThumbColumns() const { return mThumbCols; }
    uint32_t ThumbRows() const { return mThumbRows; }
    // The lens-shading grid's node positions SetCameraChannel laid.
    uint16_t LsNodeX(uint32_t i) const { return i < mLsCols ? mLsX[i] : 0; }
    uint16_t LsNodeY(uint32_t i) const { return i < mLsRows ? mLsY[i] : 0; }
    int16_t thumbProgress = -1;
    uint32_t thumbBuilds = 0;
    float thumbMap[2][kAls2ThumbCells] = {};
    float applied[2][kGridPoints] = {};
    uint16_t target[2][kGridPoints] = {};
    // Every profile's maps at the thumbnail cells: two buffers of the
    // framework heap (null when it had no room: no thumbnails then).
    uint16_t (*thumbGain[2])[kAls2ThumbCells] = {};
    uint16_t scratch[2][kAls2GridPoints] = {};
    double scores[kAls2Profiles] = {};
    float work[2][kAls2ThumbCells] = {};
    float distanceThreshold = 16.0f;
    uint16_t chromaWeight = 32, blendWeight = 248;
    float smoothX = 0, smoothY = 0, searchX = 0, searchY = 0;
    int32_t firstRun = 1, progress = 0, frameCounter = 0;
    uint8_t listMode = 0;
    int16_t current = -1;
    int16_t history[16];
    int32_t frameHistory[16] = {};

private:
    struct sAxis {
        float fraction[kGridColumns > kAls2ThumbColumns ? kGridColumns : kAls2ThumbColumns];
        int32_t upper[kGridColumns > kAls2ThumbColumns ? kGridColumns : kAls2ThumbColumns];
    };
    static void Prepare(const uint16_t* grid, uint32_t n, const float* at, uint32_t count, sAxis* axis);
    static uint16_t Resample(const uint16_t* m, uint32_t width, const sAxis& ax, uint32_t c, const sAxis& ay,
                             uint32_t r);
    void TargetMaps(int16_t profile);
    void InitMaps();
    void MultiplyPlanes(sLensShadingProfile* p, bool useTarget, bool capAtOne) const;
    void UpdateListMode();
    static uint16_t Scale(uint16_t v, float m, bool capAtOne);

    void PrepareProfileToLs();
    sAls2ProfileSet mHost{}, mBuiltIn{};
    const sAls2ProfileSet* mSet;
    sAls2FrameMeta mMeta{};
    uint16_t mCalibWidth = 0, mCalibHeight = 0;
    uint16_t mLsX[kGridColumns] = {}, mLsY[kGridRows] = {};
    uint32_t mLsCols = 0, mLsRows = 0;
    uint32_t mThumbArgs[8] = {};
    uint32_t mThumbCols = 0, mThumbRows = 0;
    sAxis mProfileToCellX{}, mProfileToCellY{}, mLsToCellX{}, mLsToCellY{}, mProfileToLsX{}, mProfileToLsY{};
};

// The built-in neutral set (every gain 1.0) of channel 0 or the others.
void MakeBuiltInAls2Set(unsigned channel, sAls2ProfileSet* set);

}  // namespace lsc

using lsc::CAdaptiveLS2;
