// The visual-inertial filter's object: its facade and commands, the engine
// resources of the first enable, and a frame's actions.
#include "camera/algorithms/vio/vio_filter.h"

#include <string.h>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/operation.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/status.h"

using namespace vio;

namespace {

constexpr uint32_t kTagGl = 0x474C0000, kTagPmem = 0x504D454D;  // 'GL', 'PMEM'
constexpr uint32_t kConfigAt = 16, kConfigBytes = sizeof(sCIspGeneralProcessGCPrimConf_VadoruResKey);
// Stands in for a buffer record whose format is zero.
constexpr uint16_t kFormat16 = 4;
constexpr uint32_t kExtraLevelAt = 8;

uint32_t Word(const uint8_t* p, uint32_t at) { return camera_bytes::Arg<uint32_t>(p, at); }
uint16_t Half(const uint8_t* p, uint32_t at) { return camera_bytes::Arg<uint16_t>(p, at); }

}  // namespace

// ---- the base: the facade ----

CVioProc::CVioProc(const char* name, CObject* parent, int priority, uint32_t unused, unsigned long channels,
                   unsigned long inputs, unsigned long outputs, unsigned long pools)
    : CMultiFilter(name, parent, priority, channels, 1, inputs, channels, 1, outputs, pools), mUnused(unused) {
    // The lock is borrowed from the shared pool and stays null when there is no pool; the
    // destructor hands it back.
    mLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
}

CVioProc::~CVioProc() {
    if (mLock && CResourcePool::instance) CResourcePool::instance->Return(mLock);
}

int CVioProc::Post(uint32_t opcode, const sPayload& p) {
    // Held for the whole exchange, so callers take turns and each command gets its own sequence
    // number.
    CScopedLock lock(mLock);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mSequence++, static_cast<int32_t>(opcode), sizeof p, &p)) return -1;
    if (Cmd(&cmd, -1) != 0) return -1;
    int32_t result;
    // The answer is read from the message's payload, where CmdProcessor writes it, because p
    // itself is never changed. A command that could not be sent gives -1, the same value as an
    // unknown channel.
    memcpy(&result, cmd.msg.CmdPayload() + offsetof(sPayload, result), sizeof result);
    return result;
}

int CVioProc::SetConfig(uint64_t channel, uint32_t type, const uint8_t* data, uint32_t size) {
    // Only the pointer travels, not the list's bytes, so the host's data must stay valid until
    // this returns; CVioLists::Set makes the copy.
    return Post(kOpConfig, {channel, type, size, 0, 0, data, 0});
}

int CVioProc::SetParameters(uint64_t channel, uint32_t frameRate, uint32_t thresh) {
    // A value of -1 for either one leaves the stored one as it is.
    return Post(kOpParameters, {channel, 0, 0, frameRate, thresh, nullptr, 0});
}

int CVioProc::PropertyWrite(uint64_t channel, uint32_t id, uint32_t value) {
    // The id travels in the type field and the value in the first parameter; the command is
    // accepted and changes nothing.
    return Post(kOpProperty, {channel, id, 0, value, 0, nullptr, 0});
}

// ---- the filter ----

CVioProcRidez::CVioProcRidez(const char* name, CObject* parent, int priority, uint32_t unused, unsigned long channels)
    : CVioProc(name, parent, priority, unused, channels < kOutputs ? channels : kOutputs, 1, 1, 1) {
    // Setup runs only once the task has been spawned; after a failure the constructor leaves
    // without it.
    if (Spawn(kStackWords, 0, nullptr, true) != 0) {
        RUZ_ERR(__FILE__, "%s: %s: Initalize failed!\n", Name(), "CVioProcRidez");
        return;
    }
    Setup();
}

CVioProcRidez::~CVioProcRidez() {
    // Frames must have ended before the operations and their register memory go, so the resources
    // come last. They are still up here if an output was never disabled.
    Stop();
    TearDown();
    if (mResources) PostDeInit();
}

bool CVioProcRidez::Error() const { return DbgLevel() >= kDbgLevelError; }

