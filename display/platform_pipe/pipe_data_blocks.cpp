// The pipe's data-block handlers and the CA and pixel-tap records. The
// handlers check each request's shape (exact size, argument count within
// the block's bounds) before any callback runs; the callbacks check the
// record's own fields.
#include "display/platform_pipe/pipe_data_blocks.h"

#include <string.h>

#include "display/blocks/base/up_block.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/platform_pipe/pipe.h"

namespace pipe_blocks {

namespace {

constexpr uint32_t kVersion = 1;
constexpr const char* kSetCA = "set_ca_data";

// The context is the raw pipe pointer that register_handlers gives to each handler, so the pipe
// has to outlive the handlers.
UPPipeLyx_Vardon* pipe_of(void* context) { return static_cast<UPPipeLyx_Vardon*>(context); }

// A get answers into the buffer it is given; one too short for the record
// is refused rather than overrun.
template <class Record>
Record* out_record(uint64_t buffer, uint32_t length) {
    // A longer buffer is accepted, but only its first sizeof(Record) bytes are treated as the
    // record. A zero address comes back as null, which the callers turn into kBadArgument.
    return buffer && length >= sizeof(Record) ? reinterpret_cast<Record*>(buffer) : nullptr;
}

uint32_t ca_get(void* context, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
    auto* out = out_record<CARecord>(buffer, length);
    return out ? get_ca_data(pipe_of(context)->ca_parameters(), out) : GLB::kBadArgument;
}
// The payload's size is not tested again here: the copy relies on the handler's exact-size check
// having run first. Copying also gives set_ca_data an aligned, typed record.
uint32_t ca_set(void* context, const void* payload, const uint32_t*, uint32_t, uint64_t, uint32_t) {
    CARecord in;
    memcpy(&in, payload, sizeof in);
    return set_ca_data(&pipe_of(context)->ca_parameters(), &in);
}
// 52 bytes make 13 words, so w[12] is the last index set_tap_config may read.
uint32_t tap_set(void* context, const void* payload, const uint32_t*, uint32_t, uint64_t, uint32_t) {
    uint32_t words[kTapConfigBytes / 4];
    memcpy(words, payload, sizeof words);
    return pipe_of(context)->set_tap_config(words);
}
// The words go out even when read_tap refuses. It clears all 38 first, so the caller then sees the
// version word followed by zeros, never stale stack contents.
uint32_t tap_get(void* context, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
    if (!buffer || length < kTapReadoutBytes) return GLB::kBadArgument;
    uint32_t words[kTapReadoutBytes / 4];
    const uint32_t status = pipe_of(context)->read_tap(words);
    memcpy(reinterpret_cast<void*>(buffer), words, sizeof words);
    return status;
}
uint32_t bcon_get(void* context, const void*, const uint32_t* params, uint32_t count, uint64_t buffer,
                  uint32_t length) {
    auto* out = out_record<BconRecord>(buffer, length);
    return out ? pipe_of(context)->read_bcon_register(out, params, count) : GLB::kBadArgument;
}
uint32_t bcon_set(void* context, const void* payload, const uint32_t* params, uint32_t count, uint64_t, uint32_t) {
    BconRecord in;
    memcpy(&in, payload, sizeof in);
    return pipe_of(context)->write_bcon_register(&in, params, count);
}
uint32_t lume_get(void* context, const void*, const uint32_t* params, uint32_t count, uint64_t buffer,
                  uint32_t length) {
    auto* out = out_record<LumeRecord>(buffer, length);
    return out ? pipe_of(context)->read_lume_register(out, params, count) : GLB::kBadArgument;
}
// The register address travels inside the record, so the arguments are not passed on, unlike in
// lume_get.
uint32_t lume_set(void* context, const void* payload, const uint32_t*, uint32_t, uint64_t, uint32_t) {
    LumeRecord in;
    memcpy(&in, payload, sizeof in);
    return pipe_of(context)->write_lume_register(&in);
}

}  // namespace

void register_handlers(GLB::BlockManager* manager, UPPipeLyx_Vardon* pipe) {
    struct Row {
        PBTBlockHandler::Shape shape;
        PBTBlockHandler::Callback get, set;
    };
    // A null callback marks a direction the block does not offer: the tap configuration can only
    // be set and the read-out only be fetched.
    const Row rows[] = {
        {{kCA, 0, 0, kCABytes, nullptr, 0, false}, ca_get, ca_set},
        {{kTapConfig, 0, 0, kTapConfigBytes, nullptr, 0, false}, nullptr, tap_set},
        {{kTapReadout, 0, 0, kTapReadoutBytes, nullptr, 0, false}, tap_get, nullptr},
        {{kBcon, 0, 3, kBconBytes, nullptr, 0, false}, bcon_get, bcon_set},
        {{kLume, 0, 2, kLumeBytes, nullptr, 0, false}, lume_get, lume_set},
    };
    for (const Row& r : rows) {
        PBTBlockHandler* h = PBTBlockHandler::create(r.shape, pipe, r.get, r.set, nullptr);
        manager->add(h);
        // Drops the reference from create. From here the handler lives only by the manager's hold
        // on it.
        h->release();
    }
}

// ---- CA parameters ----

void default_ca_parameters(CAParameters* ca) {
    static constexpr int32_t kTriples[5][3] = {{0, -2, -3}, {0, -2, -3}, {0, -20, -21}, {-21, 0, -21}, {-21, -17, 0}};
    // These 15 words fill the 600-word response as 40 whole copies, so response[15] is again the
    // first word. Those with the top bit set become negative in the signed array.
    static constexpr uint32_t kSet0[15] = {0x75c32224, 0x8a3d0864, 0x7fffd170, 0x0a924596, 0xdd5bcd7c,
                                           0x5962ac68, 0xa69d73e2, 0x0b898b4a, 0x7fffd10c, 0xe9a80394,
                                           0x60de69f0, 0x9f21b90c, 0x0c80d0fe, 0xf37f2f02, 0x7fffc584};
    // The curve is a straight line between these ends. The product needs 64 bits, since the
    // difference times 4 already passes 32. Entry 32 is 0x29c18937, halfway, and entry 64 lands
    // exactly on the last value.
    static constexpr uint32_t kCurveFirst = 0x032f1aa0, kCurveLast = 0x5053f7ce;
    memset(ca, 0, sizeof *ca);
    memcpy(ca->triples, kTriples, sizeof kTriples);
    // Every set repeats the first one five times: the panel's later sets
    // come with its calibration.
    for (uint32_t i = 0; i < kResponseWords; ++i) ca->response[i] = int32_t(kSet0[i % 15]);
    ca->triple[0] = 0, ca->triple[1] = 0x5f6a76de, ca->triple[2] = 0xfffffff5;
    for (uint32_t& q : ca->quad) q = 0x4189374c;
    ca->single = 3;
    for (uint32_t i = 0; i < kCurveWords; ++i)
        ca->curve[i] = kCurveFirst + uint32_t(uint64_t(kCurveLast - kCurveFirst) * i / (kCurveWords - 1));
    const uint32_t six[6] = {3, 3, 1, 0, 2, 0x4d43}, eight[8] = {3, 4, 5, 6, 7, 0, 0, 0};
    memcpy(ca->six, six, sizeof six);
    memcpy(ca->eight, eight, sizeof eight);
}

uint32_t get_ca_data(const CAParameters& ca, CARecord* out) {
    // Clearing first matters because the two zero words and the 64-byte tail are never assigned
    // below, and the record may lie directly in the caller's buffer.
    memset(out, 0, sizeof *out);
    out->version = kVersion;
    memcpy(out->triples, ca.triples, sizeof ca.triples);
    out->responseSize = kResponseWords;
    memcpy(out->response, ca.response, sizeof ca.response);
    memcpy(out->triple, ca.triple, sizeof ca.triple);
    memcpy(out->quad, ca.quad, sizeof ca.quad);
    out->single = ca.single;
    memcpy(out->curve, ca.curve, sizeof ca.curve);
    // Only the first four of the six words fit the record. The last two are not reported to the
    // host.
    memcpy(out->four, ca.six, sizeof out->four);
    memcpy(out->eight, ca.eight, sizeof ca.eight);
    return GLB::kSuccess;
}

uint32_t set_ca_data(CAParameters* ca, const CARecord* in) {
    // Both checks come before the first copy, so a refused record leaves the current parameters
    // whole. The field values themselves are taken as they are.
    const CARecord& r = *in;
    if (r.version != kVersion) {
        GLB_LOG("GLB %s: Unrecognized data version %d (expected 1)", kSetCA, int(r.version));
        return GLB::kAbsent;
    }
    // The size counts words, not bytes: 600 is the one value accepted.
    if (r.responseSize != kResponseWords) {
        GLB_LOG("GLB %s: Unsupported response lut size", kSetCA);
        return GLB::kAbsent;
    }
    memcpy(ca->triples, r.triples, sizeof ca->triples);
    memcpy(ca->response, r.response, sizeof ca->response);
    memcpy(ca->triple, r.triple, sizeof ca->triple);
    memcpy(ca->quad, r.quad, sizeof ca->quad);
    ca->single = r.single;
    memcpy(ca->curve, r.curve, sizeof ca->curve);
    // Copies 16 bytes, so six[4] and six[5] keep their earlier values, 2 and 0x4d43 by default,
    // whatever the host sends.
    memcpy(ca->six, r.four, sizeof r.four);
    memcpy(ca->eight, r.eight, sizeof ca->eight);
    return GLB::kSuccess;
}

}  // namespace pipe_blocks

