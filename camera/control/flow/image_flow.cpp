/*
 * Builds, connects and takes apart the pipes and buffer pools of each channel's control loop.
 * ChannelSetupCommon fills two tables in the channel's descriptor, one of pools and one of pipes,
 * each indexed by filter group and slot. Bind3AControlLoop then hands the entries to the filters,
 * giving the same pipe to its producer and its consumer. Unbind3AControlLoop only takes them off
 * the filters again and belongs before ChannelTearDownCommon, which deletes them. The filter
 * handles have to be in the descriptor before setup, since several pools are made only for a
 * filter that is present.
 */
#include "camera/control/flow/image_flow.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"

_ruz_mutex* CImageFlow::mutex = nullptr;
int32_t CImageFlow::channelSetupCnt = 0;
int32_t CImageFlow::fdActiveCnt = 0;
CBufferPool* CImageFlow::fdMapPool = nullptr;
void* CImageFlow::pFDMapMem = nullptr;

namespace {

// Teardown walks this table and setup walks kSetupOrder, so both must list the same eleven groups.
// A group found only in the setup table would never have its pools and pipes freed.
constexpr uint32_t kOrder[] = {FILTER_DPC,       FILTER_LTM,        FILTER_TONECURVE, FILTER_LSC,
                               FILTER_DEPTHHIST, FILTER_AWB,        FILTER_AF,        FILTER_AE,
                               FILTER_IC,        FILTER_FRAMEVAULT, FILTER_PDAF};
constexpr uint32_t kSetupOrder[] = {FILTER_IC,  FILTER_LSC,        FILTER_DEPTHHIST, FILTER_AE,
                                    FILTER_AF,  FILTER_AWB,        FILTER_LTM,       FILTER_TONECURVE,
                                    FILTER_DPC, FILTER_FRAMEVAULT, FILTER_PDAF};
// These are the capture filter's slot counts, not the table's group sizes; pipeAt and poolAt turn
// a slot beyond the group's size into null.
constexpr uint32_t kIcInputs = 13, kIcOutputs = 16, kIcPools = 14;
constexpr unsigned long kLocalRawBuffers = 29, kIcMetaBuffers = 30, kIcMetaBytes = 13032;
constexpr unsigned long kAeFlashBytes = 9384, kAeBytes = 8448, kAwbBytes = 1024, kAfBytes = 2248, kAfDepthBytes = 156;
constexpr unsigned long kLscBuffers = 7, kLscBytes = 157120, kDhpBytes = 256, kToneCurveBytes = 4644;
constexpr unsigned long kLtmBuffers = 12, kLtmBytes = 68608, kPdafBytes = 30256, kDpcBytes = 4136;
constexpr size_t kInfoBytes = 512;  // room for any capture information record

// The defect-correction settings size by chip: chips 6 to 8 carry none.
unsigned long dpcBytes() {
    const uint32_t chip = ChipIDGet();
    // Chips 5 and 9 to 14 give 4136 bytes. Other numbers, such as 4 or 15, give 0 like chips 6 to
    // 8, and CreateCommonPools then still makes the pool, with a buffer size of 0.
    return chip == 5 || (chip >= 9 && chip <= 14) ? kDpcBytes : 0;
}

// Lets Info print a missing filter as "-" instead of calling Name on a null pointer.
const char* nameOf(const CObject* o) { return o ? o->Name() : "-"; }

// The capture filter's channel is counted from its own first channel.
unsigned long icChannel(const CICBase* ic, uint64_t ch) {
    // With a first channel of 2, flow channel 3 becomes capture channel 1. A channel below the
    // first becomes 0, where the plain unsigned subtraction would wrap to a huge number.
    return ch >= ic->FirstChannel() ? static_cast<unsigned long>(ch - ic->FirstChannel()) : 0;
}

// Makes a pool of one plane per buffer. The constructor is given the addresses of this call's own
// size, alignment and stride, which are valid only until the function returns.
CBufferPool* staticPool(const char* name, CObject* parent, unsigned long count, unsigned long size,
                        unsigned long alignment) {
    const unsigned long stride = 0;
    return new CBufferPoolStatic(name, parent, count, 1, &size, &alignment, &stride);
}

// Raw storage lent to the capture filter under its own record types. Callers zero it first and
// then read fields by byte offset, so a change in the layout of those records has to be followed
// in the offsets used here.
struct alignas(8) sInfoRecord {
    uint8_t bytes[kInfoBytes];
};

}  // namespace

