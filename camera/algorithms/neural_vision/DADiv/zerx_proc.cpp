/*
 * Sets up and tears down what the neural detection filter runs on, and handles its commands,
 * network completions and injected frames. Enable builds the shared buffers, symbol tables and
 * per-channel containers in one Resource, shaped by the ControlBlock switches that
 * CmdPropertyWrite changes. A lost client link only marks a reload; the next first start of a
 * channel rebuilds through Enable. NetProcDone matches each answer with the call awaited and
 * signals that wait's semaphore. A host pyramid enters through SpecialFn, is checked there and
 * again in CmdProcessor, and reaches BufferProcessor as four input buffers.
 */
#include "camera/algorithms/neural_vision/DADiv/zerx_proc.h"

#include <string.h>

#include <new>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/operation.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_resource.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/buffers/buffer.h"
#include "framework/containers/fifo.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

namespace {

constexpr int kPostProcDepth = 10;
// Microseconds between two tries in Enable; its log line states the same 5 ms as text, so the two
// change together.
constexpr int64_t kRetryPauseUs = 5000;

// The detection network's 42 output tensors (size, offset) in its output buffer.
constexpr uint32_t kDetSymbols[42][2] = {
    {501760, 0xDC000},  {125440, 0x8C000}, {62720, 0x60000}, {31360, 0x1F4000}, {22400, 0x34000}, {6720, 0x4C000},
    {286720, 0x158000}, {71680, 0xAC000},  {35840, 0x70000}, {17920, 0x1FC000}, {12800, 0x3C000}, {3840, 0x50000},
    {172032, 0x1B4000}, {43008, 0xC8000},  {21504, 0x80000}, {10752, 0x208000}, {7680, 0x44000},  {2304, 0x58000},
    {71680, 0x1E0000},  {17920, 0xD4000},  {8960, 0x88000},  {4480, 0x20C000},  {3200, 0x48000},  {960, 0x5C000},
    {71680, 0x1A0000},  {17920, 0},        {8960, 0x8000},   {4480, 0x14000},   {2560, 0x18000},  {1280, 0x1C000},
    {640, 0x20000},     {17920, 0xC0000},  {8960, 0x24000},  {4480, 0x28000},   {2560, 0x2C000},  {1280, 0x30000},
    {8960, 0x7C000},    {4480, 0xC000},    {2560, 0x10000},  {4480, 0x204000},  {3200, 0x40000},  {960, 0x54000}};
// The saliency network has a single output tensor; its offset stays 0 from the zeroed symbol
// table.
constexpr uint32_t kSalSymbolBytes = 7168;
// The attribute network's seven outputs a face: sizes and offsets.
constexpr uint32_t kAttrSizes[7] = {128, 192, 192, 256, 640, 640, 256};
// The regions do not lie in index order: output 6 comes first, output 4 last. Each is at least
// 0x4000 bytes from the next, which leaves room for ten faces of the largest record (10 * 640 =
// 6400 bytes).
constexpr uint32_t kAttrOffsets[7] = {0x14000, 0x4000, 0xC000, 0x8000, 0x18000, 0x10000, 0};

uint64_t larger(uint64_t a, uint64_t b) { return a > b ? a : b; }

// Gives the end of the highest region at ten faces, a lower bound for the attribute output buffer.
// With the tables above, output 4 decides it: 0x18000 + 10 * 640 = 104704 bytes.
uint32_t attrOutputsEnd() {
    uint32_t end = 0;
    for (uint32_t j = 0; j < 7; ++j) {
        const uint32_t e = kAttrOffsets[j] + 10 * kAttrSizes[j];
        end = e > end ? e : end;
    }
    return end;
}

// Payload of a property command, 24 bytes, copied out with memcpy so the payload needs no
// alignment. CmdProcessor drops a shorter one before CmdPropertyWrite reads it.
struct sPropertyRecord {
    uint64_t channel;
    uint64_t facade;
    uint32_t id;
    uint32_t value;
};

}  // namespace

// ---- construction ----

CAICamProcZerx2::CAICamProcZerx2(const char* name, CObject* parent, int priority, unsigned long word,
                                 unsigned long channels)
    : CAICamProc(name, parent, priority, word, channels, 2, 1, 2) {
    // The task's extra semaphore and its signal unit go back at the task's exit.
    mSemaphore = ruzPooledSemaphoreTake();
    if (mSemaphore && CSignalPool::instance) CSignalPool::instance->Acquire();
    volatile unsigned long* sems[1] = {mSemaphore};
    // When no semaphore could be taken the count is 0, so the null entry in sems is not offered to
    // the task.
    Spawn(kStackWords, mSemaphore ? 1 : 0, sems, true);
    Setup();
    // The resource is raw zeroed storage, not a constructed object: null pointers, zero addresses
    // and a clear initialised flag all come from the memset. The destructor likewise frees it
    // without running a destructor, so a member that needs construction cannot simply be added.
    void* p = ::operator new(sizeof(Resource), std::nothrow);
    if (p) {
        memset(p, 0, sizeof(Resource));
        mRes = static_cast<Resource*>(p);
        mRes->channelCount = static_cast<uint32_t>(channels < kChannels ? channels : kChannels);
    }
    // The number of channels whose control block and pipe were attempted here. The destructor,
    // Info and the injector's channel check use it as their bound, and the clamp keeps the indices
    // inside the kChannels arrays.
    mChannelsMade = channels < kChannels ? channels : kChannels;
    for (unsigned long i = 0; i < mChannelsMade; ++i) {
        mControl[i] = new (std::nothrow) ControlBlock();
        mPostProc[i] = new CPipe("PostProcPipe", this, kPostProcDepth);
        if (mPostProc[i]) BindInput(i, 0, 1, mPostProc[i]);
    }
}

CAICamProcZerx2::~CAICamProcZerx2() {
    TearDown();
    for (unsigned long i = 0; i < mChannelsMade; ++i) {
        // The input is unbound before its pipe is deleted, so the base class keeps no pointer to a
        // freed pipe.
        if (mPostProc[i]) BindInput(i, 0, 1, nullptr);
        delete mPostProc[i];
        delete mControl[i];
        mPostProc[i] = nullptr;
        mControl[i] = nullptr;
    }
    if (mRes) {
        // A filter that was never enabled holds nothing to release: Initialize either leaves
        // before taking anything (-1) or has already released what it took (-2).
        if (mEnabled) mRes->Release();
        ::operator delete(mRes);
        mRes = nullptr;
    }
    // The dummy pool's buffer objects may link the injected record's memory, so the pool goes
    // first.
    delete mInjected;
    delete mInjectedRecord;
}

