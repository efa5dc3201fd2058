// The depth filter's dumps to the host's files (the frame's tag, low 24
// bits, in eight hex digits): the rear pair's ("PDE-SDOF-"), each rear
// frame's planes and at a pair's end its outputs, by the dump flags and
// their periods, or for the frames property 0x401D arms; a structured-light
// frame's output ("PDE-Zuriri-"); a split-PD frame's input, outputs and
// text for the frames property 0x4018 counts; and every path's register
// set after a reprogramming.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/debug_utility.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/zuriri_regs.h"
#include "framework/buffers/buffer.h"

namespace {

constexpr uint32_t kPropFlagsA = 0x4013, kPropPeriodB = 0x4014, kPropFlagsB = 0x4015, kPropPeriodA = 0x401A;
constexpr uint32_t kTagMask = 0xFFFFFF, kCalBytes = 13128, kShiftBytes = 28, kPointHeader = 64, kTextBytes = 512;
constexpr uint32_t kWide = 0, kTele = 1;
// Flags A bit 19: the registers after each reprogramming, 144384 bytes.
constexpr uint32_t kRegsDumpBit = 19, kRegsSaved = 144384;
// Output slots of the rear run.
constexpr uint32_t kOutDx = 0, kOutDy = 1, kOutNormDx = 3;

uint32_t Prop(const CPDEProc* p, uint32_t id) {
    uint32_t v = 0;
    return p && p->PropertyRead(id, &v) == 0 ? v : 0;
}

// Every frame when the period is 0.
bool Due(uint32_t counter, uint32_t period) { return period == 0 || counter % period == 0; }

void Save(uint32_t tag, const char* what, const void* data, uint32_t bytes, const char* path = "SDOF") {
    if (!data || !bytes) return;
    char name[CDebugUtility::kNameBytes];
    // A name part from its '.' on follows the tag directly ("PDE-IR-%08x.raw").
    snprintf(name, sizeof name, what[0] == '.' ? "PDE-%s-%08x%s" : "PDE-%s-%08x-%s", path, tag & kTagMask, what);
    CDebugUtility::saveDataFile(name, sizeof name, data, bytes);
}

void SavePlane(uint32_t tag, const char* what, CBuffer* b, uint32_t plane, const char* path = "SDOF") {
    if (b && plane < b->BlockCount()) Save(tag, what, b->BlockAddress(plane), b->BlockSize(plane), path);
}

// Flags B bit 3: a structured-light frame's normalised disparity, or its
// depth without one.
constexpr uint32_t kZuririOutputBit = 3;
constexpr uint32_t kPropSplitPdDumps = 0x4018;

// A split-PD dump's name ("PDE-SPLITPD-<what>-<tag>.raw", the meta file
// "PDE-SplitPD-<tag>-Meta.txt"), its bytes cut to the buffer's.
void SaveSplitPd(const char* format, uint32_t tag, const void* data, uint64_t bytes, uint64_t room) {
    if (!data || !bytes) return;
    char name[CDebugUtility::kNameBytes];
    snprintf(name, sizeof name, format, tag & kTagMask);
    CDebugUtility::saveDataFile(name, sizeof name, data, static_cast<uint32_t>(bytes < room ? bytes : room));
}

}  // namespace

void CPDEFrames::ArmRearDumps(uint32_t frames) { mRearDumpsArmed.store(frames); }

void CPDEFrames::RegsProgrammed(uint32_t type) {
    mRegsType = type;
    if (!(Prop(mOwner, kPropFlagsA) >> kRegsDumpBit & 1) || !Due(mRearDumpCounter, Prop(mOwner, kPropPeriodA))) return;
    // The driver copies the whole register space (one word past the
    // 144384 bytes saved): the buffer holds it all.
    if (!mRegsDump) mRegsDump = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(zuriri::kDumpBytes, 64));
    if (!mRegsDump || mDrv->DumpPCEMem(reinterpret_cast<uint32_t*>(mRegsDump)) < kRegsSaved) return;
    char name[CDebugUtility::kNameBytes];
    snprintf(name, sizeof name, "PDE-REGS-%08x-%x.bin", mRunTag & kTagMask, type);
    CDebugUtility::saveDataFile(name, sizeof name, mRegsDump, kRegsSaved);
}

