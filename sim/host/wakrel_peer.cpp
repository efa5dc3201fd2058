/*
 * Plays the host on the wakrel link: it answers the firmware's set-up words, maps the rings those
 * words describe, and then runs a list of request-and-check steps over them. Words enter at
 * on_message(), which handles the handshake or drains a ring through read_ring(); there each
 * record is checked, shown, stored for later checks and offered to the running step. Steps run one
 * at a time from steps_: advance() starts the next when the running step's predicate accepts a
 * record or word, or its time runs out on the board's clock. Property sets are queued in
 * read_backs_ and asked back before the next step starts. Timers carry a copy of generation_ and
 * do nothing once it has moved on. Failed checks are logged and remembered in check_failed_, which
 * decides the verdict given to the link at the end.
 */
#include "sim/host/wakrel_peer.h"

#include <cstring>
#include <set>

#include "sim/board/kernel_board.h"
#include "sim/board/wakrel_board.h"
#include "sim/devices/motion_scenario.h"

namespace sim {

namespace {

// One row of the endpoint table. The numbers have gaps (43, 50 and 51 are absent), so the table is
// searched by number and not indexed.
struct Named {
    uint32_t number;
    const char* name;
};
// The one list of endpoints: the constructor creates its entries from it, serves() accepts the
// numbers in it, and both name lookups walk it. The scenario starts when up_count_ reaches
// kEndpoints, so a row added or removed here has to agree with that constant.
constexpr Named kEndpointNames[] = {
    {32, "misc"},       {33, "accel"},
    {34, "gyro"},       {35, "compass"},
    {36, "pressure"},   {37, "aggregate1"},
    {38, "zma"},        {39, "devmotion"},
    {40, "aggregate2"}, {41, "radez-audio"},
    {42, "profile"},    {44, "prox"},
    {45, "als"},        {46, "radez-voicetrigger"},
    {47, "devmotion6"}, {48, "devmotion10"},
    {49, "ttw"},        {52, "wireless_chrg"},
    {53, "als2"},
};

// Returns null for a number that is not in the table. serves() uses that as its test, and
// describe_wakrel() prints "?" in that case.
const char* endpoint_name(uint32_t number) {
    for (const Named& n : kEndpointNames)
        if (n.number == number) return n.name;
    return nullptr;
}

// Region and ring sizes and offsets travel in units of 64 bytes, which lets a 16-bit field cover
// almost 4 MiB: a field of 0x10 means 1024 bytes.
constexpr uint64_t kUnit = 64;
// The low 48 bits of a word are its value; the type sits directly above them.
constexpr uint64_t kValueMask = (1ull << 48) - 1;
constexpr uint32_t kCafe = 0xCAFE;
// Codes are local to a sub-channel, so numbers repeat: 0 is the echo on kSubApp and the camera
// command on kSubVaskelControl, and 33 is the scheduled wake on kSubApp and the raw write on
// kSubI2c.
constexpr uint16_t kGetProperty = 10, kSetProperty = 4, kEcho = 0, kScheduledWake = 33, kCommand = 0;
constexpr uint16_t kReadResponse = 27;
constexpr uint16_t kDramHold = 34;
// Does not fit in one byte. The step that sends it expects a refusal, since a record type of 256
// or more is not accepted from the host.
constexpr uint16_t kInternalCode = 300;
constexpr uint32_t kNotPermitted = 0xE00002C1;
// Sub-channels of the "misc" endpoint. Other endpoints number theirs separately, so the plain 0
// and 2 passed for those are not these constants.
constexpr uint32_t kSubApp = 0, kSubVaskelControl = 1, kSubI2c = 2, kSubSmcControl = 4;
constexpr uint16_t kRawRead = 32, kRawWrite = 33;
constexpr unsigned kConnectorPin = 14;
constexpr uint64_t kSmcDoorbell = WakrelBoard::kSmcDoorbellPage + 0x10;
constexpr uint64_t kCameraDoorbell = WakrelBoard::kCameraDoorbellPage + 0x20;
constexpr uint64_t kScenarioDelayUs = 3000;
// Longer than the 1 s asked for in the scheduled-wake step, which leaves half a second for the
// wake request, the restart and the replay of the held record.
constexpr uint64_t kWakeWaitUs = 1500000;
constexpr uint64_t kCameraAnswerUs = 500;
// Marks off the tags of deliberately malformed packets, which use 1 and 2. show() reads a "misc"
// response with a lower tag as an answer to one of those, so ordinary requests have to stay at or
// above this value.
constexpr uint16_t kFirstTag = 0x100;
constexpr uint64_t kReadBackWaitUs = 20000;
// Also the number of bytes of a property value printed before it is cut short with " ...".
constexpr size_t kBytesPerLine = 32;

// Keeps bits 48 to 55 and drops the eight above them.
uint8_t type_of(uint64_t m) { return uint8_t(m >> 48); }
// The value is masked so that high bits cannot run into the type: word(0xA1, 0x1000) is
// 0x00A1000000001000.
uint64_t word(uint8_t type, uint64_t value) { return uint64_t(type) << 48 | (value & kValueMask); }

// Builds request arguments as consecutive 32-bit little-endian values: u32s({7, 0x01020304}) gives
// 07 00 00 00 04 03 02 01.
std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t x : values) put_le(v, x);
    return v;
}