// Null for a channel out of range, without a resource, and after Release; callers test the result
// instead of mEnabled.
AcAlgorithmContainer* CAICamProcZerx2::Container(unsigned long ch) const {
    return mRes && ch < kChannels ? mRes->containers[ch] : nullptr;
}

// There is one frame slot for the whole filter, so this is the result of whichever channel wrote
// it last, not of a given channel.
const AcResult* CAICamProcZerx2::LastResult() const { return mRes ? &mRes->slots[0].result : nullptr; }

// Channel 0's replay switch decides the size for the whole filter, which is why property 0x1B02
// copies the switch there. The debug part is rounded up to whole 64-byte units: 100 bytes would
// count as 128.
unsigned long CAICamProcZerx2::MetaDataSize() const {
    if (!mControl[0] || !mControl[0]->metaEnableReplay) return kMetaBytes;
    return kMetaBytes + ((CAICamMetaZerx2::ZerxDebugDataSize() + 63) & ~63u);
}

void CAICamProcZerx2::Info() const {
    RuzOutputter out = Out();
    out("  DADiv: enabled %d, reload requested %d, frames done %u, dropped %u, metadata %lu bytes\n", mEnabled,
        mReloadRequested, mFramesDone, mFramesDropped, MetaDataSize());
    for (unsigned long ch = 0; ch < mChannelsMade; ++ch) {
        const ControlBlock* cb = mControl[ch];
        if (!cb) continue;
        out("  ch %lu: started %u, received %u, slots %u, scheduled %u, time-outs %u, decimation %u, tracking %u, "
            "attributes %u, saliency %u/%u\n",
            ch, cb->startCount, cb->framesReceived, cb->slotsTaken, cb->scheduledCount, cb->timeouts,
            cb->frameDecimation, cb->enableTrk, cb->enableAttr, cb->enableSaliency, cb->enableSaliencyHW);
        if (cb->framesReceived) InfoRoi(out, ch);
    }
    CAICamProc::Info();
}

// The orientation the last frame's gravity gave, and the newest
// detection-list record the region-of-interest service holds for the
// channel: its faces and objects, the first of each in thousandths of the
// frame, and whether the salient region is valid.
void CAICamProcZerx2::InfoRoi(RuzOutputter out, unsigned long ch) const {
    CROIService* roi = CROIService::instance;
    uint64_t lo = 0, hi = 0;
    bool extrapolate = false;
    // The node is taken from the heap and must be freed on both ways out: in the failure branch
    // below, and after the lists are printed.
    auto* node = static_cast<_sROIInfoNode*>(_ruzMalloc(sizeof(_sROIInfoNode)));
    const uint32_t c = static_cast<uint32_t>(ch);
    out("  ch %lu: orientation %u", ch, mRes ? mRes->detControl[ch].orientation : 0);
    // The tests run left to right: lo is only used as an index once GetIndexByTs has succeeded and
    // set it.
    if (!roi || !node || roi->GetIndexByTs(1, 0, lo, hi, extrapolate, c) != 0 ||
        roi->GetByIndex(1, lo, node, c, true) != 0) {
        if (node) _ruzFree(node);
        out(", no roi record\n");
        return;
    }
    const uint8_t* b = node->bytes;
    auto u32 = [&](uint32_t at) {
        uint32_t v;
        memcpy(&v, b + at, 4);
        return v;
    };
    // Prints four floats as rounded thousandths: 0.2506 becomes 250.6 + 0.5, cut to 251. The
    // memcpy makes the read independent of the offset's alignment.
    auto rect = [&](uint32_t at) {
        float f[4];
        memcpy(f, b + at, sizeof f);
        uint32_t t[4];
        for (uint32_t k = 0; k < 4; ++k) t[k] = static_cast<uint32_t>(f[k] * 1000.0f + 0.5f);
        out(" (%u %u %u %u)", t[0], t[1], t[2], t[3]);
    };
    const uint32_t faces = u32(_sROIInfoNode::kList1CountAt), objects = u32(_sROIInfoNode::kList2CountAt);
    out(", roi list 1 frame %u: %u faces", u32(16), faces);
    if (faces) rect(_sROIInfoNode::kList1At);
    out(", %u objects", objects);
    // An object's rectangle starts 8 bytes into its record, while a face's is read from the start
    // of its list.
    if (objects) rect(_sROIInfoNode::kList2At + 8);
    _ruzFree(node);
    sROISaliencyNode* sal = static_cast<sROISaliencyNode*>(_ruzMalloc(sizeof(sROISaliencyNode)));
    if (sal) {
        roi->SaliencyGetNode(ch, sal);
        uint32_t valid;
        memcpy(&valid, sal->bytes + 20, 4);
        out(", salient %u", valid);
        _ruzFree(sal);
    }
    out("\n");
}

// ---- resources ----

