/*
 * Turns a request's raw bytes into an sRequest, or returns the text of the first condition it
 * breaks. Parse reads the two offsets, runs the general conditions, then CheckPlaces, and only
 * then copies the output entries, because those reads have no bounds test of their own. A refused
 * request leaves the result zeroed.
 */
#include "camera/algorithms/depth/gp_stereo_request.h"

#include "camera/foundation/device/le_bytes.h"

namespace gpstereo {
namespace {

// The places the conditions leave unchecked: each must lie in its record.
const char* CheckPlaces(const sBytes in[], sRequest* r) {
    const sBytes& params = in[kParams];
    const sBytes& descriptor = in[kDescriptor];
    // A descriptor too short to hold the count means no outputs, and a count above kMaxGpOutputs
    // is cut, not refused.
    const uint32_t count = descriptor.size >= kCountAt + 4 ? camera_bytes::Arg<uint32_t>(descriptor.p, kCountAt) : 0;
    r->count = count < frontstereo::kMaxGpOutputs ? count : frontstereo::kMaxGpOutputs;
    // Summed in 64 bits, so an offset near 2^32 cannot wrap round to a small sum and pass.
    if (uint64_t{r->calAt} + kCalBytes > params.size) return "calibration inside its record";
    if (uint64_t{r->configAt} + kConfigEntriesAt + uint64_t{kConfigBytes} * r->count > params.size)
        return "depth configuration inside its record";
    // The last output's entry is read up to its buffer pointer, which ends
    // the controller's descriptor.
    if (r->count && kOutputsAt + uint64_t{kOutputBytes} * (r->count - 1) + kBufferAt + sizeof(void*) > descriptor.size)
        return "outputs inside the descriptor";
    return nullptr;
}

}  // namespace

const char* Parse(uint32_t buffers, const sBytes in[frontstereo::kGpBuffers], sRequest* r) {
    *r = {};
    const sBytes& params = in[kParams];
    // A shorter record leaves both offsets 0 and is refused all the same, since 0 + 576 exceeds
    // its size.
    if (params.size >= kParamHead) {
        r->configAt = camera_bytes::Arg<uint32_t>(params.p, kConfigOffsetAt);
        r->calAt = camera_bytes::Arg<uint32_t>(params.p, kCalOffsetAt);
    }
    const frontstereo::sGpStereoRequest c{buffers,     in[kImage0].p,     in[kImage1].p,
                                          params.p,    in[kDescriptor].p, in[kOutRecord].p,
                                          r->configAt, r->calAt,          in[kOutRecord].p};
    const char* broken = frontstereo::CheckGpStereo(c);
    if (!broken) broken = CheckPlaces(in, r);
    if (broken) {
        *r = {};
        return broken;
    }
    for (uint32_t i = 0; i < r->count; ++i) {
        // Output 1's entry starts at 72 + 40 = 112 and its buffer pointer at 128.
        const uint64_t e = kOutputsAt + uint64_t{kOutputBytes} * i;
        sOutput& o = r->out[i];
        const uint64_t entry = r->configAt + kConfigEntriesAt + uint64_t{kConfigBytes} * i;
        o.type = camera_bytes::Arg<uint16_t>(params.p, entry);
        o.flags = camera_bytes::Arg<uint16_t>(params.p, entry + kConfigFlagsAt);
        o.width = camera_bytes::Arg<uint16_t>(in[kDescriptor].p, e);
        o.height = camera_bytes::Arg<uint16_t>(in[kDescriptor].p, e + 2);
        o.bufferAt = static_cast<uint32_t>(e + kBufferAt);
    }
    return nullptr;
}

uint32_t FactorsAt(sBytes record) {
    if (record.size < kFactorsOffsetAt + 4) return 0;
    const uint32_t at = camera_bytes::Arg<uint32_t>(record.p, kFactorsOffsetAt);
    // 0 is free to mean none, as factors at 0 would overlap the offset field at 12.
    return uint64_t{at} + kFactorsBytes <= record.size ? at : 0;
}

}  // namespace gpstereo
