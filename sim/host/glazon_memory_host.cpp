/*
 * Answers the firmware's requests to lend buffers, describe ranges, free them, and map or unmap
 * them for an engine. Each handler checks the request with shaped(), logs it, then works on two
 * tables keyed by id: live_ for what is lent, and mapped_ for what "D201" has mapped. An id goes
 * through "D451", "D452" or "D453" first, then "D201" and "D202" if it is mapped, and "D456" last.
 * Breaches of that order or of a request's layout are collected in problems_ and the firmware
 * still gets an answer.
 */
#include "sim/host/glazon_memory_host.h"

#include <cstdio>
#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;
using Answer = GlazonLinkPeer::Answer;

// No bounds are checked here, so callers run shaped() first. Narrow fields come back
// zero-extended, which relies on a little-endian machine, as put() does when it stores the low
// bytes.
uint64_t get(const Bytes& b, size_t at, size_t width) {
    uint64_t v = 0;
    std::memcpy(&v, b.data() + at, width);
    return v;
}

void put(Bytes& b, size_t at, uint64_t v, size_t width) { std::memcpy(b.data() + at, &v, width); }

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

constexpr uint64_t kHostAlignment = 0x1000;

}  // namespace

// The handlers capture this and stay in the peer, so this object has to outlive the peer's last
// served call.
GlazonMemoryHost::GlazonMemoryHost(GlazonLinkPeer& peer, uint64_t region, uint64_t bytes)
    : region_(region), bytes_(bytes) {
    peer.handle(glazon_selector("D451"), [this](const Bytes& in, uint32_t out) { return buffer(in, out); });
    peer.handle(glazon_selector("D452"), [this](const Bytes& in, uint32_t out) { return range("D452", in, out, 24); });
    peer.handle(glazon_selector("D453"), [this](const Bytes& in, uint32_t out) { return range("D453", in, out, 32); });
    peer.handle(glazon_selector("D454"), [this](const Bytes& in, uint32_t out) { return request("D454", in, out); });
    peer.handle(glazon_selector("D455"), [this](const Bytes& in, uint32_t out) { return request("D455", in, out); });
    peer.handle(glazon_selector("D456"), [this](const Bytes& in, uint32_t out) { return free(in, out); });
    peer.handle(glazon_selector("D201"), [this](const Bytes& in, uint32_t out) { return keln_map(in, out); });
    peer.handle(glazon_selector("D202"), [this](const Bytes& in, uint32_t out) { return keln_unmap(in, out); });
}

uint64_t GlazonMemoryHost::host_address_of(uint32_t id) const {
    auto it = live_.find(id);
    return it == live_.end() ? 0 : it->second.address;
}

// Both sizes are checked before any byte is looked at, so the zero scan can't run past a short
// request; it stops at the first nonzero byte. More reply room than needed is accepted.
bool GlazonMemoryHost::shaped(const char* name, const Bytes& in, size_t length, uint32_t out_size, uint32_t out_length,
                              size_t zeros_at, size_t zeros) {
    bool ok = true;
    if (in.size() != length) {
        problems_.push_back(std::string(name) + ": request of " + std::to_string(in.size()) + " bytes, not " +
                            std::to_string(length));
        ok = false;
    }
    if (out_size < out_length) {
        problems_.push_back(std::string(name) + ": reply room of " + std::to_string(out_size) + " bytes, not " +
                            std::to_string(out_length));
        ok = false;
    }
    for (size_t i = zeros_at; ok && i < zeros_at + zeros; ++i)
        if (in[i]) {
            problems_.push_back(std::string(name) + ": byte " + std::to_string(i) + " not zero");
            ok = false;
        }
    return ok;
}

