#include "sim/host/framework_debug_host.h"

#include <cstring>
#include <sstream>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

using fwire::kOwnerBit;
using fwire::kRingEntryBytes;

namespace {

// kHandleLog: a text command with text size 0, so that the agent writes
// an object's whole information to the log, whatever its length.
enum class Shape {
    kNone,
    kName,
    kHandle,
    kHandleIndex,
    kHandleLevel,
    kIndex,
    kText,
    kHandleText,
    kHandleLog,
    kSpecial,
    kNumber
};

struct Verb {
    const char* name;
    uint16_t command;
    Shape shape;
    bool zero_is_root = false;  // the handle may be left out
};

const Verb kVerbs[] = {
    {"config", 0, Shape::kText},
    {"cpu", 1, Shape::kText},
    {"tasks", 3, Shape::kText},
    {"root", 4, Shape::kNone},
    {"find", 5, Shape::kName},
    {"children", 6, Shape::kHandle},
    {"child", 7, Shape::kHandleIndex},
    {"tree", 8, Shape::kHandleText, true},
    {"info", 9, Shape::kHandleText},
    {"inforec", 10, Shape::kHandleText, true},
    {"infolog", 9, Shape::kHandleLog},
    {"level", 11, Shape::kHandle},
    {"setlevel", 12, Shape::kHandleLevel},
    {"setlevelrec", 13, Shape::kHandleLevel},
    {"fsms", 14, Shape::kNone},
    {"fsm", 15, Shape::kIndex},
    {"fsmfind", 16, Shape::kName},
    {"fsmlevel", 17, Shape::kHandle},
    {"fsmsetlevel", 18, Shape::kHandleLevel},
    {"fsmlog", 19, Shape::kHandleText},
    {"irq", 21, Shape::kText},
    {"pools", 22, Shape::kText},
    {"mmu", 25, Shape::kText},
    {"tests", 26, Shape::kNone},
    {"env", 27, Shape::kNone},
    {"special", 28, Shape::kSpecial},
    {"cmd", 0, Shape::kNumber},
};

constexpr size_t kNameBytes = 32;

std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool number(const std::string& s, uint64_t* v) {
    if (s.empty()) return false;
    size_t used = 0;
    try {
        *v = std::stoull(s, &used, 0);
    } catch (...) {
        return false;
    }
    return used == s.size();
}

uint32_t get32(const std::vector<uint8_t>& m, uint32_t off) {
    uint32_t v = 0;
    if (off + 4 <= m.size()) std::memcpy(&v, &m[off], 4);
    return v;
}
void put32(std::vector<uint8_t>& m, uint32_t off, uint32_t v) { std::memcpy(&m[off], &v, 4); }
void put64(std::vector<uint8_t>& m, uint32_t off, uint64_t v) { std::memcpy(&m[off], &v, 8); }
std::string name_at(const std::vector<uint8_t>& m, uint32_t off) {
    if (off >= m.size()) return {};
    const char* p = reinterpret_cast<const char*>(&m[off]);
    return std::string(p, strnlen(p, std::min(kNameBytes, m.size() - off)));
}

}  // namespace

FrameworkDebugHost::FrameworkDebugHost(Port port) : port_(std::move(port)) {}

bool FrameworkDebugHost::handle_arg(const std::string& token, uint64_t* value, std::string* error) const {
    if (!token.empty() && token[0] == '$') {
        auto it = names_.find(token.substr(1));
        if (it == names_.end()) {
            *error = "no handle named " + token;
            return false;
        }
        *value = it->second;
        return true;
    }
    if (number(token, value)) return true;
    *error = "bad handle " + token;
    return false;
}