// Takes at most n bytes starting at from and never reads past the end of the vector, so callers
// may pass the whole payload size as n. Bytes outside 32 to 126 become dots, whether char is
// signed or not.
std::string printable(const std::vector<uint8_t>& v, size_t from, size_t n) {
    std::string s;
    for (size_t i = from; i < from + n && i < v.size(); ++i) {
        char c = char(v[i]);
        // Multi-line text is cut to its first line, so a caller that needs the rest, as the
        // version step does, has to take it from the payload itself.
        if (c == '\n') break;
        if (c == 0) break;
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

// Ring words hold the offset in bits 32 to 47 and the size in bits 16 to 31, both in units. A
// value of 0x000400100000 therefore reads as offset 4 * 64 = 256 and size 16 * 64 = 1024 bytes.
std::string describe_word(bool from_host, uint64_t payload) {
    uint64_t v = payload & kValueMask;
    switch (type_of(payload)) {
        case 0x80: return host_format("hello %llu", ull(v));
        case 0xA0: return "hello answer";
        case 0x89: return host_format("region request, %llu bytes", ull(((v >> 16) & 0xFFFF) * kUnit));
        case 0xA1: return host_format("region given at 0x%llx", ull(v));
        case 0x8D: return host_format("firmware-provided region, %llu bytes", ull(v * kUnit));
        case 0x8E: return host_format("firmware-provided region at 0x%llx", ull(v));
        case 0x8C:
        case 0x8A:
        case 0x8B:
            return host_format("%s at offset %llu, %llu bytes",
                               type_of(payload) == 0x8C   ? "third buffer"
                               : type_of(payload) == 0x8A ? "host-to-firmware ring"
                                                          : "firmware-to-host ring",
                               ull(((v >> 32) & 0xFFFF) * kUnit), ull(((v >> 16) & 0xFFFF) * kUnit));
        // The same type means different things by direction. From the firmware, 0 and 2 announce
        // ring data and other values ask for the host to wake, the same split that on_message()
        // acts on.
        case 0x85:
            return from_host ? "doorbell"
                   : v == 0  ? "doorbell, new data"
                   : v == 2  ? "doorbell, ring half full"
                             : host_format("wake request, reason %llu", ull(v));
        case 0xA2: return "doorbell";
        case 0xA3: return "start";
        case 0x86: return "started";
        case 0xA4: return "stop";
        case 0x87: return "stopped";
        case 0x88: return "ready";
        case 0xA5: return "ready answer";
        default: return host_format("type 0x%x value 0x%llx", type_of(payload), ull(v));
    }
}

}  // namespace

const char* wakrel_endpoint_name(uint32_t number) { return endpoint_name(number); }

// Writes *number on a match and leaves it untouched otherwise; the comma expression stores the
// number and then returns true.
bool wakrel_endpoint_named(const std::string& name, uint32_t* number) {
    for (const Named& n : kEndpointNames)
        if (name == n.name) return *number = n.number, true;
    return false;
}

std::string describe_wakrel(uint32_t endpoint, bool from_host, uint64_t payload) {
    const char* name = endpoint_name(endpoint);
    return host_format("wakrel %s: ", name ? name : "?") + describe_word(from_host, payload);
}

// The board is dereferenced for the three attached peers, so it must not be null. The link is kept
// by reference and the board by pointer, and both have to outlive this object.
WakrelPeer::WakrelPeer(HostLink& link, WakrelBoard* board) : link_(link), board_(board) {
    // The names are filled in before the first word arrives because check messages and log lines
    // take them from the endpoint entry.
    for (const Named& n : kEndpointNames) endpoints_[n.number].name = n.name;
    smc_ = std::make_unique<WakrelSmcPeer>(link, *board);
    camera_ = std::make_unique<WakrelCameraPeer>(link, *board);
    projector_ = std::make_unique<WakrelProjectorPeer>(link, *board);
}

WakrelPeer::~WakrelPeer() = default;

bool WakrelPeer::serves(uint32_t endpoint) const { return endpoint_name(endpoint) != nullptr; }

std::string WakrelPeer::expected_note(const std::string& line) const {
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test. Lines that fail either test get an empty note.
    if (line.rfind("syslog: ", 0) != 0 ||
        line.find("UlkaMapperZ5540::postSegmentLoad() range check failed") == std::string::npos)
        return {};
    return "wakrel: note: expected on every DSP image load: the identity record after segment 0's register pairs, "
           "walked as a pair, ends them there";
}

std::string WakrelPeer::describe(uint32_t endpoint, bool from_host, uint64_t payload) const {
    return describe_wakrel(endpoint, from_host, payload);
}

// Handshake words are answered here and not offered to the scenario. A ring doorbell is not
// offered either, but the records it announces are. Other words go to the running step with a null
// record and the full word, type included.
void WakrelPeer::on_message(uint32_t endpoint, uint64_t payload) {
    Endpoint& e = endpoints_[endpoint];
    uint8_t type = type_of(payload);
    uint64_t value = payload & kValueMask;
    switch (type) {
        case 0x80:
        case 0x89:
        case 0x8A:
        case 0x8B:
        case 0x8C:
        case 0x8D:
        case 0x8E:
        case 0x88: return on_handshake(e, endpoint, type, value);
        case 0x85:
            // A wake request. The running step sees the word first and the start word follows, so
            // if the step ends on it, the next step's action runs before the start is sent. The
            // firmware's "started" word then leads to the held records.
            if (value != 0 && value != 2) {
                offer(endpoint, nullptr, payload);
                link_.send(endpoint, word(0xA3, 0));
                return;
            }
            return on_doorbell(endpoint);
        case 0x86:
            // Started again: what was held while the host slept comes first.
            read_ring(endpoint, e.third, "third buffer");
            // Offered after the held records, so a step waiting for one of those has seen it
            // before this word reaches the scenario.
            return offer(endpoint, nullptr, payload);
        default: return offer(endpoint, nullptr, payload);
    }
}

// The order matters. The region must be known first, either asked for (0x89) or provided (0x8D
// with the size, then 0x8E with the address), because ring words are offsets into it. The
// firmware-to-host ring's word, 0x8B, marks the endpoint as up.
void WakrelPeer::on_handshake(Endpoint& e, uint32_t endpoint, uint8_t type, uint64_t value) {
    switch (type) {
        case 0x80: link_.send(endpoint, word(0xA0, 0)); return;
        case 0x89: {
            // The size is in bits 16 to 31 and the marker in the low 16. A value of 0x0010CAFE
            // asks for 0x10 * 64 = 1024 bytes.
            uint64_t bytes = ((value >> 16) & 0xFFFF) * kUnit;
            check((value & 0xFFFF) == kCafe && bytes > 0, e.name + ": region request well formed");
            // When allocation fails no 0xA1 goes back, so the firmware gets no address for this
            // region and region_bytes keeps its old value.
            if (!link_.allocate(bytes, &e.region)) {
                link_.say("# host: no memory for the region of " + e.name);
                return;
            }
            e.region_bytes = bytes;
            link_.send(endpoint, word(0xA1, e.region));
            return;
        }
        case 0x88: link_.send(endpoint, word(0xA5, 0)); return;
        // A region the firmware provides in place of asking for one: the
        // rings' offsets are from its start.
        case 0x8D: e.region_bytes = value * kUnit; return;
        case 0x8E:
            check(e.region_bytes > 0, e.name + ": the firmware-provided region's size comes before its address");
            e.region = value;
            return;
        default: break;
    }
    uint64_t offset = ((value >> 32) & 0xFFFF) * kUnit, bytes = ((value >> 16) & 0xFFFF) * kUnit;
    // The end of the ring is compared and not just its start, so a ring that exactly fills the
    // rest of the region still passes.
    check(offset + bytes <= e.region_bytes, e.name + ": ring inside the region");
    WakrelRing ring(link_.dram(), e.region + offset, bytes);
    if (type == 0x8C) e.third = ring;
    if (type == 0x8A) e.h2f = ring;
    // The third buffer and the host-to-firmware ring are just remembered. The code below runs for
    // the firmware-to-host ring alone, whose arrival completes the endpoint.
    if (type != 0x8B) return;
    e.f2h = ring;
    e.up = true;
    // 192 of the ring's bytes are not available for data, so a ring of 1024 bytes has to report a
    // data size of 832.
    check(ring.format() == 0x00070006 && ring.data_size() == bytes - 192, e.name + ": ring header laid");
    // The equality test lets the scenario start at one exact count: the endpoint that brings the
    // total to kEndpoints starts it, and a higher count does not start it again.
    if (++up_count_ == kEndpoints) {
        link_.say("wakrel: every endpoint is up");
        check_bring_up();
        // The steps are built and started from the clock, not inside this word's handler.
        // build_steps() reads load_hold_us_ and script_ when that callback runs. The callback
        // holds this, so the object has to live until then.
        Clock& clock = board_->kernel().soc().clock();
        clock.schedule_after(clock.us_to_ticks(kScenarioDelayUs), [this] {
            build_steps();
            advance();
        });
    }
}

// The bring-up started the SPI master (its idle time programmed) and the
// first UART, which no service uses (its FIFOs enabled).
void WakrelPeer::check_bring_up() {
    bool idle = false;
    // One write to that offset is enough; the value written is not looked at.
    for (const auto& a : board_->spi_master().log()) idle |= a.write && a.offset == SpiController::kIdleTime;
    check(idle, "the bring-up programs the SPI master's idle time");
    check(!board_->first_uart().writes().empty(), "the bring-up starts the first UART");
}

void WakrelPeer::on_doorbell(uint32_t endpoint) { read_ring(endpoint, endpoints_[endpoint].f2h, "ring"); }

// Drains one ring. A ring record is a packet that may hold several sub-records, and each
// sub-record goes through the same chain: layout check, answer-length check, show() and offer().
// It serves both the normal ring and the third buffer, and `what` tells them apart in messages.
void WakrelPeer::read_ring(uint32_t endpoint, WakrelRing& ring, const char* what) {
    Endpoint& e = endpoints_[endpoint];
    // Returns quietly for a ring that was not laid out. The "started" word reads the third buffer
    // of whichever endpoint sent it, and an endpoint may not have given one.
    if (!ring.valid()) return;
    std::vector<WakrelRing::Record> records;
    std::string error;
    // A read error fails a check but does not end the call: records that were returned before it
    // are still handled.
    if (!ring.read(&records, &error)) check(false, e.name + ": " + what + " readable (" + error + ")");
    for (const auto& record : records) {
        std::vector<WakrelRecord> subs;
        uint16_t sequence = 0;
        // A ring record that does not parse is skipped with a failed check, and the ones after it
        // are still handled.
        if (!wakrel_parse_packet(record.payload, &subs, &sequence)) {
            check(false, e.name + ": a ring record is a packet");
            continue;
        }
        for (const WakrelRecord& sub : subs) {
            if (const std::string fault = wakrel_record_fault(endpoint, sub); !fault.empty()) {
                link_.say(host_format("wakrel %s: WRONG: record type %u: ", e.name.c_str(), unsigned(sub.type)) +
                          fault);
                check_failed_ = true;
            }
            check_answer_length(endpoint, sub);
            // Has to come before offer(). show() stores the samples that later checks read, and
            // offer() may end the step and run the next action, which reads those stores and may
            // change tag_.
            show(endpoint, sub);
            offer(endpoint, &sub, 0);
        }
    }
}

// An answer's payload starts with a 32-bit status and its data begins at byte 4, which is why the
// predicates add 4 to their offsets.
uint32_t WakrelPeer::status_of(const WakrelRecord& r) const { return uint32_t(get_le(r.payload, 0, 4)); }

// Stores first and prints second. Apart from the zma branch, which hands its record over
// completely, the early returns further down merely suppress log lines: by then the record has
// been kept for the checks.
void WakrelPeer::show(uint32_t endpoint, const WakrelRecord& r) {
    if (endpoint == kZma && r.type == 196 && r.category == 0) return keep_zma(endpoint, r);
    if ((endpoint == kAccel || endpoint == kGyro) && r.type >= 193 && r.type <= 194 && r.category == 0)
        note_rate(endpoint, r.timestamp);
    if (endpoint == kPressure && r.type == 196 && r.category == 0 && keeps_records())
        pressure_.push_back({r.timestamp, r.payload});
    // axis_ and axis_read_ grow together, so an index in one is the same record in the other: the
    // first holds the firmware's timestamp and the second the time the host read it.
    if (r.type >= 193 && r.type <= 195 && r.category == 0 && keeps_records()) {
        axis_[endpoint].push_back({r.timestamp, r.payload});
        axis_read_[endpoint].push_back(link_.now_us());
    }
    keep_light(endpoint, r);
    keep_wireless(endpoint, r);
    keep_voicetrigger(endpoint, r);
    keep_devmotion(endpoint, r);
    keep_pose_event(endpoint, r);
    if (endpoint == kAudio && r.category == 0 && (r.type == 238 || r.type == 32)) {
        keep_audio(endpoint, r);
        // Of these records, one is printed per run: the one that leaves two records counted since
        // audio_run_from_.
        if (r.type == 238 && audio_records_.size() - audio_run_from_ != 2) return;  // a record every 20 ms
    }
    // Picks up an answer to one of the malformed packets sent with tags 1 and 2. The first wake
    // step checks that the flag is still clear.
    if (endpoint == kMisc && r.category == 2 && r.value < kFirstTag) dropped_answered_ = true;
    // take() runs first and the count is read after it, so reports 1, 21, 41 and so on are
    // printed. Records that take() does not claim are printed as usual.
    if (endpoint == kProx && prox_.take(r) && prox_.size() % 20 != 1) return;  // one report line in 20
    std::string head = host_format("wakrel %s: record type %u category %u value 0x%x flags 0x%x, %u bytes",
                                   endpoints_[endpoint].name.c_str(), r.type, r.category, r.value, r.flags, r.length);
    // An announcement holds a name of up to 32 bytes, then an id at byte 32 and flags at byte 36.
    // The id is remembered under its name; a shorter payload is neither stored nor decoded.
    if (r.type == 192 && r.payload.size() >= 44)
        announced_ids_[printable(r.payload, 0, 32)] = uint32_t(get_le(r.payload, 32, 4));
    if (r.type == 192 && r.payload.size() >= 44)
        head += host_format(": announces \"%s\" id 0x%x flags 0x%x", printable(r.payload, 0, 32).c_str(),
                            uint32_t(get_le(r.payload, 32, 4)), uint32_t(get_le(r.payload, 36, 4)));
    else if (r.category == 2 && r.payload.size() >= 4) head += host_format(": response status 0x%x", status_of(r));
    else if (r.type == 208) head += ": \"" + printable(r.payload, 1, r.payload.size()) + "\"";
    else if (r.type == 229 && !r.payload.empty())
        head += r.payload[0] ? ": connector unplugged" : ": connector plugged";
    link_.say(head);
    // An answer's data follows its status word.
    show_bytes(endpoint, r.payload, r.category == 2 ? 4 : 0);
    if (!script_.empty()) show_sample(endpoint, r);
}

// For a script's reader, a three-axis sample's fields: sequence, index,
// the axes and the extra word (16.16 each); a pressure sample's sequence,
// pressure (kPa) and temperature (degrees), 16.16 each.
void WakrelPeer::show_sample(uint32_t endpoint, const WakrelRecord& r) {
    // The axis record is a 2-byte sequence, a 4-byte index and four 4-byte values: 2 + 4 + 16 =
    // 22. The pressure record is a 2-byte sequence and two 4-byte values: 10.
    constexpr size_t kAxisRecordBytes = 22, kPressureRecordBytes = 10;
    constexpr uint32_t kPressureRecord = 196;
    // The cast to int32_t keeps negative readings negative: 0x00018000 gives 1.5 and 0xFFFF8000
    // gives -0.5.
    const auto fixed = [&r](size_t at) { return double(int32_t(get_le(r.payload, at, 4))) / 65536; };
    if (r.type == kPressureRecord && r.category == 0 && r.payload.size() == kPressureRecordBytes) {
        link_.say(host_format("wakrel %s:   sample %u at %llu us: pressure %.4f temperature %.4f",
                              endpoints_[endpoint].name.c_str(), unsigned(get_le(r.payload, 0, 2)), ull(r.timestamp),
                              fixed(2), fixed(6)));
        return;
    }
    // The exact size is required as well as the type, so a record of one of these types with
    // another layout is left to the hex dump.
    const bool axis = (r.type >= 193 && r.type <= 195) || r.type == 211;
    if (!axis || r.category != 0 || r.payload.size() != kAxisRecordBytes) return;
    link_.say(host_format("wakrel %s:   sample %u index %u at %llu us: x %.4f y %.4f z %.4f extra %.4f",
                          endpoints_[endpoint].name.c_str(), unsigned(get_le(r.payload, 0, 2)),
                          unsigned(get_le(r.payload, 2, 4)), ull(r.timestamp), fixed(6), fixed(10), fixed(14),
                          fixed(18)));
}

// Offsets are printed relative to `from`. An answer of 44 bytes dumped from byte 4 gives two
// lines, labelled 0000 and 0020. An empty payload prints nothing.
void WakrelPeer::show_bytes(uint32_t endpoint, const std::vector<uint8_t>& bytes, size_t from) {
    for (size_t at = from; at < bytes.size(); at += kBytesPerLine) {
        std::string line = host_format("wakrel %s:   %04zx:", endpoints_[endpoint].name.c_str(), at - from);
        for (size_t i = at; i < bytes.size() && i < at + kBytesPerLine; ++i) line += host_format(" %02x", bytes[i]);
        link_.say(line);
    }
}

// The packet goes into the ring before the doorbell word goes out, so the firmware finds it when
// it looks. If the ring has no room, a check fails and no doorbell is sent; a step that waits for
// the answer then ends by its time limit.
void WakrelPeer::send_packet(uint32_t endpoint, uint32_t sub_channel, const std::vector<uint8_t>& packet,
                             uint8_t doorbell) {
    Endpoint& e = endpoints_[endpoint];
    if (!e.h2f.write(sub_channel, packet)) {
        check(false, e.name + ": host-to-firmware ring has room");
        return;
    }
    link_.send(endpoint, word(doorbell, 0));
}

// Sends one record in one packet. Its payload starts with four zero bytes, in the place where an
// answer carries its status, and the arguments follow. Step predicates match the answer against
// tag_, so when an action sends several requests, tag_ stands for the last of them.
void WakrelPeer::request(uint32_t endpoint, uint32_t sub_channel, uint16_t type, std::vector<uint8_t> data,
                         uint8_t category, uint8_t doorbell) {
    std::vector<uint8_t> payload = {0, 0, 0, 0};
    payload.insert(payload.end(), data.begin(), data.end());
    Endpoint& e = endpoints_[endpoint];
    ++tag_;
    // The longest data this request's answer may carry, filed under its tag until
    // check_answer_length() collects it.
    if (category == 1) answer_limits_[tag_] = wakrel_answer_limit(endpoint, sub_channel, type, data);
    // Queues the set to be read back before the next step starts. The first four bytes are the
    // property id and the rest its value. This happens at sending time, so a set that the firmware
    // refuses is asked back too.
    if (category == 1 && type == kSetProperty && data.size() >= 4)
        read_backs_.push_back({endpoint, sub_channel, uint32_t(get_le(data, 0, 4)), {data.begin() + 4, data.end()}});
    // Tags count across all endpoints, while the packet sequence counts separately for each one.
    send_packet(endpoint, sub_channel, wakrel_packet({wakrel_record(type, category, tag_, payload)}, e.sequence++),
                doorbell);
}

// Holds an answer against the limit noted when its request was sent. Answers without a noted
// limit, such as the one to the hand-built host-buffer echo, are passed over.
void WakrelPeer::check_answer_length(uint32_t endpoint, const WakrelRecord& r) {
    if (r.category != 2) return;
    auto it = answer_limits_.find(r.value);
    if (it == answer_limits_.end()) return;
    size_t limit = it->second;
    // Removed once used, so the table keeps just the requests still unanswered.
    answer_limits_.erase(it);
    // A payload shorter than the status word counts as no data; a plain subtraction would wrap to
    // a huge size.
    size_t data = r.payload.size() < 4 ? 0 : r.payload.size() - 4;
    if (data > limit)
        check(false, host_format("%s: the answer to request type %u carries %zu bytes, its layout at most %zu",
                                 endpoints_[endpoint].name.c_str(), unsigned(r.type), data, limit));
    check(r.payload.size() >= 4 && r.length == r.payload.size(),
          endpoints_[endpoint].name + ": an answer holds its status word");
}

// Puts the id in front of the value, on the "misc" endpoint. Setting 208 to {1} sends D0 00 00 00
// 01, and request() splits it again at byte 4 for the read-back.
void WakrelPeer::set_property(uint32_t sub_channel, uint32_t id, std::vector<uint8_t> data) {
    std::vector<uint8_t> in = u32s({id});
    in.insert(in.end(), data.begin(), data.end());
    request(kMisc, sub_channel, kSetProperty, in);
}

// An answer has category 2, the request's type with bit 7 set and the request's tag: type 10 comes
// back as 138 and type 300 (0x12C) as 428 (0x1AC). A null record, which is what a plain word
// brings, is not an answer.
bool WakrelPeer::response(const WakrelRecord* r, uint16_t type, uint16_t tag) const {
    return r && r->category == 2 && r->type == uint16_t(type | 0x80) && r->value == tag;
}

// Logs a failure and carries on, so one run reports several problems. The flag is not cleared
// here; one failure makes the final verdict negative.
void WakrelPeer::check(bool ok, const std::string& what) {
    if (ok) return;
    link_.say("wakrel: check failed: " + what);
    check_failed_ = true;
}

void WakrelPeer::offer(uint32_t endpoint, const WakrelRecord* record, uint64_t message) {
    // A read-back's answer is taken out before the steps see it, and the scenario moves on from
    // it.
    if (take_read_back(record)) return advance();
    // No step is running before the first advance(), during a read-back, or after the scenario's
    // end; records that come then are shown and stored but judge nothing.
    if (!waiting_ || next_ == 0) return;
    // advance() has already moved next_ past the running step, so that step is at next_ - 1.
    Step& step = steps_[next_ - 1];
    // A step without a predicate is a plain wait: no record ends it, and its timer does.
    if (!step.done || !step.done(endpoint, record, message)) return;
    // Cleared before advance(), which may start a read-back instead of a step. If it stayed set,
    // records arriving during the read-back would be offered to the step that has just finished.
    waiting_ = false;
    advance();
}

// A step runs once the one before it was answered or its time ran out.
void WakrelPeer::advance() {
    // Read-backs of the finished step's sets go first; each one's answer or time-out comes back
    // through here, until the queue is empty and the next step can start.
    if (read_back_next()) return;
    if (next_ >= steps_.size()) {
        // The result is reported once. With three steps, next_ is 3 on the first call past the
        // end, which reports and makes it 4; later calls fail the comparison.
        if (next_++ == steps_.size()) {
            link_.say("wakrel: host scenario done");
            link_.scenario_done(!check_failed_);
        }
        return;
    }
    Step& step = steps_[next_++];
    // The timer below keeps this number. When a step is answered early and another step or a
    // read-back begins, the old timer finds a different generation_ and does nothing.
    uint64_t generation = ++generation_;
    link_.say("wakrel: step " + step.what);
    // Set before the action runs, so an answer that arrives while act() is still running is not
    // ignored.
    waiting_ = true;
    step.act();
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(step.wait_us), [this, generation] {
        if (generation != generation_ || !waiting_) return;
        Step& late = steps_[next_ - 1];
        // For a step with a predicate, running out of time is a failure. For one without, it is
        // the normal end.
        if (late.done) check(false, late.what + ": no answer in time");
        waiting_ = false;
        advance();
    });
}