CImageFlow::CImageFlow(const char* name, CObject* parent, int priority, CBufferPoolDynamicManager* manager,
                       uint64_t channels)
    : CObject(name, parent), mPoolManager(manager), mChannels(channels), mPriority(priority) {
    char n[kObjectNameBytes];
    mSink = new CSyncSink(NameAppend(n, "Sink"), this, priority, channels, 1, kSinkInputsPerChannel, manager);
    // The descriptors have to start zeroed: a null handle or table means "absent" to setup,
    // binding and teardown alike.
    chDescr = static_cast<sImageFlowChDescr*>(_ruzCalloc(channels, sizeof(sImageFlowChDescr)));
    // With a count of zero, a loop over the channels such as the one in Info never reaches the
    // null array.
    if (!chDescr) mChannels = 0;
    if (!mutex && CResourcePool::instance) mutex = CResourcePool::instance->Acquire();
}

// The channels are not torn down here. Freeing the descriptors loses the table pointers, so
// ChannelTearDownCommon has to have run for each channel that was set up.
CImageFlow::~CImageFlow() {
    delete mFrameVault;
    delete mSink;
    if (channelSetupCnt == 0 && mutex && CResourcePool::instance) CResourcePool::instance->Return(mutex);
    _ruzFree(chDescr);
}

const char* CImageFlow::PipeName(char* buf, const char* pipe, uint64_t ch) const {
    return NameAppend(buf, pipe, static_cast<int>(ch));
}

// The pipe's parent is the flow, but its lifetime follows the table slot the caller stores it in:
// ChannelTearDownCommon deletes it from there.
CPipe* CImageFlow::NewPipe(const char* name, uint64_t ch, int depth) {
    char n[kObjectNameBytes];
    return new CPipe(PipeName(n, name, ch), this, depth);
}

void CImageFlow::ChannelSetupCommon(uint64_t ch, uint64_t depth, bool extraToneCurveBuffer) {
    sImageFlowChDescr* r = Ch(ch);
    // The two outer tables must already be in place; without them setup returns silently and the
    // channel has no pipes or pools. Setup overwrites the group arrays, so a channel set up before
    // needs its teardown first.
    if (!r || !r->pool || !r->pipe) return;
    r->pipeDepth = static_cast<uint32_t>(depth);
    r->constantTwo = 2;
    r->bStreaming = r->bGeneralProcess = 0;
    r->bFDActive = r->clearedAtSetup = r->bDADivBound = 0;
    r->bFDAllowed = 1;
    r->bCommonHRBuffer = r->bCommonFEPBuffer = 0;
    for (uint32_t g : kSetupOrder) {
        // A group whose array could not be allocated stays null. The creating, binding and
        // teardown code tests for that and passes over the group, so setup itself reports no
        // failure.
        r->pool[g] = static_cast<CBufferPool**>(_ruzCalloc(kFlowPoolGroupSize[g], sizeof(CBufferPool*)));
        r->pipe[g] = static_cast<CPipe**>(_ruzCalloc(kFlowPipeGroupSize[g], sizeof(CPipe*)));
    }
    CreateCommonPipes(ch);
    CreateCommonPools(ch, extraToneCurveBuffer);
}

