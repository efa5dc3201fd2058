// The generic request (0x139): the host's operation list, action list,
// output metadata and up to 16 outputs are linked as framework buffers and
// handed, in one descriptor, to the user agent, which owns them from then
// on. Every host range must lie whole in the shared region and every
// output entry inside the message; a request that fails holds nothing.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/timer/timer_manager.h"

namespace {

constexpr uint32_t kFlagsAt = 14, kCountAt = 16, kOperationAt = 20, kActionAt = 36, kMetaAt = 52;
constexpr uint32_t kOutputsAt = 88, kOutputBytes = 72;
constexpr uint32_t kMaxOutputs = 16;
constexpr uint16_t kMissing = 1, kInvalid = 2;
constexpr uint64_t kBuffersHeader = 0x2000078;

// The descriptor the user agent reads.
struct sGenericDescriptor {
    uint32_t reserved, outputs;
    CBuffer *operations, *actions, *meta;
    uint64_t timeCode, reserved2;
    CBuffer* output[kMaxOutputs];
};

const void* host(uint32_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

bool shared(uint32_t address, uint32_t size) {
    return address && size && CSystemConfigurator::InHostShared(address, size);
}

// {address, size, identifier} at `at`, one plane of the dummy pool.
CBuffer* linkList(CBufferPoolDynamicDummy* pool, const sDSCCmd& c, uint32_t at) {
    const uint32_t address = c.U32(at), size = c.U32(at + 4);
    if (!pool || !shared(address, size)) return nullptr;
    const void* a[1] = {host(address)};
    const unsigned long sizes[1] = {size}, strides[1] = {1};
    return pool->BufferLink(c.U64(at + 8), 1, a, sizes, strides, sizes);
}

// Planes of an output type; 0 for a type that has no layout.
unsigned long planesOf(uint16_t type) {
    switch (type) {
        case 1:
        case 3:
        case 16: return 1;
        case 0:
        case 18:
        case 19:
        case 25:
        case 26:
        case 27: return 2;
        default: return 0;
    }
}

CBuffer* linkOutput(CVideoBufferPoolDynamicDummy* pool, const sDSCCmd& c, uint32_t at, unsigned long planes) {
    const void* a[2] = {};
    unsigned long sizes[2] = {}, thirds[2] = {};
    for (unsigned long p = 0; p < planes; ++p) {
        const uint32_t o = at + 12 + 20 * static_cast<uint32_t>(p);
        const uint32_t address = c.U32(o), size = c.U32(o + 4);
        if (!shared(address, size)) return nullptr;
        a[p] = host(address);
        sizes[p] = size;
        thirds[p] = c.U32(o + 8);
    }
    return pool ? pool->BufferLink(c.U64(at + 24), planes, a, sizes, thirds, sizes) : nullptr;
}

}  // namespace

// What the command linked: released together when it fails.
struct CDSControllerRidez::sLinkedBuffers {
    CBuffer* list[3] = {};
    CBuffer* output[kMaxOutputs] = {};
    void Release() {
        for (CBuffer*& b : list) drop(b);
        for (CBuffer*& b : output) drop(b);
    }
    static void drop(CBuffer*& b) {
        if (b) b->Release(false, false);
        b = nullptr;
    }
};

// Steps stop at the first failure; the flags tell which.
uint16_t CDSControllerRidez::GenericRequestLink(sDSCCmd& c, uint32_t n, sLinkedBuffers& out) {
    static const char* const kListNames[] = {"operationList", "actionList", "outputMetaData"};
    const uint32_t listAt[] = {kOperationAt, kActionAt, kMetaAt};
    for (uint32_t k = 0; k < 3; ++k) {
        if (k == 2 && c.U32(kMetaAt) == 0) break;
        out.list[k] = linkList(mDummyPool, c, listAt[k]);
        if (!out.list[k]) {
            CLogger::Print("%s: %s == 0\n", Name(), kListNames[k]);
            return kMissing;
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t at = kOutputsAt + kOutputBytes * k;
        const unsigned long planes = planesOf(c.U16(at));
        if (planes) out.output[k] = linkOutput(mVideoDummy, c, at, planes);
        if (!out.output[k]) {
            CLogger::Print("%s: pOutputBuffer[%d] == 0\n", Name(), static_cast<int>(k));
            return static_cast<uint16_t>(kMissing | (planes ? 0 : kInvalid));
        }
    }
    return 0;
}

int CDSControllerRidez::GenericRequest(sDSCChannelInfo& r, sDSCCmd& c) {
    c.Put<uint16_t>(kFlagsAt, 0);
    if (mTimeProfiler) mTimeProfiler->QuickProfilingBegin();
    const uint32_t n = c.U16(kCountAt);
    if (n > kMaxOutputs || static_cast<uint64_t>(kOutputsAt) + uint64_t{kOutputBytes} * n > c.length) {
        CLogger::Print("[%s] CH = 0x%x generic request of %u outputs in %u bytes\n", Name(), c.Word(), n, c.length);
        c.Put<uint16_t>(kFlagsAt, kInvalid);
        return 0;
    }
    sLinkedBuffers linked;
    uint16_t flags = GenericRequestLink(c, n, linked);
    int result = 0;
    // A job the user agent would not take now would sit in its pipe,
    // holding the host's buffers, until the channel next runs.
    const CIspEngineAgentRidez* agent = mFlow ? mFlow->UserAgentGet() : nullptr;
    const bool served = r.pipeUserAgentGP && r.pipeUserAgentGP->Consumer() && agent &&
                        agent->ChannelRunning(static_cast<unsigned long>(r.channel));
    if (!flags && r.pipeUserAgentGP && r.pipeUserAgentGP->Consumer() && !served) {
        CLogger::Print("%s: ch %u: the user agent is not running\n", Name(), static_cast<unsigned>(r.channel));
        flags |= kMissing;
    }
    if (!flags) result = GenericRequestPost(r, n, linked, flags);
    // Held only by a descriptor a user agent took; a pipe without one drops it.
    if (flags || !served) linked.Release();
    c.Put<uint16_t>(kFlagsAt, flags);
    return result;
}

int CDSControllerRidez::GenericRequestPost(sDSCChannelInfo& r, uint32_t n, const sLinkedBuffers& linked,
                                           uint16_t& flags) {
    CBuffer* d = mGenProIODescr ? mGenProIODescr->Get(0) : nullptr;
    if (!d || !r.pipeUserAgentGP) {
        if (d) d->Release(false, false);
        CLogger::Print("%s: pIODescrBuffer == 0\n", Name());
        flags |= kMissing;
        return 0;
    }
    sGenericDescriptor g = {};
    g.outputs = n;
    g.operations = linked.list[0];
    g.actions = linked.list[1];
    g.meta = linked.list[2];
    g.timeCode = IspTimeCodeGet();
    memcpy(g.output, linked.output, sizeof g.output);
    memcpy(d->BlockAddress(0), &g, sizeof g);
    ruzMsg m = {};
    m.header = kBuffersHeader;
    const uint64_t one = 1;
    memcpy(m.body, &one, sizeof one);
    memcpy(m.body + 8, &d, sizeof d);
    const int posted = r.pipeUserAgentGP->Post(&m, 0);
    if (posted) {
        flags |= kMissing;
        CLogger::Print("%s: hGeneralProcessPipe full\n", Name());
    }
    d->Release(false, false);
    return posted;
}

CBuffer* CDSControllerRidez::GeneralProcessDescriptorTake() {
    return mGenProIODescr ? mGenProIODescr->Get(0) : nullptr;
}

uint32_t CDSControllerRidez::StripProcessingFrameCount() const {
    CIspEngineAgentRidez* node = mFlow ? mFlow->UserAgentGet() : nullptr;
    uint32_t done = 0;
    if (node && node->Agent()) node->Agent()->StripProcessingFrameCntGet(&done);
    return done;
}
