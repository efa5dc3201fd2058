/*
 * Runs the attention, landmark and object networks on frame sets of four buffers and writes their
 * results into the frame's metadata. BufferProcessor makes the resources on the first frame, keeps
 * the depth image that comes on sub-port 1, and gives other frame sets a context before it
 * prepares a crop and requests the networks. The answers enter through AttnNetProcDone, which
 * matches them to a context by tag, and PostProcessor decodes them later. FrameDone then joins the
 * result with the stored depth, informs the consumers, and gives back the context and the buffers.
 * The resources may go only when no context is in use, so a lost link merely asks for a release
 * that ReleaseWhenIdle carries out.
 */
#include "camera/algorithms/neural_vision/DCN/ad_dcn_proc.h"

#include <math.h>
#include <string.h>

#include <new>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_test_values.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/buffers/buffer.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

using namespace fdmeta;
using namespace attnmeta;

namespace {

// ChannelStopped waits up to this long for each outstanding context, so a stop with two of them
// can take two seconds.
constexpr int kStopWaitMs = 1000;
// A crop is 128 x 128 pixels: 32768 bytes with 16-bit pixels and 16384 with 8-bit ones. The object
// map is 32 rows of 64 bytes, which makes 2048.
constexpr uint32_t kCropBytes = 32768, kCrop8Bytes = 16384, kLoOutputBytes = 8192, kOdInputBytes = 16384,
                   kOdOutputBytes = 16384, kObjectMapBytes = 2048;
// The two pictures the crops are cut from. A depth row of 216 pixels needs 432 bytes, and the
// pitch of 448 leaves 16 bytes of padding after it.
constexpr uint32_t kRawWidth = 1104, kRawHeight = 1312, kNetWidth = 216, kNetHeight = 256, kDepthPitch = 448;
constexpr uint64_t kWorkspaceStep = 16384;

uint64_t now() { return IspTimeCodeGet(); }
// A frequency of 0 gives 0.0 instead of a division by zero. At 1,000,000 ticks per second, 2500
// ticks are 2.5 ms.
double milliseconds(uint64_t ticks) {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? static_cast<double>(ticks) / hz * 1000.0 : 0.0;
}
// Shared blocks are kept as 64-bit integers because the network calls take them in that form; this
// makes the pointer the processor reads and writes through.
uint8_t* at(uint64_t address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }
uint64_t larger(uint64_t a, uint64_t b) { return a > b ? a : b; }

// A buffer's first plane: address, bytes the plane holds, stride.
struct sPlane {
    uint8_t* data = nullptr;
    uint64_t bytes = 0;
    uint32_t stride = 0;
};
// A missing buffer, or one without blocks, gives a plane with null data, which holds() then
// refuses, so callers need no null test of their own.
sPlane planeOf(CBuffer* b) {
    sPlane p;
    if (!b || !b->BlockCount()) return p;
    p.data = static_cast<uint8_t*>(b->BlockAddress(0));
    const uint64_t block = b->BlockSize(0), payload = b->BlockPayload(0);
    // The payload counts only when it is set and fits the block; a payload of 0 or one above the
    // block size falls back to the block size.
    p.bytes = payload && payload <= block ? payload : block;
    p.stride = static_cast<uint32_t>(b->BlockStride(0));
    return p;
}
// Rows of 16-bit pixels a plane must hold.
bool holds(const sPlane& p, uint32_t width, uint32_t rows, uint64_t skip) {
    // The last row needs its pixels but not its padding. For 256 rows of 216 pixels at stride 448
    // that is 255 * 448 + 432 = 114672 bytes, plus whatever is skipped at the front.
    return p.data && p.stride >= 2 * width && p.bytes >= skip + uint64_t{rows - 1} * p.stride + 2 * width;
}

}  // namespace

// Maps a platform code to the number the algorithm modules take. The result 0 means the code is
// unknown, and callers use it as that test, so no known code may map to 0.
uint32_t dcnSysPlatformId(uint32_t code) {
    switch (code) {
        case 13: return 30;
        case 80:
        case 81:
        case 82:
        // Four codes in a row keep their order: 80 gives 13, 82 gives 15 and 83 gives 16.
        case 83: return 13 + (code - 80);
        case 84:
        case 85:
        case 86:
        case 87: return 26;
        case 162: return 1;
        case 167: return 5;
        case 168: return 6;
        case 169: return 9;
        case 170: return 10;
        case 172:
        case 173:
        case 175:
        case 194: return 2;
        case 174: return 24;
        case 195: return 3;
        case 196: return 4;
        case 11:
        case 12: return 27;
        default: break;
    }
    if ((code >= 224 && code <= 227) || (code >= 231 && code <= 234)) return 2;
    return 0;
}

// This list is narrower than the mapping above: 13, 162 and 174 have a module number there but are
// not accepted here. A new code may have to go into both.
bool dcnPlatformSupported(uint32_t code) {
    return code == 11 || code == 12 || (code >= 80 && code <= 87) || (code >= 167 && code <= 170) || code == 172 ||
           code == 173 || code == 175 || (code >= 194 && code <= 196) || (code >= 224 && code <= 227) ||
           (code >= 231 && code <= 234);
}

// Cuts a window from a 16-bit picture and scales it bilinearly into dst. The window's origin is in
// eighths of a pixel and the steps have 16 fractional bits, so 65536 is one source pixel per
// output pixel. The arguments are checked before dst is touched, so a return of -1 leaves it as it
// was.
int AttnCropResize(const sAttnPlane& src, const FwDetectorCropResizeCfg& c, uint8_t* dst, uint32_t dw, uint32_t dh,
                   uint32_t ds, const FwDetectorAdPreProcMmsCfg* mms, sAttnMms* stats) {
    if (!src.data || !dst || !src.width || !src.height || src.stride < 2 * src.width || ds < 2 * dw || !c.stepX ||
        !c.stepY)
        return -1;
    // Only the origin has to lie inside the source. A window that runs past the right or lower
    // edge is allowed, because the sampling below repeats the edge pixels.
    if (c.srcX < 0 || c.srcY < 0 || static_cast<uint32_t>(c.srcX / 8) >= src.width ||
        static_cast<uint32_t>(c.srcY / 8) >= src.height)
        return -1;
    // The sums are made in 64 bits so that a large width cannot wrap round and pass the test.
    if (c.dstX < 0 || c.dstY < 0 || uint64_t(c.dstX) + c.dstWidth > dw || uint64_t(c.dstY) + c.dstHeight > dh)
        return -1;
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint16_t v;
        memcpy(&v, src.data + uint64_t{y} * src.stride + 2 * x, 2);
        return static_cast<double>(v);
    };
    // Pixels of dst outside the target rectangle come out as 0 and not as the rest of an earlier
    // frame. The bytes between the end of a row and the stride are left alone.
    for (uint32_t r = 0; r < dh; ++r) memset(dst + uint64_t{r} * ds, 0, 2 * dw);
    const double maxX = src.width - 1, maxY = src.height - 1;
    for (uint32_t r = 0; r < c.dstHeight; ++r) {
        // The half pixels align the centres of source and output pixels. With srcY 16 (row 2),
        // stepY 131072 (two rows per step) and r 0 this is 2 + 1 - 0.5 = 2.5, the even mix of rows
        // 2 and 3.
        double sy = c.srcY / 8.0 + (r + 0.5) * c.stepY / 65536.0 - 0.5;
        sy = sy < 0 ? 0 : sy > maxY ? maxY : sy;
        // On the last row the lower neighbour is the row itself, so the interpolation never reads
        // below the picture.
        const uint32_t y0 = static_cast<uint32_t>(sy), y1 = y0 + 1 < src.height ? y0 + 1 : y0;
        const double fy = sy - y0;
        for (uint32_t k = 0; k < c.dstWidth; ++k) {
            double sx = c.srcX / 8.0 + (k + 0.5) * c.stepX / 65536.0 - 0.5;
            sx = sx < 0 ? 0 : sx > maxX ? maxX : sx;
            const uint32_t x0 = static_cast<uint32_t>(sx), x1 = x0 + 1 < src.width ? x0 + 1 : x0;
            const double fx = sx - x0;
            const double v = pixel(x0, y0) * (1 - fx) * (1 - fy) + pixel(x1, y0) * fx * (1 - fy) +
                             pixel(x0, y1) * (1 - fx) * fy + pixel(x1, y1) * fx * fy;
            // Adding a half rounds to the nearest value. The weights add up to 1, so the result
            // stays within the range of 16 bits.
            const uint16_t out = static_cast<uint16_t>(v + 0.5);
            memcpy(dst + uint64_t(c.dstY + r) * ds + 2 * uint64_t(c.dstX + k), &out, 2);
        }
    }
    // The statistics are taken from the scaled output, not from the source, and therefore describe
    // the pixels the network will get.
    if (mms && stats) {
        *stats = {};
        // One word holds both bounds, the lower in its low 16 bits and the upper in its high 16
        // bits; both are inclusive.
        const uint32_t lo = mms->range & 0xFFFF, hi = mms->range >> 16;
        // Signed 64-bit counters let the window begin at a negative position or reach past the
        // output; the parts outside are skipped and do not wrap round.
        for (int64_t r = mms->y; r < int64_t{mms->y} + mms->height && r < dh; ++r)
            for (int64_t k = mms->x; k < int64_t{mms->x} + mms->width && k < dw; ++k) {
                if (r < 0 || k < 0) continue;
                uint16_t v;
                memcpy(&v, dst + uint64_t(r) * ds + 2 * uint64_t(k), 2);
                // The bounds are compared with a quarter of the pixel's value, and the sums are in
                // that unit too: a pixel of 1000 counts as 250. PreProcessor's own recount has to
                // use the same shift.
                const uint32_t q = v >> 2;
                if (q < lo || q > hi) continue;
                ++stats->count, stats->sum += q, stats->squares += uint64_t{q} * q;
            }
    }
    return 0;
}