int CAICamProcZerx2::Resource::Initialize(void* filter, ControlBlock** cbs, unsigned debugLevel) {
    // Returns -1 only when the client is not ready, before anything is taken, so Enable can call
    // again after a pause. A failed shared allocation cleans up and returns -2. A network,
    // container or CV pipe that fails does not fail the call: it shows as a false modelReady entry
    // or a null pointer.
    auto* self = static_cast<CAICamProcZerx2*>(filter);
    if (!CVektClient::Ready()) {
        client = nullptr;
        if (debugLevel >= kDbgLevelError) RUZ_ERR(__FILE__, "IPC: vektclient not found\n");
        return -1;
    }
    client = CVektClient::instance;
    debug = CDebugUtility::instance;
    // NetProcDone signals the first three, one for each kind of wait. They must exist before the
    // networks are initialised below, since that call hands out the callback.
    semTrkAttr = ruzPooledSemaphoreTake();
    semDet = ruzPooledSemaphoreTake();
    semSal = ruzPooledSemaphoreTake();
    semFourth = ruzPooledSemaphoreTake();
    profile = new (std::nothrow) CProfileUtility();

    // The CV pipe works in this shared block. Without the memory there is no pipe object and
    // pioSize stays 0, but initialisation goes on.
    uint32_t pioBytes = CIspOperationCvPipeRidez::GetPIOMemroySize(nullptr, nullptr);
    pio = CSharedMemory::instance ? static_cast<uint32_t*>(CSharedMemory::instance->Malloc(
                                        pioBytes, 0x43564F50, nullptr, nullptr, 0, __FILE__, __LINE__))
                                  : nullptr;
    cvPipe = pio ? new CIspOperationCvPipeRidez("CVOp", CRoot::Instance(), nullptr, pio, pioBytes) : nullptr;
    pioSize = pio ? pioBytes : 0;
    CIspOperationCvPipeRidez::resetConfig(cvConfig);
    runTime = new (std::nothrow) CIspOperationRuntimeResourceRidez();
    if (runTime && runTime->Acquire(&CIspOperationCvPipeRidez::ISRCvPipeDone) != 0 && debugLevel >= kDbgLevelError)
        RUZ_ERR(__FILE__, "DADiv: CV pipe resource not acquired\n");
    // One index for the one frame slot; ChannelStopped relies on this when it returns index 0.
    slotPool = new CIndexPool(1);
    if (slotPool) slotPool->Reset();

    for (uint32_t m = 0; m < kModels; ++m) {
        CVektModelInfo& model = models[m];
        memset(&model, 0, sizeof model);
        // Program and process ids start as all ones rather than the memset's 0, the same pattern
        // that marks no program in NetProcDone.
        model.context.programId = model.context.processId = ~0u;
        model.builtinProgramId = static_cast<uint16_t>(ModelIndexs[m]);
        model.userId = kUserId;
        if (profile) profile->startNode(3, "NetInit");
        // The completion callback is registered once for the user id, not once a model. Only model
        // 0 asks the client, so the last argument below is true for model 0 alone and only while
        // the client lacks the registration; a rebuild over a surviving registration does not add
        // a second one.
        const bool registered = m > 0 || client->UserRegistered(kUserId, 0, &NetProcDone);
        modelReady[m] =
            CDcnProcRidez::NetInitialize(model, &NetProcDone, self, m == 0 ? &IpcDownCb : nullptr, !registered) == 0;
        if (profile) profile->stopNode(3);
    }

    for (uint32_t i = 0; i < channelCount; ++i) {
        const ControlBlock& cb = *cbs[i];
        // Makes a zeroed symbol table or returns null; the code below tests each table before
        // filling it, so a failed one is left out.
        auto make = [] {
            void* p = ::operator new(sizeof(sCIspSymbolBuffer), std::nothrow);
            if (p) memset(p, 0, sizeof(sCIspSymbolBuffer));
            return static_cast<sCIspSymbolBuffer*>(p);
        };
        detSym[i] = make();
        salSym[i] = make();
        attrSym[i] = make();
        if (detSym[i]) {
            detSym[i]->count = 42;
            // Copies the fixed tensor table into the channel's own symbol table, which
            // DetSetOffset then passes to the container.
            for (uint32_t k = 0; k < 42; ++k)
                detSym[i]->entries[k].size = kDetSymbols[k][0], detSym[i]->entries[k].offset = kDetSymbols[k][1];
        }
        if (salSym[i]) {
            salSym[i]->count = 1;
            salSym[i]->entries[0].size = kSalSymbolBytes;
        }
        // The container gets enableDaOnly as it stands at this moment; a new one is built only
        // when the resources are.
        containers[i] = new (std::nothrow) AcAlgorithmContainer(cb.enableDaOnly != 0);
        if (AcAlgorithmContainer* c = containers[i]) {
            c->DbgLevelSet(debugLevel);
            c->StartDet();
            c->StartTrk();
            c->StartAttr();
            if (detSym[i] && salSym[i]) c->DetSetOffset(*detSym[i], *salSym[i]);
        }
    }

    slots[0].holdsBuffers = 0;
    allocator = new (std::nothrow) CAllocatorLinear(64, CAllocatorLinear::eIpc);
    // The engine's descriptions are host data: every block also holds what
    // the filter itself writes or reads there.
    // The symbol tables' totals are the networks' own output sizes: a
    // tensor the table places past them is refused by the detection node.
    detOutBytes = larger(models[kDet].maxOutputSize, 64);
    // The floor of 64 bytes keeps the request from being skipped: want ignores a size of zero,
    // which would leave the address 0.
    salOutBytes = larger(models[kSal].maxOutputSize, 64);
    attrOutBytes = larger(models[kAttr].maxOutputSize, attrOutputsEnd());
    // One scratch buffer serves the networks, so it takes the largest need among the models, not
    // their sum. The three scratch addresses set further down are the same value.
    uint64_t scratchBytes = 0;
    for (const CVektModelInfo& m : models) scratchBytes = larger(scratchBytes, m.maxSharedSize);
    scratchBytes = larger(scratchBytes, 64);
    const uint64_t detInBytes =
        larger(models[kDet].maxInputSize, uint64_t{zerxinput::kDetStride} * zerxinput::kDetHeight);
    // The allocator keeps where each address goes (it clears them at its
    // deallocate): they live in the resource.
    uint64_t* kernel = trkKernel;
    uint64_t* score = trkScore;
    uint64_t& instance = trkInstance;
    uint64_t& exemplar = trkExemplar;
    uint64_t& attrIn = attrInput;
    uint64_t& attrOut = attrOutput;
    bool ok = allocator != nullptr;
    // Adds one request, rounded up to 64 bytes (100 becomes 128). After the first refusal the
    // remaining calls do nothing and ok stays false. A size of zero is skipped and its address
    // stays as it was.
    const auto want = [&](uint64_t* out, uint64_t bytes) {
        if (ok && bytes) ok = allocator->request(out, (bytes + 63) & ~uint64_t{63}, 64) == 1;
    };
    // This must remain the first request: the base of the shared block is later found by
    // subtracting Offset(0) from this buffer's address.
    want(&slots[0].detInput, detInBytes);
    want(&slots[0].detOutput, detOutBytes);
    want(&slots[0].salOutput, salOutBytes);
    want(&scratch, scratchBytes);
    for (uint32_t i = 0; i < channelCount; ++i) {
        // Kernel and score memory belongs to one channel and is requested only if that channel
        // tracks when the resources are built.
        if (!cbs[i]->enableTrk || !containers[i]) continue;
        want(&kernel[i], containers[i]->TrkMemory().kernel.size);
        want(&score[i], containers[i]->TrkMemory().score.size);
    }
    AcAlgorithmContainer* c0 = containers[0];
    bool tracking = false;
    // The search and exemplar buffers are shared, so one tracking channel is enough to need them,
    // and channel 0's container gives their size even if another channel is the one that tracks.
    for (uint32_t i = 0; i < channelCount; ++i) tracking = tracking || cbs[i]->enableTrk;
    if (c0) {
        // The search and exemplar inputs only serve channels that track.
        if (tracking) want(&instance, c0->TrkMemory().instance.size);
        if (tracking) want(&exemplar, c0->TrkMemory().exemplar.size);
        // The size is signed in the container: a negative value must become 0 here, because the
        // cast alone would turn it into an enormous request.
        want(&attrIn, static_cast<uint64_t>(c0->AttrMemory().inputSize > 0 ? c0->AttrMemory().inputSize : 0));
        want(&attrOut, attrOutBytes);
    }
    // Each build enables the ten batch procedures again, bits 0 to 9, and so replaces masks set
    // earlier by 0x1B0D and 0x1B0E.
    for (uint32_t i = 0; i < channelCount; ++i)
        if (cbs[i]) cbs[i]->attrMpEn = cbs[i]->trkMpEn = 0x3FF;
    if (profile) profile->startNode(2, "IpcMalloc");
    ok = ok && allocator->allocate() == 1;
    if (profile) profile->stopNode(2);
    if (!ok) {
        // Frames are dropped until a later enable finds the memory.
        RUZ_ERR(__FILE__, "DADiv: no shared memory for the network buffers\n");
        initialised = 1;
        // The shared record is still empty at this point, so Release deletes the allocator without
        // calling deallocate on a block that was not obtained.
        Release();
        return -2;
    }
    // The addresses are known only after allocate, so the containers get their pointers in this
    // second pass.
    for (uint32_t i = 0; ok && i < channelCount; ++i) {
        AcAlgorithmContainer* c = containers[i];
        if (!c) continue;
        const auto ptr = [](uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); };
        if (cbs[i]->enableTrk) {
            c->TrkMemory().kernel.data = ptr(kernel[i]);
            c->TrkMemory().score.data = ptr(score[i]);
            c->TrkMemory().instance.data = ptr(instance);
            c->TrkMemory().exemplar.data = ptr(exemplar);
            // The shared inputs were sized from channel 0's container, so the other containers
            // must take its sizes along with the pointers.
            if (c0 && c != c0) {
                c->TrkMemory().instance.size = c0->TrkMemory().instance.size;
                c->TrkMemory().exemplar.size = c0->TrkMemory().exemplar.size;
            }
        }
        c->AttrMemory().input = attrIn;
        c->AttrMemory().output = attrOut;
        c->AttrMemory().outputSize = static_cast<uint32_t>(attrOutBytes);
        if (c0 && c != c0) c->AttrMemory().inputSize = c0->AttrMemory().inputSize;
    }
    detScratch = salScratch = attrScratch = scratch;
    if (ok) {
        if (debugLevel >= kDbgLevelTrace || debugLevel == 0)
            CLogger::Print("DADiv: %llu bytes of shared memory for the networks\n",
                           static_cast<unsigned long long>(allocator->Total()));
        // Describes the whole block, not only the first buffer. If detInput were at 0x10040 with
        // offset 0x40, the block would start at 0x10000.
        shared.address = slots[0].detInput - allocator->Offset(0);
        shared.size = allocator->Total();
        shared.handle = allocator->IpcId();
    }
    initialised = 1;
    return 0;
}

