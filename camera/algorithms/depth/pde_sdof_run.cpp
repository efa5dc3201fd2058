// The rear pair of the depth filter: a wide frame and its tele (or
// super-wide) partner of the same sync tag, the first kept until the
// second comes; the pair's depth calibration made from the lens pair's
// distortion model; one engine run over both frames; the disparities on
// the sink's pin; the stereo calibration processor's corrections.
#include <math.h>
#include <string.h>

#include <new>

#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/gdr_filter.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/algorithms/depth/zuriri_meta.h"
#include "camera/hardware/depth_engine/gms_fit.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/core/ruz_lock.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/platform/managers.h"

namespace {

constexpr uint32_t kTagMask = 0xFFFFFF, kTagHalf = 0x800000;
constexpr uint32_t kCalBytes = 13128, kCalVersion = 5, kTableEntries = 256;
// The rear calibration's fields.
constexpr uint32_t kTablesA = 4320, kTablesA2 = 6368, kWidthA = 8544, kHeightA = 8546, kRotation = 8552,
                   kTranslation = 8624, kGrid = 8704, kTablesB = 8776, kTablesB2 = 10824, kWidthB = 13000,
                   kHeightB = 13002;
// A camera model's fields from its start (models A and B).
constexpr uint32_t kModelA = 4288, kModelB = 8744, kScaleAt = 0, kFocalAt = 8, kPpxAt = 16, kPpyAt = 24,
                   kFirstTable = 32, kSecondTable = 2080;
constexpr uint32_t kPropNoGms = 0x4019;
constexpr uint32_t kPropDumpFlagsA = 0x4013, kPropDumpPeriodB = 0x4014;
constexpr uint16_t kWidthModelA = 640, kWidthSuperWide = 680, kWidthWideOfTele = 672;
constexpr uint16_t kGridWideSuperWide = 20, kGridTeleWide = 16;
// Output pools as the rear run uses them (slots of the use case's record).
constexpr uint32_t kOutDx = 0, kOutDy = 1, kOutPoints = 2, kOutNormDx = 3, kOutPassed = 4, kOutBounds = 7;
constexpr uint32_t kWmaNormDx = 0, kWmaPoints = 5, kWmaDx = 8, kWmaDy = 9;
constexpr uint32_t kPointsPool = 11, kPointsBytes = 64064, kPointHeader = 64;
constexpr uint32_t kFrameTeleWide = 1, kFrameDiagFirst = 6, kFrameDiagSecond = 7, kFrameSingle = 9, kSinkMessage = 7;
// The diagonal passes: tiled writes 3 and 4 of the first, 0 of the second;
// the internal normalised disparity (channel 0's pool 12) with output flag
// bit 3, refined by the GDR filter on the pair's pin 7.
constexpr uint32_t kTiledBytes = 797696, kNormDxPool = 12;
constexpr uint32_t kFlagRuOption = 1u << 1, kFlagNoWsw = 1u << 2, kFlagGdr = 1u << 3, kFlagAltRegs = 1u << 4;
constexpr uint32_t kRegsOptioned = 21;
constexpr unsigned long kOutGdr = 7;
constexpr int16_t kTeleWideShift = -56;
// The GMS loop's request (pool 10 of channel 0) and the line fit's answer
// to image capture.
constexpr uint32_t kGmsRequestPool = 10, kGmsRequestBytes = 13160, kReqTagAt = 0, kReqScaleAt = 8, kReqHeightAt = 16,
                   kReqShiftAt = 20, kReqPairAt = 22, kReqCalAt = 24, kReqDumpAt = 13152;
constexpr uint32_t kGmsRequestType = 2, kLineFitType = 1;
constexpr double kRearDepthWidth = 640;
// The totals as image capture reads them: PPX, PPY, EFL (f64), CID at 24.
constexpr uint32_t kTotalsBytes = 32, kTotalsCidAt = 24;
constexpr uint32_t kShiftWordAt = 418, kFactorsAt = 348;
// Flags B bits of the dumps written as text.
constexpr uint32_t kMetaTextBit = 2, kGmsTextBit = 17;
// The host metadata's area for the depth engine's input: its offset at
// byte 148; the picture after its first word, the calibration further on.
constexpr uint32_t kPceAreaAt = 148, kPceCalAt = 1438212;

const sMetaData* FrameMeta(CBuffer* b) {
    return b && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<const sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

// A value times a scale as the dumps written as text print it (0 for one
// that is not finite or does not fit).
long long Scaled(double v, double scale) {
    const double s = v * scale;
    return s > -9.2e18 && s < 9.2e18 ? static_cast<long long>(s) : 0;
}

uint32_t Prop(const CPDEProc* p, uint32_t id) {
    uint32_t v = 0;
    return p && p->PropertyRead(id, &v) == 0 ? v : 0;
}

void PutU16(uint8_t* c, uint32_t at, uint16_t v) { memcpy(c + at, &v, 2); }
uint16_t GetU16(const uint8_t* c, uint32_t at) {
    uint16_t v;
    memcpy(&v, c + at, 2);
    return v;
}

// A model's two tables reset: zeros, the last entry of each 1.0.
void ResetTables(uint8_t* c, uint32_t first, uint32_t second) {
    const double one = 1.0;
    for (uint32_t at : {first, second}) {
        memset(c + at, 0, kTableEntries * 8);
        memcpy(c + at + (kTableEntries - 1) * 8, &one, 8);
    }
}

// The board identifier the passes follow.
uint32_t Board() {
    sRuzEnvironmentReport r{};
    if (!CEnvironment::instance) return 0;
    CEnvironment::instance->ReportFill(&r);
    return r.platformId;
}

// The pair a rear frame belongs to: 1 wide/super-wide, 0 tele/wide.
uint32_t PairOf(unsigned long ch, bool mp) {
    return ch == CPDEFrames::kSuperWide || (ch == CPDEFrames::kWide && mp) ? 1 : 0;
}

}  // namespace

uint32_t CPDEFrames::RearBoard() const { return mBoardSet ? mBoard : Board(); }

bool CPDEFrames::RearPairCheck(unsigned long ch, CBuffer* meta) {
    const sMetaData* m = FrameMeta(meta);
    if (!m) {
        CLogger::Print("[%s] rear frame without its record, CH:%zu: dropped\n", Name(), static_cast<size_t>(ch));
        return false;
    }
    if (!mRear.stored) return true;
    // Tags count modulo 2^24: half the range ahead is newer.
    const uint32_t ahead = ((m->syncTag & kTagMask) - mRear.tag) & kTagMask;
    if (ahead == 0) return true;
    if (ahead >= kTagHalf) return false;
    // The kept half's partner is lost: it goes, with what it holds.
    ReleaseOutputs(kRearPortraitUC);
    ReleaseAdjacent(kRearPortraitUC);
    return true;
}

bool CPDEFrames::SDoFStoreInputBuffers(bool pending) {
    sUseCase& u = mUc[kRearPortraitUC];
    const sMetaData* m = FrameMeta(u.in[1]);
    for (uint32_t i = 0; i < sPDEQueueEntry::kMaxBuffers; ++i) {
        if (u.adj[i]) u.adj[i]->Release(false, false);
        u.adj[i] = u.in[i];
        u.in[i] = nullptr;
    }
    u.count = 0;
    mRear.stored = true;
    mRear.pending = pending;
    mRear.tag = m ? m->syncTag & kTagMask : 0;
    mRear.ch = u.ch;
    mBusy = false;
    return true;
}

bool CPDEFrames::SDoFHandleFrame() {
    sUseCase& u = mUc[kRearPortraitUC];
    const sMetaData* m = FrameMeta(u.in[1]);
    if (!m) return false;
    const uint32_t tag = m->syncTag & kTagMask;
    const bool mp = m->pairSelector != 0;
    if (u.ch != kWide && u.ch != kTele && u.ch != kSuperWide) {
        CLogger::Print("unknown input channel for rear portrait %zu\n", static_cast<size_t>(u.ch));
        return false;
    }
    SDoFDumpInput(u.ch, u.in[0], tag);
    SDoFSavePCEInputToHostMetaData();
    SDoFGenerateRearPceCalib(u.ch, mp);
    SDoFUpdateRearPceCalib(u.ch, mp);
    const bool partner = mRear.stored && mRear.tag == tag;
    const bool oob = mOwner && mOwner->OutOfBoundDepth(u.ch);
    switch (u.ch) {
        case kWide:
            if (mp) SDoFCheckAndUseOutOfBoundMetaData(oob);
            else if (mOwner && mOwner->OutOfBoundDepth(kTele)) ReleaseHostInputs();
            if (!mRear.stored) {
                if (!mp) ReleaseOutputs(kRearPortraitUC);  // the tele frame takes them
                return SDoFStoreInputBuffers(mp);
            }
            if (partner && mRear.ch == (mp ? kSuperWide : kTele))
                return mp ? SDoFProduceWideSuperWideDepth() : SDoFProduceTeleWideDepth();
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("SDoF Wide frame. MP:%d, ST:%d Adjacent ST:%d CH:%d STORED:%d\n", mp ? 1 : 0,
                               static_cast<int>(tag), static_cast<int>(mRear.tag), static_cast<int>(u.ch),
                               mRear.stored ? 1 : 0);
            return false;
        case kTele:
            if (mp) SDoFCheckAndUseOutOfBoundMetaData(oob);
            if (partner && mRear.ch == kWide) return SDoFProduceTeleWideDepth();
            if (!mRear.stored || mRear.ch == kTele) return SDoFStoreInputBuffers(true);
            CLogger::Print("SDoF Tele frame. MP:%d, ST:%d Adjacent ST:%d CH:%d STORED:%d\n", mp ? 1 : 0,
                           static_cast<int>(tag), static_cast<int>(mRear.tag), static_cast<int>(u.ch),
                           mRear.stored ? 1 : 0);
            return false;
        default:
            if (partner && mRear.ch == kWide) return SDoFProduceWideSuperWideDepth();
            if (!mRear.stored || mRear.ch == kSuperWide) return SDoFStoreInputBuffers(true);
            CLogger::Print("SDoF SWide frame. ST:%d Adjacent ST:%d CH:%d STORED:%d\n", static_cast<int>(tag),
                           static_cast<int>(mRear.tag), static_cast<int>(u.ch), mRear.stored ? 1 : 0);
            return false;
    }
}

// Once per calibration: the camera's model size and tables; the first
// model's camera also brings the rotation and translation between the
// pair's lenses, from the lens pair's distortion model.
void CPDEFrames::SDoFGenerateRearPceCalib(unsigned long ch, bool mp) {
    const uint32_t pair = PairOf(ch, mp);
    uint8_t*& c = mRearCal[pair];
    if (!c) c = new (std::nothrow) uint8_t[kCalBytes]();
    if (!c) return;
    const bool modelA = ch == kTele || (ch == kWide && mp);
    if (!modelA) {
        if (GetU16(c, kWidthB)) return;
        PutU16(c, kWidthB, ch == kSuperWide ? kWidthSuperWide : kWidthWideOfTele);
        ResetTables(c, kTablesB, kTablesB2);
        memcpy(c, &kCalVersion, 4);
        return;
    }
    if (GetU16(c, kWidthA)) return;
    PutU16(c, kWidthA, kWidthModelA);
    const uint16_t grid = pair ? kGridWideSuperWide : kGridTeleWide;
    PutU16(c, kGrid, grid);
    PutU16(c, kGrid + 2, grid);
    ResetTables(c, kTablesA, kTablesA2);
    memcpy(c, &kCalVersion, 4);
    // The wide camera is lens 1 of tele/wide and lens 0 of wide/super-wide.
    const uint32_t wideLens = pair ? 0 : 1, otherLens = wideLens ^ 1;
    CDistMultiDrv* dm = CDistMultiDrv::ms_distMultiDrv;
    CDistDrv* model = dm ? dm->Pair(pair) : nullptr;
    sDistStatic w{}, o{};
    if (!model || model->GetDistortionStatic(wideLens, &w, false) != 0 ||
        model->GetDistortionStatic(otherLens, &o, false) != 0) {
        CLogger::Print("%s: %s: Pair %u %s not instantiated Type %u\n", Name(), "GetDistortionStatic", pair,
                       CDistMultiDrv::lensPairName[pair], pair);
        return;
    }
    // R = F (Rw^T Ro) F with F = diag(-1, -1, 1); t = Rw^T (to - tw),
    // kept as (-t.x, -t.y, t.z).
    const double f[3] = {-1, -1, 1};
    double r[9], t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = 0;
        for (int k = 0; k < 3; ++k) t[i] += w.ext[k][i] * (o.ext[k][3] - w.ext[k][3]);
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += w.ext[k][i] * o.ext[k][j];
            r[3 * i + j] = f[i] * s * f[j];
        }
    }
    const double stored[3] = {-t[0], -t[1], t[2]};
    memcpy(c + kRotation, r, sizeof r);
    memcpy(c + kTranslation, stored, sizeof stored);
}

