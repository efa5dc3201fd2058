/*
 * Answers the firmware's service requests from tables that the setters fill, and records what came
 * in. The constructor registers handlers with the link peer by selector; a handler checks the
 * request, logs it and reads or changes a table. Requests with a tag and a name go through serve()
 * and shaped(), the others bring their own checks. Scalar writes land in the table that the number
 * reads use, so a written value can be read back. Handlers hold this, so the object must stay at
 * its address while the peer can call them.
 */
#include "sim/host/glazon_service_host.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;

// Copies into the low bytes of a zeroed 64-bit value, so on a little-endian host a shorter field
// comes out zero-extended. The caller must have checked the request's length first, and width may
// be at most 8.
uint64_t get(const Bytes& b, size_t at, size_t width) {
    uint64_t v = 0;
    std::memcpy(&v, b.data() + at, width);
    return v;
}

void put(Bytes& b, size_t at, uint64_t v, size_t width) { std::memcpy(b.data() + at, &v, width); }

// The top byte comes first: 0x50524F56 becomes "PROV".
std::string tag_text(uint32_t tag) {
    std::string t(4, ' ');
    for (int i = 0; i < 4; ++i) t[i] = char(tag >> (24 - 8 * i));
    return t;
}

bool known_tag(uint32_t tag) {
    return tag == glazon_selector("GLBS") || tag == glazon_selector("PROV") || tag == glazon_selector("PROD") ||
           tag == glazon_selector("PMUS");
}

}  // namespace

GlazonServiceHost::GlazonServiceHost(GlazonLinkPeer& peer) : peer_(peer) {
    // The request is the tag (0-3), the name (4-67), the capacity (68-71), the no-value byte (72)
    // and three bytes not looked at. The reply is 512 bytes of data, then a 4-byte size.
    serve("D400", 76, 516, [this](const Bytes& in, uint32_t tag, const std::string& name) {
        Bytes out(516, 0);
        if (get(in, 68, 4) != 512)
            problems_.push_back("D400: capacity " + std::to_string(get(in, 68, 4)) + ", not 512");
        if (in[72] != 0) problems_.push_back("D400: no-value byte set");
        auto it = properties_.find({tag, name});
        if (it == properties_.end()) return out;
        size_t n = std::min<size_t>(it->second.bytes.size(), 512);
        if (n) std::memcpy(out.data(), it->second.bytes.data(), n);
        // The stated size and the bytes carried can differ: 600 bytes set with claimed 0 send 512
        // and state 512, with claimed 600 they send 512 and state 600.
        put(out, 512, it->second.claimed ? it->second.claimed : uint32_t(n), 4);
        return out;
    });
    // Byte 8 of the reply is a found flag, so a stored 0 can be told from a missing number.
    serve("D401", 80, 12, [this](const Bytes& in, uint32_t tag, const std::string& name) {
        Bytes out(12, 0);
        if (in[76] > 1) problems_.push_back("D401: no-value byte " + std::to_string(in[76]));
        for (size_t i = 77; i < 80; ++i)
            if (in[i]) problems_.push_back("D401: padding not zero");
        auto it = numbers_.find({tag, name});
        if (it != numbers_.end()) put(out, 0, it->second, 8), out[8] = 1;
        return out;
    });
    // Reads the same table as "D401" but returns just the low 32 bits, with the found flag at byte
    // 4: a stored 0x100000005 reads as 5.
    serve("D405", 76, 8, [this](const Bytes&, uint32_t tag, const std::string& name) {
        Bytes out(8, 0);
        auto it = numbers_.find({tag, name});
        if (it != numbers_.end()) put(out, 0, it->second, 4), out[4] = 1;
        return out;
    });
    // Registers a write of one number at offset 68, answered with an empty reply. The length is 68
    // plus the value's width, except for the one-byte "D407", where three unread bytes follow (68
    // + 1 + 3 = 72).
    auto scalar = [this](const char* sel, size_t length, size_t width) {
        serve(sel, length, 0, [this, sel, width](const Bytes& in, uint32_t tag, const std::string& name) {
            numbers_[{tag, name}] = get(in, 68, width);
            log_.back() += " = " + std::to_string(get(in, 68, width));
            (void)sel;
            return Bytes();
        });
    };
    scalar("D402", 76, 8);
    scalar("D404", 72, 4);
    scalar("D406", 72, 4);
    scalar("D407", 72, 1);
    peer_.handle(glazon_selector("D408"), [this](const Bytes& in, uint32_t out_size) {
        GlazonLinkPeer::Answer a;
        a.output.assign(8, 0);
        // This test has to come before any get(), which would read past the end of a shorter
        // request.
        if (in.size() != 8 || out_size < 8) {
            problems_.push_back("D408: request of " + std::to_string(in.size()) + " bytes");
            return a;
        }
        if (!known_tag(uint32_t(get(in, 0, 4)))) problems_.push_back("D408: unknown tag");
        auto it = clocks_.find(uint32_t(get(in, 4, 4)));
        log_.push_back("D408 " + tag_text(uint32_t(get(in, 0, 4))) + " clock " + std::to_string(get(in, 4, 4)));
        if (it != clocks_.end()) put(a.output, 0, it->second, 8);
        return a;
    });
    // Registers a container write that answers status 0. With an area, that many bytes from offset
    // 68 are kept and the last four left out (68 + 1024 + 4 = 1096); with area 0 everything after
    // the name is kept, 12 bytes of an 80-byte request.
    auto container = [this](const char* sel, size_t length, size_t area) {
        serve(sel, length, 4, [this, area](const Bytes& in, uint32_t tag, const std::string& name) {
            if (area) containers_[{tag, name}] = Bytes(in.begin() + 68, in.begin() + 68 + long(area));
            else containers_[{tag, name}] = Bytes(in.begin() + 68, in.end());
            // serve() has already held the request to its selector's length, so 80 bytes can only
            // be "D414" or "D419".
            if (in.size() == 80) log_.back() += " = " + std::to_string(get(in, 68, 8));  // a number
            return Bytes(4, 0);
        });
    };
    for (const char* s : {"D412", "D417"}) container(s, 1096, 1024);
    for (const char* s : {"D413", "D418"}) container(s, 4168, 4096);
    for (const char* s : {"D414", "D419"}) container(s, 80, 0);
    for (const char* s : {"D415", "D420"}) container(s, 76, 0);
    for (const char* s : {"D416", "D421"}) container(s, 132, 0);
    container("D422", 72, 0);
    for (const char* s : {"D423", "D424"})
        serve(s, 68, 0, [this](const Bytes&, uint32_t tag, const std::string& name) {
            removed_.push_back(tag_text(tag) + " " + name);
            // Removal touches containers alone, not properties or numbers. A name that was never
            // written is logged and answered the same way.
            containers_.erase({tag, name});
            return Bytes();
        });
    serve_requests();
    serve_functions();
}

