/*
 * Detects faces in frame sets of four buffers. BufferProcessor checks a set and, for a depth set,
 * answers at once with an empty result; for the rest it takes a frame context, and NetProcess
 * converts the picture and sends one program call to the neural engine. The answer reaches
 * NetProcDone on the client's task, which finds the context by its call tag and posts the
 * context's message to the post-processing pipe, from where DataProcessor and Complete decode,
 * publish and release the frame. Contexts, network buffers and decoder sit in one resource block,
 * made at the first frame set and torn down once no context is out.
 */
#include "camera/algorithms/neural_vision/DCN/fd_dcn_proc.h"

#include <string.h>

#include <new>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/algorithms/neural_vision/DCN/ad_dcn_proc.h"
#include "camera/algorithms/neural_vision/DCN/fd_builtin.h"
#include "camera/algorithms/neural_vision/DCN/fd_frame.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/buffers/buffer.h"
#include "framework/containers/fifo.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

using namespace fdmeta;

namespace {

constexpr unsigned long kStackWords = 4096;
constexpr uint32_t kPlatformId = 3;  // the modules' identifier of a platform they do not know
constexpr int kStopWaitMs = 1000;
constexpr uint32_t kFdTraceEvent = 275;  // a frame set enters detection
// 1024 rows of 64 bytes make 65536 bytes, the output size that Initialize demands of the program
// and that Complete invalidates before decoding. The self-test builds its input with the same
// shape.
constexpr uint64_t kNetOutputRows = 1024, kNetOutputPitch = 64;

uint64_t now() { return IspTimeCodeGet(); }
// Divides by the whole number of ticks in a microsecond: at 24000000 Hz the divisor is 24, so 48
// ticks give 2. Below 1 MHz that divisor would be 0, so the raw ticks are returned instead.
uint64_t microseconds() {
    const uint32_t hz = IspTimestampFrequency();
    return hz >= 1000000 ? now() / (hz / 1000000) : now();
}
// A frequency that reads as 0 gives 0.0 and not a division by zero; the result is used for the log
// line only.
double milliseconds(uint64_t ticks) {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? static_cast<double>(ticks) / hz * 1000.0 : 0.0;
}
// The large blocks come from the framework heap, not the kernel's.
template <typename T>
T* heapNew() {
    // A failed allocation is handed on as null and nothing is constructed, so the callers must
    // test the pointer.
    void* p = _ruzAlignedAlloc(64, sizeof(T));
    return p ? new (p) T() : nullptr;
}
// Counterpart of heapNew: the destructor is called by hand because the memory did not come from
// operator new. The pointer is taken by reference and cleared, so a second call on the same
// variable does nothing.
template <typename T>
void heapDelete(T*& p) {
    if (p) {
        p->~T();
        _ruzFree(p);
    }
    p = nullptr;
}

// The camera-core alias of a neural-engine buffer, for cache maintenance.
void* alias(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// A metadata block the frame set lacks reads as 0, which lets the callers treat "absent" and "not
// set" alike. The offset is the caller's to keep within the block.
uint8_t u8At(const uint8_t* p, uint32_t at) { return p ? p[at] : 0; }
uint32_t u32At(const uint8_t* p, uint32_t at) { return p ? U32(p, at) : 0; }

// The detector modules' identifier of the platform this image runs on, with
// the lines a trace level asks for. A platform they do not know takes 3:
// the post-processing refuses identifier 0 and would never start.
uint32_t modulesPlatform(bool trace) {
    const uint32_t code = FW_platformID & 0xFF;
    if (trace) CLogger::Print("ERR: Fw platform 0x%x\n", code);
    const uint32_t id = dcnSysPlatformId(code);
    if (trace && id == 0) CLogger::Print("ERR: Fw platform %d\n", 0);
    if (trace && !dcnPlatformSupported(code)) CLogger::Print("ERR: Fw platform 0x%x not supported\n", code);
    return id ? id : kPlatformId;
}

}  // namespace

// What Initialize makes and Release takes apart. The block itself survives a Release and is filled
// again by the next Initialize; only the destructor frees it.
struct CFDDcnProcKusk::Resource {
    CVektClient* client;
    CAllocatorLinear* allocator;
    CVektModelInfo model;
    // One region used by the calls of all contexts, requested only when the program's description
    // gives a shared size.
    uint64_t shared;
    // The total is set only after the allocator has delivered, so a nonzero value tells Release
    // that there is memory to give back.
    uint64_t base, total;
    uint32_t handle;
    // Started with the config and state below, so Release stops and destroys it before it frees
    // those two.
    FwDetectorFdPostProc* postProc;
    FwDetectorFdPostProcConfig* config;
    uint8_t* state;
    FdFrameContext contexts[kContexts];
    // Hands out indexes into the contexts array; an index that is out belongs to a frame in
    // flight.
    CIndexPool* pool;
    // Also set after a set-up that failed halfway, so that Release cleans up the part that was
    // made.
    bool initialised;
};

// Sets up the task, its inputs and the post-processing pipe, but no network resources: those wait
// for the first frame set. Binding the pipe as an input of the filter is what brings its messages
// to DataProcessor on the filter's own task.
CFDDcnProcKusk::CFDDcnProcKusk(const char* name, CObject* parent, int priority, unsigned long value,
                               unsigned long channels)
    : CFDDcnProc(name, parent, priority, value, channels, 4, 2, 1) {
    if (CSignalPool::instance) CSignalPool::instance->Acquire();
    mSemaphore = ruzPooledSemaphoreTake();
    volatile unsigned long* sems[1] = {mSemaphore};
    // The count is 0 when no semaphore could be had, so the null entry of the array is not counted
    // as one.
    Spawn(kStackWords, mSemaphore ? 1 : 0, sems, true);
    Setup();
    mPostProcPipe = new CPipe("PostProcPipe", this, kPostProcDepth);
    // A filter built with too few channels has no such input to bind; the pipe then exists but
    // feeds nothing.
    if (mPostProcPipe && channels > kPipeChannel) BindInput(kPipeChannel, 0, kPipeInput, mPostProcPipe);
}

// The order matters: the pipe is unbound and the filter torn down first, then the callback is
// withdrawn, and only then do the contexts go that NetProcDone would look into. The pipe itself is
// deleted after it has been unbound.
CFDDcnProcKusk::~CFDDcnProcKusk() {
    if (mPostProcPipe) BindInput(kPipeChannel, 0, kPipeInput, nullptr);
    TearDown();
    // The stored client is compared with the current instance because the one this filter
    // registered with may have been replaced since.
    if (mRes && mRes->client && CVektClient::instance == mRes->client)
        mRes->client->UnRegIpcSapCallBack(kUserId, 0, this);
    Release();
    mResourcesReady = false;
    delete mPostProcPipe;
    delete mInjected;
    // Release empties the resource block but keeps it, so the block still has to be freed here.
    heapDelete(mRes);
    _ruzFree(mLog);
}

// Null before the first set-up and after a release, so a caller must not hold on to the pointer
// across a release.
FwDetectorFdPostProc* CFDDcnProcKusk::PostProc() const { return mRes && mRes->initialised ? mRes->postProc : nullptr; }

// Counts 0 when there is no pool, which makes ReleaseWhenIdle and ChannelStopped see a filter
// without resources as idle.
uint32_t CFDDcnProcKusk::ContextsInUse() const {
    return mRes && mRes->pool ? static_cast<uint32_t>(mRes->pool->InUse()) : 0;
}

unsigned long CFDDcnProcKusk::SharedTotal() const {
    return mRes && mRes->initialised ? static_cast<unsigned long>(mRes->total) : 0;
}

// Runs the decoder on an all-zero network output with the built-in configuration. It works in
// memory of its own and touches neither the client nor the filter's resource block. It returns 0
// once the decoder has accepted the configuration, whatever the single runs report, and -1 when
// memory is short or the start is refused.
int CFDDcnProcKusk::PostProcSelfTest(uint32_t runs) {
    auto* config = static_cast<FwDetectorFdPostProcConfig*>(_ruzAlignedAlloc(64, sizeof(FwDetectorFdPostProcConfig)));
    auto* state = static_cast<uint8_t*>(_ruzAlignedAlloc(64, FwDetectorFdPostProc::kStateBytes));
    auto* input = static_cast<uint8_t*>(_ruzCalloc(kNetOutputRows, kNetOutputPitch));
    FwDetectorFdPostProc* pp = heapNew<FwDetectorFdPostProc>();
    int res = -1;
    const uint32_t code = FW_platformID & 0xFF;
    if (!dcnPlatformSupported(code)) CLogger::Print("ERR: Fw platform 0x%x not supported\n", code);
    if (config && state && input && pp) {
        fdbuiltin::FillConfig(*config);
        FwDetectorOcStorage oc{};
        memset(state, 0, FwDetectorFdPostProc::kStateBytes);
        if (pp->start(*config, oc, state, FwDetectorFdPostProc::kStateBytes, true, sCIspFwDetectorFdFov{},
                      kPlatformId)) {
            pp->decoder().setSingleFrameMode(true);
            // Has to describe the same layout as the buffer Complete hands to the decoder, or the
            // test would exercise another path than live frames do.
            const FwDetectorBuffer b{reinterpret_cast<uintptr_t>(input),
                                     static_cast<uint32_t>(kNetOutputRows),
                                     7,
                                     static_cast<uint32_t>(kNetOutputPitch),
                                     kFwDetectorU8,
                                     1.0f,
                                     0.0f};
            for (uint32_t i = 0; i < runs; ++i) {
                sCIspFwDetectorFDResults r;
                memset(&r, 0, sizeof r);
                pp->process(b, 0, kFdSensitivityNormal, r);
            }
            res = 0;
        }
    } else {
        RUZ_ERR(__FILE__, "FD: no memory for the post-processing self-test\n");
    }
    // Reached on success and on failure alike. The decoder goes first because it was started with
    // the state and config freed after it.
    heapDelete(pp);
    _ruzFree(input);
    _ruzFree(state);
    _ruzFree(config);
    return res;
}

// ---- resources ----

int CFDDcnProcKusk::Initialize() {
    // The resource block and the frame log are made with the first set-up:
    // a flow that never sees a frame set keeps its heap as it was.
    if (!mRes && (mRes = heapNew<Resource>()) != nullptr) memset(static_cast<void*>(mRes), 0, sizeof *mRes);
    // The log, like the block, is kept until the destructor. An attempt that got only one of the
    // two leaves it in place, and the next attempt makes just the missing one.
    if (!mLog) mLog = static_cast<LogEntry*>(_ruzCalloc(kLogEntries, sizeof(LogEntry)));
    if (!mRes || !mLog) {
        RUZ_ERR(__FILE__, "FD: no memory for the resource block\n");
        return -1;
    }
    Resource& r = *mRes;
    // Leaving here is harmless to a later try: nothing but the block and the log exists yet, and
    // the flag that marks the resources ready stays false in BufferProcessor.
    if (!CVektClient::Ready()) {
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: [VektIpc] vektclient not initialized\n");
        return -1;
    }
    r.client = CVektClient::instance;
    r.pool = new CIndexPool(kContexts);
    if (!r.pool) return -1;
    r.pool->Reset();
    // Wipes what an earlier set-up left behind, above all inUse marks, buffer pointers and network
    // addresses that belonged to memory already given back.
    for (FdFrameContext& c : r.contexts) memset(static_cast<void*>(&c), 0, sizeof c);
    r.model.builtinProgramId = static_cast<uint16_t>(ModelIndexs);
    r.model.userId = kUserId;
    // Release does not withdraw the callback, only the destructor does. At a second set-up the
    // user may therefore still be registered, and registering is then left out.
    const bool registered = r.client->UserRegistered(kUserId, 0, &NetProcDone);
    bool ok = dcn_runner::NetInitialize(r.model, &NetProcDone, this, &IpcDownCb, "WRN: ", !registered) == 0;
    // The engine's description is host input: the network reads 64 KiB
    // and writes 64 KiB.
    if (ok && (r.model.maxInputSize < kFdNetInputBytes || r.model.maxOutputSize < kNetOutputRows * kNetOutputPitch)) {
        RUZ_ERR(__FILE__, "FD: network buffers %llu / %llu bytes, 65536 needed\n",
                static_cast<unsigned long long>(r.model.maxInputSize),
                static_cast<unsigned long long>(r.model.maxOutputSize));
        ok = false;
    }
    if (ok) {
        // All network buffers come from one allocation, each aligned to 64 bytes, which is why a
        // single handle serves every buffer of a call. The address fields passed to request are
        // read only after allocate has succeeded.
        r.allocator = new (std::nothrow) CAllocatorLinear(64, CAllocatorLinear::eIpc);
        ok = r.allocator != nullptr;
        for (uint32_t k = 0; ok && k < kContexts; ++k) {
            r.allocator->request(&r.contexts[k].input, r.model.maxInputSize, 64);
            r.allocator->request(&r.contexts[k].output, r.model.maxOutputSize, 64);
        }
        if (ok && r.model.maxSharedSize) r.allocator->request(&r.shared, r.model.maxSharedSize, 64);
        ok = ok && r.allocator->allocate();
        if (ok) {
            r.total = r.allocator->Total();
            // Context 0's input was the first request, so its address less the offset of request 0
            // is the start of the allocation. A request added ahead of it would break this.
            r.base = r.contexts[0].input - r.allocator->Offset(0);
            r.handle = r.allocator->IpcId();
        } else {
            RUZ_ERR(__FILE__, "FD: no shared memory for the network blocks\n");
        }
    }
    const uint32_t platform = ok ? modulesPlatform(DbgLevel() >= kDbgLevelTrace) : kPlatformId;
    if (ok) {
        r.config = static_cast<FwDetectorFdPostProcConfig*>(_ruzAlignedAlloc(64, sizeof(FwDetectorFdPostProcConfig)));
        r.state = static_cast<uint8_t*>(_ruzAlignedAlloc(64, FwDetectorFdPostProc::kStateBytes));
        r.postProc = heapNew<FwDetectorFdPostProc>();
        ok = r.config && r.state && r.postProc;
        if (ok) {
            fdbuiltin::FillConfig(*r.config);
            // The stored customization and single-frame switch are passed in here, so settings
            // that arrived before the first frame set still take effect.
            ok = r.postProc->start(*r.config, mControl.ocStorage, r.state, FwDetectorFdPostProc::kStateBytes,
                                   mControl.singleFrameMode != 0, sCIspFwDetectorFdFov{}, platform);
        } else {
            RUZ_ERR(__FILE__, "FD: no memory for the post-processing\n");
        }
    }
    // Release returns at once while this is false, so it has to be set before the failure branch
    // below.
    r.initialised = true;  // Release frees what was made
    if (!ok) {
        Release();
        return -1;
    }
    return 0;
}

// Does nothing on a second call. No context may be out, because the network buffers go with the
// allocator: ReleaseWhenIdle ensures that while the filter runs. The block, the log and the
// callback registration are kept for the next Initialize.
void CFDDcnProcKusk::Release() {
    if (!mRes || !mRes->initialised) return;
    Resource& r = *mRes;
    if (r.postProc) r.postProc->stop();
    heapDelete(r.postProc);
    _ruzFree(r.config);
    _ruzFree(r.state);
    r.config = nullptr, r.state = nullptr;
    if (r.allocator) {
        // Without a successful allocate the total is 0 and there is only the allocator object to
        // delete.
        if (r.total) r.allocator->deallocate();
        delete r.allocator;
        r.allocator = nullptr;
    }
    r.base = r.total = 0;
    r.handle = 0;
    // With the pool gone ContextsInUse reports 0.
    delete r.pool;
    r.pool = nullptr;
    r.initialised = false;
}

// The end point went down (the client's task): the release runs on this
// filter's task, after the frames in flight.
void CFDDcnProcKusk::IpcDownCb(void* filter) {
    auto* self = static_cast<CFDDcnProcKusk*>(filter);
    if (self && self->Command(kCmdRelease, nullptr, 0, 0) != 0) CLogger::Print("FD: release request lost\n");
}

// Carries out a release that was asked for, once the last context is back; until then the request
// stays pending. DataProcessor calls it after each completed frame, ChannelStopped at its end and
// the release command right away. Clearing mResourcesReady makes the next frame set run Initialize
// again.
void CFDDcnProcKusk::ReleaseWhenIdle() {
    if (!mReleaseAsked || ContextsInUse() != 0) return;
    mReleaseAsked = false;
    Release();
    mResourcesReady = false;
}

// ---- frames ----

void CFDDcnProcKusk::Drop(unsigned long count, CBuffer** buffers) {
    // Gives up the filter's hold on a set; missing buffers are skipped. Every path of
    // BufferProcessor that does not place the set in a context ends here.
    if (!buffers) return;
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// Owns the set it is given: the buffers are either dropped before it returns or moved into a
// context, whose release gives them back. The log entry is opened only after the metadata has been
// found, so sets rejected earlier leave no trace in the log.
void CFDDcnProcKusk::BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long length,
                                     void* data) {
    ControlBlock& cb = mControl;
    if (cb.bypass) return Drop(count, buffers);
    // Four ports belong to a channel: port 13 is channel 3, sub-input 1. Sub-input 0 carries
    // infrared sets and 1 carries depth sets.
    const unsigned long channel = port / 4, sub = port % 4;
    // Buffers 1 and 2 hold the metadata, buffer 3 the picture for the network. Any other count
    // gives an empty view, and the frame number then becomes ~0, printed as -1.
    const FdMetaView view = buffers && count == 4 ? ViewOf(buffers[1], buffers[2]) : FdMetaView{};
    const uint32_t f = view.host ? U32(view.host, kHostFrameAt) : ~0u;
    // Done ahead of the set-up so that a decoder started below gets single-frame mode from the
    // control block; a decoder that already runs is switched directly.
    if (cb.bitPerfect) {
        cb.inputType = 1;
        cb.singleFrameMode = 1;
        if (mRes && mRes->postProc) mRes->postProc->decoder().setSingleFrameMode(true);
    }
    if (!mResourcesReady) {
        // A frame set that finds no client is dropped; the next one tries again.
        const int res = Initialize();
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: FDDCN: initialize at first frame %d\n", res);
        if (res != 0) {
            CLogger::Print("VektIpc not initialized, frame %d dropped\n", static_cast<int>(f));
            return Drop(count, buffers);
        }
        mResourcesReady = true;
    }
    if (cb.bitPerfect) {
        // A testDecimation of 3 makes d 4, so frames 0, 4 and 8 pass and the others are dropped; 0
        // makes d 1 and lets all through. The test of d keeps a sum that came out as 0 from being
        // used as a divisor.
        const uint32_t d = cb.testDecimation + 1;
        if (d && f % d != 0) {
            if (cb.testDecimation && DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("WRN: FD decimation during bit-perfect test %d\n", d);
            return Drop(count, buffers);
        }
    }
    if (!buffers || count != 4) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: FD frSkip: null input buffers %zu\n", static_cast<size_t>(count));
        return Drop(count, buffers);
    }
    if (!view.meta || !view.host) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("WRN: FD frSkip: null meta buffer s %p h %p\n", static_cast<void*>(view.meta),
                           static_cast<void*>(view.host));
        return Drop(count, buffers);
    }
    // Only a warning: the code below tests this block before each use, so detection goes on
    // without it.
    if (!view.fd) CLogger::Print("WRN: FD meta data missing\n");
    Prepare(view);

