// The detection filter's per-frame pipeline, on the filter's task: every
// frame is processed to its end (or dropped) inside BufferProcessor.
#include <string.h>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/frame/registry/services.h"
#include "camera/foundation/maths/gvs_math.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_input.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_proc.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_resource.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/containers/fifo.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

namespace {
constexpr uint32_t kReplayExtraBytes = 65536;
void* at(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }
}  // namespace

void CAICamProcZerx2::releaseAll(unsigned long count, CBuffer** buffers) {
    if (!buffers) return;
    for (unsigned long i = 0; i < count && i < kRuzMsgMaxBuffers; ++i)
        if (buffers[i]) buffers[i]->Release(false, false), buffers[i] = nullptr;
    ++mFramesDropped;
}

void CAICamProcZerx2::DataProcessor(unsigned long, unsigned long, void*) {
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Error("WRN: ", __FILE__, __LINE__, "Unexpected DaDiv DataProcessor\n");
}

void CAICamProcZerx2::WindowInfo(unsigned long ch, uint32_t frame, int level) {
    CProcWindowService* pw = CProcWindowService::instance;
    if (level < kDbgLevelDump || !pw) return;
    CLogger::Print("WindowCrop Info ch %zu fr %d\n", static_cast<size_t>(ch), static_cast<int>(frame));
    static constexpr struct {
        const char* label;
        uint32_t crop, size;
    } kWindows[] = {{"PreviewSecondary", 4, 3}, {"Preview", 3, 2}, {"Raw", 0, 0}};
    for (const auto& w : kWindows) {
        CProcWindowService::sRect r = {};
        CProcWindowService::sSize z = {};
        pw->ProcWindowAbsoluteCropGet(static_cast<uint32_t>(ch), w.crop, &r, frame);
        pw->ProcWindowOutputSizeGet(static_cast<uint32_t>(ch), w.size, &z, frame);
        CLogger::Print("%20s Rect (%4d %4d %4d %4d) Size (%4d %4d)\n", w.label, static_cast<int>(r.x),
                       static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height),
                       static_cast<int>(z.width), static_cast<int>(z.height));
    }
}

uint32_t CAICamProcZerx2::OrientationFor(float gx, float gy, int camera) {
    const float ax = gx < 0 ? -gx : gx, ay = gy < 0 ? -gy : gy;
    if (ax > ay) return ((gx >= 0 && camera == 1) || (gx < 0 && camera == 0)) ? 0 : 2;
    return gy >= 0 ? 3 : 1;
}

int CAICamProcZerx2::SetFrameInfo(const AcFrameInput& in, const CAICamMetaZerx2& writer, unsigned long ch) {
    Resource& r = *mRes;
    const ControlBlock& cb = *mControl[ch];
    AcDetControl& det = r.detControl[ch];
    det.width = cb.testBitPerfect ? 597 : in.detectorWidth;
    det.height = cb.testBitPerfect ? 448 : in.detectorHeight;
    det.orientation = 0;
    if (CMotionService* motion = CMotionService::instance) {
        const int camera = writer.HasAux() ? CServices::GetCameraOrientationByChannelId(writer.CameraId()) : 0;
        _sVector3d g = {};
        if (motion->GetGravityByTs(0, &g, false) == 0) det.orientation = OrientationFor(g.x, g.y, camera);
    }
    AcTrkControl& trk = r.trkControl[ch];
    trk.width = det.width, trk.height = det.height;
    trk.pyramid = in.pyramid;
    trk.orientation = det.orientation;
    trk.restart = cb.restart != 0;
    AcAttrControl& attr = r.attrControl[ch];
    attr.width = det.width, attr.height = det.height;
    attr.pyramid = in.pyramid;
    attr.orientation = det.orientation;
    return 0;
}

