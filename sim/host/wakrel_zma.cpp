// The host's side of the motion service "zma": motion commands (hub
// command 32, byte 0 the motion code) by code and fields, every type-196
// record on the endpoint decoded as a packet by its kind and held to that
// kind's length, and the binary log's kind-2 packets gathered per drain and
// decoded, record by record from the end, against the image's format
// section. The checks: ping, the refusal of a one-byte configure and its
// log line, a refused configuration (packet 6 alone), the identity packet,
// property 213 and its refusal for a 3-byte buffer, the report descriptor.
#include <cstring>
#include <memory>
#include <optional>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kMotionCommand = 32, kGet = 10, kDescribe = 1, kPacketType = 196;
constexpr uint32_t kUnsupported = 0xE00002C7, kNoSpace = 0xE00002DB;
// A log packet is 8 bytes of header and 16 slots of 4 bytes, 8 + 64 = 72, so a change to one of
// these two numbers needs the other changed with it.
constexpr size_t kConfigBytes = 49, kLogPacketBytes = 72, kLogSlots = 16;
constexpr uint8_t kPing = 1, kConfigure = 6;
constexpr uint8_t kLogKind = 2, kRefusedKind = 6, kIdentityKind = 27;
constexpr uint8_t kThresholdByte = 5, kLevelByte = 10, kSendStateByte = 29;
// Packet 27 holds its kind in byte 0, the build string in bytes 1 to 111 and the boot value in
// bytes 112 to 127, which gives the 128 bytes listed for it in kKinds.
constexpr size_t kBuildField = 111, kBootValueAt = 112;
// The boot value: the host's 'ECID' and 'NONC' records (images/wakrel/host_main.cpp).
constexpr uint64_t kEcid = 0x7761'6b72'656c'0001ull, kNonce = 0x0123'4567'89ab'cdefull;
constexpr uint8_t kDescriptor[] = {0x06, 0x0C, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                   0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x05, 0x81, 0x02, 0xC0};

// The length covers the whole payload, the kind byte included, because keep_zma compares it with
// the payload's full size.
struct Kind {
    uint8_t kind;
    size_t bytes;
};
// Every packet kind the motion service sends and its length.
constexpr Kind kKinds[] = {{1, 8},   {2, 72},  {3, 103}, {4, 65},  {5, 16},  {6, 8},    {8, 8},    {13, 8},
                           {17, 36}, {21, 44}, {22, 95}, {23, 21}, {24, 77}, {25, 218}, {27, 128}, {28, 8},
                           {29, 32}, {31, 12}, {33, 8},  {38, 16}, {52, 41}, {53, 20},  {54, 12}};

// Bytes not listed stay zero, and the offsets are not checked, so each must be below 49. For
// example {{5, 1}, {10, 0}} gives 49 bytes with 6 at byte 0, 1 at byte 5 and zeros elsewhere;
// listing a zero only makes the setting visible at the call.
std::vector<uint8_t> configure(std::initializer_list<std::pair<size_t, uint8_t>> fields) {
    std::vector<uint8_t> c(kConfigBytes, 0);
    c[0] = kConfigure;
    for (auto [at, value] : fields) c[at] = value;
    return c;
}

// The section is one static shared by every peer in the process. It is empty until
// set_motion_formats fills it, and until then each log record fails to format, since every offset
// lies outside it.
std::vector<uint8_t>& formats() {
    static std::vector<uint8_t> section;
    return section;
}

uint32_t word_at(const std::vector<uint8_t>& v, size_t at) { return uint32_t(get_le(v, at, 4)); }

std::vector<uint8_t> word(uint32_t value) {
    std::vector<uint8_t> v;
    put_le(v, value);
    return v;
}

}  // namespace

// `from` is an index into zma_packets_, noted earlier as its size, and one at or past the end
// gives an empty result. Reading byte 0 needs no test because keep_zma turns empty payloads away
// before storing.
std::vector<std::vector<uint8_t>> WakrelPeer::zma_packets_of(size_t from, uint8_t kind) const {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = from; i < zma_packets_.size(); ++i)
        if (zma_packets_[i][0] == kind) out.push_back(zma_packets_[i]);
    return out;
}