// Made once as a zeroed block and kept until the filter goes. Release empties it and clears
// `initialised`, and a later Initialize fills the same block again, so a non-null mRes does not
// mean that the resources exist.
struct CDcnAttnKusk::Resource {
    CVektClient* client;
    CAllocatorLinear* allocator;
    CDcnTAVIMetaManager* sharedMeta;
    TaviAttnAlgoContainer* container;
    // Only the first kUsedContexts of these get metadata managers and shared blocks in Initialize;
    // the others stay zero and must not be given a frame.
    AttnFrameContext contexts[kContexts];
    CVektModelInfo attention, landmarks, object;
    uint64_t base, total;
    uint32_t handle;
    // One working area serves all three networks and all contexts, so it is as large as the
    // neediest network asks, not the sum.
    uint64_t workspace, workspaceBytes;
    // The last stored depth image. It arrives on its own sub-port, ahead of the frames that use
    // it, and the next one overwrites it.
    uint64_t depthStore;
    uint64_t depthTime;
    // ~0u stands for no depth image, since 0 is a real frame number.
    uint32_t depthFrame;
    uint32_t depthStatus;
    uint32_t platform;
    CProfileUtility* profiler;
    bool initialised;
};

CDcnAttnKusk::CDcnAttnKusk(const char* name, CObject* parent, int priority, unsigned long value, unsigned long channels)
    : CDcnProcKusk(name, parent, priority, value, channels) {
    // The resource block is made with the first set-up: a flow that never
    // sees a frame set keeps its heap as it was. The platform is the
    // environment's (its low byte) when the modules know it, else 195.
    const uint32_t code = FW_platformID & 0xFF;
    if (dcnSysPlatformId(code)) mPlatformCode = code;
}

CDcnAttnKusk::~CDcnAttnKusk() {
    // The task ends its work before the resources go (the base tears down after).
    TearDown();
    // The callback is taken back only while the global client is still the one it was registered
    // with; otherwise the stored pointer may no longer name a live client.
    if (mRes && mRes->client && CVektClient::instance == mRes->client)
        mRes->client->UnRegIpcSapCallBack(kUserId, 0, this);
    Release();
    mResourcesReady = false;
    if (mRes) {
        // The block came from the heap as raw memory and not from new, so its destructor is called
        // by hand before the memory is freed.
        mRes->~Resource();
        _ruzFree(mRes);
        mRes = nullptr;
    }
}

FrameContext* CDcnAttnKusk::ctxs(unsigned long index) {
    return mRes && index < kContexts ? &mRes->contexts[index].run : nullptr;
}