// 20 bytes in: options, capacity, alignment, zero bytes; 28 out:
// host address, map address, length, id.
Answer GlazonMemoryHost::buffer(const Bytes& in, uint32_t out_size) {
    Answer a;
    a.output.assign(28, 0);
    if (!shaped("D451", in, 20, out_size, 28, 16, 4)) return a;
    uint32_t options = uint32_t(get(in, 0, 4));
    uint64_t capacity = get(in, 4, 8);
    uint32_t alignment = uint32_t(get(in, 12, 4));
    log_.push_back("D451 buffer options " + hex(options) + " capacity " + std::to_string(capacity) + " alignment " +
                   std::to_string(alignment));
    // An armed refusal is used once and leaves used_ alone. If it carries an id, that id goes live
    // at address 0: "D456" can free it, but "D201" turns it down.
    if (refusal_.armed) {
        refusal_.armed = false;
        put(a.output, 16, refusal_.length, 8);
        put(a.output, 24, refusal_.id, 4);
        if (refusal_.id) live_[refusal_.id] = {0, refusal_.length};
        return a;
    }
    uint64_t align = alignment > kHostAlignment ? alignment : kHostAlignment;
    // Rounds the address itself, not the offset, and the mask needs a power of two. Region
    // 0x10000000 with 0x1800 used and alignment 0x1000 gives 0x10002000. free() doesn't lower
    // used_, so freed space isn't lent again.
    uint64_t at = (region_ + used_ + align - 1) & ~(align - 1);
    if (capacity == 0 || at + capacity > region_ + bytes_) return a;  // refused: id 0
    used_ = at + capacity - region_;
    uint32_t id = next_id();
    live_[id] = {at, capacity};
    put(a.output, 0, at, 8);
    put(a.output, 8, uint32_t(at), 4);
    put(a.output, 16, capacity, 8);
    put(a.output, 24, id, 4);
    return a;
}

// "D452" 24 bytes: address, length, options, zero bytes; "D453" 32:
// address, length, options, task, zero bytes. 20 out: address,
// length, id; the range is described as it was asked for.
Answer GlazonMemoryHost::range(const char* name, const Bytes& in, uint32_t out_size, size_t length) {
    Answer a;
    a.output.assign(20, 0);
    if (!shaped(name, in, length, out_size, 20, length - 4, 4)) return a;
    uint64_t address = get(in, 0, 8), bytes = get(in, 8, 8);
    log_.push_back(std::string(name) + " range " + hex(address) + " length " + std::to_string(bytes) + " options " +
                   hex(get(in, 16, 4)));
    // The refusal fires only for the selector it names: one armed for "D452" lets a "D453" through
    // and stays armed. Clearing it afterwards makes it fire once.
    if (range_refusal_.selector && !std::strcmp(range_refusal_.selector, name)) {
        log_.push_back(std::string(name) + " refused");
        put(a.output, 8, range_refusal_.length, 8);
        put(a.output, 16, range_refusal_.id, 4);
        if (range_refusal_.id) live_[range_refusal_.id] = {address, range_refusal_.length};
        range_refusal_ = {};
        return a;
    }
    if (bytes == 0) return a;
    uint32_t id = next_id();
    // The address isn't compared with region_, as a range describes memory that the firmware
    // already has.
    live_[id] = {address, bytes};
    put(a.output, 0, address, 8);
    put(a.output, 8, bytes, 8);
    put(a.output, 16, id, 4);
    return a;
}

Answer GlazonMemoryHost::request(const char* name, const Bytes& in, uint32_t out_size) {
    Answer a;
    a.output.assign(4, 0);
    if (!shaped(name, in, 8, out_size, 4, 0, 0)) return a;
    log_.push_back(std::string(name) + " id " + std::to_string(get(in, 0, 4)) + " argument " +
                   std::to_string(get(in, 4, 4)));
    put(a.output, 0, request_status_, 4);
    return a;
}

Answer GlazonMemoryHost::free(const Bytes& in, uint32_t out_size) {
    Answer a;
    // "D456" needs no reply room, and reply_served() cuts these four bytes to whatever room there
    // is.
    a.output.assign(4, 0);
    if (!shaped("D456", in, 4, out_size, 0, 0, 0)) return a;
    uint32_t id = uint32_t(get(in, 0, 4));
    log_.push_back("D456 free " + std::to_string(id));
    if (!live_.erase(id)) problems_.push_back("D456: id " + std::to_string(id) + " was never lent or is free already");
    // Dropping the mapping too means that a later "D202" for this id is reported as not mapped.
    if (mapped_.erase(id)) problems_.push_back("D456: id " + std::to_string(id) + " freed while mapped for the engine");
    return a;
}

