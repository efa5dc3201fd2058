// The keypoint filter: per frame it takes the vision pipe's keypoint
// record ("Algo2KEY"), adapts the detector's 25 block thresholds and its
// two shifts for the next frame, copies the keypoints into the frame's
// host section and posts the new configuration on "Key2Algo"; the
// strongest keypoints go to the ROI service's display 3. Host properties
// 0x1280-0x1290 switch the adaptation and set its bounds and overrides.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"

class CBuffer;
struct sMetaData;
struct sROIDisplayNode;

inline constexpr unsigned long CKEYPOINT_OUTPUT = 0, CKEYPOINT_POOL_0 = 0;

namespace keypoint {

constexpr uint32_t kBlocks = 25, kMaxKeys = 4096, kMaxKeyOffset = 16448, kDisplayEntries = 32;

// The detector's record (little-endian; byte offsets).
namespace rec {
constexpr uint32_t kClipCount = 4, kKeyCount = 8, kBlockCounts = 12, kThresholds = 62, kStartX = 112, kStartY = 114,
                   kBlockW = 116, kBlockH = 118, kResponseShift = 120, kKeyOutShift = 121, kKeySizeShift = 122,
                   kSequence = 124, kKeyOffset = 128, kKeys = 132;
}  // namespace rec

// The host section (offsets from its start; the section's offset is the
// 32-bit word at byte 128 of the host metadata, 0 meaning none).
namespace host {
constexpr uint32_t kSectionWord = 128, kBlockCounts = 182, kClipCount = 236, kKeyCount = 240, kEntries = 244,
                   kEntryBytes = 8, kBytes = kEntries + kMaxKeys * kEntryBytes;
}  // namespace host

struct sKeypointConfig {
    uint32_t sequence;
    uint16_t thresholds[kBlocks];
    uint16_t previous[kBlocks];
    uint8_t responseShift, keyOutShift, previousResponseShift, previousKeyOutShift;
};
static_assert(sizeof(sKeypointConfig) == 108);

struct sChannelState {
    uint32_t sequence = 0;
    int32_t debugPrint = 0;
    uint8_t reset = 0;
    uint32_t magLow = 200, magHigh = 450;
    int32_t responseOverride = -1, keyOutOverride = -1;
    int32_t manualThreshold = 1000;
    uint8_t manual = 0, display = 0, adaptiveThreshold = 0, adaptiveShift = 0;
};

// A key word: bits 0-10 x, 11-21 y, 22 sign, 23-31 magnitude.
inline uint32_t KeyX(uint32_t w) { return w & 0x7FF; }
inline uint32_t KeyY(uint32_t w) { return w >> 11 & 0x7FF; }
inline bool KeyNegative(uint32_t w) { return w >> 22 & 1; }
inline uint32_t KeyMagnitude(uint32_t w) { return w >> 23; }

// The record as the filter reads it: its fields, and its keys where they lie.
struct sRecord {
    uint32_t clipCount, keyCount, sequence, keyOffset;
    uint16_t counts[kBlocks], thresholds[kBlocks];
    uint16_t startX, startY, blockW, blockH;
    uint8_t responseShift, keyOutShift, keySizeShift;
    uint8_t* keys;  // keyCount words, not necessarily aligned
};
// False when the record is too short for its header or its key words
// (counts past 4096 or an offset past 16448 are refused too).
bool RecordRead(uint8_t* bytes, uint32_t size, sRecord* r);
uint32_t KeyAt(const sRecord& r, uint32_t i);

// The next frame's configuration from a record under the channel's state;
// maxMag the record's largest magnitude.
sKeypointConfig Adapt(const sRecord& r, sChannelState& s, uint32_t* maxMag);

// The display node of a frame: its time code and frame, min(keys, 32)
// entries; with the display on the strongest keys first (sorted in place
// in the record), each a square of the key size over the detector's
// window, kind 5; with it off the entries stay zero.
void DisplayNode(const sMetaData& meta, sRecord& r, bool display, sROIDisplayNode* node);

}  // namespace keypoint

// The generation-independent base: a multi-channel filter that holds the
// channel's current output buffer.
class CKeypoint : public CMultiFilter {
public:
    CKeypoint(const char* name, CObject* parent, int priority, unsigned long poolBlocks, unsigned long channels,
              unsigned long inputs, unsigned long outputs, unsigned long pools);
    int RequestOutputBuffer(unsigned long ch);
    void ReleaseOutputBuffer();

protected:
    CBuffer* mOutput = nullptr;
    void* mOutputPayload = nullptr;
};

class CKeypointRidez : public CKeypoint {
public:
    static constexpr unsigned long kMaxChannels = 6;
    static constexpr uint32_t kDisplay = 3;

    CKeypointRidez(const char* name, CObject* parent, int priority, unsigned long poolBlocks, unsigned long channels);
    void Started() override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long room, void* payload) override;
    // The property facades (opcodes 0 and 1 on the filter's task).
    int PropertyWrite(uint64_t ch, uint32_t id, uint32_t value);
    int PropertyRead(uint64_t ch, uint32_t id, uint32_t* value);
    const keypoint::sChannelState& State(unsigned long ch) const { return mStates[ch < kMaxChannels ? ch : 0]; }

private:
    void Frame(unsigned long ch, CBuffer* meta, CBuffer* host, CBuffer* record, void* extra, unsigned long extraLength);
    void HostSection(CBuffer* host, const keypoint::sRecord& r);
    void UpdateKeyROI(const sMetaData& meta, keypoint::sRecord& r, unsigned long ch);
    void DebugPrint(const sMetaData& meta, const keypoint::sRecord& r, const keypoint::sKeypointConfig& c,
                    uint32_t maxMag);
    bool Property(uint64_t ch, uint32_t id, uint32_t* value, bool write);

    keypoint::sChannelState mStates[kMaxChannels];
};