// The count can be read as negative; that is reported as 0 so that it does not turn into a huge
// unsigned number and block a release.
uint32_t CDcnAttnKusk::ContextsInUse() const {
    long n = PostProcContextOutstanding();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

unsigned long CDcnAttnKusk::SharedTotal() const {
    return mRes && mRes->initialised ? static_cast<unsigned long>(mRes->total) : 0;
}
uint64_t CDcnAttnKusk::ContainerMemCount() const { return mRes && mRes->container ? mRes->container->memCount() : 0; }

uint32_t CDcnAttnKusk::DepthStatus() const { return mRes ? mRes->depthStatus : 0; }

// Marks the stored depth as absent without clearing its bytes. FrameDone wants both a frame number
// and a nonzero time before it uses the image.
void CDcnAttnKusk::ForgetDepth() {
    if (!mRes) return;
    mRes->depthTime = 0, mRes->depthFrame = ~0u, mRes->depthStatus = 0;
}

// ---- resources ----

int CDcnAttnKusk::Initialize() {
    // The block outlives a failed set-up, so a later attempt comes in with mRes set and goes
    // straight on to the members.
    if (!mRes) {
        void* p = _ruzAlignedAlloc(64, sizeof(Resource));
        if (p) {
            memset(p, 0, sizeof(Resource));
            mRes = static_cast<Resource*>(p);
        }
    }
    if (!mRes) {
        RUZ_ERR(__FILE__, "AD: no memory for the resource block\n");
        return -1;
    }
    Resource& r = *mRes;
    if (r.initialised) return 0;
    if (!CVektClient::Ready()) {
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: [VektIpc] vektclient not initialized\n");
        return -1;
    }
    r.client = CVektClient::instance;
    r.profiler = new (std::nothrow) CProfileUtility();
    r.sharedMeta = new CDcnTAVIMetaManager(this);
    r.initialised = true;  // Release frees what was made
    bool ok = r.profiler && r.sharedMeta;
    // The first network alone brings the link-down callback and checks whether the filter's user
    // is registered already. The other two pass null and count as registered, so one filter does
    // not register again for each network.
    const auto model = [&](CVektModelInfo& m, uint32_t program, bool first) {
        memset(&m, 0, sizeof m);
        m.builtinProgramId = static_cast<uint16_t>(program);
        m.userId = kUserId;
        const bool registered = !first || r.client->UserRegistered(kUserId, 0, &AttnNetProcDone);
        return dcn_runner::NetInitialize(m, &AttnNetProcDone, this, first ? &IpcDownCb : nullptr,
                                         "WRN: ", !registered) == 0;
    };
    // The chain stops at the first failure, and `ok` then passes over the later steps until
    // Release at the end undoes what was made.
    ok = ok && model(r.attention, kProgramAttention, true) && model(r.landmarks, kProgramLandmarks, false);
    if (ok) {
        if (DbgLevel() >= kDbgLevelTrace) CLogger::Print("ERR: Fw platform 0x%x\n", mPlatformCode);
        r.platform = dcnSysPlatformId(mPlatformCode);
        if (!r.platform && DbgLevel() >= kDbgLevelTrace)
            CLogger::Print("ERR: Fw platform %d\n", static_cast<int>(r.platform));
        ok = model(r.object, kProgramObject, false);
    }
    if (ok) {
        r.allocator = new (std::nothrow) CAllocatorLinear(64, CAllocatorLinear::eIpc);
        ok = r.allocator != nullptr;
        // The engine's descriptions are host input: every block holds what
        // the description says the network reads or writes.
        const uint64_t attnIn = larger(r.attention.maxInputSize, kCrop8Bytes),
                       attnOut = larger(r.attention.maxOutputSize, 128);
        const uint64_t loIn = larger(r.landmarks.maxInputSize, kCropBytes),
                       loOut = larger(r.landmarks.maxOutputSize, kLoOutputBytes);
        const uint64_t odIn = larger(r.object.maxInputSize, kOdInputBytes),
                       odOut = larger(r.object.maxOutputSize, kOdOutputBytes);
        for (uint32_t k = 0; ok && k < kUsedContexts; ++k) {
            AttnFrameContext& c = r.contexts[k];
            // Clears what an earlier set-up left, block addresses included. The frame number is
            // then set to ~0u because 0 would look like a real frame.
            memset(static_cast<void*>(&c), 0, sizeof c);
            c.frame = ~0u;
            c.meta = new CDcnTAVIMetaManager(this);
            ok = c.meta != nullptr;
            // A request notes the field that is to receive an address; allocate() fills the fields
            // later. This one must stay the first request, because the region's base is worked out
            // from context 0's face crop and Offset(0).
            r.allocator->request(&c.faceCrop, kCropBytes, 1);
            r.allocator->request(&c.upright, kCropBytes, 1);
            r.allocator->request(&c.loInput, loIn, 1);
            r.allocator->request(&c.attnInput, attnIn, 1);
            r.allocator->request(&c.attnOutput, attnOut, 1);
            r.allocator->request(&c.loOutput, loOut, 1);
            r.allocator->request(&c.odCrop, kCropBytes, 1);
            r.allocator->request(&c.odInput, odIn, 1);
            r.allocator->request(&c.odOutput, odOut, 1);
        }
        uint64_t shared = larger(larger(r.attention.maxSharedSize, r.landmarks.maxSharedSize), r.object.maxSharedSize);
        // Rounds up to whole steps of 16384: a need of 20000 becomes 32768, and a need of 0 stays
        // 0 and requests nothing.
        r.workspaceBytes = (shared + kWorkspaceStep - 1) / kWorkspaceStep * kWorkspaceStep;
        if (ok && r.workspaceBytes) r.allocator->request(&r.workspace, r.workspaceBytes, 64);
        if (ok) r.allocator->request(&r.depthStore, kDepthStoreBytes, 64);
        ok = ok && r.allocator->allocate();
        if (ok) {
            r.total = r.allocator->Total();
            // The start of the shared region, found by taking the first block's offset from its
            // address. The network calls pass it with the size and the handle.
            r.base = r.contexts[0].faceCrop - r.allocator->Offset(0);
            r.handle = r.allocator->IpcId();
        } else {
            RUZ_ERR(__FILE__, "AD: no shared memory for the network blocks\n");
        }
        ForgetDepth();
    }
    if (ok) {
        r.container = TaviAttnAlgoContainer::build();
        ok = r.container && r.container->initialize(r.platform, mControl.singleFrameMode != 0) == 0;
        if (!ok) RUZ_ERR(__FILE__, "AD: the algorithm container did not start\n");
    }
    // Each failure above ends here, so a caller sees either a complete set of resources or none.
    if (!ok) {
        Release();
        return -1;
    }
    return 0;
}

// Frees the members but not the block, and does nothing when they are gone already. No context may
// be in flight, since the networks read and write the memory given back here; ReleaseWhenIdle
// keeps that rule while the filter runs.
void CDcnAttnKusk::Release() {
    if (!mRes || !mRes->initialised) return;
    Resource& r = *mRes;
    delete r.profiler;
    r.profiler = nullptr;
    if (r.allocator) {
        // The total is set only after a successful allocate(), so an allocator that got no memory
        // is deleted without giving any back.
        if (r.total) r.allocator->deallocate();
        delete r.allocator;
        r.allocator = nullptr;
    }
    r.base = r.total = 0;
    r.handle = 0;
    for (AttnFrameContext& c : r.contexts) {
        delete c.meta;
        c.meta = nullptr;
    }
    delete r.container;
    r.container = nullptr;
    delete r.sharedMeta;
    r.sharedMeta = nullptr;
    r.initialised = false;
}

// Called when the link to the engine goes down. It frees nothing itself but sends kCmdRelease,
// because contexts may still be in use; CmdProcessor takes the request from there.
void CDcnAttnKusk::IpcDownCb(void* filter) {
    auto* self = static_cast<CDcnAttnKusk*>(filter);
    if (self && self->Command(kCmdRelease, nullptr, 0, 0) != 0) CLogger::Print("AD: release request lost\n");
}

// The request stays pending while a context is in use, so this is tried again after each
// post-processed frame and at a channel stop. Clearing mResourcesReady makes the next frame set
// run Initialize again.
void CDcnAttnKusk::ReleaseWhenIdle() {
    if (!mReleaseAsked || ContextsInUse() != 0) return;
    mReleaseAsked = false;
    Release();
    mResourcesReady = false;
}

// An answer is its frame's only when the context is in flight with that
// frame's tag; a late one for a dropped frame is not.
void CDcnAttnKusk::AttnNetProcDone(void* record, unsigned length, void* filter) {
    auto* self = static_cast<CDcnAttnKusk*>(filter);
    if (!self || !self->mRes || !record || length < sizeof(sVektIpcProgramCallParam)) return;
    sVektIpcProgramCallParam call;
    // The record is copied to a local first, so the fields are read from properly aligned memory.
    memcpy(&call, record, sizeof call);
    // The tag holds the context in its high 16 bits and the low half of the frame number below:
    // 0x10007 is context 1, frame 7.
    const uint32_t tag = call.message.callTag, k = tag >> 16;
    const AttnFrameContext* c = k < kUsedContexts ? &self->mRes->contexts[k] : nullptr;
    if (!c || !c->inUse || (c->run.frameTag & 0xFFFF) != (tag & 0xFFFF)) {
        CLogger::Print("AD: answer tag 0x%x names no frame in flight: ignored\n", tag);
        return;
    }
    // Bit 63 marks a failed network. The answer is still passed on, so the frame completes, and
    // the post-processors decode it without network output.
    if (call.message.status != kVektStatusDone) self->mRes->contexts[k].flags |= uint64_t{1} << 63;
    CDcnProcKusk::NetProcDone(record, length, filter);
}

// ---- frames ----

void CDcnAttnKusk::Drop(unsigned long count, CBuffer** buffers) {
    if (!buffers) return;
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// Takes over the four buffers. They are released by Drop, or by FrameDone when the frame ends; in
// between, a frame whose networks were requested keeps them in its context.
void CDcnAttnKusk::BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long length,
                                   void* data) {
    ControlBlock& cb = mControl;
    if (cb.bypass) return Drop(count, buffers);
    // Each channel has four ports in a row: port 9 is channel 2, sub-port 1.
    const unsigned long channel = port / 4, sub = port % 4;
    if (!mResourcesReady) {
        // One bounded try: a set-up that fails leaves the filter disabled
        // (its frame sets dropped) until the next channel start or 0x1908,
        // not retried on every frame set against an engine without the networks.
        if (mDisabled) return Drop(count, buffers);
        const int res = Initialize();
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: ADDCN: initialize at first frame %d\n", res);
        if (res != 0) {
            mDisabled = true;
            CLogger::Print("ERR: AD: the attention networks could not be set up: the filter stays disabled\n");
            return Drop(count, buffers);
        }
        mResourcesReady = true;
    }
    if (count != 4 || !buffers || !buffers[0] || !buffers[1] || !buffers[2] || !buffers[3]) {
        CLogger::Print("ERR: AD frSkip: invalid input buffers\n");
        if (buffers && count >= 4)
            CLogger::Print("ERR: Raw %p sMeta %p hMeta %p Bufs %p\n", static_cast<void*>(buffers[0]),
                           static_cast<void*>(buffers[1]), static_cast<void*>(buffers[2]),
                           static_cast<void*>(buffers[3]));
        return Drop(count, buffers);
    }
    const FdMetaView v = ViewOf(buffers[1], buffers[2]);
    Resource& r = *mRes;
    if (v.attn) {
        // A replayed recording keeps its attention block, with just the present mark removed; in
        // other frames the block starts from zero. The start time is written after this, or the
        // clearing would wipe it.
        if (v.frame && U32(v.frame, kReplayAt) == kReplayRecorded)
            Put32(v.attn, kHeaderAt, U32(v.attn, kHeaderAt) & ~kPresent);
        else memset(v.attn, 0, kAttnBytes);
        Put64(v.attn, kStartAt, now());
    }
    const uint32_t f = v.host ? U32(v.host, kHostFrameAt) : ~0u;
    // Frame number 0 begins a new run, so depth from the run before must not be matched with its
    // frames.
    if (f == 0) ForgetDepth();
    const uint32_t flow = v.meta ? U32(v.meta, kMetaFlowTypeAt) : ~0u;
    const uint16_t fpdPass = v.depth ? static_cast<uint16_t>(v.depth[kFpdPassAt] | v.depth[kFpdPassAt + 1] << 8) : 0;
    // Sub-port 1 delivers depth. Its image is copied into the store and the frame set ends here:
    // it takes no context and requests no network.
    if (sub == 1) {
        if (cb.storeDepth && (flow == 0 || flow == 3) && v.depth && v.depth[kDepthValidAt]) {
            const sPlane p = planeOf(buffers[3]);
            const uint64_t n = p.bytes < kDepthStoreBytes ? p.bytes : kDepthStoreBytes;
            if (p.data && n && r.depthStore) {
                // Drops stale cache lines before the processor reads an image that hardware may
                // have written to memory.
                ZIV_dcache_invalidate(p.data, n);
                memcpy(at(r.depthStore), p.data, n);
            }
            r.depthTime = now();
            r.depthFrame = f;
            // Only a value of exactly 1 is a pass; 0 and all others are stored as a failure.
            r.depthStatus = fpdPass == 1 ? kFpdPass : kFpdFail;
            if (v.attn) {
                Put32(v.attn, kDepthFrameAt, f);
                // The frame's own block gets the no-depth-pass mark for the value 0 alone; another
                // failing value shows only in depthStatus.
                if (fpdPass == 0) {
                    Put32(v.attn, kHeaderAt, U32(v.attn, kHeaderAt) | kPresent | kNoDepthPass);
                    Put32(v.attn, kUxCodeAt, 0x100);
                }
            }
        }
        return Drop(count, buffers);
    }
    if (v.attn) Put32(v.attn, kDepthFrameAt, r.depthFrame);
    const uint8_t bracket = v.meta ? v.meta[kMetaBracketAt] : 0xFF;
    const bool bio = bracket != 0xFF;
    uint8_t skip = 0;
    // With skipAfterEngage the frames of flows 0 and 3 that carry no bracket are skipped once a
    // frame has engaged, until a channel start clears `engaged`.
    if (cb.skipAfterEngage && (flow == 0 || flow == 3) && bracket == 0xFF) skip = cb.engaged;
    // The performance test replaces the choice above and skips the odd frames; adNetsSkipped on
    // the next line can still add a skip. A skipped frame has its networks requested all the same,
    // but AdPostProcessor withholds the attention output.
    if (cb.perfTest) skip = f & 1;
    skip = skip || cb.adNetsSkipped;
    if (v.attn) Put32(v.attn, kHeaderAt, skip ? U32(v.attn, kHeaderAt) | kSkip : U32(v.attn, kHeaderAt) & ~kSkip);

    const unsigned long k = PostProcContextAcquire();
    if (k == CIndexPool::kNone || k >= kUsedContexts) {
        // An index beyond the prepared contexts has no shared blocks, so it goes back to the pool
        // and the frame is treated as if none had been free.
        if (k != CIndexPool::kNone) PostProcContextReturn(k);
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: AD frSkip: proc. context not avail. %zu\n", static_cast<size_t>(ContextsInUse()));
        // Without a context the frame still gets a result block and reaches the consumers; the
        // null context tells FrameDone that there is nothing to return.
        return FrameDone(channel, count, buffers, length, data, nullptr, kFlagNoContext);
    }
    AttnFrameContext& c = r.contexts[k];
    memcpy(c.buffers, buffers, sizeof c.buffers);
    // Must be set before a network is requested, because AttnNetProcDone ignores answers for a
    // context that is not in use.
    c.inUse = 1;
    // PostProcessor picks its path by the object network's mark, so a mark left from the context's
    // last frame would send an attention frame to the object decoder.
    memset(c.run.netDone, 0, sizeof c.run.netDone);
    c.run.netCount = 0;
    c.bio = bio;
    c.extraLength = length < kExtraBytes ? static_cast<uint32_t>(length) : kExtraBytes;
    if (data && c.extraLength) memcpy(c.extra, data, c.extraLength);
    c.frame = f;
    c.run.frameTag = f;
    c.channel = channel;
    c.skip = skip;
    // Tells FrameDone that it has a context to return; the later stages add their own flags to
    // this one.
    c.flags = kFlagContext;
    memset(&c.ad, 0, sizeof c.ad);
    memset(&c.od, 0, sizeof c.od);
    c.meta->reset();
    c.meta->initialize(buffers[1], buffers[2]);
    c.faceSlot = 0xFFFF;
    const bool face = c.meta->getOneFace(c.face, c.faceSlot) != 0;
    if (cb.forceOd) return OdFrameProcessor(static_cast<uint32_t>(k));
    // On these platform codes a frame without a face goes to the object network. On others it
    // takes the attention path, where PreProcessor finds no face and the frame ends with
    // kFlagPreFailed.
    const bool hasOd = (mPlatformCode >= 80 && mPlatformCode <= 83) || (mPlatformCode >= 167 && mPlatformCode <= 170);
    if (hasOd && !face) return OdFrameProcessor(static_cast<uint32_t>(k));
    AdFrameProcessor(static_cast<uint32_t>(k));
}

void CDcnAttnKusk::AdFrameProcessor(uint32_t k) {
    Resource& r = *mRes;
    AttnFrameContext& c = r.contexts[k];
    if (PreProcessor(c) != 0)
        return FrameDone(c.channel, 4, c.buffers, c.extraLength, c.extra, &c, c.flags | kFlagPreFailed);
    c.run.netCount = 2;
    c.run.netProgramId[0] = kProgramAttention;
    c.run.netProgramId[1] = kProgramLandmarks;
    c.run.inputAddress[0] = c.attnInput, c.run.outputAddress[0] = c.attnOutput;
    c.run.inputAddress[1] = c.loInput, c.run.outputAddress[1] = c.loOutput;
    c.run.sharedAddress = r.workspace;
    const CVektSharedMemoryHandle shared{r.base, r.total, r.handle};
    // Taken before the requests, since FrameDone subtracts it from the completion time to get the
    // networks' running time.
    c.requestTime = now();
    // Raised before the calls go out, so that an early answer cannot make the done count overtake
    // it. ChannelStopped compares the two.
    RunState().callsIssued += 2;
    if (NetProcessor(c.run, k, r.attention, shared, 0) != 0 || NetProcessor(c.run, k, r.landmarks, shared, 1) != 0) {
        CLogger::Print("ERR: AD: the networks were not requested\n");
        return FrameDone(c.channel, 4, c.buffers, c.extraLength, c.extra, &c, c.flags | kFlagPostFailed);
    }
}

void CDcnAttnKusk::OdFrameProcessor(uint32_t k) {
    Resource& r = *mRes;
    AttnFrameContext& c = r.contexts[k];
    if (OdPreProcessor(c) != 0) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: OD: Pre-processing failed, Skip OD\n");
        return FrameDone(c.channel, 4, c.buffers, c.extraLength, c.extra, &c, c.flags | kFlagOdPreFailed);
    }
    // A single call, in slot 0 of the run; its program id is what later leads PostProcessor to
    // OdPostProcessor.
    c.run.netCount = 1;
    c.run.netProgramId[0] = kProgramObject;
    c.run.inputAddress[0] = c.odInput, c.run.outputAddress[0] = c.odOutput;
    c.run.sharedAddress = r.workspace;
    const CVektSharedMemoryHandle shared{r.base, r.total, r.handle};
    c.requestTime = now();
    RunState().callsIssued += 1;
    if (NetProcessor(c.run, k, r.object, shared, 0) != 0) {
        CLogger::Print("ERR: OD: the network was not requested\n");
        return FrameDone(c.channel, 4, c.buffers, c.extraLength, c.extra, &c, c.flags | kFlagOdPostFailed);
    }
}

