// The host's calls to the display pipe, "A100"-"A132". Each finds the
// framebuffer driver of the call's instance (none stops the firmware) and
// has the driver's pipe do the work inside the driver's command gate.
//
// Records are packed in the order the host lays them out. Before anything
// is read or written both lengths must be the record's exactly: a wrong
// one runs nothing, is logged, and the reply area comes back zeroed with
// the bad-argument category in its status field where it has one. A
// pointer the host may leave out is its value followed by a u8 absent
// flag; absent, the pipe is given null (or a scratch record) and nothing
// of it is written, neither the preset from the request nor the answer. A driver without a pipe, or a pipe without the
// object a call names, answers unsupported.
#include "display/pipeline/rpc/pipe_rpc.h"

#include <string.h>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/blockmgr/block_request.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

constexpr uint32_t kNoStatus = ~0u;
constexpr uint32_t kParameterBytes = UPPipe::ParameterBlock::kBytes;
constexpr uint32_t kMatrixBytes = 15 * 8;

struct Call {
    char name[5];
    uint32_t inputBytes, outputBytes;
    uint32_t statusAt;  // kNoStatus: the reply has no status field
};

// One call's view: the record bytes and where its work runs.
struct Ctx {
    const Call& call;
    Glassboard* driver;
    UnifiedPipeline* pipeline;  // null for a driver that is not the unified pipeline
    const uint8_t* in;
    uint8_t* out;

    UPPipe* pipe() const { return pipeline ? pipeline->pipe() : nullptr; }
    template <class T>
    T read(uint32_t at) const {
        T value;
        memcpy(&value, in + at, sizeof value);
        return value;
    }
    template <class T>
    void write(uint32_t at, T value) const {
        memcpy(out + at, &value, sizeof value);
    }
    void status(uint32_t status) const { write<uint32_t>(call.statusAt, statusCategory(status)); }
    template <class F>
    uint32_t gated(F&& work) const {
        return driver->inGate(work);
    }
    // A pipe operation with nothing to answer, skipped without a pipe.
    template <class F>
    void on_pipe(F&& work) const {
        gated([&] {
            if (UPPipe* p = pipe()) work(p);
            return 0u;
        });
    }
};

bool checked(const Call& call, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (outputSize != call.outputBytes) {
        GLB_LOG("GLB %s: refused: reply of %u bytes, not %u\n", call.name, outputSize, call.outputBytes);
        if (outputSize) memset(output, 0, outputSize);
        return false;
    }
    if (inputSize == call.inputBytes) return true;
    GLB_LOG("GLB %s: refused: %u input bytes, not %u\n", call.name, inputSize, call.inputBytes);
    if (outputSize) memset(output, 0, outputSize);
    if (call.statusAt != kNoStatus) {
        const uint32_t category = statusCategory(kBadArgument);
        memcpy(static_cast<uint8_t*>(output) + call.statusAt, &category, 4);
    }
    return false;
}

using Body = void (*)(const Ctx&);

template <const Call& C, Body B>
uint32_t entry(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    Glassboard* driver = InstanceTracker::instance<Glassboard>(InstanceTracker::kFramebuffer, link->instance);
    // A reply area too short for the record is answered as the host's error.
    if (!checked(C, inputSize, output, outputSize)) return outputSize < C.outputBytes ? kLinkReplyTooShort : 0;
    auto* pipeline = driver->getType() == fourcc("UPLN") ? static_cast<UnifiedPipeline*>(driver) : nullptr;
    B(Ctx{C, driver, pipeline, static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output)});
    return 0;
}

// ---- the parameter set ----

void parameters_get(const Ctx& c) {
    const bool absent = c.read<uint8_t>(0);
    c.status(c.gated([&] { return c.pipe() ? c.pipe()->get_parameters(absent ? nullptr : c.out) : kAbsent; }));
}

// An absent set has nothing to copy.
void parameters_set(const Ctx& c) {
    const bool absent = c.read<uint8_t>(kParameterBytes);
    c.status(c.gated([&] { return c.pipe() ? c.pipe()->set_parameters(absent ? nullptr : c.in) : kAbsent; }));
}

