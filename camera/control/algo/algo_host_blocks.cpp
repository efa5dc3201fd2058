// The block states a processed frame was made with, as its host metadata
// reports them: in the raw section the white-balance gains and the colour
// matrix by the host's manual modes, the fixed-pattern data switch and the
// HDR flag; in the colour section the temporal filter's parameters and the
// local-tone-map and colour look-up switches; in the capture section a
// still's sensor crop.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"

namespace {

// Section 0x30: the HDR flag, a cleared byte, the fixed-pattern switch,
// gains R, Gr and B of the balance (three u16), the matrix (nine 4.12).
constexpr uint32_t kRawZeroAt = 0x45, kRawWbAt = 0x74, kRawHdrAt = 0x80, kRawFpcAt = 0xA0, kRawCcmAt = 0x5E;
// Section 0x34: the local tone map's switch, the colour look-up's, the
// temporal filter's sixteen words in 16.16.
constexpr uint32_t kColourLtmAt = 0x228, kColourClutAt = 0x22A, kColourCtfAt = 0x240;
// Section 0x14 of a still: its sensor crop's size at three places, two
// words cleared.
constexpr uint32_t kCapStillZeroAt[2] = {0x194, 0x1EC}, kCapStillSizeAt[3] = {0x198, 0x19C, 0x1F0};

constexpr uint32_t kTypeWb = 0, kTypeCcm = 1, kManual = 2, kFromFrame = 0;
// The manual balance's sets: the first given with the flag set (for flash
// frames), the second with it clear.
constexpr uint32_t kNoFlashSet = 1;
constexpr uint16_t kUnity = 4096;
constexpr int16_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
// The tuning's parameters the sixteen words take while the host has set
// none: all but its 6th and 12th.
constexpr uint32_t kCtfFromTuning[16] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17};

template <typename T>
void Put(uint8_t* s, uint32_t at, T v) {
    memcpy(s + at, &v, sizeof v);
}

// 16.16, truncated toward zero; a NaN 0, the ends held.
int32_t Fixed16(float v) {
    const double f = static_cast<double>(v) * 65536.0;
    if (!(f == f)) return 0;
    return f >= 2147483647.0 ? INT32_MAX : f <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(f);
}

}  // namespace

void CAlgoControl::HostMetaRawBlocks(uint64_t channel, const sChannelData& c, uint8_t* s, const sMetaData* meta) const {
    sAppliedBlocks applied{};
    AppliedBlocks(channel, &applied);
    const sGeneral& g = c.general;
    // What the frame applied when the block set-ups ran; else by the host's
    // mode: manual (the set given for frames without flash), the frame's
    // own, unity.
    uint16_t wb[4] = {kUnity, kUnity, kUnity, kUnity};
    if (applied.wbSet) memcpy(wb, applied.wb, sizeof wb);
    else if (g.manualMode[kTypeWb] == kManual) memcpy(wb, g.manualWb[kNoFlashSet], sizeof wb);
    else if (g.manualMode[kTypeWb] == kFromFrame && meta) memcpy(wb, meta->awbGains, sizeof wb);
    Put<uint16_t>(s, kRawWbAt, wb[0]);
    Put<uint16_t>(s, kRawWbAt + 2, wb[1]);
    Put<uint16_t>(s, kRawWbAt + 4, wb[3]);
    // The frame record carries no matrix of its own: a bypassed stage is
    // the identity.
    const int16_t* m = applied.ccmSet ? applied.ccm : g.manualMode[kTypeCcm] == kManual ? g.manualCcm : kIdentity;
    memcpy(s + kRawCcmAt, m, sizeof kIdentity);
    Put<uint8_t>(s, kRawFpcAt, c.bayer.fpcData[0] || c.bayer.fpcData[1]);
    // No frame is processed in passes here, so no pass word names the
    // multi-step mode 1 that would keep the flag off.
    Put<uint8_t>(s, kRawHdrAt, meta && meta->hostCopy.hdr ? 1 : 0);
    Put<uint8_t>(s, kRawZeroAt, 0);
}

void CAlgoControl::HostMetaColourBlocks(uint64_t channel, const sChannelData& c, uint8_t* s) const {
    sAppliedBlocks applied{};
    AppliedBlocks(channel, &applied);
    float ctf[16] = {};
    if (c.general.ctfUpdated) {
        memcpy(ctf, c.general.ctf, sizeof ctf);
    } else if (CTuningParamService* t = CTuningParamService::instance) {
        // The tuning's block has sixteen words: the parameters past them
        // read 0.
        CSensorTuningParam* p = t->ChannelParam(static_cast<uint32_t>(channel));
        if (const sTuningBlock* b = p ? p->CTFTuningParamGet() : nullptr)
            for (uint32_t i = 0; i < 16; ++i)
                if (kCtfFromTuning[i] < 16) memcpy(&ctf[i], &b->words[kCtfFromTuning[i]], sizeof ctf[i]);
    }
    for (uint32_t i = 0; i < 16; ++i) Put<int32_t>(s, kColourCtfAt + 4 * i, Fixed16(ctf[i]));
    if (applied.colourSet) {
        Put<uint8_t>(s, kColourLtmAt, applied.ltmBypass ? 0 : applied.ltcEnable);
        Put<uint8_t>(s, kColourClutAt, !applied.clutBypass);
    }
}

void CAlgoControl::HostMetaStillCrop(uint8_t* s, const sMetaData* meta) {
    if (!meta) return;
    for (uint32_t at : kCapStillZeroAt) Put<uint32_t>(s, at, 0);
    for (uint32_t at : kCapStillSizeAt) Put<uint16_t>(s, at, meta->crop[2]), Put<uint16_t>(s, at + 2, meta->crop[3]);
}
