// The pipeline's host services and properties: the service proxies it
// caches, the properties it publishes, the mode lists it sends in chunks,
// and the host's own calls into the pipeline ("A350"-"A358").
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/blockmgr/block_request.h"
#include "display/framebuffer/driver/glassboard_stub.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

// Every record to the host has a fixed length: a name always fills 64 bytes and a chunk's data
// 4096, with zeros after shorter content.
constexpr uint32_t kNameBytes = 64, kChunkBytes = 4096;

// Both halves matter: calls are let through only once start_velos_gated has run link_allow_calls,
// so an early start takes the local paths below.
bool linked() { return link_is_up() && link_calls_allowed(); }

// Its first 63 characters and a NUL, zeros after it.
void put_name(uint8_t* out, const char* name) {
    // Callers pass uninitialised stack buffers, so the clearing keeps stray bytes from the host.
    // It also leaves the last byte zero, which strncpy, stopped at 63, never writes. A null name
    // becomes the empty one.
    memset(out, 0, kNameBytes);
    strncpy(reinterpret_cast<char*>(out), name ? name : "", kNameBytes - 1);
}

// Succeeds only when the call got through and the first answer byte is non-zero. The answer starts
// at zero, so a host that writes nothing counts as a no.
bool answered_ok(uint32_t selector, const void* input, uint32_t length) {
    uint8_t answer[4] = {};
    return rpc_caller(selector, input, length, answer, sizeof answer) == kLinkOk && answer[0];
}

}  // namespace

// With the link up the host is asked on every call, even when a proxy is cached, and a no returns
// null but leaves the slot as it was. Without the link the proxy is made unasked, so properties
// can gather in it until start_velos_gated flushes them. The slot owns the reference, which
// teardown_startup releases; callers only borrow the pointer.
UPIOSvcProxy* UnifiedPipeline::service(UPIOSvcProxy*& slot, uint32_t tag, uint32_t selector) {
    if (linked()) {
        uint8_t answer[4] = {};
        if (rpc_caller(selector, nullptr, 0, answer, sizeof answer) != kLinkOk || !answer[0]) return nullptr;
    }
    if (!slot) slot = UPIOSvcProxy::withService(tag);
    return slot;
}

UPIOSvcProxy* UnifiedPipeline::getProviderService() { return service(provider_, fourcc("PROV"), fourcc("D107")); }
UPIOSvcProxy* UnifiedPipeline::getProductService() { return service(product_, fourcc("PROD"), fourcc("D108")); }
UPIOSvcProxy* UnifiedPipeline::getPMUService() { return service(pmu_, fourcc("PMUS"), fourcc("D109")); }
UPIOSvcProxy* UnifiedPipeline::getGLBService() { return service(glbService_, fourcc("GLBS"), fourcc("D110")); }

bool UnifiedPipeline::load_resource(const char* name) {
    if (!pipe_ || !name) return false;
    if (strcmp(name, "primary-calibration-matrix") != 0) return pipe_->load_calibration(name);
    // The product's matrix goes to location 8's handler, the only one init_primary_matrix fills.
    // Any other name is left to the deriving pipe, whose answer is returned without a refresh.
    MatrixHandler* primary = pipe_->location_matrix(UPPipe::kFirstMatrixLocation);
    if (!pipe_->init_primary_matrix(getProductService(), primary, true)) return false;
    request_refresh();
    return true;
}

// pipe_ is tested inside the gate, so the test and the use belong to one gated run. The values are
// 15 signed 32.32 numbers, as UPPipe::set_matrix takes them.
uint32_t UnifiedPipeline::set_matrix(uint32_t location, const int64_t* values) {
    return inGate([&] { return pipe_ ? pipe_->set_matrix(location, values) : kAbsent; });
}

uint32_t UnifiedPipeline::get_matrix(uint32_t location, int64_t* values) {
    return inGate([&] { return pipe_ ? pipe_->get_matrix(location, values) : kAbsent; });
}

uint32_t UnifiedPipeline::block_request(uint32_t direction, const BlockRequest& request, uint8_t* out) {
    // Without a pipe the manager passed is null, as it is for a pipe that has no blocks, so
    // run_block_request answers both cases alike.
    return run_block_request(pipe_ ? pipe_->block_manager() : nullptr, direction, request, out);
}

// As the pipe's own "A100" and "A101", in the gate.
uint32_t UnifiedPipeline::get_pipe_parameters(uint8_t* out) {
    return inGate([&] { return pipe_ ? pipe_->get_parameters(out) : kAbsent; });
}

uint32_t UnifiedPipeline::set_pipe_parameters(const uint8_t* in) {
    return inGate([&] { return pipe_ ? pipe_->set_parameters(in) : kAbsent; });
}

