// The host's general-process stereo request on the depth filter: two
// images, a parameter record naming the depth configuration and the
// calibration, the controller's descriptor of the outputs and the output
// record. Each depth output (types 3 and 4) is one engine run, the next
// started on the completion of the one before; the results go out once
// every output ran.
#include <string.h>

#include "camera/algorithms/depth/gp_stereo_request.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

namespace {

constexpr uint32_t kGpRegs = 19, kFrameGpStereo = 13;
constexpr uint16_t kNormDx = 3, kSecondKind = 4;
constexpr unsigned long kOutGp = 8;
constexpr uint32_t kFirstMessage = 8, kSecondMessage = 2, kFirstOutputs = 4;
// Dump flags A: bit 20 a request's inputs and calibration, bit 3 its output.
constexpr uint32_t kDumpInputsBit = 20, kDumpNormDxBit = 3;
using gpstereo::kDescriptor, gpstereo::kImage0, gpstereo::kImage1, gpstereo::kOutRecord, gpstereo::kParams;

uint8_t* Data(CBuffer* b, uint64_t* bytes) {
    *bytes = b && b->BlockCount() && b->BlockAddress(0) ? b->BlockSize(0) : 0;
    return *bytes ? static_cast<uint8_t*>(b->BlockAddress(0)) : nullptr;
}

CBuffer* OutputOf(const uint8_t* descriptor, const gpstereo::sOutput& o) {
    CBuffer* b = nullptr;
    memcpy(&b, descriptor + o.bufferAt, sizeof b);
    return b;
}

// The request's five buffers as bytes, and the request read from them.
const char* ParseRequest(CBuffer* const* buffers, uint32_t count, gpstereo::sBytes in[frontstereo::kGpBuffers],
                         gpstereo::sRequest* r) {
    for (uint32_t i = 0; i < frontstereo::kGpBuffers; ++i) in[i].p = Data(buffers[i], &in[i].size);
    return gpstereo::Parse(count, in, r);
}

}  // namespace

bool CPDEFrames::GPStereoHandleFrames() {
    gpstereo::sBytes in[frontstereo::kGpBuffers];
    gpstereo::sRequest r;
    if (const char* broken = ParseRequest(mUc[kGpStereoUC].in, mUc[kGpStereoUC].count, in, &r)) {
        CLogger::Print("[%s] general-process stereo request refused: %s\n", Name(), broken);
        return false;
    }
    mGpCount = r.count, mGpNext = 0, mGpRan = 0;
    return GPStereoRunNext();
}

bool CPDEFrames::GPStereoRunNext() {
    sUseCase& u = mUc[kGpStereoUC];
    gpstereo::sBytes in[frontstereo::kGpBuffers];
    gpstereo::sRequest r;
    if (ParseRequest(u.in, u.count, in, &r)) return false;
    while (mGpNext < mGpCount) {
        const uint32_t i = mGpNext++;
        const gpstereo::sOutput& e = r.out[i];
        CBuffer* out = OutputOf(in[kDescriptor].p, e);
        uint64_t outBytes = 0;
        uint8_t* o = Data(out, &outBytes);
        if (!o) {
            CLogger::Print("[%s] no output buffer, i=%u\n", Name(), i);
            mGpNext = mGpCount;  // the request ends here
            return false;
        }
        if (e.type != kNormDx && e.type != kSecondKind) {
            if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("[%s] unsupported output type %u\n", Name(), e.type);
            continue;
        }
        if (!GPStereoStart(in, r, e, out, o, outBytes, i)) {
            mGpNext = mGpCount;
            return false;
        }
        return true;
    }
    return false;
}