int CDcnAttnKusk::PreProcessor(AttnFrameContext& c) {
    Resource& r = *mRes;
    TaviAttnAlgoContainer& box = *r.container;
    r.profiler->startNode(0, "AD PRE");
    c.faceSlot = 0xFFFF;
    // Finds the face again and stores its slot, which AdPostProcessor needs to write the landmarks
    // back to the same face.
    if (!c.meta->getOneFace(c.face, c.faceSlot) || c.faceSlot == 0xFFFF) return -1;
    sCIspFwDetectorBoundingBox fb;
    memcpy(&fb, &c.face, sizeof fb);
    bool full = false;
    FwDetectorCropResizeCfg crop;
    FwDetectorAdPreProcMmsCfg mms;
    if (!box.pre()->generateCropResizeMmsCfgs(fb, full, crop, mms)) return -1;
    sAttnPlane src{};
    // The configuration step decides which picture to cut from: the full raw frame in buffer 0 or
    // the small 216 x 256 image in buffer 3. Its window is in that picture's coordinates, so the
    // two cannot be exchanged.
    if (full) {
        const sPlane p = planeOf(c.buffers[0]);
        const uint8_t* meta = c.meta->sharedMeta();
        const bool offset = meta && ((U64(meta, 120) >> 32) & 0xF) == 0;  // format 0x47, two rows in
        // With a stride of 2208 the two rows are 4416 bytes; holds() counts them as well, so the
        // picture behind them must still be complete.
        const uint64_t skip = offset ? 2ull * p.stride : 0;
        if (!holds(p, kRawWidth, kRawHeight, skip)) {
            CLogger::Print("ERR: AD: raw frame plane of %llu bytes, stride %u: not 1312 rows of 1104 pixels\n",
                           static_cast<unsigned long long>(p.bytes), p.stride);
            return -1;
        }
        src = {p.data + skip, kRawWidth, kRawHeight, p.stride};
    } else {
        const sPlane p = planeOf(c.buffers[3]);
        if (!holds(p, kNetWidth, kNetHeight, 0)) {
            CLogger::Print("ERR: AD: network image plane of %llu bytes, stride %u: not 256 rows of 216 pixels\n",
                           static_cast<unsigned long long>(p.bytes), p.stride);
            return -1;
        }
        src = {p.data, kNetWidth, kNetHeight, p.stride};
    }
    r.profiler->startNode(1, "AD Crop");
    ZIV_dcache_invalidate(src.data, uint64_t{src.height} * src.stride);
    sAttnMms stats{};
    // A pass that fails leaves no crop: the frame goes on without networks.
    if (AttnCropResize(src, crop, at(c.faceCrop), 128, 128, 256, &mms, &stats) != 0) {
        CLogger::Print("ERR: AD: the crop pass failed\n");
        return -1;
    }
    r.profiler->stopNode(1);
    if (mControl.saveIntermediate && CDebugUtility::instance)
        CDebugUtility::instance->fileWrite(at(c.faceCrop), kCropBytes, "FD-%llu/ad-resout-%03d.raw",
                                           static_cast<unsigned long long>(c.meta->outputPathUUID()),
                                           static_cast<int>(c.frame));
    // The test picture replaces the crop, so the statistics are counted again over the same window
    // and range. Otherwise the gain would still follow the camera's picture and the result would
    // change from frame to frame.
    if (mControl.bitPerfect) {
        TaviAttnAlgoContainer::testCrop(at(c.faceCrop));
        stats = {};
        const uint32_t lo = mms.range & 0xFFFF, hi = mms.range >> 16;
        for (uint32_t y = static_cast<uint32_t>(mms.y); y < mms.y + mms.height && y < 128; ++y)
            for (uint32_t x = static_cast<uint32_t>(mms.x); x < mms.x + mms.width && x < 128; ++x) {
                uint16_t p;
                memcpy(&p, at(c.faceCrop) + y * 256 + 2 * x, 2);
                const uint32_t q = p >> 2;
                if (q >= lo && q <= hi) ++stats.count, stats.sum += q, stats.squares += uint64_t{q} * q;
            }
    }
    float mean, sd;
    FwDetectorMtPreProc::computeMeanStddev(stats.count, stats.sum, stats.squares, mean, sd);
    FwDetectorAdPreProcGocCfg goc;
    box.pre()->generateGocParam(mean, sd, kFwDetectorU8, goc);
    FwDetectorBuffer in{c.faceCrop, 128, 128, 256, kFwDetectorU16Max14, 1.0f, 0.0f};
    // The face is turned upright before the conversion, so both networks get it in one orientation
    // whatever way the camera was held.
    FwDetectorBuffer up{c.upright, 128, 128, 256, kFwDetectorU16Max14, 1.0f, 0.0f};
    box.pre()->rotateUpright(in, c.face.orientation, up);
    const uint8_t* u = at(c.upright);
    uint8_t* out = at(c.loInput);
    for (uint32_t i = 0; i < 128 * 128; ++i) {
        uint16_t p;
        memcpy(&p, u + 2 * i, 2);
        // The gain has 12 fractional bits, and 0x800 is the half that rounds. A pixel of 1000 with
        // offset -200 and gain 1024 (a quarter) gives (800 * 1024 + 2048) >> 12 = 200, before the
        // output offset is added.
        int32_t t = ((static_cast<int32_t>(p) + goc.inputOffset) * static_cast<int32_t>(goc.gain) + 0x800) >> 12;
        t += goc.outputOffset;
        // The limits are applied before the cast to 8 bits, which would otherwise wrap a value
        // such as 260 round to 4.
        t = t > goc.clipMax ? goc.clipMax : t;
        t = t < goc.clipMin ? goc.clipMin : t;
        out[i] = static_cast<uint8_t>(t);
    }
    // Writes the pictures from the cache to memory, where the network engine reads them; without
    // this it could see an earlier frame.
    ZIV_cache_clean(at(c.faceCrop), kCropBytes);
    ZIV_cache_clean(at(c.upright), kCropBytes);
    ZIV_cache_clean(out, kCrop8Bytes);
    const uint64_t inBytes = r.attention.maxInputSize < kCrop8Bytes ? r.attention.maxInputSize : kCrop8Bytes;
    // Builds the attention network's input from the finished 8-bit picture and the face, so it has
    // to follow the conversion loop.
    box.setNetInputs(at(c.attnInput), inBytes, c.face, out);
    ZIV_cache_clean(at(c.attnInput), inBytes);
    r.profiler->stopNode(0);
    return 0;
}