uint32_t CPDEFrames::DueFlagsA() const {
    return Due(mRearDumpCounter, Prop(mOwner, kPropPeriodA)) ? Prop(mOwner, kPropFlagsA) : 0;
}

void CPDEFrames::SaveDump(const char* path, uint32_t tag, const char* what, const void* data, uint64_t bytes) const {
    Save(tag, what, data, static_cast<uint32_t>(bytes < 0xFFFFFFFFu ? bytes : 0xFFFFFFFFu), path);
}

void CPDEFrames::SaveOwnDump(const char* path, uint32_t tag, const char* what, const void* data, uint32_t bytes) {
    if (!mDumpScratch) mDumpScratch = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kCalBytes, 64));
    if (!mDumpScratch || !data || bytes > kCalBytes) return;
    memcpy(mDumpScratch, data, bytes);
    SaveDump(path, tag, what, mDumpScratch, bytes);
}

uint32_t CPDEFrames::SDoFDueFlagsB() const {
    return Due(mRearDumpCounter, Prop(mOwner, kPropPeriodB)) ? Prop(mOwner, kPropFlagsB) : 0;
}

bool CPDEFrames::SDoFTextDue(uint32_t bit) const { return SDoFDueFlagsB() >> bit & 1; }

// A text dump through the host-shared scratch, cut to its size.
void CPDEFrames::SDoFDumpText(uint32_t tag, const char* what, const char* format, ...) {
    if (!mDumpScratch) mDumpScratch = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kCalBytes, 64));
    if (!mDumpScratch) return;
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(reinterpret_cast<char*>(mDumpScratch), kTextBytes, format, ap);
    va_end(ap);
    if (n > 0) Save(tag, what, mDumpScratch, static_cast<uint32_t>(n < int(kTextBytes) ? n : kTextBytes - 1));
}

void CPDEFrames::ZuririDumpOutput(uint32_t tag, CBuffer* normDx, CBuffer* depth) {
    if (SDoFDueFlagsB() >> kZuririOutputBit & 1) {
        if (normDx) SavePlane(tag, "NormDx.raw", normDx, 0, "Zuriri");
        else SavePlane(tag, "Depth.raw", depth, 0, "Zuriri");
    }
    ++mRearDumpCounter;  // one counter for every dump period
}

void CPDEFrames::SplitPdDumpInput(const sMetaData& m, CBuffer* frame) {
    if (!Prop(mOwner, kPropSplitPdDumps) || !frame || !frame->BlockCount()) return;
    const sMetaData::sSplitPdDepth& s = m.splitPdDepth;
    SaveSplitPd("PDE-SPLITPD-Sensor-output-%08x.raw", m.syncTag, frame->BlockAddress(0), 2ull * s.width * s.height,
                frame->BlockSize(0));
}

void CPDEFrames::SplitPdDumpOutputs(const sMetaData& m, CBuffer* dx, uint32_t dxAt, CBuffer* score) {
    const uint32_t left = Prop(mOwner, kPropSplitPdDumps);
    if (!left) return;
    if (mOwner) mOwner->PropertyWrite(0, kPropSplitPdDumps, left - 1);
    const sMetaData::sSplitPdDepth& s = m.splitPdDepth;
    const uint16_t* r = s.result;  // start x, y, end x, y, size x, y, strides, offset, scale
    if (dx && dx->BlockCount() && dxAt <= dx->BlockSize(0))
        SaveSplitPd("PDE-SPLITPD-Dx-%08x.raw", m.syncTag, static_cast<uint8_t*>(dx->BlockAddress(0)) + dxAt,
                    uint64_t{r[6]} * r[5], dx->BlockSize(0) - dxAt);
    if (score && score->BlockCount())
        SaveSplitPd("PDE-SPLITPD-Score-%08x.raw", m.syncTag, score->BlockAddress(0), uint64_t{r[7]} * r[5],
                    score->BlockSize(0));
    if (!mDumpScratch) mDumpScratch = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kCalBytes, 64));
    if (!mDumpScratch) return;
    const int n =
        snprintf(reinterpret_cast<char*>(mDumpScratch), kTextBytes,
                 "TS=%llu\nInput: WHS %d,%d,%d RO ROI XYWH=%d,%d,%d,%d, OffsetToOrigin XY=%d,%d. \nOutput: "
                 "startX %d, startY %d, endX %d, endY %d, sizeX %d, sizeY %d, byteStrideDX %d, "
                 "byteStrideScore %d, offset %d, scale %d DxOutputOffset %u\n",
                 static_cast<unsigned long long>(m.timeStamp), static_cast<int>(s.width), static_cast<int>(s.height),
                 static_cast<int>(s.stride), s.roi[0], s.roi[1], s.roi[2], s.roi[3], s.origin[0], s.origin[1], r[0],
                 r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], s.dxOffset);
    if (n > 0)
        SaveSplitPd("PDE-SplitPD-%08x-Meta.txt", m.syncTag, mDumpScratch, static_cast<uint64_t>(n), kTextBytes - 1);
}