    const uint8_t* meta = view.meta;
    // ChannelStarted leaves 0xFFFF here, which wraps to 0 for the first frame. When the log is
    // full the index stays on the last entry, and each further frame overwrites it.
    mLogIndex = static_cast<uint16_t>(mLogIndex + 1);
    if (mLogIndex >= kLogEntries) mLogIndex = kLogEntries - 1;
    LogEntry& e = mLog[mLogIndex];
    memset(&e, 0, sizeof e);
    e.frame = static_cast<uint16_t>(f);
    // Must be read before currentFrame is moved on to this frame a few lines below.
    e.previousFrame = static_cast<uint16_t>(cb.statistics.currentFrame);
    // The port goes into bits 16 to 20. The lowest four bits stay free for the face count that
    // Complete fills in.
    e.flags = static_cast<uint32_t>(port & 0x1F) << 16;
    e.metaTimeStamp = U64(meta, kMetaTimeStampAt);
    e.arrival = now();
    e.bracket = meta[kMetaBracketAt];
    const uint32_t projector = U32(meta, kMetaProjectorAt), strobe = U32(meta, kMetaStrobeAt);
    e.projector = static_cast<uint8_t>(projector);
    e.strobe = static_cast<uint16_t>(strobe);
    e.logWord = static_cast<uint8_t>(U32(meta, kMetaLogWordAt));
    e.logByte = meta[kMetaLogByteAt];
    if (e.bracket == 11 || e.bracket == 12) e.flags |= kLogBracket;
    e.contextsInUse = static_cast<uint16_t>(ContextsInUse());
    cb.statistics.currentFrame = f;