int CDcnAttnKusk::OdPreProcessor(AttnFrameContext& c) {
    Resource& r = *mRes;
    TaviAttnAlgoContainer& box = *r.container;
    // The object post-processor's configuration can switch its input off; the frame then ends with
    // kFlagOdPreFailed.
    if (box.odPost()->config().skipInput != 0) return -1;
    r.profiler->startNode(6, "OD PRE");
    FwDetectorCropResizeCfg crop;
    // This window comes from the configuration alone, with no face involved, since this path
    // mostly serves frames without one.
    if (!box.odPre()->process(crop)) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: FwDetectorOdPreProc::process failed!\n");
        return -1;
    }
    r.profiler->stopNode(6);
    const sPlane p = planeOf(c.buffers[3]);
    if (!holds(p, kNetWidth, kNetHeight, 0)) {
        CLogger::Print("ERR: OD: network image plane of %llu bytes, stride %u: not 256 rows of 216 pixels\n",
                       static_cast<unsigned long long>(p.bytes), p.stride);
        return -1;
    }
    r.profiler->startNode(7, "OD CROP");
    ZIV_dcache_invalidate(p.data, uint64_t{kNetHeight} * p.stride);
    if (AttnCropResize({p.data, kNetWidth, kNetHeight, p.stride}, crop, at(c.odCrop), 128, 128, 256, nullptr,
                       nullptr) != 0) {
        CLogger::Print("ERR: OD: the crop pass failed\n");
        return -1;
    }
    r.profiler->stopNode(7);
    r.profiler->startNode(10, "OD SHIFT");
    const uint8_t* s = at(c.odCrop);
    uint8_t* out = at(c.odInput);
    for (uint32_t i = 0; i < 128 * 128; ++i) {
        uint16_t v;
        memcpy(&v, s + 2 * i, 2);
        // Brings 14-bit pixels down to 8 bits: 0x1000 becomes 64. Values from 0x4000 up are held
        // at 255, because 0x4000 >> 6 is 256 and would be stored as 0.
        out[i] = v >= 0x4000 ? 255 : static_cast<uint8_t>(v >> 6);
    }
    // The test input has to go in after the conversion, which would overwrite it, and before the
    // cache is cleaned, so that the engine reads it.
    if (mControl.bitPerfectOd) TaviAttnAlgoContainer::testOdInput(out);
    ZIV_cache_clean(at(c.odCrop), kCropBytes);
    ZIV_cache_clean(out, kOdInputBytes);
    r.profiler->stopNode(10);
    if (mControl.saveIntermediate && CDebugUtility::instance) {
        const unsigned long long id = c.meta->outputPathUUID();
        CDebugUtility::instance->fileWrite(at(c.odCrop), kCropBytes, "FD-%llu/od-resout-%03d.raw", id,
                                           static_cast<int>(c.meta->frameId()));
        CDebugUtility::instance->fileWrite(out, kOdInputBytes, "FD-%llu/od-netin-%03d.raw", id,
                                           static_cast<int>(c.meta->frameId()));
    }
    return 0;
}