uint32_t UnifiedPipeline::set_property_u32(const char* name, uint32_t value) {
    if (linked()) {
        // The record is 68 bytes, the name at 0 and the value at 64. No answer is read back:
        // kSuccess means the call got through, not that the host took the value.
        uint8_t record[kNameBytes + 4];
        put_name(record, name);
        memcpy(record + kNameBytes, &value, 4);
        return rpc_caller(fourcc("D102"), record, sizeof record, nullptr, 0) == kLinkOk ? kSuccess : kRefused;
    }
    // Kept by the own service's proxy until the host is there.
    if (!glbService_) glbService_ = UPIOSvcProxy::withService(fourcc("GLBS"));
    return glbService_ ? glbService_->set_u32_property(name, value) : kSuccess;
}

void UnifiedPipeline::remove_property(const char* name) {
    // Before the host is there this returns without touching the proxy that set_property_u32 may
    // have filled.
    if (!linked()) return;
    uint8_t record[kNameBytes];
    put_name(record, name);
    rpc_caller(fourcc("D106"), record, sizeof record, nullptr, 0);
}

// The array goes both ways: the caller's values travel in the request and the answer replaces
// them. The request is 100 bytes (name, count, eight words); the answer is eight words and, at
// byte 32, whether the host had the property. When the call itself fails, the caller's values stay
// untouched.
bool UnifiedPipeline::property_u32_array(const char* name, uint32_t count, uint32_t* values) {
    // Eight words fill the 32-byte value area of both buffers; a larger count would copy past
    // their ends.
    if (!linked() || !values || count > 8) return false;
    uint8_t request[kNameBytes + 4 + 32] = {}, answer[36] = {};
    put_name(request, name);
    memcpy(request + kNameBytes, &count, 4);
    memcpy(request + kNameBytes + 4, values, count * 4);
    if (rpc_caller(fourcc("D119"), request, sizeof request, answer, sizeof answer) != kLinkOk) return false;
    memcpy(values, answer, count * 4);
    return answer[32] != 0;
}

void UnifiedPipeline::publish_display_size() {
    set_property_u32("DisplayWidth", displayWidth_);
    set_property_u32("DisplayHeight", displayHeight_);
    // The mode's id is left out until a mode set has chosen a timing element.
    if (timingElement_) set_property_u32("DPTimingModeId", timingElement_->id);
}

void UnifiedPipeline::publish_idle_state(uint32_t state) { set_property_u32("IdleState", state); }
void UnifiedPipeline::publish_idle_caching_method(uint32_t method) { set_property_u32("IdleCachingMethod", method); }

// No video interface of this build takes the panel's temperature: only
// whether the PMU service exists is answered.
bool UnifiedPipeline::update_panel_temperature() { return pmu_ != nullptr; }

uint32_t UnifiedPipeline::apply_host_property(uint32_t id, uint32_t value) {
    // Only the low byte of the host's id names the property, so 0x1A5 applies 0xA5. This takes no
    // gate itself; A352 enters it around the call.
    const uint32_t status = applyProperty(id & 0xFF, value);
    if (status)
        GLB_LOG("%s: setting property %s failed\n", "applyProperty",
                getRuntimePropertyName(RuntimeProperty(id & 0xFF)));
    return status;
}

// Sends a property in three steps: D121 announces the size, D122 carries the chunks and D123 names
// the property they belong to. For 5000 bytes the start says 5001, and the chunks are 4096 bytes
// at offset 0 and 904 at offset 4096. A length of 0 sends no chunk, only start and end. The first
// refused step ends the transfer, and no end is sent.
bool UnifiedPipeline::set_av_property(const char* name, const uint8_t* bytes, uint32_t length) {
    if (!linked() || !bytes) return false;
    uint32_t total = length + 1;
    if (!answered_ok(fourcc("D121"), &total, sizeof total)) {
        GLB_LOG("GLB: setLyxAVPropStart failed\n");
        return false;
    }
    // One buffer serves all chunks: the data, then its offset at 4096 and its count at 4100.
    auto* chunk = static_cast<uint8_t*>(malloc(kChunkBytes + 8));
    if (!chunk) return false;
    bool sent = true;
    for (uint32_t offset = 0; offset < length; offset += kChunkBytes) {
        const uint32_t n = length - offset < kChunkBytes ? length - offset : kChunkBytes;
        // Cleared each round, or a short last chunk would carry the tail of the one before it.
        memset(chunk, 0, kChunkBytes + 8);
        memcpy(chunk, bytes + offset, n);
        memcpy(chunk + kChunkBytes, &offset, 4);
        memcpy(chunk + kChunkBytes + 4, &n, 4);
        if (!answered_ok(fourcc("D122"), chunk, kChunkBytes + 8)) {
            GLB_LOG("GLB: setLyxAVPropChunk failed\n");
            // The failure is kept in a flag instead of returning here, so the buffer is freed on
            // both paths.
            sent = false;
            break;
        }
    }
    ::free(chunk);
    if (!sent) return false;
    uint8_t end[kNameBytes];
    put_name(end, name);
    if (!answered_ok(fourcc("D123"), end, sizeof end)) {
        GLB_LOG("GLB: setLyxAVPropEnd failed\n");
        return false;
    }
    return true;
}

// ---- the host's calls into the pipeline ----

