// The script's grammar and the answers' layouts, written from the hub's
// request and property tables: the commands each endpoint takes by name,
// and how each answer's bytes read.
#include "sim/host/wakrel_script.h"

#include <fstream>
#include <sstream>

#include "sim/host/host_link.h"
#include "sim/host/wakrel_rings.h"

namespace sim {

namespace {

constexpr uint16_t kGet = 10, kSet = 4;
constexpr size_t kMaxValueBytes = 2048;  // a request's data fits one ring record
// One day, 86,400,000,000 us, which does not fit 32 bits; the ull makes the product 64-bit.
constexpr uint64_t kMaxWaitUs = 86400ull * 1000000;
constexpr uint32_t kMaxSubChannel = 255;
constexpr size_t kMaxMotionBytes = 64u << 20;
constexpr unsigned kMicrophones = 5;

// How an answer's data reads.
enum class Layout { kNone, kBytes, kText, kU32, kU32s, kFourcc, kTwoTimes, kU8, kU8Pair, kClients, kStatusString };

// What a command answers, by the service's table.
struct NamedCommand {
    const char* endpoint;  // nullptr: every endpoint
    // Compared only when endpoint is set; a row with a nullptr endpoint matches on every
    // sub-channel.
    uint32_t sub_channel;
    const char* name;
    uint16_t code;
    // Used by wakrel_decode_answer alone, to pick how decode_data reads the bytes after the status
    // word.
    Layout answer;
};
// Codes are unique only within one endpoint: 32 is panic-after on misc, _ping on
// radez-voicetrigger and motion on zma. A lookup therefore needs the endpoint and sub-channel as
// well as the code.
constexpr NamedCommand kCommands[] = {
    {nullptr, 0, "describe", 1, Layout::kBytes},
    {nullptr, 0, "clients", 57, Layout::kClients},
    {"misc", 0, "echo", 0, Layout::kText},
    {"misc", 0, "panic-after", 32, Layout::kNone},
    {"misc", 0, "wake-after", 33, Layout::kNone},
    {"misc", 0, "dram-hold", 34, Layout::kNone},
    {"misc", 0, "pin-write", 35, Layout::kTwoTimes},
    {"misc", 0, "pin-read", 36, Layout::kU8},
    {"misc", 0, "hold-one-second", 37, Layout::kNone},
    {"misc", 0, "banner", 45, Layout::kNone},
    {"radez-voicetrigger", 0, "_ping", 32, Layout::kBytes},
    {"radez-voicetrigger", 0, "_hello", 33, Layout::kText},
    {"radez-voicetrigger", 0, "_configure", 34, Layout::kNone},
    {"radez-voicetrigger", 0, "_start", 35, Layout::kNone},
    {"radez-voicetrigger", 0, "_reset", 36, Layout::kNone},
    {"radez-voicetrigger", 0, "_test", 37, Layout::kU32},
    {"zma", 0, "motion", 32, Layout::kBytes},
};

// A property's layout and meaning, by the service's property table.
struct NamedProperty {
    // An endpoint's own name, one of the set names "sensor" and "devmotion" that in_group expands,
    // or "*" for every endpoint.
    const char* group;
    uint32_t id;
    Layout layout;
    const char* meaning;
};
// The same id can mean different things in different groups: 57 is free text on a sensor but a
// 21-byte status on devmotion. Within one group an id should appear once, since property_of
// returns the first match.
constexpr NamedProperty kProperties[] = {
    {"*", 48, Layout::kU32, "instance number"},
    {"sensor", 0, Layout::kU32, "effective interval, us"},
    {"sensor", 13, Layout::kU32, "enabled (1) or not (0)"},
    {"sensor", 15, Layout::kText, "vendor"},
    {"sensor", 16, Layout::kText, "part"},
    {"sensor", 17, Layout::kU32, "sensor id"},
    {"sensor", 18, Layout::kText, "variant"},
    {"sensor", 19, Layout::kText, "variant"},
    {"sensor", 33, Layout::kU32s, "supported rates, Hz"},
    {"sensor", 45, Layout::kU32, "settle time, us"},
    {"sensor", 51, Layout::kU32, "chip interval"},
    {"sensor", 53, Layout::kU32, "held"},
    {"sensor", 57, Layout::kText, "text report 0"},
    {"sensor", 58, Layout::kText, "text report 1"},
    {"sensor", 59, Layout::kText, "text report 2"},
    {"sensor", 60, Layout::kText, "text report 3"},
    {"sensor", 61, Layout::kU32, "reported while asleep"},
    {"sensor", 63, Layout::kU32s, "supported intervals, us"},
    {"sensor", 64, Layout::kU32, "status word"},
    {"sensor", 67, Layout::kU32s, "batch period, latency, host latency, host interval, host samples a batch"},
    {"sensor", 80, Layout::kU32, "test mode"},
    {"devmotion", 0, Layout::kU32, "effective report interval, us"},
    {"devmotion", 57, Layout::kStatusString, "status"},
    {"devmotion", 81, Layout::kU32, "report size"},
    {"radez-voicetrigger", 0, Layout::kFourcc, "tag"},
    {"radez-voicetrigger", 1, Layout::kFourcc, "state"},
    {"radez-voicetrigger", 2, Layout::kU32, "configuration buffer bytes"},
    {"radez-voicetrigger", 3, Layout::kU32, "bytes a sample"},
    {"radez-voicetrigger", 4, Layout::kU32, "channels"},
    {"radez-voicetrigger", 5, Layout::kU32, "sample rate, Hz"},
    {"radez-voicetrigger", 6, Layout::kU32, "early triggers sent"},
    {"radez-voicetrigger", 7, Layout::kU32, "final triggers sent"},
    {"radez-voicetrigger", 8, Layout::kU32, "last score"},
    {"radez-voicetrigger", 9, Layout::kU32, "audio packets processed"},
    {"radez-voicetrigger", 10, Layout::kU32, "audio bytes processed"},
    {"radez-voicetrigger", 11, Layout::kU32, "queue thread priority"},
    {"radez-voicetrigger", 12, Layout::kU32, "queue thread stack bytes"},
    {"radez-voicetrigger", 13, Layout::kU32, "messages waiting"},
    {"radez-voicetrigger", 14, Layout::kU32, "audio bytes queued"},
    {"radez-voicetrigger", 15, Layout::kU32, "configuration buffer address (low 32 bits)"},
    {"radez-voicetrigger", 16, Layout::kU32, "engine info"},
    {"radez-voicetrigger", 17, Layout::kU32, "audio bytes since the last early trigger"},
    {"radez-voicetrigger", 18, Layout::kU32, "audio messages dropped"},
    {"radez-voicetrigger", 19, Layout::kU32, "audio bytes dropped"},
    {"radez-voicetrigger", 20, Layout::kU32, "timeouts attempted"},
    {"misc", 20, Layout::kText, "version text"},
    {"misc", 44, Layout::kU32, "naps prevented"},
    {"misc", 220, Layout::kU32, "log flush threshold"},
    {"misc", 225, Layout::kU32, "log flush threshold"},
    {"misc", 224, Layout::kU8Pair, "awake and asleep log levels"},
};

// The endpoints that share the "sensor" rows of kProperties; a name left out here gets only the
// "*" rows and any rows under its own name.
constexpr const char* kSensorEndpoints[] = {"accel", "gyro", "compass", "pressure", "als", "als2", "prox"};
constexpr const char* kDeviceMotionEndpoints[] = {"devmotion", "devmotion6", "devmotion10"};

struct StatusName {
    uint32_t status;
    const char* name;
};
constexpr StatusName kStatusNames[] = {
    {0, "success"},
    {0xE00002BC, "general error"},
    {0xE00002BD, "no memory"},
    {0xE00002BE, "no free resource"},
    {0xE00002C0, "no such device"},
    {0xE00002C1, "not permitted"},
    {0xE00002C2, "bad argument"},
    {0xE00002C4, "not permitted in this mode"},
    {0xE00002C5, "exclusive"},
    {0xE00002C7, "unsupported"},
    {0xE00002C9, "internal error"},
    {0xE00002CA, "I/O error"},
    {0xE00002CF, "protected"},
    {0xE00002D5, "busy"},
    {0xE00002D6, "time-out"},
    {0xE00002D7, "offline"},
    {0xE00002D8, "not ready"},
    {0xE00002DB, "no space"},
    {0xE00002E2, "not permitted in this power state"},
    {0xE00002E3, "not powered"},
    {0xE00002E6, "unsupported mode"},
    {0xE00002E7, "underrun"},
    {0xE00002E8, "overrun"},
    {0xE00002E9, "device error"},
    {0xE00002EB, "aborted"},
    {0xE00002EC, "insufficient bandwidth"},
    {0xE00002ED, "not responding"},
    {0xE00002F0, "not found"},
};

// The '#' cuts the line wherever it stands, even inside a word: "text:a#b" leaves "text:a".
// Without a '#', find gives npos and substr keeps the whole line. Words split on whitespace, which
// also drops the '\r' of a CRLF file, so a VALUE can hold a space or a '#' only through hex:.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Base 0 lets the prefix choose: "16" is decimal, "0x10" hex and "020" octal, all sixteen. A sign
// is refused first because stoull would accept "-1" and wrap it to a huge value. On false, *out
// may already have been written.
bool whole_number(const std::string& text, uint64_t* out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    size_t used = 0;
    try {
        *out = std::stoull(text, &used, 0);
    } catch (...) {
        // stoull throws both for text with no digits and for a value over 64 bits; either way the
        // word is simply not a number.
        return false;
    }
    // stoull stops at the first character it cannot use, so "12us" gives 12 with used 2 of 4 and
    // is refused here.
    return used == text.size();
}

bool in_group(const std::string& endpoint, const char* group) {
    if (std::string(group) == "*" || endpoint == group) return true;
    // A generic lambda, because the two name arrays have different lengths and so different types;
    // taking them by reference keeps the length for the range loop.
    const auto among = [&endpoint](const auto& names) {
        for (const char* n : names)
            if (endpoint == n) return true;
        return false;
    };
    if (std::string(group) == "sensor") return among(kSensorEndpoints);
    if (std::string(group) == "devmotion") return among(kDeviceMotionEndpoints);
    return false;
}

// The result points into the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const NamedCommand* command_named(const std::string& endpoint, uint32_t sub, const std::string& name) {
    for (const NamedCommand& c : kCommands)
        if ((!c.endpoint || (endpoint == c.endpoint && sub == c.sub_channel)) && name == c.name) return &c;
    return nullptr;
}

// The reverse of command_named, needed because a script line keeps only the code. A command
// written by number is thus decoded like its named form: "command misc 36" reads its answer as
// pin-read's one byte. The endpoint's own rows are tried before the shared ones, so they win if a
// code is ever in both.
const NamedCommand* command_coded(const std::string& endpoint, uint32_t sub, uint16_t code) {
    for (const NamedCommand& c : kCommands)
        if (c.endpoint && endpoint == c.endpoint && sub == c.sub_channel && code == c.code) return &c;
    for (const NamedCommand& c : kCommands)
        if (!c.endpoint && code == c.code) return &c;
    return nullptr;
}

// Two passes, so a row for the endpoint's own group beats a "*" row with the same id wherever they
// stand in the table. The first pass must skip "*" explicitly, because in_group says yes to it for
// every endpoint.
const NamedProperty* property_of(const std::string& endpoint, uint32_t id) {
    for (const NamedProperty& p : kProperties)
        if (p.id == id && in_group(endpoint, p.group) && std::string(p.group) != "*") return &p;
    for (const NamedProperty& p : kProperties)
        if (p.id == id && std::string(p.group) == "*") return &p;
    return nullptr;
}

// Builds the list shown in error messages. The shared rows always qualify, so it is never empty:
// for accel it reads "describe, clients".
std::string command_names(const std::string& endpoint, uint32_t sub) {
    std::string out;
    for (const NamedCommand& c : kCommands)
        if (!c.endpoint || (endpoint == c.endpoint && sub == c.sub_channel))
            out += std::string(out.empty() ? "" : ", ") + c.name;
    return out;
}

// One VALUE word appended to `data`; false (with why) when it cannot be.
bool take_value(const std::string& w, std::vector<uint8_t>* data, std::string* why) {
    // Only the first colon splits, so "text:a:b" carries "a:b". A word with no colon is taken as a
    // u32. On failure some bytes may already be in `data`, which does no harm because
    // wakrel_parse_script drops the whole line.
    const size_t colon = w.find(':');
    const std::string kind = colon == std::string::npos ? "u32" : w.substr(0, colon);
    const std::string value = colon == std::string::npos ? w : w.substr(colon + 1);
    if (kind == "hex") {
        // The assignment binds tighter than the comma, so *why is set first and the function then
        // returns false. The error paths below use the same form.
        if (value.empty() || value.size() % 2) return *why = "hex:" + value + " is not whole bytes", false;
        // Bytes go out in the order written, with no swap: hex:0102 appends 01 then 02, whereas
        // u16:0x0102 appends 02 then 01.
        for (size_t i = 0; i < value.size(); i += 2) {
            uint64_t b = 0;
            // The "0x" prefix forces base 16 for each pair. A bad digit stops stoull early, so
            // "0x1g" uses 3 of 4 characters and fails.
            if (!whole_number("0x" + value.substr(i, 2), &b)) return *why = "hex:" + value + " is not hex", false;
            data->push_back(uint8_t(b));
        }
        return true;
    }
    if (kind == "text") {
        // No terminator is added and an empty text adds nothing. Values are simply joined, so
        // "text:hi u8:0" gives the three bytes of a terminated string.
        data->insert(data->end(), value.begin(), value.end());
        return true;
    }
    if (kind == "fourcc") {
        if (value.size() != 4) return *why = "fourcc:" + value + " is not four characters", false;
        // Read as a u32 whose first character is its high byte, as the
        // hub's tags are.
        for (size_t i = 0; i < 4; ++i) data->push_back(uint8_t(value[3 - i]));
        return true;
    }
    if (kind == "i32") {
        // The minus is taken off by hand because whole_number refuses signs. The limit differs by
        // sign: -2147483648 is accepted while 2147483648 is not.
        const bool minus = !value.empty() && value[0] == '-';
        uint64_t n = 0;
        if (!whole_number(minus ? value.substr(1) : value, &n) || n > (minus ? 0x80000000ull : 0x7FFFFFFFull))
            return *why = w + " is not a signed 32-bit number", false;
        // Negating in unsigned arithmetic gives the two's complement without signed overflow: 1
        // becomes 0xFFFFFFFF, and 0x80000000 stays itself for the lowest value.
        put_le(*data, uint32_t(minus ? uint32_t(0) - uint32_t(n) : uint32_t(n)));
        return true;
    }
    const struct {
        const char* name;
        size_t bytes;
    } widths[] = {{"u8", 1}, {"u16", 2}, {"u32", 4}, {"u64", 8}};
    for (const auto& width : widths) {
        if (kind != width.name) continue;
        uint64_t n = 0;
        // Any bit left above the width means the number does not fit: 256 >> 8 is 1, so u8:256
        // fails, while 255 >> 8 is 0. The test on 8 bytes comes first because shifting a 64-bit
        // value by 64 is undefined.
        if (!whole_number(value, &n) || (width.bytes < 8 && n >> (8 * width.bytes)))
            return *why = w + " is not a " + kind + " number", false;
        put_le(*data, n, width.bytes);
        return true;
    }
    return *why = "\"" + w + "\" is no value (N, u8:N, u16:N, u32:N, u64:N, i32:N, hex:, text:, fourcc:)", false;
}

// `from` is the index of the first VALUE word. With none left the loop does nothing and the call
// succeeds, which is how a get passes through it.
bool take_values(const std::vector<std::string>& w, size_t from, std::vector<uint8_t>* data, std::string* why) {
    for (size_t i = from; i < w.size(); ++i)
        if (!take_value(w[i], data, why)) return false;
    // The total includes what `data` held before the call. For a set that is the four-byte
    // property id, so its VALUEs may take at most 2044 bytes.
    if (data->size() > kMaxValueBytes)
        return *why = host_format("%zu bytes of values, at most %zu", data->size(), kMaxValueBytes), false;
    return true;
}

// "EP" or "EP/SUB".
bool take_endpoint(const std::string& w, WakrelScriptLine* line, std::string* name, std::string* why) {
    const size_t slash = w.find('/');
    *name = w.substr(0, slash);
    if (!wakrel_endpoint_named(*name, &line->endpoint)) return *why = "no endpoint \"" + *name + "\"", false;
    // With no slash the sub-channel keeps its default of 0. With a slash but nothing after it, as
    // in "accel/", whole_number refuses the empty text.
    if (slash == std::string::npos) return true;
    uint64_t sub = 0;
    if (!whole_number(w.substr(slash + 1), &sub) || sub > kMaxSubChannel)
        return *why = "sub-channel \"" + w.substr(slash + 1) + "\" is not 0.." + std::to_string(kMaxSubChannel), false;
    line->sub_channel = uint32_t(sub);
    return true;
}

// Binary mode keeps the bytes as they are on disk. An empty file counts as read and gives an empty
// string, which the callers then refuse by their own checks. When the limit is exceeded, *out
// still holds the contents.
bool read_text(const std::string& path, size_t limit, std::string* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return *why = "cannot read '" + path + "'", false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    if (out->size() > limit) return *why = "'" + path + "' is longer than " + std::to_string(limit) + " bytes", false;
    return true;
}

bool take_motion(const std::vector<std::string>& w, WakrelScriptLine* line, std::string* why) {
    if (w.size() != 2) return *why = "motion FILE", false;
    line->kind = WakrelScriptLine::Kind::kMotion;
    line->path = w[1];
    if (!read_text(w[1], kMaxMotionBytes, &line->motion, why)) return false;
    // Every row must read, or the recording would play something else.
    std::istringstream rows(line->motion);
    // `n` counts every row, skipped ones included, so n + 1 in the message is the row's place in
    // the file; `good` counts only rows with data.
    size_t n = 0, good = 0;
    // Starts below zero so that a first row at time 0 passes. Later rows may repeat a time, since
    // only a smaller one is refused.
    double last = -1;
    for (std::string row; std::getline(rows, row); ++n) {
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        double v[12];
        char comma = 0;
        bool ok = true;
        for (int i = 0; i < 12 && ok; ++i) {
            ok = bool(fields >> v[i]);
            // Twelve numbers need eleven commas, so none is looked for after the last one. Spaces
            // around a comma are skipped by >>, and whatever follows the twelfth number is not
            // read, so a trailing '\r' passes.
            if (ok && i < 11) ok = bool(fields >> comma) && comma == ',';
        }
        if (!ok || v[0] < last)
            return *why = host_format("'%s' row %zu is not t,ax,ay,az,gx,gy,gz,mx,my,mz,p,T in time order",
                                      w[1].c_str(), n + 1),
                   false;
        last = v[0];
        ++good;
    }
    // A file of nothing but blank and '#' rows passes the loop, so it has to be caught here.
    if (!good) return *why = "'" + w[1] + "' holds no row", false;
    return true;
}

bool take_audio(const std::vector<std::string>& w, WakrelScriptLine* line, std::string* why) {
    if (w.size() != 3) return *why = "audio MIC|all FILE", false;
    line->kind = WakrelScriptLine::Kind::kAudio;
    uint64_t mic = 0;
    if (w[1] != "all" && (!whole_number(w[1], &mic) || mic >= kMicrophones))
        return *why = "microphone \"" + w[1] + "\" is not 0.." + std::to_string(kMicrophones - 1) + " or all", false;
    // whole_number never ran for "all", so `mic` is still 0 there and must not be taken for
    // microphone 0.
    line->microphone = w[1] == "all" ? -1 : int(mic);
    line->path = w[2];
    std::string head;
    // The largest size_t means no limit. The contents serve only for the check below and are then
    // dropped; the line keeps just the path, unlike take_motion, which keeps the rows.
    if (!read_text(w[2], ~size_t{0}, &head, why)) return false;
    // 44 bytes is the usual size of a plain PCM WAV header. compare gives nonzero on a mismatch,
    // so either tag being wrong refuses the file; bytes 4 to 7, the RIFF size, are not compared.
    if (head.size() < 44 || head.compare(0, 4, "RIFF") || head.compare(8, 4, "WAVE"))
        return *why = "'" + w[2] + "' is not a WAV file", false;
    return true;
}

// Handles get, set, rate and command. The endpoint is taken first because the names a command may
// have depend on it and on the sub-channel, which take_endpoint stores in `line`.
bool take_request(const std::vector<std::string>& w, WakrelScriptLine* line, std::string* why) {
    const std::string& verb = w[0];
    if (w.size() < 2) return *why = verb + " needs an endpoint", false;
    std::string endpoint;
    if (!take_endpoint(w[1], line, &endpoint, why)) return false;
    uint64_t n = 0;
    if (verb == "get" || verb == "set") {
        if (w.size() < 3 || !whole_number(w[2], &n) || n > 0xFFFFFFFF)
            return *why = verb + " " + w[1] + " needs a property number", false;
        if (verb == "get" && w.size() != 3) return *why = "get takes no values", false;
        if (verb == "set" && w.size() < 4) return *why = "set " + w[1] + " " + w[2] + " needs a value", false;
        line->kind = verb == "get" ? WakrelScriptLine::Kind::kGet : WakrelScriptLine::Kind::kSet;
        line->type = verb == "get" ? kGet : kSet;
        // The id must be the first four bytes of the data: wakrel_decode_answer reads it back from
        // there to find the property's layout.
        put_le(line->data, uint32_t(n));
        return take_values(w, 3, &line->data, why);
    }
    if (verb == "rate") {
        if (w.size() != 3 || !whole_number(w[2], &n) || n > 0xFFFFFFFF)
            return *why = "rate " + w[1] + " needs an interval in us", false;
        line->kind = WakrelScriptLine::Kind::kSet;
        line->type = kSet;
        // Builds the same bytes as a set of property 0 to a u32. For "rate accel 10000" the data
        // is 00 00 00 00 10 27 00 00.
        put_le(line->data, uint32_t(0));
        put_le(line->data, uint32_t(n));
        return true;
    }
    // command EP NAME|CODE [VALUE...]
    if (w.size() < 3)
        return *why =
                   "command " + w[1] + " needs a name (" + command_names(endpoint, line->sub_channel) + ") or a code",
               false;
    // A known name is tried first, then a number below 256. The number need not be in kCommands;
    // an answer to an unlisted code is decoded as plain bytes.
    line->kind = WakrelScriptLine::Kind::kCommand;
    if (const NamedCommand* c = command_named(endpoint, line->sub_channel, w[2])) line->type = c->code;
    else if (whole_number(w[2], &n) && n < 256) line->type = uint16_t(n);
    else
        return *why = "\"" + w[2] + "\" is no command of " + w[1] + " (" + command_names(endpoint, line->sub_channel) +
                      ", or a code below 256)",
               false;
    // This has to come before take_values, which would refuse "detector" as a number. It applies
    // whether the command was given as _configure or as 34, but only when it is the sole value;
    // `data` then stays empty. The endpoint is part of the test because 34 on misc is dram-hold.
    if (endpoint == "radez-voicetrigger" && line->type == 34 && w.size() == 4 && w[3] == "detector")
        return line->detector = true, true;
    return take_values(w, 3, &line->data, why);
}

// The words are taken by value because the path among them may be rewritten below. There must be
// at least one word; wakrel_parse_script skips blank lines before calling.
bool take_line(std::vector<std::string> w, const std::string& base_dir, WakrelScriptLine* line, std::string* why) {
    const std::string& verb = w[0];
    // A file beside the script is named as it is from there.
    const auto beside = [&base_dir](std::string& path) {
        // An absolute path, or any path when base_dir is empty, is left alone. With base_dir
        // "scripts", "walk.csv" becomes "scripts/walk.csv".
        if (!path.empty() && path[0] != '/' && !base_dir.empty()) path = base_dir + "/" + path;
    };
    // The word counts are checked so that the indexing is in range. A line with the wrong count
    // goes on unchanged, and take_motion or take_audio answers with the usage text.
    if (verb == "motion" && w.size() == 2) beside(w[1]);
    if (verb == "audio" && w.size() == 3) beside(w[2]);
    if (verb == "wait") {
        // The number is parsed straight into line->us, then range-checked; a wait of 0 is refused.
        if (w.size() != 2 || !whole_number(w[1], &line->us) || line->us == 0 || line->us > kMaxWaitUs)
            return *why = "wait needs 1.." + std::to_string(kMaxWaitUs) + " us", false;
        line->kind = WakrelScriptLine::Kind::kWait;
        return true;
    }
    if (verb == "motion") return take_motion(w, line, why);
    if (verb == "audio") return take_audio(w, line, why);
    if (verb == "get" || verb == "set" || verb == "rate" || verb == "command") return take_request(w, line, why);
    return *why = "unknown command \"" + verb + "\" (get, set, rate, command, wait, motion, audio)", false;
}

// Stops at the first NUL or at the end of the payload, so the text need not be terminated. Each
// byte outside printable ASCII becomes one '.', so a two-byte UTF-8 character shows as two.
std::string printable_text(const std::vector<uint8_t>& p, size_t from) {
    std::string s;
    for (size_t i = from; i < p.size() && p[i]; ++i) s += (p[i] >= 32 && p[i] < 127) ? char(p[i]) : '.';
    return s;
}

// High byte first, matching how take_value builds a fourcc: 0x41424344 prints as ABCD.
std::string fourcc_of(uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(v >> shift);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

// The data of an answer (after its status word) by its layout.
std::vector<std::string> decode_data(Layout layout, const std::vector<uint8_t>& p, const std::string& meaning) {
    // `p` still starts with the status word, so the data begins at offset 4. The caller must have
    // checked for at least four bytes, or this subtraction would wrap.
    const size_t n = p.size() - 4;
    const std::string label = meaning.empty() ? "" : meaning + ": ";
    std::vector<std::string> out;
    // get_le reads bytes past the end as zero instead of failing, so each case checks `n` before
    // it trusts a field.
    auto u32 = [&p](size_t at) { return uint32_t(get_le(p, at, 4)); };
    // In these cases a return means the data was decoded, and a break means its size does not fit
    // the layout; a break lands on the size report below the switch.
    switch (layout) {
        case Layout::kNone:
            if (n) out.push_back(host_format("%zu bytes where the layout has none", n));
            return out;
        case Layout::kText:
            // Any length is accepted. `n` is tested before p.back() because with no data the last
            // byte belongs to the status word, and a success status would look like a terminator.
            out.push_back(label + "\"" + printable_text(p, 4) + "\"" + (n && p.back() == 0 ? " (terminated)" : ""));
            return out;
        case Layout::kU32:
        case Layout::kFourcc:
            if (n != 4) break;
            out.push_back(label + (layout == Layout::kFourcc ? "'" + fourcc_of(u32(4)) + "'"
                                                             : host_format("%u (0x%x)", u32(4), u32(4))));
            return out;
        case Layout::kU32s: {
            // Any whole number of words will do, including none, which prints the label alone.
            if (n % 4) break;
            std::string s = label;
            for (size_t at = 4; at < p.size(); at += 4) s += host_format(at == 4 ? "%u" : ", %u", u32(at));
            out.push_back(s);
            return out;
        }
        case Layout::kU8:
            if (n != 1) break;
            out.push_back(label + host_format("%u", unsigned(p[4])));
            return out;
        case Layout::kU8Pair:
            if (n != 2) break;
            out.push_back(label + host_format("%u, %u", unsigned(p[4]), unsigned(p[5])));
            return out;
        case Layout::kTwoTimes:
            if (n != 16) break;
            out.push_back(host_format("pin driven between %llu and %llu us", (unsigned long long)get_le(p, 4, 8),
                                      (unsigned long long)get_le(p, 12, 8)));
            return out;
        case Layout::kStatusString:
            // One kind byte at offset 4 and twenty bytes of text from offset 5.
            if (n != 21) break;
            out.push_back(label + host_format("kind %u, \"", unsigned(p[4])) + printable_text(p, 5) + "\"");
            return out;
        case Layout::kClients:
            // No data at all is a valid answer with no clients and adds no lines.
            if (n % 36) break;
            // name (12), interval, latency, active, flag1, flag4, 13 more.
            for (size_t at = 4; at + 36 <= p.size(); at += 36) {
                std::string name;
                // The name ends at a NUL or after twelve bytes, so one that fills its field needs
                // no terminator.
                for (size_t i = at; i < at + 12 && p[i]; ++i) name += char(p[i]);
                out.push_back(host_format("client \"%s\": interval %u us, latency %u us, active %u, flags %u %u",
                                          name.c_str(), u32(at + 12), u32(at + 16), unsigned(p[at + 20]),
                                          unsigned(p[at + 21]), unsigned(p[at + 22])));
            }
            return out;
        case Layout::kBytes: break;
    }
    // Reached by a size mismatch as well as by kBytes. A mismatch gets this line and then the
    // plain byte count, while kBytes gets only the count.
    if (layout != Layout::kBytes)
        out.push_back(
            host_format("%zu bytes, not the layout's (%s)", n, meaning.empty() ? "its fields" : meaning.c_str()));
    if (n) out.push_back(host_format("%zu bytes", n));
    return out;
}

}  // namespace

std::string wakrel_status_name(uint32_t status) {
    for (const StatusName& s : kStatusNames)
        if (s.status == status) return s.name;
    return "unknown status";
}

// Lines are appended to `out` as they pass, and parsing stops at the first bad one, so on false
// `out` may hold the lines before it. It should be empty on entry, since the final check for an
// empty script looks at the whole vector.
bool wakrel_parse_script(const std::string& text, const std::string& base_dir, std::vector<WakrelScriptLine>* out,
                         std::string* why) {
    std::istringstream in(text);
    size_t number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        // A NUL is not whitespace to >>, so it would end up inside a word. The raw line is tested,
        // so one in a comment is refused too.
        if (raw.find('\0') != std::string::npos) return *why = host_format("line %zu: holds a NUL byte", number), false;
        const std::vector<std::string> w = words_of(raw);
        if (w.empty()) continue;
        WakrelScriptLine line;
        line.number = number;
        // The comment and the trailing spaces or '\r' go, but leading indentation stays in the
        // stored text.
        line.text = raw.substr(0, raw.find('#'));
        while (!line.text.empty() && (line.text.back() == ' ' || line.text.back() == '\r')) line.text.pop_back();
        std::string reason;
        if (!take_line(w, base_dir, &line, &reason)) return *why = host_format("line %zu: ", number) + reason, false;
        out->push_back(std::move(line));
    }
    if (out->empty()) return *why = host_format("line %zu: the script holds no command", number ? number : 1), false;
    return true;
}