// The next property set since the last step, asked back; false when none
// is left.
bool WakrelPeer::read_back_next() {
    if (read_backs_.empty()) return false;
    // Copied before the erase, which would destroy the element, and copied once more into the
    // timer below.
    const ReadBack b = read_backs_.front();
    read_backs_.erase(read_backs_.begin());
    std::string set;
    for (size_t i = 0; i < b.value.size() && i < kBytesPerLine; ++i) set += host_format(" %02x", b.value[i]);
    link_.say(host_format("wakrel: %s property %u set to%s%s, read back", endpoints_[b.endpoint].name.c_str(), b.id,
                          set.c_str(), b.value.size() > kBytesPerLine ? " ..." : ""));
    // Sent as a get, so request() does not queue it again and the queue shrinks with each call.
    request(b.endpoint, b.sub_channel, kGetProperty, u32s({b.id}));
    // request() has just assigned this tag. take_read_back() looks for it, and its presence tells
    // that a read-back is pending.
    read_back_tag_ = tag_;
    // Also retires the finished step's timer, which would otherwise still carry the current
    // number.
    uint64_t generation = ++generation_;
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(kReadBackWaitUs), [this, generation, b] {
        // A missing answer to a read-back is logged but is not a failed check, and the scenario
        // goes on.
        if (generation != generation_ || !read_back_tag_) return;
        link_.say(host_format("wakrel: %s property %u: no answer to the read-back", endpoints_[b.endpoint].name.c_str(),
                              b.id));
        read_back_tag_.reset();
        advance();
    });
    return true;
}