int CDcnAttnKusk::PostProcessor(unsigned k) {
    if (!mRes || !mRes->initialised || k >= kUsedContexts) return -1;
    AttnFrameContext& c = mRes->contexts[k];
    int res;
    // A message can arrive for a context that has been returned already, for example by a channel
    // stop; it must not be finished a second time.
    if (!c.inUse) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: AD: fr %d all context should be released on ChannelStop\n", static_cast<int>(c.frame));
        res = -1;
    } else {
        res = c.run.netDone[kProgramObject] ? OdPostProcessor(k) : AdPostProcessor(k);
    }
    // The frame just finished may have been the last one a pending release was waiting for, so
    // this comes after its context has been returned.
    ReleaseWhenIdle();
    return res;
}

int CDcnAttnKusk::AdPostProcessor(uint32_t k) {
    Resource& r = *mRes;
    AttnFrameContext& c = r.contexts[k];
    ControlBlock& cb = mControl;
    TaviAttnAlgoContainer& box = *r.container;
    const bool failed = (c.flags >> 63) != 0;
    // The mark is cleared once read, because the flags go on to FrameDone and from there into the
    // frame's metadata.
    c.flags &= ~(uint64_t{1} << 63);
    FwDetectorMetaBuffer A = box.attentionBlob();
    // A skipped frame loses only the attention output and keeps its landmarks; a failed network
    // call takes both outputs away. A zero address tells the post-processor that there is no data.
    A.data = c.skip || failed ? 0 : c.attnOutput;
    FwDetectorMetaBuffer B{failed ? 0 : c.loOutput, kLoOutputBytes, {0, 0}, 1};
    if (cb.saveIntermediate)
        box.saveNetIO(at(c.attnOutput), at(c.loOutput), at(c.attnInput), c.meta->outputPathUUID(), c.frame);
    if (cb.bitPerfect) {
        // The test outputs in place of the networks': the result depends on the face alone.
        A.data = c.attnOutput, B.data = c.loOutput;
        TaviAttnAlgoContainer::testAttnOutput(at(A.data));
        TaviAttnAlgoContainer::testLoOutput(at(B.data));
        // The clean must come before the invalidate below, which could otherwise throw away test
        // values that are still only in the cache.
        ZIV_cache_clean(at(A.data), A.size);
        ZIV_cache_clean(at(B.data), B.size);
    }
    if (A.data) ZIV_dcache_invalidate(at(A.data), A.size);
    if (B.data) ZIV_dcache_invalidate(at(B.data), B.size);
    // Bit 0 is set for a bracketed frame of flow 0 or 3 and bit 1 for retry type 2, so both
    // together give mode 3.
    uint32_t mode =
        (c.bio && (c.meta->flowType() == 0 || c.meta->flowType() == 3) ? 1u : 0u) | (cb.retryType == 2 ? 2u : 0u);
    if (cb.bitPerfect) mode = 0;
    // Added after the bit-perfect reset, so a forced usability also takes effect in that test.
    mode |= cb.forceUsability;
    c.face.newTrack = 1;
    if (!box.post()->process(A, B, mode, c.faceSlot, c.face, c.ad)) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: Attention: post-processing failed!\n");
        FrameDone(c.channel, 4, c.buffers, c.extraLength, c.extra, &c, c.flags | kFlagPostFailed);
        return -1;
    }
    CLogger::Print("scores flag %d attn %.3f gaze %.3f eye %.3f bio %d\n", static_cast<int>(mode),
                   static_cast<double>(c.ad.attentionScore), static_cast<double>(c.ad.gazeScore),
                   static_cast<double>(c.ad.eyesClosedScore), c.bio);
    // Writes the face as refined by the landmarks back into its slot of the face metadata, and
    // only after the post-processing has succeeded.
    c.meta->updateFDWithLandmarkRegressor(c.face, c.faceSlot);
    LogFDResult(c.face, static_cast<uint32_t>(DbgLevel()));
    if (uint8_t* a = c.meta->attn()) {
        Put32(a, kModeAt, mode);
        memcpy(a + kGazeAt, &c.ad.gazeScore, 4);
        memcpy(a + kEyesAt, &c.ad.eyesClosedScore, 4);
    }
    if (A.data) ZIV_cache_clean(at(A.data), A.size);
    if (B.data) ZIV_cache_clean(at(B.data), B.size);
    // Replaces the decoded scores by a fixed engaged result; a bit-perfect run keeps its own,
    // since its output is meant to depend on the test data.
    if (cb.fakeAttention && !cb.bitPerfect) {
        c.ad.engaged = 1, c.ad.engagement = 0, c.ad.entries = 1, c.ad.faceIndex = 0;
        c.ad.attentionPresent = 1, c.ad.attentionScore = 0.99f, c.ad.faceOccluded = 0;
    }
    if (cb.useDummyAttention) {
        c.ad.engaged = 1, c.ad.engagement = 0, c.ad.entries = 1, c.ad.faceIndex = 0;
        auto* to = reinterpret_cast<uint8_t*>(&c.ad);
        const auto* from = reinterpret_cast<const uint8_t*>(&cb.dummyAttention);
        // Copies just two ranges of the dummy record, bytes 28 to 43 and 64 to 763. The fields
        // outside them keep the values set above or decoded from the frame.
        memcpy(to + 28, from + 28, 16);
        memcpy(to + 64, from + 64, 700);
    }
    // Stays set over later frames until ChannelStarted clears it; BufferProcessor uses it for
    // skipAfterEngage.
    if (c.ad.engaged) cb.engaged = 1;
    // kFlagAttention makes FrameDone take the face and the result from the context instead of
    // working out a default one.
    FrameDone(c.channel, 4, c.buffers, c.extraLength, c.extra, &c,
              c.flags | (c.skip ? uint64_t{kFlagSkip} : 0) | kFlagAttention);
    return 0;
}