std::vector<std::string> wakrel_decode_answer(const WakrelScriptLine& line, const std::vector<uint8_t>& payload) {
    if (payload.size() < 4) return {host_format("%zu bytes: no status word", payload.size())};
    const uint32_t status = uint32_t(get_le(payload, 0, 4));
    std::vector<std::string> out = {host_format("status 0x%x (%s)", status, wakrel_status_name(status).c_str())};
    std::string endpoint;
    // A number with no name leaves `endpoint` empty, which matches no endpoint's own rows, so only
    // the shared commands and "*" properties can still apply.
    if (const char* name = wakrel_endpoint_name(line.endpoint)) endpoint = name;
    Layout layout = Layout::kBytes;
    std::string meaning;
    // The other kinds keep kBytes unless a table row says otherwise, so an unknown property or
    // code is still shown by its size.
    if (line.kind == WakrelScriptLine::Kind::kSet) layout = Layout::kNone;
    if (line.kind == WakrelScriptLine::Kind::kGet) {
        const uint32_t id = uint32_t(get_le(line.data, 0, 4));
        if (const NamedProperty* p = property_of(endpoint, id)) layout = p->layout, meaning = p->meaning;
        // The id is always shown, with the table's meaning when there is one: "property 5 (sample
        // rate, Hz)" for radez-voicetrigger.
        meaning = host_format("property %u", id) + (meaning.empty() ? "" : " (" + meaning + ")");
    }
    if (line.kind == WakrelScriptLine::Kind::kCommand)
        if (const NamedCommand* c = command_coded(endpoint, line.sub_channel, line.type)) layout = c->answer;
    // A refused request's answer carries no data however it is laid out.
    if (status != 0 && payload.size() == 4) return out;
    // A success with no data does reach this call, so a layout that needs a field reports the
    // shortfall. A failure status that came with data is decoded in the same way.
    std::vector<std::string> data = decode_data(layout, payload, meaning);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace sim