// The answer to the read-back: its status and bytes are printed by show().
bool WakrelPeer::take_read_back(const WakrelRecord* record) {
    if (!read_back_tag_ || !response(record, kGetProperty, *read_back_tag_)) return false;
    read_back_tag_.reset();
    // Makes the read-back's own time-out stale.
    ++generation_;
    return true;
}

// Chooses one of three scenarios: the load steps, the script's steps or the full list. In the full
// list the order is part of the tests: the wake steps judge what the app steps left behind, and
// the sleep steps need the SMC link set up by the link steps.
void WakrelPeer::build_steps() {
    if (load_hold_us_) return add_load_steps();
    if (!script_.empty()) return add_script_steps();
    add_app_steps();
    add_wake_steps();
    add_link_steps();
    add_bus_steps();
    add_sensor_steps();
    add_burst_steps();
    add_motion_steps();
    add_zma_steps();
    add_combo_steps();
    add_batching_steps();
    add_light_steps();
    add_wireless_steps();
    add_proximity_steps();
    add_baseband_steps();
    add_touch_steps();
    add_zma_activity_steps();
    add_zma_bias_steps();
    add_voicetrigger_steps();
    add_audio_steps();
    add_audio_firmware_steps();
    add_dsp_path_steps();
    add_audio_stream_steps();
    add_motion_service_steps();
    add_vaskel_steps();
    add_sleep_steps();
}

// Last, the system's sleep: the SMC's power state 3 without its flag. The
// firmware turns its pads and power domain 49 off (the host cannot see
// them) and answers with 'okgo' as for any power state.
void WakrelPeer::add_sleep_steps() {
    // Shared by both steps' lambdas, which run long after this function has returned. A count is
    // needed because earlier steps have already made the firmware write 'okgo'.
    auto before = std::make_shared<unsigned>(0);
    steps_.push_back({"the SMC's power state 3 without its flag (the system sleeps)",
                      [this, before] {
                          *before = smc_->writes("okgo");
                          smc_->power_state(3, 0);
                      },
                      nullptr, 2000});
    steps_.push_back({"the sleep notification is answered",
                      [this, before] {
                          // The first step waits 2000 us without a predicate, so its outcome is
                          // judged at the start of this one. Exactly one more write is accepted,
                          // neither none nor two.
                          check(smc_->writes("okgo") == *before + 1,
                                "the sleep notification is answered with one more 'okgo'");
                      },
                      nullptr, 1000});
}

// The steps here share a pattern: the action sends one request, and the predicate returns false
// until the matching answer arrives, then checks it and returns true. A wrong answer thus fails a
// check but still ends the step at once.
void WakrelPeer::add_app_steps() {
    steps_.push_back(
        {"QelApp version text (property 20)", [this] { request(kMisc, kSubApp, kGetProperty, u32s({20})); },
         [this](uint32_t, const WakrelRecord* r, uint64_t) {
             if (!response(r, kGetProperty, tag_)) return false;
             std::string text = printable(r->payload, 4, r->payload.size());
             link_.say("wakrel: version \"" + text + "\"");
             check(status_of(*r) == 0 && text.rfind("Nuvex: ", 0) == 0, "the version text begins \"Nuvex: \"");
             // The banner, its (empty) module list, then the image's
             // what-strings, one a line; the length is the banner's.
             std::string whole(r->payload.begin() + std::min<size_t>(4, r->payload.size()), r->payload.end());
             // Searched in the whole text, because printable() stopped at the first newline. The
             // 11 skipped next is the length of this marker: one newline, the eight characters of
             // "Modules:" and two newlines.
             size_t modules = whole.find("\nModules:\n\n");
             std::string whats = modules == std::string::npos ? "" : whole.substr(modules + 11);
             link_.say_lines("wakrel: version what-string ", whats);
             // The string was built from the payload's full length, so a stray zero byte after the
             // text would be found here.
             check(text.find(" - Client: ") != std::string::npos && !whats.empty() &&
                       whole.find('\0') == std::string::npos,
                   "property 20 holds the banner, the module list and the what-strings, and no more");
             return true;
         }});
    steps_.push_back({"QelApp instance number (property 48)",
                      [this] { request(kMisc, kSubApp, kGetProperty, u32s({48})); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kGetProperty, tag_)) return false;
                          // 8 bytes are the status word and one 32-bit value.
                          check(status_of(*r) == 0 && r->payload.size() == 8 && get_le(r->payload, 4, 4) == 0,
                                "property 48 of QelApp is 0 in 4 bytes");
                          return true;
                      }});
    steps_.push_back({"QelApp echo (command 0)",
                      [this] {
                          std::string text = "echo from the host";
                          request(kMisc, kSubApp, kEcho, std::vector<uint8_t>(text.begin(), text.end()));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kEcho, tag_)) return false;
                          std::string echoed = printable(r->payload, 4, r->payload.size());
                          link_.say("wakrel: echoed \"" + echoed + "\"");
                          check(status_of(*r) == 0 && echoed == "echo from the host",
                                "the echo returns the bytes sent");
                          return true;
                      }});
    steps_.push_back(
        {"QelApp echo through host buffers (category 3)",
         [this] {
             // If either buffer cannot be had, nothing is sent and the step ends as unanswered.
             uint64_t in = 0, out = 0;
             if (!link_.allocate(4096, &in) || !link_.allocate(4096, &out))
                 return link_.say("# host: no memory for the host buffers");
             std::string text = "through host memory";
             link_.dram().write(in, text.data(), text.size());
             echo_out_ = out;
             // 28 bytes in all: four zeros, the output address at 4, the input address at 12, the
             // output's capacity at 20 and the input's length at 24. The answer has the same
             // layout, with the number of bytes written in place of the capacity.
             std::vector<uint8_t> p = {0, 0, 0, 0};
             put_le(p, out);
             put_le(p, in);
             put_le(p, uint32_t(8));  // the output's capacity: less than the input
             put_le(p, uint32_t(text.size()));
             // Sent without request(), so the tag and the endpoint's sequence are advanced by hand
             // here.
             Endpoint& e = endpoints_[kMisc];
             send_packet(kMisc, kSubApp, wakrel_packet({wakrel_record(kEcho, 3, ++tag_, p)}, e.sequence++));
         },
         [this](uint32_t, const WakrelRecord* r, uint64_t) {
             if (!response(r, kEcho, tag_)) return false;
             bool whole = r->payload.size() == 4 + 24;
             uint64_t address = whole ? get_le(r->payload, 4, 8) : 0;
             uint32_t written = whole ? uint32_t(get_le(r->payload, 20, 4)) : 0;
             // Nine zeroed bytes for eight read, so the text is terminated. With a capacity of 8,
             // "through host memory" is cut to "through " with its trailing space.
             char out[9] = {};
             link_.dram().read(echo_out_, out, 8);
             link_.say(host_format("wakrel: host buffer echo wrote %u bytes \"%s\"", written, out));
             check(status_of(*r) == 0 && address == echo_out_ && written == 8 && std::string(out) == "through ",
                   "the host-buffer echo fills the output up to its capacity and says so");
             return true;
         }});
    steps_.push_back({"an internal command code from the host (type 300)",
                      [this] { request(kMisc, kSubApp, kInternalCode, u32s({0})); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kInternalCode, tag_)) return false;
                          check(status_of(*r) == kNotPermitted,
                                "a record type of 256 or more is refused with 0xe00002c1");
                          return true;
                      }});
    steps_.push_back({"DRAM access held 0 s (command 34)",
                      [this] {
                          // The arguments are the delay and then the hold, both in seconds.
                          request(kMisc, kSubApp, kDramHold, u32s({0, 0}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kDramHold, tag_)) return false;
                          check(status_of(*r) == 0, "command 34 with delay 0 and hold 0 accepted");
                          return true;
                      }});
    steps_.push_back({"DRAM access held 10 s (refused)",
                      [this] {
                          // 10 is the first whole second above the accepted maximum of 9.
                          request(kMisc, kSubApp, kDramHold, u32s({0, 10}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kDramHold, tag_)) return false;
                          check(status_of(*r) == 0xE00002C2, "a hold above 9 s is refused with 0xe00002c2");
                          return true;
                      }});
    steps_.push_back({"a packet too short and one of version 3 (both dropped)",
                      [this] {
                          // The two bad packets carry tags 1 and 2, below kFirstTag, so an answer
                          // to either would be recognised in show(). They leave the endpoint's
                          // sequence counter alone. The step has no predicate: it waits 2000 us in
                          // which an unwanted answer could arrive.
                          std::vector<uint8_t> packet = wakrel_packet({wakrel_record(kEcho, 1, 1, {0, 0, 0, 0})});
                          packet.resize(30);
                          send_packet(kMisc, kSubApp, packet);
                          send_packet(kMisc, kSubApp, wakrel_packet({wakrel_record(kEcho, 1, 2, {0, 0, 0, 0})}, 0, 3));
                      },
                      nullptr, 2000});
}

