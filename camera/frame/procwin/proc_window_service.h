// CProcWindowService "<registry>ProcWin": per channel and frame, every crop
// window and output size of the image pipeline (a ring of 32 frames' entries
// beside a current entry), the per-frame switches that change the geometry,
// and the mapping of rectangles between the pipeline's coordinate domains.
//
// Rectangles keep the camera's sBTRect layout: four 32-bit words, the origin
// read as signed (two's complement) wherever the mapping computes with it.
// Channels past the count, windows past 15 and sizes past 13 are refused
// (-1 or nothing done). Recording, the getters and the mapping run under the
// channel's recursive lock.
#pragma once
#include <stdint.h>

#include "camera/foundation/parammaths/gdc_params.h"
#include "framework/object/object.h"

struct _ruz_mutex;

class CProcWindowService : public CObject {
public:
    static constexpr uint32_t kChannels = 6, kRects = 16, kSizes = 14, kRing = 32;
    static constexpr uint16_t kNoSlot = 0xFFFF;
    static constexpr uint32_t kEmptyKey = 0xFFFFFFFFu;
    static constexpr uint32_t kLensWithDistortion = 2;
    static constexpr uint32_t kDomains = 18, kReservedDomain = 15;

    struct sRect {
        uint32_t x, y, width, height;
    };
    struct sSize {
        uint32_t width, height;
    };
    struct sFloatRect {
        float x, y, width, height;
    };
    // Thousandths of the frame.
    struct sNormRect {
        uint16_t x, y, width, height;
    };
    struct sSensorCfg {
        uint32_t lens, width, height;
        bool binV, binH;
    };
    // One frame's database entry.
    struct sEntry {
        uint32_t frame;
        sRect rects[kRects];
        sSize sizes[kSizes];
        sFloatRect norm[kRects];
        uint32_t vision, pde;
        bool sbsVideo, sbsStill;
        uint8_t hShift;
        bool fesInSbs;  // front-end scaling allowed side by side (every chip but 9)
        bool fesVideo, fesStill;
        sRect ispCrop;
        bool cascade, virtualCrop;
        bool gdcVideo, gdcStill;
        float strengthVideo, strengthStill;
    };
    // A recording as the capture and the controller hand it over: `record`
    // puts it into the frame ring (history), else into the current entry.
    struct sWindowSet {
        uint32_t frame;
        sRect rects[kRects];
        sSize sizes[kSizes];
        uint32_t rectMask, sizeMask, binning;  // binning: the horizontal raw shift
        bool valid;
        bool record, sbs, setVision, setPde;
        uint32_t vision, pde;
    };
    // What the distortion model maps: directions 0 before to after the
    // correction, 1 back.
    struct sGdcMapInfo {
        uint32_t sensorWidth, sensorHeight;
        uint16_t binShiftX, binShiftY;
        float x, y, width, height;
        uint8_t direction;
        float outX, outY, outWidth, outHeight;
    };

    // At most six channels; 0 is taken as six.
    CProcWindowService(const char* name, CObject* parent, uint32_t channelCount);
    ~CProcWindowService() override;
    CProcWindowService(const CProcWindowService&) = delete;
    CProcWindowService& operator=(const CProcWindowService&) = delete;
    static inline CProcWindowService* instance = nullptr;
    using CObject::Info;
    void Info() const override;

    void FlushData(uint32_t ch, bool all);
    void FsclEnableSet(uint32_t ch, bool video, bool still);
    void SbsStillEnableSet(uint32_t ch, bool enable);
    void AuxSclCascadeEn(uint32_t ch, bool enable);
    void ISPInputCropSet(uint32_t ch, const sRect& crop);
    void BESVirtualCropEn(uint32_t ch, bool enable, uint32_t frame);
    void SensorCfgSet(uint32_t ch, uint32_t lens, uint32_t width, uint32_t height, bool binV, bool binH);
    void GdcCfgSet(uint32_t ch, const sGdcCfg* cfg, uint32_t frame, bool record, bool enVideo, bool enStill,
                   float strengthVideo, float strengthStill);
    void ProcWindowSet(uint32_t ch, uint32_t frame, const sRect* rects, const sSize* sizes, bool record,
                       uint32_t rectMask, uint32_t sizeMask, uint32_t vision, uint32_t pde, bool sbs, bool hShift,
                       bool setVision, bool setPde);
    void ProcWindowSet(uint32_t ch, const sWindowSet& set);