void CImageFlow::CreateCommonPipes(uint64_t ch) {
    sImageFlowChDescr& r = chDescr[ch];
    CPipe*** p = r.pipe;
    const int d = static_cast<int>(r.pipeDepth);
    struct sPipe {
        uint32_t group, index;
        const char* name;
        int depth;  // 0: the channel's depth
    };
    // With a channel depth of 8, "AE2IC" gets depth 8 while "ICLSCOut" keeps its 1. The loop below
    // checks only that the group exists, so each index here must lie below that group's
    // kFlowPipeGroupSize.
    static constexpr sPipe kPipes[] = {
        {5, 1, "FrameVaultSink", 5}, {5, 5, "FrameVaultPDE", 2},  {5, 0, "FrameVaultOut", 16}, {0, 0, "ICOut", 0},
        {0, 4, "ICLSCOut", 1},       {0, 9, "ICDHPOut", 1},       {0, 6, "ICFESOut", 1},       {1, 0, "AE2IC", 0},
        {2, 0, "AF2IC", 0},          {2, 1, "AF2LC", 0},          {3, 0, "AWB2IC", 0},         {3, 1, "AWB2Algo", 0},
        {8, 0, "ltmOut", 0},         {7, 0, "dpcSettingsOut", 0}, {6, 0, "gammaOut", 0},       {6, 1, "hdrOut", 0},
        {4, 0, "LSCOut", 1},         {10, 0, "DHPOut", 1},
    };
    for (const sPipe& e : kPipes)
        if (p[e.group]) p[e.group][e.index] = NewPipe(e.name, ch, e.depth ? e.depth : d);
    if (mPdaf && p[FILTER_PDAF]) {
        // Pipe 0 joins output 0 of mPdaf to input 2 of hAF once Bind3AControlLoop runs. Slot 1
        // gets no pipe, and its output is unbound at once so that no earlier binding outlasts
        // setup.
        p[FILTER_PDAF][0] = NewPipe("ICPDAFToCAF", ch, d);
        p[FILTER_PDAF][1] = nullptr;
        mPdaf->BindOutput(ch, 0, 1, nullptr);
        p[FILTER_PDAF][2] = NewPipe("PDAFSpotDefocusToDepthProc", ch, d);
    }
}

void CImageFlow::CreateCommonPools(uint64_t ch, bool extraToneCurveBuffer) {
    sImageFlowChDescr& r = chDescr[ch];
    CBufferPool*** q = r.pool;
    const unsigned long d = r.pipeDepth;
    const int c = static_cast<int>(ch);
    char n[kObjectNameBytes];
    // Only the pool names depend on the capture filter: without one they are built from the flow's
    // name, and the pools are made all the same.
    const CObject* icName = r.hIC ? static_cast<const CObject*>(r.hIC) : this;
    if (q[FILTER_IC]) {
        // rawAlignment is copied at this point, so it must have its final value before setup;
        // changing it later does not alter this copy.
        const unsigned long size = 0, alignment = rawAlignment, stride = 0;
        q[FILTER_IC][1] = new CBufferPoolDiscrete(icName->NameAppend(n, "LocalRaw"), this, kLocalRawBuffers, 1, &size,
                                                  &alignment, &stride);
        q[FILTER_IC][12] = new CBufferPoolDiscrete(icName->NameAppend(n, "LocalOptimizedRaw"), this, kLocalRawBuffers,
                                                   1, &size, &alignment, &stride);
        q[FILTER_IC][5] = staticPool(icName->NameAppend(n, "ICMeta"), this, kIcMetaBuffers, kIcMetaBytes, 64);
    }
    if (r.hAE && q[FILTER_AE]) {
        sInfoRecord hw = {};
        bool flash = false;
        if (r.hIC && r.hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(&hw), false) == 0) {
            uint32_t word = 0;
            memcpy(&word, hw.bytes + 120, sizeof word);
            // The larger buffer needs byte 24 set and either channel 2 or a word of 1 at offset
            // 120. With byte 24 set and the word 0, channel 2 gets 9384 bytes and channel 0 gets
            // 8448; a failed HwInfoGet also leaves 8448.
            flash = hw.bytes[24] != 0 && (ch == 2 || word == 1);
        }
        q[FILTER_AE][0] =
            staticPool(r.hAE->NameAppend(n, 0, "AEFLASHDATA"), this, d, flash ? kAeFlashBytes : kAeBytes, 8);
    }
    // This pool has four buffers more than the pipes are deep: a depth of 8 gives 12.
    if (r.hAWB && q[FILTER_AWB])
        q[FILTER_AWB][0] = staticPool(r.hAWB->NameAppend(n, 0, "AWBMETADATA1"), this, d + 4, kAwbBytes, 8);
    if (r.hAF && q[FILTER_AF]) {
        q[FILTER_AF][0] = staticPool(r.hAF->NameAppend(n, 0, "AFMETADATA"), this, d, kAfBytes, 8);
        q[FILTER_AF][1] = staticPool(r.hAF->NameAppend(n, 1, "AFDEPTHPROCDATA"), this, d, kAfDepthBytes, 8);
    }
    if (r.hLSC && q[FILTER_LSC])
        q[FILTER_LSC][0] = staticPool(r.hLSC->NameAppend(n, 0, "LSCPool"), this, kLscBuffers, kLscBytes, 64);
    // Unlike its neighbours, this single-buffer pool does not depend on its filter's handle, only
    // on the group's array.
    if (q[FILTER_DEPTHHIST]) q[FILTER_DEPTHHIST][0] = staticPool("DHPPool", this, 1, kDhpBytes, 8);
    // The extra buffer goes to the LTM pool below as well. At a depth of 8 this pool grows from 8
    // to 9, while the LTM pool, whose count does not follow the depth, grows from 12 to 13.
    if (r.hToneCurve && q[FILTER_TONECURVE])
        q[FILTER_TONECURVE][0] = staticPool(r.hToneCurve->NameAppend(n, c, "ToneCurvePool"), this,
                                            d + (extraToneCurveBuffer ? 1 : 0), kToneCurveBytes, 8);
    if (r.hLTM && q[FILTER_LTM])
        q[FILTER_LTM][0] = staticPool(r.hLTM->NameAppend(n, c, "ltmPool"), this,
                                      kLtmBuffers + (extraToneCurveBuffer ? 1 : 0), kLtmBytes, 64);
    if (r.hDPC && q[FILTER_DPC])
        q[FILTER_DPC][0] = staticPool(r.hDPC->NameAppend(n, c, "DpcPool"), this, d, dpcBytes(), 64);
    if (mPdaf && q[FILTER_PDAF])
        q[FILTER_PDAF][0] = staticPool(mPdaf->NameAppend(n, 0, "PDAFMetadata"), this, d, kPdafBytes, 8);
}

