// COverlayService "OverlayService": the camera's debug overlay. Per channel
// 0-4 the latest values of exposure, white balance, tone mapping, focus and
// time-lapse, and the 2-D maps and 1-D tables algorithms register, drawn as
// text, graphs and colour tiles into the YUV output frames. One flag word
// (host property 0x6903) chooses the panels and gates their producers; the
// log mask (0x6904) chooses which setters log.
//
// The five channel records are made with the service (no task creates one
// on first use). Registered maps and tables point at their owners' data:
// an owner that stops calls Unregister with it, so that no slot outlives
// the data it shows.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/overlay/overlay_draw.h"
#include "framework/object/object.h"

class CBuffer;

enum eDebugOverlayFlag : uint32_t {
    eDebugOverlay_flagTimelapse = 1u << 0,
    eDebugOverlay_flagAE = 1u << 1,
    eDebugOverlay_flagWB = 1u << 2,
    eDebugOverlay_flagToneCurves = 1u << 3,
    eDebugOverlay_flagLocalToneCurves = 1u << 4,
    eDebugOverlay_flagTripod = 1u << 5,
    eDebugOverlay_flagICAE = 1u << 6,
    eDebugOverlay_flagPicker = 1u << 7,
    eDebugOverlay_flagAF = 1u << 9,
    eDebugOverlay_flagFPS = 1u << 10,
    eDebugOverlay_flagHorizon = 1u << 11,
    eDebugOverlay_flagLTMHistograms = 1u << 12,
    eDebugOverlay_flagMaps = 1u << 13,
    eDebugOverlay_flagLTCGrid = 1u << 14,
    eDebugOverlay_flagMessage = 1u << 15,
    eDebugOverlay_flagCCMGrid = 1u << 16,
    eDebugOverlay_flagAEHistory = 1u << 17,
    eDebugOverlay_flagFDAE = 1u << 18,
    eDebugOverlay_flagFDAETracking = 1u << 19,
};

enum eDebugOverlay_genType : int32_t {
    eDebugOverlay_genU8,
    eDebugOverlay_genU16,
    eDebugOverlay_genU32,
    eDebugOverlay_genS8,
    eDebugOverlay_genS16,
    eDebugOverlay_genS32,
    eDebugOverlay_genFloat,
    eDebugOverlay_genDouble,
    eDebugOverlay_genRGBFloat,
    eDebugOverlay_genRGB8
};
enum eDebugOverlay_mapMode : int32_t {
    eDebugOverlay_mapPlain,
    eDebugOverlay_mapAutoGrey,
    eDebugOverlay_mapInvertedGrey,
    eDebugOverlay_mapGreyThenColour,
    eDebugOverlay_mapGammaGrey,
    eDebugOverlay_mapColour,
    eDebugOverlay_mapAutoColour
};
enum eDebugOverlay_lutMode : int32_t {
    eDebugOverlay_lutLine,
    eDebugOverlay_lutBars,
    eDebugOverlay_lutLogBars,
    eDebugOverlay_lutHistory
};

struct sDebugOverlay_ae {
    int32_t avg, tgt;
    uint64_t valid;
    float exposure;
    uint32_t word0;
    float gain;
    uint64_t field0;
    float sifrExposure;
    uint32_t word1;
    float sifrGain;
    float lux, flicker, damp;
    uint32_t carried[5];
    int32_t faceAvg, faceTgt, sceneAvg, sceneTgt, faceFactor;
    float ltmFactor;
};
// The capture's exposure request, per chain: seconds, sensor ticks, the
// analog gain (linear); then the request's update flags.
struct sDebugOverlay_ae_ic {
    float exposure;
    uint64_t exposureTicks;
    float gain;
    float sifrExposure;
    uint64_t sifrExposureTicks;
    float sifrGain;
    uint8_t requestMask;
};
struct sDebugOverlay_wb {
    uint8_t stability;
    int32_t lux;
    uint32_t preCcm[3];
    int32_t cct;
    float rGain, bGain, daylightScale, lightTableScale;
};
struct sOverlayAEHistoryEntry {
    float logExposure, logGain, logSifrExposure, logSifrGain, damp;
    uint16_t avg, tgt;
};
struct sOverlayMapSlot {
    const void* data;
    int32_t stride, columns, rows;
    eDebugOverlay_genType type;
    eDebugOverlay_mapMode mode;
    const char* name;
    uint64_t registered;
};
struct sOverlayLutSlot {
    const void* data;
    int32_t length, cursor;
    eDebugOverlay_genType type;
    eDebugOverlay_lutMode mode;
    const char* name;
    uint64_t registered;
    uint32_t reserved;
    float maximum;
};

struct sOverlayChannelData {
    static constexpr uint32_t kSlots = 32;
    float framePeriod;
    uint32_t displayKey;
    uint32_t display[4];
    sDebugOverlay_ae ae;
    sDebugOverlay_ae_ic ic;
    uint8_t hrSifr, hrPrimary;
    float hrGainDown;
    sDebugOverlay_wb wb;
    const void* ltm;
    uint32_t ltcGrid[4], ccmGrid[4];
    uint32_t gridKey;
    uint32_t ltcBoxes[4];
    uint32_t boxKey;
    const float* localHist;
    const float* globalHist;
    uint8_t afLux, afDf, afPdaf, afOneShot, afCanStart;
    // Up to here the renderer formats its text from one copy.
    sOverlayMapSlot maps[kSlots];
    sOverlayLutSlot luts[kSlots];
    uint16_t slotCount;
    float timelapseRate;
    uint8_t timelapseRecording, timelapseSmoothing;
    uint16_t snaps, snaps2;
};