    if (!buffers[0] || !buffers[3]) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: FD frSkip: invalid inputs Raw %p Ref %p\n", static_cast<void*>(buffers[0]),
                           static_cast<void*>(buffers[3]));
        e.flags |= kLogInvalidInput;
        return Drop(count, buffers);
    }
    const uint8_t pdeValid = meta[kMetaPdeValidAt];
    // The two kinds of set exclude each other: sub-input 0 needs projector 0 or 0x1000 and a
    // pdeValid of 0, sub-input 1 the opposite of both. For other sub-inputs nothing is checked and
    // the set takes the network path.
    bool valid = true, depth = false;
    if (sub == 0) {
        valid = (projector == 0 || projector == 0x1000) && pdeValid == 0;
        if (!valid && DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: FD: invalid IR input prj mode %d validPDE %d\n", static_cast<int>(projector),
                           pdeValid);
        // A frame number that does not rise is reported but not dropped. The irSeen mark keeps the
        // first frame out of the test: frame 0 after a start would otherwise be compared with the
        // cleared value 0 and be reported.
        if (cb.irSeen && f <= cb.lastIrFrame && DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: FD: invalid IR input last fr %d curr. %d\n", static_cast<int>(cb.lastIrFrame),
                           static_cast<int>(f));
        cb.lastIrFrame = f;
        cb.irSeen = 1;
    } else if (sub == 1) {
        cb.depthSeen = 1;
        valid = projector != 0 && projector != 0x1000 && pdeValid != 0;
        if (!valid && DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: FD: invalid depth input prj mode %d validPDE %d\n", static_cast<int>(projector),
                           pdeValid);
        if (cb.depthFrameSeen && f <= cb.lastDepthFrame && DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: FD: invalid PCE input last fr %d curr. %d\n", static_cast<int>(cb.lastDepthFrame),
                           static_cast<int>(f));
        cb.lastDepthFrame = f;
        cb.depthFrameSeen = 1;
        depth = valid;
    }
    if (!valid) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("WRN: FD frSkip: invalid input buffers (IR/Depth mismatch)\n");
        return Drop(count, buffers);
    }
    // Detection runs only on request. A set without exposure metadata reads as 0 and counts as not
    // requested, unless allValidMatch overrides it; this holds for depth sets too.
    const uint32_t request = u32At(view.exposure, kDetectRequestAt);
    if (!request && !cb.allValidMatch) {
        CLogger::Log("fr %d N bracket %d strobe %d \n", static_cast<int>(f), e.bracket, static_cast<int>(strobe));
        return Drop(count, buffers);
    }
    const bool replay = view.frame && U32(view.frame, kReplayAt) == kReplayRecorded;
    if (view.fd) {
        Put64(view.fd, kFdSystemTimeAt, microseconds());
        // On a replay the recorded field of view is compared with the filter's own, to within
        // 0.001 per value. This has to come before the block is overwritten below, and it warns
        // once per channel start.
        if (replay && !cb.fovWarned) {
            float recorded[3];
            memcpy(recorded, view.fd + kFdFovAt, sizeof recorded);
            const float mine[3] = {cb.fov.x, cb.fov.y, cb.fov.radius};
            bool same = true;
            for (uint32_t i = 0; i < 3; ++i)
                same = same && recorded[i] - mine[i] < 0.001f && mine[i] - recorded[i] < 0.001f;
            if (!same) {
                if (DbgLevel() >= kDbgLevelWarning)
                    CLogger::Print("WRN: FD: Fov does not match with recorded value, %.2f %.2f %.2f %.2f %.2f %.2f\n",
                                   recorded[0], recorded[1], recorded[2], mine[0], mine[1], mine[2]);
                cb.fovWarned = 1;
            }
        }
        Put64(view.fd, kFdPathIdAt, cb.channelStartTime);
        memcpy(view.fd + kFdFovAt, &cb.fov, sizeof cb.fov);
    }
    CispTracePoint(kFdTraceEvent);
    if (view.fd) Put64(view.fd, kFdDetectStartAt, now());
    // Start of the span that the average in the no-context warning is taken over.
    if (!cb.statistics.entered) cb.statistics.firstFrame = now();
    ++cb.statistics.entered;
    // These flags only label the log entry; whether the set goes to the network is decided by the
    // depth variable.
    if (!depth && cb.inputType != 3 && (cb.inputType == 1 || sub == 0)) e.flags |= kLogInfrared;
    if (depth || cb.inputType == 3) e.flags |= kLogDepth;
    const uint32_t flow = U32(meta, kMetaFlowTypeAt);
    if (flow > 3 && DbgLevel() >= kDbgLevelError)
        CLogger::Print("ERR: Invalid taviFlowType, tAVIFlowType = %d\n", static_cast<int>(flow));

    // Depth sets take neither a context nor an engine call. An empty result is written into the
    // metadata and the set forwarded on the depth output, and this must happen before Drop gives
    // up the buffers.
    if (depth) {
        if (view.fd) Put64(view.fd, kFdDetectDoneAt, now());
        CLogger::Log("fr %d D Valid %d fpdPass %d\n", static_cast<int>(f), u8At(view.depth, kDepthValidAt),
                     view.depth ? view.depth[kFpdPassAt] | view.depth[kFpdPassAt + 1] << 8 : 0);
        static const sCIspFwDetectorFDResults kNone = {};
        fdMetaWrite(view, kNone, 2);
        FrameOutput(channel, buffers, length, data, true);
        return Drop(count, buffers);
    }
    // Does not wait for a context: when all are out, the set is dropped. The warning gives the
    // mean time per entered frame, with 6000 ticks to a millisecond: 600000 ticks over 2 frames
    // print as 50.000.
    const unsigned long k = mRes->pool->Get();
    if (k == CIndexPool::kNone || k >= kContexts) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("WRN: FD frSkip no ctx: ave %.3f (ms) for %d frs\n",
                           static_cast<double>(now() - cb.statistics.firstFrame) / (cb.statistics.entered * 6000.0),
                           static_cast<int>(cb.statistics.entered));
        e.flags |= kLogNoContext;
        return Drop(count, buffers);
    }
    ++cb.statistics.contextFrames;
    cb.statistics.lastContextTime = now();
    FdFrameContext& c = mRes->contexts[k];
    // From here the context owns the buffers, and ReleaseContext is the one to give them back. The
    // extra data is copied, cut at kExtraBytes, because the frame is forwarded much later, from
    // Complete.
    memcpy(c.buffers, buffers, sizeof c.buffers);
    c.extraLength = length < kExtraBytes ? static_cast<uint32_t>(length) : kExtraBytes;
    if (data && c.extraLength) memcpy(c.extra, data, c.extraLength);
    c.channel = channel;
    // Has to be set before the call goes out: NetProcDone ignores an answer, and DataProcessor a
    // message, whose context is not in use.
    c.inUse = 1;
    c.frame = f;
    c.logIndex = mLogIndex;
    c.frameFlags = 0;
    c.view = view;
    if (cb.saveIntermediate && CDebugUtility::instance && buffers[3]->BlockCount())
        CDebugUtility::instance->fileWrite(buffers[3]->BlockAddress(0), buffers[3]->BlockSize(0),
                                           "FD-%llu/fd-resout-%03d.raw",
                                           static_cast<unsigned long long>(cb.channelStartTime), static_cast<int>(f));
    NetProcess(static_cast<uint32_t>(k));
}