// ---- saved states ----

enum StashSelector : uint32_t { kStashLocation8 = 0, kStashLocation9 = 5 };

// The compensators (selectors 1 and 2) keep no saved state here.
void stash(const Ctx& c) {
    const uint32_t selector = c.read<uint32_t>(0), save = c.read<uint32_t>(4);
    c.status(c.gated([&] {
        UPPipe* pipe = c.pipe();
        if (!pipe || (selector != kStashLocation8 && selector != kStashLocation9)) return kAbsent;
        MatrixHandler* handler = pipe->location_matrix(selector == kStashLocation8 ? 8 : 9);
        if (!handler) return kAbsent;
        handler->stash(save != 0, save);
        return kSuccess;
    }));
}

// ---- the configuration block, blend block and timing generator ----

// {u32 a, u32 b, u8 a-absent, u8 b-absent} -> {u32 a, u32 b}, preset from
// the request; an absent word is neither given nor written.
template <class F>
void pair_out(const Ctx& c, F&& fill) {
    const bool aAbsent = c.read<uint8_t>(8), bAbsent = c.read<uint8_t>(9);
    uint32_t a = c.read<uint32_t>(0), b = c.read<uint32_t>(4);
    const uint32_t result = c.gated([&] { return fill(c.pipe(), aAbsent ? nullptr : &a, bAbsent ? nullptr : &b); });
    if (!aAbsent) c.write(0, a);
    if (!bAbsent) c.write(4, b);
    if (c.call.outputBytes > 8) c.write<uint8_t>(8, uint8_t(result != 0));
}

void frame_dimensions_get(const Ctx& c) {
    pair_out(c, [](UPPipe* pipe, uint32_t* a, uint32_t* b) {
        if (pipe) pipe->config_get_frame_dimensions(a, b);
        return 0u;
    });
}

void frame_dimensions_set(const Ctx& c) {
    const uint32_t a = c.read<uint32_t>(0), b = c.read<uint32_t>(4);
    c.on_pipe([&](UPPipe* p) { p->config_set_frame_dimensions(a, b); });
}

void frame_dimensions_program(const Ctx& c) {
    c.on_pipe([](UPPipe* p) { p->config_program_frame_dimensions(); });
}

void blend_query(const Ctx& c) {
    c.write(0, c.gated([&] { return c.pipe() ? c.pipe()->blend_query() : 0u; }));
}

void config_query(const Ctx& c) {
    c.write(0, c.gated([&] { return c.pipe() ? c.pipe()->config_query() : 0u; }));
}

void wpc_enable(const Ctx& c) {
    const bool enable = c.read<uint8_t>(0);
    c.status(c.gated([&] { return c.pipe() ? c.pipe()->set_wpc_enabled(enable) : kAbsent; }));
}

void frame_pending(const Ctx& c) {
    c.write<uint8_t>(0, uint8_t(c.gated([&] { return uint32_t(c.pipe() && c.pipe()->is_frame_pending()); })));
}

void vftg_value(const Ctx& c) {
    const uint32_t value = c.read<uint32_t>(0);
    c.on_pipe([&](UPPipe* p) { p->set_vftg_value(value); });
}

void signal_select(const Ctx& c) {
    const uint32_t s0 = c.read<uint32_t>(0), s1 = c.read<uint32_t>(4), s2 = c.read<uint32_t>(8);
    c.on_pipe([&](UPPipe* p) { p->set_signal_select(s0, s1, s2); });
}

void timings_enable(const Ctx& c) {
    const bool enable = c.read<uint32_t>(0) != 0;
    c.write<uint8_t>(0, uint8_t(c.gated([&] { return c.pipe() ? c.pipe()->set_timings_enabled(enable) : 0u; }) != 0));
}

void frame_size(const Ctx& c) {
    pair_out(c, [](UPPipe* pipe, uint32_t* w, uint32_t* h) { return uint32_t(pipe && pipe->get_frame_size(w, h)); });
}

// ---- colour ----