void WakrelPeer::add_accepted_step(const std::string& what, uint32_t endpoint, uint16_t type,
                                   const std::vector<uint8_t>& data) {
    // The step runs after this function has returned, so the lambdas hold their own copies of the
    // name and the data. A nonzero status fails the check but still ends the step, so the steps
    // after it go on.
    steps_.push_back({what, [this, endpoint, type, data] { request(endpoint, 0, type, data); },
                      [this, what, type](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, type, tag_)) return false;
                          check(status_of(*r) == 0, what + " is accepted");
                          return true;
                      }});
}

void WakrelPeer::set_motion_formats(std::span<const uint8_t> section) {
    formats().assign(section.begin(), section.end());
}

// One record printed as its format with its arguments: 64-bit conversions
// take two words (low first), floating ones a single-precision pattern.
// False when the conversions do not use exactly the record's words.
bool WakrelPeer::format_motion_record(uint32_t offset, const std::vector<uint32_t>& args, std::string* out) const {
    const std::vector<uint8_t>& section = formats();
    if (offset >= section.size()) return false;
    const char* text = reinterpret_cast<const char*>(section.data()) + offset;
    size_t room = section.size() - offset;
    // The loop below runs until a zero byte, so a text with no terminator inside the section is
    // refused here, before it could be read past the end.
    if (strnlen(text, room) == room) return false;
    size_t next = 0;
    std::string line;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') {
            line += *p;
            continue;
        }
        if (p[1] == '%') {
            line += '%';
            ++p;
            continue;
        }
        // Flags, width and precision are gathered into `shape`. The length letters skipped next
        // are left out of it, because the print calls below add the length that fits the host's
        // own types.
        std::string shape = "%";
        while (p[1] && strchr("0123456789.-+ #", p[1])) shape += *++p;
        // Only a double l makes a value wide: "%llu" takes two words, while "%lu", "%zu" and "%hu"
        // take one.
        bool wide = false;
        while (p[1] && strchr("lzh", p[1])) wide |= *++p == 'l' && p[-1] == 'l';
        char conversion = *++p;
        // This refuses "%s", "%c", "%p" and a "*" width. It also catches a text that ends inside a
        // conversion, and has to return here, as the loop's own step would move past the
        // terminator.
        if (!conversion || !strchr("diuxXfe", conversion)) return false;
        size_t need = wide ? 2 : 1;
        if (next + need > args.size()) return false;
        uint64_t value = args[next];
        // With the words {5, 1} the value is 5 + (1 << 32) = 4294967301.
        if (wide) value |= uint64_t(args[next + 1]) << 32;
        next += need;
        char piece[80];
        if (conversion == 'f' || conversion == 'e') {
            float f;
            uint32_t bits = uint32_t(value);
            // The word is a bit pattern, not a number to convert, so it is copied into the float:
            // 0x3F800000 prints as 1.000000 with "%f".
            memcpy(&f, &bits, 4);
            snprintf(piece, sizeof piece, (shape + conversion).c_str(), double(f));
        } else if (conversion == 'd' || conversion == 'i') {
            if (wide) snprintf(piece, sizeof piece, (shape + "lld").c_str(), (long long)value);
            else snprintf(piece, sizeof piece, (shape + "d").c_str(), int32_t(uint32_t(value)));
        } else if (wide) {
            snprintf(piece, sizeof piece, (shape + "ll" + conversion).c_str(), (unsigned long long)value);
        } else {
            snprintf(piece, sizeof piece, (shape + conversion).c_str(), uint32_t(value));
        }
        line += piece;
    }
    *out = line;
    // Too few words returned false earlier; words left over do so here, with *out already written,
    // so a caller must look at the result before using the text.
    return next == args.size();
}