int CDcnAttnKusk::OdPostProcessor(uint32_t k) {
    Resource& r = *mRes;
    AttnFrameContext& c = r.contexts[k];
    const bool failed = (c.flags >> 63) != 0;
    c.flags &= ~(uint64_t{1} << 63);
    r.profiler->startNode(9, "OD POST");
    // A failed call passes a zero address and the decoder still runs, so its own result decides
    // how the frame ends.
    const FwDetectorBuffer O{failed ? 0 : c.odOutput, 32, 32, 64, 0, 1.0f, 0.0f};
    if (O.data) ZIV_dcache_invalidate(at(O.data), kObjectMapBytes);
    int res = 0;
    uint64_t flags = c.flags;
    if (!r.container->odPost()->process(O, now(), c.od)) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: OD: post-processing failed!\n");
        flags |= kFlagOdPostFailed;
        res = -1;
    } else {
        if (O.data) ZIV_cache_clean(at(O.data), kObjectMapBytes);
        r.profiler->stopNode(9);
        if (mControl.saveIntermediate && CDebugUtility::instance)
            CDebugUtility::instance->fileWrite(at(c.odOutput), kObjectMapBytes, "FD-%llu/od-netout-%03d.raw",
                                               static_cast<unsigned long long>(c.meta->outputPathUUID()),
                                               static_cast<int>(c.frame));
        flags |= kFlagObject;
    }
    // Both outcomes end the frame here, and only the flags differ, so the buffers and the context
    // are given back after a failed decode too.
    FrameDone(c.channel, 4, c.buffers, c.extraLength, c.extra, &c, flags);
    return res;
}

