// FOD: finger-occlusion detection for a synchronised two-camera pair. Per
// pair of frames (one of the channel-0 camera, one of the other) it reduces
// both cameras' front-end tiles over the field of view they share to 4x4
// maps of four values, compares them on a log scale and posts a score in
// 0..1 (and 0..255) on "FOD2Algo" to algorithm control. One filter serves
// every channel; the host switches it with 0x6900 and reads it with 0x6901.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"

struct sFloatRect {
    float x, y, w, h;
};

// The result message's payload (12 bytes).
struct sFodResult {
    int32_t score255;
    float score;
    uint8_t result;
    uint8_t pad[3];
};
static_assert(sizeof(sFodResult) == 12);

inline constexpr unsigned long FOD_OUTPUT_RESULT = 0;

// What one frame gives the filter: from its metadata and its statistics
// header (the tile grid's window, binning and scale, tile size, values per
// tile and the tile region).
struct sFodFrame {
    uint32_t frameWord;    // kind in bits 24-27, frame number in bits 0-23
    uint8_t channelIndex;  // 0: the channel-0 camera
    uint8_t cameraId;      // pairs frames of the two cameras
    uint8_t scaledStats;
    uint32_t frameId;
    float fovScale;  // the other camera's field of view in the channel-0 camera's
    uint16_t gains[3];
    uint64_t exposureFactor;
    uint16_t x, y, width, height;
    uint8_t binShiftX, binShiftY;
    uint32_t scaleX, scaleY;  // 16.16
    uint16_t tileWidth, tileHeight;
    uint32_t valuesPerTile;  // 16-bit values
    const uint8_t* tiles;    // 16-bit values, not necessarily aligned
    uint32_t tileBytes;
};

class FOD : public CMultiFilter {
public:
    static constexpr uint32_t kMaxTiles = 768;
    static constexpr int kMap = 4;  // maps of 4 x 4
    static constexpr float kDefaultRatio = 2.8286f;

    FOD(const char* name, CObject* parent, int priority, unsigned long channels);
    ~FOD() override;
    FOD(const FOD&) = delete;
    FOD& operator=(const FOD&) = delete;

    int Enable(bool on);
    int EnableGet(bool* on);
    // Written from the caller's task: the value is one float.
    void SetSyncExposureRatio(float ratio) { mRatio = ratio; }
    float SyncExposureRatio() const { return mRatio; }
    const sFloatRect& Window(unsigned long ch) const { return mWindows[ch < mChannelCount ? ch : 0]; }

    void ChannelStopped(unsigned long ch) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long room, void* payload) override;

    // One frame of channel ch, its statistics made readable; false when
    // nothing was posted for it.
    bool Frame(unsigned long ch, const sFodFrame& f);

    // The mean of src (srcH rows of srcW) over each of outRows x outCols
    // cells of the rectangle the corners (normalised, clamped in place)
    // give: 1, or 0 when they are no axis-aligned rectangle or a cell is
    // smaller than one source value.
    static int Resize2(const float* src, int srcW, int srcH, int outRows, int outCols, float* dst, float* corners);
    // How differently the two cameras see the maps (modified in place).
    static uint32_t OcclusionDetection(float* a0, float* a1, float* a2, float* a3, float* b0, float* b1, float* b2,
                                       float* b3, int w, int h);
    // The score of a difference measure, 0..1.
    static float Score(uint32_t u);

private:
    enum : uint8_t { kNoCamera = 255 };
    struct sCamera {
        double exposure;
        uint64_t factor;
        float planes[4][kMaxTiles];
        float maps[4][kMap * kMap];
    };
    void Post(unsigned long ch, int32_t score255, float score, uint8_t result);
    void WindowUpdate(unsigned long ch, const sFodFrame& f);
    void Reduce(sCamera& cam, const sFodFrame& f, bool channel0);
    void ClearMaps();

    sFloatRect* mWindows;
    uint8_t mEnable;
    bool mPending;
    uint8_t mPendingCamera;
    uint32_t mResetFrame;
    float mLastScore;
    uint8_t mLastScore255;
    uint8_t mResult;
    volatile float mRatio;
    sCamera mCameras[2];    // 0: the channel-0 camera, 1: the other
    uint16_t* mTileValues;  // a frame's tiles as the reduction takes them (four values each)
};