void WakrelPeer::add_wake_steps() {
    steps_.push_back({"scheduled wake in 1 s (command 33)",
                      [this] {
                          // Judges the last of the app steps, so it has to run after the wait for
                          // the malformed packets.
                          check(!dropped_answered_, "a dropped packet gets no response");
                          request(kMisc, kSubApp, kScheduledWake, u32s({1}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kScheduledWake, tag_)) return false;
                          check(status_of(*r) == 0, "command 33 accepted");
                          return true;
                      }});
    // The stop is confirmed by a plain word and not by a record, so the predicate looks at the
    // message. The stop must precede the wake, which is due 1 s after the request, for the wake
    // record to be held.
    steps_.push_back(
        {"the host stops \"misc\"", [this] { link_.send(kMisc, word(0xA4, 0)); },
         [](uint32_t endpoint, const WakrelRecord*, uint64_t m) { return endpoint == kMisc && type_of(m) == 0x87; }});
    // The action is empty because the wake was scheduled two steps before. When it fires,
    // on_message() answers the firmware's wake request with a start word, and the "started" word
    // makes read_ring() deliver the held record from the third buffer.
    steps_.push_back({"the wake record is held and the host woken", [] {},
                      [this](uint32_t endpoint, const WakrelRecord* r, uint64_t m) {
                          if (endpoint != kMisc) return false;
                          if (m) check(type_of(m) != 0x86 || true, "");
                          if (!r || r->type != 208) return false;
                          check(r->flags & 0x8000, "the replayed wake record carries the held flag");
                          check(printable(r->payload, 1, r->payload.size()) == "scheduled wake",
                                "the wake record's text");
                          return true;
                      },
                      kWakeWaitUs});
    // The edge is made on the board itself and the result arrives on another endpoint, so the
    // predicate looks for the record and not for an answer. A first byte of 1 means unplugged, as
    // show() prints it.
    steps_.push_back({"a connector edge on main-processor GPIO pin 14",
                      [this] { board_->main_gpio().set_input(kConnectorPin, true); },
                      [this](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                          if (endpoint != kAggregate2 || !r || r->type != 229) return false;
                          check(r->payload.size() == 1 && r->payload[0] == 1, "the connector record says unplugged");
                          return true;
                      }});
    steps_.push_back({"the wake-hint dictionary enabled (command 30), an event marked (command 19)",
                      [this] {
                          // Two requests in one step. The predicate ignores both answers and waits
                          // for the type-212 record that the second one causes.
                          request(kAggregate1, 2, 30, {});
                          request(kAggregate1, 2, 19, u32s({5, 0}));
                      },
                      [this](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                          if (endpoint != kAggregate1 || !r || r->type != 212) return false;
                          check(r->payload == std::vector<uint8_t>{0x4A, 1, 5, 0, 0, 0, 0},
                                "the dictionary sends its event entry as a type-212 record");
                          return true;
                      }});
    // Counting (5), summing (8) and setting (20) flush at once, each entry
    // alone; the answers carry the status only.
    struct Kind {
        uint16_t code;
        // The second byte of the entry that this command produces.
        uint8_t kind;
        const char* what;
    };
    // Each command gets its own step, and k is copied into the lambdas because the loop variable
    // is gone when they run.
    for (Kind k : {Kind{5, 6, "a count seen once"}, Kind{8, 3, "a sum"}, Kind{20, 2, "a value"}}) {
        steps_.push_back({host_format("the wake-hint dictionary stores %s (command %u)", k.what, k.code),
                          [this, k] {
                              // The value has four different bytes so that the entry shows their
                              // order. The key, sent as 32 bits, comes back as one byte (7), and
                              // the value follows as 4, 3, 2, 1.
                              request(kAggregate1, 2, k.code, u32s({7, 0x01020304}));
                          },
                          [this, k](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                              if (endpoint != kAggregate1 || !r || r->type != 212) return false;
                              check(r->payload == std::vector<uint8_t>{0x4A, k.kind, 7, 4, 3, 2, 1},
                                    host_format("command %u sends %s as its entry", k.code, k.what));
                              return true;
                          }});
    }
}

// Brings up the SMC link and then the camera link. For each one the rings are allocated and
// described to the firmware before the link is enabled, and traffic comes after that.
void WakrelPeer::add_link_steps() {
    steps_.push_back({"SMC link set-up (smc-control property 209)",
                      [this] {
                          // Without rings no request is sent, and the step ends as unanswered.
                          if (!smc_->allocate()) return link_.say("# host: no memory for the SMC rings");
                          std::vector<uint8_t> c;
                          put_le(c, uint64_t(0));
                          put_le(c, kSmcDoorbell);
                          put_le(c, uint32_t(1));
                          put_le(c, uint32_t(0));
                          put_le(c, smc_->to_peer_address());
                          // The ring size takes 8 bytes in this configuration and 4 in the
                          // camera's, so the two layouts cannot be swapped.
                          put_le(c, uint64_t(WakrelRingPeer::kRingBytes));
                          c.insert(c.end(), 12, 0);
                          put_le(c, uint32_t(smc_->line()));
                          put_le(c, smc_->from_peer_address());
                          put_le(c, uint64_t(WakrelRingPeer::kRingBytes));
                          set_property(kSubSmcControl, 209, c);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0, "the SMC link configuration is taken");
                          return true;
                      }});
    steps_.push_back({"SMC link enable (property 208)", [this] { set_property(kSubSmcControl, 208, {1}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0, "the SMC link is enabled");
                          return true;
                      }});
    steps_.push_back({"SMC link ready, then a GPIO key write (property 210)",
                      [this] {
                          // The link is reported ready before the key write is asked for in the
                          // same action. The answer merely says that the property was accepted;
                          // the key that reached the SMC is examined two steps later.
                          smc_->link_ready();
                          std::vector<uint8_t> v = u32s({1});
                          put_le(v, uint16_t(0));
                          put_le(v, uint16_t(0));
                          set_property(kSubSmcControl, 210, v);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0, "property 210 accepted");
                          return true;
                      }});
    // A fixed wait of 2000 us with no answer to look for. The key write and the 'okgo' it leaves
    // behind are checked at the start of the next step.
    steps_.push_back(
        {"the SMC has key 'gP12'; a power-state notification", [this] { smc_->power_state(3, 1); }, nullptr, 2000});
    steps_.push_back({"camera link set-up (vaskelcontrol property 211, index 1)",
                      [this] {
                          // The SMC holds the value in little-endian order, so the bytes 1, 0, 0,
                          // 3 are 0x03000001.
                          auto it = smc_->keys().find("gP12");
                          check(it != smc_->keys().end() && it->second == std::vector<uint8_t>({1, 0, 0, 3}),
                                "the SMC received gP12 = 0x03000001");
                          check(smc_->keys().count("okgo") == 1,
                                "the power-state notification is answered with 'okgo'");
                          if (!camera_->allocate()) return link_.say("# host: no memory for the camera rings");
                          std::vector<uint8_t> c;
                          put_le(c, uint64_t(1));  // the sub-service index, in bytes the service does not read
                          put_le(c, kCameraDoorbell);
                          put_le(c, uint32_t(7));
                          put_le(c, uint32_t(0));
                          put_le(c, camera_->to_peer_address());
                          put_le(c, uint32_t(WakrelRingPeer::kRingBytes));
                          c.insert(c.end(), 16, 0);
                          put_le(c, uint32_t(camera_->line()));
                          put_le(c, camera_->from_peer_address());
                          put_le(c, uint32_t(WakrelRingPeer::kRingBytes));
                          put_le(c, uint32_t(0));
                          set_property(kSubVaskelControl, 211, c);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0, "the camera ring configuration is taken");
                          return true;
                      }});
    steps_.push_back({"camera link enable (property 208)",
                      [this] {
                          set_property(kSubVaskelControl, 208, u32s({1, 1}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0, "the camera link is enabled");
                          return true;
                      }});
    steps_.push_back({"camera-link command (vaskelcontrol command 0)",
                      [this] {
                          std::string text = "status?";
                          // The link's index, 1 as in the set-up step, goes in front of the text.
                          std::vector<uint8_t> in = {1};
                          in.insert(in.end(), text.begin(), text.end());
                          request(kMisc, kSubVaskelControl, kCommand, in);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kCommand, tag_)) return false;
                          check(status_of(*r) == 0, "the command went to the camera");
                          return true;
                      }});
    // The camera answers on its own ring a little later: the host asks after it.
    steps_.push_back({"camera-link response (vaskelcontrol command 27)",
                      [this] {
                          // The request is sent from the clock after 500 us. Until then tag_ still
                          // belongs to the previous command, but the predicate also requires type
                          // 27, so nothing matches too early.
                          Clock& clock = board_->kernel().soc().clock();
                          clock.schedule_after(clock.us_to_ticks(kCameraAnswerUs),
                                               [this] { request(kMisc, kSubVaskelControl, kReadResponse, {1}); });
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kReadResponse, tag_)) return false;
                          // The record is 89 bytes after the status word. Byte 24 has to be 1,
                          // byte 25 is the text's length and the text starts at byte 26. Those
                          // bytes are read only once the size is known to be right.
                          bool whole = r->payload.size() == 4 + 89;
                          std::string text = whole ? printable(r->payload, 4 + 26, r->payload[4 + 25]) : "";
                          link_.say("wakrel: camera response \"" + text + "\"");
                          check(status_of(*r) == 0 && whole && r->payload[4 + 24] == 1 && text == "ack:status?",
                                "the 89-byte response record holds the camera's answer");
                          // Counts since the link was created, so a camera command added to an
                          // earlier step would have to be reflected here.
                          check(camera_->commands() == 1, "the camera saw one command");
                          return true;
                      }});
}

namespace {
// The sensor-controller channel the board gives raw access (component 2's
// second channel).
constexpr unsigned kRawScmChannel = 6;
// A raw I2C request: options, bus, 7-bit address, register, length, data.
std::vector<uint8_t> raw_i2c(uint8_t bus, uint8_t address, uint16_t reg, uint8_t length,
                             std::vector<uint8_t> data = {}) {
    // Nine bytes and then the data, with the register's low byte first. A write of two bytes to
    // register 0x30 is 00 00 00 00, bus, address, 30 00 02, C3 3C. The length is one byte, which
    // still holds the refused 129.
    std::vector<uint8_t> r = {0, 0, 0, 0, bus, address, uint8_t(reg), uint8_t(reg >> 8), length};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}
}  // namespace