// Slots and group pointers are set to null as they are freed, so a second call finds nothing to
// delete. The outer tables themselves are not freed here.
void CImageFlow::ChannelTearDownCommon(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return;
    if (r->pool)
        for (uint32_t g : kOrder) {
            if (!r->pool[g]) continue;
            for (uint32_t i = 0; i < kFlowPoolGroupSize[g]; ++i) {
                delete r->pool[g][i];
                r->pool[g][i] = nullptr;
            }
            _ruzFree(r->pool[g]);
            r->pool[g] = nullptr;
        }
    if (r->pipe)
        for (uint32_t g : kOrder) {
            if (!r->pipe[g]) continue;
            for (uint32_t i = 0; i < kFlowPipeGroupSize[g]; ++i) {
                delete r->pipe[g][i];
                r->pipe[g][i] = nullptr;
            }
            _ruzFree(r->pipe[g]);
            r->pipe[g] = nullptr;
        }
}

// ---- the 3A control loop

namespace {

// Null stands for a missing table, group or slot, which lets the binding loops run over a filter's
// full slot range; an empty slot simply binds null.
CPipe* pipeAt(const sImageFlowChDescr& r, uint32_t g, uint32_t i) {
    return r.pipe && r.pipe[g] && i < kFlowPipeGroupSize[g] ? r.pipe[g][i] : nullptr;
}
CBufferPool* poolAt(const sImageFlowChDescr& r, uint32_t g, uint32_t i) {
    return r.pool && r.pool[g] && i < kFlowPoolGroupSize[g] ? r.pool[g][i] : nullptr;
}

}  // namespace

