// The general-process request (0x12D): the host's input (and second input
// for stereo depth), its parameter and output-metadata buffers and up to
// six outputs are linked as framework buffers, held in the channel's
// record, described in one descriptor and posted to the channel's
// general-process pipe. Every host range must lie whole in the shared
// region and every output entry inside the message; the parameter buffer's
// offsets are followed only inside that buffer.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"

namespace {

constexpr uint32_t kSessionAt = 12, kParamsAt = 16, kParamBytes = 16, kValueAt = 32, kFormatAt = 36;
constexpr uint32_t kValuesAt = 40, kInputAt = 48, kInputIdAt = 60, kInput2FormatAt = 108, kInput2At = 120,
                   kInput2IdAt = 132, kInput2Plane1At = 140;
constexpr uint32_t kParamBufferAt = 160, kMetaAt = 176, kCountAt = 192, kFlagsAt = 194, kOutputsAt = 196;
constexpr uint32_t kOutputBytes = 72, kOutputTypeAt = 20, kOutputPlaneAt = 32, kOutputIdAt = 44, kOutputPlane1At = 52;
constexpr uint32_t kPlaneStep = 20;  // plane 1 of an input follows plane 0 at 20 bytes
constexpr uint16_t kMissing = 1, kInvalid = 2;
constexpr uint32_t kStereoDepth = 3, kStripOneRegion = 1, kMaxInFlight = 7;
constexpr uint64_t kBuffersHeader = 0x2000078;
// The descriptor: session, posted count, the parameter bytes, the value,
// the two 16-bit values, 0, the output count, then 40 bytes an output.
constexpr uint32_t kDescrCountAt = 48, kDescrOutputsAt = 56, kDescrOutputBytes = 40, kDescrBufferAt = 32;

// The engine's count comes from the jobs it ran: one past the posted count
// means none is in flight, not four thousand million.
uint32_t InFlight(uint32_t posted, uint32_t done) { return posted > done ? posted - done : 0; }

// The parameter buffer's layout the check reads (docs/camera.md).
constexpr uint32_t kInputDescrOffsetAt = 16, kOptionsOffsetAt = 28, kOutputListOffsetAt = 32, kOffsetsEnd = 36;
constexpr uint32_t kInputEntriesAt = 20, kInputEntryBytes = 20, kMaxInputs = 32, kMaxEntrySize = 48;
constexpr uint32_t kOutputListEntriesAt = 8, kOutputListEntryBytes = 8, kMaxOutputType = 6;

bool shared(uint32_t address, uint32_t size) {
    return address && size && CSystemConfigurator::InHostShared(address, size);
}

// Planes of an input format and of an output type; 0: no layout.
unsigned long inputPlanes(uint16_t format) {
    if ((format >= 4 && format <= 8) || format == 1 || format == 3) return 1;
    return format == 0 || format == 2 || format == 14 ? 2 : 0;
}
unsigned long outputPlanes(uint16_t type) {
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

// Planes of {address, size, offset} at `at[p]`, each whole in the shared region.
CBuffer* link(CBufferPoolDynamicDummy* pool, const sDSCCmd& c, const uint32_t* at, unsigned long planes, uint64_t tag) {
    const void* a[2] = {};
    unsigned long sizes[2] = {}, thirds[2] = {};
    for (unsigned long p = 0; p < planes; ++p) {
        const uint32_t address = c.U32(at[p]), size = c.U32(at[p] + 4);
        if (!shared(address, size)) return nullptr;
        a[p] = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
        sizes[p] = size;
        thirds[p] = c.U32(at[p] + 8);
    }
    return pool ? pool->BufferLink(tag, planes, a, sizes, thirds, sizes) : nullptr;
}

// A view of the host's parameter buffer: reads and writes inside it only.
struct sHostBytes {
    uint8_t* p;
    uint32_t size;
    bool Has(uint64_t at, uint64_t n) const { return at + n <= size; }
    template <typename T>
    T Get(uint64_t at) const {
        T v{};
        memcpy(&v, p + at, sizeof v);
        return v;
    }
};

}  // namespace

// True when the parameters are invalid (or lie past their buffer).
bool CDSControllerRilo::ValidateGeneralProcessInputParam(uint32_t address, uint32_t size, uint8_t a, uint8_t b) {
    sHostBytes h{reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)), size};
    if (!h.Has(0, kOffsetsEnd)) return true;
    const uint32_t descr = h.Get<uint32_t>(kInputDescrOffsetAt), options = h.Get<uint32_t>(kOptionsOffsetAt),
                   list = h.Get<uint32_t>(kOutputListOffsetAt);
    bool invalid = false;
    if (descr) {
        if (!h.Has(descr, kInputEntriesAt)) return true;
        bool single = false;
        if (options) {
            if (!h.Has(options, 4)) return true;
            single = h.p[options + 2] || h.p[options + 3];
        }
        const uint32_t n = h.Get<uint16_t>(descr);
        if (!h.Has(uint64_t{descr} + kInputEntriesAt, uint64_t{n} * kInputEntryBytes)) return true;
        invalid = single ? n != 1 : n > kMaxInputs;
        h.p[descr + 2] = a;
        h.p[descr + 3] = b;
        for (uint32_t i = 0; i < n && !invalid; ++i) {
            const uint64_t e = uint64_t{descr} + kInputEntriesAt + uint64_t{i} * kInputEntryBytes;
            const uint16_t bytes = h.Get<uint16_t>(e), format = h.Get<uint16_t>(e + 2);
            invalid = bytes > kMaxEntrySize || (format != 0x10 && format != 0x20 && format != 0x40 && format != 0x80);
        }
    }
    if (!list) return invalid;
    if (!h.Has(list, kOutputListEntriesAt)) return true;
    const uint32_t outputs = h.Get<uint32_t>(list);
    if (outputs > kGeneralProcessOutputs) {
        CLogger::Print("Invalid depth GP total outputs (%d)\n", static_cast<int>(outputs));
        return true;
    }
    if (!h.Has(uint64_t{list} + kOutputListEntriesAt, uint64_t{outputs} * kOutputListEntryBytes)) return true;
    for (uint32_t k = 0; k < outputs; ++k) {
        const uint16_t type = h.Get<uint16_t>(uint64_t{list} + kOutputListEntriesAt + k * kOutputListEntryBytes);
        if (type > kMaxOutputType) {
            CLogger::Print("Invalid depth GP outputType (%d) at output (%d)\n", type, static_cast<int>(k));
            invalid = true;
        }
    }
    return invalid;
}

