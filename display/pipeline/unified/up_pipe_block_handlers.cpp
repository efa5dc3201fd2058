// The pipe's block handlers: one per block type the host reads or writes,
// created on the first power-on for each block the pipe has. The handler
// checks the request's shape (payload size, argument count) before any
// callback runs; a get answers into the request's zeroed reply area.
#include <math.h>
#include <string.h>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/lateral_leakage.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

namespace {

using Callback = PBTBlockHandler::Callback;

// The 48 report bytes are a 12-byte header plus three 12-byte layer entries, so a fourth layer
// would overrun the reply unless this constant, the loop bound and the out[48] parameter all grow
// together.
constexpr uint32_t kReportBytes = 48, kAotShortBytes = 20, kAotRecordBytes = 188, kAotLongBytes = 32;
constexpr uint32_t kLeakageKey = 1, kLeakageAddress = 344, kLeakageLength = 352;
constexpr BlockBufferDescriptor kLeakageBuffer[] = {{kLeakageKey, kLeakageAddress, kLeakageLength}};

UPPipe& pipe_of(void* context) { return *static_cast<UPPipe*>(context); }
uint8_t* reply(uint64_t buffer) { return reinterpret_cast<uint8_t*>(uintptr_t(buffer)); }

// Converts to unsigned fixed point with 16 fraction bits, so 1.5 becomes 98304 (0x18000).
uint32_t fixed16(double v) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as 0
    // together with zero and negative values.
    if (!(v > 0)) return 0;
    // Saturates from 65535.0 up, infinity included; below that the rounded product stays under
    // 2^32 and the cast loses nothing.
    return v >= 65535.0 ? 0xFFFFFFFFu : uint32_t(lround(v * 65536.0));
}

// Goes through memcpy because the reply is a plain byte buffer; this avoids alignment and aliasing
// trouble. The word lands in host byte order.
void put32(uint8_t* out, uint32_t at, uint32_t v) { memcpy(out + at, &v, 4); }

}  // namespace

// 38: {1, overdrive value, EDR scale, then per layer {valid, ratio, id}}.
// No overdrive block exists here, so its word stays 0.
void UPPipe::brightness_report(uint8_t out[48]) const {
    // Clearing first lets the later steps skip what they can't fill: without an owner the scale
    // stays 0, and a layer with no surface keeps a zero valid byte.
    memset(out, 0, kReportBytes);
    put32(out, 0, 1);
    if (UnifiedPipeline* owner = pipeline_owner()) put32(out, 8, fixed16(owner->edr_scale()));
    for (unsigned layer = 0; layer < 3; ++layer) {
        const DisplayedLayer* shown = displayedLayer(layer);
        if (!shown || !shown->surface) continue;
        const Surface& s = *shown->surface;
        const auto numerator = int32_t(s.u32(SurfaceRecord::kBrightnessNumerator));
        const auto denominator = int32_t(s.u32(SurfaceRecord::kBrightnessDenominator));
        // Layer 2 starts at 12 + 24 = 36 and ends at byte 47, the last one of the report.
        uint8_t* entry = out + 12 + 12 * layer;
        // Only the first byte of the word is written; the other three keep the zeros from the
        // memset.
        entry[0] = 1;
        // A zero denominator names no ratio: reported as 0, never divided by.
        put32(entry, 4, denominator ? fixed16(double(numerator) / double(denominator)) : 0);
        put32(entry, 8, s.id());
    }
}