// ---- the pixel tap ----

using namespace pipe_blocks;

namespace {
// The order must match the taps array in Tap, which these values index.
enum TapIndex { kTapGp0, kTapGp1, kTapBlend, kTapCm, kTapWp, kTapPrc };
}

// The first word picks the layout: 1 uses words 1 to 4, 2 uses words 5 to 12. An unknown layout
// returns before anything changes, state included. On an external pipe the white-point tap is left
// as it was.
uint32_t UPPipeLyx_Vardon::set_tap_config(const uint32_t* w) {
    const bool internal = !platform_.external;
    Tap& t = tap_;
    switch (w[0]) {
        case 1:
            t.taps[kTapGp0] = t.taps[kTapGp1] = ~0u;
            if (internal) t.taps[kTapWp] = ~0u;
            t.first = w[1], t.second = w[2];
            // This layout has the colour manager before the blend. Layout 2 has them the other way
            // round.
            t.taps[kTapCm] = w[3], t.taps[kTapBlend] = w[4];
            break;
        case 2:
            t.first = w[5], t.second = w[6];
            t.taps[kTapGp0] = w[7], t.taps[kTapGp1] = w[8], t.taps[kTapBlend] = w[9], t.taps[kTapCm] = w[10];
            if (internal) t.taps[kTapWp] = w[11];
            t.taps[kTapPrc] = w[12];
            break;
        default: return GLB::kBadArgument;
    }
    // Configuring again replaces any state, so a capture not yet read is given up and read_tap
    // answers kNotNow until the next one.
    t.state = Tap::kConfigured;
    return GLB::kSuccess;
}