// Undoes Initialize, users before what they use: containers before the shared block their pointers
// lead into, the CV pipe before its PIO memory. Most steps tolerate a part that was not made,
// which lets the failed allocation above come through here.
void CAICamProcZerx2::Resource::Release() {
    delete profile;
    profile = nullptr;
    for (uint32_t i = 0; i < kChannels; ++i) {
        if (AcAlgorithmContainer* c = containers[i]) {
            c->StopTrk();
            c->StopDet();
            c->StopAttr();
            delete c;
            containers[i] = nullptr;
        }
        ::operator delete(salSym[i]);
        ::operator delete(detSym[i]);
        ::operator delete(attrSym[i]);
        salSym[i] = detSym[i] = attrSym[i] = nullptr;
    }
    delete slotPool;
    slotPool = nullptr;
    // A set shared address is the sign that allocate succeeded. Deallocate must run before the
    // allocator is deleted, and the addresses are cleared afterwards so no later frame finds an
    // old one.
    if (shared.address && allocator) allocator->deallocate();
    shared = {};
    detScratch = salScratch = attrScratch = scratch = 0;
    slots[0].detInput = slots[0].detOutput = slots[0].salOutput = 0;
    for (uint32_t i = 0; i < kChannels; ++i) trkKernel[i] = trkScore[i] = 0;
    trkInstance = trkExemplar = attrInput = attrOutput = 0;
    delete allocator;
    allocator = nullptr;
    if (runTime) runTime->Release();
    delete runTime;
    runTime = nullptr;
    // The pipe object was built over the PIO block, so it goes before that block is freed.
    delete cvPipe;
    cvPipe = nullptr;
    if (pio && CSharedMemory::instance) CSharedMemory::instance->Free(pio, pioSize);
    pio = nullptr;
    ruzPooledSemaphoreGive(semTrkAttr);
    ruzPooledSemaphoreGive(semDet);
    ruzPooledSemaphoreGive(semSal);
    ruzPooledSemaphoreGive(semFourth);
    initialised = 0;
    // No network counts as ready until the next Initialize has set it up again.
    for (bool& r : modelReady) r = false;
}

// Returns 1 when there is nothing to do, 0 after a build and -1 on failure. A reload that is
// marked takes the old resources down first, unless ReleaseStale has already done so.
int CAICamProcZerx2::Enable() {
    if (!mRes) return -1;
    if (mEnabled && !mReloadRequested) return 1;
    if (mReloadRequested) {
        if (mRes->initialised) mRes->Release();
        // The mark is cleared before the build, not after it: if the link drops during Initialize,
        // IpcDownCb sets it again and the next channel start sees it.
        mReloadRequested = 0;
    }
    // Tries at most kInitTries times with a pause between tries, none after the last: a limit of 3
    // would mean two pauses, 10 ms in all.
    for (uint32_t tries = 0;; ++tries) {
        const int rc = mRes->Initialize(this, mControl, static_cast<unsigned>(DbgLevel()));
        if (rc >= 0) break;
        if (rc != -1 || tries + 1 >= kInitTries) {
            // A rebuild that failed is tried again at the next channel start.
            if (mEnabled) mReloadRequested = 1;
            return -1;  // only a client not ready yet is waited for
        }
        ZIV_scheduler_pause(kRetryPauseUs);
        CLogger::Print("DADiv delay 5ms to re-try initialization\n");
    }
    mEnabled = 1;
    return 0;
}

// On the client's task: the buffers may be in use by a frame on the
// filter's task, so only the mark is set here.
void CAICamProcZerx2::IpcDownCb(void* filter) {
    if (auto* self = static_cast<CAICamProcZerx2*>(filter)) self->mReloadRequested = 1;
}