// Location 10's gain; the colour manager applies it again.
void matrix_gain(const Ctx& c) {
    const int32_t gain = c.read<int32_t>(0);
    c.status(c.gated([&] {
        MatrixHandler* handler = c.pipe() ? c.pipe()->location_matrix(UPPipe::kLastMatrixLocation) : nullptr;
        if (!handler) return kAbsent;
        handler->setGain(gain);
        handler->applied = false;
        return kSuccess;
    }));
}

void panel_conditions(const Ctx& c) {
    int32_t request[4];
    memcpy(request, c.in, sizeof request);
    c.status(c.gated([&] { return c.pipe() ? c.pipe()->set_panel_conditions(request) : kAbsent; }));
}

// {u32 location, 116 bytes, u8 absent} -> {15 values, u32 status}: the
// location is the first word of the 120 bytes the reply is preset from.
void matrix_get(const Ctx& c) {
    const uint32_t location = c.read<uint32_t>(0);
    const bool absent = c.read<uint8_t>(kMatrixBytes);
    if (!absent) memcpy(c.out, c.in, kMatrixBytes);
    int64_t values[15];
    const uint32_t status = c.gated([&] { return c.pipe() ? c.pipe()->get_matrix(location, values) : kAbsent; });
    if (!absent && status == kSuccess) memcpy(c.out, values, kMatrixBytes);
    c.status(status);
}

void matrix_set(const Ctx& c) {
    const uint32_t location = c.read<uint32_t>(0);
    const bool absent = c.read<uint8_t>(4 + kMatrixBytes);
    int64_t values[15];
    memcpy(values, c.in + 4, kMatrixBytes);
    c.status(c.gated([&] { return c.pipe() ? c.pipe()->set_matrix(location, absent ? nullptr : values) : kAbsent; }));
}

void lut_scale(const Ctx& c) {
    const float scale = c.read<float>(0);
    c.on_pipe([&](UPPipe* p) { p->set_lut_scale(scale); });
}

void lut_scale_b(const Ctx& c) {
    const float scale = c.read<float>(0);
    c.on_pipe([&](UPPipe* p) { p->set_lut_scale_b(scale); });
}

void p3_to_video(const Ctx& c) {
    float chromaticities[8];
    memcpy(chromaticities, c.in, sizeof chromaticities);
    c.status(c.gated([&] { return UPPipe::compute_p3_to_video_matrix(chromaticities); }));
}

void max_brightness(const Ctx& c) {
    c.write(0, c.gated([&] { return c.pipe() ? c.pipe()->get_max_brightness() : 0u; }));
}

// ---- timing ----

// {48 bytes, u8 absent} -> {six u64, u32 answer}: preset from the request;
// the answer is the pipe's own, not a category.
void subframe_timing(const Ctx& c) {
    const bool absent = c.read<uint8_t>(48);
    if (!absent) memcpy(c.out, c.in, 48);
    uint64_t record[6];
    memcpy(record, c.in, sizeof record);
    const uint32_t answer = c.gated([&] { return uint32_t(c.pipe() && c.pipe()->get_subframe_timing(record)); });
    if (!absent && answer) memcpy(c.out, record, sizeof record);
    c.write<uint32_t>(48, answer);
}

void flush_stream(const Ctx& c) {
    c.on_pipe([&](UPPipe* p) {
        CorvaneRegisterStream* stream = p->current_stream();
        if (stream) p->swap_flush_stream(stream, nullptr, 0, 0, c.pipeline->last_frame_count(), true);
        else GLB_LOG("GLB %s: no register stream\n", c.call.name);
    });
}

// ---- charge accumulation and compensation services ----

void ca_pmu(const Ctx& c) {
    c.status(c.gated([&] { return c.pipe() ? c.pipe()->init_ca_pmu() : kAbsent; }));
}

void temperature_service(const Ctx& c) {
    c.status(c.gated([&] {
        UPPipe* pipe = c.pipe();
        TemperatureCompensator* single = pipe ? pipe->temperature_comp() : nullptr;
        TemperatureCompensator2D* grid = pipe ? pipe->temperature_2d() : nullptr;
        if (!single || !grid) return kRefused;
        UPIOSvcProxy* pmu = c.pipeline->getPMUService();
        single->read_initial_temperature(pmu);
        grid->read_initial_temperature(pmu);
        return kSuccess;
    }));
}