void CVioProcRidez::Info() const {
    CMultiFilter::Info();
    // Frames counts each one that was enabled and had both buffers, including those dropped later
    // for a missing list, size or output buffer. Operations run counts successes only.
    CLogger::Print("  VIO: initialised %u, frames %u, operations run %u\n", mResources, mFrames, mRuns);
    // The last three are sums over the frames that reached the end of BufferProcessor, not values
    // for one frame.
    CLogger::Print("  VIO: first %llu, last %llu, preparation %llu, operations %llu, output %llu\n", mFirstTime,
                   mLastTime, mPrepTime, mOpsTime, mOutTime);
    for (uint32_t ch = 0; ch < kOutputs; ++ch)
        if (mEnables.enable[ch] || mOut[ch].sizes.blob)
            CLogger::Print("  CH %u: enable %u, blob %u, reserve %u, dump %u, lists %u/%u, frameRate %d thresh %d\n",
                           ch, mEnables.enable[ch], mOut[ch].sizes.blob, mOut[ch].sizes.reserve, mOut[ch].sizes.dump,
                           mOut[ch].lists.Size(CVioLists::kOperations), mOut[ch].lists.Size(CVioLists::kActions),
                           static_cast<int>(mOut[ch].frameRate), static_cast<int>(mOut[ch].thresh));
}

// The size is written directly, without a command. Sizes should be set before the action list,
// which is checked against blob plus reserve as they are at that moment: with both at zero, each
// offset placement is refused.
int CVioProcRidez::SetBlobSize(uint64_t ch, uint32_t size) {
    if (ch >= kOutputs) return -1;
    vio::SetBlobSize(mOut[ch].sizes, size);
    return 0;
}

int CVioProcRidez::SetReserveSize(uint64_t ch, uint32_t reserve, uint32_t dump) {
    if (ch >= kOutputs) return -1;
    vio::SetReserveSize(mOut[ch].sizes, reserve, dump);
    return 0;
}

uint32_t CVioProcRidez::GetOutputSize(uint64_t ch) { return ch < kOutputs ? OutputSize(mOut[ch].sizes) : 0; }

// The resources change on the task, between frames: a frame never runs
// on operations being deleted.
int CVioProcRidez::SetEnable(uint64_t ch, uint32_t value) {
    // The enable itself takes effect here at once; only the first enable and the last disable go
    // on to the task, with the step in the type field.
    const int step = vio::SetEnable(mEnables, ch, value);
    if (step == kStepRefused) return -1;
    if (step == kStepNone) return 0;
    return Post(kOpResources, {ch, static_cast<uint32_t>(step), 0, 0, 0, nullptr, 0});
}

void CVioProcRidez::PostInit() {
    for (CIspOperationRuntimeResourceRidez*& r : mRt) {
        r = new CIspOperationRuntimeResourceRidez;
        if (r) r->Acquire(&CIspOperationResKeyRidez::ISRKeyProcDone);
    }
    mPio = CIspOperationResKeyRidez::GetPIOMemroySize(nullptr, nullptr);
    mPmem = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(3 * mPio, kTagPmem));
    // One block of mPio bytes for each operation: global operations use the first 256, by their
    // place in the list, and local ones start at block 256.
    mGl = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(512 * mPio, kTagGl));
    // Null slots mark operations not built yet; UpdateGlobalOps and LocalOp create them on first
    // use.
    memset(mGlobal, 0, sizeof mGlobal);
    memset(mLocal, 0, sizeof mLocal);
    mResources = true;
}

void CVioProcRidez::PostDeInit() {
    for (CIspOperationRuntimeResourceRidez*& r : mRt) {
        delete r;
        r = nullptr;
    }
    // The operations were built on addresses inside mGl, so they are deleted before that memory is
    // freed.
    for (uint32_t i = 0; i < kPoolSlots; ++i) {
        delete mGlobal[i], delete mLocal[i];
        mGlobal[i] = mLocal[i] = nullptr;
    }
    if (mPmem && CSharedMemory::instance) CSharedMemory::instance->Free(mPmem);
    if (mGl && CSharedMemory::instance) CSharedMemory::instance->Free(mGl);
    mPmem = mGl = nullptr;
    mResources = false;
}

// ---- commands ----