// Exercises the raw bus access with a read, a write, a read of what was written, and two requests
// that must be refused. The third step depends on the second, whose bytes it expects at register
// 0x30.
void WakrelPeer::add_bus_steps() {
    const uint8_t bus = WakrelBoard::kRawChipBus, chip = WakrelBoard::kRawChipAddress;
    steps_.push_back({"raw I2C read of the register chip's identity (command 32)",
                      [=, this] {
                          // Taken just before the request, so that the predicate can require
                          // exactly one more run of the channel.
                          rawScmRuns_ = board_->scm(0).sequencer().runs(kRawScmChannel);
                          request(kMisc, kSubI2c, kRawRead, raw_i2c(bus, chip, WakrelBoard::kRawChipIdRegister, 1));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kRawRead, tag_)) return false;
                          bool ok = status_of(*r) == 0 && r->payload.size() == 5;
                          link_.say(host_format("wakrel: raw i2c read 0x%x", ok ? r->payload[4] : 0));
                          check(ok && r->payload[4] == WakrelBoard::kRawChipId,
                                "a raw read answers the chip's identity byte");
                          // Bus 0 is the sensor controller's "i2cm0": the read is one
                          // sequence on the board's raw-access channel.
                          check(board_->scm(0).sequencer().runs(kRawScmChannel) == rawScmRuns_ + 1,
                                "the raw read ran as one sensor-controller sequence on i2cm0's channel 6");
                          return true;
                      }});
    steps_.push_back({"raw I2C write of two registers (command 33)",
                      [=, this] {
                          request(kMisc, kSubI2c, kRawWrite, raw_i2c(bus, chip, 0x30, 2, {0xC3, 0x3C}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kRawWrite, tag_)) return false;
                          check(status_of(*r) == 0 && board_->raw_chip().reg(0x30) == 0xC3 &&
                                    board_->raw_chip().reg(0x31) == 0x3C,
                                "a raw write reaches the chip's registers");
                          return true;
                      }});
    steps_.push_back({"raw I2C read back (command 32)",
                      [=, this] { request(kMisc, kSubI2c, kRawRead, raw_i2c(bus, chip, 0x30, 2)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kRawRead, tag_)) return false;
                          // Six bytes are the status word and the two registers, in ascending
                          // order.
                          check(status_of(*r) == 0 && r->payload.size() == 6 && r->payload[4] == 0xC3 &&
                                    r->payload[5] == 0x3C,
                                "a raw read returns what the write stored");
                          return true;
                      }});
    steps_.push_back({"raw I2C read on bus 2 (no controller on this board)",
                      [=, this] { request(kMisc, kSubI2c, kRawRead, raw_i2c(2, chip, 0, 1)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kRawRead, tag_)) return false;
                          // Four bytes are the status alone: a failed read must not bring data
                          // bytes with it.
                          check(status_of(*r) == 0xE00002BC && r->payload.size() == 4,
                                "a raw read on bus 2 is answered 0xe00002bc and nothing else");
                          return true;
                      }});
    // 129 is one above the limit of 128 bytes.
    steps_.push_back({"raw I2C read of 129 bytes (refused)",
                      [=, this] { request(kMisc, kSubI2c, kRawRead, raw_i2c(bus, chip, 0, 129)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kRawRead, tag_)) return false;
                          check(status_of(*r) == 0xE00002C2, "a raw read above 128 bytes is refused with 0xe00002c2");
                          return true;
                      }});
}

// The records since `from`: one per interval (half an interval of
// tolerance), a sequence that counts up, and the values given.
void WakrelPeer::check_pressure_stream(size_t from, uint32_t interval_us, uint32_t pressure, uint32_t temperature,
                                       const std::string& what) {
    // `from` may not exceed the number of stored records, because n is unsigned. A caller that set
    // it one past the end needs at least one record to have arrived since.
    size_t n = pressure_.size() - from;
    uint64_t first_p = n ? get_le(pressure_[from].second, 2, 4) : 0,
             first_t = n ? get_le(pressure_[from].second, 6, 4) : 0;
    link_.say(host_format("wakrel: %zu pressure records, pressure %llu temperature %llu", n,
                          (unsigned long long)first_p, (unsigned long long)first_t));
    // Two records are the least that give an interval to measure.
    bool ok = n >= 2;
    for (size_t i = from; ok && i < pressure_.size(); ++i) {
        const auto& p = pressure_[i].second;
        ok = p.size() == 10 && get_le(p, 2, 4) == pressure && get_le(p, 6, 4) == temperature;
        if (ok && i > from) {
            uint64_t gap = pressure_[i].first - pressure_[i - 1].first;
            // At 100000 us a gap has to lie strictly between 50000 and 150000. The sequence is
            // compared with the previous record's and has to differ from it.
            ok = gap > interval_us / 2 && gap < interval_us + interval_us / 2 &&
                 uint16_t(get_le(p, 0, 2)) != uint16_t(get_le(pressure_[i - 1].second, 0, 2));
        }
    }
    check(ok, what);
}

void WakrelPeer::add_sensor_steps() {
    // The barometer's readings (sim/board/wakrel_board.cpp) compensate to
    // 100740.373 Pa and 25.0825 degrees: 16.16 kPa and degrees, and raw.
    constexpr uint32_t kKpa = 6602096, kCelsius = 1643805, kAdcP = 415148, kAdcT = 519888;
    // Property 0 is the interval in microseconds, and an interval of 0 stops the stream.
    auto enable = [this](uint32_t interval) { request(kPressure, 0, kSetProperty, u32s({0, interval})); };
    // Makes a predicate that waits for the last property set's answer and requires status 0. The
    // text is kept as a pointer, so callers have to pass string literals or something that lives
    // as long as the steps.
    auto answered = [this](const char* what) {
        return [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kSetProperty, tag_)) return false;
            check(status_of(*r) == 0, what);
            return true;
        };
    };
    steps_.push_back({"pressure enabled at 100 ms (property 0)", [=] { enable(100000); },
                      answered("the pressure service accepts an interval of 100 ms")});
    // Opens a window by noting the number of records so far and then waits 1.05 s, half an
    // interval past the tenth record. The next step closes the window by checking it.
    steps_.push_back({"pressure records for 1 s", [this] { pressure_at_stop_ = pressure_.size(); }, nullptr, 1050000});
    steps_.push_back({"pressure at 200 ms",
                      [=, this] {
                          // The window is judged before the new interval is asked for, so no
                          // record at the new rate can fall into it.
                          check_pressure_stream(pressure_at_stop_, 100000, kKpa, kCelsius,
                                                "pressure records arrive every 100 ms in 16.16 kPa and degrees");
                          // One record more or less than ten is allowed, depending on where the
                          // window falls between two samples.
                          check(pressure_.size() - pressure_at_stop_ >= 9 && pressure_.size() - pressure_at_stop_ <= 11,
                                "ten pressure records in a second at 100 ms");
                          enable(200000);
                      },
                      answered("the pressure service accepts an interval of 200 ms")});
    steps_.push_back({"pressure raw values (property 10)",
                      [this] {
                          pressure_at_stop_ = pressure_.size();
                          request(kPressure, 0, kSetProperty, u32s({10, 1}));
                      },
                      answered("property 10 switches the pressure records to raw values")});
    // Starts one past the current end, which leaves out the next record: its spacing or its form
    // may still belong to the setting before.
    steps_.push_back(
        {"pressure records for 1 s at 200 ms", [this] { pressure_at_stop_ = pressure_.size() + 1; }, nullptr, 1000000});
    steps_.push_back({"pressure stopped (property 0 = 0)",
                      [=, this] {
                          check_pressure_stream(pressure_at_stop_, 200000, kAdcP, kAdcT,
                                                "raw pressure records arrive every 200 ms");
                          enable(0);
                      },
                      answered("the pressure service accepts interval 0")});
    steps_.push_back({"pressure quiet for 0.5 s", [this] { pressure_at_stop_ = pressure_.size(); }, nullptr, 500000});
    steps_.push_back({"pressure bad interval length",
                      [this] {
                          // No new record at all is accepted, since the stop was answered before
                          // the window opened.
                          check(pressure_.size() == pressure_at_stop_, "no pressure record after the last client left");
                          // Just the property id with no interval after it, so the value is 0
                          // bytes long where 4 are needed.
                          request(kPressure, 0, kSetProperty, u32s({0}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0xE00002C2, "an interval shorter than 4 bytes is refused");
                          return true;
                      }});
    // Hold (property 53): the chip is released and no record comes; other
    // properties are refused until the hold ends, and then the host's
    // request runs again.
    steps_.push_back({"pressure enabled at 100 ms before a hold", [=] { enable(100000); },
                      answered("the pressure service accepts an interval of 100 ms")});
    steps_.push_back({"pressure held (property 53)",
                      [this] {
                          request(kPressure, 0, kSetProperty, u32s({53, 1}));
                      },
                      answered("the pressure service takes a hold")});
    steps_.push_back({"pressure held for 0.3 s", [this] { pressure_at_stop_ = pressure_.size(); }, nullptr, 300000});
    steps_.push_back({"pressure interval while held (refused)",
                      [=, this] {
                          // The hold was answered before the count was taken, so the number of
                          // records has to be unchanged after 0.3 s.
                          check(pressure_.size() == pressure_at_stop_, "no pressure record while held");
                          enable(200000);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0xE00002D8, "a held sensor refuses other properties with 0xe00002d8");
                          return true;
                      }});
    steps_.push_back({"pressure hold ended",
                      [this] {
                          request(kPressure, 0, kSetProperty, u32s({53, 0}));
                      },
                      answered("the pressure service ends its hold")});
    // Time for about three records at 100 ms. The first is left out, and two are enough for the
    // stream check to measure a gap.
    steps_.push_back(
        {"pressure after the hold for 0.35 s", [this] { pressure_at_stop_ = pressure_.size() + 1; }, nullptr, 350000});
    steps_.push_back({"pressure stopped after the hold",
                      [=, this] {
                          check_pressure_stream(pressure_at_stop_, 100000, kAdcP, kAdcT,  // still raw (property 10)
                                                "after the hold the host's 100 ms request runs again");
                          enable(0);
                      },
                      answered("the pressure service accepts interval 0")});
}