// The requests without a name: "D409" {tag, a, b} -> status, "D410" {tag,
// a, value, c, no-value} -> {value, status}, "D411" {tag, index, options,
// 0} -> {address, length, status}.
void GlazonServiceHost::serve_requests() {
    // For requests whose bytes after the tag are numbers. Too little reply room turns the request
    // away here, whereas shaped() just notes it.
    auto unnamed = [this](const char* sel, size_t length, uint32_t out_length, std::function<Bytes(const Bytes&)> f) {
        const std::string s = sel;
        peer_.handle(glazon_selector(sel), [this, s, length, out_length, f](const Bytes& in, uint32_t out_size) {
            GlazonLinkPeer::Answer a;
            a.output.assign(out_length, 0);
            if (in.size() != length || out_size < out_length) {
                problems_.push_back(s + ": request of " + std::to_string(in.size()) + " bytes, " +
                                    std::to_string(out_size) + " of reply room");
                return a;
            }
            if (!known_tag(uint32_t(get(in, 0, 4)))) problems_.push_back(s + ": unknown tag");
            // Logged before f runs, since f appends its own fields to log_.back().
            log_.push_back(s + " " + tag_text(uint32_t(get(in, 0, 4))));
            a.output = f(in);
            return a;
        });
    };
    unnamed("D409", 12, 4, [this](const Bytes& in) {
        log_.back() += " " + std::to_string(get(in, 4, 4)) + " " + std::to_string(get(in, 8, 4));
        Bytes out(4, 0);
        put(out, 0, request_status_, 4);
        return out;
    });
    unnamed("D410", 20, 8, [this](const Bytes& in) {
        if (in[16] > 1) problems_.push_back("D410: no-value byte " + std::to_string(in[16]));
        for (size_t i = 17; i < 20; ++i)
            if (in[i]) problems_.push_back("D410: padding not zero");
        log_.back() += " " + std::to_string(get(in, 4, 4)) + " value " + std::to_string(get(in, 8, 4)) + " " +
                       std::to_string(get(in, 12, 4));
        Bytes out(8, 0);
        put(out, 0, request_value_, 4);
        put(out, 4, request_status_, 4);
        return out;
    });
    unnamed("D411", 16, 20, [this](const Bytes& in) {
        if (get(in, 12, 4)) problems_.push_back("D411: the last word not zero");
        const uint32_t index = uint32_t(get(in, 4, 4));
        log_.back() += " range " + std::to_string(index) + " options " + std::to_string(get(in, 8, 4));
        Bytes out(20, 0);
        auto it = ranges_.find({uint32_t(get(in, 0, 4)), index});
        if (it == ranges_.end()) {
            put(out, 16, kNotFound, 4);
            return out;
        }
        put(out, 0, it->second.address, 8);
        put(out, 8, it->second.length, 8);
        put(out, 16, it->second.status, 4);
        return out;
    });
}