int CVioProcRidez::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* payload) {
    if (!payload || length < sizeof(sPayload)) return -1;
    // Worked on as a copy; only the result is written back to the payload.
    sPayload p;
    memcpy(&p, payload, sizeof p);
    p.result = 0;
    const bool known = p.channel < kOutputs;
    switch (id) {
        case kOpConfig:
            if (!known) p.result = -1;
            else if (p.data || !p.size) {
                sOutput& o = mOut[p.channel];
                // The room leaves out the dump, which BufferProcessor fills with the input plane's
                // copy.
                p.result = o.lists.Set(p.channel, p.type, p.data, p.size, o.sizes.blob + o.sizes.reserve);
            }
            break;
        case kOpParameters:
            if (!known) {
                p.result = -1;
                break;
            }
            if (static_cast<int32_t>(p.a) != -1) mOut[p.channel].frameRate = static_cast<int32_t>(p.a);
            if (static_cast<int32_t>(p.b) != -1) mOut[p.channel].thresh = static_cast<int32_t>(p.b);
            break;
        case kOpProperty: break;
        case kOpResources:
            // The mResources test makes a repeated step harmless: nothing is built twice or freed
            // twice.
            if (p.type == kStepInit && !mResources) PostInit();
            else if (p.type == kStepDeInit && mResources) PostDeInit();
            break;
        default: p.result = -1; break;
    }
    // Post reads the outcome from here. The return value only says that the command was handled,
    // so a refused list still returns 0.
    memcpy(static_cast<uint8_t*>(payload) + offsetof(sPayload, result), &p.result, sizeof p.result);
    return 0;
}

// ---- a frame ----

void CVioProcRidez::Release(unsigned long count, CBuffer** buffers) {
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

bool CVioProcRidez::UpdateGlobalOps(uint32_t ch) {
    const uint8_t* list = mOut[ch].lists.List(CVioLists::kOperations);
    const uint32_t size = mOut[ch].lists.Size(CVioLists::kOperations);
    // Gives 0 when no list is held, and the loop is skipped.
    const uint32_t n = ListCount(list, size);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = ListEntry(list, i);
        const uint32_t pool = Word(list + at, 0), kind = Word(list + at, 4);
        // Entries without a pool slot are local ones, left for LocalOp. The limit on i keeps a
        // global operation's register block within the first 256.
        if (kind != kKindResKey || pool == kNoPool || pool >= kPoolSlots || i >= 256) continue;
        // The entry with its override, its configuration whole (zeros past the list).
        memset(mEntry, 0, sizeof mEntry);
        // The accepted list guarantees that the entry starts inside it, so size - at cannot wrap.
        const uint32_t room = size - at < sizeof mEntry ? size - at : sizeof mEntry;
        memcpy(mEntry, list + at, room);
        // The override goes into the scratch copy, so the held list keeps its own thresholds and a
        // new value counts from the next frame.
        ApplyThreshold(mEntry, sizeof mEntry, mOut[ch].thresh);
        const auto* config = reinterpret_cast<const sCIspGeneralProcessGCPrimConf_VadoruResKey*>(mEntry + kConfigAt);
        // An operation is built once per slot and then only reconfigured. The slots are shared by
        // all outputs, so this has to run for each frame before its actions. mPio is in bytes and
        // mGl counts words: with an mPio of 1024, entry 3 starts at word 768.
        if (mGlobal[pool]) mGlobal[pool]->CommonInit(config);
        else if (mGl) mGlobal[pool] = new CIspOperationResKeyRidez("KeyOp", this, config, mGl + i * mPio / 4, mPio);
    }
    return true;
}

CIspOperationResKeyRidez* CVioProcRidez::LocalOp(uint32_t ch, uint32_t index) {
    if (index >= kPoolSlots) return nullptr;
    // An operation used by several actions of a frame is configured once, at its first use. The
    // index is the entry's place in the operation list, not its pool index.
    if (mPrepared[index]) return mLocal[index];
    const uint8_t* list = mOut[ch].lists.List(CVioLists::kOperations);
    const uint32_t size = mOut[ch].lists.Size(CVioLists::kOperations);
    // A local reference past the operation list cannot run.
    if (index >= ListCount(list, size)) return nullptr;
    const uint32_t at = ListEntry(list, index);
    // The entry's kind is not part of the list check, so an entry of another kind is turned away
    // here.
    if (Word(list + at, 4) != kKindResKey) return nullptr;
    memset(mEntry, 0, sizeof mEntry);
    memcpy(mEntry, list + at, size - at < sizeof mEntry ? size - at : sizeof mEntry);
    ApplyThreshold(mEntry, sizeof mEntry, mOut[ch].thresh);
    const auto* config = reinterpret_cast<const sCIspGeneralProcessGCPrimConf_VadoruResKey*>(mEntry + kConfigAt);
    if (mLocal[index]) mLocal[index]->CommonInit(config);
    else if (mGl)
        mLocal[index] = new CIspOperationResKeyRidez("KeyOp", this, config, mGl + (256 + index) * mPio / 4, mPio);
    // Marked only when the operation exists, so a failed build is tried again by the next action
    // that needs it.
    mPrepared[index] = mLocal[index] != nullptr;
    return mLocal[index];
}

