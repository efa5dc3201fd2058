/*
 * Turns the text of a script into the list of lines the host driver plays, checking the whole text
 * before any of it is sent. glazon_check_script cuts the bytes at newlines, and
 * glazon_parse_script_line splits one into words and picks a parser by the first. The AV and block
 * parsers collect their field settings first and write them into the message or record once its
 * size is known. A refusal leaves its reason in *why, and the script check puts the line number
 * before it. Swap ids, picture addresses and target times are not settled here, since they exist
 * only while the script runs.
 */
#include "sim/host/glazon_script_lines.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim/host/glazon_av_peer.h"
#include "sim/host/glazon_block_types.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_pipe_host.h"

namespace sim {

namespace {

using Client = GlazonFramebufferClient;
using Line = GlazonScriptLine;

// Everything from the first '#' on is a comment, even in the middle of a word: "wait 1#x" gives
// "wait" and "1". Without a '#', find returns npos and substr keeps the whole line. A carriage
// return counts as white space, so CRLF text splits the same way.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Always false, so a parser can set the reason and refuse in one return statement.
bool fail(std::string* why, const std::string& text) { return *why = text, false; }

// An unsigned number, decimal or 0x-hex, whole and within 64 bits.
bool number(const std::string& text, uint64_t* out) {
    // strtoull itself would skip leading white space and take a sign, turning "-1" into the
    // largest 64-bit value, so these are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(uint8_t(text[0]))) return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so a stale value would
    // refuse a good number.
    errno = 0;
    *out = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && end && !*end;
}

// The limit itself is excluded: 1 << 32 admits just what fits in 32 bits. *out may be written even
// when the answer is false.
bool number_below(const std::string& text, uint64_t limit, uint64_t* out) { return number(text, out) && *out < limit; }

// A comma-separated list of exactly `count` 32-bit signed numbers.
bool numbers(const std::string& text, int32_t* out, size_t count) {
    std::istringstream in(text);
    std::string part;
    size_t n = 0;
    // Stops after count parts, so a longer list cannot write past the caller's array; what is left
    // over is caught by the peek below.
    while (n < count && std::getline(in, part, ',')) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(part.c_str(), &end, 0);
        // long may be wider than 32 bits, so the range is checked before the cast. An empty part,
        // as in "1,,2", is refused because strtol would read it as 0.
        if (part.empty() || errno || !end || *end || v < INT32_MIN || v > INT32_MAX) return false;
        out[n++] = int32_t(v);
    }
    // With count 4, "0,0,640" ends with n at 3, and "0,0,640,400,5" leaves the 5 unread; both are
    // refused.
    return n == count && in.peek() == EOF;
}

// Appends to *out rather than replacing it, so several words can build one run of bytes. Empty
// text passes and adds nothing; a caller that needs bytes checks for that itself.
bool hex_bytes(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    for (size_t at = 0; at < text.size(); at += 2) {
        if (!std::isxdigit(uint8_t(text[at])) || !std::isxdigit(uint8_t(text[at + 1]))) return false;
        out->push_back(uint8_t(std::strtoul(text.substr(at, 2).c_str(), nullptr, 16)));
    }
    return true;
}

// "u32@OFF" and the like: a field at a given offset.
bool offset_field(const std::string& name, GlazonAVField* out) {
    // The offset counts from the start of the area the caller writes to: the payload for an AV
    // message, the data area for a block. "u32@0x10=5" puts four bytes at +16.
    const size_t at = name.find('@');
    if (at == std::string::npos) return false;
    const std::string type = name.substr(0, at);
    uint64_t offset = 0;
    if (!number_below(name.substr(at + 1), 0x10000, &offset)) return false;
    static const struct {
        const char* name;
        uint32_t width;
        bool bytes;
    } kTypes[] = {{"u8", 1, false}, {"u16", 2, false}, {"u32", 4, false}, {"u64", 8, false}, {"hex", 0, true}};
    // The name is left empty, as the field comes from no table. For "hex" the width 0 means no cap
    // on the number of bytes.
    for (const auto& t : kTypes)
        if (type == t.name) return *out = {"", uint32_t(offset), t.width, t.bytes}, true;
    return false;
}

// One field's value written into `area` (its bytes grown to hold it).
struct Assignment {
    // Kept apart from the area because an AV message gets its length only after all the fields are
    // read. Either value or bytes is used, as field.bytes says.
    GlazonAVField field;
    uint64_t value = 0;
    std::vector<uint8_t> bytes;
    // One past the last byte written: "u32@8=1" ends at 12, "hex@8=aabbcc" at 11. Callers compare
    // this with the area's size before apply runs.
    uint32_t end() const { return field.offset + uint32_t(field.bytes ? bytes.size() : field.width); }
};

// Reads one FIELD=VALUE word. The name is tried as TYPE@OFFSET first and then looked up in the
// table, so any offset can be written even where the table has no field for it.
bool take_field(const std::vector<GlazonAVField>& fields, const std::string& word, Assignment* out, std::string* why) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return fail(why, "no value in " + word);
    const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
    bool known = offset_field(name, &out->field);
    for (const GlazonAVField& f : fields)
        if (!known && name == f.name) out->field = f, known = true;
    if (!known) return fail(why, "unknown field " + name);
    if (out->field.bytes) {
        if (!hex_bytes(value, &out->bytes) || out->bytes.empty()) return fail(why, "bad hex bytes in " + word);
        if (out->field.width && out->bytes.size() > out->field.width)
            return fail(why, name + " takes at most " + std::to_string(out->field.width) + " bytes");
        return true;
    }
    // The first value too large for the field: a 2-byte field gives 65536, so 0xFFFF passes and
    // 0x10000 is refused. Eight bytes would need a shift by 64, which is undefined, so 0 stands
    // for no limit there.
    const uint64_t limit = out->field.width >= 8 ? 0 : uint64_t{1} << (8 * out->field.width);
    if (!number(value, &out->value) || (limit && out->value >= limit))
        return fail(why, "bad number for " + std::to_string(out->field.width) + "-byte " + name + " in " + word);
    return true;
}

