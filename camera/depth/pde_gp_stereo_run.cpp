// The host's general-process stereo request on the depth filter: two
// images, a parameter record naming the depth configuration and the
// calibration, the controller's descriptor of the outputs and the output
// record. Each depth output (types 3 and 4) is one engine run, the next
// started on the completion of the one before; the results go out once
// every output ran.
#include <string.h>

#include "camera/depth/front_stereo.h"
#include "camera/depth/pde_frames.h"
#include "camera/depth/pde_proc.h"
#include "camera/depth_engine/pde_copy.h"
#include "camera/depth_engine/ru_records.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

namespace {

constexpr uint32_t kGpRegs = 19, kFrameGpStereo = 13, kCalBytes = 576;
// The parameter record's offsets, the descriptor's outputs (each: u16
// width, u16 height, the output buffer at 16) and the output record's
// offset of the two disparity factors.
constexpr uint32_t kConfigOffsetAt = 32, kCalOffsetAt = 36, kParamHead = 40;
constexpr uint32_t kCountAt = 48, kOutputsAt = 72, kOutputBytes = 40, kBufferAt = 16;
// The depth configuration: a count, then an 8-byte entry an output (its
// type at 0, flags at 4) from 8, as the controller checked it.
constexpr uint32_t kFactorsOffsetAt = 12, kConfigEntriesAt = 8, kConfigBytes = 8;
constexpr uint16_t kNormDx = 3, kSecondKind = 4;
constexpr unsigned long kOutGp = 8;
constexpr uint32_t kFirstMessage = 8, kSecondMessage = 2, kFirstOutputs = 4;
enum : uint32_t { kImage0, kImage1, kParams, kDescriptor, kOutRecord };

uint8_t* Data(CBuffer* b, uint64_t* bytes) {
    *bytes = b && b->BlockCount() && b->BlockAddress(0) ? b->BlockSize(0) : 0;
    return *bytes ? static_cast<uint8_t*>(b->BlockAddress(0)) : nullptr;
}

template <typename T>
T At(const uint8_t* p, uint64_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

CBuffer* OutputOf(const uint8_t* descriptor, uint32_t i) {
    CBuffer* b = nullptr;
    memcpy(&b, descriptor + kOutputsAt + uint64_t{kOutputBytes} * i + kBufferAt, sizeof b);
    return b;
}

}  // namespace

bool CPDEFrames::GPStereoHandleFrames() {
    sUseCase& u = mUc[kGpStereoUC];
    uint64_t bytes[5] = {};
    uint8_t* in[5] = {};
    for (uint32_t i = 0; i < 5; ++i) in[i] = Data(u.in[i], &bytes[i]);
    const uint32_t configAt = in[kParams] && bytes[kParams] >= kParamHead ? At<uint32_t>(in[kParams], kConfigOffsetAt) : 0;
    const uint32_t calAt = in[kParams] && bytes[kParams] >= kParamHead ? At<uint32_t>(in[kParams], kCalOffsetAt) : 0;
    const frontstereo::sGpStereoRequest r{u.count,          in[kImage0], in[kImage1], in[kParams], in[kDescriptor],
                                          in[kOutRecord],   configAt,    calAt,       in[kOutRecord]};
    const char* broken = frontstereo::CheckGpStereo(r);
    // Every place the request names must lie in its buffer.
    const uint32_t count =
        !broken && bytes[kDescriptor] >= kCountAt + 4 ? At<uint32_t>(in[kDescriptor], kCountAt) : 0;
    const uint32_t n = count < frontstereo::kMaxGpOutputs ? count : frontstereo::kMaxGpOutputs;
    if (!broken && uint64_t{calAt} + kCalBytes > bytes[kParams]) broken = "calibration inside its record";
    if (!broken && uint64_t{configAt} + kConfigEntriesAt + uint64_t{kConfigBytes} * n > bytes[kParams])
        broken = "depth configuration inside its record";
    // An output's entry is read up to its buffer (the last one's ends the
    // controller's descriptor).
    if (!broken && n && kOutputsAt + uint64_t{kOutputBytes} * (n - 1) + kBufferAt + sizeof(CBuffer*) > bytes[kDescriptor])
        broken = "outputs inside the descriptor";
    if (broken) {
        CLogger::Print("[%s] general-process stereo request refused: %s\n", Name(), broken);
        return false;
    }
    mGpCount = n, mGpNext = 0, mGpRan = 0;
    return GPStereoRunNext();
}

bool CPDEFrames::GPStereoRunNext() {
    sUseCase& u = mUc[kGpStereoUC];
    uint64_t pb = 0, db = 0, ob = 0, b0 = 0, b1 = 0;
    const uint8_t* params = Data(u.in[kParams], &pb);
    const uint8_t* descriptor = Data(u.in[kDescriptor], &db);
    uint8_t* record = Data(u.in[kOutRecord], &ob);
    uint8_t* image0 = Data(u.in[kImage0], &b0);
    uint8_t* image1 = Data(u.in[kImage1], &b1);
    if (!params || !descriptor || !record || !image0 || !image1) return false;
    const uint32_t configAt = At<uint32_t>(params, kConfigOffsetAt), calAt = At<uint32_t>(params, kCalOffsetAt);
    while (mGpNext < mGpCount) {
        const uint32_t i = mGpNext++;
        CBuffer* out = OutputOf(descriptor, i);
        uint64_t outBytes = 0;
        uint8_t* o = Data(out, &outBytes);
        if (!o) {
            CLogger::Print("[%s] no output buffer, i=%u\n", Name(), i);
            mGpNext = mGpCount;  // the request ends here
            return false;
        }
        const uint16_t type = At<uint16_t>(params, configAt + kConfigEntriesAt + uint64_t{kConfigBytes} * i);
        if (type != kNormDx && type != kSecondKind) {
            if (DbgLevel() >= 20) CLogger::Print("[%s] unsupported output type %u\n", Name(), type);
            continue;
        }
        const uint64_t e = kOutputsAt + uint64_t{kOutputBytes} * i;
        const uint16_t width = At<uint16_t>(descriptor, e), height = At<uint16_t>(descriptor, e + 2);
        const uint32_t stride0 = u.in[kImage0]->BlockStride(0) ? u.in[kImage0]->BlockStride(0) : 2u * width;
        const uint32_t stride1 = u.in[kImage1]->BlockStride(0) ? u.in[kImage1]->BlockStride(0) : 2u * width;
        const uint32_t outStride = out->BlockStride(0) ? out->BlockStride(0) : 2u * width;
        // The images and the output must hold the size the output names.
        if (!width || !height || uint64_t{stride0} * height > b0 || uint64_t{stride1} * height > b1 ||
            uint64_t{outStride} * height > outBytes) {
            CLogger::Print("[%s] general-process stereo output %u of %u x %u does not fit its buffers\n", Name(), i,
                           width, height);
            mGpNext = mGpCount;
            return false;
        }
        {
            CScopedLock lock(mOwner ? mOwner->CalibrationLock() : nullptr);
            const sRuInputFormat format{1, 1, stride0, 0, 0};
            const sRuParams ru{&format, 0, 0, 0, 0};
            mDrv->SetRuParams(&ru);
            mRegsType = kNoRegs;
            if (mDrv->PrepareCfgP812(params + calAt, kCalBytes, kGpRegs, width, height, 0) != 0) {
                CLogger::Print("[%s] general-process stereo output %u: no register set\n", Name(), i);
                mGpNext = mGpCount;
                return false;
            }
            mRegsType = kGpRegs;
        }
        mDrv->ResetWMAChannels();
        if (!mDrv->SetWMAChannelBufferTiled(type == kSecondKind ? 1 : 0, o, outStride, static_cast<unsigned>(outBytes), 0) ||
            !mDrv->SetRMAChannel(0, image0, static_cast<unsigned>(b0)) || !mDrv->SetRMAStride(0, stride0) ||
            !mDrv->SetRMAChannel(1, image1, static_cast<unsigned>(b1)) || !mDrv->SetRMAStride(1, stride1)) {
            mGpNext = mGpCount;
            return false;
        }
        // The disparity factors of a normalised disparity; zeros for the
        // second kind. The record's place must lie in its buffer.
        const uint32_t factorsAt = ob >= kFactorsOffsetAt + 4 ? At<uint32_t>(record, kFactorsOffsetAt) : 0;
        if (!factorsAt) {
            if (DbgLevel() >= 20) CLogger::Print("[%s] pGPMetaDataSharedPDE is NULL\n", Name());
        } else if (uint64_t{factorsAt} + 16 <= ob) {
            double f[2] = {0, 0};
            if (type == kNormDx) mDrv->GetNormalizedDxToCanoncialDisparity(&f[0], &f[1]);
            memcpy(record + factorsAt, f, sizeof f);
        }
        ++mGpRan, ++mGpRuns;
        mFrameType = kFrameGpStereo;
        EngineRunStart(kGpStereoUC);
        return true;
    }
    return false;
}

bool CPDEFrames::GPStereoHandleFramesDone() {
    if (GPStereoRunNext()) return true;
    GPStereoSendResults();
    return false;
}

void CPDEFrames::GPStereoSendResults() {
    sUseCase& u = mUc[kGpStereoUC];
    uint64_t db = 0;
    const uint8_t* descriptor = Data(u.in[kDescriptor], &db);
    ++mGpRequests;
    const unsigned long pin = OutputIndexGet(u.ch, 0, kOutGp);
    if (!descriptor || !OutputPipe(pin)) return;
    CBuffer* outs[frontstereo::kMaxGpOutputs] = {};
    for (uint32_t i = 0; i < mGpCount; ++i) outs[i] = OutputOf(descriptor, i);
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