// "D201" 12 bytes: id, four zero bytes, option, then whether the
// descriptor, the length and the address are absent; 20 out: device
// length, device address, relay status (3, bad argument, for a buffer
// the host does not know).
Answer GlazonMemoryHost::keln_map(const Bytes& in, uint32_t out_size) {
    Answer a;
    a.output.assign(20, 0);
    if (!shaped("D201", in, 12, out_size, 20, 4, 4)) return a;
    const uint32_t id = uint32_t(get(in, 0, 4));
    const bool absent = in[9] != 0;
    log_.push_back("D201 map " + std::to_string(id) + " option " + std::to_string(in[8]));
    for (size_t i = 9; i < 12; ++i)
        if (in[i] > 1) problems_.push_back("D201: flag byte " + std::to_string(i) + " not 0 or 1");
    if (map_refusal_) {
        put(a.output, 16, map_refusal_, 4);
        map_refusal_ = 0;
        return a;
    }
    auto it = live_.find(id);
    // The absent flag has to agree with the id: id 5 with the flag set is refused even if it is
    // live. Address 0 marks an entry left by a refused "D451".
    if (absent != (id == 0) || it == live_.end() || it->second.address == 0) {
        problems_.push_back("D201: id " + std::to_string(id) + " is no buffer the host lent");
        put(a.output, 16, 3, 4);
        return a;
    }
    // A second mapping is reported but still answered, and it shares the one entry, so a single
    // "D202" ends both.
    if (mapped_.count(id)) problems_.push_back("D201: id " + std::to_string(id) + " mapped twice");
    mapped_[id] = it->second;
    put(a.output, 0, it->second.length, 8);
    put(a.output, 8, it->second.address, 8);
    return a;
}

// "D202" 28 bytes: id, four zero bytes, the device length and address
// "D201" gave, then from the engine's release a 1 byte, whether no buffer
// was named and two zero bytes, or from a block's record a zero word.
Answer GlazonMemoryHost::keln_unmap(const Bytes& in, uint32_t out_size) {
    Answer a;
    // shaped() checks one run of zeros per call, hence two calls; a wrong length stops at the
    // first and is reported once.
    if (!shaped("D202", in, 28, out_size, 0, 4, 4) || !shaped("D202", in, 28, out_size, 0, 26, 2)) return a;
    const uint32_t id = uint32_t(get(in, 0, 4));
    const uint64_t length = get(in, 8, 8), address = get(in, 16, 8);
    log_.push_back("D202 unmap " + std::to_string(id));
    if (in[24] > 1) problems_.push_back("D202: byte 24 " + std::to_string(in[24]) + ", not 1 or 0");
    // With byte 24 at 1, byte 25 must be 1 for id 0 and 0 for any other id.
    if (in[24] == 1 && in[25] != (id == 0 ? 1 : 0))
        problems_.push_back("D202: the no-buffer flag disagrees with id " + std::to_string(id));
    if (in[24] == 0 && in[25] != 0) problems_.push_back("D202: byte 25 not zero in a zero last word");
    auto it = mapped_.find(id);
    if (it == mapped_.end()) {
        problems_.push_back("D202: id " + std::to_string(id) + " is not mapped");
        return a;
    }
    if (length != it->second.length || address != it->second.address)
        problems_.push_back("D202: id " + std::to_string(id) + " names " + hex(address) + "+" + std::to_string(length) +
                            ", mapped at " + hex(it->second.address) + "+" + std::to_string(it->second.length));
    // The entry goes even when the length or address disagreed. live_ is untouched, so the buffer
    // stays lent and can be mapped again until "D456".
    mapped_.erase(it);
    return a;
}

}  // namespace sim