int CAICamProcZerx2::PreProcessor(const AcFrameInput& in, FrameSlot& slot, uint32_t packType) {
    Resource& r = *mRes;
    if (r.profile) r.profile->startNode(0, "DetPre");
    const uint32_t L = zerxinput::DetectorJob(in, r.cvConfig);
    if (DbgLevel() >= kDbgLevelTrace)
        CLogger::Print("DADiv: frame %u: levels %ux%u %ux%u %ux%u, level %u scaled, input %ux%u, step %u\n",
                       slot.writer.FrameNumber(), in.pyramid.width[0], in.pyramid.height[0], in.pyramid.width[1],
                       in.pyramid.height[1], in.pyramid.width[2], in.pyramid.height[2], L, in.detectorWidth,
                       in.detectorHeight, r.cvConfig.resizeFactor[0]);
    sCIspBuffer d[4];
    zerxinput::Descriptors(in, L, 0, 0, r.cvConfig.inWidth, r.cvConfig.inHeight, slot.detInput, zerxinput::kDetWidth,
                           zerxinput::kDetHeight, zerxinput::kDetStride, d);
    int rc = -1;
    if (r.cvPipe && r.runTime && slot.detInput) {
        r.cvPipe->setConfig(r.cvConfig);
        if (r.profile) r.profile->startNode(4, "CVPipeOp");
        rc = r.cvPipe->Operate(*r.runTime, d, packType);
        if (r.profile) r.profile->stopNode(4);
    }
    const ControlBlock& cb = *mControl[slot.channel];
    if (cb.loadExternalArgb && r.debug && slot.detInput) {
        const uint64_t index = slot.writer.ReplayIndex();
        uint32_t size = 0;
        r.debug->fileInfo(&size, "Replay/ac-net-input-%d.argb", static_cast<int>(index));
        const uint64_t room = uint64_t{zerxinput::kDetStride} * zerxinput::kDetHeight;
        if (size > room)
            RUZ_ERR(__FILE__, "DADiv: detector input file of %u bytes refused (%llu room)\n", size,
                    static_cast<unsigned long long>(room));
        else if (size)
            r.debug->fileRead(at(slot.detInput), size, "Replay/ac-net-input-%d.argb", static_cast<int>(index));
    }
    if (r.profile) r.profile->stopNode(0);
    SaveInput(in, slot);
    return rc;
}

// The detector input (and, replaying, the pyramid) to host files while the
// channel's save count lasts.
void CAICamProcZerx2::SaveInput(const AcFrameInput& in, FrameSlot& slot) {
    Resource& r = *mRes;
    ControlBlock& cb = *mControl[slot.channel];
    if (!cb.saveInputCount || !r.debug || !slot.detInput) return;
    --cb.saveInputCount;
    if (r.profile) r.profile->startNode(16, "RPC filewrite");
    const uint64_t replayIndex = slot.writer.ReplayIndex();
    const int n = static_cast<int>(cb.offlineEvalMode ? replayIndex : cb.scheduledCount);
    // The buffer holds the larger of the network's input and 608 x 448 words.
    const uint64_t model = r.models[kDet].maxInputSize;
    const uint32_t bytes =
        static_cast<uint32_t>(model ? model : uint64_t{zerxinput::kDetStride} * zerxinput::kDetHeight);
    r.debug->fileWrite(at(slot.detInput), bytes, "zerx/fr%06d-det-input.argb", n);
    for (uint32_t L = 0; cb.offlineEvalMode && L < zerxinput::kLevels; ++L) {
        const size_t stride = in.pyramid.height[L] ? in.lumaSize[L] / in.pyramid.height[L] : 0;
        r.debug->fileWrite(at(in.lumaAddress[L]), static_cast<uint32_t>(in.lumaSize[L]), "zerx/fr%06d-Y%d-s%zu.raw", n,
                           static_cast<int>(L), stride);
        r.debug->fileWrite(at(in.chromaAddress[L]), static_cast<uint32_t>(in.chromaSize[L]), "zerx/fr%06d-C%d-s%zu.raw",
                           n, static_cast<int>(L), stride);
    }
    if (r.profile) r.profile->stopNode(16);
}

void CAICamProcZerx2::CropFromPyramid(const AcCropResizeCfg& cfg, const AcFrameInput& in, uint64_t dst,
                                      const ControlBlock& cb, uint32_t packType) {
    Resource& r = *mRes;
    if (!cfg.isCrop || !dst) return;
    if (!zerxinput::CropJob(cfg, in, r.cvConfig)) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "DADiv: crop outside level %u refused\n", cfg.level);
        return;
    }
    const uint32_t stride = zerxinput::CropStride(cfg.dstWidth);
    sCIspBuffer d[4];
    zerxinput::Descriptors(in, cfg.level, cfg.lumaOffset, cfg.chromaOffset, r.cvConfig.inWidth, r.cvConfig.inHeight,
                           dst, cfg.dstWidth, cfg.dstHeight, stride, d);
    if (r.cvPipe && r.runTime) {
        r.cvPipe->setConfig(r.cvConfig);
        if (r.profile) r.profile->startNode(4, "CVPipe Raw");
        r.cvPipe->Operate(*r.runTime, d, packType);
        if (r.profile) r.profile->stopNode(4);
    }
    if (cb.saveIntermediateOutput && r.debug)
        r.debug->fileWrite(at(dst), stride * cfg.dstHeight, "zerx/crop-%d-%d/%06d.raw", cfg.dstWidth, cfg.dstHeight,
                           static_cast<int>(r.cropFiles++));
}