// Every frame, the camera's model from its record: the height by the
// output's aspect; the focal length, principal point (less the crop's
// origin) and scale in the record's pixel scale; the wide/super-wide
// models' tables scaled from the record's GDC tables; the GMS corrections
// on the wide camera's model of the wide/super-wide pair.
void CPDEFrames::SDoFUpdateRearPceCalib(unsigned long ch, bool mp) {
    uint8_t* c = mRearCal[PairOf(ch, mp)];
    const sMetaData* m = FrameMeta(mUc[kRearPortraitUC].in[1]);
    if (!c || !m) return;
    const sOutputConfig& o = mConfig[kWide];
    const bool tall = sdof::DepthHeight(o.width, o.height) == 480;
    const bool modelA = ch == kTele || (ch == kWide && mp);
    const uint16_t height = ch == kSuperWide ? (tall ? 520 : 400) : (tall ? 480 : 360);
    const uint32_t model = modelA ? kModelA : kModelB;
    PutU16(c, modelA ? kHeightA : kHeightB, height);
    const uint16_t width = GetU16(c, modelA ? kWidthA : kWidthB);
    // The super-wide camera's overlap intrinsics when its record has them.
    const bool overlap = ch == kSuperWide && m->overlapValid;
    if (ch == kSuperWide && !overlap && !mOverlapWarned) {
        CLogger::Print("Superwide overlap intrinsics not valid, using fullFov intrinsics\n");
        mOverlapWarned = true;
    }
    double focal = m->focalLengthQ16[overlap ? 1 : 0] / 65536.0;
    if (focal == 0) CLogger::Print("Pinhole focal length is 0!, ST=0x%x\n", m->syncTag & kTagMask);
    const double pixel = m->pixelScale;
    const uint16_t* crop = m->pdeCrop;
    double ppx = (m->principalPoint[overlap ? 1 : 0][0] - crop[0]) * pixel;
    double ppy = (m->principalPoint[overlap ? 1 : 0][1] - crop[1]) * pixel;
    // A crop of no size gives no scale: the model stays unusable.
    double scale = 0;
    if (crop[2] && crop[3]) {
        const double sx = static_cast<double>(width) / crop[2], sy = static_cast<double>(height) / crop[3];
        scale = sx * sy != 0 ? (sx + sy) * pixel / (2 * sx * sy) : 0;
    }
    // Only the wide/super-wide pair's models take the record's tables.
    if (PairOf(ch, mp) == 1) {
        double t[kTableEntries];
        for (uint32_t i = 0; i < kTableEntries; ++i) t[i] = m->pdeGdcTableX[i] * scale;
        memcpy(c + model + kFirstTable, t, sizeof t);
        for (uint32_t i = 0; i < kTableEntries; ++i) t[i] = m->pdeGdcTableY[i] * scale;
        memcpy(c + model + kSecondTable, t, sizeof t);
    }
    if (ch == kWide && mp && Prop(mOwner, kPropNoGms) == 0) {
        focal /= mGms.efl;
        ppx += mGms.ppx;
        ppy += mGms.ppy;
    }
    memcpy(c + model + kScaleAt, &scale, 8);
    memcpy(c + model + kFocalAt, &focal, 8);
    memcpy(c + model + kPpxAt, &ppx, 8);
    memcpy(c + model + kPpyAt, &ppy, 8);
}

