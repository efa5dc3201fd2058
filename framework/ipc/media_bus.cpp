/*
 * Runs a message bus to peers over pairs of rings, one in and one out per endpoint, and keeps
 * tables of the shared memory blocks both sides name by handle. Public calls pack a record and
 * Post it to the manager's task, where CmdProcessor picks the handler; peer messages come in
 * through SignalProcessor and ProcessEndpointCmd. An endpoint must be set before memory or buffer
 * calls on it; unsetting returns it to idle, directly or through draining. A request normally
 * takes a transaction index that its answer gives back, which limits the requests in flight.
 */
#include "framework/ipc/media_bus.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/thread.h"

CDMediaBusManager* CDMediaBusManager::instance = nullptr;

namespace {

constexpr unsigned long kManagerStackWords = 4096;
constexpr char kPingText[] = "hello DMBus\n";
constexpr char kPingAckText[] = "hello DMBus ACK\n";

// The order matters: CmdProcessor refuses codes above eCmdState and checks the endpoint number
// from eCmdEndpointSet on, so a new command that takes an endpoint belongs between those two.
enum eLocalCommand : uint32_t {
    eCmdPropertyWrite = 0,
    eCmdPropertyRead = 1,
    eCmdEndpointSet = 2,
    eCmdEndpointUnset = 3,
    eCmdMalloc = 4,
    eCmdFree = 5,
    eCmdSendBufMsg = 6,
    eCmdRegSap = 7,
    eCmdUnRegSap = 8,
    eCmdState = 9,
};

#define DMB_ERROR(self, ...)                                                      \
    do {                                                                          \
        if ((self)->DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE__, __VA_ARGS__); \
    } while (0)
#define DMB_WARN(self, ...)                                                                                   \
    do {                                                                                                      \
        if ((self)->DbgLevel() >= kDbgLevelWarning) CLogger::Error("WRN: ", __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

// Blocks come from the host allocator; the host's answer argument of an
// allocation is the block's handle, which the peer remaps by.
void* sharedMalloc(uint64_t size, uint32_t* handle) {
    *handle = 0;
    if (!CSharedMemory::instance) return nullptr;
    return CSharedMemory::instance->Malloc(size, kDMBusSharedTag, nullptr, handle, 0, __FILE__, __LINE__);
}
void sharedFree(void* address) {
    if (CSharedMemory::instance) CSharedMemory::instance->Free(address);
}
void* sharedRemap(uint32_t handle, uint64_t* size) {
    size_t bytes = 0;
    void* p =
        CSharedMemory::instance ? CSharedMemory::instance->Remap(handle, &bytes, nullptr, __FILE__, __LINE__) : nullptr;
    *size = bytes;
    return p;
}
void sharedUnRemap(void* address) {
    if (CSharedMemory::instance) CSharedMemory::instance->UnRemap(address);
}

}  // namespace

// One record for every local command; only the fields of its code are used.
struct CDMediaBusManager::sPayload {
    uint8_t reserved[16];
    int32_t result;
    uint32_t endpoint;
    uint32_t a, b;  // property id and value; SAP; item; readLen; count
    uint64_t size;
    uint32_t item, handle;
    uint64_t address;
    uint32_t readLen, writeLen, writeDoorbellValue, readInterrupt, readAckValue;
    // The three groups overlay each other: ring and register addresses for an endpoint set, the
    // caller's buffer arrays for a send, the callback for a registration. A handler reads only the
    // group its command filled.
    union {
        struct {
            uint64_t readAddr, writeAddr, writeDoorbell, readAck;
        };
        struct {
            void* data;
            void** addresses;
            unsigned long* sizes;
            unsigned int* items;
        };
        struct {
            CDMediaBusSapCallback callback;
            void* context;
        };
    };
};
// Post sends the whole record as a command payload, so a field added here has to keep it within
// that limit.
static_assert(sizeof(CDMediaBusManager::sPayload) <= kRuzMsgCmdPayloadBytes);

CDMediaBusManager::CDMediaBusManager(const char* name, CObject* parent, int priority, unsigned long transactionDepth,
                                     bool ringOwner, bool handles24)
    : CFilter(name, parent, priority, 1, 1, 1),
      mHandles24(handles24),
      mDepth(transactionDepth > kDMBusNoAnswer ? kDMBusNoAnswer : transactionDepth),
      mRingOwner(ringOwner) {
    if (CResourcePool::instance) mApiLock = CResourcePool::instance->Acquire();
    volatile unsigned long* sems[2 * maxEndpoint] = {};
    for (unsigned e = 0; e < maxEndpoint; ++e) {
        mTransactions[e] = new CIndexPool(mDepth);
        mTransactions[e]->Reset();
        // One byte per index, zeroed, marks the requests still awaiting an answer; depth 0 still
        // gets an array.
        mInFlight[e] = new uint8_t[mDepth ? mDepth : 1]();
        if (CTimerPool::instance) mTimers[e] = CTimerPool::instance->Acquire();
        mInSems[e] = CSemaphorePool::instance->Acquire();
        mSpareSems[e] = CSemaphorePool::instance->Acquire();
        sems[e] = mInSems[e];
        sems[maxEndpoint + e] = mSpareSems[e];
    }
    // The task owns its extra semaphores from here: it gives them back as it ends.
    Spawn(kManagerStackWords, 2 * maxEndpoint, sems, true);
    Setup();
    instance = this;
}

CDMediaBusManager::~CDMediaBusManager() {
    TearDown();
    for (unsigned e = 0; e < maxEndpoint; ++e) {
        if (mRingIn[e]) mRingIn[e]->DiscardAllMessage();
        delete mRingIn[e];
        delete mRingOut[e];
        mRingIn[e] = mRingOut[e] = nullptr;
        if (mTimers[e]) CTimerPool::instance->Return(mTimers[e]);
        delete mTransactions[e];
        delete[] mInFlight[e];
    }
    if (mApiLock && CResourcePool::instance) CResourcePool::instance->Return(mApiLock);
    if (instance == this) instance = nullptr;
}

void CDMediaBusManager::Info() const {
    CIOObject::Info();
    RuzOutputter out = Out();
    out("  total command acked = %d\n", static_cast<int>(mAcked));
    out("  total command processed = %d\n", static_cast<int>(mProcessed));
    out("  total command failed = %d\n", static_cast<int>(mFailed));
    for (unsigned e = 0; e < maxEndpoint; ++e) {
        if (mRingIn[e]) mRingIn[e]->Info();
        if (mRingOut[e]) mRingOut[e]->Info();
    }
}

// ---- public operations: each runs as a command on the manager's task ----

int CDMediaBusManager::Post(uint32_t code, sPayload& payload) {
    CScopedLock lock(mApiLock);
    sCIOObjectCmd cmd{};
    payload.result = -1;
    if (!cmd.msg.SetCmd(0, static_cast<int32_t>(code), sizeof payload, &payload)) return -1;
    if (Cmd(&cmd, -1) != 0) return -1;
    memcpy(&payload, cmd.msg.CmdPayload(), sizeof payload);
    return payload.result;
}

int CDMediaBusManager::PropertyWrite(unsigned int id, unsigned int value) {
    sPayload p{};
    p.a = id;
    p.b = value;
    return Post(eCmdPropertyWrite, p);
}

int CDMediaBusManager::PropertyRead(unsigned int id) {
    sPayload p{};
    p.a = id;
    return Post(eCmdPropertyRead, p);
}

// The read arguments describe the ring the peer fills, with the interrupt that announces a message
// and the register that acknowledges it. The write arguments describe the ring this side fills and
// the doorbell rung after each message.
int CDMediaBusManager::IpcEndpointSet(unsigned int endpoint, unsigned long readRingBufferAddr,
                                      unsigned int readRingBufferLen, unsigned long writeRingBufferAddr,
                                      unsigned int writeRingBufferLen, unsigned long writeDoorbell,
                                      unsigned int writeDoorbellValue, unsigned int readInterrupt,
                                      unsigned long readAcknowledge, unsigned int readAcknowledgeValue) {
    sPayload p{};
    p.endpoint = endpoint;
    p.readAddr = readRingBufferAddr;
    p.readLen = readRingBufferLen;
    p.writeAddr = writeRingBufferAddr;
    p.writeLen = writeRingBufferLen;
    p.writeDoorbell = writeDoorbell;
    p.writeDoorbellValue = writeDoorbellValue;
    p.readInterrupt = readInterrupt;
    p.readAck = readAcknowledge;
    p.readAckValue = readAcknowledgeValue;
    return Post(eCmdEndpointSet, p);
}

int CDMediaBusManager::IpcEndpointUnset(unsigned int endpoint) {
    sPayload p{};
    p.endpoint = endpoint;
    return Post(eCmdEndpointUnset, p);
}

int CDMediaBusManager::IpcSharedMemoryMalloc(unsigned int endpoint, unsigned long size, unsigned int& item,
                                             unsigned int& handle, void*& address) {
    sPayload p{};
    p.endpoint = endpoint;
    p.size = size;
    int rc = Post(eCmdMalloc, p);
    // On failure address is null and item is 0, which is also a real slot number, so callers test
    // the return value.
    item = p.item;
    handle = p.handle;
    address = reinterpret_cast<void*>(p.address);
    return rc;
}

int CDMediaBusManager::IpcSharedMemoryFree(unsigned int endpoint, void* address, unsigned int item) {
    sPayload p{};
    p.endpoint = endpoint;
    p.item = item;
    p.address = reinterpret_cast<uintptr_t>(address);
    return Post(eCmdFree, p);
}

// items holds, per buffer, the slot from IpcSharedMemoryMalloc or the item value of a received
// buffer. Sending a received buffer also gives back the hold taken on its block at reception.
int CDMediaBusManager::SendBufMsg(unsigned int endpoint, unsigned int sap, void* data, unsigned int dataLength,
                                  unsigned int count, void** addresses, unsigned long* sizes, unsigned int* items) {
    sPayload p{};
    p.endpoint = endpoint;
    p.a = sap;
    p.b = count;
    p.data = data;
    p.readLen = dataLength;
    p.addresses = addresses;
    p.sizes = sizes;
    p.items = items;
    return Post(eCmdSendBufMsg, p);
}

int CDMediaBusManager::RegSAP(unsigned int endpoint, unsigned int sap, CDMediaBusSapCallback callback, void* context) {
    sPayload p{};
    p.endpoint = endpoint;
    p.a = sap;
    p.callback = callback;
    p.context = context;
    return Post(eCmdRegSap, p);
}

int CDMediaBusManager::UnRegSAP(unsigned int endpoint, unsigned int sap) {
    sPayload p{};
    p.endpoint = endpoint;
    p.a = sap;
    return Post(eCmdUnRegSap, p);
}

int CDMediaBusManager::GetEndPointState(unsigned int endpoint, eCDMediaBusManagerEndPointCBState& state) {
    // Preset so that a failed query does not leave an old state behind. The range check here keeps
    // a bad endpoint number from raising the assertion in CmdProcessor.
    state = static_cast<eCDMediaBusManagerEndPointCBState>(0xFFFF);
    if (endpoint >= maxEndpoint) return -1;
    sPayload p{};
    p.endpoint = endpoint;
    int rc = Post(eCmdState, p);
    if (rc == 0) state = static_cast<eCDMediaBusManagerEndPointCBState>(p.a);
    return rc;
}

// Polls with a pause between queries and has no time limit. A failed query counts as not there
// yet, so the endpoint must be in range and some other task must bring the state about.
int CDMediaBusManager::WaitUntilEndPointState(unsigned int endpoint, eCDMediaBusManagerEndPointCBState state) {
    eCDMediaBusManagerEndPointCBState now;
    while (GetEndPointState(endpoint, now) != 0 || now != state) ZIV_scheduler_pause(1000);
    return 0;
}

// ---- the manager's task ----

bool CDMediaBusManager::Protocol(bool ok, const char* text) {
    // A caller's broken precondition: reported as the framework's assertion,
    // and the command is refused.
    if (!ok) CLogger::Assert("ASSERT: ", __FILE__, __LINE__, "%s\n", text);
    return ok;
}

bool CDMediaBusManager::Running(unsigned endpoint) const {
    return mEndpoints[endpoint].state == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING && mRingIn[endpoint] &&
           mRingOut[endpoint];
}

int CDMediaBusManager::CmdProcessor(unsigned long code, unsigned long length, unsigned long, void* payload) {
    if (code > eCmdState || length < sizeof(sPayload)) {
        CLogger::Print("CDM: Got an unknown Command %zu\n", static_cast<size_t>(code));
        return -1;
    }
    sPayload p;
    memcpy(&p, payload, sizeof p);
    // Checked once for the commands that name an endpoint, so the handlers index the endpoint
    // arrays without checking again. The property commands come before eCmdEndpointSet and carry
    // an id instead.
    if (p.endpoint >= maxEndpoint && code >= eCmdEndpointSet) {
        Protocol(false, "pCmd->endPointId < maxEndpoint");
        p.result = -1;
    } else {
        switch (code) {
            case eCmdPropertyWrite:
            case eCmdPropertyRead:
                CLogger::Print("CDMediaBusManager Property Operation(%s): id %d \n",
                               code == eCmdPropertyWrite ? "W" : "R", static_cast<int>(p.a));
                // Writing a nonzero value to property 1 pings the running endpoints; other
                // property commands are just logged.
                if (code == eCmdPropertyWrite && p.a == 1 && p.b) DoPing();
                p.result = 0;
                break;
            case eCmdEndpointSet: p.result = DoSet(p); break;
            case eCmdEndpointUnset: p.result = DoUnset(p.endpoint); break;
            case eCmdMalloc: p.result = DoMalloc(p); break;
            case eCmdFree: p.result = DoFree(p); break;
            case eCmdSendBufMsg: p.result = DoSendBufMsg(p); break;
            case eCmdRegSap: p.result = DoRegSap(p); break;
            case eCmdUnRegSap: p.result = DoUnRegSap(p); break;
            default:
                p.a = mEndpoints[p.endpoint].state;
                p.result = 0;
                break;
        }
    }
    memcpy(payload, &p, sizeof p);
    return p.result;
}

// Reserves a number by which the peer's answer is matched to the request. With depth 4, four
// unanswered messages use up the pool and a fifth request fails until an answer arrives. In
// no-answer mode nothing is reserved, and the special index tells the peer not to reply.
bool CDMediaBusManager::TakeIndex(unsigned endpoint, uint16_t& index) {
    if (mNoAnswer) {
        index = kDMBusNoAnswer;
        return true;
    }
    unsigned long i = mTransactions[endpoint]->Get();
    if (i == CIndexPool::kNone) {
        DMB_ERROR(this, "Run out of cmdDepth !!!\n");
        return false;
    }
    index = static_cast<uint16_t>(i);
    mInFlight[endpoint][i] = 1;
    return true;
}

// Takes an index back after an answer or a failed write. The in-flight flag makes a second call
// for the same index do nothing, so the pool does not hold a number twice.
void CDMediaBusManager::GiveIndex(unsigned endpoint, uint16_t index) {
    if (index == kDMBusNoAnswer || index >= mDepth || !mInFlight[endpoint][index]) return;
    mInFlight[endpoint][index] = 0;
    mTransactions[endpoint]->Return(index);
}

void CDMediaBusManager::Answered(unsigned endpoint, uint16_t index) {
    // Only an index this side handed out and still awaits is taken back.
    if (index >= mDepth || !mInFlight[endpoint][index]) {
        DMB_ERROR(this, "answer with transaction index %u not awaited on endpoint %u\n", index, endpoint);
        return;
    }
    ++mAcked;
    GiveIndex(endpoint, index);
}

// Builds a request header: the memset leaves acknowledge and status 0. The sequence is copied from
// mSequence, so callers that want a new number raise it first.
void CDMediaBusManager::FillHeader(sCDMediaBusManagerEndPointCmdHeader& h, uint32_t command, uint32_t length,
                                   uint16_t index) {
    memset(&h, 0, sizeof h);
    h.command = command;
    h.length = length;
    h.sequence = mSequence;
    h.marker = kDMBusMarker;
    h.index = index;
}

void CDMediaBusManager::DoPing() {
    bool sent = false;
    for (unsigned e = 0; e < maxEndpoint; ++e) {
        if (!Running(e)) continue;
        uint16_t index;
        if (!TakeIndex(e, index)) break;
        ++mSequence;
        sCDMediaBusManagerEndPointPingCmd ping;
        FillHeader(ping.header, eDMBusPing, sizeof ping, index);
        memset(ping.text, 0, sizeof ping.text);
        memcpy(ping.text, kPingText, sizeof kPingText);
        if (mRingOut[e]->WriteMessage(&ping, sizeof ping, 0, 0) == 0) sent = true;
        else GiveIndex(e, index);
    }
    if (!sent) DMB_ERROR(this, "No Endpoint is running to send the Ping Message\n");
}

// With mRingOwner this side writes both ring headers; otherwise the peer must have done so before
// the set, because the input ring takes its size from the header when constructed. The input ring
// gets the endpoint's semaphore, which links its interrupt to SignalProcessor.
int CDMediaBusManager::DoSet(const sPayload& p) {
    const unsigned e = p.endpoint;
    // A draining endpoint is refused too: it returns to idle when DrainSweep finds no held blocks.
    if (!Protocol(mEndpoints[e].state == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE,
                  "ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE == endPointCb[pCmd->endPointId].curState") ||
        !Protocol(!mRingConfigured[e], "false == ringBufferCfgDone[pCmd->endPointId]") ||
        !Protocol(p.readAddr && p.readLen, "(0 != pCmd->readRingBufferAddr) && (0 != pCmd->readRingBufferLen)") ||
        !Protocol(p.writeAddr && p.writeLen, "(0 != pCmd->writeRingBufferAddr) && (0 != pCmd->writeRingBufferLen)"))
        return -1;
    if (mRingIn[e] || mRingOut[e]) return 0;
    // A peer-initialised ring is believed only within the length given here.
    mRingIn[e] = new CIOPRingBuffer("IpcRingBufferIn", this, reinterpret_cast<void*>(p.readAddr), p.readLen, true,
                                    static_cast<int>(p.readInterrupt), mInSems[e], p.readAck, p.readAckValue,
                                    mRingOwner, nullptr);
    mRingIn[e]->DiscardAllMessage();
    mRingOut[e] = new CIOPRingBuffer("IpcRingBufferOut", this, reinterpret_cast<void*>(p.writeAddr), p.writeLen, false,
                                     -1, nullptr, p.writeDoorbell, p.writeDoorbellValue, mRingOwner, nullptr);
    mRingConfigured[e] = true;
    mEndpoints[e].state = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING;
    return 0;
}

// Closes a running endpoint: frees the local blocks, drops the rings and forgets requests still in
// flight. Remote blocks with buffers still held by a receiver keep their slots, and the endpoint
// then drains instead of going idle.
int CDMediaBusManager::DoUnset(unsigned e) {
    sEndpoint& ep = mEndpoints[e];
    if (!Protocol(ep.state == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING,
                  "ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING == endPointCb[pCmd->endPointId].curState") ||
        !Protocol(mRingConfigured[e], "true == ringBufferCfgDone[pCmd->endPointId]"))
        return -1;
    if (!mRingIn[e] || !mRingOut[e]) return 0;
    bool kept = false;
    for (unsigned i = 0; i < kDMBusItems; ++i) {
        sItem& l = ep.local[i];
        if (l.used) {
            sharedFree(reinterpret_cast<void*>(l.address));
            l = {};
            --ep.localCount;
        }
        sItem& r = ep.remote[i];
        if (!r.used) continue;
        const uint32_t wasMapped = r.refCount;
        r.refCount = 0;
        if (r.held) {
            DMB_WARN(this, "EndPointUnset remap not by local %llu\n", static_cast<unsigned long long>(r.held));
            kept = true;
            continue;
        }
        if (wasMapped == 1) sharedUnRemap(reinterpret_cast<void*>(r.address));
        r = {};
        --ep.remoteCount;
    }
    ep.localCount = 0;
    mRingIn[e]->DiscardAllMessage();
    delete mRingIn[e];
    delete mRingOut[e];
    mRingIn[e] = mRingOut[e] = nullptr;
    mRingConfigured[e] = false;
    // Pool and flags are cleared together; a flag left set would let a late answer return an index
    // the reset pool already has.
    mTransactions[e]->Reset();
    memset(mInFlight[e], 0, mDepth ? mDepth : 1);
    ep.state = kept ? ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING : ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE;
    return 0;
}

// Takes an index, a free slot and a block, then tells the peer to remap it; each failure gives
// back what was taken before. It does not wait for the peer's answer. The ring keeps order, so the
// remap reaches the peer ahead of a buffer message sent later for the same block.
int CDMediaBusManager::DoMalloc(sPayload& p) {
    const unsigned e = p.endpoint;
    sEndpoint& ep = mEndpoints[e];
    if (!Running(e)) return -1;
    ++mSequence;
    uint16_t index;
    if (!TakeIndex(e, index)) return -1;
    sItem* item = nullptr;
    unsigned at = 0;
    for (; at < kDMBusItems; ++at)
        if (!ep.local[at].used) {
            item = &ep.local[at];
            break;
        }
    if (!item) {
        DMB_ERROR(this, "Run out of Shared Mem Info !!!\n");
        Protocol(false, "0");
        GiveIndex(e, index);
        return -1;
    }
    uint32_t handle = 0;
    void* block = sharedMalloc(p.size, &handle);
    if (!block) {
        DMB_ERROR(this, "Run out of CSharedMemory !!!\n");
        Protocol(false, "0");
        GiveIndex(e, index);
        return -1;
    }
    *item = {handle, p.size, reinterpret_cast<uintptr_t>(block), 1, 1, 0};
    sCDMediaBusManagerEndPointRemapCmd cmd;
    FillHeader(cmd.header, eDMBusRemap, sizeof cmd, index);
    cmd.handle = handle;
    cmd.size = p.size;
    if (mRingOut[e]->WriteMessage(&cmd, sizeof cmd, 0, 0) != 0) {
        GiveIndex(e, index);
        sharedFree(block);
        *item = {};
        return -1;
    }
    p.item = at;
    p.handle = handle;
    p.address = reinterpret_cast<uintptr_t>(block);
    ++ep.localCount;
    return 0;
}

int CDMediaBusManager::DoFree(const sPayload& p) {
    const unsigned e = p.endpoint;
    sEndpoint& ep = mEndpoints[e];
    if (!Running(e)) return -1;
    // Slot and address must both match, so a slot number kept from a freed block does not release
    // a different block that now sits there.
    if (p.item >= kDMBusItems || !ep.local[p.item].used || ep.local[p.item].address != p.address) {
        DMB_ERROR(this, "Couldn't find ShareMemInfoItem to free !!!\n");
        return -1;
    }
    ++mSequence;
    uint16_t index;
    if (!TakeIndex(e, index)) return -1;
    sItem& item = ep.local[p.item];
    sCDMediaBusManagerEndPointRemapCmd cmd;
    FillHeader(cmd.header, eDMBusUnmap, sizeof cmd, index);
    cmd.handle = item.handle;
    cmd.size = item.size;
    // The unmap is queued before the block is released. If the write fails, the block stays
    // allocated in its slot and the caller can call again.
    if (mRingOut[e]->WriteMessage(&cmd, sizeof cmd, 0, 0) != 0) {
        GiveIndex(e, index);
        DMB_ERROR(this, "unremap WriteMessage failed\n");
        return -1;
    }
    sharedFree(reinterpret_cast<void*>(item.address));
    item = {};
    --ep.localCount;
    return 0;
}

// Runs as held buffers come back to a draining endpoint. The endpoint becomes idle, and can be set
// again, once no remote block is held.
void CDMediaBusManager::DrainSweep(unsigned e) {
    sEndpoint& ep = mEndpoints[e];
    bool held = false;
    for (sItem& r : ep.remote) {
        if (!r.used) continue;
        if (r.held) {
            held = true;
            continue;
        }
        // The peer's unmap or the unset already undid the remap (refCount 0):
        // the block is only forgotten here, never unremapped twice.
        if (r.refCount == 1) sharedUnRemap(reinterpret_cast<void*>(r.address));
        r = {};
        --ep.remoteCount;
    }
    if (!held) ep.state = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE;
}

// Sends a message with up to kDMBusBuffers buffers named as handle plus offset, and is also how a
// receiver returns buffers it was given. That is why a draining endpoint is accepted here while an
// idle one is refused.
int CDMediaBusManager::DoSendBufMsg(const sPayload& p) {
    const unsigned e = p.endpoint;
    sEndpoint& ep = mEndpoints[e];
    static uint32_t idleRequests;
    if (ep.state == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE) {
        DMB_ERROR(this, "Recieved a SendBufMsg command during idle state %d\n", static_cast<int>(++idleRequests));
        return -1;
    }
    if (p.b > kDMBusBuffers || (p.b && (!p.addresses || !p.items)) ||
        p.readLen > kDMBusMaxCommand - sizeof(sCDMediaBusManagerEndPointSendBufMsgCmd) || (p.readLen && !p.data)) {
        DMB_ERROR(this, "SendBufMsg: %u buffers, %u bytes of data refused\n", p.b, p.readLen);
        return -1;
    }
    uint8_t message[kDMBusMaxCommand];
    auto* cmd = reinterpret_cast<sCDMediaBusManagerEndPointSendBufMsgCmd*>(message);
    const uint32_t length = static_cast<uint32_t>(sizeof *cmd + p.readLen);
    memset(message, 0, sizeof *cmd);
    cmd->sap = p.a;
    cmd->count = p.b;
    bool stale = false;
    for (unsigned i = 0; i < p.b; ++i) {
        // The kDMBusRemoteItem bit picks the table and the low 24 bits the slot: kDMBusRemoteItem
        // | 3 is remote slot 3, plain 3 is local slot 3.
        const uint32_t idx = p.items[i];
        const bool remote = (idx & kDMBusRemoteItem) != 0;
        const uint32_t slot = idx & 0xFFFFFF;
        if (slot >= kDMBusItems) {
            DMB_ERROR(this, "SendBufMsg: item 0x%x unknown\n", idx);
            return -1;
        }
        sItem& item = remote ? ep.remote[slot] : ep.local[slot];
        cmd->handle[i] = item.handle;
        // The two sides may map a block at different addresses, so the offset travels: a buffer at
        // 0x10400 in a block at 0x10000 is sent as 0x400.
        cmd->offset[i] = reinterpret_cast<uintptr_t>(p.addresses[i]) - item.address;
        cmd->size[i] = p.sizes ? p.sizes[i] : 0;
        if (remote) {
            if (item.held) --item.held;
            // refCount 0 means the peer has unmapped the block or the endpoint was unset. The hold
            // is given back, but no message goes out.
            if (!item.refCount) stale = true;
        }
    }
    if (ep.state == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING) {
        DrainSweep(e);
        return 0;
    }
    if (stale || !Running(e)) return 0;
    ++mSequence;
    uint16_t index;
    if (!TakeIndex(e, index)) return -1;
    FillHeader(cmd->header, eDMBusBufMsg, length, index);
    if (p.readLen) memcpy(message + sizeof *cmd, p.data, p.readLen);
    if (mRingOut[e]->WriteMessage(message, length, 0, 0) != 0) GiveIndex(e, index);
    return 0;
}

// Takes the first free slot without looking for the same id. If an id is registered twice,
// delivery and DoUnRegSap both use the lowest slot, so the other registration takes over when that
// one is removed.
int CDMediaBusManager::DoRegSap(const sPayload& p) {
    for (sSap& s : mEndpoints[p.endpoint].saps) {
        if (s.used) continue;
        s = {p.a, 1, p.callback, p.context};
        return 0;
    }
    DMB_ERROR(this, "Couldn't find spare SapInfo !!!\n");
    return -1;
}

int CDMediaBusManager::DoUnRegSap(const sPayload& p) {
    for (sSap& s : mEndpoints[p.endpoint].saps) {
        if (!s.used || s.id != p.a) continue;
        s = {};
        return 0;
    }
    DMB_ERROR(this, "Couldn't find SapId %d registered !!!\n", static_cast<int>(p.a));
    return -1;
}

// ---- the peer's commands ----

int CDMediaBusManager::SignalProcessor(volatile unsigned long* semaphore) {
    for (unsigned e = 0; e < maxEndpoint; ++e) {
        if (semaphore != mInSems[e] || !mRingIn[e]) continue;
        if (mEndpoints[e].state == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING) ProcessEndpointCmd(e);
    }
    return 0;
}

// Reads until the ring has no more to give, since one wake-up may stand for several messages. A
// bad message is counted and the loop goes on, so it does not block the ones behind it.
void CDMediaBusManager::ProcessEndpointCmd(unsigned e) {
    alignas(8) uint8_t message[kDMBusMaxCommand];
    auto* h = reinterpret_cast<sCDMediaBusManagerEndPointCmdHeader*>(message);
    for (;;) {
        if (!mRingIn[e] || !mRingOut[e]) return;  // an unset from a SAP callback's side effects
        unsigned long length = sizeof message;
        if (mRingIn[e]->ReadMessage(message, length, false, nullptr, nullptr, nullptr) != 0) return;
        // The peer's own length field may be smaller than what the ring delivered but not larger,
        // because the handlers size their reads by it.
        if (length < sizeof *h || h->marker != kDMBusMarker || h->length > length) {
            DMB_ERROR(this, "IPC Endpoint message of %lu bytes malformed\n", length);
            ++mFailed;
            continue;
        }
        if (h->acknowledge) {
            Answered(e, h->index);
            continue;
        }
        ++mProcessed;
        int rc = 0;
        switch (h->command) {
            case eDMBusPing: {
                if (h->length < sizeof(sCDMediaBusManagerEndPointPingCmd)) {
                    rc = -1;
                    break;
                }
                auto* ping = reinterpret_cast<sCDMediaBusManagerEndPointPingCmd*>(message);
                ping->header.acknowledge = 1;
                memset(ping->text, 0, sizeof ping->text);
                memcpy(ping->text, kPingAckText, sizeof kPingAckText);
                if (h->index != kDMBusNoAnswer) rc = mRingOut[e]->WriteMessage(ping, sizeof *ping, 0, 0);
                break;
            }
            case eDMBusRemap: rc = EndpointCmdRemap(e, message); break;
            case eDMBusUnmap: rc = EndpointCmdUnmap(e, message); break;
            case eDMBusBufMsg: rc = EndpointCmdSendBufMsg(e, message, static_cast<uint32_t>(length)); break;
            default:
                DMB_ERROR(this, "Got an unknown EndPoint command %d\n", static_cast<int>(h->command));
                rc = -1;
                break;
        }
        if (rc != 0) {
            DMB_ERROR(this, "IPC Endpoint cmd failed %d", static_cast<int>(h->command));
            ++mFailed;
        }
    }
}

// Maps a block the peer allocated and records it for later buffer messages. A full table or an
// unknown handle is answered with status 1 and does not by itself count as a failed command here.
int CDMediaBusManager::EndpointCmdRemap(unsigned e, uint8_t* message) {
    auto* cmd = reinterpret_cast<sCDMediaBusManagerEndPointRemapCmd*>(message);
    if (cmd->header.length < sizeof *cmd) return -1;
    sEndpoint& ep = mEndpoints[e];
    sItem* item = nullptr;
    for (sItem& r : ep.remote)
        if (!r.used) {
            item = &r;
            break;
        }
    cmd->header.status = 0;
    if (!item) {
        DMB_ERROR(this, "ERROR: Remap out of space : handle 0x%x size 0x%lx\n", cmd->handle,
                  static_cast<unsigned long>(cmd->size));
        cmd->header.status = 1;
    } else {
        uint64_t size = 0;
        // The size recorded is the one Remap reports, not the one in the message, and the later
        // bounds checks rely on it.
        void* base = sharedRemap(cmd->handle, &size);
        if (!base) {
            // The peer named a block nobody allocated: refused, not fatal.
            DMB_ERROR(this, "ERROR: Remap of unknown handle 0x%x\n", cmd->handle);
            cmd->header.status = 1;
        } else {
            *item = {cmd->handle, size, reinterpret_cast<uintptr_t>(base), 1, 1, 0};
            ++ep.remoteCount;
        }
    }
    cmd->header.acknowledge = 1;
    if (cmd->header.index == kDMBusNoAnswer) return 0;
    return mRingOut[e]->WriteMessage(cmd, sizeof *cmd, 0, 0);
}

int CDMediaBusManager::EndpointCmdUnmap(unsigned e, uint8_t* message) {
    auto* cmd = reinterpret_cast<sCDMediaBusManagerEndPointRemapCmd*>(message);
    if (cmd->header.length < sizeof *cmd) return -1;
    sEndpoint& ep = mEndpoints[e];
    sItem* item = nullptr;
    // Entries with refCount 0 are passed over: they were unmapped before and keep their slot for
    // buffers still held.
    for (sItem& r : ep.remote)
        if (r.used && r.refCount && r.handle == cmd->handle && r.size >= cmd->size) {
            item = &r;
            break;
        }
    if (!item) {
        // An unmap of a block this side never remapped: refused with a line.
        DMB_ERROR(this, "ERROR: UnRemap out of space : handle 0x%x size 0x%lx\n", cmd->handle,
                  static_cast<unsigned long>(cmd->size));
        return -1;
    }
    sharedUnRemap(reinterpret_cast<void*>(item->address));
    item->refCount = 0;
    // With buffers still held the slot stays taken, and refCount 0 makes DoSendBufMsg treat their
    // return as stale.
    if (!item->held) {
        *item = {};
        --ep.remoteCount;
    }
    cmd->header.status = 0;
    cmd->header.acknowledge = 1;
    if (cmd->header.index == kDMBusNoAnswer) return 0;
    return mRingOut[e]->WriteMessage(cmd, sizeof *cmd, 0, 0);
}

int CDMediaBusManager::EndpointCmdSendBufMsg(unsigned e, uint8_t* message, uint32_t length) {
    auto* cmd = reinterpret_cast<sCDMediaBusManagerEndPointSendBufMsgCmd*>(message);
    if (cmd->header.length < sizeof *cmd || cmd->count > kDMBusBuffers) {
        DMB_ERROR(this, "ERROR: buffer message of %u bytes with %u buffers\n", cmd->header.length, cmd->count);
        return -1;
    }
    int rc = 0;
    // The answer goes out before the callback runs, so the sender gets its index back without
    // waiting for the receiver's work. It carries the request's header and zeros for the rest.
    if (cmd->header.index != kDMBusNoAnswer) {
        uint8_t answer[sizeof *cmd] = {};
        memcpy(answer, message, sizeof(sCDMediaBusManagerEndPointCmdHeader));
        auto* a = reinterpret_cast<sCDMediaBusManagerEndPointCmdHeader*>(answer);
        a->length = sizeof *cmd;
        a->acknowledge = 1;
        rc = mRingOut[e]->WriteMessage(answer, sizeof answer, 0, 0);
    }
    sEndpoint& ep = mEndpoints[e];
    const sSap* sap = nullptr;
    for (const sSap& s : ep.saps)
        if (s.used && s.id == cmd->sap) {
            sap = &s;
            break;
        }
    // Without a receiver the message is dropped. It has been answered if it asked for that, and it
    // counts as failed only if the answer could not be written.
    if (!sap || !sap->callback) {
        DMB_ERROR(this, "ERROR: couldn't find SAP callback registered\n");
        return rc;
    }
    sCDMediaBusManagerRecvBufMsg rec{};
    rec.endpoint = e;
    rec.sap = cmd->sap;
    rec.count = cmd->count;
    // In 24-bit mode the top byte of a handle is ignored on both sides of the comparison:
    // 0x12000045 matches 0x45.
    const uint32_t mask = mHandles24 ? 0xFFFFFFu : 0xFFFFFFFFu;
    // Each buffer is looked up among the remote blocks first, then among the local ones, since a
    // peer may return a buffer of a block allocated here. The bounds test checks the offset before
    // subtracting it, so the difference cannot wrap: in a 0x1000 block, offset 0xC00 leaves 0x400.
    for (unsigned i = 0; i < cmd->count; ++i) {
        const uint32_t handle = cmd->handle[i] & mask;
        sItem* found = nullptr;
        uint32_t index = 0;
        for (unsigned k = 0; !found && ep.remoteCount && k < kDMBusItems; ++k)
            if (ep.remote[k].used && (ep.remote[k].handle & mask) == handle) {
                found = &ep.remote[k];
                index = k | kDMBusRemoteItem;
            }
        for (unsigned k = 0; !found && k < kDMBusItems; ++k)
            if (ep.local[k].used && (ep.local[k].handle & mask) == handle) {
                found = &ep.local[k];
                index = k;
            }
        // The buffer must lie inside its block, as the peer names it.
        if (!found || cmd->offset[i] > found->size || cmd->size[i] > found->size - cmd->offset[i] ||
            ((index & kDMBusRemoteItem) && !found->refCount)) {
            // The refused entry stays zero in the record while count still includes it, so the
            // callback has to test each address.
            DMB_ERROR(this, "ERROR: couldn't find shared buffer item\n");
            continue;
        }
        // One hold is taken per buffer delivered; the receiver gives it back by passing the item
        // to SendBufMsg.
        if (index & kDMBusRemoteItem) ++found->held;
        rec.address[i] = found->address + cmd->offset[i];
        rec.size[i] = cmd->size[i];
        rec.item[i] = index;
    }
    const uint32_t dataLength = cmd->header.length - static_cast<uint32_t>(sizeof *cmd);
    (void)length;
    // The record and the inline data live on the stack of this call chain, so the callback has to
    // copy what it needs later. The next message is not read until it returns.
    sap->callback(&rec, sizeof rec, dataLength ? message + sizeof *cmd : nullptr, dataLength, sap->context);
    return rc;
}