// Ends in one of three ways. A plane that is too small releases the context as aborted; a plane
// that cannot be used as network input is posted straight to the pipe, to complete with no faces;
// otherwise a call is sent and NetProcDone posts the message later.
void CFDDcnProcKusk::NetProcess(uint32_t k) {
    Resource& r = *mRes;
    FdFrameContext& c = r.contexts[k];
    LogEntry& e = mLog[c.logIndex];
    e.flags |= kLogRequest;
    // The context index comes first because DataProcessor and ChannelStopped read just that word
    // from the message.
    const uint32_t payload[2] = {k, c.frame};
    c.postProc.SetData(mSequence++, sizeof payload, payload);
    CBuffer* image = c.buffers[3];
    // The plane's length is what the buffer carries, within its block.
    const uint64_t block = image->BlockCount() ? image->BlockSize(0) : 0;
    // A payload of 0 falls back to the whole block. A payload larger than the block is treated as
    // too small before FdPlaneCheck is asked.
    const uint64_t plane = image->BlockCount() && image->BlockPayload(0) ? image->BlockPayload(0) : block;
    const uint32_t stride = image->BlockCount() ? image->BlockStride(0) : 0;
    const eFdPlane check = plane > block ? kFdPlaneTooSmall : FdPlaneCheck(plane, stride);
    if (check == kFdPlaneTooSmall) {
        CLogger::Print("ERR: FD frSkip: image plane of %llu bytes, stride %u: not 256 rows of 216 pixels\n",
                       static_cast<unsigned long long>(plane), stride);
        ReleaseContext(c, true);
        return;
    }
    c.usable = check == kFdPlaneUsable;
    if (c.usable) {
        const uint8_t* pixels = static_cast<const uint8_t*>(image->BlockAddress(0));
        uint8_t* in = static_cast<uint8_t*>(alias(c.input));
        // Cached lines may be older than what is in memory, so they are discarded before the
        // pixels are read.
        ZIV_dcache_invalidate(pixels, plane);
        ZIV_dcache_invalidate(in, kFdNetInputBytes);
        FdConvertNetworkImage(pixels, stride, in);
        // The test modes replace the converted picture by a pattern known in advance: each byte
        // holds its row number, cut to 8 bits, so row 0 is all 0 and row 1 all 1.
        if (mControl.perfTest || mControl.bitPerfect || mControl.inputSource == 2)
            for (uint32_t i = 0; i < kFdNetInputBytes; ++i) in[i] = static_cast<uint8_t>(i / kFdNetRowBytes);
        // Writes the finished picture back to memory, where the engine reads it; it has to precede
        // CallProcedure.
        ZIV_cache_clean(in, kFdNetInputBytes);
    }
    c.requestTime = now();
    e.request = c.requestTime;
    // Context 2 with frame 0x1234 gives 0x21234. NetProcDone takes the context from the upper half
    // and compares the whole tag, so a late answer to an earlier frame in the same context does
    // not match.
    c.tag = dcn_runner::CallTag(k, c.frame);
    if (!c.usable) {
        // Too large for a network input: no request, the frame reports no face.
        ++mControl.statistics.answersCounted;
        // With no engine call, request and answer times lie close together, and the frame adds
        // next to nothing to the network time.
        c.answerTime = now();
        if (!mPostProcPipe || mPostProcPipe->Post(&c.postProc, 0) != 0)
            CLogger::Print("WRN: FD: post processing pipe full\n");
        return;
    }
    sVektIpcProgramCallParam& call = c.call;
    memset(&call, 0, sizeof call);
    // Entry 0 of the call's tables stays zero, so buffer i of the description goes into entry 1 +
    // i. Three buffers give a bufNbr of 4 and fill entries 1 to 3; the cap keeps the last index
    // inside the tables.
    uint32_t n = VektIoBufferCount(r.model.description);
    if (n > kNetIoBuffersSent) n = kNetIoBuffersSent;
    call.bufNbr = 1 + n;
    const sVektProcedureDesc& proc = r.model.description.procedures[0];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t type = proc.buffers[i].type;
        call.handle[1 + i] = r.handle;
        call.size[1 + i] = proc.buffers[i].size;
        // The buffer type picks the memory: 0 is this context's input, 1 its output, 2 the region
        // shared by all contexts. Any other type is sent with address 0.
        call.address[1 + i] = type == 0 ? c.input : type == 1 ? c.output : type == 2 ? r.shared : 0;
    }
    call.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL;
    call.message.userId = kUserId;
    call.message.size = kVektMessageBytes;
    call.message.builtinProgramId = r.model.builtinProgramId;
    call.message.callTag = c.tag;
    // Counted before the call, since the answer arrives on the client's task and may be counted
    // there before CallProcedure returns.
    ++mControl.statistics.requestsSent;
    r.client->CallProcedure(kUserId, 0, r.model.builtinProgramId, &call);
}