bool CPDEFrames::SDoFReconfigurePDE(uint32_t type, const uint8_t* calibration) {
    if (!calibration) return false;
    if (type == mRegsType) return true;
    const sOutputConfig& o = mConfig[kWide];
    CScopedLock lock(mOwner ? mOwner->CalibrationLock() : nullptr);
    // The pass's own switches (the frames' format stays): the long-stage
    // switch only for set 21 with the output's option, none that an
    // earlier use case left.
    const uint8_t option = type == kRegsOptioned && (o.flags & kFlagRuOption) ? 1 : 0;
    const sRuParams ru{nullptr, 0, option, 0, 0};
    mDrv->SetRuParams(&ru);
    if (mDrv->PrepareCfg(calibration, kCalBytes, type, 0, o.width, o.height, false, 0, 0, 0, 0, false) != 0) {
        mRegsType = kNoRegs;
        return false;
    }
    RegsProgrammed(type);
    return true;
}

// The engine over the pair: read channel 0 the first camera's luma, 1 the
// second's; the disparities, normalised disparity and matched points out.
bool CPDEFrames::SDoFRun(CBuffer* first, CBuffer* second, uint32_t frameType) {
    sUseCase& u = mUc[kRearPortraitUC];
    auto readable = [](CBuffer* b) { return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0); };
    if (!readable(first) || !readable(second)) {
        // The sync output posts a frame without its picture when the vision
        // picture is off: said once, then counted.
        if (mRearNoPicture++ == 0)
            CLogger::Print("[%s] rear pair %u: a frame without its picture: declined (further ones counted)\n", Name(),
                           mRear.tag);
        return false;
    }
    // A list handed to the calibration processor is its own now: the pool
    // is asked again each run, the filter's own list only while it has none.
    if (!mRearList) {
        CBufferPool* p = Pool(PoolIndexGet(u.ch, 0, kPointsPool));
        mRearList = p ? p->Get(0) : nullptr;
        if (!mRearList && !mRearPoints)
            mRearPoints = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kPointsBytes, 64));
    }
    uint8_t* list = mRearList ? static_cast<uint8_t*>(mRearList->BlockAddress(0)) : mRearPoints;
    const uint32_t listBytes = mRearList ? mRearList->BlockSize(0) : kPointsBytes;
    mDrv->ResetWMAChannels();
    auto out = [&](uint32_t slot, uint32_t wma) { return !u.out[slot] || mDrv->SetWMAChannel(wma, u.out[slot], 0); };
    const bool internal = mConfig[kWide].flags & kFlagGdr;
    const bool normDx =
        internal ? mNormDxInternal && mDrv->SetWMAChannel(kWmaNormDx, mNormDxInternal, 0) : out(kOutNormDx, kWmaNormDx);
    if (!out(kOutDx, kWmaDx) || !out(kOutDy, kWmaDy) || !normDx) return false;
    if (list) mDrv->SetWMAChannelBuffer(kWmaPoints, list, 0, listBytes, kPointHeader);
    if (!mDrv->SetRMAChannel(0, first->BlockAddress(0), first->BlockSize(0)) ||
        !mDrv->SetRMAStride(0, first->BlockStride(0)) ||
        !mDrv->SetRMAChannel(1, second->BlockAddress(0), second->BlockSize(0)) ||
        !mDrv->SetRMAStride(1, second->BlockStride(0)))
        return false;
    mFrameType = frameType;
    EngineRunStart(kRearPortraitUC);
    return true;
}