void CImageFlow::BindCapture3A(uint64_t ch) {
    const sImageFlowChDescr& r = chDescr[ch];
    if (CICBase* ic = r.hIC) {
        const unsigned long c = icChannel(ic, ch);
        // These inputs are the return half of the loop: the pipe in slot 0 of the AE group, bound
        // here as input 0, is also output 0 of hAE in Bind3AControlLoop. Input 3 is left alone
        // because BindInput supplies it.
        ic->BindInput(c, 0, 0, pipeAt(r, FILTER_AE, 0));
        ic->BindInput(c, 0, 1, pipeAt(r, FILTER_AF, 0));
        ic->BindInput(c, 0, 2, pipeAt(r, FILTER_AWB, 0));
        ic->BindInput(c, 0, 4, pipeAt(r, FILTER_LSC, 0));
        ic->BindInput(c, 0, 11, pipeAt(r, FILTER_DEPTHHIST, 0));
        // Empty slots bind as null, so the pools that BindDynamicBufferPool places in slots 0, 6,
        // 11 and 13 have to be in the table before this loop runs.
        for (uint32_t k = 0; k < kIcPools; ++k) ic->BindBufferPool(c, 0, k, poolAt(r, FILTER_IC, k));
        for (uint32_t k = 0; k < kIcOutputs; ++k) ic->BindOutput(c, 0, k, pipeAt(r, FILTER_IC, k));
    }
    // Capture output 4 feeds this filter, whose own output returns as capture input 4. The depth
    // histogram branch below does the same with output 9 and input 11.
    if (r.hLSC) {
        r.hLSC->BindBufferPool(0, poolAt(r, FILTER_LSC, 0));
        r.hLSC->BindOutput(0, pipeAt(r, FILTER_LSC, 0));
        r.hLSC->BindInput(0, pipeAt(r, FILTER_IC, 4));
    }
    if (r.hDepthHist) {
        r.hDepthHist->BindBufferPool(0, poolAt(r, FILTER_DEPTHHIST, 0));
        r.hDepthHist->BindOutput(0, pipeAt(r, FILTER_DEPTHHIST, 0));
        r.hDepthHist->BindInput(0, pipeAt(r, FILTER_IC, 9));
    }
    if (mPdaf) {
        mPdaf->BindBufferPool(ch, 0, 0, poolAt(r, FILTER_PDAF, 0));
        for (uint32_t k = 0; k < 3; ++k) mPdaf->BindOutput(ch, 0, k, pipeAt(r, FILTER_PDAF, k));
    }
}

// Absent filters are skipped and the results of the single binds are not collected, so 0 means
// only that the channel exists.
int CImageFlow::Bind3AControlLoop(uint64_t ch) {
    if (!Ch(ch)) return -1;
    BindCapture3A(ch);
    const sImageFlowChDescr& r = chDescr[ch];
    if (r.hAE) r.hAE->BindBufferPool(ch, 0, 0, poolAt(r, FILTER_AE, 0));
    if (r.hAF) {
        r.hAF->BindBufferPool(ch, 0, 0, poolAt(r, FILTER_AF, 0));
        r.hAF->BindBufferPool(ch, 0, 1, poolAt(r, FILTER_AF, 1));
    }
    if (r.hAWB) {
        r.hAWB->BindBufferPool(ch, 0, 0, poolAt(r, FILTER_AWB, 0));
        r.hAWB->BindBufferPool(ch, 0, 1, poolAt(r, FILTER_AWB, 1));
    }
    if (r.hAF) r.hAF->BindInput(ch, 0, 2, pipeAt(r, FILTER_PDAF, 0));
    if (r.hAE) r.hAE->BindOutput(ch, 0, 0, pipeAt(r, FILTER_AE, 0));
    // Only pipes that exist are bound here, so an output of hAF with an empty slot is not
    // overwritten with null, as happens in the capture filter's output loop.
    if (r.hAF)
        for (uint32_t k = 0; k < kFlowPipeGroupSize[FILTER_AF]; ++k)
            if (CPipe* p = pipeAt(r, FILTER_AF, k)) r.hAF->BindOutput(ch, 0, k, p);
    if (r.hAWB) {
        r.hAWB->BindOutput(ch, 0, 0, pipeAt(r, FILTER_AWB, 0));
        r.hAWB->BindOutput(ch, 0, 1, pipeAt(r, FILTER_AWB, 1));
    }
    return 0;
}