    int ProcWindowOutputSizeGet(uint32_t ch, uint32_t size, sSize* out, uint32_t frame) const;
    int ProcWindowAbsoluteCropGet(uint32_t ch, uint32_t crop, sRect* out, uint32_t frame) const;
    // How the frame's pixels went through the front end: its side-by-side
    // switch and horizontal raw shift as recorded.
    int ProcWindowPathGet(uint32_t ch, uint32_t frame, bool* sbs, uint8_t* hShift) const;
    int GetRelativeFOV(uint32_t ch0, uint32_t ch1, uint32_t crop, uint32_t frame0, uint32_t frame1, float zoom,
                       float corners[4][2]) const;
    int NormalizeRawRect(uint32_t ch, const sRect* rect, sFloatRect* out, uint32_t frame) const;
    static void MapRawNormalizedRect(float zoom, const sNormRect* in, sNormRect* out);
    static void MapRawNormalizedRect(float zoom, const sFloatRect* in, sFloatRect* out);

    // 0, or -1 for a bad channel or a null rectangle.
    int MapAbsoluteRect(uint32_t ch, uint32_t src, uint32_t dst, const sRect* in, sRect* out, uint32_t frame,
                        bool still, bool clamp, bool applyGdc);
    bool IsDomainAfterGdc(uint32_t ch, uint32_t domain, uint32_t frame, bool still);
    static void gdcMapping(const sGdcCfg& cfg, sGdcMapInfo* info);

    // The newest entry as a recording (what the controller edits and hands
    // back), the channel's staged values and the count of recordings.
    sWindowSet Windows(uint32_t ch) const;
    sRect InputCrop(uint32_t ch) const;
    sSensorCfg SensorCfg(uint32_t ch) const;
    bool FsclEnable(uint32_t ch) const;
    bool SbsStillEnable(uint32_t ch) const;
    bool HistoryMode(uint32_t ch) const;
    uint32_t Sets(uint32_t ch) const;
    uint32_t Channels() const { return mChannelCount; }
    // The distortion strength the last mapping used.
    float GdcStrength(uint32_t ch) const;

private:
    struct sChannel {
        bool history;
        uint16_t write;
        sEntry current;
        sEntry ring[kRing];
        uint16_t latestRect[kRects], latestSize[kSizes], latestGdc;
        sGdcCfg gdc;
        uint32_t lens, sensorWidth, sensorHeight;
        uint8_t binH, binV;
        bool latestVirtual;
        uint32_t sets, lastRectMask, lastSizeMask;
    };
    sChannel* Channel(uint32_t ch) const { return ch < mChannelCount ? &mRecords[ch] : nullptr; }
    static sEntry* Find(sChannel& c, uint32_t frame);
    sEntry* Repaired(sChannel& c, uint32_t frame);
    static bool AfterGdc(const sEntry& e, uint32_t domain, bool still);
    static void UpdateNormalized(sEntry& e, uint32_t mask);
    _ruz_mutex* Lock(uint32_t ch) const { return ch < mChannelCount ? mLocks[ch] : nullptr; }

    uint8_t mChannelCount;
    uint16_t mDepth = kRing;
    bool mFesInSbs = true;
    sChannel* mRecords = nullptr;
    _ruz_mutex* mLocks[kChannels] = {};
};

// A window as fractions of a frame.
struct _sWindowtem {
    float x, y, width, height;
};

// Between the region-of-interest service's spaces 0, 1 and 4 (each a zoom
// about the centre of space 0 by the factor of the direct conversion); -1
// for any other space, the window unchanged.
int NormalizeWindow(_sWindowtem* window, uint32_t from, uint32_t to, float z01, float z10, float z04, float z40);
// An object rectangle in fractions of the absolute frame onto a statistics
// grid; nothing without the service, a bad channel or null windows.
void MapObjectAbsoluteRectToStats(int32_t offsetX, int32_t offsetY, int32_t cellW, int32_t cellH, uint8_t ch,
                                  bool skipInputCrop, uint32_t frame, uint8_t shiftX, uint8_t shiftY, uint32_t xScale,
                                  uint32_t yScale, const _sWindowtem* in, _sWindowtem* out);