bool CPDEFrames::SDoFProduceTeleWideDepth() {
    mRear.stored = mRear.pending = false;
    sUseCase& u = mUc[kRearPortraitUC];
    CBuffer** tele = u.ch == kTele ? u.in : u.adj;
    CBuffer** wide = u.ch == kTele ? u.adj : u.in;
    const bool outputs = u.out[kOutDx] || u.out[kOutDy] || u.out[kOutNormDx];
    if (!mConfig[kWide].enabled || !outputs || !SDoFTakeNormDx(kTele)) return false;
    // The tele frame's host metadata is the request's.
    if (u.ch != kTele) {
        CBuffer* t = tele[2];
        tele[2] = u.in[2];
        u.in[2] = t;
    }
    SDoFRearRunNote(wide[1], tele[1]);
    const sMetaData* tm = FrameMeta(tele[1]);
    const sMetaData* wm = FrameMeta(wide[1]);
    if (tm && wm && SDoFTextDue(kMetaTextBit))
        SDoFDumpText(mRear.tag, "Meta.txt",
                     "TS=%llu,%llu CID=%d PPX=%lld PPY=%lld EFL=%lld CROP=%d,%d,%d,%d FOCUS=%d,%d, SyncTagWide=%d, "
                     "SyncTagTele=%d\n",
                     static_cast<unsigned long long>(tm->timeStamp), static_cast<unsigned long long>(wm->timeStamp),
                     mGms.cid, Scaled(mGms.ppx, 1e4), Scaled(mGms.ppy, 1e4), Scaled(mGms.efl, 1e4), wm->pdeCrop[0],
                     wm->pdeCrop[1], wm->pdeCrop[2], wm->pdeCrop[3], tm->focusMoving, wm->focusMoving,
                     static_cast<int>(wm->syncTag & kTagMask), static_cast<int>(tm->syncTag & kTagMask));
    SDoFSavePCECalibToHostMetaData(u.in[2], false);
    SDoFDisparityFactorsToHost(true);
    mRegsType = kNoRegs;
    if (!SDoFReconfigurePDE(RearBoard() == 226 ? 16 : 15, mRearCal[0])) return false;
    SDoFDisparityFactorsToHost(false);
    return SDoFRun(tele[0], wide[0], kFrameTeleWide);
}

namespace {

// The host metadata's area for the depth engine's input (its offset at
// byte 148), or null: none named, or one that would overwrite the word
// naming it.
uint8_t* PceArea(CBuffer* host, uint32_t* at) {
    if (!host || !host->BlockCount() || !host->BlockAddress(0) || host->BlockSize(0) < kPceAreaAt + 4) return nullptr;
    uint8_t* h = static_cast<uint8_t*>(host->BlockAddress(0));
    memcpy(at, h + kPceAreaAt, 4);
    return *at >= kPceAreaAt + 4 ? h : nullptr;
}

}  // namespace

// The frame's luma plane into its host metadata's input area, after the
// area's first word, when the whole plane fits the buffer.
void CPDEFrames::SDoFSavePCEInputToHostMetaData() {
    const sUseCase& u = mUc[kRearPortraitUC];
    CBuffer* frame = u.in[0];
    uint32_t at = 0;
    uint8_t* h = PceArea(u.in[2], &at);
    if (!h || !frame || !frame->BlockCount() || !frame->BlockAddress(0)) return;
    const uint64_t bytes = frame->BlockSize(0);
    if (uint64_t{at} + 4 + bytes <= u.in[2]->BlockSize(0)) memcpy(h + at + 4, frame->BlockAddress(0), bytes);
}

// A pair's calibration into the request's host metadata, past the input
// area's picture, when it fits the buffer.
void CPDEFrames::SDoFSavePCECalibToHostMetaData(CBuffer* host, bool widePair) {
    const uint8_t* c = mRearCal[widePair ? 1 : 0];
    uint32_t at = 0;
    uint8_t* h = PceArea(host, &at);
    if (!h || !c) return;
    if (uint64_t{at} + kPceCalAt + kCalBytes <= host->BlockSize(0)) memcpy(h + at + kPceCalAt, c, kCalBytes);
}

// The normalised disparity's factors to canonical disparity (offset,
// slope) of the set just programmed, into the request's depth section
// when its host metadata has one that fits; zeros to clear them.
void CPDEFrames::SDoFDisparityFactorsToHost(bool clear) {
    CBuffer* host = mUc[kRearPortraitUC].in[2];
    if (!host || !host->BlockAddress(0) || host->BlockSize(0) < zuriri::kSectionOffsetAt + 4) return;
    uint8_t* h = static_cast<uint8_t*>(host->BlockAddress(0));
    uint32_t at;
    memcpy(&at, h + zuriri::kSectionOffsetAt, 4);
    if (at == 0 || uint64_t{at} + zuriri::kDepthSectionBytes > host->BlockSize(0)) return;
    double factors[2] = {0, 0};
    if (!clear) mDrv->GetNormalizedDxToCanoncialDisparity(&factors[0], &factors[1]);
    memcpy(h + at + kFactorsAt, factors, sizeof factors);
}