// Runs on the client's task with the filter as its context. It only matches the answer to a frame,
// notes status and time, and posts; the decoding is left to the filter's own task. Working from a
// local copy, all tests and uses see the same bytes.
void CFDDcnProcKusk::NetProcDone(void* answer, unsigned length, void* filter) {
    auto* self = static_cast<CFDDcnProcKusk*>(filter);
    if (!self || !self->mRes || !answer || length < sizeof(sVektIpcProgramCallParam)) return;
    sVektIpcProgramCallParam call;
    memcpy(&call, answer, sizeof call);
    // Raised ahead of the tag checks, so answers to frames no longer in flight count as well and
    // ChannelStopped can compare the number with the requests sent.
    ++self->mControl.statistics.answersCounted;
    const uint32_t tag = call.message.callTag, k = tag >> 16;
    // 0x80000 is 8 << 16, so k is at most 7 from here on.
    if (tag >= 0x80000) return;
    FdFrameContext& c = self->mRes->contexts[k];
    // An answer that comes after ChannelStopped has released its context finds inUse cleared and
    // ends here.
    if (!c.inUse || c.tag != tag) {
        CLogger::Print("FD: answer tag 0x%x names no frame in flight: ignored\n", tag);
        return;
    }
    c.call.message.userWord = call.message.userWord;
    if (call.message.status != kVektStatusDone) {
        CLogger::Print("ERR: FD: network ended with status %d: no result\n", static_cast<int>(call.message.status));
        // The frame is still completed: Complete skips the decoder and reports zero faces, so the
        // set goes on down the stream.
        c.usable = false;
    }
    c.answerTime = now();
    if (!self->mPostProcPipe || self->mPostProcPipe->Post(&c.postProc, 0) != 0)
        CLogger::Print("WRN: FD: post processing pipe full\n");
}