bool CVioProcRidez::RunActions(uint32_t ch, const CBuffer& input, uint32_t level, uint8_t* out, uint32_t outBytes) {
    const uint8_t* list = mOut[ch].lists.List(CVioLists::kActions);
    const uint32_t size = mOut[ch].lists.Size(CVioLists::kActions);
    const uint32_t n = ListCount(list, size);
    const uint32_t blobAt = kHeaderBytes, room = outBytes > blobAt ? outBytes - blobAt : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* a = list + ListEntry(list, i);
        // Bit 31 picks the table and the rest is the index: 0x80000003 is local operation 3, and 3
        // is global slot 3.
        const uint32_t ref = Word(a, 0), index = ref & ~kLocal;
        CIspOperationResKeyRidez* op = (ref & kLocal)       ? LocalOp(ch, index)
                                       : index < kPoolSlots ? mGlobal[index]
                                                            : nullptr;
        if (!op) {
            if (Error()) RUZ_ERR(__FILE__, "[%u]: action %u has no operation (%x)\n", ch, i, ref);
            // The first failure ends the frame's actions; what earlier ones wrote stays in the
            // output.
            return false;
        }
        sCIspBuffer buffers[kMaxBuffers], *ptr[kMaxBuffers];
        uint32_t used = 0;
        const uint32_t count = Word(a, 4 * kActionCountWord);
        // Measured to the end of the list, not of the entry. A seventh record starts at byte 656
        // and its first 16 bytes end at 672, past the 660-byte entry, so it is read only if the
        // list goes on.
        const uint32_t entryEnd = size - ListEntry(list, i);
        for (uint32_t b = 0; b < count && b < kMaxBuffers; ++b) {
            // A record's words past the list are not read (the last record
            // overlaps the entry's end).
            if (4 * (kActionBuffersWord + kBufferWords * b) + 16 > entryEnd) break;
            const uint8_t* r = a + 4 * (kActionBuffersWord + kBufferWords * b);
            const uint32_t placement = Word(r, 0), offset = Word(r, 4);
            if ((placement & kPlacementSkip) == kPlacementSkip) continue;
            const uint16_t w = Half(r, 8), h = Half(r, 10), stride = Half(r, 12), format = Half(r, 14);
            uint64_t address;
            // The first buffer of the first action that is not skipped is the input plane,
            // whatever its placement says; all others lie in the output behind the header.
            if (i == 0 && used == 0) {
                // The engine reads no more than the plane holds.
                if (uint64_t{stride} * h > input.BlockSize(level)) return false;
                address = reinterpret_cast<uintptr_t>(input.BlockAddress(level));
            } else {
                // The start is compared with the room before the subtraction, which would
                // otherwise wrap, and the product is taken in 64 bits.
                const uint32_t at = (placement & kPlacementBlob) ? 0 : offset;
                // What the operation writes stays inside the blob and reserve.
                if (at > room || uint64_t{stride} * h > room - at) return false;
                address = reinterpret_cast<uintptr_t>(out + blobAt + at);
            }
            // Skipped records leave no gap in the array, so the record's own number b is passed
            // along with the buffer.
            buffers[used] = {address, 0, w, h, stride, format ? format : kFormat16, static_cast<uint16_t>(b), {0, 0}};
            ptr[used] = &buffers[used];
            ++used;
        }
        // Actions alternate between two runtime resources, even ones on the first and odd ones on
        // the second.
        if (!mRt[i % 2] || op->Operate(*mRt[i % 2], ptr, used) != ZIV_ST_OK) return false;
        ++mRuns;
    }
    return true;
}