// Does no bounds check: the caller must have made the area at least base + a.end() bytes long.
// Assignments are applied in the order of the line, so where two overlap the later one wins.
void apply(const Assignment& a, std::vector<uint8_t>& area, size_t base) {
    uint8_t* at = area.data() + base + a.field.offset;
    if (a.field.bytes) std::memcpy(at, a.bytes.data(), a.bytes.size());
    else std::memcpy(at, &a.value, a.field.width);  // little-endian host
}

// Sets one field of one layer; false means an unknown name or a bad value, and the caller makes
// the message.
bool layer_field(Line& line, unsigned layer, const std::string& name, const std::string& value) {
    Client::Layer& l = line.swap.layers[layer];
    uint64_t n = 0;
    if (name == "surface" && (value == "pattern" || value == "translucent")) {
        // Replaces the whole layer, keeping only a surface id already set, so src, dst and the
        // like must come after surface=pattern on the line or they are lost. Without an id, layer
        // 2 gets 102. The address is filled in when the line is sent.
        l = Client::surface_layer(l.surface_id ? l.surface_id : 100 + layer, 0, 640, 400);
        line.pictures[layer] = value == "pattern" ? Line::Picture::kPattern : Line::Picture::kTranslucent;
        return true;
    }
    if (name == "surface")
        return number_below(value, 1ull << 32, &n) && (l.surface = true, l.surface_id = uint32_t(n), true);
    // A refused list may already have written some of its numbers; that does no harm, because a
    // line that fails is dropped whole.
    if (name == "src") return numbers(value, l.src, 4);
    if (name == "dst") return numbers(value, l.dst, 4);
    if (name == "size") {
        int32_t wh[2];
        if (!numbers(value, wh, 2)) return false;
        l.width = uint32_t(wh[0]), l.height = uint32_t(wh[1]);
        return true;
    }
    if (name == "format" && value.size() == 4) return l.format = glazon_selector(value), true;
    if (name == "alpha") return number_below(value, 2, &n) && (l.alpha_blended = uint8_t(n), true);
    if (name == "rotation") return number_below(value, 1ull << 32, &n) && (l.rotation = uint32_t(n), true);
    if (name == "planes") return number_below(value, 1ull << 32, &n) && (l.plane_count = uint32_t(n), true);
    return false;
}

bool parse_swap(const std::vector<std::string>& w, Line* line, std::string* why) {
    for (size_t i = 1; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return fail(why, "no value in " + w[i]);
        const std::string name = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        // A digit 0 to 2 and a dot pick the layer: "1.alpha=1" sets alpha on layer 1. The digit
        // bounds the index into the three layers.
        if (name.size() > 2 && name[1] == '.' && name[0] >= '0' && name[0] <= '2') {
            if (!layer_field(*line, unsigned(name[0] - '0'), name.substr(2), value))
                return fail(why, "bad layer field " + w[i]);
            continue;
        }
        uint64_t n = 0;
        if (!number_below(value, 1ull << 32, &n)) return fail(why, "bad number in " + w[i]);
        if (name == "enabled") line->swap.enabled = uint32_t(n);
        else if (name == "completed") line->swap.completed = uint32_t(n);
        else if (name == "intent") line->swap.intent = uint32_t(n);
        else if (name == "options") line->swap.options = uint32_t(n);
        else if (name == "target_ms") line->timed = true, line->target_ms = n;
        else return fail(why, "unknown field " + name);
    }
    return true;
}