// Frees the resources after a lost link without rebuilding them. The mark stays set, so the next
// first start of a channel calls Enable, which skips the release because initialised is 0. Until
// then Container returns null.
void CAICamProcZerx2::ReleaseStale() {
    if (!mReloadRequested || !mRes || !mRes->initialised) return;
    CLogger::Print("DADiv: neural engine link down: resources released until the next channel start\n");
    mRes->Release();
}

// ---- channels ----

void CAICamProcZerx2::ChannelStarted(unsigned long ch) {
    ControlBlock* cb = ch < kChannels ? mControl[ch] : nullptr;
    if (!cb) {
        RUZ_ERR(__FILE__, "DADiv: channel %lu refused\n", ch);
        return;
    }
    // Starts are counted, and only the one from zero resets the counters; a nested start leaves a
    // running channel's figures alone.
    if (cb->startCount == 0) {
        cb->framesReceived = 0;
        cb->lastFrameTime = 0;
        cb->lastFrameNumber = cb->slotsTaken = cb->slotsDrained = 0;
        cb->firstFrameTime = IspTimeCodeGet();
        cb->scheduledCount = 0;
        if (mEnabled) {
            // If the rebuild fails there is no container, so the tracker restart is skipped and
            // the channel still counts as started. A filter that was never enabled is not enabled
            // here.
            if (mReloadRequested) Enable();
            if (AcAlgorithmContainer* c = Container(ch)) c->RestartTrk();
        }
    }
    ++cb->startCount;
    CAICamProc::ChannelStarted(ch);
}

void CAICamProcZerx2::ChannelStopped(unsigned long ch) {
    ControlBlock* cb = ch < kChannels ? mControl[ch] : nullptr;
    if (!cb) {
        RUZ_ERR(__FILE__, "DADiv: channel %lu refused\n", ch);
        return;
    }
    // A stop without a matching start leaves the count at 0 rather than wrapping to a huge value.
    if (cb->startCount) --cb->startCount;
    if (!mEnabled) return;
    if (mRes && mRes->profile) mRes->profile->clear();
    // Frames end inside BufferProcessor: a slot still taken is one whose
    // frame was cut short; its buffers go back here.
    const unsigned long n = mRes && mRes->slotPool ? mRes->slotPool->InUse() : 0;
    if (n) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "DADiv Outstanding Ctx %zu\n", static_cast<size_t>(n));
        FrameSlot& s = mRes->slots[0];
        ++cb->slotsDrained;
        // Only a slot marked as holding buffers gives its four back. The mark is cleared at once
        // so they are not released a second time, and the index is returned last, when the slot is
        // empty.
        if (s.holdsBuffers) releaseAll(4, s.held);
        s.holdsBuffers = 0;
        mRes->slotPool->Return(0);
    }
    CAICamProc::ChannelStopped(ch);
}

// ---- commands and properties ----

int CAICamProcZerx2::CmdProcessor(unsigned long type, unsigned long length, unsigned long, void* payload) {
    // Returns 0 for each command, also for one it refuses or does not know; refusals show only in
    // the log. A property payload that is too short is dropped without a message.
    if (type == kCmdProperty) {
        if (payload && length >= sizeof(sPropertyRecord)) CmdPropertyWrite(this, 0, length, payload);
    } else if (type == kCmdInject) {
        uint64_t descriptor = 0;
        sInjection set;
        if (payload && length >= sizeof descriptor) memcpy(&descriptor, payload, sizeof descriptor);
        // Only the descriptor's address travels in the command. Its content is read again here,
        // and set is used only when that read succeeded.
        if (descriptor && ReadInjection(descriptor, &set)) Inject(set);
    } else if (type != kCmdNothing) {
        CLogger::Print("DADiv unrecognized cmd %zu\n", static_cast<size_t>(type));
    }
    return 0;
}