void CPDEFrames::SDoFDumpInput(unsigned long ch, CBuffer* frame, uint32_t tag) {
    ++mRearDumpCounter;
    uint32_t armed = mRearDumpsArmed.load();
    const bool counted = armed > 0;
    if (counted) mRearDumpsArmed.store(armed - 1);
    mRearDumpCounted = counted;
    const uint32_t a = Prop(mOwner, kPropFlagsA), b = Prop(mOwner, kPropFlagsB);
    const bool dueA = Due(mRearDumpCounter, Prop(mOwner, kPropPeriodA)),
               dueB = Due(mRearDumpCounter, Prop(mOwner, kPropPeriodB));
    if (ch == kWide && (counted || (dueA && (a & 1)))) {
        SavePlane(tag, "Wide-Y-Channel.raw", frame, 0);
        SavePlane(tag, "Wide-UV-Channels.raw", frame, 1);
    } else if (ch == kTele && (counted || (dueA && (a & 2)))) {
        SavePlane(tag, "Tele-Y-Channel.raw", frame, 0);
        SavePlane(tag, "Tele-UV-Channels.raw", frame, 1);
    } else if (ch != kWide && ch != kTele && (counted || (dueB && (b >> 7 & 1)))) {
        SavePlane(tag, "SuperWide.raw", frame, 0);
    }
}

void CPDEFrames::SDoFDumpOutputs(uint32_t tag, const uint8_t* points, uint32_t pointCount) {
    const sUseCase& u = mUc[kRearPortraitUC];
    const uint32_t a = Prop(mOwner, kPropFlagsA), b = Prop(mOwner, kPropFlagsB);
    const bool dueA = Due(mRearDumpCounter, Prop(mOwner, kPropPeriodA)),
               dueB = Due(mRearDumpCounter, Prop(mOwner, kPropPeriodB));
    if (mRearDumpCounted || (dueA && (a >> 3 & 1))) SavePlane(tag, "NormDX.raw", u.out[kOutNormDx], 0);
    if (!dueB || !b) return;
    if (b >> 5 & 1) SavePlane(tag, "DX.raw", u.out[kOutDx], 0);
    if (b >> 6 & 1) SavePlane(tag, "DY.raw", u.out[kOutDy], 0);
    if ((b >> 4 & 1) && points) Save(tag, "GMC.raw", points, kPointHeader + pointCount * 8);
    // The filter's own records, through host-shared memory.
    if (!mDumpScratch) mDumpScratch = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kCalBytes, 64));
    auto own = [&](const char* what, const void* data, uint32_t bytes) {
        if (!mDumpScratch || !data) return;
        memcpy(mDumpScratch, data, bytes);
        Save(tag, what, mDumpScratch, bytes);
    };
    if ((b >> 11 & 1) && mRearCal[1]) own("PCECalib.raw", mRearCal[1], kCalBytes);
    if (b >> 14 & 1) own("ShiftParams.raw", mDrv->GetShiftParams(), kShiftBytes);
    if ((b >> 11 & 1) && mRearCal[0]) own("PCECalib-WT.raw", mRearCal[0], kCalBytes);
}