// Nits as the signed 16.16 value the call carries; beyond its range the
// line is refused here (the firmware's own refusals are for values it can
// be sent).
bool parse_nits(const std::string& text, uint32_t* out) {
    // strtod takes "inf" and "nan" as numbers, hence the isfinite test before the conversion.
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || errno || !end || *end || !std::isfinite(v)) return false;
    // 500 nits become 500 * 65536 = 32768000, or 0x01F40000; -0.5 becomes -32768, kept as
    // 0xFFFF8000. The range is tested while still a double, since converting an out-of-range
    // double to an integer is undefined.
    const double fixed = std::round(v * 65536.0);
    if (fixed < double(INT32_MIN) || fixed > double(INT32_MAX)) return false;
    *out = uint32_t(int32_t(fixed));
    return true;
}

// Hex words are joined in order, so "call A446 01 02" sends the two bytes 01 02. Without out= the
// call asks for no output.
bool parse_call(const std::vector<std::string>& w, Line* line, std::string* why) {
    if (w.size() < 2 || w[1].size() != 4) return fail(why, "call SEL [HEX] [out=N]");
    Client::Request& r = line->request;
    r.selector = glazon_selector(w[1]);
    r.output_size = 0;
    for (size_t i = 2; i < w.size(); ++i) {
        uint64_t n = 0;
        if (!w[i].compare(0, 4, "out=")) {
            if (!number(w[i].substr(4), &n) || n > 0x10000) return fail(why, "bad " + w[i]);
            r.output_size = uint32_t(n);
        } else if (!hex_bytes(w[i], &r.input)) {
            return fail(why, "bad hex bytes " + w[i]);
        }
    }
    return true;
}

// Bounds both a payload= value and a length grown by fields. An offset below 0x10000 can still end
// past it: u32@0xFFFE ends at 65538.
constexpr uint32_t kMaxAvPayload = 0x10000;

bool parse_av(const std::vector<std::string>& w, Line* line, std::string* why) {
    if (w.size() < 3) return fail(why, "av CLIENT[@LOCATION] COMMAND|code=N [FIELD=VALUE ...]");
    const size_t at = w[1].find('@');
    line->client = glazon_av_client(w[1].substr(0, at));
    if (!line->client) return fail(why, "unknown AV client " + w[1].substr(0, at));
    if (at != std::string::npos) line->location = w[1].substr(at + 1);
    uint64_t n = 0;
    if (!w[2].compare(0, 5, "code=")) {
        if (!number_below(w[2].substr(5), 1ull << 32, &n)) return fail(why, "bad " + w[2]);
        line->code = uint32_t(n);
        // A code the table does not know is accepted and leaves command null, so any code can be
        // sent; its fields must then be given as TYPE@OFFSET. An unknown name is refused, as there
        // is no code to send.
        line->command = glazon_av_command(*line->client, line->code);
    } else {
        line->command = glazon_av_command(*line->client, w[2]);
        if (!line->command) return fail(why, std::string(line->client->name) + " has no command " + w[2]);
        line->code = line->command->code;
    }
    const std::vector<GlazonAVField> none;
    const std::vector<GlazonAVField>& fields = line->command ? line->command->fields : none;
    const uint32_t table = line->command ? line->command->payload : 32;
    // -1 means the line did not say, which keeps payload=0 and flags=0 apart from leaving them
    // out.
    int64_t payload = -1, flags = -1;
    std::vector<Assignment> sets;
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "report") {
            line->report = true;
        } else if (!w[i].compare(0, 8, "payload=")) {
            if (!number_below(w[i].substr(8), kMaxAvPayload + 1, &n)) return fail(why, "bad " + w[i]);
            payload = int64_t(n);
        } else if (!w[i].compare(0, 6, "flags=")) {
            if (!number_below(w[i].substr(6), 0x10000, &n)) return fail(why, "bad " + w[i]);
            flags = int64_t(n);
        } else {
            Assignment a;
            if (!take_field(fields, w[i], &a, why)) return false;
            sets.push_back(std::move(a));
        }
    }
    // The payload holds what the line writes: past the table's length the
    // message goes variable-length, unless the line says its flags.
    uint32_t length = payload >= 0 ? uint32_t(payload) : table;
    // With a table length of 32, "u32@40=1" ends at 44 and the payload grows to 44. With
    // payload=40 on the same line it is refused instead, because a stated length is kept as it is.
    for (const Assignment& a : sets) {
        if (payload >= 0 && a.end() > length)
            return fail(why, "a field ends at +" + std::to_string(a.end()) + ", past the payload of " +
                                 std::to_string(length) + " bytes");
        if (a.end() > length) length = a.end();
    }
    if (length > kMaxAvPayload) return fail(why, "a payload past " + std::to_string(kMaxAvPayload) + " bytes");
    uint16_t header = flags >= 0 ? uint16_t(flags) : uint16_t(length > table ? GlazonAVPeer::kVariable : 0);
    // Added even when flags= was given, so the message's flags agree with line->report, which
    // decides at sending time whether an answer is awaited.
    if (line->report) header |= GlazonAVPeer::kReport;
    line->message = GlazonAVPeer::message(line->code, length, header, GlazonAVPeer::kHeader + length);
    // Comes after the message is built, as only then do the bytes exist. Field offsets count from
    // the payload, hence the header as base.
    for (const Assignment& a : sets) apply(a, line->message, GlazonAVPeer::kHeader);
    return true;
}