// Applies one property to one channel's control block. A channel without a block gives -1; an
// unknown id is ignored and gives 0.
int CAICamProcZerx2::CmdPropertyWrite(void*, unsigned long, unsigned long, const void* payload) {
    sPropertyRecord p;
    memcpy(&p, payload, sizeof p);
    ControlBlock* cb = p.channel < kChannels ? mControl[p.channel] : nullptr;
    if (!cb) {
        CLogger::Print("DADiv: property 0x%x for channel %llu refused\n", p.id,
                       static_cast<unsigned long long>(p.channel));
        return -1;
    }
    const uint32_t v = p.value;
    // Many switches keep only the low byte, so 256 is stored as 0 and 257 as 1.
    const uint8_t b = static_cast<uint8_t>(v);
    CROIService* roi = CROIService::instance;
    switch (p.id) {
        // The two flags exclude each other: 1 sets modeOne, 2 sets bypass, and any other value
        // clears both.
        case 0x1B01: cb->modeOne = v == 1, cb->bypass = v == 2; break;
        // A word of flags: bit 0 display, bit 1 debug level 30, bit 2 bypass, bits 3 and 4 replay,
        // bit 4 also debug, bits 5, 6 and 9 the tracking modes. So 0x08 gives replay alone, and
        // 0x10 gives replay and debug. Bypass, replay and debug are rewritten each time, so
        // leaving their bits out turns them off.
        case 0x1B02: {
            if ((v & 1) && roi) roi->DisplayEnable(2, true), roi->DbgLevelSet(1);
            cb->bypass = v >> 2 & 1;
            if (v & 2) {
                DbgLevelSet(30);
                if (CDebugUtility::instance) CDebugUtility::instance->DbgLevelSet(30);
            }
            const auto mode = [&](uint8_t trk, uint8_t only, bool restart) {
                cb->enableTrk = trk, cb->enableDaOnly = only;
                if (restart) cb->restart = 1;
                CLogger::Print("\t enableTrk %d DaOnly %d Restart %d\n", trk, only, cb->restart);
            };
            // The three modes are tested in the order 6, 5, 9 and the last one set wins: 0x60 ends
            // with enableDaOnly 1. Without any of these bits, tracking keeps its setting.
            if (v & (1u << 6)) mode(1, 0, false);
            if (v & (1u << 5)) mode(1, 1, false);
            if (v & (1u << 9)) mode(1, 1, true);
            const uint8_t replay = (v >> 3 & 1) | (v >> 4 & 1);
            cb->metaEnableReplay = replay;
            // MetaDataSize looks at channel 0 only, so the switch is copied there whichever
            // channel was addressed.
            if (mControl[0]) mControl[0]->metaEnableReplay = replay;
            cb->metaEnableDebug = v >> 4 & 1;
            CLogger::Print("\t Draw Face %d\n", v & 1);
            CLogger::Print("\t Bypass DaDiv %d\n", cb->bypass);
            CLogger::Print("\t metaEnableReplay %d\n", cb->metaEnableReplay);
            CLogger::Print("\t metaEnableDebug %d\n", cb->metaEnableDebug);
            break;
        }
        case 0x1B03:
            if (v & 1) {
                DbgLevelSet(40);
                if (CDebugUtility::instance) CDebugUtility::instance->DbgLevelSet(40);
            }
            cb->privDebug = v >> 1 & 1;
            CLogger::Print("\t Priv Debug %d\n", cb->privDebug);
            break;
        case 0x1B04:
            if (v && roi) roi->DisplayEnable(2, true), roi->DbgLevelSet(static_cast<int>(v));
            break;
        case 0x1B05: cb->saveInputCount = v, CLogger::Print("saveInputCount = %d\n", v); break;
        case 0x1B06: cb->unitTestInput = b, CLogger::Print("unitTestInput = %d\n", b); break;
        case 0x1B07: cb->testBitPerfect = b, CLogger::Print("testBitPerfect = %d\n", b); break;
        case 0x1B08:
            // Bit 2 starts or ends the offline test, and bit 1 is read only while it starts: 6
            // tests with attributes, 4 tests without, 2 ends the test and leaves enableAttr as it
            // was. During the test, 0x1B14 cannot change enableAttr.
            cb->enableAttrOfflineTest = v >> 2 & 1;
            CLogger::Print("\t enableAttrOfflineTest attrEn %d\n", cb->enableAttrOfflineTest);
            if (cb->enableAttrOfflineTest) {
                cb->enableAttr = v >> 1 & 1;
                CLogger::Print("\t enableAttr %d\n", cb->enableAttr);
            }
            break;
        case 0x1B0A:
            if (mRes && mRes->profile) mRes->profile->clear(), mRes->profile->summary(255);
            break;
        case 0x1B0B: cb->frameDecimation = b, CLogger::Print("frameDecimation = %d\n", b); break;
        case 0x1B0C:
            if (!mEnabled) Enable();
            break;
        case 0x1B0D:
            cb->attrMpEn = static_cast<uint16_t>(v), CLogger::Print("\t ZerxAttr MpEn %x\n", cb->attrMpEn);
            break;
        case 0x1B0E:
            cb->trkMpEn = static_cast<uint16_t>(v), CLogger::Print("\t ZerxAttr MpEn %x\n", cb->trkMpEn);
            break;
        case 0x1B0F: cb->errorNotify = b; break;
        case 0x1B10: cb->offlineEvalMode = b, CLogger::Print("offlineEvalMode = %d\n", b); break;
        case 0x1B11: cb->saveIntermediateOutput = b, CLogger::Print("saveIntermediateOutput = %d\n", b); break;
        case 0x1B12: CLogger::Print("NOT SUPPORTED: originalImageWidth \n"); break;
        case 0x1B13: CLogger::Print("NOT SUPPORTED: originalImageHeight \n"); break;
        case 0x1B14:
            if (cb->enableAttrOfflineTest) {
                CLogger::Print("CISP_CMD_CH_FACE_DETECTION_CONFIG_SET enableAttr ignored during offline testing\n");
            } else {
                cb->enableAttr = b;
                CLogger::Print("CISP_CMD_CH_FACE_DETECTION_CONFIG_SET enableAttr = %d\n", b);
            }
            break;
        case 0x1B15: cb->enableTrk = b, CLogger::Print("enableTrk = %d\n", b); break;
        case 0x1B16: cb->enableDaOnly = b, CLogger::Print("enableDaOnly = %d\n", b); break;
        case 0x1B17: cb->skipTrkRestoreExtState = b, CLogger::Print("skipTrkRestoreExtState = %d\n", b); break;
        case 0x1B18:
            // Only 255 switches saliency off. Any other value, 0 included, turns enableSaliencyHW
            // on and is stored in enableSaliency.
            if (b == 255) cb->enableSaliency = cb->enableSaliencyHW = 0;
            else cb->enableSaliencyHW = 1, cb->enableSaliency = b;
            CLogger::Print("enableSaliency = %d, enableSaliencyHW = %d\n", cb->enableSaliency, cb->enableSaliencyHW);
            break;
        case 0x1B19: cb->enableOd = b, CLogger::Print("enableOd = %d\n", b); break;
        case 0x1B1A: cb->enableDet = b, CLogger::Print("enableDet = %d\n", b); break;
        case 0x1B20: cb->loadExternalArgb = b, CLogger::Print("loadExternalArgb = %d\n", b); break;
        case 0x1B21: cb->enableTimingProfile = b, CLogger::Print("enableTimingProfile = %d\n", b); break;
        case 0x1B40: cb->appendCornerFaces = b, CLogger::Print("appendCornerFaces = %d\n", b); break;
        case 0x1B50: CLogger::Print("Trigger zerx one shot bitperfect test\n"); break;
        case 0x1B60:
            // Repacks the word: bits 0, 1 and 4 to 19 stay, bits 20 to 27 move up to 24 to 31, the
            // rest is dropped. For example, 0x0A500012 becomes 0xA5000012.
            if (roi) roi->DisplayConfigSet((v & 0xFFFF3u) | (v >> 20 & 0xFFu) << 24);
            break;
        default: break;
    }
    return 0;
}

// ---- procedures and outputs ----

uint32_t CAICamProcZerx2::ProcedureFor(uint32_t n, uint16_t mask) {
    // Picks the batch procedure for n faces, where procedure p handles p + 1. The exact one is
    // preferred, then the smallest larger one, then the largest enabled. With mask 0x212
    // (procedures 1, 4 and 9), three faces take 4; with mask 0x012, seven faces also take 4, which
    // holds fewer than asked. No faces take the smallest enabled, and an empty mask gives 9.
    const uint32_t m = mask & 0x3FF;
    if (!m) return 9;
    if (n == 0) return static_cast<uint32_t>(__builtin_ctz(m));
    const uint32_t k = n < 10 ? n : 10;
    if (m >> (k - 1) & 1) return k - 1;
    // Shifting down and up again clears bits 0 to k - 1, leaving the procedures that hold more
    // than k faces; the lowest of those wastes the least.
    const uint32_t above = m >> k << k;
    if (above) return static_cast<uint32_t>(__builtin_ctz(above));
    return 31u - static_cast<uint32_t>(__builtin_clz(m));
}

