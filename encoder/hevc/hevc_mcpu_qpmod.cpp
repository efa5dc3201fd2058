// The HEVC controller's QP modulation around the micro-CPU blocks: what
// the data collection after a pipe run keeps (adaptive offset, level
// table, picture statistics, flat count, intra count, the hierarchical
// complexity sample), the picture's decisions into the MbInput, MotionEst
// and Md5 blocks with their registers, and the regions of interest the
// motion search favours.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
constexpr uint32_t kRcr5 = 0x1508000, kBef5 = 0x1528000;
constexpr uint32_t kRcActivity = 1624, kRcReset = 1785;
constexpr uint32_t kTypeI = 0, kTypeIdr = 3;
}  // namespace

// After each pipe run: what the next picture's modulation reads.
void CHEVCController::CollectQpModData(const sHevcPipeContext& c, const uint32_t* seb, bool frameDone) {
    sHevcQpModState& s = mQm;
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1;
    const uint32_t blocks8x8 = mRateControl ? mRateControl->contexts[la].numBlocks8x8 : 0;
    const int32_t qpStep = static_cast<int32_t>(mPipe.qp) - static_cast<int32_t>(s.prevQp[la]);
    HevcAdaptiveOffset(s, Read32(kRcr5 + 0x30), Read32(kRcr5 + 0x2C), Read32(kRcr5 + 0x28), mPipe.pictures, blocks8x8,
                       mValues.bitDepth > 8, orvoGet32(mSps, hevc_sps::kTransfer), qpStep);
    mPipe.hierComplexity = Read32(kRcr5 + 0x20);
    if (mValues.qpBdOffset) {
        static uint32_t bef[515];
        for (uint32_t i = 0; i < 515; ++i) bef[i] = Read32(kBef5 + 4 * i);
        HevcLevelTableFromBins(bef, s.levelTable);
    }
    s.intraCount[la] = seb[9];
    const bool fresh = orvoGet32(c.frameInfo, kFiFrameNumber) == 0 || (c.rcUpdate && c.rcUpdate[kRcReset]);
    HevcTakePictureStats(s.picStats[la], seb + 22, fresh);
    if (mProg.flatArea && frameDone) s.flatCount[la] = seb[21];
}

// The picture's QP-modulation decisions (with bEnableQPMod), the variance
// thresholds for the hardware, and the static-area base QP.
void CHEVCController::McpuQpModulation(const sHevcPipeContext& c, uint8_t* mb, uint8_t* me, uint8_t* md) {
    const sHevcProgram& p = mProg;
    sHevcQpModState& s = mQm;
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1, type = orvoGet32(c.frameInfo, kFiFrameType);
    const uint8_t* rc = c.rcUpdate;
    const bool intra = type == kTypeI || type == kTypeIdr;
    if (p.qpMod) {
        sHevcQpModInputs in{};
        in.qp = mPipe.qp;
        in.qpBdOffset = mValues.qpBdOffset;
        in.blocks = HevcPicCropInfo(mSps).blocks;
        in.la = la;
        in.frameNumber = orvoGet32(c.frameInfo, kFiFrameNumber);
        in.transfer = orvoGet32(mSps, hevc_sps::kTransfer);
        in.activityHint = rc ? static_cast<int32_t>(orvoGet32(rc, kRcActivity)) : -1;
        in.tenBit = mValues.bitDepth > 8;
        in.resetRc = rc && rc[kRcReset];
        in.intra = intra;
        in.external = p.externalQp;
        in.flatArea = p.flatArea;
        in.perceptual = p.perceptual;
        in.optionB = p.qpModOptionB;
        in.fixedPRps = mPipe.fixedPRps;
        if (mRateControl && mPipe.rcFlag) {
            const sCRCContext& r = mRateControl->contexts[la];
            in.drl = mPipe.dataRateLimits ? static_cast<uint32_t>(r.drlLevel < 0 ? 0 : r.drlLevel)
                     : r.fullnessNorm > 0 && r.fullnessAcc * 1000 / r.fullnessNorm >= 1050 ? 1
                                                                                           : 0;
            in.lowRateVariant = r.rcMode == 3;
            in.bitsPerPixel = r.bitsPerPixel;
        }
        s.varSumLast[la] = mPipe.varSumPrev[la];
        const sHevcQpModCounts n = HevcQpModulation(in, s, mb, me, md);
        if (p.qpModOptionA) {
            Write32(0x117011C, 0x8000 | (mPipe.qp & 63u) << 16 | (p.qpModLambdaFlags & 1 ? 0x400000u : 0u));
            Write32(0x117013C, s.activity[la] & 0xFFFFF);
            HevcQpLutVarForHardware(n.scale, p.externalQp, n.countA, n.countB);
        }
        Write32(0x1170270, mPipe.fixedPRps ? 0x40000 : 0x3FE00);
        Write32(0x1170274, mPipe.fixedPRps ? 0x5000 : 0x7A00);
        Write32(0x1170278, 4);
        Write32(0x117027C, 2);
        Write32(0x1170280, (orvoGet32(mb, 164) + 1) & 0xFFFFF);
    }
    if (mStaticArea && mSa.mode && p.qpMod && !c.restart) StaticAreaLowerQp(c, me, intra);
    // The static-area base QP: the QP of the context's last intra picture
    // less its lower step.
    if (intra) s.staticBaseQp[la] = mPipe.qp - orvoGet32(me, 108);
    orvoPut32(me, 68, s.staticBaseQp[la]);
    orvoPut32(me, 128, s.staticBaseQp[la] + 5 < mPipe.qp ? s.staticBaseQp[la] + 5 : mPipe.qp);
}

// A new picture's QP is decided: the one before it becomes the previous
// QP that its modulation, static-area step and data collection compare
// with.
void CHEVCController::TakePictureQp() {
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1;
    mQm.prevQp[la] = mQm.pictureQp[la];
    mQm.pictureQp[la] = mPipe.qp;
}

void CHEVCController::McpuRegions(uint8_t* me) {
    HevcSelectRegions(mPipe.rects, mPipe.blocks, mPipe.numRects < kMaxRects ? mPipe.numRects : kMaxRects, me);
}