bool parse_list(const std::string& text, std::vector<uint64_t>* out) {
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        uint64_t n = 0;
        if (!number(part, &n)) return false;
        out->push_back(n);
    }
    // getline drops an empty last part without a word, so "1,2," would pass as two numbers but for
    // the test of the last character.
    return in.eof() && !text.empty() && text.back() != ',';
}

constexpr size_t kBlockArguments = 8;

bool parse_block(const std::vector<std::string>& w, Line* line, std::string* why) {
    if (w.size() < 2) return fail(why, "block NAME|TYPE [get|set|buffered] [FIELD=VALUE ...]");
    const GlazonBlockType* type = glazon_block_type(w[1]);
    if (!type) return fail(why, "unknown block " + w[1]);
    // Kept so that the type can be looked up again when the answer to a get is decoded.
    line->block = type->name;
    // The default operation is the first the type supports, in the order get, set, buffered. A
    // word on the line overrides it without a look at type->ops, so an operation outside the
    // type's list can be sent too.
    uint8_t op = type->ops & GlazonBlockType::kGet   ? GlazonBlockType::kGet
                 : type->ops & GlazonBlockType::kSet ? GlazonBlockType::kSet
                                                     : GlazonBlockType::kBuffered;
    uint32_t size = type->size;
    int64_t cut = -1;
    // One zero for each argument the type takes. args= replaces the whole list, its length
    // included, so a line can send another count than the type's.
    std::vector<uint64_t> args(type->arguments, 0);
    std::vector<Assignment> sets;
    for (size_t i = 2; i < w.size(); ++i) {
        uint64_t n = 0;
        if (w[i] == "get") op = GlazonBlockType::kGet;
        else if (w[i] == "set") op = GlazonBlockType::kSet;
        else if (w[i] == "buffered") op = GlazonBlockType::kBuffered;
        else if (!w[i].compare(0, 5, "size=")) {
            if (!number_below(w[i].substr(5), 1ull << 32, &n)) return fail(why, "bad " + w[i]);
            // Changes only the size stated in the request; the record stays kDataBytes long.
            size = uint32_t(n);
        } else if (!w[i].compare(0, 5, "args=")) {
            args.clear();
            if (!parse_list(w[i].substr(5), &args) || args.size() > kBlockArguments)
                return fail(why, "args takes 1 to 8 numbers: " + w[i]);
        } else if (!w[i].compare(0, 6, "bytes=")) {
            if (!number(w[i].substr(6), &n)) return fail(why, "bad " + w[i]);
            cut = int64_t(n);
        } else {
            Assignment a;
            if (!take_field(type->fields, w[i], &a, why)) return false;
            // The record has a fixed length and does not grow as an AV payload does, so this check
            // is what keeps apply within it.
            if (a.end() > GlazonPipeHost::kDataBytes) return fail(why, "a field past the 4096-byte data area");
            sets.push_back(std::move(a));
        }
    }
    GlazonPipeHost::Bytes record(GlazonPipeHost::kDataBytes, 0);
    for (const Assignment& a : sets) apply(a, record, 0);
    line->get = op == GlazonBlockType::kGet;
    Client::Request& r = line->request;
    if (line->get) {
        // A get sends no record. Its answer is the data area followed by a 4-byte category, hence
        // the 4 extra bytes; the other operations answer with the category alone.
        r = {glazon_selector("A443"), GlazonPipeHost::get_request(type->type, size, args),
             GlazonPipeHost::kDataBytes + 4};
    } else {
        r = {glazon_selector(op == GlazonBlockType::kSet ? "A442" : "A444"),
             GlazonPipeHost::block_request(type->type, size, args, record), 4};
    }
    // bytes= shortens the finished request and cannot lengthen it, so it is applied last, when the
    // full size is known. bytes=0 sends an empty request.
    if (cut > int64_t(r.input.size()))
        return fail(why, "bytes=" + std::to_string(cut) + " past the request's " + std::to_string(r.input.size()));
    if (cut >= 0) r.input.resize(size_t(cut));
    return true;
}

}  // namespace