// Sub-output 0: the frame set as it came, for a further consumer.
void CDcnAttnKusk::FrameOutput(unsigned long channel, CBuffer* const* buffers, unsigned long length, const void* data) {
    if ((!buffers[0] || !buffers[1] || !buffers[2] || !buffers[3]) && DbgLevel() >= kDbgLevelError)
        CLogger::Print("ERR: Attn FrameDone: Not all buffers are valid\n");
    const unsigned long index = OutputIndexGet(channel, 0, 0);
    // The first and third buffers are required for forwarding; a missing second or fourth is only
    // reported.
    if (!OutputPipe(index) || !buffers[0] || !buffers[2]) return;
    ruzMsg msg{};
    const size_t extra = length < kExtraBytes ? length : kExtraBytes;
    CBuffer* four[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
    // A full output loses the forwarded message and nothing more: the frame goes on, and FrameDone
    // still releases its own hold on the buffers.
    if (!msg.SetBuffers(mSequence++, 4, four, extra, data) || Deliver(index, &msg, 0) != 0)
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: %s: sub-output 0 full\n", Name());
}

// The common end of a frame, with or without a context. It completes the result, writes it to the
// metadata, tells the consumers, and only then gives up the context and the buffers.
void CDcnAttnKusk::FrameDone(unsigned long channel, unsigned long count, CBuffer** in, unsigned long length,
                             const void* data, AttnFrameContext* c, uint64_t flags) {
    Resource& r = *mRes;
    ControlBlock& cb = mControl;
    TaviAttnAlgoContainer& box = *r.container;
    // A local copy is needed because `in` is often the context's own array, which ReturnContext
    // sets to null before the release loop at the end runs.
    CBuffer* buffers[4] = {};
    for (unsigned long i = 0; i < 4 && i < count && in; ++i) buffers[i] = in[i];
    // The frame set is passed on before the results are written, so a consumer on this output
    // cannot count on finding them in the metadata.
    if (!cb.output0Disabled) FrameOutput(channel, buffers, length, data);
    sCIspFwDetectorADResults ad{};
    sCIspFwDetectorOdResults od{};
    sCIspFwDetectorFace face{};
    if ((flags & kFlagObject) && c) od = c->od;
    CDcnTAVIMetaManager* meta = r.sharedMeta;
    // Without an attention result the face is looked up afresh through the shared manager, which
    // also works for a frame that never got a context.
    if (!(flags & kFlagAttention)) {
        meta->reset();
        meta->initialize(buffers[1], buffers[2]);
        uint32_t slot = 0xFFFF;
        if (!meta->getOneFace(face, slot)) {
            // The entry count of 0 and the no-face status let a reader tell this case from a face
            // whose attention is unknown.
            ad.entries = 0, ad.engaged = 0, ad.engagement = kEngNoFace;
            // A failed attention pre-processing already says why.
            if (!(flags & kFlagPreFailed)) flags |= kFlagNoFace;
        } else {
            face.newTrack = 1;
            ad.entries = 1, ad.engaged = 1, ad.attentionPresent = 1;
            FwDetectorMetaBuffer A = box.attentionBlob();
            // Zero addresses make the post-processor produce its result for a face without network
            // data, so the frame still reports a face.
            A.data = 0;
            const FwDetectorMetaBuffer B{0, kLoOutputBytes, {0, 0}, 1};
            if (!box.post()->process(A, B, 0, slot, face, ad)) {
                flags |= kFlagPostFailed;
                memset(&ad, 0, sizeof ad);
                ad.engagement = kEngNoAttn;
                if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: AD Error: post-processing failed!\n");
            }
        }
    } else if (c) {
        meta = c->meta;
        ad = c->ad;
        face = c->face;
        if (uint8_t* a = meta->attn()) Put64(a, kNetTimeAt, c->run.doneTimeCode - c->requestTime);
    }
    const uint64_t t = now();
    // Both marks that ForgetDepth clears are tested; without a stored image the next stage gets a
    // zero address.
    const bool stored = r.depthFrame != ~0u && r.depthTime != 0;
    FwDetectorBuffer D{stored ? r.depthStore : uint64_t{0}, 256, 216, kDepthPitch, kFwDetectorU16, 1.0f, 0.0f};
    uint64_t depthTime = r.depthTime;
    // The test depth overwrites the store, so the stored image is forgotten at once: a later frame
    // must not take the test pattern for camera depth. The time of 0 keeps the result independent
    // of the clock.
    if (cb.bitPerfect && r.depthStore) {
        TaviAttnAlgoContainer::testDepth(at(r.depthStore));
        D.data = r.depthStore;
        depthTime = 0;
        ForgetDepth();
    }
    // Joins face, object, attention and depth into the final result; it runs before both writes
    // because it still changes the attention record.
    box.ux()->process(D, depthTime, t, r.depthStatus, 0, face, od, ad);
    meta->odWriteResult(&od);
    meta->attnWriteResult(ad, flags);
    if (uint8_t* a = meta->attn()) {
        // The time goes in before the cache is cleaned, so that the block is complete in memory
        // when the consumers below are told of it.
        Put64(a, kDoneAt, now());
        ZIV_cache_clean(a, kAttnBytes);
    }
    if (flags & kFlagAttention) {
        const uint8_t* a = meta->attn();
        const uint64_t start = a ? U64(a, kStartAt) : 0, done = a ? U64(a, kDoneAt) : 0;
        const bool one = ad.entries == 1;
        const uint32_t flow = meta->flowType();
        // Flows 0, 1 and 3 use Log; flow 2 and unknown flows use Print.
        auto print = flow < 4 && flow != 2 ? &CLogger::Log : &CLogger::Print;
        print("fr %d I Engage %d (%s %d) ux %d Q %zu score %.1f attn %d R %d D %d\n", static_cast<int>(meta->frameId()),
              ad.engaged, taviEngagementStatusStrRepFirstMatch(ad.engagement), static_cast<int>(ad.engagement),
              static_cast<int>(ad.uxCode), static_cast<size_t>(ContextsInUse()),
              one ? static_cast<double>(ad.attentionScore) : -1.0, one ? ad.attentionPresent : -1,
              static_cast<int>(milliseconds(start)), static_cast<int>(milliseconds(done)));
    }
    meta->roiAdd(static_cast<uint32_t>(channel));
    // Sub-output 1 gets only the host metadata buffer, without the pictures.
    CPipe* pipe = OutputPipe(OutputIndexGet(channel, 0, 1));
    if (pipe && buffers[2]) {
        ruzMsg msg{};
        if (!msg.SetBuffers(mSequence++, 1, &buffers[2], 0, nullptr) ||
            Deliver(OutputIndexGet(channel, 0, 1), &msg, 0) != 0) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: %s: AD2AE full!\n", Name());
        } else {
            ++mToExposure;
        }
    } else if (DbgLevel() >= kDbgLevelError) {
        CLogger::Print("ERR: FD2AE: pipe/buffer not available %p %p\n", static_cast<void*>(pipe),
                       static_cast<void*>(buffers[2]));
    }
    // Passes false because the loop below releases the buffers; with true each would be released
    // twice.
    if (c && (flags & kFlagContext)) ReturnContext(*c, false);
    for (CBuffer* b : buffers)
        if (b) b->Release(false, false);
}

// Ends a context's use: it forgets the frame and gives the index back to the pool. Pass true only
// when nobody else will release the buffers, as in ChannelStopped.
void CDcnAttnKusk::ReturnContext(AttnFrameContext& c, bool releaseBuffers) {
    // A second return is ignored, so the index cannot enter the pool twice and be handed to two
    // frames.
    if (!c.inUse) return;
    if (releaseBuffers)
        for (CBuffer* b : c.buffers)
            if (b) b->Release(false, false);
    for (CBuffer*& b : c.buffers) b = nullptr;
    c.inUse = 0;
    c.frame = ~0u;
    // The context's place in the array is its index in the pool, so contexts must stay elements of
    // this array.
    PostProcContextReturn(static_cast<unsigned long>(&c - mRes->contexts));
}

// ---- channels ----

void CDcnAttnKusk::ChannelStarted(unsigned long channel) {
    // The base is told of each channel; the state below belongs to the one channel that carries
    // the frames and is reset for that one alone.
    CDcnProcKusk::ChannelStarted(channel);
    if (channel != kPipeChannel) return;
    CLogger::Log("AD ChannelStarted %zu at 0x%llx\n", static_cast<size_t>(channel),
                 static_cast<unsigned long long>(now()));
    mControl.engaged = 0;
    // Allows a new set-up attempt after a failed one; until then BufferProcessor drops the frame
    // sets.
    mDisabled = false;
    ForgetDepth();
}

void CDcnAttnKusk::ChannelStopped(unsigned long channel) {
    if (channel != kPipeChannel || !mResourcesReady || !mRes || !mRes->initialised) return;
    CLogger::Log("AD ChannelStopped %zu at 0x%llx\n", static_cast<size_t>(channel),
                 static_cast<unsigned long long>(now()));
    // The count is taken once, because it falls while the loop returns contexts.
    const uint32_t n = ContextsInUse();
    if (n) {
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: AD Outstanding Ctx %zu\n", static_cast<size_t>(n));
        for (uint32_t i = 0; i < n; ++i) {
            ruzMsg msg;
            // Takes the completion messages off the pipe here, so that they are not post-processed
            // after the stop. A wait that times out goes on to the next, and the sweep below picks
            // up what is left.
            if (!PostProcPipe() || PostProcPipe()->Pend(&msg, kStopWaitMs) != 0) continue;
            if (RunState().callsIssued != RunState().callsDone && DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("WRN: AD vektReq send %d rsvd %d\n", static_cast<int>(RunState().callsIssued),
                               static_cast<int>(RunState().callsDone));
            uint32_t k;
            memcpy(&k, msg.body, sizeof k);
            // The frame is abandoned without a result, so its buffers are released here and not by
            // FrameDone.
            if (k < kUsedContexts) ReturnContext(mRes->contexts[k], true);
        }
        // What no message came for is released too: nothing waits on it.
        for (AttnFrameContext& c : mRes->contexts)
            if (c.inUse) ReturnContext(c, true);
    }
    if (mRes->profiler) mRes->profiler->clear();
    ReleaseWhenIdle();
}

int CDcnAttnKusk::CmdProcessor(unsigned long type, unsigned long length, unsigned long sync, void* payload) {
    if (type == kCmdRelease) {
        // The request is noted first and carried out at once if no context is in use; otherwise
        // the last frame to finish does it.
        mReleaseAsked = true;
        ReleaseWhenIdle();
        return 0;
    }
    if (type == kCmdProperty) return CmdPropertyWrite(this, type, length, payload);
    return CDcnProcKusk::CmdProcessor(type, length, sync, payload);
}

void CDcnAttnKusk::Info() const {
    RuzOutputter out = Out();
    out("AD %s resources %s contexts in use %u to exposure %u engaged %d platform %u\n", Name(),
        mResourcesReady ? "ready" : "not made", ContextsInUse(), mToExposure, mControl.engaged, mPlatformCode);
}