bool FrameworkDebugHost::build(std::string_view line, std::vector<uint8_t>& m, Request& request, std::string* error) {
    const std::vector<std::string> words = split(line);
    if (words.empty()) {
        *error = "empty command";
        return false;
    }
    const Verb* verb = nullptr;
    for (const Verb& v : kVerbs)
        if (words[0] == v.name) verb = &v;
    if (!verb) {
        *error = "unknown command " + words[0];
        return false;
    }
    const unsigned H = port_.handle_bytes;
    auto put_handle = [&](uint32_t off, uint64_t h) { std::memcpy(&m[off], &h, H); };
    auto arg = [&](size_t i, uint64_t* v, bool handle) {
        if (i >= words.size()) {
            *error = words[0] + ": too few arguments";
            return false;
        }
        if (handle) return handle_arg(words[i], v, error);
        if (number(words[i], v)) return true;
        *error = "bad number " + words[i];
        return false;
    };
    request.verb = words[0];
    request.command = verb->command;
    uint64_t a = 0, b = 0;
    switch (verb->shape) {
        case Shape::kNone:
            if (verb->command == 4) request.remember = "root";
            if (verb->command == 27) request.remember = "env";
            break;
        case Shape::kName: {
            const std::string text(line.substr(line.find(words[0]) + words[0].size()));
            const size_t start = text.find_first_not_of(' ');
            const std::string name = start == std::string::npos ? "" : text.substr(start);
            if (name.empty() || name.size() >= kNameBytes) {
                *error = words[0] + ": a name of 1 to 31 characters";
                return false;
            }
            std::memcpy(&m[12], name.c_str(), name.size() + 1);
            request.remember = name;
            break;
        }
        case Shape::kHandle:
            if (!arg(1, &a, true)) return false;
            put_handle(12, a);
            break;
        case Shape::kHandleIndex:
        case Shape::kHandleLevel:
            if (!arg(1, &a, true) || !arg(2, &b, false)) return false;
            put_handle(12, a);
            put32(m, 12 + H, static_cast<uint32_t>(b));
            if (verb->shape == Shape::kHandleIndex) request.remember = "child";
            break;
        case Shape::kIndex:
            if (!arg(1, &a, false)) return false;
            put32(m, 12, static_cast<uint32_t>(a));
            request.remember = "fsm";
            break;
        case Shape::kText: put32(m, 12, port_.slot_bytes - 16); break;
        case Shape::kHandleText:
            if (words.size() > 1 || !verb->zero_is_root)
                if (!arg(1, &a, true)) return false;
            put_handle(12, a);
            put32(m, 12 + H, port_.slot_bytes - 16 - H);
            break;
        case Shape::kHandleLog:
            if (!arg(1, &a, true)) return false;
            put_handle(12, a);
            put32(m, 12 + H, 0);
            break;
        case Shape::kSpecial: {
            if (!arg(1, &a, true)) return false;
            put32(m, 12, static_cast<uint32_t>(a));
            for (uint32_t i = 0; i < 4; ++i) {
                uint64_t v = 0;
                if (!arg(2 + i, &v, false)) return false;
                put64(m, 16 + 8 * i, v);
            }
            break;
        }
        case Shape::kNumber:
            if (!arg(1, &a, false) || a > 0xFFFF) {
                if (error->empty()) *error = "cmd: a command number of 16 bits";
                return false;
            }
            request.command = static_cast<uint16_t>(a);
            break;
    }
    std::memcpy(&m[4], &request.command, 2);
    m[6] = 0xEE;  // the agent writes the status
    m[7] = 0xEE;
    return true;
}

std::string FrameworkDebugHost::check_script(const std::vector<std::string>& lines) {
    FrameworkDebugHost dry({nullptr, 0, 0, nullptr, 0, 8, {}});
    for (const std::string& line : lines) {
        std::vector<uint8_t> message(dry.port_.slot_bytes, 0);
        Request request;
        std::string error;
        if (!dry.build(line, message, request, &error)) return "'" + line + "': " + error;
        if (!request.remember.empty()) dry.names_[request.remember] = 0;
    }
    return {};
}

bool FrameworkDebugHost::post(std::string_view line, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    error->clear();
    if (posted_.size() >= port_.depth) {
        *error = "the DEBUG ring is full";
        return false;
    }
    std::vector<uint8_t> message(port_.slot_bytes, 0);
    Request request;
    if (!build(line, message, request, error)) return false;
    request.slot = write_;
    const uint64_t at = port_.messages + uint64_t{write_} * port_.slot_bytes;
    port_.dram->write(at, message.data(), message.size());
    const uint64_t e = port_.ring + uint64_t{write_} * kRingEntryBytes;
    auto set = [&](uint32_t off, uint64_t v) { port_.dram->write(e + off, &v, port_.entry->wide ? 8 : 4); };
    set(port_.entry->length, port_.slot_bytes);
    set(port_.entry->argument, port_.slot_bytes);
    set(port_.entry->address, at);  // owner bit clear: posted
    write_ = (write_ + 1) % port_.depth;
    posted_.push_back(request);
    if (port_.ring_firmware) port_.ring_firmware();
    return true;
}

std::vector<std::string> FrameworkDebugHost::collect() {
    std::vector<std::string> lines;
    while (!posted_.empty()) {
        const uint64_t e = port_.ring + uint64_t{read_} * kRingEntryBytes;
        uint64_t word = 0;
        port_.dram->read(e + port_.entry->address, &word, port_.entry->wide ? 8 : 4);
        if (!(word & kOwnerBit)) break;  // not answered yet; later ones wait behind it
        uint64_t length = 0, argument = 0;
        port_.dram->read(e + port_.entry->length, &length, port_.entry->wide ? 8 : 4);
        port_.dram->read(e + port_.entry->argument, &argument, port_.entry->wide ? 8 : 4);
        const uint64_t at = port_.messages + uint64_t{posted_.front().slot} * port_.slot_bytes;
        // Answered in place, with the request's length and argument unchanged.
        if ((word & ~kOwnerBit) != at || length != port_.slot_bytes || argument != port_.slot_bytes)
            lines.push_back(host_format("debug %s: WRONG answer: message 0x%llx, %llu bytes, argument %llu",
                                        posted_.front().verb.c_str(), ull(word & ~kOwnerBit), ull(length),
                                        ull(argument)));
        std::vector<uint8_t> m(port_.slot_bytes, 0);
        port_.dram->read(at, m.data(), m.size());
        if (length < port_.slot_bytes) m.resize(length);
        for (std::string& l : decode(posted_.front(), m)) lines.push_back(std::move(l));
        posted_.pop_front();
        read_ = (read_ + 1) % port_.depth;
    }
    return lines;
}