bool CPDEFrames::GPStereoStart(const gpstereo::sBytes* in, const gpstereo::sRequest& r, const gpstereo::sOutput& e,
                               CBuffer* out, uint8_t* o, uint64_t outBytes, uint32_t i) {
    sUseCase& u = mUc[kGpStereoUC];
    const uint64_t b0 = in[kImage0].size, b1 = in[kImage1].size;
    // The P812 register set reads the images as one byte a sample.
    const uint32_t stride0 = u.in[kImage0]->BlockStride(0) ? u.in[kImage0]->BlockStride(0) : e.width;
    const uint32_t stride1 = u.in[kImage1]->BlockStride(0) ? u.in[kImage1]->BlockStride(0) : e.width;
    const uint32_t outStride = out->BlockStride(0) ? out->BlockStride(0) : 2u * e.width;
    // The images and the output must hold the size the output names.
    if (!e.width || !e.height || uint64_t{stride0} * e.height > b0 || uint64_t{stride1} * e.height > b1 ||
        uint64_t{outStride} * e.height > outBytes) {
        CLogger::Print("[%s] general-process stereo output %u of %u x %u does not fit its buffers\n", Name(), i,
                       e.width, e.height);
        return false;
    }
    // Flags A bit 20: the inputs and the calibration, named by the debug
    // frame counter.
    if (DueFlagsA() >> kDumpInputsBit & 1) {
        SaveDump("GPSTEREO", mRearDumpCounter, "In0.raw", in[kImage0].p, b0);
        SaveDump("GPSTEREO", mRearDumpCounter, "In1.raw", in[kImage1].p, b1);
        SaveOwnDump("GPSTEREO", mRearDumpCounter, "Calib.raw", in[kParams].p + r.calAt, gpstereo::kCalBytes);
    }
    {
        CScopedLock lock(mOwner ? mOwner->CalibrationLock() : nullptr);
        // The output's register-update option is the long-stage switch, the
        // one the P812 set reads: it keeps the disparity factors unscaled.
        const sRuInputFormat format{1, 1, stride0, 0, 0};
        const uint8_t option = (e.flags & gpstereo::kFlagRuOption) ? 1 : 0;
        const sRuParams ru{&format, 0, option, 0, 0};
        mDrv->SetRuParams(&ru);
        mRegsType = kNoRegs;
        if (mDrv->PrepareCfgP812(in[kParams].p + r.calAt, gpstereo::kCalBytes, kGpRegs, e.width, e.height, 0) != 0) {
            CLogger::Print("[%s] general-process stereo output %u: no register set\n", Name(), i);
            return false;
        }
        RegsProgrammed(kGpRegs);
    }
    uint8_t* image0 = const_cast<uint8_t*>(in[kImage0].p);
    uint8_t* image1 = const_cast<uint8_t*>(in[kImage1].p);
    mDrv->ResetWMAChannels();
    if (!mDrv->SetWMAChannelBufferTiled(e.type == kSecondKind ? 1 : 0, o, outStride, static_cast<unsigned>(outBytes),
                                        0) ||
        !mDrv->SetRMAChannel(0, image0, static_cast<unsigned>(b0)) || !mDrv->SetRMAStride(0, stride0) ||
        !mDrv->SetRMAChannel(1, image1, static_cast<unsigned>(b1)) || !mDrv->SetRMAStride(1, stride1))
        return false;
    // The disparity factors of a normalised disparity; zeros for the
    // second kind.
    if (const uint32_t factorsAt = gpstereo::FactorsAt(in[kOutRecord])) {
        double f[2] = {0, 0};
        if (e.type == kNormDx) mDrv->GetNormalizedDxToCanoncialDisparity(&f[0], &f[1]);
        memcpy(const_cast<uint8_t*>(in[kOutRecord].p) + factorsAt, f, sizeof f);
    } else if (DbgLevel() >= kDbgLevelWarning) {
        CLogger::Print("[%s] pGPMetaDataSharedPDE is NULL\n", Name());
    }
    ++mGpRan, ++mGpRuns;
    mFrameType = kFrameGpStereo;
    EngineRunStart(kGpStereoUC);
    return true;
}

bool CPDEFrames::GPStereoHandleFramesDone() {
    // Flags A bit 3: the output the run wrote.
    if (DueFlagsA() >> kDumpNormDxBit & 1) {
        sUseCase& u = mUc[kGpStereoUC];
        gpstereo::sBytes in[frontstereo::kGpBuffers];
        gpstereo::sRequest r;
        if (!ParseRequest(u.in, u.count, in, &r) && mGpNext && mGpNext <= r.count)
            if (CBuffer* out = OutputOf(in[kDescriptor].p, r.out[mGpNext - 1]); out && out->BlockCount())
                SaveDump("GPSTEREO", mRearDumpCounter, "NormDx.raw", out->BlockAddress(0), out->BlockSize(0));
    }
    if (GPStereoRunNext()) return true;
    GPStereoSendResults();
    ++mRearDumpCounter;  // the request counts for the dump periods
    return false;
}

void CPDEFrames::GPStereoSendResults() {
    sUseCase& u = mUc[kGpStereoUC];
    gpstereo::sBytes in[frontstereo::kGpBuffers];
    gpstereo::sRequest r;
    ++mGpRequests;
    const unsigned long pin = OutputIndexGet(u.ch, 0, kOutGp);
    if (ParseRequest(u.in, u.count, in, &r) || !OutputPipe(pin)) return;
    CBuffer* outs[frontstereo::kMaxGpOutputs] = {};
    for (uint32_t i = 0; i < mGpCount && i < r.count; ++i) outs[i] = OutputOf(in[kDescriptor].p, r.out[i]);
    CBuffer* first[3 + kFirstOutputs] = {u.in[kImage0], u.in[kImage1], u.in[kDescriptor]};
    const uint32_t firstOutputs = mGpCount < kFirstOutputs ? mGpCount : kFirstOutputs;
    for (uint32_t i = 0; i < firstOutputs; ++i) first[3 + i] = outs[i];
    ruzMsg m;
    if (!m.SetBuffers(0, 3 + firstOutputs, first, sizeof kFirstMessage, &kFirstMessage) || Deliver(pin, &m, 0) != 0)
        CLogger::Print("[%s] general-process stereo results dropped: pipe full\n", Name());
    if (frontstereo::ResultMessages(mGpCount) < 2) return;
    ruzMsg second;
    if (!second.SetBuffers(0, mGpCount - kFirstOutputs, outs + kFirstOutputs, sizeof kSecondMessage, &kSecondMessage) ||
        Deliver(pin, &second, 0) != 0)
        CLogger::Print("[%s] general-process stereo results dropped: pipe full\n", Name());
}