// With output flag bit 3 the run's normalised disparity goes into an
// internal buffer (pool 12 of `ch`) the GDR filter refines; false when
// that buffer is wanted and there is none.
bool CPDEFrames::SDoFTakeNormDx(unsigned long ch) {
    if (!(mConfig[kWide].flags & kFlagGdr)) return true;
    if (mNormDxInternal) return true;
    CBufferPool* p = Pool(PoolIndexGet(ch, 0, kNormDxPool));
    mNormDxInternal = p ? p->Get(0) : nullptr;
    if (!mNormDxInternal)
        CLogger::Print(p ? "buffer unavailable for SDoF NORMDX\n"
                         : "no PDE output buffer pool for CPDEPROC_POOL_NORMDX_INTERNAL, index=%d\n",
                       static_cast<int>(kNormDxPool));
    return mNormDxInternal != nullptr;
}

bool CPDEFrames::SDoFProduceWideSuperWideDepth() {
    mRear.stored = mRear.pending = false;
    sUseCase& u = mUc[kRearPortraitUC];
    CBuffer** wide = u.ch == kWide ? u.in : u.adj;
    CBuffer** superWide = u.ch == kWide ? u.adj : u.in;
    const sOutputConfig& o = mConfig[kWide];
    const bool internal = SDoFTakeNormDx(kWide);
    if (!o.enabled || !u.out[kOutNormDx] || (o.flags & kFlagNoWsw) || !internal) {
        CLogger::Print("No output Buffers or no references\n");
        return false;
    }
    SDoFRearRunNote(wide[1], superWide[1]);
    // The wide frame's host metadata (condensed with out-of-bound depth)
    // is the request's.
    if (u.ch != kWide) {
        CBuffer* t = wide[2];
        wide[2] = u.in[2];
        u.in[2] = t;
    }
    SDoFSavePCECalibToHostMetaData(u.in[2], true);
    uint32_t type;
    switch (RearBoard()) {
        case 225:
        case 233:
        case 234: type = 17; break;
        case 224: type = 18; break;
        case 226:
        case 227:
        case 231:
        case 232: return SDoFDiagonalFirstPass(wide[0], superWide[0]);
        default: CLogger::Print("Unsupported device for Wide/SuperWide\n"); return false;
    }
    if (!SDoFReconfigurePDE(type, mRearCal[1])) return false;
    SDoFDisparityFactorsToHost(false);
    return SDoFRun(wide[0], superWide[0], kFrameSingle);
}

// The diagonal boards' first pass: both frames into the two tiled
// intermediates.
bool CPDEFrames::SDoFDiagonalFirstPass(CBuffer* wide, CBuffer* superWide) {
    for (uint8_t*& b : mDiagTiled)
        if (!b) b = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kTiledBytes, 64));
    for (uint8_t* b : mDiagTiled)
        if (!b) {
            CLogger::Print("[%s] no memory for the diagonal passes: frame %u declined\n", Name(), mRear.tag);
            return false;
        }
    const uint32_t flags = mConfig[kWide].flags;
    if (!SDoFReconfigurePDE(flags & kFlagAltRegs ? 20 : 11, mRearCal[1])) return false;
    auto readable = [](CBuffer* b) { return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0); };
    if (!readable(wide) || !readable(superWide)) return false;
    mDrv->ResetWMAChannels();
    for (uint32_t k = 0; k < 2; ++k) mDrv->setMemForOutputTileWma(3 + k, reinterpret_cast<uintptr_t>(mDiagTiled[k]));
    if (!mDrv->SetRMAChannel(0, wide->BlockAddress(0), wide->BlockSize(0)) ||
        !mDrv->SetRMAStride(0, wide->BlockStride(0)) ||
        !mDrv->SetRMAChannel(1, superWide->BlockAddress(0), superWide->BlockSize(0)) ||
        !mDrv->SetRMAStride(1, superWide->BlockStride(0)))
        return false;
    mFrameType = kFrameDiagFirst;
    EngineRunStart(kRearPortraitUC);
    return true;
}

// The second pass over the two intermediates: the normalised disparity
// (the internal one for the GDR filter, else the tiled intermediate the
// refinement would read) and the matched points.
bool CPDEFrames::SDoFHandleDiagonalFirstPassDone() {
    PCEDepthConfig d{};
    mDrv->FillDepthConfig(d);
    mGmsLoop.depthScale = d.scaleRatio;
    const uint32_t flags = mConfig[kWide].flags, board = RearBoard();
    const uint32_t type = board == 227 ? (flags & kFlagAltRegs ? 21 : 13) : (board == 231 || board == 232) ? 13 : 12;
    if (!SDoFReconfigurePDE(type, mRearCal[1])) return false;
    SDoFDisparityFactorsToHost(false);
    mDrv->ResetWMAChannels();
    uint8_t* target = flags & kFlagGdr
                          ? (mNormDxInternal ? static_cast<uint8_t*>(mNormDxInternal->BlockAddress(0)) : nullptr)
                          : mDiagTiled[2];
    bool ok = target != nullptr;
    if (ok) mDrv->setMemForOutputTileWma(kWmaNormDx, reinterpret_cast<uintptr_t>(target));
    uint8_t* list = mRearList ? static_cast<uint8_t*>(mRearList->BlockAddress(0)) : mRearPoints;
    const uint32_t listBytes = mRearList ? mRearList->BlockSize(0) : kPointsBytes;
    if (ok && list) mDrv->SetWMAChannelBuffer(kWmaPoints, list, 0, listBytes, kPointHeader);
    for (uint32_t k = 0; ok && k < 2; ++k) ok = mDrv->SetRMAChannel(k, mDiagTiled[k], kTiledBytes);
    if (!ok) return false;
    mDrv->SetShiftParams();
    mFrameType = kFrameDiagSecond;
    EngineRunStart(kRearPortraitUC);
    return true;
}