void CAICamProcZerx2::NetTimeout(FrameSlot& slot, const char* what, uint32_t status) {
    const ControlBlock& cb = *mControl[slot.channel];
    if (DbgLevel() >= kDbgLevelError)
        RUZ_ERR(__FILE__, "%s %d: frame %u dropped\n", what, static_cast<int>(status), slot.frameNumber);
    ++mControl[slot.channel]->timeouts;
    if (cb.errorNotify && CRPCClient::instance) CRPCClient::instance->ErrorNotification(kNotifyTimeout, 0, 0);
}

// One wait: drained before the call so that only this call's answer ends it.
bool CAICamProcZerx2::RunNet(FrameSlot& slot, uint32_t model, uint32_t w, const char* what) {
    Resource& r = *mRes;
    volatile unsigned long* sem = w == Resource::kWaitDet   ? r.semDet
                                  : w == Resource::kWaitSal ? r.semSal
                                                            : r.semTrkAttr;
    if (!sem) return false;
    _ziv_semaphore* s = ruzSemaphore(sem);
    while (ZIV_semaphore_try(s) == ZIV_ST_OK) {}
    const uint32_t tag = dcn_runner::CallTag(0, slot.frameNumber);
    r.expectProgram[w] = ModelIndexs[model];
    r.expectTag[w] = tag;
    r.doneStatus[w] = 0;
    slot.run.frameTag = slot.frameNumber;
    if (CDcnProcRidez::NetProcessor(slot.run, 0, r.models[model], r.shared, 0) != 0) {
        r.expectProgram[w] = ~0u;
        NetTimeout(slot, what, ~0u);
        return false;
    }
    return Waited(slot, w, what);
}

// The wait's end: a time-out, or an answer that says the network did not
// run (the client's own time-out among them), fails the frame.
bool CAICamProcZerx2::Waited(FrameSlot& slot, uint32_t w, const char* what) {
    Resource& r = *mRes;
    volatile unsigned long* sem = w == Resource::kWaitDet   ? r.semDet
                                  : w == Resource::kWaitSal ? r.semSal
                                                            : r.semTrkAttr;
    const uint32_t status = ZIV_semaphore_wait_timeout(ruzSemaphore(sem), kNetWaitUs);
    if (status != ZIV_ST_OK && status != 0x80020011u) {
        r.expectProgram[w] = ~0u;
        NetTimeout(slot, what, status);
        return false;
    }
    if (r.doneStatus[w] != kVektStatusDone) {
        NetTimeout(slot, what, r.doneStatus[w]);
        return false;
    }
    return true;
}

bool CAICamProcZerx2::CallNet(FrameSlot& slot, uint32_t model, uint32_t procedure, const uint64_t* scratch,
                              uint32_t scratchCount, const uint64_t* inputs, uint32_t inputCount,
                              const uint64_t* outputs, uint32_t outputCount, uint32_t k, const char* what) {
    Resource& r = *mRes;
    CVektModelInfo& m = r.models[model];
    if (!CVektClient::Ready()) {
        RUZ_ERR(__FILE__, "vektclient not ready\n");
        NetTimeout(slot, what, ~0u);
        return false;
    }
    sVektIpcProgramCallParam& call = slot.calls[k];
    memset(&call, 0, sizeof call);
    if (procedure >= kVektProcedures) procedure = kVektProcedures - 1;
    const sVektProcedureDesc& d = m.description.procedures[procedure];
    uint32_t n = d.numIoBuffers < kNetIoBuffersSent ? d.numIoBuffers : kNetIoBuffersSent;
    call.bufNbr = n + 1;
    if (scratchCount + inputCount + outputCount != d.numIoBuffers)
        RUZ_ERR(__FILE__,
                "AcTrkNetProcessor buf size (%llu, %llu, %llu) is not matched to "
                "mInfo.desc.procedures[%d].numIoBuffers %u\n",
                static_cast<unsigned long long>(scratchCount), static_cast<unsigned long long>(inputCount),
                static_cast<unsigned long long>(outputCount), static_cast<int>(procedure), d.numIoBuffers);
    uint32_t next[3] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t type = d.buffers[i].type;
        uint64_t a = 0;
        if (type == 2 && next[0] < scratchCount) a = scratch[next[0]++];
        else if (type == 1 && next[1] < outputCount) a = outputs[next[1]++];
        else if (type == 0 && next[2] < inputCount) a = inputs[next[2]++];
        call.address[i + 1] = a;
        call.size[i + 1] = d.buffers[i].size;
        call.handle[i + 1] = r.shared.handle;
    }
    const uint32_t tag = dcn_runner::CallTag(0, slot.frameNumber);
    call.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL;
    call.message.userId = m.userId;
    call.message.size = kVektMessageBytes;
    call.message.builtinProgramId = m.builtinProgramId;
    call.message.callTag = tag;
    call.message.procedureId = static_cast<uint8_t>(procedure);
    _ziv_semaphore* s = ruzSemaphore(r.semTrkAttr);
    if (!r.semTrkAttr) return false;
    while (ZIV_semaphore_try(s) == ZIV_ST_OK) {}
    r.expectProgram[Resource::kWaitTrkAttr] = m.builtinProgramId;
    r.expectTag[Resource::kWaitTrkAttr] = tag;
    r.doneStatus[Resource::kWaitTrkAttr] = 0;
    CVektClient::instance->CallProcedure(m.userId, 0, m.builtinProgramId, &call);
    return Waited(slot, Resource::kWaitTrkAttr, what);
}

