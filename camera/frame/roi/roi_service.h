// CROIService "ROI": short per-channel histories of region-of-interest
// records (faces and detected objects by kind 0..2) that the detection
// paths add and the statistics, 3A and tone filters read by timestamp, and
// the debug display state with which the video flow draws those regions,
// other filters' rectangles and a saliency map into its output frames.
// One lock guards the histories and nodes; drawing copies a node under it
// and draws outside. Kinds past 2, display ids past 4 and channels past 5
// are refused (nothing stored, -1 or nothing drawn).
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class CBuffer;
class CHistoryRing;
struct _ruz_mutex;

// The region record (2256 bytes): the fields the service reads are named;
// every other byte travels unchanged between writer and readers.
struct alignas(8) _sROIInfoNode {
    static constexpr uint32_t kBytes = 2256, kSubRectChoiceAt = 0, kChannelAt = 4, kTimestampAt = 8, kList1CountAt = 20,
                              kHistoryChannelAt = 32, kList1At = 56, kList1Bytes = 100, kList1Max = 16,
                              kList2CountAt = 1728, kList2At = 1732, kList2Bytes = 52, kList2Max = 10;
    uint8_t bytes[kBytes];
};
static_assert(sizeof(_sROIInfoNode) == 2256);

struct alignas(8) sROIDisplayNode {
    static constexpr uint32_t kBytes = 664, kCountAt = 16, kRectsAt = 24, kRectBytes = 20, kMaxRects = 32;
    uint8_t bytes[kBytes];
};
static_assert(sizeof(sROIDisplayNode) == 664);

struct alignas(8) sROISaliencyNode {
    static constexpr uint32_t kBytes = 5200, kCountAt = 20, kRectsAt = 44, kRectBytes = 44, kMaxRects = 2,
                              kMapWidthAt = 68, kMapHeightAt = 70, kMapStrideAt = 72, kValidAt = 74, kMapAt = 80;
    uint8_t bytes[kBytes];
};
static_assert(sizeof(sROISaliencyNode) == 5200);

class CROIService : public CObject {
public:
    static constexpr uint32_t kKinds = 3, kChannels = 6, kDisplayIds = 5;

    CROIService(const char* name, CObject* parent, uint32_t capacity, uint32_t margin);
    ~CROIService() override;
    using CObject::Info;

    // Histories.
    int AddROI(uint32_t kind, const _sROIInfoNode* node);
    void ResetROIByChannel(uint32_t channel);
    int GetByIndex(uint32_t kind, uint64_t index, _sROIInfoNode* out, uint32_t channel, bool check);
    int GetIndexByTs(uint32_t kind, uint64_t timestamp, uint64_t& lo, uint64_t& hi, bool& extrapolate,
                     uint32_t channel);
    int GetROIInfoNode(_sROIInfoNode* out, int32_t channel, int32_t, int32_t source, float r0, float r1, float r2,
                       float r3);

    // Display state. `DisplayConfigSet`: bits 0-19 the mask, 20-23 the
    // filter, 24-27 non-zero the sub-rectangle flag, 28-31 the key.
    // `SaliencyConfigSet`: bit 0 enable, 4-7 half-scale, 8-19 margin,
    // 20-27 the aspect threshold (signed, ninths), 28-31 the corner.
    void DisplayConfigSet(uint32_t value);
    void SaliencyConfigSet(uint32_t value);
    void DisplayEnable(uint32_t id, bool on);
    void DisplaySetNode(uint64_t channel, uint32_t id, const sROIDisplayNode& node);
    // The node last set (zeros before one was); false past the ids or channels.
    bool DisplayGetNode(uint64_t channel, uint32_t id, sROIDisplayNode* out);
    void SaliencySetNode(uint64_t channel, const sROISaliencyNode& node);
    void SaliencyGetNode(uint64_t channel, sROISaliencyNode* out);

    // Drawing into a frame of the video flow.
    void DrawLatestRect(uint32_t kind, CBuffer* buffer, int32_t width, int32_t height, uint32_t channel,
                        uint32_t outputId, uint32_t xOffset, uint32_t yOffset, uint32_t key);
    void Display(uint32_t id, uint64_t channel, CBuffer* buffer, int32_t width, int32_t height, uint32_t outputId,
                 uint32_t xOffset, uint32_t yOffset, uint32_t key);
    void DisplayAll(uint64_t channel, CBuffer* buffer, int32_t width, int32_t height, uint32_t outputId,
                    uint32_t xOffset, uint32_t yOffset, uint32_t key);
    void SaliencyDisplay(uint64_t channel, CBuffer* buffer, uint64_t width, uint64_t height, uint32_t outputId,
                         uint64_t xOffset, uint64_t yOffset);

    static CROIService* instance;
    static uint8_t dumpDrawBufferY;

protected:
    // One window's outline (fractions of the frame, a colour of the
    // overlay's table) and one map into a frame, with the overlay's
    // drawing primitives.
    struct sFrame {
        uint8_t* luma;
        uint8_t* chroma;
        int32_t width, height;
        uint32_t stride;
        bool packed;
        uint32_t xOffset, yOffset;
    };
    virtual void DrawRect(const sFrame& f, const float* rect, uint32_t colour, bool);
    virtual void DrawMap(const sFrame& f, uint32_t x, uint32_t y, const uint8_t* map, uint32_t stride, uint32_t columns,
                         uint32_t rows, uint32_t cell);

private:
    CHistoryRing* ring(uint32_t kind, uint64_t channel) const;
    bool frameOf(CBuffer* buffer, int32_t width, int32_t height, uint32_t xOffset, uint32_t yOffset,
                 sFrame* frame) const;

    _ruz_mutex* mMutex = nullptr;
    CHistoryRing* mRings[kKinds][kChannels] = {};
    sROIDisplayNode* mDisplay;    // [id][channel]
    sROISaliencyNode* mSaliency;  // [channel]
    uint32_t mMask = 0, mFilter = 0, mKey = 0;
    uint8_t mSubRect = 0;
    bool mSalEnable = false;
    uint32_t mSalHalfScale = 0, mSalMargin = 0, mSalCorner = 0;
    int32_t mSalAspect = 0;
};
