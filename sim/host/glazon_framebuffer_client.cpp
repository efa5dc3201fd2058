/*
 * Encodes framebuffer calls as packed byte records and decodes the replies. The builders are const
 * and just return a Request, which the caller sends; the reply then goes to the matching reader,
 * in most cases with that same Request. The readers check the length before any field, add to log_
 * and problems_, and give ~0u as category or count when the length is wrong. A swap begins with
 * start(), and the id that started() returns goes into submit(), signal() and wait().
 */
#include "sim/host/glazon_framebuffer_client.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonFramebufferClient::Bytes;

// Writes sizeof(T) bytes in host byte order without a bounds check, so the buffer must be sized
// first and T must match the field's width. memcpy is needed because many offsets are unaligned,
// such as 11, 33 and 2209.
template <class T>
void put(Bytes& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
template <class T>
T get(const Bytes& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Inclusive: 18 is accepted and 19 is reported. A status left at the 0xEE fill reads as 0xEEEEEEEE
// and is reported too.
constexpr uint32_t kLastCategory = 18;

// Takes the high byte first: 0x41343037 gives "A407".
std::string selector_name(uint32_t s) { return {char(s >> 24), char(s >> 16), char(s >> 8), char(s)}; }

// "A407": u32 id, the 16-byte client record, two absent bytes; back the
// id, the client record and the status.
constexpr size_t kStartIn = 22, kStartOut = 24, kClientAt = 4, kClientBytes = 16, kStartStatusAt = 20;
// "A408": the swap record, three surface records, layer values, a flag, an
// f64, options, the absent bytes; back the dropped byte and the status.
constexpr size_t kSubmitIn = 2218, kSubmitOut = 5, kSurfaceAt = 640, kSurfaceBytes = 516;
// The three surface records take 3 * 516 = 1548 bytes from 640, so they end at 2188, where the
// layer values begin.
constexpr size_t kSurfaceAbsentAt = 2214, kLayerValuesAt = 2188, kOptionsAt = 2209;
// "A466": options, id, mode, time-out.
constexpr size_t kWaitIn = 13;
// Within the swap record.
constexpr size_t kSwapIdAt = 64, kRequiredAt = 68, kSrcAt = 80, kDstAt = 152, kEnabledAt = 200, kCompletedAt = 204;
constexpr size_t kRotationAt = 216;
constexpr size_t kIntentAt = 244;
constexpr size_t kExtraBlockAt = 56, kHasExtraBlockAt = 606;
// Within a surface record.
constexpr size_t kFormatAt = 11, kWidthAt = 33, kHeightAt = 37, kSurfaceIdAt = 53;
// Three entries of 80 bytes from 89 end at 329, exactly where the pointer word lies; a fourth
// entry would overwrite it.
constexpr size_t kPlaneInfoAt = 89, kPlaneEntryBytes = 80, kPlaneInfoPointerAt = 329;
constexpr size_t kMatrixAt = 15, kAlphaFlagAt = 2;
constexpr size_t kPlaneCountAt = 3, kStrideAt = 21, kBytesPerElementAt = 25, kAllocationAt = 41, kDeviceAddressAt = 57,
                 kInternalPointerAt = 81;

}  // namespace

// Shows the surface unscaled, since source and destination have the same size. Four bytes a pixel
// give the pitch: 1920 wide is 7680 bytes.
GlazonFramebufferClient::Layer GlazonFramebufferClient::surface_layer(uint32_t surface_id, uint64_t address,
                                                                      uint32_t width, uint32_t height, int32_t x,
                                                                      int32_t y) {
    Layer l;
    l.surface = true;
    l.surface_id = surface_id;
    l.width = width, l.height = height;
    l.address = address;
    l.stride = width * 4;
    const int32_t src[4] = {0, 0, int32_t(width), int32_t(height)}, dst[4] = {x, y, int32_t(width), int32_t(height)};
    std::memcpy(l.src, src, sizeof src);
    std::memcpy(l.dst, dst, sizeof dst);
    return l;
}

// The handle fills the first 8 bytes of the 16-byte client record; everything else in the request
// stays 0.
GlazonFramebufferClient::Request GlazonFramebufferClient::start(uint64_t handle) const {
    Request r = {glazon_selector("A407"), Bytes(kStartIn, 0), kStartOut};
    put(r.input, kClientAt, handle);
    return r;
}

// Starts from a zeroed buffer, so a field left unwritten goes out as 0. All three layers are
// encoded even without a surface: the record then still carries the layer's numbers, but its
// absent byte is 1.
GlazonFramebufferClient::Request GlazonFramebufferClient::submit(const Swap& swap) const {
    Request r = {glazon_selector("A408"), Bytes(kSubmitIn, 0), kSubmitOut};
    Bytes& in = r.input;
    put(in, 0, swap.target_time);
    put(in, kSwapIdAt, swap.id);
    put(in, kEnabledAt, swap.enabled);
    put(in, kCompletedAt, swap.completed);
    put(in, kIntentAt, swap.intent);
    put(in, kOptionsAt, swap.options);
    put(in, kExtraBlockAt, swap.extra_block);
    in[kHasExtraBlockAt] = swap.extra_block != 0;
    for (size_t l = 0; l < 3; ++l) {
        const Layer& layer = swap.layers[l];
        // The explicit type widens the bool to the four bytes of its slot; a deduced T would write
        // one.
        put<uint32_t>(in, kRequiredAt + 4 * l, layer.required);
        for (size_t i = 0; i < 4; ++i) {
            put(in, kSrcAt + 16 * l + 4 * i, layer.src[i]);
            put(in, kDstAt + 16 * l + 4 * i, layer.dst[i]);
        }
        in[kSurfaceAbsentAt + l] = !layer.surface;
        put(in, kRotationAt + 4 * l, layer.rotation);
        put(in, kLayerValuesAt + 4 * l, swap.layer_values[l]);
        size_t at = kSurfaceAt + kSurfaceBytes * l;
        put(in, at + kFormatAt, layer.format);
        put(in, at + kWidthAt, layer.width);
        put(in, at + kHeightAt, layer.height);
        put(in, at + kSurfaceIdAt, layer.surface_id);
        // The count is sent as given, but at most three entries follow, which is the size of both
        // planes and the record's table.
        put(in, at + kPlaneCountAt, layer.plane_count);
        // Described planes: the record's three entries at most, each as plane 0.
        for (uint32_t p = 0; p < layer.plane_count && p < 3; ++p) {
            const size_t e = at + kPlaneInfoAt + kPlaneEntryBytes * p;
            Layer::Plane plane = layer.planes[p];
            // The replacement leaves tiling at its default 0, so an entry of width 0 goes out as
            // linear whatever tiling it had.
            if (!plane.width) plane = {layer.width, layer.height, 0, layer.stride};
            put(in, e + 0, plane.width);
            put(in, e + 4, plane.height);
            put(in, e + 12, plane.offset);
            put(in, e + 16, plane.stride);
            put(in, e + 20, plane.stride * plane.height);
            if (plane.tiling) {
                in[e + 41] = plane.tiling;
                put<uint16_t>(in, e + 24, plane.bytes_per_element);
            }
            put<uint64_t>(in, at + kPlaneInfoPointerAt, 1);
        }
        put(in, at + kMatrixAt, layer.matrix);
        in[at + kAlphaFlagAt] = layer.alpha_blended;
        if (layer.address) {
            put(in, at + kDeviceAddressAt, layer.address);
            put<uint64_t>(in, at + kInternalPointerAt, 1);  // the block is present
        }
        // A pitch also sets the element size to 4 bytes and the allocation to pitch times height,
        // 7680 * 1080 = 8294400 for a full HD surface. Without a pitch all three stay 0.
        if (layer.stride) {
            put(in, at + kStrideAt, layer.stride);
            put<uint16_t>(in, at + kBytesPerElementAt, 4);
            put(in, at + kAllocationAt, layer.stride * layer.height);
        }
    }
    return r;
}

GlazonFramebufferClient::Request GlazonFramebufferClient::signal(uint32_t id, uint32_t layer) const {
    Request r = {glazon_selector("A409"), Bytes(8), 4};
    put(r.input, 0, id);
    put(r.input, 4, layer);
    return r;
}

GlazonFramebufferClient::Request GlazonFramebufferClient::completed() const {
    // The braces matter: they make a list of two flag bytes, while Bytes(0, 1) would be an empty
    // buffer.
    return {glazon_selector("A479"), Bytes{0, 1}, 8};  // the second counter absent
}

GlazonFramebufferClient::Request GlazonFramebufferClient::wait(uint8_t options, uint32_t id, uint32_t mode,
                                                               uint32_t timeout_ms) const {
    Request r = {glazon_selector("A466"), Bytes(kWaitIn, 0), 4};
    r.input[0] = options;
    put(r.input, 1, id);
    put(r.input, 5, mode);
    put(r.input, 9, timeout_ms);
    return r;
}

GlazonFramebufferClient::Request GlazonFramebufferClient::cancel_pending(uint32_t id) const {
    Request r = {glazon_selector("A428"), Bytes(4), 4};
    put(r.input, 0, id);
    return r;
}

GlazonFramebufferClient::Request GlazonFramebufferClient::cancel(uint32_t id) const {
    Request r = {glazon_selector("A429"), Bytes(4), 4};
    put(r.input, 0, id);
    return r;
}

GlazonFramebufferClient::Request GlazonFramebufferClient::cancel_from(uint64_t time) const {
    Request r = {glazon_selector("A430"), Bytes(8), 4};
    put(r.input, 0, time);
    return r;
}

// The sixth byte, the absent flag, stays 0. The 0xEE preset is neither 0 nor 1, so freed() reports
// it if it comes back unchanged.
GlazonFramebufferClient::Request GlazonFramebufferClient::surface_free(uint32_t surface_id) const {
    Request r = {glazon_selector("A431"), Bytes(6), 5};
    put(r.input, 0, surface_id);
    r.input[4] = 0xEE;  // the firmware's answer replaces it
    return r;
}

// Guards the readers: get() does not check bounds, so they return early when this is false.
bool GlazonFramebufferClient::length(const char* name, const Bytes& out, size_t want) {
    if (out.size() == want) return true;
    problems_.push_back(std::string(name) + ": " + std::to_string(out.size()) + " bytes, not " + std::to_string(want));
    return false;
}

// Reports an unknown category but still returns it, so the caller sees the raw value.
uint32_t GlazonFramebufferClient::category(const char* name, const Bytes& out, size_t at) {
    uint32_t c = get<uint32_t>(out, at);
    if (c > kLastCategory) problems_.push_back(std::string(name) + ": category " + std::to_string(c) + " unknown");
    return c;
}

// The answer must echo the client record byte for byte, so request has to be the one start() built
// for this call. A swap id of 0 is a problem only beside category 0.
std::pair<uint32_t, uint32_t> GlazonFramebufferClient::started(const Request& request, const Bytes& out) {
    if (!length("A407", out, kStartOut)) return {0, ~0u};
    if (std::memcmp(out.data() + kClientAt, request.input.data() + kClientAt, kClientBytes) != 0)
        problems_.push_back("A407: the client record came back changed");
    uint32_t id = get<uint32_t>(out, 0), c = category("A407", out, kStartStatusAt);
    if (c == 0 && id == 0) problems_.push_back("A407: swap id 0");
    log_.push_back("A407 swap " + std::to_string(id) + " category " + std::to_string(c));
    return {id, c};
}

// The status begins at byte 1, right after the dropped byte. A dropped byte other than 0 or 1 is
// reported and returned as not dropped.
std::pair<bool, uint32_t> GlazonFramebufferClient::submitted(const Request& request, const Bytes& out) {
    if (!length("A408", out, kSubmitOut)) return {false, ~0u};
    if (out[0] > 1) problems_.push_back("A408: dropped byte " + std::to_string(out[0]));
    uint32_t c = category("A408", out, 1);
    log_.push_back("A408 swap " + std::to_string(get<uint32_t>(request.input, kSwapIdAt)) + " dropped " +
                   std::to_string(out[0]) + " category " + std::to_string(c));
    return {out[0] == 1, c};
}

uint32_t GlazonFramebufferClient::signalled(const Request& request, const Bytes& out) {
    if (!length("A409", out, 4)) return ~0u;
    uint32_t c = category("A409", out, 0);
    log_.push_back("A409 swap " + std::to_string(get<uint32_t>(request.input, 0)) + " layer " +
                   std::to_string(get<uint32_t>(request.input, 4)) + " category " + std::to_string(c));
    return c;
}

// Relies on the output buffer being filled with 0xEE before the call: completed() marked the
// second counter absent, so its word must still read 0xEEEEEEEE.
uint32_t GlazonFramebufferClient::completed_count(const Bytes& out) {
    if (!length("A479", out, 8)) return ~0u;
    if (get<uint32_t>(out, 4) != 0xEEEEEEEE) problems_.push_back("A479: the absent second counter was written");
    log_.push_back("A479 completed " + std::to_string(get<uint32_t>(out, 0)));
    return get<uint32_t>(out, 0);
}

uint32_t GlazonFramebufferClient::waited(const Request& request, const Bytes& out) {
    if (!length("A466", out, 4)) return ~0u;
    uint32_t c = category("A466", out, 0);
    log_.push_back(host_format("A466 swap %u mode 0x%x category %u", get<uint32_t>(request.input, 1),
                               get<uint32_t>(request.input, 5), c));
    return c;
}

// A non-null pointer must give nine 64-bit values, as 72 bytes are copied. With null those bytes
// stay 0 and byte 76, the last of 77, is 1.
GlazonFramebufferClient::Request GlazonFramebufferClient::set_matrix(uint32_t location,
                                                                     const int64_t* coefficients) const {
    constexpr size_t kLocationAt = 0, kMatrixAt = 4, kMatrixBytes = 72, kAbsentAt = 76;
    Request r = {glazon_selector("A422"), Bytes(kAbsentAt + 1, 0), 4};
    put(r.input, kLocationAt, location);
    if (coefficients) std::memcpy(r.input.data() + kMatrixAt, coefficients, kMatrixBytes);
    r.input[kAbsentAt] = coefficients == nullptr;
    return r;
}

// Reuses the record of set_matrix(), so a null preset is marked absent here too; the selector and
// the output size, 72 matrix bytes plus a 4-byte status, are then replaced.
GlazonFramebufferClient::Request GlazonFramebufferClient::get_matrix(uint32_t location, const int64_t* preset) const {
    Request r = set_matrix(location, preset);
    r.selector = glazon_selector("A421");
    r.output_size = 76;
    return r;
}

std::pair<std::vector<int64_t>, uint32_t> GlazonFramebufferClient::matrix(const Bytes& out) {
    constexpr size_t kMatrixBytes = 72, kStatusAt = 72;
    if (!length("A421", out, kStatusAt + 4)) return {{}, ~0u};
    std::vector<int64_t> v(kMatrixBytes / 8);
    std::memcpy(v.data(), out.data(), kMatrixBytes);
    const uint32_t c = category("A421", out, kStatusAt);
    log_.push_back("A421 category " + std::to_string(c));
    return {v, c};
}

// Takes the name for the log and the problems from the request's selector, so one reader serves
// the calls answered by four status bytes alone.
uint32_t GlazonFramebufferClient::status(const Request& request, const Bytes& out) {
    std::string name = selector_name(request.selector);
    if (!length(name.c_str(), out, 4)) return ~0u;
    uint32_t c = category(name.c_str(), out, 0);
    log_.push_back(name + " category " + std::to_string(c));
    return c;
}

// False can also mean a wrong length or a free byte above 1, so read it together with the category
// and problems().
std::pair<bool, uint32_t> GlazonFramebufferClient::freed(const Request& request, const Bytes& out) {
    if (!length("A431", out, 5)) return {false, ~0u};
    if (out[0] > 1) problems_.push_back("A431: free byte " + std::to_string(out[0]));
    uint32_t c = category("A431", out, 1);
    log_.push_back("A431 surface " + std::to_string(get<uint32_t>(request.input, 0)) + " free " +
                   std::to_string(out[0]) + " category " + std::to_string(c));
    return {out[0] == 1, c};
}

}  // namespace sim