void UPPipe::create_block_handlers() {
    // The flag is set only once a block manager exists, so a call that comes too early leaves a
    // later one free to do the work. After that, repeat calls add no duplicates.
    if (handlersCreated_ || !blockManager_) return;
    handlersCreated_ = true;
    struct Row {
        PBTBlockHandler::Shape shape;
        Callback get, set;
        bool present;
    };
    // Static, so the callbacks below can call it while capturing nothing; the pipe reaches them
    // through the context argument. Support is tested on each request rather than at creation, and
    // an unsupported panel answers kAbsent with the buffer untouched.
    static constexpr auto aotClear = [](void* c, uint32_t bytes, uint64_t buffer) -> uint32_t {
        if (!aot_supported(pipe_of(c).pipeline_owner())) return kAbsent;
        memset(reply(buffer), 0, bytes);
        return kSuccess;
    };
    // Presence is sampled here, once. The callbacks use their compensator without a null check, so
    // an object that passed must stay in place as long as its handler can be called, and one
    // created later gets no handler.
    const Row rows[] = {
        {{35, 0, 0, LateralLeakageHandler::kPayloadBytes, kLeakageBuffer, 1, false},
         nullptr,
         [](void* c, const void* payload, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) -> uint32_t {
             return pipe_of(c).lateral_leakage()->set(static_cast<const uint8_t*>(payload), reply(buffer), length);
         },
         lateral_leakage() != nullptr},
        {{36, 0, 0, LateralLeakageHandler::kStateBytes, nullptr, 0, false},
         [](void* c, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t) -> uint32_t {
             pipe_of(c).lateral_leakage()->state(reply(buffer));
             return kSuccess;
         },
         nullptr,
         lateral_leakage() != nullptr},
        {{6, 0, 0, 348, nullptr, 0, false},
         [](void* c, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t) -> uint32_t {
             CompensatorEntries entries = {};
             pipe_of(c).brightnessComp_->get_entries(&entries, 0);
             static_assert(sizeof entries <= 348);
             // Copies just the structure's own size; when that is below 348, the tail keeps the
             // zeros the reply came with.
             memcpy(reply(buffer), &entries, sizeof entries);
             return kSuccess;
         },
         nullptr,
         brightnessComp_ != nullptr},
        {{1, 0, 0, record_2d::kBytes, nullptr, 0, false},
         [](void* c, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) -> uint32_t {
             pipe_of(c).temperature2D_->get_2d(reply(buffer), length);
             return kSuccess;
         },
         [](void* c, const void* payload, const uint32_t*, uint32_t, uint64_t, uint32_t) -> uint32_t {
             // Passing the fixed record size is sound because the handler has already checked the
             // payload against the same constant in the row's shape.
             return pipe_of(c).temperature2D_->set_2d(payload, record_2d::kBytes);
         },
         temperature2D_ != nullptr},
        // The state's get record has no layout to answer in: only the set.
        {{0, 0, 1, table_record::kBytes, nullptr, 0, false},
         nullptr,
         [](void* c, const void* payload, const uint32_t* params, uint32_t count, uint64_t, uint32_t) -> uint32_t {
             // The argument selects which table is set, and a request without one falls back to 0
             // instead of reading params.
             return pipe_of(c).temperatureComp_->set(payload, table_record::kBytes, count ? params[0] : 0);
         },
         temperatureComp_ != nullptr},
        {{38, 0, 0, kReportBytes, nullptr, 0, false},
         [](void* c, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t) -> uint32_t {
             pipe_of(c).brightness_report(reply(buffer));
             return kSuccess;
         },
         nullptr,
         true},
        {{39, 0, 0, kAotShortBytes, nullptr, 0, false},
         [](void* c, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t) {
             // The size cleared must match the one in this row's shape, since the helper writes as
             // many bytes as it is told.
             return aotClear(c, kAotShortBytes, buffer);
         },
         nullptr,
         true},
        {{40, 0, 0, kAotRecordBytes, nullptr, 0, false},
         [](void*, const void*, const uint32_t*, uint32_t, uint64_t, uint32_t) { return kAbsent; },
         nullptr,
         true},
        {{41, 0, 0, kAotLongBytes, nullptr, 0, false},
         [](void* c, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t) {
             return aotClear(c, kAotLongBytes, buffer);
         },
         nullptr,
         true},
    };
    for (const Row& row : rows) {
        if (!row.present) continue;
        PBTBlockHandler* handler = PBTBlockHandler::create(row.shape, this, row.get, row.set, nullptr);
        blockManager_->add(handler);
        // Gives up the reference from create; from here on the handler lives by whatever reference
        // the manager holds.
        handler->release();
    }
}

}  // namespace GLB