// Receives the message NetProcess prepared, on the filter's task. The index in it is checked again
// because the message may come after its context was released; such a message is noted in the log
// and otherwise ignored.
void CFDDcnProcKusk::DataProcessor(unsigned long, unsigned long length, void* data) {
    if (!data || length < sizeof(uint32_t) || !mRes || !mRes->initialised) return;
    uint32_t k;
    memcpy(&k, data, sizeof k);
    if (k >= kContexts) return;
    FdFrameContext& c = mRes->contexts[k];
    LogEntry& e = mLog[c.logIndex < kLogEntries ? c.logIndex : 0];
    e.flags |= kLogPostProc;
    e.postEntry = now();
    if (!c.inUse) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("WRN: FD context already released ctx queued %d ctx released %d\n",
                           static_cast<int>(mControl.statistics.contextFrames),
                           static_cast<int>(mControl.statistics.contextsReleased));
        e.flags |= kLogAborted;
        return;
    }
    Complete(k);
    // Has to follow Complete, which may just have returned the last context; a pending release
    // frees the very resources Complete works with.
    ReleaseWhenIdle();
}

// Turns an answered frame into its published result. The steps depend on their order: the
// timestamp is chosen, the output decoded, debug overrides applied, the metadata written and
// cleaned, the set forwarded, and only then the context released, because the metadata pointers
// lead into the buffers it holds.
void CFDDcnProcKusk::Complete(uint32_t k) {
    ControlBlock& cb = mControl;
    Statistics& st = cb.statistics;
    FdFrameContext& c = mRes->contexts[k];
    LogEntry& e = mLog[c.logIndex];
    const FdMetaView& v = c.view;
    st.networkSum += c.answerTime - c.requestTime;
    sCIspFwDetectorFDResults& results = c.results;
    memset(&results, 0, sizeof results);
    // The last source that applies wins: the current time, then the recorded time on a replay,
    // then the debug block's value, and 0 in a bit-perfect run.
    uint64_t t = now();
    if (v.frame && v.fd && U32(v.frame, kReplayAt) == kReplayRecorded) {
        t = U64(v.fd, kFdRecordedTimeAt);
        sCIspFwDetectorFdPostProcCheckpoint cp;
        memcpy(&cp, v.fd + kFdCheckpointAt, sizeof cp);
        // Puts the decoder into the state the recording had at this frame, so the replay does not
        // depend on what was processed before.
        mRes->postProc->decoder().resume(cp);
    }
    if (v.fdDebug && v.fdDebug[5]) {
        CLogger::Print("WRN: FD: override post processing input timestamp\n");
        t = U64(v.fdDebug, 8);
    }
    if (cb.bitPerfect) t = 0;
    // Stored with the frame so that a replay of it decodes with the same timestamp.
    if (v.fd) Put64(v.fd, kFdRecordedTimeAt, t);
    e.postStart = now();
    if (c.usable) {
        uint8_t* out = static_cast<uint8_t*>(alias(c.output));
        // The engine wrote this memory without going through the core's cache, so old lines must
        // go before the decoder reads.
        ZIV_dcache_invalidate(out, kNetOutputRows * kNetOutputPitch);
        const FwDetectorBuffer b{c.output,
                                 static_cast<uint32_t>(kNetOutputRows),
                                 7,
                                 static_cast<uint32_t>(kNetOutputPitch),
                                 kFwDetectorU8,
                                 1.0f,
                                 0.0f};
        // The repeat test decodes the same output three times with the same timestamp, and the
        // last run's result stands. A run that fails sets the counts to zero.
        const uint32_t runs = cb.testRepeatedPostProc ? 3 : 1;
        for (uint32_t i = 0; i < runs; ++i)
            if (!mRes->postProc->process(b, t, kFdSensitivityNormal, results))
                results.faceCount = results.eligibleCount = 0;
    }
    e.postEnd = now();
    st.postProcSum += e.postEnd - e.postStart;
    if (cb.saveIntermediate && CDebugUtility::instance) {
        const unsigned long long run = cb.channelStartTime;
        CDebugUtility::instance->fileWrite(alias(c.output), kFdNetInputBytes, "FD-%llu/fd-netout-%03d.raw", run,
                                           static_cast<int>(c.frame));
        CDebugUtility::instance->fileWrite(alias(c.input), kFdNetInputBytes, "FD-%llu/fd-netin-%03d.raw", run,
                                           static_cast<int>(c.frame));
    }
    // The overrides come after the decoder so that they replace its result. The dummy face copies
    // only the first kFwDetectorFaceHead bytes, and the rest of face 0 stays as it was.
    if (cb.fakeBox) FdFakeBoxResult(cb.fakeBox, results);
    if (cb.useDummyFace) {
        results.faceCount = results.eligibleCount = 1;
        memcpy(&results.faces[0], &cb.dummyFace, kFwDetectorFaceHead);
    }
    e.request = c.requestTime;
    e.answer = c.answerTime;
    // The count is held at 15 to fit the four low bits: 20 is 0x14 and would set bit 4, which
    // belongs to the flags.
    e.flags = (e.flags & ~0xFu) | (results.faceCount > 15 ? 15 : results.faceCount) | kLogDone;
    c.frameFlags |= 1;
    fdMetaWrite(v, results, c.frameFlags);
    if (v.fd) {
        Put64(v.fd, kFdDetectDoneAt, now());
        Put64(v.fd, kFdNetTimeAt, c.answerTime - c.requestTime);
        // Comes after the last write to the block, so that readers outside this core's cache find
        // it finished.
        ZIV_cache_clean(v.fd, kFdBytes);
    }
    if (v.crc) ZIV_cache_clean(v.crc, kCrcBytes);
    const uint8_t* meta = v.meta;
    const uint32_t strobe = U32(meta, kMetaStrobeAt), flow = U32(meta, kMetaFlowTypeAt);
    const char* kind = strobe == 3 ? "I" : strobe == 0 ? "N" : "D";
    const uint64_t start = v.fd ? U64(v.fd, kFdDetectStartAt) : 0, done = v.fd ? U64(v.fd, kFdDetectDoneAt) : 0;
    const double mms = v.fd ? static_cast<double>(U64(v.fd, kFdMmsValueAt)) * U32(v.fd, kFdMmsWordAt) / 55296.0 : 0;
    const char* line = "fr %d %s Face %d/%d, Q %zu, (%4d/%d), [%s %3d, %d:%d] Fl %d Rsv %d Done %d MMS %.1f\n";
    // Flow types 0, 1 and 3 go to Log; type 2 and values above 3 go to Print.
    const bool quiet = flow < 4 && flow != 2;
    auto print = quiet ? &CLogger::Log : &CLogger::Print;
    print(line, static_cast<int>(c.frame), kind, static_cast<int>(results.faceCount),
          static_cast<int>(results.eligibleCount), static_cast<size_t>(ContextsInUse()),
          static_cast<int>(U32(meta, kMetaProjectorAt)), static_cast<int>(strobe),
          (e.flags & kLogBracket) ? "\033[32mBK\033[39m" : "BK", meta[kMetaBracketAt],
          static_cast<int>(U32(meta, kMetaLogWordAt)), meta[kMetaLogByteAt], static_cast<int>(flow),
          static_cast<int>(static_cast<uint32_t>(milliseconds(start))),
          static_cast<int>(static_cast<uint32_t>(milliseconds(done))), mms);
    for (uint32_t i = 0; i < results.faceCount && i < kFwDetectorMaxFaces; ++i) {
        const sCIspFwDetectorFace& f = results.faces[i];
        CLogger::Log("Face %c(%.1f %.1f %.1f %.1f) Score: %.3f\n", f.selected ? '*' : ' ', f.x, f.y, f.width, f.height,
                     f.score);
    }
    // Must precede ReleaseContext, which clears the buffer pointers passed here.
    if (!cb.outputDisconnected) FrameOutput(c.channel, c.buffers, c.extraLength, c.extra, false);
    ReleaseContext(c, false);
    const uint64_t end = now();
    e.completion = end;
    st.entryToCompletionSum += end - e.postEntry;
    // The first completion has no predecessor, so n completed frames add up n - 1 intervals.
    if (st.completed) st.completionIntervalSum += end - st.lastCompletion;
    st.lastCompletion = end;
    ++st.completed;
}