bool CPDEFrames::SDoFHandlePassDone() {
    if (mFrameType == kFrameDiagFirst) {
        if (SDoFHandleDiagonalFirstPassDone()) return true;
        CLogger::Print("[%s] second diagonal pass of frame %u not started\n", Name(), mRear.tag);
        ++mDeclined;
        return false;
    }
    if (mFrameType == kFrameDiagSecond && !(mConfig[kWide].flags & kFlagGdr)) {
        // The refinement block's pass is the GDR filter's: without output
        // flag bit 3 nothing refines the second pass's tiled result.
        CLogger::Print("[%s] refinement of frame %u not built: declined\n", Name(), mRear.tag);
        ++mDeclined;
        return false;
    }
    SDoFHandleFramesDone();
    return false;
}

void CPDEFrames::SDoFHandleFramesDone() {
    sUseCase& u = mUc[kRearPortraitUC];
    uint8_t* list = mRearList ? static_cast<uint8_t*>(mRearList->BlockAddress(0)) : mRearPoints;
    const uint32_t listBytes = mRearList ? mRearList->BlockSize(0) : kPointsBytes;
    mDrv->SetShiftParams();
    uint32_t points = 0;
    if (list) {
        points = mDrv->GetWMADataCounter(kWmaPoints) / 8;
        const uint32_t room = listBytes > kPointHeader ? (listBytes - kPointHeader) / 8 : 0;
        if (points > room) points = room;
        memcpy(list, &points, 4);
        if (CBuffer* copy = u.out[kOutPoints]; copy && copy->BlockAddress(0)) {
            const uint32_t bytes = kPointHeader + points * 8;
            memcpy(copy->BlockAddress(0), list, bytes < copy->BlockSize(0) ? bytes : copy->BlockSize(0));
            copy->PayloadSet(bytes < copy->BlockSize(0) ? bytes : copy->BlockSize(0));
        }
    }
    // The depth section's shift word: fixed for tele/wide, the engine's
    // first shift parameter after a single pass.
    CBuffer* host = u.in[2];
    if (host && host->BlockAddress(0) && host->BlockSize(0) >= zuriri::kSectionOffsetAt + 4) {
        uint8_t* h = static_cast<uint8_t*>(host->BlockAddress(0));
        uint32_t at;
        memcpy(&at, h + zuriri::kSectionOffsetAt, 4);
        int16_t shift = kTeleWideShift;
        if (mFrameType != kFrameTeleWide) memcpy(&shift, mDrv->GetShiftParams(), 2);
        // Offset 0: the host metadata has no depth section.
        if (at && uint64_t{at} + zuriri::kDepthSectionBytes <= host->BlockSize(0))
            memcpy(h + at + kShiftWordAt, &shift, 2);
    }
    SDoFDumpOutputs(mRear.tag, list, points);
    const unsigned long pin0 = OutputIndexGet(u.ch, 0, kOutFrame);
    if (mConfig[kWide].flags & kFlagGdr) {
        SDoFPostToGdr();
    } else if (OutputPipe(pin0)) {
        // The engine's write channels filled these: each leaves holding it.
        for (CBuffer* written : {u.out[kOutDx], u.out[kOutDy], u.out[kOutNormDx]})
            if (written && written->BlockCount()) written->PayloadSet(written->BlockSize(0));
        CBuffer* b[7] = {host,
                         u.out[kOutDx],
                         u.out[kOutDy],
                         u.out[kOutPoints],
                         u.out[kOutNormDx],
                         u.out[kOutPassed],
                         u.out[kOutBounds]};
        const uint32_t type = kSinkMessage;
        ruzMsg msg;
        if (msg.SetBuffers(0, 7, b, sizeof type, &type) && Deliver(pin0, &msg, 0) != 0)
            CLogger::Print("[%s] PDE2Sink full: rear frame %u dropped\n", Name(), mRear.tag);
    }
    // The GMS loop: tele/wide by its line fit here, the others by the
    // stereo calibration processor.
    if (mFrameType == kFrameSingle) {
        PCEDepthConfig d{};
        mDrv->FillDepthConfig(d);
        mGmsLoop.depthScale = d.scaleRatio;
    }
    mGmsLoop.ran = true;
    if (mFrameType == kFrameTeleWide) SDoFGMSLoopFitLine();
    else SDoFTriggerGMSLoop(0);
    ++mRearFrames;
}

// The normalised disparity to the GDR filter of the wide camera's
// channel: the frame, the internal disparity, the record and the outputs.
void CPDEFrames::SDoFPostToGdr() {
    sUseCase& u = mUc[kRearPortraitUC];
    if (!mNormDxInternal) return;
    CBuffer** wide = u.ch == kWide ? u.in : u.adj;
    const sMetaData* m = FrameMeta(wide[1]);
    const unsigned long ch = m && m->channel < kChannels ? static_cast<unsigned long>(m->channel) : kWide;
    CBuffer* b[gdr::kRequestBuffers] = {wide[0],           mNormDxInternal,   wide[1],
                                        u.out[kOutDx],     u.out[kOutDy],     u.out[kOutPoints],
                                        u.out[kOutNormDx], u.out[kOutPassed], u.out[kOutBounds]};
    gdr::sRequestData d{};
    d.code = gdr::kCodeRequest;
    d.syncTag = mRearRun.wideTag;
    d.channel = static_cast<uint32_t>(ch);
    // The GDR filter's dumps follow flags A by the period of flags B.
    d.dumpFlags = Prop(mOwner, kPropDumpFlagsA);
    d.dumpPeriod = Prop(mOwner, kPropDumpPeriodB);
    d.rotate = mFrameType == kFrameDiagSecond;
    ruzMsg msg;
    const unsigned long pin = OutputIndexGet(ch, 0, kOutGdr);
    if (!OutputPipe(pin) || !msg.SetBuffers(mRearRun.wideTag, gdr::kRequestBuffers, b, sizeof d, &d) ||
        Deliver(pin, &msg, 0) != 0) {
        CLogger::Print("PDE2GDRProc full\n");
        return;
    }
    // The GDR filter holds the internal disparity now; the next pair takes another.
    mNormDxInternal->Release(false, false);
    mNormDxInternal = nullptr;
}