void CAICamProcZerx2::AppendCornerFaces(AcResult& res) {
    static constexpr float boxes[5][2] = {{0, 0}, {558, 0}, {0, 398}, {558, 398}, {279, 199}};
    const uint32_t e = res.numFaces < 5 ? res.numFaces : 5;
    res.numFaces = e + 5;
    for (uint32_t i = 0; i < 5; ++i) {
        AcFace& f = res.faces[e + i];
        memset(&f, 0, sizeof f);
        f.id = static_cast<int32_t>(e + i);
        f.confidence = 1000;
        f.x = boxes[i][0], f.y = boxes[i][1], f.width = f.height = 50;
    }
}

void CAICamProcZerx2::DetPostProcessor2(FrameSlot& slot) {
    Resource& r = *mRes;
    const unsigned long ch = slot.channel;
    sCIspSymbolBuffer* det = r.detSym[ch];
    sCIspSymbolBuffer* sal = r.salSym[ch];
    AcAlgorithmContainer* c = r.containers[ch];
    if (!det || !sal || !c) return;
    det->base = slot.runDet ? slot.detOutput : 0;
    sal->base = slot.runSal ? slot.salOutput : 0;
    det->totalSize = static_cast<uint32_t>(r.detOutBytes);
    sal->totalSize = static_cast<uint32_t>(r.salOutBytes);
    if (det->base) ZIV_dcache_invalidate(at(det->base), det->totalSize);
    if (sal->base) ZIV_dcache_invalidate(at(sal->base), sal->totalSize);
    if (r.profile) r.profile->startNode(7, "Det Post");
    c->DetPostProcess(r.detControl[ch], slot.result, *det, *sal, mControl[ch]->enableSaliency != 0);
    if (r.profile) r.profile->stopNode(7);
    if (det->base) ZIV_cache_clean_invalidate(at(det->base), det->totalSize);
    if (sal->base) ZIV_cache_clean_invalidate(at(sal->base), sal->totalSize);
    if (r.profile && slot.runDet) r.profile->updateNode(6, "SSD Net Full", slot.detDoneTime - slot.run.callTimeCode);
    const ControlBlock& cb = *mControl[ch];
    if (cb.appendCornerFaces) AppendCornerFaces(slot.result);
    if (cb.saveIntermediateOutput && r.debug) {
        const uint64_t index = slot.writer.ReplayIndex();
        const auto dump = [&](const sCIspSymbolBuffer& s, const char(*names)[32], uint32_t limit, const char* format) {
            const uint32_t n = s.count < limit ? s.count : limit;
            for (uint32_t k = 0; s.base && k < n; ++k) {
                char name[33];
                memcpy(name, names[k], 32);
                name[32] = 0;
                for (char& ch2 : name)
                    if (ch2 == '/') ch2 = '_';
                if (uint64_t{s.entries[k].offset} + s.entries[k].size > s.totalSize) continue;
                r.debug->fileWrite(at(s.base + s.entries[k].offset), s.entries[k].size, format, static_cast<int>(index),
                                   name);
            }
        };
        dump(*det, c->DetParams().outputName[kAcDetNet_Face], 42, "zerx/fr%06d-%s.output");
        dump(*sal, c->DetParams().outputName[kAcDetNet_Saliency], 1, "zerx/sal%06d-%s.output");
    }
    if (cb.appendCornerFaces) AppendCornerFaces(slot.result);
    det->base = sal->base = 0;
}