// Version, then three values per block in this order and the mask of the
// blocks that answered at word 37.
uint32_t UPPipeLyx_Vardon::read_tap(uint32_t out[38]) {
    // The position here fixes both the words and the mask bit. kWPC at index 5 fills words 16 to
    // 18 and sets bit 5. The -1 holds index 6 open, so its words stay zero and its bit clear.
    // Eleven entries end at word 33, leaving 34 to 36 zero.
    static constexpr int kOrder[] = {kGenPipe0, kGenPipe1, kBlendSlot, kColorManager, kLTM, kWPC,
                                     -1,        kPRC,      kDither,    kPDC,          kPCC};
    memset(out, 0, 38 * sizeof *out);
    out[0] = 1;
    if (tap_.state != Tap::kCaptured) return GLB::kNotNow;
    for (unsigned i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i) {
        UPBlock* b = kOrder[i] < 0 ? nullptr : slots_[kOrder[i]];
        uint32_t values[3] = {};
        // A block that is absent or gives no values is skipped without failing the read. Its clear
        // mask bit tells the host that its zeros are not samples.
        if (!b || !stream_ || !b->read_channel_values(stream_, values)) continue;
        // Only the low 14 bits of each value are kept.
        for (unsigned k = 0; k < 3; ++k) out[1 + 3 * i + k] = values[k] & 0x3FFF;
        out[37] |= 1u << i;
    }
    // A capture can be read once, even if no block answered. The next read gets kNotNow until the
    // tap is configured and captured again.
    tap_.state = Tap::kIdle;
    return GLB::kSuccess;
}