void brightness_service(const Ctx& c) {
    c.status(c.gated([&] {
        BacklightCompensator* brightness = c.pipe() ? c.pipe()->brightness_comp() : nullptr;
        if (!brightness) return kRefused;
        brightness->load(c.pipeline->getProductService(), nullptr);
        return kSuccess;
    }));
}

// ---- runtime property AOTEnable ----

void aot_clear(const Ctx& c) {
    c.gated([&] {
        PropMgr* props = c.pipeline ? c.pipeline->props() : nullptr;
        return props ? props->setProp<kBoolean>(RuntimeProperties::AOTEnable, 0) : 0u;
    });
}

void aot_value(const Ctx& c) {
    c.write<uint8_t>(0, uint8_t(c.gated([&] {
                         PropMgr* props = c.pipeline ? c.pipeline->props() : nullptr;
                         return props ? props->getVal<kBoolean>(RuntimeProperties::AOTEnable) != 0 : 0u;
                     })));
}

void zero_byte(const Ctx& c) { c.write<uint8_t>(0, 0); }

// ---- block requests ----

// The handler's own payload size is the record's: the request names none.
void block_call(const Ctx& c, uint32_t direction, bool withData, uint8_t* reply) {
    const uint32_t mustBeZero = c.read<uint32_t>(12), argumentBytes = c.read<uint32_t>(16 + pipe_rpc::kArgumentBytes);
    if (mustBeZero) return c.status(kBadArgument);
    if (argumentBytes > pipe_rpc::kArgumentBytes || argumentBytes % 4 ||
        argumentBytes / 4 > BlockRequest::kMaxArguments) {
        GLB_LOG("GLB %s: refused: argument length %u\n", c.call.name, argumentBytes);
        return c.status(kBadArgument);
    }
    BlockRequest request = {};
    request.value = c.read<uint32_t>(0);
    request.type = c.read<int32_t>(8);
    request.argumentCount = argumentBytes / 4;
    for (uint32_t i = 0; i < request.argumentCount; ++i) request.arguments[i] = c.read<uint32_t>(16 + 4 * i);
    request.data = withData ? c.in + pipe_rpc::kBlockHeadBytes : nullptr;
    BlockManager* manager = c.pipe() ? c.pipe()->block_manager() : nullptr;
    PBTBlockHandlerGeneric* handler = manager ? manager->find(request.type, direction) : nullptr;
    if (!handler) return c.status(kAbsent);
    request.size = handler->payloadSize();
    handler->release();
    c.status(c.pipeline->block_request(direction, request, reply));
}

void block_set(const Ctx& c) { block_call(c, PBTBlockHandlerGeneric::kSet, true, nullptr); }
void block_get(const Ctx& c) {
    memset(c.out, 0, pipe_rpc::kDataBytes);
    block_call(c, PBTBlockHandlerGeneric::kGet, false, c.out);
}
void block_buffered_get(const Ctx& c) { block_call(c, PBTBlockHandlerGeneric::kBufferedGet, true, nullptr); }

// ---- the table ----

using pipe_rpc::kBlockGetBytes;
using pipe_rpc::kBlockSetBytes;
using pipe_rpc::kDataBytes;