void WakrelPeer::keep_zma(uint32_t endpoint, const WakrelRecord& r) {
    // Other endpoints, record types and categories are passed over without a failure.
    if (endpoint != kZma || r.type != kPacketType || r.category != 0) return;
    const std::vector<uint8_t>& p = r.payload;
    if (p.empty()) return check(false, "zma: a motion packet holds its kind");
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (k.kind == p[0]) kind = &k;
    if (kind == nullptr) return check(false, host_format("zma: packet kind %u is one the service sends", p[0]));
    // A wrong length fails the check but the packet is still kept and counted, whereas an empty
    // payload or an unknown kind is dropped above.
    if (p.size() != kind->bytes)
        check(false, host_format("zma: packet kind %u is %zu bytes, not %zu", p[0], kind->bytes, p.size()));
    // The packet and its read time are pushed together, so one index serves both lists. Log
    // packets go on to be decoded even when records are not kept.
    if (keeps_records()) {
        zma_packets_.push_back(p);
        zma_read_us_.push_back(link_.now_us());
    }
    // Only a full 72-byte packet reaches keep_log_packet, which reads up to byte 8 + 4 * 15 + 3 =
    // 71 without testing the size itself.
    if (p[0] == kLogKind && p.size() == kLogPacketBytes) return keep_log_packet(p);
    link_.say(host_format("wakrel zma: packet kind %u, %zu bytes", p[0], p.size()));
    show_bytes(kZma, p, 0);
}

void WakrelPeer::keep_log_packet(const std::vector<uint8_t>& p) {
    uint8_t flags = p[1];
    uint16_t count = uint16_t(get_le(p, 2, 2));
    uint32_t sequence = word_at(p, 4);
    check((flags & ~3u) == 0 && count <= kLogSlots, "zma log: flags and count within their fields");
    // The first packet may carry any number. After a gap the received number becomes the new base,
    // so one loss fails once and not on every later packet.
    if (log_sequence_ && sequence != *log_sequence_ + 1)
        check(false, host_format("zma log: packet %u follows packet %u", sequence, *log_sequence_));
    log_sequence_ = sequence;
    if (flags & 2) link_.say("wakrel zma log: words were lost before this drain");
    // The check above reports an excessive count but does not stop the function, so the loop
    // limits itself to the 16 slots.
    for (uint16_t i = 0; i < count && i < kLogSlots; ++i) log_words_.push_back(word_at(p, 8 + 4 * i));
    // Without flag 1 the words wait in log_words_, since a record may be split between two packets
    // of a drain.
    if (!(flags & 1)) return;
    // A drain ends here: its words end with a header.
    std::vector<std::string> lines;
    size_t end = log_words_.size();
    // A record's header comes after its arguments, so its length can be found only from the end.
    // With the words {5, 0x01000040} the header gives 1 argument and format offset 0x40, args is
    // {5}, and `end` goes from 2 to 0.
    while (end > 0) {
        uint32_t header = log_words_[end - 1];
        uint32_t argc = header >> 24;
        // Once an argument count is too large, there is no telling where the earlier headers are,
        // so the walk stops; the lines already decoded are still printed.
        if (argc + 1 > end) {
            check(false, "zma log: a record's arguments lie inside its drain");
            break;
        }
        std::vector<uint32_t> args(log_words_.begin() + (end - 1 - argc), log_words_.begin() + (end - 1));
        std::string line;
        if (!format_motion_record(header & 0xFFFFFF, args, &line))
            check(false, host_format("zma log: record %08x matches its format's conversions", header));
        else if (!line.empty()) lines.insert(lines.begin(), line);
        // The step depends on the header's count alone, so a record that does not match its format
        // does not hide the ones before it. Inserting each line at the front has put them back in
        // the order they were written.
        end -= argc + 1;
    }
    log_words_.clear();
    for (const std::string& line : lines) {
        link_.say("wakrel zma log: " + line);
        zma_log_.push_back(line);
    }
}

