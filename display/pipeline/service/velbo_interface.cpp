/*
 * Answers the host's display requests, one payload in and at most one reply out. dispatch
 * allocates the reply buffer and completes the command with the result of serve, which checks the
 * payload against kRequests, looks up the display that init chose and enters the pipeline's gate.
 * Inside the gate, run picks a handler by request type; the handlers read fields at fixed offsets,
 * call the display table or the pipeline's block manager, and build the reply. They do not check
 * those fixed offsets again, so they depend on the size check in serve. Statuses from inside the
 * gate reach the host only as success or kError.
 */
#include "display/pipeline/service/velbo_interface.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_request.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/endpoint/qumb_endpoint.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace GLB {

namespace {

// The request type is the index into kRequests, so the order of the entries is part of the
// protocol and a new one can only go at the end.
struct Request {
    const char* name;  // null: not logged
    // Must cover each field its handler reads at a fixed offset. setModeRequest reads 24-byte
    // modes at 16 and 40, hence 64; a handler that reads further needs a larger minimum here.
    uint32_t minimum;
};
// Only the requests with a log name announce themselves; the hot-plug
// query, the brightness and the swap and property-by-name requests do not.
constexpr Request kRequests[LyxVelboInterface::kTypes] = {
    {"setResourceRequest", 20},
    {"setSurfaceRequest", 180},
    {"setPowerRequest", 17},
    {nullptr, 16},
    {"getTimingModesRequest", 16},
    {"getColorModesRequest", 16},
    {"setModeRequest", 64},
    {nullptr, 20},
    {"rwBCONRegsRequest", 29},
    {"setParameterRequest", 160},
    {"setMatrixRequest", 100},
    {"setPropertyRequest", 32},
    {"getPropertyRequest", 28},
    {"setBlockRequest", 292},
    {"getBlockRequest", 292},
    {nullptr, 16},
    {nullptr, 224},
    {nullptr, 24},
    {nullptr, 28},
    {nullptr, 32},
    {nullptr, 24},
    {nullptr, 92},
    {nullptr, 88},
    {"getBufBlockRequest", 292},
};

// Copies the bytes out because fields need not be aligned for their type, such as the 64-bit plane
// field at offset 20. There is no bounds check: the caller must know that the payload reaches past
// the field.
template <class T>
T at(const uint8_t* p, size_t offset) {
    T v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

void put(uint8_t* p, size_t offset, uint32_t v) { memcpy(p + offset, &v, 4); }

}  // namespace

// Takes the first entry with kind 1 and internal 1 and stops there. A null table skips the loop
// and fails like a table without such an entry. After a failure internal_ is null, and serve then
// finds no display.
bool LyxVelboInterface::init(LyxDisplayInterface* table) {
    table_ = table;
    internal_ = nullptr;
    for (unsigned i = 0; table && i < LyxDisplayInterface::kDisplays && !internal_; ++i) {
        const LyxDisplayInterface::Internal* r = table->internal(i);
        if (r && r->kind == 1 && r->internal == 1) internal_ = r;
    }
    if (!internal_) GLB_LOG("%s: Could not find internal display!\n", "init");
    return internal_ != nullptr;
}

namespace {

// Starts a reply with the type at 0 and the total length at 4. Clearing it first makes the fields
// a handler leaves out read as zero, since the buffer from dispatch is not initialised. The length
// must not exceed the reply buffer.
void header(uint32_t type, uint8_t* reply, uint32_t length, uint32_t* replyBytes) {
    memset(reply, 0, length);
    put(reply, 0, type);
    put(reply, 4, length);
    *replyBytes = length;
}

// Reads a fixed 164 bytes: three planes 44 bytes apart, then the common fields from 136. All three
// planes are read whatever planeCount says. Type 1 has this at 16, which gives its minimum of 180;
// type 16 has it at 24, so its rectangles begin at 188.
LyxDisplayInterface::SurfaceDescription description(const uint8_t* p) {
    LyxDisplayInterface::SurfaceDescription s = {};
    for (unsigned i = 0; i < 3; ++i) {
        const uint8_t* plane = p + 44 * i;
        s.planes[i] = {at<uint32_t>(plane, 4), at<uint32_t>(plane, 12), at<uint32_t>(plane, 16),
                       at<uint64_t>(plane, 20), at<uint32_t>(plane, 36)};
    }
    s.planeCount = at<uint32_t>(p, 136), s.width = at<uint32_t>(p, 140), s.height = at<uint32_t>(p, 144);
    s.encoding = at<uint32_t>(p, 148), s.colourSpace = at<uint32_t>(p, 152), s.transfer = at<uint32_t>(p, 156);
    s.transform = at<uint32_t>(p, 160);
    return s;
}

LyxDisplayInterface::Mode mode(const uint8_t* p) {
    LyxDisplayInterface::Mode m;
    memcpy(m.words, p, sizeof m.words);
    return m;
}

// The host's 64-byte name, terminated whatever it holds.
void name(const uint8_t* p, char out[65]) {
    memcpy(out, p, 64);
    out[64] = 0;
}

}  // namespace

uint32_t LyxVelboInterface::runModes(uint32_t type, LyxDisplayInterface::Display& d, uint8_t* reply,
                                     uint32_t* replyBytes) {
    LyxDisplayInterface::Mode colour[20] = {}, timing[20] = {};
    uint32_t colours = 0, timings = 0;
    // The hot-plug answer carries only the connection and the two counts. For a disconnected
    // display the mode list is not asked for and both counts stay 0, which is still a success.
    if (type == 3) {
        bool connected = false;
        uint32_t status = table_->hotPlug(d, &connected);
        if (!status && connected) status = table_->modeList(d, colour, timing, &colours, &timings);
        if (status) return status;
        header(type, reply, 20, replyBytes);
        reply[8] = connected;
        put(reply, 12, timings);
        put(reply, 16, colours);
        return kSuccess;
    }
    if (uint32_t status = table_->modeList(d, colour, timing, &colours, &timings)) return status;
    const uint32_t n = type == 4 ? timings : colours;
    // Each mode takes 24 bytes after a 12-byte start, so three modes make a reply of 84 bytes. A
    // full array of 20 makes 492.
    header(type, reply, 12 + 24 * n, replyBytes);
    put(reply, 8, n);
    memcpy(reply + 12, type == 4 ? timing : colour, 24 * n);
    return kSuccess;
}

uint32_t LyxVelboInterface::runSwap(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* p, uint8_t* reply,
                                    uint32_t* replyBytes) {
    switch (type) {
        case 15: {
            uint32_t id = 0;
            if (uint32_t status = table_->swapBegin(d, &id)) return status;
            // Built only once the swap has begun, so a refused begin leaves the reply empty. Apart
            // from the id at 20, the fields after the header stay zero.
            header(type, reply, 28, replyBytes);
            put(reply, 20, id);
            return kSuccess;
        }
        case 16: {
            LyxDisplayInterface::LayerRequest q;
            q.layer = at<uint32_t>(p, 20);
            q.surface = description(p + 24);
            for (unsigned i = 0; i < 4; ++i)
                q.src[i] = at<uint32_t>(p, 188 + 4 * i), q.dst[i] = at<uint32_t>(p, 204 + 4 * i);
            return table_->swapSetLayer(d, q);
        }
        case 17: return table_->swapSetValue(d, at<uint64_t>(p, 16));
        // Type 18, the only other one that run sends here.
        default: return table_->swapSubmit(d);
    }
}

uint32_t LyxVelboInterface::runSettings(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* p,
                                        uint8_t* reply, uint32_t* replyBytes) {
    char text[65];
    uint32_t value = 0;
    switch (type) {
        case 7: {
            float nits;
            // The host sends the bits of a float, so they are copied unchanged rather than
            // converted from an integer.
            memcpy(&nits, p + 16, 4);
            return table_->setBrightness(d, nits);
        }
        case 9: {
            uint32_t values[32];
            memcpy(values, p + 24, sizeof values);
            return table_->setParameter(d, at<uint32_t>(p, 20), values, at<uint32_t>(p, 152));
        }
        case 10: return table_->setMatrix(d, at<uint32_t>(p, 20), p + 24);
        case 11: return table_->setProperty(d, at<uint32_t>(p, 20), at<uint32_t>(p, 24));
        case 12: {
            const uint32_t id = at<uint32_t>(p, 20);
            if (uint32_t status = table_->getProperty(d, id, &value)) return status;
            header(type, reply, 24, replyBytes);
            // Reply fields sit 8 bytes lower than in the request: the id comes in at 20 and goes
            // back at 12, with the value after it.
            put(reply, 12, id);
            put(reply, 16, value);
            return kSuccess;
        }
        case 20: return table_->setBrightnessConfig(d, at<uint32_t>(p, 16), at<uint32_t>(p, 20));
        case 21: name(p + 20, text); return table_->setPropertyByName(d, text, at<uint32_t>(p, 84));
        case 22:
            name(p + 20, text);
            if (uint32_t status = table_->getPropertyByName(d, text, &value)) return status;
            header(type, reply, 84, replyBytes);
            // Returns the name as the host sent it, all 64 bytes; the terminator added at text[64]
            // stays out. The value follows at 12 + 64 = 76.
            memcpy(reply + 12, text, 64);
            put(reply, 76, value);
            return kSuccess;
        case 19: return table_->waitForSwap(d, at<uint32_t>(p, 20), at<uint32_t>(p, 24), at<uint32_t>(p, 28));
        // The host does not see this status as such, because serve turns any failure from inside
        // the gate into kError.
        default: return kAbsent;
    }
}

// Types 13, 14 and 23 go to the pipe's block manager with the block type,
// the u64 as the mapping argument and the data; the 256-byte header names
// no arguments, so none go. A get answers the request's fields from 16 at
// 8, as every reply here does, its data filled in at 284 (only the fields,
// 284 bytes, after a failure).
uint32_t LyxVelboInterface::runBlock(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* p, uint32_t size,
                                     uint8_t* reply, uint32_t* replyBytes) {
    BlockRequest request = {};
    request.type = at<int32_t>(p, kBlockType);
    request.value = at<uint64_t>(p, kBlockValue);
    request.size = at<uint32_t>(p, kBlockSize);
    request.data = p + kBlockData;
    const bool get = type == 14;
    if (get) {
        // Done before the size check, so that the request's fields are in place whether or not the
        // data can be fetched.
        header(type, reply, kBlockReplyData, replyBytes);
        memcpy(reply + 8, p + 16, kBlockReplyData - 8);
    }
    // The data must lie in the payload, and a get's in the reply.
    if (request.size > size - kBlockData || (get && request.size > kReplyBytes - kBlockReplyData)) {
        // The check subtracts from size instead of adding to request.size, because a sum could
        // wrap for a data size near 2^32. The subtraction in turn relies on serve having enforced
        // the 292-byte minimum for these types.
        GLB_LOG("%s: block %d: %u data bytes refused\n", kRequests[type].name, int(request.type), request.size);
        return kBadArgument;
    }
    // Neither of these returns data in the reply, so they pass no output buffer and *replyBytes
    // keeps the 0 that serve set.
    if (!get)
        return d.pipeline->block_request(
            type == 13 ? PBTBlockHandlerGeneric::kSet : PBTBlockHandlerGeneric::kBufferedGet, request, nullptr);
    // The room left after the 284 bytes of fields, which tells the block manager how much it may
    // write.
    request.replyBytes = kReplyBytes - kBlockReplyData;
    const uint32_t status = d.pipeline->block_request(PBTBlockHandlerGeneric::kGet, request, reply + kBlockReplyData);
    if (!status) {
        *replyBytes = kBlockReplyData + request.size;
        // header wrote 284 as the length, so it is corrected once the data is there: 16 data bytes
        // make a reply of 300.
        put(reply, 4, *replyBytes);
    }
    return status;
}

uint32_t LyxVelboInterface::run(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* p, uint32_t size,
                                uint8_t* reply, uint32_t* replyBytes) {
    switch (type) {
        case 0: return table_->save_resource(d, p + 20, at<uint32_t>(p, 16));
        case 1: return table_->setSurface(d, description(p + 16));
        case 2: return table_->setPower(d, p[16] != 0);
        case 3:
        case 4:
        case 5: return runModes(type, d, reply, replyBytes);
        case 6: return table_->setMode(d, mode(p + 16), mode(p + 40));
        case 8: {
            const uint32_t op = at<uint32_t>(p, 20), word = at<uint32_t>(p, 24);
            // Operations 0 and 1 move the low half of the word to the top, and operation 1 passes
            // the high half separately. Operation 1 with 0x00120034 gives {1, 0x00340000, 0x12}.
            // Operation 3 keeps the word whole and adds the byte at 28, the last one its 29-byte
            // minimum covers.
            const uint32_t command[3] = {op, op < 2 ? (word & 0xFFFF) << 16 : word,
                                         op == 1   ? word >> 16
                                         : op == 3 ? p[28]
                                                   : 0};
            uint8_t value = 0;
            const uint32_t status = table_->diagnostics(d, command, &value);
            // Written even when the diagnostics call fails; serve then sets the reply's size back
            // to 0.
            header(type, reply, 9, replyBytes);
            reply[8] = value;
            return status;
        }
        case 13:
        case 14:
        case 23: return runBlock(type, d, p, size, reply, replyBytes);
        case 15:
        case 16:
        case 17:
        case 18: return runSwap(type, d, p, reply, replyBytes);
        default: return runSettings(type, d, p, reply, replyBytes);
    }
}

// The order of the checks matters: the header must be there before type and length are read, and
// the type must be in range before it indexes kRequests. Failures found here before the display
// lookup keep their own status, so kBadArgument can reach the host only from these checks.
uint32_t LyxVelboInterface::serve(const uint8_t* payload, uint32_t size, uint8_t* reply, uint32_t* replyBytes) {
    *replyBytes = 0;
    if (!payload || size < kHeader) return kBadArgument;
    const uint32_t type = at<uint32_t>(payload, 0), stated = at<uint32_t>(payload, 4);
    if (type >= kTypes) return kError;
    const Request& r = kRequests[type];
    // The stated length may be smaller than the payload but not larger. Later checks use the real
    // size, not the stated one.
    if (size < r.minimum || stated > size) return kBadArgument;
    if (type == 0) {
        // Computed in 64 bits because the count comes from the host. Three entries need 80 bytes;
        // a count of 0x0CCCCCCD would wrap to 24 in 32 bits and pass as a tiny request.
        const uint64_t expected = 20 + 20ull * at<uint32_t>(payload, 16);
        if (size < expected) {
            GLB_LOG("%s: Bad Size! inSize %lu expectedSize %lu\n", r.name, static_cast<unsigned long>(size),
                    static_cast<unsigned long>(expected));
            return kBadArgument;
        }
    }
    // Looked up again for each request; only the choice of the internal entry is kept from init.
    LyxDisplayInterface::Display* d = table_ && internal_ ? table_->find(internal_->instance) : nullptr;
    if (!d) {
        GLB_LOG("%s: Cannot find display instance\n", "dispatch");
        // Without a display a resource request is still answered with success, every other type
        // with kError.
        return type == 0 ? 0 : kError;
    }
    if (r.name) GLB_LOG(type == 8 || type == 12 || type == 14 ? "%s!\n" : "%s\n", r.name);
    if (!d->pipeline) return kError;
    // The whole request runs in a single gate entry, so its steps are not split, such as the
    // hot-plug query and the mode list after it. The lambda captures by reference, which works
    // because its result is awaited here.
    const uint32_t status = d->pipeline->inGate([&] { return run(type, *d, payload, size, reply, replyBytes); });
    if (status && type != 14) *replyBytes = 0;
    return status ? kError : 0;
}

// Completes the command exactly once on either path. The reply buffer must outlive
// completeCommand, so it is freed last.
void LyxVelboInterface::dispatch(QumbEndpointInterface* interface, QumbEndpointCommand* command, const uint8_t* payload,
                                 uint32_t size) {
    auto* reply = static_cast<uint8_t*>(malloc(kReplyBytes));
    if (!reply) {
        interface->completeCommand(command, kNoMemory, QumbAbsoluteTicks(), nullptr, 0);
        return;
    }
    uint32_t bytes = 0;
    const uint32_t status = serve(payload, size, reply, &bytes);
    Qumb_iovec v = {reply, bytes};
    // An empty reply is passed as no vector at all, not as one of length zero.
    interface->completeCommand(command, status, QumbAbsoluteTicks(), bytes ? &v : nullptr, bytes ? 1 : 0);
    ::free(reply);
}

}  // namespace GLB