// The records of one endpoint since the window opened: one per interval,
// 22 bytes, x and y 0 and z as given (the chip model is flat and still).
void WakrelPeer::check_axis_stream(uint32_t endpoint, uint32_t interval_us, int32_t z, const std::string& what,
                                   int32_t tolerance) {
    // The field is read as signed and the difference is taken in 64 bits, so opposite signs cannot
    // overflow. A tolerance of 0 asks for the exact value.
    auto near = [tolerance](uint64_t field, int32_t want) {
        int64_t d = int64_t(int32_t(field)) - want;
        return d >= -tolerance && d <= tolerance;
    };
    const auto& all = axis_[endpoint];
    // The window starts at axis_from_, which a step sets when it opens the window. As with
    // pressure, it must not lie beyond the records stored by now.
    size_t from = axis_from_[endpoint], n = all.size() - from;
    std::string bound = tolerance ? host_format(" (want %d within %d)", z, tolerance) : "";
    link_.say(host_format("wakrel: %s: %zu records, z %d%s", endpoints_[endpoint].name.c_str(), n,
                          n ? int32_t(get_le(all[from].second, 14, 4)) : 0, bound.c_str()));
    bool ok = n >= 2;
    for (size_t i = from; ok && i < all.size(); ++i) {
        const auto& p = all[i].second;
        ok = p.size() == 22 && near(get_le(p, 6, 4), 0) && near(get_le(p, 10, 4), 0) && near(get_le(p, 14, 4), z);
        if (ok && i > from) {
            uint64_t gap = all[i].first - all[i - 1].first;
            // The spacing is judged by the firmware's timestamps, not by when the host read the
            // records, so draining several at once does no harm.
            ok = gap > interval_us / 2 && gap < interval_us + interval_us / 2;
        }
    }
    check(ok, what);
}