constexpr Call kA100 = {"A100", 1, kParameterBytes + 4, kParameterBytes};
constexpr Call kA101 = {"A101", kParameterBytes + 1, 4, 0};
constexpr Call kA102 = {"A102", 8, 4, 0};
constexpr Call kA103 = {"A103", 10, 8, kNoStatus};
constexpr Call kA104 = {"A104", 8, 0, kNoStatus};
constexpr Call kA105 = {"A105", 0, 0, kNoStatus};
constexpr Call kA106 = {"A106", 4, 4, kNoStatus};
constexpr Call kA107 = {"A107", 4, 4, kNoStatus};
constexpr Call kA108 = {"A108", 1, 4, 0};
constexpr Call kA109 = {"A109", 0, 1, kNoStatus};
constexpr Call kA110 = {"A110", 4, 0, kNoStatus};
constexpr Call kA111 = {"A111", 12, 0, kNoStatus};
constexpr Call kA112 = {"A112", 4, 4, 0};
constexpr Call kA113 = {"A113", 16, 4, 0};
constexpr Call kA114 = {"A114", 0, 0, kNoStatus};
constexpr Call kA115 = {"A115", 0, 1, kNoStatus};
constexpr Call kA116 = {"A116", 0, 1, kNoStatus};
constexpr Call kA117 = {"A117", 4, 1, kNoStatus};
constexpr Call kA118 = {"A118", 10, 9, kNoStatus};
constexpr Call kA119 = {"A119", kBlockSetBytes, 4, 0};
constexpr Call kA120 = {"A120", kBlockGetBytes, kDataBytes + 4, kDataBytes};
constexpr Call kA121 = {"A121", kBlockSetBytes, 4, 0};
constexpr Call kA122 = {"A122", 4 + 116 + 1, kMatrixBytes + 4, kMatrixBytes};
constexpr Call kA123 = {"A123", 4 + kMatrixBytes + 1, 4, 0};
constexpr Call kA124 = {"A124", 48 + 1, 48 + 4, kNoStatus};
constexpr Call kA125 = {"A125", 4, 0, kNoStatus};
constexpr Call kA126 = {"A126", 4, 0, kNoStatus};
constexpr Call kA127 = {"A127", 32, 4, 0};
constexpr Call kA128 = {"A128", 0, 4, kNoStatus};
constexpr Call kA129 = {"A129", 0, 0, kNoStatus};
constexpr Call kA130 = {"A130", 0, 4, 0};
constexpr Call kA131 = {"A131", 0, 4, 0};
constexpr Call kA132 = {"A132", 0, 4, 0};

struct Callee {
    const Call& call;
    LinkHandler handler;
};

const Callee kCallees[] = {
    {kA100, entry<kA100, parameters_get>},
    {kA101, entry<kA101, parameters_set>},
    {kA102, entry<kA102, stash>},
    {kA103, entry<kA103, frame_dimensions_get>},
    {kA104, entry<kA104, frame_dimensions_set>},
    {kA105, entry<kA105, frame_dimensions_program>},
    {kA106, entry<kA106, blend_query>},
    {kA107, entry<kA107, config_query>},
    {kA108, entry<kA108, wpc_enable>},
    {kA109, entry<kA109, frame_pending>},
    {kA110, entry<kA110, vftg_value>},
    {kA111, entry<kA111, signal_select>},
    {kA112, entry<kA112, matrix_gain>},
    {kA113, entry<kA113, panel_conditions>},
    {kA114, entry<kA114, aot_clear>},
    {kA115, entry<kA115, aot_value>},
    {kA116, entry<kA116, zero_byte>},
    {kA117, entry<kA117, timings_enable>},
    {kA118, entry<kA118, frame_size>},
    {kA119, entry<kA119, block_set>},
    {kA120, entry<kA120, block_get>},
    {kA121, entry<kA121, block_buffered_get>},
    {kA122, entry<kA122, matrix_get>},
    {kA123, entry<kA123, matrix_set>},
    {kA124, entry<kA124, subframe_timing>},
    {kA125, entry<kA125, lut_scale>},
    {kA126, entry<kA126, lut_scale_b>},
    {kA127, entry<kA127, p3_to_video>},
    {kA128, entry<kA128, max_brightness>},
    {kA129, entry<kA129, flush_stream>},
    {kA130, entry<kA130, ca_pmu>},
    {kA131, entry<kA131, temperature_service>},
    {kA132, entry<kA132, brightness_service>},
};
static_assert(sizeof kCallees / sizeof kCallees[0] == 33);

}  // namespace

void registerPipeRpcCallees() {
    for (const Callee& callee : kCallees) link_register_callee(link_selector(callee.call.name), callee.handler);
}

}  // namespace GLB
