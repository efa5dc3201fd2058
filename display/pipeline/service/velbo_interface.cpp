#include "display/pipeline/service/velbo_interface.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/endpoint/qumb_endpoint.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace GLB {

namespace {

struct Request {
    const char* name;  // null: not logged
    uint32_t minimum;
};
constexpr Request kRequests[LyxVelboInterface::kTypes] = {
    {"setResourceRequest", 20}, {"setSurfaceRequest", 180}, {"setPowerRequest", 17}, {"lyx_display_hpd", 16},
    {"getTimingModesRequest", 16}, {"getColorModesRequest", 16}, {"setModeRequest", 64}, {"lyx_brightness_set", 20},
    {"rwBCONRegsRequest", 29}, {"setParameterRequest", 160}, {"setMatrixRequest", 100}, {"setPropertyRequest", 32},
    {"getPropertyRequest", 28}, {"setBlockRequest", 292}, {"getBlockRequest", 292}, {"lyx_swap_begin_set", 16},
    {"swapSetLayer", 224}, {"swapSetValue", 24}, {"swapSubmit", 28}, {"request19", 32},
    {"setBrightnessConfig", 24}, {"setPropertyByName", 92}, {"getPropertyByName", 88}, {"getBufBlockRequest", 292},
};

template <class T>
T at(const uint8_t* p, size_t offset) {
    T v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

void put(uint8_t* p, size_t offset, uint32_t v) { memcpy(p + offset, &v, 4); }

}  // namespace

LyxDisplayInterface::LyxDisplayInterface(UnifiedPipeline* pipeline) {
    displays_[0] = {1, 1, 0, 1, pipeline, 0};
    internals_[0] = {1, 1, 0, 1};
    count_ = 1;
}

LyxDisplayInterface::Display* LyxDisplayInterface::find(uint32_t instance) {
    for (uint32_t i = 0; i < count_; ++i)
        if (displays_[i].kind == 1 && displays_[i].instance == instance) return &displays_[i];
    return nullptr;
}

uint32_t LyxDisplayInterface::setPower(Display& d, bool on) {
    if (!d.pipeline) return kRefused;
    d.started = 1;  // the pipeline started with the display service
    if ((d.pipeline->power_on() != 0) == on) return kSuccess;
    return d.pipeline->power_request(on ? 1 : 0, 1, nullptr);
}

uint32_t LyxDisplayInterface::hotPlug(Display& d, bool* connected) {
    *connected = d.pipeline && d.pipeline->video_interface() && d.pipeline->video_interface()->is_plugged();
    return kSuccess;
}

uint32_t LyxDisplayInterface::modeList(Display& d, Mode* colour, Mode* timing, uint32_t* colours, uint32_t* timings) {
    if (!d.pipeline || !d.pipeline->video_interface()) return kRefused;
    GLB_LOG("%s: WARNING: no color or timing modes from the link.Faking, since we have non-null VI.\n", "lyx_mode_list");
    d.pipeline->load_display_size();
    *colour = {{1, 1, 1, 1, 32, 0}};
    *timing = {{1, d.pipeline->display_height(), d.pipeline->display_width(), 0x3C0000, 0, 0}};
    *colours = *timings = 1;
    return kSuccess;
}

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

uint32_t LyxVelboInterface::run(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* p, uint8_t* reply,
                                uint32_t* replyBytes) {
    auto header = [&](uint32_t length) {
        memset(reply, 0, length);
        put(reply, 0, type);
        put(reply, 4, length);
        *replyBytes = length;
    };
    LyxDisplayInterface::Mode colour = {}, timing = {};
    uint32_t colours = 0, timings = 0;
    switch (type) {
    case 2:
        return table_->setPower(d, p[16] != 0);
    case 3: {
        bool connected = false;
        uint32_t status = table_->hotPlug(d, &connected);
        if (!status && connected) status = table_->modeList(d, &colour, &timing, &colours, &timings);
        if (status) return status;
        header(20);
        reply[8] = connected;
        put(reply, 12, timings);
        put(reply, 16, colours);
        return kSuccess;
    }
    case 4:
    case 5: {
        const uint32_t status = table_->modeList(d, &colour, &timing, &colours, &timings);
        if (status) return status;
        const uint32_t n = type == 4 ? timings : colours;
        header(12 + 24 * n);
        put(reply, 8, n);
        memcpy(reply + 12, type == 4 ? timing.words : colour.words, 24 * n);
        return kSuccess;
    }
    default:
        // The display interface's other operations (resources, surfaces,
        // swaps, blocks, properties, brightness) are not built yet.
        return kAbsent;
    }
}

uint32_t LyxVelboInterface::serve(const uint8_t* payload, uint32_t size, uint8_t* reply, uint32_t* replyBytes) {
    *replyBytes = 0;
    if (!payload || size < kHeader) return kBadArgument;
    const uint32_t type = at<uint32_t>(payload, 0), stated = at<uint32_t>(payload, 4);
    if (type >= kTypes) return kError;
    const Request& r = kRequests[type];
    if (size < r.minimum || stated > size) return kBadArgument;
    if (type == 0) {
        const uint64_t expected = 20 + 20ull * at<uint32_t>(payload, 16);
        if (size < expected) {
            GLB_LOG("%s: Bad Size! inSize %lu expectedSize %lu\n", r.name, static_cast<unsigned long>(size),
                    static_cast<unsigned long>(expected));
            return kBadArgument;
        }
    }
    LyxDisplayInterface::Display* d = table_ && internal_ ? table_->find(internal_->instance) : nullptr;
    if (!d) {
        GLB_LOG("%s: Cannot find display instance\n", "dispatch");
        return type == 0 ? 0 : kError;
    }
    if (r.name) GLB_LOG(type == 8 || type == 12 || type == 14 ? "%s!\n" : "%s\n", r.name);
    if (!d->pipeline) return kError;
    const uint32_t status = d->pipeline->inGate([&] { return run(type, *d, payload, reply, replyBytes); });
    if (status) *replyBytes = 0;
    return status ? kError : 0;
}

void LyxVelboInterface::dispatch(QumbEndpointInterface* interface, QumbEndpointCommand* command,
                                 const uint8_t* payload, uint32_t size) {
    auto* reply = static_cast<uint8_t*>(malloc(kReplyBytes));
    if (!reply) {
        interface->completeCommand(command, kNoMemory, QumbAbsoluteTicks(), nullptr, 0);
        return;
    }
    uint32_t bytes = 0;
    const uint32_t status = serve(payload, size, reply, &bytes);
    Qumb_iovec v = {reply, bytes};
    interface->completeCommand(command, status, QumbAbsoluteTicks(), bytes ? &v : nullptr, bytes ? 1 : 0);
    ::free(reply);
}

}  // namespace GLB