int CImageFlow::Unbind3AControlLoop(uint64_t ch) {
    const sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    if (CICBase* ic = r->hIC) {
        const unsigned long c = icChannel(ic, ch);
        // All thirteen inputs are cleared, not just the five that BindCapture3A sets, so the pipe
        // from BindInput goes too. The output loop likewise drops the notification pipe on output
        // 3; both must be bound again afterwards.
        for (uint32_t k = 0; k < kIcInputs; ++k) ic->BindInput(c, 0, k, nullptr);
        for (uint32_t k = 0; k < kIcPools; ++k) ic->BindBufferPool(c, 0, k, nullptr);
        for (uint32_t k = 0; k < kIcOutputs; ++k) ic->BindOutput(c, 0, k, nullptr);
    }
    if (mPdaf)
        for (uint32_t k = 0; k < 3; ++k) mPdaf->BindInput(ch, 0, k, nullptr);
    if (r->hLSC) r->hLSC->BindInput(0, nullptr);
    if (mPdaf) mPdaf->BindBufferPool(ch, 0, 0, nullptr);
    if (r->hLSC) r->hLSC->BindBufferPool(0, nullptr);
    if (mPdaf)
        for (uint32_t k = 0; k < 3; ++k) mPdaf->BindOutput(ch, 0, k, nullptr);
    if (r->hLSC) r->hLSC->BindOutput(0, nullptr);
    if (r->hDepthHist) {
        r->hDepthHist->BindBufferPool(0, nullptr);
        r->hDepthHist->BindInput(0, nullptr);
        r->hDepthHist->BindOutput(0, nullptr);
    }
    // The counts for these filters are wider than what Bind3AControlLoop connects, which is no
    // input of hAE and only input 2 of hAF, so inputs bound elsewhere are dropped as well.
    if (r->hAE)
        for (uint32_t k = 0; k < 5; ++k) r->hAE->BindInput(ch, 0, k, nullptr);
    if (r->hAF)
        for (uint32_t k = 0; k < 7; ++k) r->hAF->BindInput(ch, 0, k, nullptr);
    if (r->hAWB)
        for (uint32_t k = 0; k < 2; ++k) r->hAWB->BindInput(ch, 0, k, nullptr);
    if (r->hAE) r->hAE->BindBufferPool(ch, 0, 0, nullptr);
    if (r->hAF)
        for (uint32_t k = 0; k < 2; ++k) r->hAF->BindBufferPool(ch, 0, k, nullptr);
    if (r->hAWB)
        for (uint32_t k = 0; k < 2; ++k) r->hAWB->BindBufferPool(ch, 0, k, nullptr);
    if (r->hAE) r->hAE->BindOutput(ch, 0, 0, nullptr);
    if (r->hAF)
        for (uint32_t k = 0; k < 5; ++k) r->hAF->BindOutput(ch, 0, k, nullptr);
    if (r->hAWB)
        for (uint32_t k = 0; k < 2; ++k) r->hAWB->BindOutput(ch, 0, k, nullptr);
    return 0;
}

// ---- inputs, host pools, switches

int CImageFlow::BindInput(uint64_t ch, uint32_t input, CPipe* pipe) {
    const sImageFlowChDescr* r = Ch(ch);
    // An input of another kind, or a channel without a capture filter, is ignored and still
    // answered with 0, whereas BindNotificationChannel answers -1 when the filter is missing.
    if (input != IMAGEFLOW_INPUT_IC || !r || !r->hIC) return 0;
    return r->hIC->BindInput(icChannel(r->hIC, ch), 0, 3, pipe);
}

int CImageFlow::BindNotificationChannel(uint64_t ch, CPipe* pipe) {
    const sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->hIC) return -1;
    // Bind this after Bind3AControlLoop, which binds all sixteen capture outputs from the table
    // and so replaces output 3. The notification pipe is not stored in the table, and teardown
    // does not delete it.
    return r->hIC->BindOutput(icChannel(r->hIC, ch), 0, 3, pipe);
}