void CDSControllerRilo::ReleaseGeneralProcessBuffers(sDSCChannelInfo* info) {
    sDSCChannelInfoRilo* x = info ? RiloChannel(info->channel) : nullptr;
    if (!x) return;
    for (CBuffer*& b : x->gpHeld) {
        if (b) b->Release(false, false);
        b = nullptr;
    }
}

// Step by step, stopping at the first flag; what was linked stays held.
uint16_t CDSControllerRilo::GeneralProcessLink(sDSCCmd& c, uint32_t type, uint32_t outputs, CBuffer** held) {
    const uint32_t paramAt[1] = {kParamBufferAt};
    held[kGpParams] = link(mDummyPool, c, paramAt, 1, c.U64(kParamBufferAt + 8));
    if (!held[kGpParams]) {
        CLogger::Print("%s: pGenProcessInputParamBuffer == 0\n", Name());
        return kMissing;
    }
    if (ValidateGeneralProcessInputParam(c.U32(kParamBufferAt), c.U32(kParamBufferAt + 4),
                                         static_cast<uint8_t>(c.U16(kSessionAt)), static_cast<uint8_t>(type)))
        return kInvalid;
    if (c.U32(kMetaAt)) {
        const uint32_t metaAt[1] = {kMetaAt};
        held[kGpMeta] = link(mDummyPool, c, metaAt, 1, c.U64(kMetaAt + 8));
        if (!held[kGpMeta]) {
            CLogger::Print("%s: pGenProcessOutputMetaDataBuffer == 0\n", Name());
            return kMissing;
        }
    }
    struct sInput {
        uint32_t format, plane0, plane1, id, slot;
        const char* name;
    };
    const sInput inputs[2] = {
        {kFormatAt, kInputAt, kInputAt + kPlaneStep, kInputIdAt, kGpInput, "pGenProcessInputBuffer"},
        {kInput2FormatAt, kInput2At, kInput2Plane1At, kInput2IdAt, kGpInput2, "pGenProcessInput2Buffer"}};
    for (uint32_t i = 0; i < (type == kStereoDepth ? 2u : 1u); ++i) {
        const sInput& in = inputs[i];
        const unsigned long planes = inputPlanes(c.U16(in.format));
        const uint32_t at[2] = {in.plane0, in.plane1};
        if (planes) held[in.slot] = link(mDummyPool, c, at, planes, c.U64(in.id));
        if (!held[in.slot]) {
            CLogger::Print("%s: %s == 0\n", Name(), in.name);
            return static_cast<uint16_t>(kMissing | (planes ? 0 : kInvalid));
        }
    }
    for (uint32_t k = 0; k < outputs; ++k) {
        const uint32_t e = kOutputsAt + kOutputBytes * k;
        const unsigned long planes = outputPlanes(c.U16(e + kOutputTypeAt));
        const uint32_t at[2] = {e + kOutputPlaneAt, e + kOutputPlane1At};
        if (planes) held[kGpOutputs + k] = link(mDummyPool, c, at, planes, c.U64(e + kOutputIdAt));
        if (!held[kGpOutputs + k]) {
            CLogger::Print("%s: pGenProcessOutputBuffer[%d] == 0\n", Name(), static_cast<int>(k));
            return static_cast<uint16_t>(kMissing | (planes ? 0 : kInvalid));
        }
    }
    return 0;
}