bool CAICamProcZerx2::TrkStage(FrameSlot& slot, uint32_t packType) {
    Resource& r = *mRes;
    const unsigned long ch = slot.channel;
    const ControlBlock& cb = *mControl[ch];
    AcAlgorithmContainer* c = r.containers[ch];
    if (!c) return true;
    if (r.profile) r.profile->startNode(8, "TrkPre");
    if (cb.metaEnableReplay)
        if (uint8_t* sec = slot.writer.DebugSection(zerxmeta::kTrkStateSection))
            c->TrkSaveExtState(reinterpret_cast<sCIspZerxDebugTrkExtState*>(sec));
    static AcTrkNetInputCropControls crops;
    memset(&crops, 0, sizeof crops);
    c->TrkPreProcess(r.trkControl[ch], slot.result, crops);
    if (r.profile) r.profile->stopNode(8);
    if (cb.enableDaOnly != 1 && cb.enableTrk && c->TrkBuffers()) {
        AcTrkNetBuffers& b = *c->TrkBuffers();
        if (r.profile) r.profile->startNode(9, "TrkCrop");
        const uint32_t ne = crops.exemplarCount < kAcTrkMaxObjects ? crops.exemplarCount : kAcTrkMaxObjects;
        const uint32_t ni = crops.instanceCount < kAcTrkMaxObjects ? crops.instanceCount : kAcTrkMaxObjects;
        for (uint32_t i = 0; i < ne; ++i)
            CropFromPyramid(crops.exemplar[i], slot.input, reinterpret_cast<uintptr_t>(b.exemplar[i].data), cb,
                            packType);
        for (uint32_t i = 0; i < ni; ++i)
            CropFromPyramid(crops.instance[i], slot.input, reinterpret_cast<uintptr_t>(b.instance[i].data), cb,
                            packType);
        if (r.profile) r.profile->stopNode(9);
        if (r.profile) r.profile->startNode(10, "TrkNet");
        AcTrkNetBufferPointers& m = c->TrkMemory();
        const uint64_t scratch[1] = {r.scratch};
        const uint64_t kernel = reinterpret_cast<uintptr_t>(m.kernel.data),
                       score = reinterpret_cast<uintptr_t>(m.score.data);
        const uint64_t exemplar = reinterpret_cast<uintptr_t>(m.exemplar.data),
                       instance = reinterpret_cast<uintptr_t>(m.instance.data);
        bool ok = true;
        if (ne && r.modelReady[kTrkExemplar])
            ok = CallNet(slot, kTrkExemplar, ProcedureFor(ne, cb.trkMpEn), scratch, 1, &exemplar, 1, &kernel, 1, 0,
                         "trkNet timeout Ex");
        if (ok && ni && r.modelReady[kTrkCorr]) {
            const uint64_t in[2] = {kernel, instance};
            ok = CallNet(slot, kTrkCorr, ProcedureFor(ni, cb.trkMpEn), scratch, 1, in, 2, &score, 1, 1,
                         "trkNet timeout xcorr");
        }
        if (r.profile) r.profile->stopNode(10);
        if (!ok) return false;
    }
    Snapshot(slot, 2);
    if (!slot.runDet) slot.result.modelInfo.numModels = 0;
    if (r.profile) r.profile->startNode(11, "TrkPost");
    AcTrkMemory& score = c->TrkMemory().score;
    if (score.data) ZIV_dcache_invalidate(score.data, score.size);
    c->TrkPostProcess(r.trkControl[ch], slot.result);
    if (score.data) ZIV_cache_clean_invalidate(score.data, score.size);
    if (r.profile) r.profile->stopNode(11);
    if (cb.saveIntermediateOutput && r.debug && score.data) {
        const uint64_t index = slot.writer.ReplayIndex();
        r.debug->fileWrite(score.data, score.size, "zerx/trk_x%06d.output", static_cast<int>(index));
    }
    Snapshot(slot, 3);
    return true;
}