// Only the table changes here; the filters see the pool at the next Bind3AControlLoop. Teardown
// deletes the pools it finds in the table, so a caller that keeps ownership has to put null back
// under the same id first.
int CImageFlow::BindDynamicBufferPool(uint64_t ch, CImageFlowDynamicPooID id, CBufferPool* pool) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->pool) return 0;
    auto put = [&](uint32_t g, uint32_t i) {
        if (r->pool[g]) r->pool[g][i] = pool;
    };
    switch (id) {
        case 0: put(FILTER_IC, 6); break;
        case 3: put(FILTER_IC, 0); break;
        // One host pool serves two groups, so a single call with null clears both slots.
        case 8:
            put(FILTER_FRAMEVAULT, 0);
            put(FILTER_IC, 11);
            break;
        case 31: put(FILTER_IC, 13); break;
        default: break;
    }
    return 0;
}

void CImageFlow::MotionCaputreInputInfoGet(CBufferPool** pool, CPipe** pipe) {
    // Nothing is written unless both pointers are given, and the answer is then null for both.
    if (pool && pipe) *pool = nullptr, *pipe = nullptr;
}

void CImageFlow::EnableCommonHRBuffer(uint64_t ch, bool on) {
    if (Ch(ch)) Ch(ch)->bCommonHRBuffer = on;
}
void CImageFlow::EnableCommonFEPBuffer(uint64_t ch, bool on) {
    if (Ch(ch)) Ch(ch)->bCommonFEPBuffer = on;
}
void CImageFlow::EnableRegistration(uint64_t ch, eRegistrationMode mode) {
    // ChannelSetupCommon does not touch the mode, so it lasts through a new setup until Reset
    // returns it to 0.
    if (Ch(ch)) Ch(ch)->registrationMode = mode;
}

int CImageFlow::GetSensorInfo(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    if (!r->hIC) {
        r->sensorWord = 0;
        r->sensorA = r->sensorB = r->sensorC = r->sensorD = 0;
        return -1;
    }
    sInfoRecord info = {};
    const uint32_t result = r->hIC->SensorInfoGet(ch, reinterpret_cast<sCICSensorInfo*>(&info));
    // The record was zeroed beforehand, so fields the capture filter does not fill read as 0. The
    // copy is made even when the call fails, and the caller learns of that from the returned
    // result. Byte 9 goes to sensorB and byte 8 to sensorC.
    memcpy(&r->sensorWord, info.bytes + 12, sizeof r->sensorWord);
    r->sensorA = info.bytes[0];
    r->sensorB = info.bytes[9];
    r->sensorC = info.bytes[8];
    r->sensorD = info.bytes[16];
    return static_cast<int>(result);
}

int CImageFlow::Reset(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    // A running general process is stopped before any filter is reset. The capture filter, hAF,
    // hLSC and the two tables are not touched by this method.
    if (r->bGeneralProcess) GeneralProcessStop(ch);
    if (r->hAE) r->hAE->Reset(ch, true);
    if (mFrameVault) mFrameVault->Reset(ch);
    if (mAlgoControl) mAlgoControl->Reset(ch);
    r->registrationMode = 0;
    if (r->hLTM) r->hLTM->Reset(ch, true);
    if (r->hAWB) r->hAWB->Reset(ch, true);
    return 0;
}

void CImageFlow::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  Channels = %d\n", static_cast<int>(mChannels));
    out("  SINK = %p, [%s]\n", static_cast<const void*>(mSink), nameOf(mSink));
    for (uint64_t ch = 0; ch < mChannels; ++ch) {
        const sImageFlowChDescr& r = chDescr[ch];
        out("  Channel %d:\n", static_cast<int>(ch));
        out("    IC = %p, [%s]\n", static_cast<const void*>(r.hIC), nameOf(r.hIC));
        out("    AE = %p, [%s]\n", static_cast<const void*>(r.hAE), nameOf(r.hAE));
        out("    AF = %p, [%s]\n", static_cast<const void*>(r.hAF), nameOf(r.hAF));
        out("    AWB = %p, [%s]\n", static_cast<const void*>(r.hAWB), nameOf(r.hAWB));
    }
}
