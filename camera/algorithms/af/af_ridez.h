// This generation's auto-focus core: the frame's AF window records turned
// into the per-pixel contrast scores of ten score slots, the windows
// combined by their weights into the frame's score (the floating, face and
// slave windows apart), the first sixteen frames of a scan kept, the
// window scores published to the host's AF section, and the statistics'
// Bayer-to-luma coefficients adapted to the scene.
#pragma once
#include "camera/algorithms/af/af_core.h"

namespace af {

// Score slot s of a window: luma filters 2, 3, 0, 1 (x 2^21), two empty
// slots, the colour planes 0..3 (x 2^28), each per 2x2 quad.
inline constexpr unsigned kSlots = kFilters;

class CAFAFERidez : public CAFAFE {
public:
    using CAFAFE::CAFAFE;
    void ComputeWeightedAFScore(sCIspMetaDataSharedAF* host, CSensorTuningParam* tuning, bool newStats, bool aftEnable,
                                bool blurTiles, bool vorlex) override;

    // The blur metric's tile values of every enabled object at the level
    // in use, and their averages.
    void ProcessBlurMTileStats() override;
    // The AF-tile scores of every enabled object; object o's alone, with its
    // tile count (0 when off or past object 3).
    void ProcessAFTileStats() override;
    unsigned GetObjAFTileScore(uint16_t o);
    uint64_t TileScore(unsigned slot, unsigned object, unsigned tile) const {
        return slot < kSlots && object < 4 && tile < 16 ? mTileScores[slot][object][tile] : 0;
    }
    // Object o's four average blur values (zeros past object 3); its tile
    // count.
    unsigned GetObjBlurMTileScore(uint16_t o, double average[4]);
    double BlurTile(unsigned metric, unsigned object, unsigned tile) const {
        return metric < 4 && object < 4 && tile < 16 ? mBlurTiles[metric][object][tile] : 0;
    }

    const AFWindowState& WindowState(unsigned w) const { return mWin[w & 15]; }
    uint64_t FrameScore() const { return mFrameScore; }
    uint64_t SlotAverage(unsigned s) const { return s < kSlots ? mSlotAverage[s] : 0; }
    uint64_t FloatingSlot(unsigned s) const { return s < kSlots ? mFloatingSlots[s] : 0; }
    uint64_t FloatingScore() const { return mFloatingScore; }
    uint64_t FaceScore() const { return mFaceScore; }
    uint64_t SlaveScore() const { return mSlaveScore; }
    uint8_t WindowsInUse() const { return mWindowsInUse; }
    uint64_t FrameScoreHistory(unsigned e) const { return e < 16 ? mFrameScoreHistory[e] : 0; }
    // The coefficients last handed to the sensor's tuning (R, G, B, 2.14).
    const int16_t* Bayer2Y() const { return mBayer2Y; }

private:
    struct Sums;
    void NewStatsWindow(unsigned j, unsigned& packed, Sums& sums, sCIspMetaDataSharedAF* host);
    void OldStatsWindow(unsigned j, unsigned& packed, Sums& sums, sCIspMetaDataSharedAF* host);
    void Averages(const Sums& sums);
    void Coefficients(CSensorTuningParam* tuning);
    void Vorlex(sCIspMetaDataSharedAF* host);
    void FrameScoresFromRegion();
};

}  // namespace af