// May be called again on a context already given back: then only the log entry is marked, if asked
// for. The inUse mark is cleared before the index returns to the pool, so a context fresh from the
// pool is not still marked. The index is found from the context's position in the array.
void CFDDcnProcKusk::ReleaseContext(FdFrameContext& c, bool aborted) {
    if (aborted) mLog[c.logIndex < kLogEntries ? c.logIndex : 0].flags |= kLogAborted;
    if (c.inUse) {
        for (CBuffer*& b : c.buffers) {
            if (b) b->Release(false, false);
            b = nullptr;
        }
        c.inUse = 0;
        ++mControl.statistics.contextsReleased;
        mRes->pool->Return(static_cast<unsigned long>(&c - mRes->contexts));
    }
}

// Sends all four buffers as one message, on the channel's output 1 for depth sets and output 0 for
// the rest. The caller keeps its own hold on the buffers and releases them afterwards, whether or
// not the delivery worked.
void CFDDcnProcKusk::FrameOutput(unsigned long channel, CBuffer** buffers, unsigned long length, const void* data,
                                 bool depth) {
    const unsigned long index = OutputIndexGet(channel, 0, depth ? 1 : 0);
    CPipe* pipe = OutputPipe(index);
    // The buffer that must be there besides the first differs by kind: buffer 3 for depth sets,
    // buffer 2 otherwise.
    CBuffer* second = depth ? buffers[3] : buffers[2];
    if (!pipe || !buffers[0] || !second) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("WRN: FD2AD null %p %p\n", static_cast<void*>(buffers[0]), static_cast<void*>(buffers[2]));
        return;
    }
    ruzMsg msg{};
    // Cut here as well, since the depth path passes the caller's length on unchecked.
    const size_t extra = length < kExtraBytes ? length : kExtraBytes;
    if (!msg.SetBuffers(0, 4, buffers, extra, data) || Deliver(index, &msg, -1) != 0)
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: FD: FD2AD full!\n");
}

// ---- channels ----

void CFDDcnProcKusk::ChannelStarted(unsigned long channel) {
    // Starts a new run: counters and the last frame numbers are cleared together with their "seen"
    // marks, so numbering may begin at 0 again without an order error.
    if (channel != kPipeChannel) return;
    ControlBlock& cb = mControl;
    cb.depthSeen = 0;
    cb.statistics = {};
    cb.fovWarned = cb.irSeen = cb.depthFrameSeen = 0;
    cb.lastIrFrame = cb.lastDepthFrame = 0;
    // Identifies the run: it is written into each frame's metadata as the path id and forms the
    // folder name of the debug files.
    cb.channelStartTime = microseconds();
    if (mRes && mRes->initialised && mLog) {
        memset(mLog, 0, sizeof(LogEntry) * kLogEntries);
        mLogIndex = 0xFFFF;
    }
    CLogger::Log("FD ChannelStarted %zu at 0x%llx\n", static_cast<size_t>(channel),
                 static_cast<unsigned long long>(cb.channelStartTime));
}