std::vector<std::string> FrameworkDebugHost::decode(const Request& r, const std::vector<uint8_t>& m) {
    const unsigned H = port_.handle_bytes;
    const std::string head = "debug " + r.verb + ": ";
    if (m.size() < 8) return {head + host_format("answered with %zu bytes", m.size())};
    const unsigned status = m[6] | m[7] << 8;
    if (status == 1) return {head + "status 1 (refused: bad handle, name or index)"};
    if (status == 2) return {head + "status 2 (not handled)"};
    if (status != 0) return {head + host_format("status %u", status)};
    auto handle = [&](uint32_t off) {
        uint64_t v = 0;
        if (off + H <= m.size()) std::memcpy(&v, &m[off], H);
        return v;
    };
    auto remember = [&](uint64_t h) {
        if (!r.remember.empty() && h) names_[r.remember] = h;
    };
    auto object = [&](uint32_t at) {
        const uint64_t h = handle(at);
        remember(h);
        return host_format("handle 0x%llx \"%s\" level %u, %u children", ull(h), name_at(m, at + H).c_str(),
                           get32(m, at + H + 32), get32(m, at + H + 36));
    };
    switch (r.command) {
        case 4:
        case 27: return {head + object(12)};
        case 5: {
            const uint64_t h = handle(44);
            remember(h);
            return {head +
                    host_format("handle 0x%llx level %u, %u children", ull(h), get32(m, 44 + H), get32(m, 48 + H))};
        }
        case 6: return {head + host_format("%u children", get32(m, 12 + H))};
        case 7:
            if (!handle(16 + H)) return {head + "no child at that index"};
            return {head + object(16 + H)};
        case 11:
        case 17: return {head + host_format("level %u", get32(m, 12 + H))};
        case 12:
        case 13:
        case 18: return {head + host_format("set; the level before was %u", get32(m, 12 + H))};
        case 14: return {head + host_format("%u state machines", get32(m, 12))};
        case 15: {
            const uint64_t h = handle(16);
            remember(h);
            return {head + host_format("handle 0x%llx \"%s\"", ull(h), name_at(m, 16 + H).c_str())};
        }
        case 16: {
            const uint64_t h = handle(44);
            remember(h);
            return {head + host_format("handle 0x%llx", ull(h))};
        }
        case 26:
            return {head + host_format("complete %u, passes %u, fails %u, %u ms", get32(m, 12), get32(m, 16),
                                       get32(m, 20), get32(m, 24))};
        case 28: return {head + "called"};
        case 0:
        case 1:
        case 2:
        case 3:
        case 8:
        case 9:
        case 10:
        case 19:
        case 21:
        case 22:
        case 25: {
            const bool with_handle = (r.command >= 8 && r.command <= 10) || r.command == 19;
            const uint32_t at = with_handle ? 16 + H : 16;
            std::vector<std::string> lines;
            std::string text;
            if (at < m.size()) {
                const char* p = reinterpret_cast<const char*>(&m[at]);
                text.assign(p, strnlen(p, m.size() - at));
            }
            std::istringstream in(text);
            for (std::string l; std::getline(in, l);) lines.push_back("debug| " + l);
            lines.insert(lines.begin(), head + host_format("%zu bytes of text", text.size()));
            return lines;
        }
        default: return {head + "done"};
    }
}

std::vector<std::string> FrameworkDebugHost::execute(std::string_view line, const std::function<void()>& run) {
    std::string error;
    if (!post(line, &error)) return {"debug error: " + error};
    if (run) run();
    std::vector<std::string> lines = collect();
    if (lines.empty()) lines.push_back("debug: no answer yet");
    return lines;
}

void FrameworkDebugHost::start_script(std::vector<std::string> lines, std::function<void(const std::string&)> say) {
    script_.assign(lines.begin(), lines.end());
    say_ = std::move(say);
    next_script_line();
}

void FrameworkDebugHost::next_script_line() {
    while (posted_.empty() && !script_.empty()) {
        const std::string line = script_.front();
        script_.pop_front();
        std::string error;
        if (say_) say_("debug> " + line);
        if (!post(line, &error) && say_) say_("debug error: " + error);
    }
}

void FrameworkDebugHost::on_doorbell() {
    for (const std::string& l : collect())
        if (say_) say_(l);
    next_script_line();
}

}  // namespace sim