// A blank or comment-only line returns true with *empty set and *out untouched. A refused line
// leaves *out untouched as well, since the result is built in a local and moved out only on
// success.
bool glazon_parse_script_line(const std::string& text, GlazonScriptLine* out, bool* empty, std::string* why) {
    const std::vector<std::string> w = words(text);
    *empty = w.empty();
    if (w.empty()) return true;
    Line line;
    line.text = text;
    const std::string& c = w[0];
    uint64_t n = 0;
    bool ok = true;
    if (c == "start" && w.size() == 1) {
        line.kind = Line::Kind::kStart;
    } else if (c == "swap") {
        line.kind = Line::Kind::kSwap;
        ok = parse_swap(w, &line, why);
    } else if (c == "signal") {
        line.kind = Line::Kind::kSignal;
        if (w.size() != 2 || !number_below(w[1], 3, &n)) return fail(why, "signal L (0-2)");
        line.layer = uint32_t(n);
    } else if (c == "wait") {
        line.kind = Line::Kind::kWait;
        // Defaults for a bare "wait": mode 1 and 200 ms. One number sets the mode, so a time can
        // only be given after a mode.
        uint64_t mode = 1, ms = 200;
        if (w.size() > 3 || (w.size() > 1 && !number_below(w[1], 1ull << 32, &mode)) ||
            (w.size() > 2 && !number_below(w[2], 1ull << 32, &ms)))
            return fail(why, "wait [MODE] [MS]");
        line.mode = uint32_t(mode), line.ms = uint32_t(ms);
    } else if (c == "brightness") {
        line.kind = Line::Kind::kBrightness;
        if (w.size() != 2 || !parse_nits(w[1], &line.nits16))
            return fail(why, "brightness NITS (-32768 to 32767.99998)");
    } else if (c == "call") {
        line.kind = Line::Kind::kCall;
        ok = parse_call(w, &line, why);
    } else if (c == "av") {
        line.kind = Line::Kind::kAv;
        ok = parse_av(w, &line, why);
    } else if (c == "block") {
        line.kind = Line::Kind::kBlock;
        ok = parse_block(w, &line, why);
    } else {
        return fail(why, "unknown command \"" + c + "\"");
    }
    if (ok) *out = std::move(line);
    return ok;
}

// On failure *out keeps the lines read before the bad one, so it is to be used only when the
// answer is true.
bool glazon_check_script(const std::vector<uint8_t>& bytes, std::vector<GlazonScriptLine>* out, std::string* why) {
    out->clear();
    size_t number = 0;
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = size_t(std::find(bytes.begin() + long(at), bytes.end(), '\n') - bytes.begin());
        const std::string text(bytes.begin() + long(at), bytes.begin() + long(end));
        // Steps over the newline. A last line without one puts at one past the size, which still
        // ends the loop.
        at = end + 1;
        // Blank and comment lines count too, so the number in a message matches the one an editor
        // shows.
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (text.find('\0') != std::string::npos) return fail(why, where + "holds a NUL byte");
        // Tab and carriage return are the only control characters let through. Bytes from 0x7F up
        // are refused even inside a comment, because the line's text is printed when it is played.
        for (char ch : text)
            if ((uint8_t(ch) < 0x20 && ch != '\t' && ch != '\r') || uint8_t(ch) >= 0x7F)
                return fail(why, where + "holds a byte that is not text");
        GlazonScriptLine line;
        bool empty = false;
        std::string problem;
        if (!glazon_parse_script_line(text, &line, &empty, &problem)) return fail(why, where + problem);
        if (!empty) out->push_back(std::move(line));
    }
    // An empty script, or one with nothing but comments, is an error rather than a run that does
    // nothing.
    if (out->empty()) return fail(why, "holds no command");
    return true;
}

}  // namespace sim