// Waits for the frames in flight and releases them without a result, taking their messages from
// the pipe in place of DataProcessor. Each wait lasts up to kStopWaitMs, so three silent frames
// hold the stop for up to 3000 ms.
void CFDDcnProcKusk::ChannelStopped(unsigned long channel) {
    // The ready flag is set only after a successful Initialize, so once it has been tested the
    // resource block can be followed.
    if (channel != kPipeChannel || !mResourcesReady || !mRes->initialised) return;
    CLogger::Log("FD ChannelStopped %zu at 0x%llx\n", static_cast<size_t>(channel),
                 static_cast<unsigned long long>(now()));
    // Taken once, because the pool's count falls with each context released in the loop.
    const uint32_t n = ContextsInUse();
    if (n) {
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: FD Outstanding Ctx %zu\n", static_cast<size_t>(n));
        for (uint32_t i = 0; i < n; ++i) {
            ruzMsg msg;
            // A wait that runs out uses up one turn of the loop; the frame is picked up by the
            // sweep over all contexts below.
            if (mPostProcPipe->Pend(&msg, kStopWaitMs) != 0) continue;
            const Statistics& st = mControl.statistics;
            if (st.requestsSent != st.answersCounted && DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("WRN: FD vektReq send %d rsvd %d\n", static_cast<int>(st.requestsSent),
                               static_cast<int>(st.answersCounted));
            uint32_t k;
            memcpy(&k, msg.body, sizeof k);
            if (k < kContexts) ReleaseContext(mRes->contexts[k], true);
        }
        // What no message came for is released too: nothing waits on it.
        for (FdFrameContext& c : mRes->contexts)
            if (c.inUse) ReleaseContext(c, true);
    }
    if (mControl.logOnStop) showFrameLogs(mControl.logPause);
    // All contexts are back by now, so a release that was held up can be carried out.
    ReleaseWhenIdle();
}

// ---- commands ----

int CFDDcnProcKusk::CmdProcessor(unsigned long command, unsigned long length, unsigned long, void* arguments) {
    // Handles requests queued by other tasks. Unknown commands are logged and still answered with
    // 0.
    const auto* a = static_cast<const uint8_t*>(arguments);
    switch (command) {
        case kCmdOnlineCustomization:
            // The customization starts 16 bytes into the arguments. It is kept in the control
            // block for decoders started later and also given to the one that is running.
            if (mControl.allowOnlineCustomization && a && length >= 16 + sizeof(FwDetectorOcStorage)) {
                memcpy(&mControl.ocStorage, a + 16, sizeof mControl.ocStorage);
                if (mRes && mRes->postProc) mRes->postProc->setOnlineCustomization(mControl.ocStorage);
            }
            break;
        case kCmdProperty: return CmdPropertyWrite(a, length);
        case kCmdAuxiliary: break;
        case kCmdRelease:
            // The request is only noted here. With frames in flight it waits for the completion
            // that brings back the last context.
            mReleaseAsked = true;
            ReleaseWhenIdle();
            break;
        case kCmdInject:
            if (a && length >= sizeof(sInjection)) {
                sInjection set;
                memcpy(&set, a, sizeof set);
                Inject(set);
            }
            break;
        default: CLogger::Print("FD unrecognized cmd %zu\n", static_cast<size_t>(command));
    }
    return 0;
}

// ---- the injector ----

// On the debug agent's task: the descriptor and every plane must lie in
// host-shared memory; the set goes to this filter's task.
unsigned long long CFDDcnProcKusk::SpecialFn(unsigned long long fn, unsigned long long descriptor, unsigned long long,
                                             unsigned long long) {
    // Returns 0 when the set was accepted as a command and ~0 for every refusal. Inject relies on
    // the checks made here and does not repeat them.
    if (fn != kSpecialInject) return ~0ull;
    sInjection set;
    // The whole descriptor must lie in shared memory and be aligned to 8 bytes before its first
    // byte is read.
    if (!descriptor || descriptor % 8 || !CSystemConfigurator::InHostShared(descriptor, sizeof set)) {
        CLogger::Print("ERR: FD inject: descriptor 0x%llx is not in host-shared memory\n", descriptor);
        return ~0ull;
    }
    const void* d = reinterpret_cast<const void*>(static_cast<uintptr_t>(descriptor));
    if (CMMU::instance && CMMU::instance->WireShared(d, sizeof set, 0, 0, false) != 0) return ~0ull;
    // Copied once while the memory is wired, so the checks below and Inject work on the same
    // values even if the host changes the descriptor.
    memcpy(&set, d, sizeof set);
    if (CMMU::instance) CMMU::instance->UnwireShared(d, sizeof set, 0, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        const sInjectedPlane& p = set.planes[i];
        if (p.address == 0) continue;  // a missing buffer, as a frame set may have
        if (!p.bytes || p.stride > p.bytes || !CSystemConfigurator::InHostShared(p.address, p.bytes)) {
            CLogger::Print("ERR: FD inject: buffer %u at 0x%llx, %u bytes: not in host-shared memory\n", i,
                           static_cast<unsigned long long>(p.address), p.bytes);
            return ~0ull;
        }
    }
    if (set.sub > 1) {
        CLogger::Print("ERR: FD inject: sub-input %u is neither infrared (0) nor depth (1)\n", set.sub);
        return ~0ull;
    }
    // The frames of a channel that is not started stay in their pipes: the
    // injector starts channel 3 as a stream start would.
    if (!ChannelActive(kPipeChannel)) {
        CLogger::Print("FD inject: channel %lu started for the frame sets\n", kPipeChannel);
        if (mInjectHook) mInjectHook(mInjectContext, kPipeChannel);
        ChannelStart(kPipeChannel);
    }
    return Command(kCmdInject, &set, sizeof set, -1) == 0 ? 0 : ~0ull;
}

// Wraps the host's planes in buffer objects and sends them down the same path as a live frame set.
// The planes are linked where they lie, so the host must leave them in place until the set has
// been released.
void CFDDcnProcKusk::Inject(const sInjection& set) {
    // Made at the first injection: a run without the host's frame sets
    // keeps the heap and pools it had.
    if (!mInjected)
        mInjected = new CBufferPoolDynamicDummy("FDInjected", this, nullptr, false, 0, 4 * kContexts, false);
    CBuffer* b[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        const sInjectedPlane& p = set.planes[i];
        if (!p.address) continue;
        const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(p.address));
        const unsigned long size = p.bytes, stride = p.stride, payload = p.bytes;
        b[i] = mInjected ? mInjected->BufferLink(p.address, 1, &at, &size, &stride, &payload) : nullptr;
        // The buffers linked so far are given back and the entries not yet reached are null, which
        // Drop skips.
        if (!b[i]) {
            CLogger::Print("ERR: FD inject: no buffer object for buffer %u\n", i);
            return Drop(4, b);
        }
        // The host has just written this memory, and the core's cache may still hold older
        // contents.
        ZIV_dcache_invalidate(at, p.bytes);
    }
    // The frame number is read only if buffer 2 is long enough to contain it; otherwise ~0 is
    // printed.
    CLogger::Print("FD inject: frame set of frame %u on sub-input %u\n",
                   b[2] && b[2]->BlockSize(0) >= kHostFrameAt + 4
                       ? U32(static_cast<uint8_t*>(b[2]->BlockAddress(0)), kHostFrameAt)
                       : ~0u,
                   set.sub);
    // From here the set belongs to BufferProcessor, which gets channel and sub-input back by
    // dividing this port by 4.
    BufferProcessor(InputIndexGet(kPipeChannel, 0, set.sub), 4, b, 0, nullptr);
}

// ---- the frame log ----

void CFDDcnProcKusk::Info() const { showFrameLogs(true); }

// Prints the log of the current run and checks its frame numbers. It returns -1 when there is no
// log or no frame was logged since the start, as the index then still reads 0xFFFF. With pause set
// it rests after each line.
int CFDDcnProcKusk::showFrameLogs(bool pause) const {
    RuzOutputter out = Out();
    out("FD frameLogs %d\n", static_cast<int>(mLogIndex));
    if (mLogIndex >= kLogEntries || !mLog) {
        CLogger::Log("FD invalid frameLog count");
        return -1;
    }
    // Static, so it takes nothing from the calling task's stack; it keeps its contents between
    // calls and must be cleared each time.
    static bool seen[kLogEntries];
    memset(seen, 0, sizeof seen);
    for (uint32_t i = 0; i < mLogIndex; ++i) {
        const LogEntry& e = mLog[i];
        out("Fr %d %s BK [%3d %3d:%3d] %s Face %d InvalInput %d noCxt %d Q %d %.1fms,%.1fms\n", e.frame,
            (e.flags & kLogDone) ? "Done" : "Skip", e.bracket, e.logWord, e.logByte,
            (e.flags & kLogInfrared) ? "I" : "D", static_cast<int>(e.flags & 0xF), (e.flags >> 6) & 1,
            (e.flags >> 8) & 1, e.contextsInUse, e.metaTimeStamp / 6000.0, e.arrival / 6000.0);
        if (pause) ZIV_scheduler_pause(1000);
        // The frame number serves as an index into seen, so frames numbered kLogEntries or higher
        // are left out of the check.
        if (i >= 1 && e.frame < kLogEntries) {
            if (seen[e.frame]) out("Duplicate frame %d\n", e.frame);
            seen[e.frame] = true;
        }
    }
    for (uint32_t i = 0; i < mLogIndex; ++i)
        if (!seen[i]) out("Missing frame %d\n", static_cast<int>(i));
    return 0;
}