bool CAICamProcZerx2::AttrStage(FrameSlot& slot, uint32_t packType) {
    Resource& r = *mRes;
    const unsigned long ch = slot.channel;
    const ControlBlock& cb = *mControl[ch];
    AcAlgorithmContainer* c = r.containers[ch];
    if (!c) return true;
    const uint32_t p = AttrSetNetOutputSym(slot.result.numFaces, ch);
    if (r.profile) r.profile->startNode(13, "AttrPre");
    static AcAttrNetInputCropControls crops;
    memset(&crops, 0, sizeof crops);
    c->AttrPreProcess(r.attrControl[ch], slot.result, crops);
    if (r.profile) r.profile->stopNode(13);
    const uint32_t n = crops.numFaces < kAcAttrMaxFaces ? crops.numFaces : kAcAttrMaxFaces;
    if (n && c->AttrBuffers()) {
        if (r.profile) r.profile->startNode(14, "AttrCrop");
        for (uint32_t i = 0; i < n; ++i)
            CropFromPyramid(crops.cfg[i], slot.input, reinterpret_cast<uintptr_t>(c->AttrBuffers()->input[i].data), cb,
                            packType);
        if (r.profile) r.profile->stopNode(14);
        if (r.modelReady[kAttr]) {
            if (r.profile) r.profile->startNode(12, "AttrNet");
            const uint64_t scratch[1] = {r.attrScratch};
            const uint64_t in = c->AttrMemory().input, out = c->AttrMemory().output;
            const bool ok = CallNet(slot, kAttr, p, scratch, r.models[kAttr].maxSharedSize ? 1 : 0, &in, 1, &out, 1, 2,
                                    "attrNet timeout Ex");
            if (r.profile) r.profile->stopNode(12);
            if (!ok) return false;
        }
    }
    Snapshot(slot, 4);
    if (r.profile) r.profile->startNode(15, "AttrPost");
    AcAttrNetBufferPointers& m = c->AttrMemory();
    m.layout = 5;
    if (m.output) ZIV_dcache_invalidate(at(m.output), m.outputSize);
    c->AttrPostProcess(r.attrControl[ch], slot.result);
    if (m.output) ZIV_cache_clean_invalidate(at(m.output), m.outputSize);
    if (r.profile) r.profile->stopNode(15);
    Snapshot(slot, 5);
    return true;
}

void CAICamProcZerx2::Snapshot(FrameSlot& slot, uint32_t k) {
    const ControlBlock& cb = *mControl[slot.channel];
    if (!cb.metaEnableReplay || k >= zerxmeta::kSnapshots) return;
    uint8_t* sec = slot.writer.DebugSection(zerxmeta::kSnapshotSection);
    if (!sec) return;
    sec[k] = 1;
    static_assert(sizeof(AcResult) <= zerxmeta::kSnapshotSlotBytes);
    memcpy(sec + 6 + zerxmeta::kSnapshotSlotBytes * k, &slot.result, sizeof slot.result);
}

void CAICamProcZerx2::FrameDone(const AcFrameInput& in, CAICamMetaZerx2& writer, uint64_t flags, FrameSlot* slot) {
    const int level = DbgLevel();
    const auto dropMeta = [&] {
        if (CBuffer* m = writer.MetaBuffer()) m->Release(false, false), writer.MetaBufferClear();
    };
    if (flags & (kDoneInvalid | kDoneNoModel | kDoneNoSlot | kDoneBypass)) {
        if ((flags & kDoneInvalid) && level >= kDbgLevelError)
            RUZ_ERR(__FILE__, "DADiv: fr %d invalid inputs\n", static_cast<int>(writer.FrameNumber()));
        if ((flags & kDoneNoModel) && level >= kDbgLevelError) RUZ_ERR(__FILE__, "DADiv: model not init.\n");
        if ((flags & kDoneNoSlot) && level >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "DADiv frSkip noCtx fr %d\n",
                           static_cast<int>(writer.FrameNumber()));
        if ((flags & kDoneBypass) && level >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "DADiv frSkip BYPASS fr %d\n",
                           static_cast<int>(writer.FrameNumber()));
        dropMeta();
        releaseAll(in.bufferCount, in.buffers);
        return;
    }
    if (!slot || slot->channel >= kChannels) return;
    const unsigned long ch = slot->channel;
    const ControlBlock& cb = *mControl[ch];
    if (flags & kDoneTimeout) {
        dropMeta();
    } else {
        if (!cb.testBitPerfect) writer.ReportROI(slot->result, ch);
        if (mRes->profile) mRes->profile->startNode(17, "MetaWrite");
        if (CBuffer* m = writer.MetaBuffer()) {
            sCIspFDProcMsgExtraInfo extra = {};
            writer.WriteResult(slot->result, &extra, ch);
            if (cb.metaEnableReplay) writer.WriteReplayData(slot->input, mRes->trkControl[ch].pyramid);
            const unsigned long payload = mControl[0] && mControl[0]->metaEnableReplay ? MetaDataSize() : kMetaBytes;
            m->PayloadSet(payload < m->BlockSize(0) ? payload : m->BlockSize(0));
            if (m->Cached()) m->WriteBack();
            if (cb.offlineEvalMode && mRes->debug) {
                const uint64_t index = writer.ReplayIndex();
                mRes->debug->fileWrite(m->BlockAddress(0), m->BlockSize(0), "replay-output-%d.zerm",
                                       static_cast<int>(index));
            }
            ruzMsg msg{};
            CBuffer* one[1] = {m};
            bool posted = false;
            if (!cb.testBitPerfect && msg.SetBuffers(0, 1, one, sizeof extra, &extra))
                posted = Deliver(OutputIndexGet(ch, 0, 0), &msg, 20) == 0;
            if (!posted && !cb.testBitPerfect && OutputPipe(OutputIndexGet(ch, 0, 0)))
                CLogger::Error("WRN: ", __FILE__, __LINE__, "ZERX: meta post failed, wait[%d]\n", 20);
            else if (!posted)  // an injected frame's block stays in the host's buffer
                CLogger::Print("DADiv inject: block of frame %u: %u faces, %u objects; extra record {%u, %u, %u, %u}\n",
                               extra.frameNumber, extra.faceCount, slot->result.numObjects, extra.frameNumber,
                               extra.outputWidth, extra.outputHeight, extra.faceCount);
            m->Release(false, false);  // the pipe holds its own claim
            writer.MetaBufferClear();
        }
        if (mRes->profile) mRes->profile->stopNode(17);
        ++mFramesDone;
    }
    if (slot->holdsBuffers) {
        for (CBuffer*& b : slot->held)
            if (b) b->Release(false, false), b = nullptr;
        slot->holdsBuffers = 0;
    }
    if (mRes->slotPool) mRes->slotPool->Return(0);
}