int CDSControllerRilo::GeneralProcess(sDSCChannelInfo& r, sDSCCmd& c) {
    sDSCChannelInfoRilo* x = RiloChannel(r.channel);
    if (!x) return -1;
    ReleaseGeneralProcessBuffers(&r);
    c.Put<uint16_t>(kFlagsAt, 0);
    const uint32_t session = c.U16(kSessionAt), outputs = c.U16(kCountAt);
    uint16_t flags = 0;
    if (session >= kGeneralProcessSessions || outputs > kGeneralProcessOutputs ||
        uint64_t{kOutputsAt} + uint64_t{kOutputBytes} * outputs > c.length) {
        CLogger::Print("[%s] CH = 0x%x general process: session %u, %u outputs in %u bytes\n", Name(), c.Word(),
                       session, outputs, c.length);
        flags = kInvalid;
    }
    const uint32_t type = flags ? 0 : mGeneralProcessSessions[session].type;
    const bool tracked = !flags && !r.streaming && type == kStripOneRegion;
    if (tracked && InFlight(mGeneralProcessRequests, StripProcessingFrameCount()) >= kMaxInFlight) flags |= kMissing;
    if (!flags) flags = GeneralProcessLink(c, type, outputs, x->gpHeld);
    int result = flags ? -1 : 0;
    if (!flags) result = GeneralProcessPost(r, c, type, outputs, tracked, flags);
    c.Put<uint16_t>(kFlagsAt, flags);
    return flags ? -1 : result;
}

int CDSControllerRilo::GeneralProcessPost(sDSCChannelInfo& r, sDSCCmd& c, uint32_t type, uint32_t outputs, bool tracked,
                                          uint16_t& flags) {
    sDSCChannelInfoRilo* x = RiloChannel(r.channel);
    CBuffer* d = GeneralProcessDescriptorTake();
    if (!d) {
        CLogger::Print("%s: pIODescrBuffer == 0\n", Name());
        return -1;
    }
    uint8_t* p = static_cast<uint8_t*>(d->BlockAddress(0));
    memset(p, 0, kGeneralProcessDescriptorBytes);
    const uint16_t session = c.U16(kSessionAt);
    const uint64_t value = c.U64(kValueAt);
    memcpy(p, &session, 2);
    memcpy(p + 4, &mGeneralProcessRequests, 4);
    memcpy(p + 8, c.m + kParamsAt, kParamBytes);
    memcpy(p + 24, &value, 8);
    memcpy(p + 32, c.m + kValuesAt, 4);
    memcpy(p + kDescrCountAt, &outputs, 4);
    for (uint32_t k = 0; k < outputs; ++k) {
        uint8_t* e = p + kDescrOutputsAt + kDescrOutputBytes * k;
        memcpy(e, c.m + kOutputsAt + kOutputBytes * k, kDescrBufferAt);
        memcpy(e + kDescrBufferAt, &x->gpHeld[kGpOutputs + k], sizeof(CBuffer*));
    }
    CBuffer** h = x->gpHeld;
    CBuffer* const depth[5] = {h[kGpInput], h[kGpInput2], h[kGpParams], d, h[kGpMeta]};
    CBuffer* const other[5] = {h[kGpInput], h[kGpParams], h[kGpMeta], d, h[kGpInput2]};
    ruzMsg m = {};
    m.header = kBuffersHeader;
    const uint64_t five = 5;
    memcpy(m.body, &five, sizeof five);
    memcpy(m.body + 8, type == kStereoDepth ? depth : other, sizeof depth);
    CPipe* pipe = type == kStereoDepth ? r.pipeStereoDepthGP : r.pipeGeneralProcess;
    const int posted = pipe ? pipe->Post(&m, 0) : -1;
    if (posted) {
        flags |= kMissing;
        CLogger::Print("%s: hGeneralProcessPipe full\n", Name());
    } else {
        if (tracked) ++mGeneralProcessRequests;
        // The message's buffers are the pipe's now; the outputs stay held
        // until the next request or the last session's stop, no taker of
        // the descriptor's outputs being built.
        for (uint32_t s = kGpInput; s < kGpOutputs; ++s)
            if (h[s]) {
                h[s]->Release(false, false);
                h[s] = nullptr;
            }
    }
    d->Release(false, false);
    return posted ? -1 : 0;
}