void CPDEFrames::ReleaseHostInputs() {
    sUseCase& u = mUc[kRearPortraitUC];
    for (uint32_t i = 2; i < 4 && i < sPDEQueueEntry::kMaxBuffers; ++i)
        if (u.in[i]) u.in[i]->Release(false, false), u.in[i] = nullptr;
}

// The condensed copy: the header's first 16 bytes, the section count, the
// first section's offset and 780 bytes right after the offsets, the depth
// section's offset after them. A count, offset or size that does not fit
// either buffer, or a count whose offsets do not reach the depth
// section's (the copy would overwrite it), condenses nothing (the frame's
// own metadata stays).
void CPDEFrames::SDoFCheckAndUseOutOfBoundMetaData(bool enabled) {
    if (!enabled) return;
    constexpr uint32_t kCountAt = 16, kOffsetsAt = 20, kSectionBytes = 780, kDepthAt = 196, kDepthBase = 800;
    sUseCase& u = mUc[kRearPortraitUC];
    CBuffer* dst = u.out[kOutBounds];
    CBuffer* src = u.in[2];
    if (!dst || !dst->BlockAddress(0)) {
        CLogger::Print("No output Depth Meta Buffer\n");
        return;
    }
    if (!src || !src->BlockAddress(0) || src->BlockSize(0) < kDepthAt + 4) return;
    const uint8_t* h = static_cast<const uint8_t*>(src->BlockAddress(0));
    uint32_t count, first;
    memcpy(&count, h + kCountAt, 4);
    memcpy(&first, h + kOffsetsAt, 4);
    const uint64_t at = kOffsetsAt + 4ull * count, depth = kDepthBase + 4ull * count;
    if (count > src->BlockSize(0) / 4 || uint64_t{first} + kSectionBytes > src->BlockSize(0) ||
        depth + zuriri::kDepthSectionBytes > dst->BlockSize(0) || at < kDepthAt + 4) {
        CLogger::Print("[%s] host metadata of %u sections not condensed\n", Name(), count);
        return;
    }
    uint8_t* c = static_cast<uint8_t*>(dst->BlockAddress(0));
    memset(c, 0, static_cast<size_t>(depth + zuriri::kDepthSectionBytes));
    memcpy(c, h, kCountAt + 4);
    const uint32_t at32 = static_cast<uint32_t>(at), depth32 = static_cast<uint32_t>(depth);
    memcpy(c + kOffsetsAt, &at32, 4);
    memcpy(c + kDepthAt, &depth32, 4);
    memcpy(c + at, h + first, kSectionBytes);
    ReleaseHostInputs();
    dst->Retain(false, false);
    u.in[2] = dst;
}

void CPDEFrames::SDoFRearRunNote(CBuffer* wideMeta, CBuffer* otherMeta) {
    const sMetaData* w = FrameMeta(wideMeta);
    const sMetaData* o = FrameMeta(otherMeta);
    mRearRun = {};
    if (!w) return;
    mRearRun.wideTag = w->syncTag & kTagMask;
    mRearRun.wideCid = w->calibrationId;
    mRearRun.wideCropWidth = w->pdeCrop[2];
    mRearRun.wideFocusMoving = w->focusMoving != 0;
    mRearRun.wideFocus = w->focusMoving;
    memcpy(mRearRun.wideCrop, w->pdeCrop, sizeof mRearRun.wideCrop);
    if (o) memcpy(mRearRun.otherCrop, o->pdeCrop, sizeof mRearRun.otherCrop);
    mRearRun.focusMoving = w->focusMoving != 0 || (o && o->focusMoving != 0);
}

// The tele/wide pair's drift from its matched points, while both cameras
// hold their focus and the wide frame's model is the one the totals were
// made for; a valid fit goes to image capture.
void CPDEFrames::SDoFGMSLoopFitLine() {
    if (mRearRun.wideCid != mGms.cid || mRearRun.focusMoving) return;
    const uint8_t* list = mRearList ? static_cast<const uint8_t*>(mRearList->BlockAddress(0)) : mRearPoints;
    const uint32_t listBytes = mRearList ? mRearList->BlockSize(0) : kPointsBytes;
    if (!list || listBytes < kPointHeader) return;
    uint32_t count;
    memcpy(&count, list, 4);
    const uint32_t room = (listBytes - kPointHeader) / sizeof(sCIspGMSPoint);
    if (count > room) count = room;
    if (!GMSLoopReady()) mOwnsGmsLoop = GMSLoopInit();
    unsigned ox = 0, oy = 0;
    mDrv->GetRgROI0(&ox, &oy);
    double x = 0, multiplier = 1, y = 0;
    bool xValid = false, scaleValid = false, yValid = false;
    GMSLineFittingCalcScaleOffset(count, reinterpret_cast<const sCIspGMSPoint*>(list + kPointHeader),
                                  mRearRun.wideCropWidth / kRearDepthWidth, ox, oy, &x, &multiplier, &y, &xValid,
                                  &scaleValid, &yValid);
    const bool valid = sdof::ApplyLineFit(mGms, {xValid, scaleValid, yValid}, y, multiplier);
    if (SDoFTextDue(kGmsTextBit)) {
        double a = 0, b = 0;
        mDrv->GetNormalizedDxToCanoncialDisparity(&a, &b);
        SDoFDumpText(mRearRun.wideTag, "GMS.txt",
                     "IsValid %d, CurrPPX=%lld CurrPPY=%lld CurrEFL=%lld CID=%d TotalPPX=%lld TotalPPY=%lld "
                     "TotalEFL=%lld, A(offset)=%lld, B(multiplier)=%lld\n",
                     valid ? 1 : 0, Scaled(x, 1e4), Scaled(y, 1e4), Scaled(multiplier, 1e4), mGms.cid,
                     Scaled(mGms.ppx, 1e4), Scaled(mGms.ppy, 1e4), Scaled(mGms.efl, 1e4), Scaled(a, 1e8),
                     Scaled(b, 1e8));
    }
    if (!valid) return;
    ++mGmsLoop.fits;
    if (!SDoFSendGmsTotals())
        CLogger::Print("[%s] PDE2IC full: GMS fit of frame %u dropped\n", Name(), mRearRun.wideTag);
}