// "D500" hands out an id, "D502" invokes it and "D501" gives it back. functions_ holds the ids in
// between, which is how an id that is not live gets noticed.
void GlazonServiceHost::serve_functions() {
    serve("D500", 76, 4, [this](const Bytes& in, uint32_t, const std::string& name) {
        Bytes out(4, 0);
        if (name != "function-lcd_enable") problems_.push_back("D500: function " + name);
        if (get(in, 68, 4) != glazon_selector("LCDf")) problems_.push_back("D500: function tag not LCDf");
        const uint64_t async = get(in, 72, 4);
        if (async > 1) problems_.push_back("D500: asynchronous flag " + std::to_string(async));
        log_.back() += async ? " async" : " sync";
        // An id of 0 means refusal, so nothing is recorded then and the reply stays 0. Otherwise
        // ids count up: starting at 1, two requests get 1 and 2.
        if (next_function_) {
            functions_[next_function_] = async;
            put(out, 0, next_function_++, 4);
        }
        return out;
    });
    peer_.handle(glazon_selector("D501"), [this](const Bytes& in, uint32_t out_size) {
        GlazonLinkPeer::Answer a;
        a.output.assign(4, 0);
        if (in.size() != 4 || out_size < 4) {
            problems_.push_back("D501: request of " + std::to_string(in.size()) + " bytes");
            return a;
        }
        const uint32_t id = uint32_t(get(in, 0, 4));
        log_.push_back("D501 " + std::to_string(id));
        // erase() returns how many entries it removed, so giving back the same id twice is noted
        // the second time.
        if (!functions_.erase(id)) problems_.push_back("D501: id " + std::to_string(id) + " was not handed out");
        return a;
    });
    peer_.handle(glazon_selector("D502"), [this](const Bytes& in, uint32_t out_size) {
        GlazonLinkPeer::Answer a;
        a.output.assign(4, 0);
        if (in.size() != 28 || out_size < 4) {
            problems_.push_back("D502: request of " + std::to_string(in.size()) + " bytes");
            return a;
        }
        const uint32_t id = uint32_t(get(in, 0, 4));
        log_.push_back("D502 " + std::to_string(id) + " " + std::to_string(get(in, 4, 8)));
        if (!functions_.count(id)) problems_.push_back("D502: id " + std::to_string(id) + " was not handed out");
        // The configured status is answered even for an id not handed out; that case shows only in
        // problems_.
        put(a.output, 0, invoke_status_, 4);
        return a;
    });
}

void GlazonServiceHost::set_property(uint32_t tag, const std::string& name, std::vector<uint8_t> bytes,
                                     uint32_t claimed) {
    properties_[{tag, name}] = {std::move(bytes), claimed};
}

// Only a wrong length returns false, because the handlers read at fixed offsets and rely on it;
// other findings are noted and the request is still answered. The length passed in must be at
// least 68, as the tag and the 64-byte name are read without a further test.
bool GlazonServiceHost::shaped(const std::string& sel, const Bytes& in, size_t length, uint32_t out_size,
                               uint32_t out_length, std::string* name) {
    if (in.size() != length) {
        problems_.push_back(sel + ": request of " + std::to_string(in.size()) + " bytes, not " +
                            std::to_string(length));
        return false;
    }
    if (out_size < out_length) problems_.push_back(sel + ": reply room of " + std::to_string(out_size) + " bytes");
    if (!known_tag(uint32_t(get(in, 0, 4))))
        problems_.push_back(sel + ": unknown tag " + tag_text(uint32_t(get(in, 0, 4))));
    const char* field = reinterpret_cast<const char*>(in.data() + 4);
    size_t n = strnlen(field, 64);
    if (n == 64) {
        problems_.push_back(sel + ": name without its NUL");
        n = 63;
    }
    for (size_t i = n; i < 64; ++i)
        if (field[i]) {
            problems_.push_back(sel + ": bytes after the name's NUL");
            break;
        }
    name->assign(field, n);
    return true;
}

// The result of f becomes the reply as it is, so f must itself return out_length bytes. On a wrong
// length f is not called, nothing is logged, and the reply is out_length zeros.
void GlazonServiceHost::serve(const char* sel, size_t length, uint32_t out_length,
                              std::function<Bytes(const Bytes&, uint32_t, const std::string&)> f) {
    std::string s = sel;
    peer_.handle(glazon_selector(sel), [this, s, length, out_length, f](const Bytes& in, uint32_t out_size) {
        GlazonLinkPeer::Answer a;
        std::string name;
        if (!shaped(s, in, length, out_size, out_length, &name)) {
            a.output.assign(out_length, 0);
            return a;
        }
        const uint32_t tag = uint32_t(get(in, 0, 4));
        log_.push_back(s + " " + tag_text(tag) + " " + name);
        a.output = f(in, tag, name);
        return a;
    });
}

}  // namespace sim