// Each way out releases the input buffers exactly once, so a dropped frame gives them back to
// their pools just as a finished one does.
void CVioProcRidez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                    unsigned long extraLength, void* extra) {
    const unsigned long ch = InputChannelGet(input);
    // Comes before the trace and the frame count, so a disabled output leaves no mark of the
    // frame.
    if (ch >= kOutputs || !mEnables.enable[ch]) return Release(count, buffers);
    if (count < 2 || !buffers[1] || !buffers[0]) return Release(count, buffers);
    CispTracePoint(ktrace::kCvisoinbufferin);
    const uint64_t start = IspTimeCodeGet();
    if (!mFrames++) mFirstTime = start;
    sOutput& o = mOut[ch];
    const uint8_t* ops = o.lists.List(CVioLists::kOperations);
    const uint8_t* acts = o.lists.List(CVioLists::kActions);
    if (!ops || !acts) {
        if (Error())
            RUZ_ERR(__FILE__, "pOpListHdr[%lu]: %llx, pActionListHdr[%lu]: %llx, not set up yet!!!\n", ch,
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ops)), ch,
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(acts)));
        return Release(count, buffers);
    }
    // A blob size of zero means that SetBlobSize has not given this output a size.
    if (!o.sizes.blob) {
        if (Error()) RUZ_ERR(__FILE__, "blobSize[%lu]: %d, not set up yet!!!\n", ch, 0);
        return Release(count, buffers);
    }
    // The video flow's extra: the frame number (word 0), the pyramid level (byte 8).
    uint8_t x[kExtraLevelAt + 1] = {};
    // A missing or short extra leaves the remaining bytes zero, which means frame number 0 or
    // level 0.
    if (extra) memcpy(x, extra, extraLength < sizeof x ? extraLength : sizeof x);
    const uint32_t number = Word(x, 0), asked = x[kExtraLevelAt];
    // A level the buffer does not carry falls back to 0: asking for 2 of two levels reads level 0.
    const uint32_t level = asked < 4 && asked < buffers[0]->BlockCount() ? asked : 0;
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0));
    CBuffer* out = pool ? pool->Get(0) : nullptr;
    const uint32_t outputBytes = OutputSize(o.sizes);
    uint8_t* p = out && out->BlockCount() ? static_cast<uint8_t*>(out->BlockAddress(0)) : nullptr;
    // The block must hold the whole output before anything is written, because the header, the
    // copy and the operations all rely on outputBytes.
    if (!p || out->BlockSize(0) < outputBytes || !buffers[0]->BlockCount()) {
        if (Error()) RUZ_ERR(__FILE__, "Can't get VIO out buffer[%lu]\n", ch);
        if (out) out->Release(false, false);
        return Release(count, buffers);
    }
    const uint32_t plane = buffers[0]->BlockSize(level);
    WriteHeader(p, outputBytes, number, o.sizes, plane, o.frameRate, o.thresh);
    // The same minimum that WriteHeader publishes at byte 60: a 128-byte dump of a 2048-byte plane
    // copies 128.
    const uint32_t copy = o.sizes.dump < plane ? o.sizes.dump : plane;
    // The dump follows the reserve; with a blob of 128 and a reserve of 2048 it starts at 576 +
    // 128 + 2048 = 2752.
    if (copy) memcpy(p + kHeaderBytes + o.sizes.blob + o.sizes.reserve, buffers[0]->BlockAddress(level), copy);
    UpdateGlobalOps(static_cast<uint32_t>(ch));
    // Local operations are shared between outputs too, so each frame starts with none prepared and
    // configures them from its own list.
    memset(mPrepared, 0, sizeof mPrepared);
    const uint64_t prepared = IspTimeCodeGet();
    // A failure is only reported; the output still goes out with its header and the plane's copy.
    if (!RunActions(static_cast<uint32_t>(ch), *buffers[0], level, p, outputBytes) && Error())
        RUZ_ERR(__FILE__, "[%lu]: the frame's operations did not all run\n", ch);
    const uint64_t ran = IspTimeCodeGet();
    // The second input buffer travels on with the output, while the plane goes no further.
    CBuffer* msg[2] = {out, buffers[1]};
    ruzMsg m;
    if (m.SetBuffers(0, 2, msg, 0, nullptr)) Deliver(OutputIndexGet(ch, 0, 0), &m, 0);
    // Drops the reference taken by Get, whether or not the message was built and delivered.
    out->Release(false, false);
    Release(count, buffers);
    mLastTime = IspTimeCodeGet();
    mPrepTime += prepared - start, mOpsTime += ran - prepared, mOutTime += mLastTime - ran;
}