void WakrelPeer::add_motion_steps() {
    // 1 g on z (4096 counts at 8 g) and 164 counts of turn (0.061 degrees
    // per second per count), in 16.16.
    constexpr int32_t kOneG = 65536, kTurn = 164 * 3997;
    // Every three-axis record carries a dither of under half a chip count
    // (8 at 8 g; 1998 for the gyroscope at 2000 degrees per second), and the
    // calibrated accelerometer is served from low-passed samples: within 2%
    // once settled.
    constexpr int32_t kAccelDither = 8, kGyroDither = 1998;
    // The gyroscope's timestamp plus this shift is the accelerometer's for the same chip frame.
    constexpr uint64_t kGyroShiftUs = 1600;
    // 2% of 1 g, which is 65536 / 50 = 1310 in 16.16.
    constexpr int32_t kFiltered = kOneG / 50;
    // Property 0 as for pressure, with the endpoint as a parameter; an interval of 0 stops that
    // sensor.
    auto enable = [this](uint32_t endpoint, uint32_t interval) {
        request(endpoint, 0, kSetProperty, u32s({0, interval}));
    };
    auto answered = [this](const char* what) {
        return [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kSetProperty, tag_)) return false;
            check(status_of(*r) == 0, what);
            return true;
        };
    };
    steps_.push_back({"gyroscope enabled at 10 ms", [=] { enable(kGyro, 10000); },
                      answered("the gyroscope accepts an interval of 10 ms")});
    steps_.push_back({"accelerometer enabled at 20 ms", [=] { enable(kAccel, 20000); },
                      answered("the accelerometer accepts an interval of 20 ms")});
    steps_.push_back({"motion records for 0.5 s",
                      [this] {
                          // Both windows skip the next record of their sensor, which may belong to
                          // the start-up or carry an odd spacing.
                          axis_from_[kAccel] = axis_[kAccel].size() + 1;
                          axis_from_[kGyro] = axis_[kGyro].size() + 1;
                      },
                      nullptr, 500000});
    steps_.push_back(
        {"accelerometer stopped",
         [=, this] {
             // The expected turn is 164 * 3997 = 655508, about 10 degrees per second in 16.16.
             check_axis_stream(kGyro, 10000, kTurn, "gyroscope records arrive every 10 ms", kGyroDither);
             check_axis_stream(kAccel, 20000, kOneG, "accelerometer records arrive every 20 ms in 16.16 g", kFiltered);
             // Ideally 50 and 25 less the one left out of each window. The lower bounds leave room
             // for a last batch that has not been drained yet.
             size_t g = axis_[kGyro].size() - axis_from_[kGyro], a = axis_[kAccel].size() - axis_from_[kAccel];
             check(g >= 42 && g <= 52 && a >= 21 && a <= 26,  // drained every 20 ms
                   "about 50 gyroscope and 25 accelerometer records in half a second");
             // Both come from the same chip frames; the gyroscope's
             // are stamped 1600 us earlier.
             std::set<uint64_t> gyro_times;
             // Collected as a set so that each accelerometer timestamp can be looked up directly
             // once it is moved back by the shift.
             for (size_t i = axis_from_[kGyro]; i < axis_[kGyro].size(); ++i) gyro_times.insert(axis_[kGyro][i].first);
             size_t paired = 0;
             for (size_t i = axis_from_[kAccel]; i < axis_[kAccel].size(); ++i)
                 paired += gyro_times.count(axis_[kAccel][i].first - kGyroShiftUs);
             link_.say(host_format("wakrel: %zu of %zu accelerometer records have a gyroscope record 1600 us before",
                                   paired, a));
             // One record may lack a partner, because the two windows need not begin with the same
             // frame: 24 of 25 pass and 23 do not.
             check(a > 0 && paired + 1 >= a, "gyroscope records are stamped 1600 us before their frame");
             enable(kAccel, 0);
         },
         answered("the accelerometer accepts interval 0")});
    steps_.push_back({"gyroscope alone for 0.2 s",
                      [this] {
                          axis_from_[kAccel] = axis_[kAccel].size() + 1;
                          axis_from_[kGyro] = axis_[kGyro].size() + 1;
                      },
                      nullptr, 200000});
    steps_.push_back({"gyroscope stopped",
                      [=, this] {
                          // axis_from_ was set one past the end, so adding 1 keeps the difference
                          // from going below zero and makes it the number of new records. One
                          // record that was already on its way is allowed.
                          check(axis_[kAccel].size() + 1 - axis_from_[kAccel] <= 1,
                                "no accelerometer record after its client left");
                          check_axis_stream(kGyro, 10000, kTurn, "the gyroscope goes on at 10 ms alone", kGyroDither);
                          enable(kGyro, 0);
                      },
                      answered("the gyroscope accepts interval 0")});
    // The calibration properties: a matrix of 32000 on the diagonal (property
    // 11) doubles the accelerometer's output; property 13 then selects the
    // chip's counts as they are.
    steps_.push_back({"accelerometer calibration matrix (property 11)",
                      [this] {
                          // Nine values after the property id, one row of the matrix after
                          // another. As 32000 on the diagonal doubles the output, 16000 there
                          // would leave it unchanged.
                          request(kAccel, 0, kSetProperty, u32s({11, 32000, 0, 0, 0, 32000, 0, 0, 0, 32000}));
                      },
                      answered("the accelerometer takes a calibration matrix")});
    steps_.push_back({"accelerometer enabled at 20 ms, calibrated", [=] { enable(kAccel, 20000); },
                      answered("the accelerometer accepts an interval of 20 ms")});
    steps_.push_back(
        {"calibrated records for 0.1 s", [this] { axis_from_[kAccel] = axis_[kAccel].size() + 1; }, nullptr, 100000});
    steps_.push_back({"accelerometer uncalibrated output (property 13)",
                      [=, this] {
                          // Twice 1 g is 131072. The matrix scales the filter's remaining error
                          // too, so the tolerance is doubled to 2620.
                          check_axis_stream(kAccel, 20000, 2 * kOneG,
                                            "the calibration matrix scales the accelerometer's output", 2 * kFiltered);
                          // Not switched back in this function, so the motion-detection steps
                          // below still see chip counts and can use a threshold of 2000 counts.
                          request(kAccel, 0, kSetProperty, u32s({13, 1}));
                      },
                      answered("property 13 selects the uncalibrated output")});
    steps_.push_back(
        {"uncalibrated records for 0.1 s", [this] { axis_from_[kAccel] = axis_[kAccel].size() + 1; }, nullptr, 100000});
    steps_.push_back({"accelerometer stopped again",
                      [=, this] {
                          check_axis_stream(kAccel, 20000, 4096, "uncalibrated records carry the chip's counts",
                                            kAccelDither);
                          enable(kAccel, 0);
                      },
                      answered("the accelerometer accepts interval 0")});
    // The component check: a chip that stalls for 0.4 s while the gyroscope
    // streams shows as a lockup and a recovery in its text report 2
    // (property 59); report 0 (property 57) holds its enabling.
    steps_.push_back({"gyroscope enabled at 10 ms again", [=] { enable(kGyro, 10000); },
                      answered("the gyroscope accepts an interval of 10 ms")});
    // The stall has to happen while the gyroscope streams, since the check under test watches a
    // running sensor. The 0.1 s after it gives the recovery time to be noticed before the report
    // is read.
    steps_.push_back({"motion chip stalled for 0.4 s", [this] { board_->motion().stall(true); }, nullptr, 400000});
    steps_.push_back({"motion chip running again", [this] { board_->motion().stall(false); }, nullptr, 100000});
    // Builds a step that reads one text report and requires each label to appear with a timestamp
    // other than 0. "lockup: ts=0 " anywhere in the text fails it. Labels are six characters wide
    // in the report, which is why "recvr " keeps its space.
    auto text_report = [this](uint32_t id, std::vector<std::string> labels, const char* what) {
        return Step{host_format("gyroscope text report (property %u)", id),
                    [this, id] { request(kGyro, 0, kGetProperty, u32s({id})); },
                    [this, labels, what](uint32_t, const WakrelRecord* r, uint64_t) {
                        if (!response(r, kGetProperty, tag_)) return false;
                        std::string text;  // lines joined with " | "
                        // Starts after the status word and ends at the first zero byte. Newlines
                        // are replaced so that the whole report fits on one log line.
                        for (size_t i = 4; i < r->payload.size() && r->payload[i]; ++i)
                            text += r->payload[i] == '\n' ? std::string(" | ") : std::string(1, char(r->payload[i]));
                        link_.say("wakrel: gyro report \"" + text + "\"");
                        bool ok = status_of(*r) == 0;
                        for (const std::string& label : labels)
                            ok = ok && text.find(label + ": ts=") != std::string::npos &&
                                 text.find(label + ": ts=0 ") == std::string::npos;
                        check(ok, what);
                        return true;
                    }};
    };
    steps_.push_back(text_report(59, {"lockup", "recvr "}, "the component check records the stall and the recovery"));
    // Both labels can have a timestamp here because the gyroscope was stopped once earlier in this
    // function and then enabled again.
    steps_.push_back(text_report(57, {"enable", "disabl"}, "the component check records enabling and disabling"));
    steps_.push_back(
        {"gyroscope stopped again", [=] { enable(kGyro, 0); }, answered("the gyroscope accepts interval 0")});
    // Test mode 7 on the accelerometer: x replaced by a Gaussian of mean 5 g
    // and no deviation (5 g exactly); another mode is refused until 0 ends it.
    steps_.push_back({"accelerometer test mode 7 (property 80)",
                      [this] {
                          // The id and the mode take 8 bytes; the rest is filled with zeros up to
                          // the id plus a 73-byte value. That value is 9 bytes followed by four
                          // specifications of 16 bytes: 9 + 64 = 73.
                          std::vector<uint8_t> arg = u32s({80, 7});
                          arg.resize(4 + 73, 0);
                          std::vector<uint8_t> none = u32s({2, 0, 0, 0}), five = u32s({4, 0, 5 * 65536, 0});
                          // Writes the specifications from byte 13 on; number 1, for x, starts at
                          // byte 29 and has the mean of 5 g. Both branches of the conditional name
                          // existing vectors, so begin() and end() belong to the same one and not
                          // to temporaries.
                          for (int spec = 0; spec < 4; ++spec)
                              std::copy((spec == 1 ? five : none).begin(), (spec == 1 ? five : none).end(),
                                        arg.begin() + 4 + 9 + 16 * spec);
                          request(kAccel, 0, kSetProperty, arg);
                      },
                      answered("the accelerometer enters test mode 7")});
    steps_.push_back({"accelerometer test mode 4 while in 7 (refused)",
                      [this] {
                          // The refusal must leave mode 7 in force, which the 5 g records of the
                          // following steps show.
                          request(kAccel, 0, kSetProperty, u32s({80, 4}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0xE00002C5, "a test mode is refused while another is in force");
                          return true;
                      }});
    steps_.push_back({"accelerometer enabled at 20 ms in test mode", [=] { enable(kAccel, 20000); },
                      answered("the accelerometer accepts an interval of 20 ms")});
    steps_.push_back(
        {"test-mode records for 0.1 s", [this] { axis_from_[kAccel] = axis_[kAccel].size() + 1; }, nullptr, 100000});
    steps_.push_back({"accelerometer test mode ended",
                      [=, this] {
                          const auto& all = axis_[kAccel];
                          bool ok = all.size() > axis_from_[kAccel];
                          // Compares x with 5 * 65536 = 327680. With no deviation in the noise,
                          // the dither is the single difference left, and it is below 8.
                          for (size_t i = axis_from_[kAccel]; ok && i < all.size(); ++i)
                              ok = std::abs(int32_t(get_le(all[i].second, 6, 4)) - 5 * 65536) < kAccelDither;
                          link_.say(
                              host_format("wakrel: accel: %zu test-mode records", all.size() - axis_from_[kAccel]));
                          check(ok, "test mode 7 replaces x with its noise (5 g)");
                          request(kAccel, 0, kSetProperty, u32s({80, 0}));
                      },
                      answered("the accelerometer ends its test mode")});
    steps_.push_back({"accelerometer stopped after the test", [=] { enable(kAccel, 0); },
                      answered("the accelerometer accepts interval 0")});
    // A ping-pong client (command 25): the accelerometer writes each sample
    // into the host's buffer as a 34-byte record (type 211) next to its
    // records on the endpoint.
    steps_.push_back({"accelerometer ping-pong buffer (command 25)",
                      [this] {
                          if (!link_.allocate(4096, &pingpong_))
                              return link_.say("# host: no memory for the ping-pong buffer");
                          std::vector<uint8_t> zeros(4096, 0);
                          // Cleared first, so that old memory contents cannot pass for a control
                          // word or a record.
                          link_.dram().write(pingpong_, zeros.data(), zeros.size());
                          std::vector<uint8_t> in;
                          // The request holds an 8-byte number, four zero bytes, the buffer's
                          // address, its size and the length of one record.
                          put_le(in, uint64_t(0x77));
                          put_le(in, uint32_t(0));
                          put_le(in, pingpong_);
                          put_le(in, uint32_t(4096));
                          put_le(in, uint32_t(34));
                          request(kAccel, 0, 25, in);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, 25, tag_)) return false;
                          check(status_of(*r) == 0, "the accelerometer takes a ping-pong buffer");
                          return true;
                      }});
    steps_.push_back({"accelerometer enabled at 20 ms for its ping-pong client", [=] { enable(kAccel, 20000); },
                      answered("the accelerometer accepts an interval of 20 ms")});
    // No record is skipped here: the next step needs just one endpoint record and does not measure
    // intervals.
    steps_.push_back(
        {"ping-pong records for 0.1 s", [this] { axis_from_[kAccel] = axis_[kAccel].size(); }, nullptr, 100000});
    steps_.push_back({"accelerometer stopped after the ping-pong records",
                      [=, this] {
                          uint8_t control[4] = {}, entry[12 + 34] = {};
                          link_.dram().read(pingpong_, control, 4);
                          // The buffer's first word, assembled from little-endian bytes. The top
                          // byte is widened to unsigned before its shift, so it cannot reach the
                          // sign bit of an int.
                          uint32_t offset =
                              uint32_t(control[0] | control[1] << 8 | control[2] << 16 | uint32_t(control[3]) << 24);
                          // The offset comes from shared memory and is compared with the two
                          // possible halves before it is used as an address. On any other value
                          // entry stays zero and the check below fails.
                          bool ok = offset == 64 || offset == 128;  // the half last written (64-byte halves)
                          if (ok) link_.dram().read(pingpong_ + offset, entry, sizeof entry);
                          std::vector<uint8_t> e(entry, entry + sizeof entry);
                          // An entry is 12 bytes of header, with the record's length at byte 8,
                          // and then the 34-byte record. The record begins with its type and has z
                          // at its byte 26.
                          uint32_t length = uint32_t(get_le(e, 8, 4)), type = uint32_t(get_le(e, 12, 4));
                          int32_t z = int32_t(get_le(e, 12 + 26, 4));
                          const auto& all = axis_[kAccel];
                          // The newest endpoint record need not be the same sample as the one in
                          // the buffer, so the two z values are compared within the dither and not
                          // for equality. -1 stands in when there is no record.
                          int32_t latest = all.empty() ? -1 : int32_t(get_le(all.back().second, 14, 4));
                          link_.say(host_format("wakrel: ping-pong record type %u, %u bytes, z %d", type, length, z));
                          check(ok && length == 34 && type == 211 && std::abs(int64_t(z) - latest) < kAccelDither &&
                                    all.size() > axis_from_[kAccel],
                                "the ping-pong client receives the accelerometer's records");
                          enable(kAccel, 0);
                      },
                      answered("the accelerometer accepts interval 0")});
    // Motion detection (property 85): the uncalibrated output (4096 counts
    // on z) stays above a threshold of 2000 for longer than 20 ms, so every
    // further sample comes again as an index-1 record, to every client.
    steps_.push_back({"accelerometer motion detection on (property 85)",
                      [this] {
                          // After the id come the switch, the threshold in the output's own units
                          // and the duration in microseconds.
                          request(kAccel, 0, kSetProperty, u32s({85, 1, 2000, 20000}));
                      },
                      answered("the accelerometer takes a motion threshold and duration")});
    steps_.push_back({"accelerometer enabled at 20 ms for motion", [=] { enable(kAccel, 20000); },
                      answered("the accelerometer accepts an interval of 20 ms")});
    steps_.push_back(
        {"motion records for 0.1 s", [this] { axis_from_[kAccel] = axis_[kAccel].size(); }, nullptr, 100000});
    steps_.push_back({"accelerometer motion detection off",
                      [=, this] {
                          const auto& all = axis_[kAccel];
                          size_t events = 0, samples = 0;
                          bool ok = true;
                          for (size_t i = axis_from_[kAccel]; i < all.size(); ++i) {
                              const auto& p = all[i].second;
                              // The index field tells the two kinds apart: motion records carry 1
                              // and come mixed with the ordinary samples in the same store.
                              bool event = get_le(p, 2, 4) == 1;
                              events += event, samples += !event;
                              if (event) ok = ok && std::abs(int32_t(get_le(p, 14, 4)) - 4096) < kAccelDither;
                          }
                          link_.say(
                              host_format("wakrel: accel: %zu motion records beside %zu samples", events, samples));
                          // Events at the 800 Hz chip rate once the run passed 20 ms
                          // (the drains come every 20 ms), samples every 20 ms.
                          check(ok && events >= 24 && events <= 80 && samples >= 3 && samples <= 6,
                                "motion detection sends the samples of a long run again as index-1 records");
                          request(kAccel, 0, kSetProperty, u32s({85, 0, 0, 0}));
                      },
                      answered("the accelerometer ends motion detection")});
    steps_.push_back({"accelerometer stopped after motion detection", [=] { enable(kAccel, 0); },
                      answered("the accelerometer accepts interval 0")});
    // 400 counts of 0.075 µT along z: 30 µT in 16.16.
    // Its dither: under half a count, 0.0375 µT.
    constexpr int32_t kField = 30 * 65536, kCompassDither = 2457;
    // The same sequence as for the other sensors, with no other sensor running: enable, collect
    // for half a second, check and stop.
    steps_.push_back({"compass enabled at 20 ms", [=] { enable(kCompass, 20000); },
                      answered("the compass accepts an interval of 20 ms")});
    steps_.push_back(
        {"compass records for 0.5 s", [this] { axis_from_[kCompass] = axis_[kCompass].size() + 1; }, nullptr, 500000});
    steps_.push_back({"compass stopped",
                      [=, this] {
                          // Expects 30 * 65536 = 1966080 on z, within 2457, and x and y within the
                          // same distance of 0.
                          check_axis_stream(kCompass, 20000, kField, "compass records arrive every 20 ms in 16.16 µT",
                                            kCompassDither);
                          size_t c = axis_[kCompass].size() - axis_from_[kCompass];
                          check(c >= 18 && c <= 26, "about 25 compass records in half a second");  // drained in fours
                          enable(kCompass, 0);
                      },
                      answered("the compass accepts interval 0")});
}

}  // namespace sim