// The interval between a sensor's records, printed when it changes.
void WakrelPeer::note_rate(uint32_t endpoint, uint64_t timestamp) {
    uint64_t& last = last_record_us_[endpoint];
    // A zero `last` means no record so far; then, or when the time does not advance, the gap is 0
    // and nothing is printed.
    uint64_t gap = last && timestamp > last ? timestamp - last : 0;
    last = timestamp;
    uint64_t& shown = shown_gap_us_[endpoint];
    // Gaps between 3/4 and 4/3 of the last printed one count as unchanged: after 10000 us, 7501 to
    // 13333 stay silent. The comparison is with the printed gap, not the previous one, so a slow
    // drift is printed in the end.
    if (gap == 0 || (shown && gap * 4 > shown * 3 && gap * 3 < shown * 4)) return;
    shown = gap;
    link_.say(host_format("wakrel %s: records now every %llu us", endpoints_[endpoint].name.c_str(),
                          (unsigned long long)gap));
}

void WakrelPeer::add_zma_steps() {
    auto motion = [this](std::vector<uint8_t> command) { request(kZma, 0, kMotionCommand, command); };
    // The steps run after this function returns, so the marks and the status live in shared
    // pointers copied into the lambdas. Each command overwrites them, so a verdict must run before
    // the next command is sent.
    auto packets_from = std::make_shared<size_t>(0);
    auto log_from = std::make_shared<size_t>(0);
    auto status = std::make_shared<uint32_t>(0xFFFFFFFF);
    // A step that sends `command`, then takes the answer and what follows
    // for `settle_us`, then checks.
    auto command_step = [=, this](std::string what, std::vector<uint8_t> command, std::function<void()> verdict) {
        steps_.push_back({what,
                          [=, this] {
                              *packets_from = zma_packets_.size();
                              *log_from = zma_log_.size();
                              // The marks are set before the command goes out, so whatever it
                              // causes falls after them.
                              motion(command);
                          },
                          [=, this](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kMotionCommand, tag_)) return false;
                              *status = status_of(*r);
                              return true;
                          }});
        // Packets and log lines can arrive after the answer, so the verdict waits 30 ms more;
        // checked at once, it could miss them.
        steps_.push_back({what + ": what follows", [] {}, nullptr, 30000});
        steps_.push_back({what + ": checked", verdict, nullptr, 1});
    };
    auto sent_since = [=, this](uint8_t kind) {
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = *packets_from; i < zma_packets_.size(); ++i)
            if (zma_packets_[i][0] == kind) out.push_back(zma_packets_[i]);
        return out;
    };
    auto others_since = [=, this] {
        size_t n = 0;
        // Log packets are left out because a drain may fall in any step and says nothing about
        // what the command itself sent.
        for (size_t i = *packets_from; i < zma_packets_.size(); ++i) n += zma_packets_[i][0] != kLogKind;
        return n;
    };
    command_step("zma ping 7", {kPing, 7, 0, 0, 0}, [=, this] {
        auto pings = sent_since(kPing);
        check(*status == 0, "zma: a ping is accepted");
        check(pings.size() == 1 && pings[0] == std::vector<uint8_t>{1, 7, 0, 0, 0, 0, 0, 0},
              "zma: ping 7 is answered {1, 7, 0, 0, 0, 0, 0, 0}");
    });
    command_step("zma configure, log level 0", configure({{kLevelByte, 0}}), [=, this] {
        check(*status == 0 && others_since() == 0, "zma: a configuration without send state is taken silently");
    });
    command_step("zma configure of one byte", {kConfigure}, [=, this] {
        check(*status == kUnsupported, "zma: a one-byte configure is refused with 0xe00002c7");
        bool logged = false;
        // A line reaches zma_log_ only when its drain ends, so this also needs the closing log
        // packet to arrive within the step's wait.
        for (size_t i = *log_from; i < zma_log_.size(); ++i)
            logged |= zma_log_[i] == "Received bad command. inBufferSize=1";
        check(logged, "zma log: \"Received bad command. inBufferSize=1\"");
    });
    command_step("zma configure with enable threshold 1", configure({{kThresholdByte, 1}, {kLevelByte, 0}}), [=, this] {
        auto refused = sent_since(kRefusedKind);
        // The command itself still returns status 0; the refusal shows only in packet 6, and
        // others_since() == 1 rules out any further packet besides the log's.
        check(*status == 0 && refused.size() == 1 && others_since() == 1 &&
                  refused[0] == std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 0},
              "zma: a configuration with enable threshold 1 sends packet 6 only");
    });
    command_step("zma configure with send state", configure({{kSendStateByte, 1}, {kLevelByte, 0}}), [=, this] {
        auto identity = sent_since(kIdentityKind);
        bool whole = identity.size() == 1 && identity[0].size() == 128;
        // A result of 111 means no terminator was found in the field, which the check below
        // refuses through build < kBuildField.
        size_t build = whole ? strnlen(reinterpret_cast<const char*>(&identity[0][1]), kBuildField) : 0;
        bool padded = whole;
        // The range starts at the terminator itself: a 20-character string fills bytes 1 to 20,
        // and bytes 21 to 111 must be zero.
        for (size_t i = 1 + build; whole && i < kBootValueAt; ++i) padded &= identity[0][i] == 0;
        std::string text = whole ? std::string(reinterpret_cast<const char*>(&identity[0][1]), build) : "";
        if (whole) link_.say("wakrel zma: firmware \"" + text + "\"");
        check(*status == 0 && whole && build > 0 && build < kBuildField && padded,
              "zma: send state sends packet 27 of 128 bytes with the build string, terminated and zero-padded");
        // `whole` comes first so that a missing or short packet is not indexed.
        check(whole && get_le(identity[0], kBootValueAt, 8) == kEcid &&
                  get_le(identity[0], kBootValueAt + 8, 8) == kNonce,
              "zma: packet 27 ends with the 16-byte boot value");
    });
    steps_.push_back({"zma property 213", [this] { request(kZma, 0, kGet, word(213)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kGet, tag_)) return false;
                          check(status_of(*r) == 0 && r->payload.size() == 8 && get_le(r->payload, 4, 4) == 5000,
                                "zma: property 213 reads 5000 in 4 bytes");
                          return true;
                      }});
    steps_.push_back({"zma property 213 into a 3-byte host buffer",
                      [this] {
                          // This request is built by hand because it names buffers in host memory:
                          // the property id is written to one, and the other is where the value
                          // would go.
                          uint64_t in = 0, out = 0;
                          if (!link_.allocate(4096, &in) || !link_.allocate(4096, &out))
                              return link_.say("# host: no memory for the host buffers");
                          uint32_t id = 213;
                          link_.dram().write(in, &id, 4);
                          // After four zero bytes come the output address, the input address, the
                          // output length 3 and the input length 4; the lengths follow the same
                          // order as the addresses.
                          std::vector<uint8_t> p = {0, 0, 0, 0};
                          put_le(p, out);
                          put_le(p, in);
                          put_le(p, uint32_t(3));
                          put_le(p, uint32_t(4));
                          Endpoint& e = endpoints_[kZma];
                          // The tag and the endpoint's sequence number are advanced here by hand,
                          // and the answer is then matched against the new tag_.
                          send_packet(kZma, 0, wakrel_packet({wakrel_record(kGet, 3, ++tag_, p)}, e.sequence++));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kGet, tag_)) return false;
                          check(status_of(*r) == kNoSpace, "zma: property 213 refuses a 3-byte buffer with 0xe00002db");
                          return true;
                      }});
    steps_.push_back({"zma report descriptor", [this] { request(kZma, 0, kDescribe, {}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kDescribe, tag_)) return false;
                          // The answer is four zero bytes and then the descriptor, 25 bytes in
                          // all, and comparing whole vectors also catches a wrong length.
                          std::vector<uint8_t> want = {0, 0, 0, 0};
                          want.insert(want.end(), std::begin(kDescriptor), std::end(kDescriptor));
                          check(r->payload == want, "zma: the report descriptor is its 21 bytes");
                          return true;
                      }});
}

}  // namespace sim