void CAICamProcZerx2::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long length,
                                      void* info) {
    const unsigned long ch = InputChannelGet(input);
    ControlBlock* cb = ch < kChannels ? mControl[ch] : nullptr;
    const int level = DbgLevel();
    if (!cb || !mRes) {
        RUZ_ERR(__FILE__, "DADiv: input %lu (channel %lu) refused\n", input, ch);
        return releaseAll(count, b);
    }
    if (b && !cb->offlineEvalMode && count > 1 && b[1]) b[1]->Release(false, false), b[1] = nullptr;
    const uint64_t now = IspTimeCodeGet();
    if (cb->framesReceived == 0) cb->firstFrameTime = now;
    ++cb->framesReceived;
    cb->lastFrameTime = IspTimeCodeGet();
    AcFrameInput in = {};
    in.bufferCount = count, in.buffers = b;
    CAICamMetaZerx2 writer;
    if (cb->bypass) return FrameDone(in, writer, kDoneBypass, nullptr);
    if (cb->frameDecimation && cb->framesReceived % cb->frameDecimation == 0) return releaseAll(count, b);
    if (mReloadRequested && mEnabled) {
        ReleaseStale();
        return FrameDone(in, writer, kDoneNoModel, nullptr);
    }
    if (!mEnabled) {
        if (level >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "DADIV load models in BufferProcessor\n");
        if (Enable() < 0) return FrameDone(in, writer, kDoneNoModel, nullptr);
    }
    Resource& r = *mRes;
    if (count != 4 || !b) {
        if (level >= kDbgLevelError)
            RUZ_ERR(__FILE__, "DADiv: wrong input %zu %p\n", static_cast<size_t>(count), static_cast<void*>(b));
        return FrameDone(in, writer, kDoneInvalid, nullptr);
    }
    if (!b[3]) {
        if (level >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "DADiv: got a null DADIV_BUF_PYRUV\n");
        return FrameDone(in, writer, kDoneBypass, nullptr);
    }
    if (in.Initialize(0, count, b, 0, length >= 8 ? info : nullptr) != 0)
        return FrameDone(in, writer, kDoneInvalid, nullptr);
    writer.Initialize(b[0], b[1], static_cast<unsigned>(level));
    const uint8_t depth = writer.PyramidBitDepth();
    const uint32_t packType = writer.PyramidPackType();
    in.bitDepth = depth;
    in.pyramid.format = depth == 10 ? 1 : 0;
    if (CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0))) writer.AcquireZerxMeta(pool, cb->metaEnableReplay != 0);
    else if (mInjectedOut) writer.AdoptZerxMeta(mInjectedOut, cb->metaEnableReplay != 0), mInjectedOut = nullptr;
    if (cb->offlineEvalMode) {
        const uint64_t room = MetaDataSize() + kReplayExtraBytes;
        if (!r.replay && CSharedMemory::instance) {
            r.replay = static_cast<uint8_t*>(
                CSharedMemory::instance->Malloc(room, 0x5A45524D, this, nullptr, 0, __FILE__, __LINE__));
            r.replayBytes = r.replay ? room : 0;
        }
        const uint64_t index = writer.ReplayIndex();
        uint32_t size = 0;
        if (r.debug) r.debug->fileInfo(&size, "/Replay/ac-%zu.zerm", static_cast<size_t>(index));
        if (!r.replay || !r.debug || !size || size > r.replayBytes) {
            RUZ_ERR(__FILE__, "DADiv: replay file of %u bytes refused (%llu room)\n", size,
                    static_cast<unsigned long long>(r.replayBytes));
            return FrameDone(in, writer, kDoneInvalid, nullptr);
        }
        if (r.debug->fileRead(r.replay, size, "/Replay/ac-%zu.zerm", static_cast<size_t>(index)) != 0 ||
            zerxinput::ReplayLoad(r.replay, size, in) != 0)
            return FrameDone(in, writer, kDoneInvalid, nullptr);
    }
    SetFrameInfo(in, writer, ch);
    WindowInfo(ch, writer.FrameNumber(), level > 49 ? 200 : 0);
    const unsigned long k = r.slotPool ? r.slotPool->Get() : CIndexPool::kNone;
    if (k != 0) {
        if (k != CIndexPool::kNone && r.slotPool) r.slotPool->Return(k);
        return FrameDone(in, writer, kDoneNoSlot, nullptr);
    }
    cb->lastFrameNumber = writer.FrameNumber();
    ++cb->slotsTaken;
    FrameSlot& slot = r.slots[0];
    slot.input = in;
    for (uint32_t i = 0; i < 4; ++i) slot.held[i] = b[i];
    slot.input.buffers = slot.held;
    slot.channel = ch;
    slot.writer = writer;
    slot.holdsBuffers = 1;
    slot.frameNumber = writer.FrameNumber();
    memset(&slot.result, 0, sizeof slot.result);
    slot.completion[0] = 0, slot.completion[1] = slot.frameNumber;
    AcAlgorithmContainer* c = r.containers[ch];
    if (cb->offlineEvalMode && !cb->skipTrkRestoreExtState && c && r.replay) {
        uint32_t debugAt = 0;
        memcpy(&debugAt, r.replay + zerxmeta::kDebugOffsetAt, 4);
        uint32_t off = 0;
        if (debugAt && debugAt < r.replayBytes - 256)
            memcpy(&off, r.replay + debugAt + 12 + 8 * zerxmeta::kTrkStateSection, 4);
        if (off && uint64_t{debugAt} + off + sizeof(sCIspZerxDebugTrkExtState) <= r.replayBytes)
            c->TrkRestoreExtState(reinterpret_cast<const sCIspZerxDebugTrkExtState*>(r.replay + debugAt + off));
    }
    // The schedule: a failed tracker query runs the detector.
    AcTrkDetScheduleInfo detInfo = {1};
    if (c) c->TrkGetDetScheduleInfo(detInfo);
    AcSalScheduleInfo salInfo = {0};
    if (c) c->GetSalScheduleInfo(salInfo);
    slot.runDet = detInfo.runDetector && cb->enableDet && r.modelReady[kDet];
    slot.runTrk = cb->enableTrk;
    slot.runSal = salInfo.runSaliency && cb->enableSaliencyHW && r.modelReady[kSal];
    ++cb->scheduledCount;
    bool ok = true;
    if (slot.runDet || slot.runSal) {
        PreProcessor(slot.input, slot, packType);
        Snapshot(slot, 0);
        if (slot.runDet) {
            slot.run.inputAddress[0] = slot.detInput;
            slot.run.outputAddress[0] = slot.detOutput;
            slot.run.sharedAddress = r.detScratch;
            ok = RunNet(slot, kDet, Resource::kWaitDet, "detNet timeout");
        }
        if (ok && slot.runSal) {
            slot.run.inputAddress[0] = slot.detInput;
            slot.run.outputAddress[0] = slot.salOutput;
            slot.run.sharedAddress = r.salScratch;
            ok = RunNet(slot, kSal, Resource::kWaitSal, "salNet timeout");
        }
        if (ok) DetPostProcessor2(slot);
        Snapshot(slot, 1);
    }
    if (ok && slot.runTrk && !cb->testBitPerfect) {
        if (!slot.runDet) slot.result.numFaces = slot.result.numObjects = 0;
        ok = TrkStage(slot, packType);
    }
    if (ok && cb->enableAttr) ok = AttrStage(slot, packType);
    FrameDone(slot.input, slot.writer, ok ? kDoneFrame : kDoneTimeout, &slot);
}