namespace {

using namespace stub;

// The numbers are the input bytes, the output bytes and the status word's place: A356 answers 48
// bytes of record and a status at 48, 52 in all.
const Call kA350 = {"A350", 0, 4, 0}, kA351 = {"A351", 0, 4, 0}, kA352 = {"A352", 8, 4, 0};
const Call kA353 = {"A353", 0, 4, 0}, kA354 = {"A354", 0, 1, 0}, kA355 = {"A355", 4, 0, 0};
const Call kA356 = {"A356", 49, 52, 48}, kA357 = {"A357", 0, 0, 0}, kA358 = {"A358", 0, 1, 0};

UnifiedPipeline* pipeline_of(const char* selector, LinkState* link) {
    Glassboard* driver = driver_of(link);
    // The type tag is what makes the static_cast below valid. A link with another driver or none
    // ends in an abort, not in an error answer.
    if (!driver || driver->getType() != fourcc("UPLN"))
        ZIV_abort("GLB: %s: no instance for instance ID: %u\n", selector, link->instance);
    return static_cast<UnifiedPipeline*>(driver);
}

void put_u32(void* output, uint32_t value) { memcpy(output, &value, 4); }

// The two display values the last mode set brought back.
uint32_t a350(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    // The false marks a call whose answer has no status word; A352 and A356, which write one,
    // leave the argument out.
    if (!checked(kA350, inputSize, output, outputSize, false)) return refusal(kA350, outputSize);
    // The indices run against the selectors: A350 gives value 1 and A351 value 0.
    put_u32(output, pipeline_of("A350", link)->display_value(1));
    return 0;
}

uint32_t a351(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA351, inputSize, output, outputSize, false)) return refusal(kA351, outputSize);
    put_u32(output, pipeline_of("A351", link)->display_value(0));
    return 0;
}

uint32_t a352(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA352, inputSize, output, outputSize)) return refusal(kA352, outputSize);
    UnifiedPipeline* p = pipeline_of("A352", link);
    const uint32_t id = read<uint32_t>(input, 0), value = read<uint32_t>(input, 4);
    // The gate is entered here because applying a property can reach the pipe. The property's
    // status goes into the answer, while the call itself returns 0 even when the property was
    // refused.
    put_status(output, 0, p->inGate([p, id, value] { return p->apply_host_property(id, value); }));
    return 0;
}

uint32_t a353(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA353, inputSize, output, outputSize, false)) return refusal(kA353, outputSize);
    put_u32(output, pipeline_of("A353", link)->host_value());
    return 0;
}

uint32_t a354(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA354, inputSize, output, outputSize, false)) return refusal(kA354, outputSize);
    UnifiedPipeline* p = pipeline_of("A354", link);
    // Run for its effect on the swap queue, which is given the size when it is known. Its result
    // is dropped; the answer is the low byte of the system type.
    p->inGate([p] { return uint32_t(p->load_display_size()); });
    *static_cast<uint8_t*>(output) = uint8_t(p->system_type());
    return 0;
}

uint32_t a355(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA355, inputSize, output, outputSize, false)) return refusal(kA355, outputSize);
    UnifiedPipeline* p = pipeline_of("A355", link);
    const uint32_t method = read<uint32_t>(input, 0);
    p->inGate([p, method] {
        // While linked, publishing sends D102, so this handler calls the host before its own
        // answer is returned.
        p->publish_idle_caching_method(method);
        return 0u;
    });
    return 0;
}

// No query of the pipeline takes the record here: it goes back as it
// came, answered unsupported.
uint32_t a356(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA356, inputSize, output, outputSize)) return refusal(kA356, outputSize);
    // Called only for its check: a wrong instance aborts here as in the other calls.
    pipeline_of("A356", link);
    // The input is 49 bytes, but only the first 48 go back; the status follows them.
    memcpy(output, input, 48);
    put_status(output, 48, kAbsent);
    return 0;
}

uint32_t a357(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA357, inputSize, output, outputSize, false)) return refusal(kA357, outputSize);
    UnifiedPipeline* p = pipeline_of("A357", link);
    // Cheap to repeat: once both sizes are known the pipe is not asked again, and the swap queue
    // is just given the same size.
    p->inGate([p] { return uint32_t(p->load_display_size()); });
    return 0;
}

uint32_t a358(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA358, inputSize, output, outputSize, false)) return refusal(kA358, outputSize);
    UnifiedPipeline* p = pipeline_of("A358", link);
    *static_cast<uint8_t*>(output) = uint8_t(p->inGate([p] { return uint32_t(p->update_panel_temperature()); }));
    return 0;
}

// A selector stands here, in its Call and in its pipeline_of text; a new call needs all three to
// agree.
const CalleeEntry kCallees[] = {
    {"A350", a350}, {"A351", a351}, {"A352", a352}, {"A353", a353}, {"A354", a354},
    {"A355", a355}, {"A356", a356}, {"A357", a357}, {"A358", a358},
};

}  // namespace

void UnifiedPipeline::registerPipelineCallees() { registerCallees(kCallees, sizeof kCallees / sizeof kCallees[0]); }

}  // namespace GLB