uint32_t CAICamProcZerx2::AttrSetNetOutputSym(uint32_t faceCount, unsigned long ch) {
    const ControlBlock* cb = Control(ch);
    // Without a control block the ten procedures count as enabled. The chosen procedure is
    // returned even when there is no symbol table to fill.
    const uint32_t p = ProcedureFor(faceCount, cb ? cb->attrMpEn : 0x3FF);
    sCIspSymbolBuffer* s = mRes && ch < kChannels ? mRes->attrSym[ch] : nullptr;
    if (!s) return p;
    memset(s, 0, sizeof *s);
    s->totalSize = static_cast<uint32_t>(mRes->attrOutBytes);
    s->count = 7;
    // Sizes grow with the batch while offsets stay fixed, since the regions are spaced for ten
    // faces. Procedure 2 gives output 4 a size of 3 * 640 = 1920 bytes, still at 0x18000.
    for (uint32_t j = 0; j < 7; ++j)
        s->entries[j].size = (p + 1) * kAttrSizes[j], s->entries[j].offset = kAttrOffsets[j];
    if (AcAlgorithmContainer* c = Container(ch)) c->AttrSetOffset(*s);
    return p;
}

// ---- completions ----

// On the client's task. A completion counts only for the call its wait
// is for (program and tag): a late answer of a call that timed out must
// not end the next frame's wait.
void CAICamProcZerx2::NetProcDone(void* record, unsigned length, void* filter) {
    auto* self = static_cast<CAICamProcZerx2*>(filter);
    if (!self || !self->mRes || !record || length < sizeof(sVektIpcProgramCallParam)) return;
    Resource& r = *self->mRes;
    sVektIpcProgramCallParam call;
    memcpy(&call, record, sizeof call);
    const uint32_t m = call.message.builtinProgramId, tag = call.message.callTag;
    // Program 9 answers the detection wait and 13 the saliency wait; any other program falls to
    // the tracking and attribute wait. The expected program and tag must be in place before a call
    // is sent, or its answer is ignored below.
    const uint32_t w = m == 9 ? Resource::kWaitDet : m == 13 ? Resource::kWaitSal : Resource::kWaitTrkAttr;
    if (r.expectProgram[w] != m || r.expectTag[w] != tag) {
        CLogger::Print("DADiv: answer of program %u tag 0x%x names no call in flight: ignored\n", m, tag);
        return;
    }
    // Clearing the expectation makes a repeated answer to the same call fail the test above, so
    // one call signals once.
    r.expectProgram[w] = ~0u;
    // The status is stored before the semaphore is signalled, so the waiter finds it when it
    // wakes.
    r.doneStatus[w] = call.message.status;
    // Detection and saliency share this time, so it ends up as that of the later of the two
    // answers.
    if (w != Resource::kWaitTrkAttr) r.slots[0].detDoneTime = IspTimeCodeGet();
    ruzPooledSemaphoreSignal(w == Resource::kWaitDet ? r.semDet : w == Resource::kWaitSal ? r.semSal : r.semTrkAttr);
}

// ---- the injector ----

// The descriptor is host memory: it is read and checked on the debug
// agent's task and again on the filter's, which takes the frame.
bool CAICamProcZerx2::ReadInjection(uint64_t descriptor, sInjection* set) const {
    if (!descriptor || descriptor % 8 || !CSystemConfigurator::InHostShared(descriptor, sizeof *set)) {
        CLogger::Print("ERR: DADiv inject: descriptor 0x%llx is not in host-shared memory\n",
                       static_cast<unsigned long long>(descriptor));
        return false;
    }
    const void* d = reinterpret_cast<const void*>(static_cast<uintptr_t>(descriptor));
    // The descriptor is wired only for the copy. The checks below read the copy in set, so they
    // judge the same values that Inject will use.
    if (CMMU::instance && CMMU::instance->WireShared(d, sizeof *set, 0, 0, false) != 0) return false;
    memcpy(set, d, sizeof *set);
    if (CMMU::instance) CMMU::instance->UnwireShared(d, sizeof *set, 0, 0);
    if (set->channel >= mChannelsMade) {
        CLogger::Print("ERR: DADiv inject: channel %u refused\n", set->channel);
        return false;
    }
    // The order gives the plane number in the error message: 0 meta, 1 aux, 2 to 5 luma, 6 to 9
    // chroma, 10 output.
    const sInjectedPlane* all[11] = {&set->meta, &set->aux};
    for (uint32_t i = 0; i < 4; ++i) all[2 + i] = &set->luma[i], all[6 + i] = &set->chroma[i];
    all[10] = &set->out;
    for (uint32_t i = 0; i < 11; ++i) {
        const sInjectedPlane& p = *all[i];
        // An address of 0 means the plane is not given, which is allowed; a given plane needs a
        // size, a stride no larger than it, and a range wholly in host-shared memory.
        if (!p.address) continue;
        if (!p.bytes || p.stride > p.bytes || !CSystemConfigurator::InHostShared(p.address, p.bytes)) {
            CLogger::Print("ERR: DADiv inject: plane %u at 0x%llx, %u bytes: not in host-shared memory\n", i,
                           static_cast<unsigned long long>(p.address), p.bytes);
            return false;
        }
    }
    return true;
}

unsigned long long CAICamProcZerx2::SpecialFn(unsigned long long fn, unsigned long long descriptor, unsigned long long,
                                              unsigned long long) {
    // Results are 0 for an accepted injection and all ones for any refusal, including an unknown
    // function number.
    if (fn != kSpecialInject) return ~0ull;
    sInjection set;
    if (!ReadInjection(descriptor, &set)) return ~0ull;
    // A channel that is not running is started for the injection and is not stopped here
    // afterwards.
    if (!ChannelActive(set.channel)) {
        CLogger::Print("DADiv inject: channel %u started for the pyramids\n", set.channel);
        ChannelStart(set.channel);
    }
    // The command carries the descriptor's address, not the checked copy, so the host must keep
    // the descriptor unchanged until the filter's task has read it.
    const uint64_t d = descriptor;
    return Command(kCmdInject, &d, sizeof d, -1) == 0 ? 0 : ~0ull;
}