bool CPDEFrames::SDoFSendGmsTotals() {
    uint8_t a[kTotalsBytes] = {};  // no stack bytes in the padding
    memcpy(a, &mGms.ppx, 8), memcpy(a + 8, &mGms.ppy, 8), memcpy(a + 16, &mGms.efl, 8);
    memcpy(a + kTotalsCidAt, &mGms.cid, 2);
    ruzMsg m;
    const unsigned long pin = OutputIndexGet(kWide, 0, kOutIC);
    return !OutputPipe(pin) || (m.SetData(kLineFitType, sizeof a, a) && Deliver(pin, &m, 0) == 0);
}

// A request to the stereo calibration processor when none is outstanding
// and the wide camera's focus holds: the run's scale, depth height, shift,
// pair and calibration, with the matched points.
void CPDEFrames::SDoFTriggerGMSLoop(uint8_t pairFlag) {
    if (mGmsLoop.requestTag != mGmsLoop.appliedTag) {
        if (++mGmsLoop.skips >= 2) CLogger::Print("GMS LOOP did not run for %u consecutive frames\n", mGmsLoop.skips);
        return;
    }
    mGmsLoop.skips = 0;
    if (mRearRun.wideFocusMoving || !mRearList) return;
    CBufferPool* pool = Pool(PoolIndexGet(kWide, 0, kGmsRequestPool));
    if (!pool) {
        CLogger::Print("no PDE output buffer pool for CPDEPROC_POOL_GMS_LOOP_IN, shifts=%d\n", 0);
        return;
    }
    CBuffer* req = pool->Get(0);
    if (!req || !req->BlockAddress(0) || req->BlockSize(0) < kGmsRequestBytes || !mRearCal[1]) {
        if (req) req->Release(false, false);
        CLogger::Print("buffer unavailable for PCEAlgo GMS Loop\n");
        return;
    }
    uint8_t* r = static_cast<uint8_t*>(req->BlockAddress(0));
    memset(r, 0, kGmsRequestBytes);
    const sOutputConfig& o = mConfig[kWide];
    const uint16_t height = static_cast<uint16_t>(sdof::DepthHeight(o.width, o.height));
    memcpy(r + kReqTagAt, &mRearRun.wideTag, 4);
    memcpy(r + kReqScaleAt, &mGmsLoop.depthScale, 8);
    memcpy(r + kReqHeightAt, &height, 2);
    memcpy(r + kReqShiftAt, mDrv->GetShiftParams(), 2);
    r[kReqPairAt] = pairFlag;
    memcpy(r + kReqCalAt, mRearCal[1], kCalBytes);
    static_assert(kReqCalAt + kCalBytes <= kReqDumpAt && kReqDumpAt + 4 <= kGmsRequestBytes);
    const uint32_t dumps = SDoFDueFlagsB();
    memcpy(r + kReqDumpAt, &dumps, 4);
    mGmsLoop.requestTag = mRearRun.wideTag;
    ++mGmsLoop.requests;
    CBuffer* b[2] = {req, mRearList};
    const uint32_t type = kGmsRequestType;
    ruzMsg msg;
    const unsigned long pin = OutputIndexGet(kWide, 0, kOutPceAlgo);
    if (!OutputPipe(pin) || !msg.SetBuffers(mRearRun.wideTag, 2, b, sizeof type, &type) || Deliver(pin, &msg, 0) != 0) {
        CLogger::Print("PDE2PCEAlgo full\n");
        mGmsLoop.requestTag = mGmsLoop.appliedTag;  // nothing is outstanding
        req->Release(false, false);
        return;
    }
    // The message holds its references now: the filter's own go.
    req->Release(false, false);
    mRearList->Release(false, false);
    mRearList = nullptr;
    if (dumps >> kGmsTextBit & 1) {
        double a = 0, b = 0;
        mDrv->GetNormalizedDxToCanoncialDisparity(&a, &b);
        int16_t shift;
        memcpy(&shift, mDrv->GetShiftParams(), 2);
        const uint16_t *s = mRearRun.otherCrop, *m = mRearRun.wideCrop;
        SDoFDumpText(mRearRun.wideTag, "GMS.txt",
                     "Slave-CROP=%d,%d,%d,%d, Master-CROP=%d,%d,%d,%d WideFOCUS=%d, RefOffsetX %d, A(offset)=%lld, "
                     "B(multiplier)=%lld\n",
                     s[0], s[1], s[2], s[3], m[0], m[1], m[2], m[3], mRearRun.wideFocus, shift, Scaled(a, 1e8),
                     Scaled(b, 1e8));
    }
}

void CPDEFrames::SDoFUpdateGMSLoopResults(const void* answer, unsigned long length) {
    constexpr unsigned long kAnswerBytes = 40;
    if (!answer || length < kAnswerBytes) {
        CLogger::Print("[%s] GMS answer of %zu bytes refused\n", Name(), static_cast<size_t>(length));
        return;
    }
    const uint8_t* a = static_cast<const uint8_t*>(answer);
    sdof::sGmsAnswer r{};
    memcpy(&r.ppx, a, 8);
    memcpy(&r.ppy, a + 8, 8);
    memcpy(&r.inverseEfl, a + 16, 8);
    memcpy(&r.cid, a + 24, 2);
    memcpy(&r.lensPair, a + 36, 4);
    uint32_t tag;
    memcpy(&tag, a + 28, 4);
    if (!isfinite(r.ppx) || !isfinite(r.ppy) || !isfinite(r.inverseEfl)) {
        CLogger::Print("[%s] GMS answer not finite: refused\n", Name());
        return;
    }
    if (r.lensPair > 1) CLogger::Print("unsupported lens pair %u\n", r.lensPair);
    sdof::ApplyAnswer(mGms, r, mChannelMask);
    mGmsLoop.appliedTag = tag;
}
