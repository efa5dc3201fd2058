// What the exposure filter does for one channel and one statistics
// message: the AE input and statistics from the statistics record (tiles
// at the header's offset, bounded by the record) and the frame's metadata,
// then SetStats, SetCurrentEITUpdateParam, Process and GetMetaData on the
// channel's core; it keeps the history entry of the exposure last sent
// (the core's sentExposure) and the frame at which it is due (curCounter),
// and fills the record image capture takes on "AE2IC".
//
// At set-up the channel's sensor mode (configuration 0) and a host-style
// exposure-gain table are given to the core.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/ae_ir_core.h"

struct sMetaData;
struct sAEMetaData;  // image capture's record
struct sAEMetaDataIR;
struct EITUpdateParams;

class CAEChannel {
public:
    // The simulated sensor's mode: 24 MHz, 480-tick lines, 2000-line frames
    // (40 ms), gain cap 16.
    static aecore::sEITParams SimulatedSensorMode();
    static constexpr uint32_t kTableEntries = 3;
    static const aecore::sCAEExpGainEntry kHostTable[kTableEntries];
    static constexpr uint32_t kStatsGain = 8192;  // 8-bit statistics against the 10-bit scale
    static constexpr uint32_t kFlicker = 60u << 16;

    // `infrared`: the core is the infrared camera's (CAEAFEIR).
    CAEChannel(const char* name, CObject* parent, uint8_t channel, bool infrared = false);
    ~CAEChannel();
    CAEChannel(const CAEChannel&) = delete;
    CAEChannel& operator=(const CAEChannel&) = delete;
    // The channel's sensor mode and exposure table; -1 when the core refused them.
    int Setup(const aecore::sEITParams& mode, const aecore::sCAEExpGainEntry* table, uint32_t count);
    // false (nothing to post) for a record too short for its header or
    // whose tiles lie outside it.
    bool Frame(const uint8_t* stats, uint32_t statsBytes, const sMetaData* meta, ::sAEMetaData* out);
    // The frame's brightness only, no new exposure; false as Frame.
    bool Estimate(const uint8_t* stats, uint32_t statsBytes, const sMetaData* meta);

    // Capture's record of a result the flash sequence made: its exposure
    // and, with its bracket area, the camera block of its frames.
    void WriteResult(const aecore::sAEMetaDataExt& from, ::sAEMetaData* out, uint32_t frameNumber) const;
    // The infrared cycle's entries into the record's pattern area (which
    // only the IR record has).
    static void WritePattern(const aecore::sAEMetaDataExt& from, ::sAEMetaDataIR* out);
    // A pattern-block burst's projector mode per entry, the host's block
    // of each frame (infrared channels only; `out` a whole result buffer).
    void WriteProjectorModes(const aecore::sAEMetaDataExt& from, ::sAEMetaDataIR* out) const;

    CAEAFE& core;
    // The infrared core, or null.
    CAEAFEIR* IR() const { return mIR; }
    aecore::sAEMetaDataExt flashExt{};
    uint32_t flickerIn = kFlicker;  // the frequency the next frame's Process runs at
    // The next frame's faces and bodies (the filter's node for it), null none.
    const aecore::sDetectionNode* detections = nullptr;
    aecore::EITUpdateParams sent{};
    aecore::sAEMetaDataExt last{};  // the core's record of the last frame
    uint32_t frames = 0, refused = 0;

    // The frame's secondary (SIFR) statistics record, for the core's overlays.
    void Sifr(const uint8_t* stats, uint32_t statsBytes);

private:
    // The frame's input and statistics into the core.
    bool Prepare(const uint8_t* stats, uint32_t statsBytes, const sMetaData* meta);
    static void WriteBase(const aecore::sAEMetaData& from, ::sAEMetaData* out, uint32_t frameNumber);
    // The infrared core's strobe state and per-frame patterns.
    void WriteStrobe(const aecore::sAEMetaDataExt& from, ::sAEMetaData* out) const;
    static void Entry(const aecore::EITUpdateParams& e, ::EITUpdateParams& to);
    aecore::AE_Input mInput{};
    aecore::AE_Stats mStats{};
    aecore::sAEMetaData mApplied{};
    CAEAFEIR* mIR = nullptr;
};
