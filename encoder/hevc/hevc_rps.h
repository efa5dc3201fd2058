// The HEVC reference picture sets of a picture: which short-term set the
// slice names (an SPS set by the picture's place in its B pattern) or
// carries (its own), the long-term entries, and the POC lists the
// hardware builds its reference lists from. The encode command's RPS
// block is host data: it is checked against its arrays first.
#pragma once
#include <stdint.h>

class H265VideoEncoderDPB;

// The slice's RPS block inside the encode command (820 bytes).
namespace hevc_rps_block {
inline constexpr uint32_t kBytes = 820, kShort = 0, kShortBytes = 396, kLong = 396, kLongBytes = 424;
// Within the slice's short-term record.
inline constexpr uint32_t kSpsFlag = 0, kIdx = 4, kOwnSet = 8;
// Within the slice's long-term record.
inline constexpr uint32_t kNumLtSps = 0, kNumLtPics = 4, kPocLsbLt = 8, kLtIdxSps = 72, kUsedLtFlag = 136,
                          kMsbPresent = 152, kMsbCycle = 168, kUsedByCurrPicLt = 232, kPocLsbLtDerived = 296,
                          kDeltaPocMsbCycleLt = 360;
}  // namespace hevc_rps_block

struct sHevcRpsState {
    uint32_t currentPoc, MaxPicOrderCntLsb, lastIrapPoc, lastCraPoc;
    uint8_t rpsExplicitRequest[2];
    uint32_t pass;
    uint8_t singleRefRequest;
    uint32_t singleRefPoc, ltrPocLsb, ltrPeriod, shortTermRpsIdx, anchorDistance, hierarchicalMode;
    uint8_t longTermRef, bHierRps, bMultiBRps, bFixedPRps;
    uint32_t hierPLayers;
    // The current frame's decision: type and its two layer values.
    uint32_t frameType;
    uint16_t t0, t1;
    // The POC lists for the hardware.
    uint32_t PocStCurrBefore[16], PocStCurrAfter[16], PocStFoll[16];
    uint32_t NumPocStCurrBefore, NumPocStCurrAfter, NumPocStFoll;
    uint32_t PocLtCurr[16], CurrDeltaPocMsbPresentFlag[16], PocLtFoll[16], FollDeltaPocMsbPresentFlag[16];
    uint32_t NumPocLtCurr, NumPocLtFoll, NumPocTotalCurr;
    // calc_rps replaced the chosen set by the slice's own of held pictures.
    uint8_t ownHeldSet;
};

// The block's counts, set index, long-term counts and lt_idx_sps entries
// within their arrays and the sequence's sets (`rps` the sequence's
// HEVC_RPS_PARAMS record); false for a block no walk may follow.
bool HevcRpsBlockValid(const uint8_t* block, const uint8_t* rps);

void SetRpsVars(sHevcRpsState& s, uint32_t poc, uint8_t* slice, uint8_t* lt, const uint8_t* spsLt);
void calc_rps(sHevcRpsState& s, uint8_t sliceType, int32_t lsb, uint8_t* rps, uint8_t* own, const uint8_t* spsLt,
              uint8_t* lt, H265VideoEncoderDPB* dpb);
bool HevcKeepHeldReferences(sHevcRpsState& s, uint8_t sliceType, const uint8_t* set, uint8_t* own,
                            H265VideoEncoderDPB* dpb);
void program_sh_rps_for_ltref(sHevcRpsState& s, uint32_t poc, uint8_t* rps);
void program_sh_rps_hierarchical(sHevcRpsState& s, uint32_t poc, uint8_t* own, H265VideoEncoderDPB* dpb);
// The set index of the picture `diff` after the last intra picture, for
// an anchor distance; `index` when the distance has no rule.
uint32_t HevcRpsIndex(uint32_t anchorDistance, uint32_t diff, bool fixedP, bool multiB, uint32_t index);
// The derived fields of a short-term set from its syntax fields.
void HevcFillDerived(uint8_t* set);