class COverlayService : public CObject {
public:
    static constexpr uint32_t kChannels = 5, kHistory = 120, kMessageChars = 64;
    static constexpr uint64_t kSlotLifeUs = 5000999, kFreshUs = 150000;
    COverlayService(const char* name = "OverlayService", CObject* parent = nullptr);
    ~COverlayService() override;
    COverlayService(const COverlayService&) = delete;
    COverlayService& operator=(const COverlayService&) = delete;
    static inline COverlayService* instance = nullptr;
    // The instance, made (named as is, parentless) when there is none.
    static COverlayService* Get();

    void purge();
    void setOverlayFlags(uint32_t flags);
    uint32_t Flags() const { return mFlags; }
    void setLogMask(uint32_t mask) { mLogMask = mask; }
    uint32_t LogMask() const { return mLogMask; }

    void setICAEData(const int& ch, const sDebugOverlay_ae_ic& r);
    void setAEData(const int& ch, const sDebugOverlay_ae& r);
    void setWBData(const int& ch, const sDebugOverlay_wb& r);
    void setLTMData(const int& ch, const void* buffer);
    void setLTMHistograms(const int& ch, const float* local, const float* global);
    void setDisplayRect(const int& ch, const uint32_t rect[4], uint32_t key);
    void setFramePeriod(const int& ch, float seconds);
    int setMap(const int& ch, const char* name, const void* data, const int& stride, const int& columns,
               const int& rows, const eDebugOverlay_genType& type, const eDebugOverlay_mapMode& mode);
    int setLut(const int& ch, const char* name, const void* data, const int& length, const eDebugOverlay_genType& type,
               const eDebugOverlay_lutMode& mode, const int& cursor);
    // Drops every slot and pointer that shows `data` (an owner's stop).
    void Unregister(const void* data);
    void setTimelapseSamplingRate(const unsigned& ch, const unsigned& rateQ24);
    void setTimelapseSnap(const unsigned& ch);
    void setTimelapseRecording(const unsigned& ch, bool on);
    void setTimelapseSmoothing(const unsigned& ch, bool on);
    // The timed message: at most 63 characters, shown for `durationMs`.
    void postMessage(const char* text, uint32_t durationMs);

    // The channel's record; null past channel 4.
    sOverlayChannelData* Record(uint64_t ch) const { return ch < kChannels ? mRecords[ch] : nullptr; }
    const sOverlayAEHistoryEntry* History(uint64_t ch, int32_t* index) const;

    void getHorizon(float* angle, float* gravityZ);
    void DisplayAll(unsigned long channel, CBuffer* frame, int width, int height, unsigned format, int offsetX,
                    int offsetY, unsigned);
    void DisplayAllInYUV(unsigned long channel, unsigned char* luma, unsigned char* chroma, int width, int height,
                         int stride, bool semiPlanar, bool packed, int offsetX, int offsetY);

private:
    // One frame being drawn and its panel layout.
    struct sFrame {
        unsigned char* luma;
        unsigned char* chroma;
        int width, height;
        unsigned stride;
        bool semiPlanar, packed;
        int X0, Y0, W, H;  // the panel area with the offsets
        int offsetX, offsetY;
        int s, L, TX, a;

        void Text(const char* t, int x, int y, const sOverlayYUV& c, int background, int scale) const {
            drawString(t, x, y, luma, chroma, width, height, stride, c.y, c.u, c.v, semiPlanar, packed, scale,
                       background);
        }
        void Fill(int x, int y, int w, int h, unsigned char Y, unsigned char U, unsigned char V) const {
            const int st = static_cast<int>(stride);
            fillRect(x, y, w, h, luma, chroma, width, height, st, Y, U, V, semiPlanar, packed);
        }
        void Fill(int x, int y, int w, int h, const sOverlayYUV& c) const { Fill(x, y, w, h, c.y, c.u, c.v); }
        void Line(int x0, int y0, int x1, int y1, const sOverlayYUV& c) const {
            drawLine(x0, y0, x1, y1, luma, chroma, width, height, stride, c.y, c.u, c.v, semiPlanar, false);
        }
    };
    void MapsAndTables(unsigned long ch, sOverlayChannelData& r, const sFrame& f, int y);
    void AEHistoryGraph(unsigned long ch, const sFrame& f, int* y);
    void Horizon(const sFrame& f);
    void Histograms(const sOverlayChannelData& r, const sFrame& f);
    void Grid(unsigned long ch, const sFrame& f, const uint32_t grid[4], uint32_t key, bool ltc,
              const sOverlayChannelData& r);

    uint32_t mLogMask = 0, mFlags = 0;
    sOverlayChannelData* mRecords[kChannels] = {};
    char mMessage[kMessageChars] = {};
    uint64_t mMessageStart = 0;
    uint32_t mMessageDuration = 0;
    sOverlayAEHistoryEntry* mHistory[kChannels] = {};
    int32_t mHistoryIndex[kChannels] = {-1, -1, -1, -1, -1};
};