void CAICamProcZerx2::Inject(const sInjection& set) {
    if (!mInjected) mInjected = new CBufferPoolDynamicDummy("DADivInjected", this, nullptr, false, 0, 16, false);
    CBuffer* b[4] = {};
    // Wraps up to four host planes in one buffer object without copying them. The cache is
    // invalidated first so that the processor reads what the host wrote and not older cached data.
    // A null pool or a failed link gives false.
    const auto link = [&](uint32_t k, const sInjectedPlane* planes, uint32_t n) {
        const void* at[4] = {};
        unsigned long size[4] = {}, stride[4] = {}, payload[4] = {};
        for (uint32_t i = 0; i < n; ++i) {
            at[i] = reinterpret_cast<const void*>(static_cast<uintptr_t>(planes[i].address));
            size[i] = payload[i] = planes[i].bytes, stride[i] = planes[i].stride;
            if (at[i]) ZIV_dcache_invalidate(at[i], planes[i].bytes);
        }
        b[k] = mInjected ? mInjected->BufferLink(planes[0].address, n, at, size, stride, payload) : nullptr;
        return b[k] != nullptr;
    };
    // The slots of b have a fixed meaning: 0 record, 1 aux, 2 luma, 3 chroma. A part that is not
    // given leaves its slot null and is no failure; after a real failure the later links are not
    // tried.
    bool ok = !set.meta.address || InjectRecord(set.meta, &b[0]);
    ok = ok && (!set.aux.address || link(1, &set.aux, 1));
    ok = ok && (!set.luma[0].address || link(2, set.luma, 4));
    ok = ok && (!set.chroma[1].address || link(3, set.chroma, 4));
    CBuffer* out[1] = {};
    if (ok && set.out.address) {
        const void* where[1] = {reinterpret_cast<const void*>(static_cast<uintptr_t>(set.out.address))};
        const unsigned long size[1] = {set.out.bytes}, stride[1] = {0}, payload[1] = {0};
        ok = (out[0] = mInjected->BufferLink(set.out.address, 1, where, size, stride, payload)) != nullptr;
    }
    if (!ok) {
        CLogger::Print("ERR: DADiv inject: no buffer object for the pyramid\n");
        if (out[0]) out[0]->Release(false, false);
        return releaseAll(4, b);
    }
    // The output buffer is offered through this member only while BufferProcessor runs. If it is
    // still set afterwards, nobody took it, and it is released here.
    mInjectedOut = out[0];
    // The windows are recorded before the frame is processed so that they can be found by its
    // frame number. Without a metadata plane there is no record for this frame and the number is
    // 0.
    InjectWindows(set.channel, b[0] ? mInjectedRecord->frameNumber : 0, set.width, set.height);
    uint32_t extra[2] = {};
    const uint16_t wh[2] = {set.width, set.height};
    // Width goes to byte 4 and height to byte 6 of the eight extra bytes; the first four stay 0.
    memcpy(reinterpret_cast<uint8_t*>(extra) + 4, wh, sizeof wh);
    CLogger::Print("DADiv inject: pyramid %ux%u on channel %u\n", set.width, set.height, set.channel);
    BufferProcessor(InputIndexGet(set.channel, 0, 0), 4, b, sizeof extra, extra);
    if (mInjectedOut) mInjectedOut->Release(false, false);  // not used: the channel has its own pool
    mInjectedOut = nullptr;
}

// The pyramid file's frame metadata keeps what the filter reads at fixed
// places (frame number, time stamp, pyramid bit depth and pack type); the
// filter reads the firmware's own frame record, so the injected one is
// copied into such a record (the rest zero), which the buffer links.
namespace {
constexpr uint32_t kInjFrameAt = 4, kInjStampAt = 8, kInjDepthAt = 12851, kInjPackAt = 12852;
// Reads a T at a byte offset, or gives the fallback when the plane is too short. Testing the
// offset first keeps bytes - at from wrapping. In a plane of 12854 bytes the pack type at 12852
// has only two of its four bytes, so 1 is used.
template <typename T>
T injected(const uint8_t* p, uint32_t bytes, uint32_t at, T otherwise) {
    if (at > bytes || sizeof(T) > bytes - at) return otherwise;
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
}  // namespace

// Builds the frame record from the host's plane. One record is reused for each injection and the
// buffer links it directly, so an earlier injected buffer must be finished with before the next
// call overwrites it.
bool CAICamProcZerx2::InjectRecord(const sInjectedPlane& plane, CBuffer** out) {
    if (!mInjectedRecord) mInjectedRecord = new (std::nothrow) sMetaData;
    if (!mInjectedRecord || !mInjected) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(plane.address));
    if (CMMU::instance && CMMU::instance->WireShared(p, plane.bytes, 0, 0, false) != 0) return false;
    ZIV_dcache_invalidate(p, plane.bytes);
    sMetaData& m = *mInjectedRecord;
    memset(&m, 0, sizeof m);
    m.frameNumber = injected<uint32_t>(p, plane.bytes, kInjFrameAt, 0);
    m.timeStamp = injected<uint64_t>(p, plane.bytes, kInjStampAt, 0);
    // A plane too short to hold these two fields counts as 8 bits a sample and pack type 1,
    // whereas a missing frame number or time stamp becomes 0.
    m.pyramidBitDepth = injected<uint8_t>(p, plane.bytes, kInjDepthAt, 8);
    m.pyramidPackType = static_cast<uint8_t>(injected<uint32_t>(p, plane.bytes, kInjPackAt, 1));
    if (CMMU::instance) CMMU::instance->UnwireShared(p, plane.bytes, 0, 0);
    const void* at[1] = {&m};
    unsigned long size[1] = {sizeof m}, stride[1] = {0}, payload[1] = {sizeof m};
    *out = mInjected->BufferLink(reinterpret_cast<uintptr_t>(&m), 1, at, size, stride, payload);
    return *out != nullptr;
}

// An injected pyramid has no capture behind it to record its frame's
// windows. Unless the channel's own flow records them, the frame is its own
// sensor frame and every window and output is the whole of it (the preview
// its full size), so boxes come out in its pixels and fractions.
void CAICamProcZerx2::InjectWindows(uint32_t ch, uint32_t frame, uint32_t width, uint32_t height) {
    CProcWindowService* pw = CProcWindowService::instance;
    // Windows recorded by the channel's own flow are left alone. The flag tells them from earlier
    // injected ones: a first injection finds no sets and records, and a second finds sets but also
    // the flag, so it records again for its own frame. An empty width or height records nothing.
    if (!pw || ch >= kChannels || !width || !height || (pw->Sets(ch) && !mWindowsInjected[ch])) return;
    CProcWindowService::sWindowSet s = {};
    s.frame = frame;
    for (CProcWindowService::sRect& r : s.rects) r = {0, 0, width, height};
    for (CProcWindowService::sSize& z : s.sizes) z = {width, height};
    // Marks each rectangle and size as present, one low bit apiece: a count of 5 would give 0x1F.
    s.rectMask = (1u << CProcWindowService::kRects) - 1, s.sizeMask = (1u << CProcWindowService::kSizes) - 1;
    s.valid = s.record = true;
    pw->ProcWindowSet(ch, s);
    mWindowsInjected[ch] = true;
}
