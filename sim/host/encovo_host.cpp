#include "sim/host/encovo_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <sstream>

#include "sim/board/encovo_board.h"
#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/framework_console.h"
#include "sim/host/encovo_wire.h"
#include "sim/host/host_link.h"

namespace sim {

using namespace fwire;
using namespace encwire;

namespace {

constexpr unsigned kBuild = 2;
// The host's places in its shared region (the encoder's boot block has no
// region words), as offsets into it.
constexpr uint64_t kBootBlock = 0x100;
constexpr uint64_t kTableArea = 0x10004;
constexpr uint64_t kAllocBase = 0x20000;
constexpr uint64_t kCommandArea = 0x40000, kCommandEnd = 0x200000;
constexpr uint64_t kDataArea = 0x200000, kDataEnd = EncovoHost::kSharedBytes;
// The buffers the firmware maps itself (outputs and the transcoders'
// buffers, which its completion copies, and the collocated pictures it
// joins) below the firmware's RAM and above its own address space (the
// image and its general space from 0, where host memory cannot be mapped
// at its own address), within the 256 MiB it maps; the pipe's own stores
// (reference and low-resolution pictures, auxiliary streams) above
// 256 MiB (the image's DRAM is 768 MiB), where a 1080p client's take
// about 160 MiB; the encodes' source frames between the firmware's RAM
// and 256 MiB: five outstanding 1080p sources fit, and three 4K sources.
// The encodes' slice-header buffers take the last 8 MiB below the
// firmware's RAM, a ring of their own. Each area leaves out the shared
// region where it lies.
constexpr uint64_t kFirmwareRam = 0x0C000000ull, kFirmwareRamEnd = 0x0D000000ull;
// The chip's DRAM as the coprocessors see it: the firmware maps no
// command's buffer past it.
constexpr uint64_t kCoprocessorDramEnd = 0x10000000ull;
constexpr uint64_t kHeaderArea = kFirmwareRam - 0x800000ull, kHeaderEnd = kFirmwareRam;
constexpr uint64_t kPictureArea = 0x04000000ull, kPictureEnd = kHeaderArea;
constexpr uint64_t kLargePictureArea = 0x10000000ull, kLargePictureEnd = 0x30000000ull;
constexpr uint64_t kSourceArea = kFirmwareRamEnd, kSourceEnd = kLargePictureArea;
static_assert(kPictureEnd <= kFirmwareRam && kSourceArea >= kFirmwareRamEnd);
// A driver keeps at most this many encodes of a client outstanding (the
// firmware has five command buffers per client).
constexpr uint32_t kOutstandingEncodes = 5;
constexpr uint32_t kRoom = 64;
constexpr uint32_t kBootArgWords = 8;

// What the host model sends (a CONFIG with room to spare).
constexpr uint32_t kConfigBytes = 64, kPlainBytes = kCmdHeaderBytes, kFlushBytes = 28, kCompleteBytes = kCompleteLeast;
constexpr uint32_t kEncodeBytes = kHevcEncodeLeast, kAvcInitBytes = kAvcInitLeast, kHevcInitBytes = kHevcInitLeast;
constexpr uint32_t kHeaderBufBytes = 4096;

const char* notification_name(uint32_t id) {
    static const char* const names[] = {"CORVO_CMD_CH_FRAMEDONE_TIMEOUT",
                                        "CORVO_CMD_CONFIG_DONE",
                                        "CORVO_CMD_START_DONE",
                                        "CORVO_CMD_RESET_DONE",
                                        "CORVO_CMD_INIT_DONE",
                                        "CORVO_CMD_ENCODE_DONE",
                                        "CORVO_CMD_FLUSH_DONE",
                                        "CORVO_CMD_STOP_DONE",
                                        "CORVO_CMD_COMPLETE_DONE",
                                        "CORVO_CMD_SLICE_DONE"};
    return id >= kFrameDoneTimeout && id <= kSliceDone ? names[id - kFrameDoneTimeout] : "UNKNOWN";
}

// The notification that answers each command id; none for RESET, POWERDOWN
// and ids that name no command.
std::optional<uint16_t> answer_of(uint16_t id) {
    switch (id) {
        case kConfig: return kConfigDone;
        case kStart: return kStartDone;
        case kAvcInit:
        case kHevcInit: return kInitDone;
        case kAvcEncode:
        case kHevcEncode: return kEncodeDone;
        case kFlush: return kFlushDone;
        case kStop: return kStopDone;
        case kComplete: return kCompleteDone;
        default: return std::nullopt;
    }
}

// The least length of each command's layout.
uint32_t least_length(uint16_t id) {
    switch (id) {
        case kConfig: return kConfigLeast;
        case kStart:
        case kReset:
        case kStop:
        case kPowerdown: return kCmdHeaderBytes;
        case kAvcInit: return kAvcInitBytes;
        case kHevcInit: return kHevcInitBytes;
        case kAvcEncode: return kAvcEncodeLeast;
        case kHevcEncode: return kEncodeBytes;
        case kFlush: return kFlushLeast;
        case kComplete: return kCompleteLeast;
        default: return 0;
    }
}

// The tunables of this chip: window offset, 64-bit, mask, value.
struct Tunable {
    uint32_t offset;
    bool wide;
    uint64_t mask, value;
};
constexpr Tunable kTunables[] = {
    {0x1851C18, true, 0x0000800000000000ull, 0},
    {0x1940020, true, 0x00F80000, 0x00780000},
    {0x1940120, true, 0x2EFF, 0x2B1},
    {0x1940130, true, 0x3FFF, 0x18},
    {0x1940138, true, 0x7FFF, 0x64},
    {0x1940140, true, 0x3FFF, 0x10},
    {0x1940148, true, 0x7FFF, 0x43},
    {0x1940150, true, 0x3FFF, 0x10},
    {0x1940158, true, 0x7FFF, 0x43},
    {0x1940160, true, 0x3FFF, 0x2F},
    {0x1940168, true, 0x7FFF, 0xC8},
    {0x1940170, true, 0x3FFF, 0x20},
    {0x1940178, true, 0x7FFF, 0x86},
    {0x1940180, true, 0x3FFF, 0x18},
    {0x1940188, true, 0x7FFF, 0x64},
    {0x1940190, true, 0x3FFF, 0x18},
    {0x1940198, true, 0x7FFF, 0x64},
    {0x19401A0, true, 0x3FFF, 0x2F},
    {0x19401A8, true, 0x7FFF, 0xC8},
    {0x1945010, true, 0xC, 0xC},
    {0x19500D0, true, 0x1, 0},
    {0x1C00040, false, 0xFF00, 0x400},
    {0x1C0080C, false, 0x60000001, 0x60000001},
};
constexpr uint32_t kTunablePreset = 0xFFFFFFFFu;

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

bool number(const std::string& s, uint64_t* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtoull(s.c_str(), &end, 0);
    return end && *end == 0;
}

uint32_t codec_of(const std::string& s, bool* ok) {
    uint64_t v = 0;
    *ok = true;
    if (s == "avc") return 0;
    if (s == "hevc") return 1;
    if (number(s, &v)) return static_cast<uint32_t>(v);
    *ok = false;
    return 0;
}

void put(std::vector<uint8_t>& m, uint32_t at, uint64_t v, unsigned bytes) {
    if (at + bytes <= m.size()) std::memcpy(&m[at], &v, bytes);
}

}  // namespace

EncovoHost::EncovoHost(KernelBoard& board, EncovoBoard& encoder, Options options)
    : board_(board),
      encoder_(encoder),
      options_(std::move(options)),
      layout_(table_of_build(kBuild)),
      entry_(layout_.wide ? kWideEntry : kNarrowEntry),
      ring_access_(board.soc().dram(), entry_),
      mailbox_(FrameworkMailbox::layout_of_build(kBuild),
               [&board](unsigned line, bool level) { board.intc().set_line(line, level); }) {
    ring_access_.set_region(shared_, kSharedBytes);
    mailbox_.on_register = [this](unsigned r, uint32_t v) { on_register(r, v); };
    mailbox_.on_doorbell = [this](uint32_t bits) { on_doorbell(bits); };
    mailbox_.attach(board_.soc().bus());
    // The tunable registers read all ones before the firmware writes them.
    for (const Tunable& t : kTunables) {
        encoder_.regs().poke(t.offset, kTunablePreset);
        if (t.wide) encoder_.regs().poke(t.offset + 4, kTunablePreset);
    }
    lines_ = options_.script.empty() ? builtin_scenario(options_) : options_.script;
    if (!options_.frames_file.empty()) {
        if (FILE* f = std::fopen(options_.frames_file.c_str(), "rb")) {
            for (int ch; (ch = std::fgetc(f)) != EOF;) frames_.push_back(static_cast<uint8_t>(ch));
            std::fclose(f);
        }
    }
    alloc_next_ = region_at(kAllocBase);
    area_next_ = region_at(kCommandArea);
    data_next_ = region_at(kDataArea);
    header_areas_ = clear_of_region({{kHeaderArea, kHeaderEnd}});
    picture_areas_ = clear_of_region({{kPictureArea, kPictureEnd}});
    store_areas_ = clear_of_region({{kLargePictureArea, kLargePictureEnd}});
    source_areas_ = clear_of_region({{kSourceArea, kSourceEnd}});
    picture_next_ = picture_areas_.empty() ? 0 : picture_areas_[0].start;
    store_next_ = store_areas_.empty() ? 0 : store_areas_[0].start;
    headers_next_ = header_areas_.empty() ? 0 : header_areas_[0].start;
    source_next_ = source_areas_.empty() ? 0 : source_areas_[0].start;
    // The host is known by the handshake word in register 0 at start.
    mailbox_.set_reg(0, kHandshakeWord);
}

EncovoHost::~EncovoHost() {
    if (started_ && !finished_) {
        for (const Command& c : posted_) wrong(host_format("\"%s\": never acknowledged", c.line.c_str()));
        for (const Command& c : waiting_) wrong(host_format("\"%s\": never answered", c.line.c_str()));
        const EncoderBlocks& b = encoder_.blocks();
        if (b.stalled_runs())
            say(host_format("encoder: %u pipe runs stalled (%s)", b.stalled_runs(), b.stall_reason().c_str()));
    }
    for (auto& [client, s] : streams_)
        if (s.file) std::fclose(s.file);
    for (auto& [key, s] : closing_)
        if (s.file) std::fclose(s.file);
    mailbox_.detach(board_.soc().bus());
}

void EncovoHost::console_attach(std::function<void(const std::string&)> print) { console_ = std::move(print); }
bool EncovoHost::console_command(const std::string& line) {
    return framework_console_command(mailbox_, line, console_);
}

void EncovoHost::say(const std::string& line) {
    if (board_.on_console_line) board_.on_console_line("host: " + line);
}
void EncovoHost::wrong(const std::string& line) {
    all_ok_ = false;
    ++wrongs_;
    say(line + " (WRONG)");
}

int EncovoHost::channel(const char* name) const {
    for (uint32_t i = 0; i < kChannelCount; ++i)
        if (std::strcmp(layout_.channels[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

// The firmware's shutdown leaves its word in register 0.
void EncovoHost::on_register(unsigned r, uint32_t v) {
    if (r == 0 && v == kShutdownWord && stage_ == 2) say(host_format("register 0: shutdown word 0x%08x", v));
}

void EncovoHost::on_doorbell(uint32_t bits) {
    if (console_) {
        console_(host_format("# doorbell 0x%x", bits));
        return;
    }
    if (stage_ != 2 && (bits & 1)) {
        doorbell_handshake();
        return;
    }
    if (stage_ != 2) return;
    FrameworkHostRings::for_each_rung(layout_, bits, [this](uint32_t i, uint32_t) {
        const std::string name = layout_.channels[i].name;
        if (name == "IO") check_io();
        else if (name == "TERMINAL") read_terminal();
        else if (name == "SHAREDMALLOC") serve_sharedmalloc();
        else if (name == "IO_T2H") answer_t2h();
    });
}

// Each step of the encoder's handshake is a doorbell of group 0 answered
// with the host's; 64-bit addresses travel in registers 0 (low) and 1.
void EncovoHost::doorbell_handshake() {
    const uint64_t answer = mailbox_.reg(0) | uint64_t{mailbox_.reg(1)} << 32;
    if ((stage_ == 10 || stage_ == 11) && answer == 0) {
        stage_ = 3;
        // No command can reach the firmware: the run has failed.
        wrong("handshake refused: no channel table, so no scenario ran");
        board_.scenario_done(false);
        return;
    }
    if (stage_ == 0) {
        say(host_format("handshake offered: channels %u, table area %u bytes", mailbox_.reg(0), mailbox_.reg(1)));
        // The firmware sees only the table area and the boot block of the
        // region: the host keeps the rest off memory that is not its to lend.
        const std::string why = region_problem();
        if (!why.empty())
            say(host_format("shared region 0x%llx+0x%llx %s: not offered", ull(shared_), ull(kSharedBytes),
                            why.c_str()));
        const uint64_t area = why.empty() ? region_at(kTableArea) : 0;
        mailbox_.set_reg(0, static_cast<uint32_t>(area));
        mailbox_.set_reg(1, static_cast<uint32_t>(area >> 32));
        mailbox_.set_reg(2, layout_.area_bytes);
        stage_ = 10;
        mailbox_.ring_firmware(0);
    } else if (stage_ == 10) {
        uint32_t w[kVeBootWords + kBootArgWords] = {};
        w[kVeBootTableLow] = static_cast<uint32_t>(region_at(kTableArea));
        w[kVeBootTableHigh] = static_cast<uint32_t>(region_at(kTableArea) >> 32);
        w[kVeBootPlatformId] = 0x4B39;
        w[kVeBootArgCount] = kBootArgWords;
        board_.soc().dram().write(region_at(kBootBlock), w, sizeof w);
        mailbox_.set_reg(0, static_cast<uint32_t>(region_at(kBootBlock)));
        mailbox_.set_reg(1, static_cast<uint32_t>(region_at(kBootBlock) >> 32));
        stage_ = 11;
        mailbox_.ring_firmware(0);
    } else if (stage_ == 11) {
        read_table();
    }
}

void EncovoHost::read_table() {
    stage_ = 2;
    table_ = mailbox_.reg(0) | uint64_t{mailbox_.reg(1)} << 32;
    for (uint32_t i = 0; i < kChannelCount; ++i) {
        uint64_t ring = 0;
        board_.soc().dram().read(table_ + i * kEntryBytes + kEntryRing, &ring, 8);
        rings_[i] = ring;
        if (layout_.channels[i].kind == kKindHostRequests)
            for (uint32_t k = 0; k < layout_.channels[i].depth; ++k)
                ring_access_.set_field(rings_[i] + k * kRingEntryBytes, entry_.address, kOwnerBit);
    }
    say(host_format("channel table at 0x%llx", ull(table_)));
    mailbox_.set_reg(kRegExtraHeap, kHandshakeWord);
    say("host ready");
}

void EncovoHost::read_terminal() {
    const int t = channel("TERMINAL");
    uint64_t kind = 0;
    std::string text;
    bool refused = false;
    while (ring_access_.take_text(rings_[t], layout_.channels[t].depth, &terminal_read_, &kind, &text, &refused)) {
        say(host_format("TERMINAL [%llu] %s", ull(kind), text.c_str()));
        if (!started_ && text.rfind("ORVO ready", 0) == 0) {
            started_ = true;
            check_tunables();
            // Nothing reads the register log after this: a long run keeps
            // no record of every access.
            encoder_.regs().keep_log(false);
            for (unsigned i = 0; i < board_.soc().cpu_count(); ++i) board_.soc().cpu(i).regs().keep_log(false);
            start_scenario();
        }
    }
}

void EncovoHost::serve_sharedmalloc() {
    const int s = channel("SHAREDMALLOC");
    const bool answered = ring_access_.serve_allocations(
        rings_[s], layout_.channels[s].depth, &alloc_read_, &alloc_next_,
        [this](const FrameworkHostRings::Allocation& a) {
            if (a.free) {
                say(host_format("SHAREDMALLOC free 0x%llx", ull(a.freed)));
                return;
            }
            const uint32_t tag = static_cast<uint32_t>(a.tag);
            char t[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
            for (int i = 0; i < 4; ++i)
                if (t[i] < 0x20 || t[i] > 0x7E) t[i] = '.';
            say(host_format("SHAREDMALLOC allocate %llu bytes tag 0x%08x '%s' -> 0x%llx", ull(a.length), tag, t,
                            ull(a.answer)));
            if (tag != kMiscTag) return;
            // The notification slots in whole pages of their own: the firmware
            // reaches them through a page-sized wiring.
            if (a.length == kMiscBlockBytes && a.answer) notify_block_ = a.answer;
            else wrong(host_format("'MISC' block of %llu bytes (expected %u)", ull(a.length), kMiscBlockBytes));
        });
    if (answered) mailbox_.ring_firmware(layout_.channels[s].group);
}

// Version 13 is the chip with tunables: each register ends as its preset
// with the mask's bits replaced; on any other version nothing is written.
void EncovoHost::check_tunables() {
    const RegisterFile& r = encoder_.regs();
    const uint32_t version = r.reg(EncovoBoard::kChipVersion) >> 16;
    const bool expected = version == 13;
    uint32_t written = 0, right = 0;
    for (const Tunable& t : kTunables) {
        const uint64_t have = t.wide ? (uint64_t{r.reg(t.offset + 4)} << 32 | r.reg(t.offset)) : r.reg(t.offset);
        const uint64_t preset = t.wide ? ~uint64_t{0} : kTunablePreset;
        const uint64_t want = (preset & ~t.mask) | t.value;
        if (!r.writes(t.offset).empty()) ++written;
        if (have == (expected ? want : preset)) ++right;
    }
    const uint32_t n = sizeof kTunables / sizeof kTunables[0];
    const std::string line =
        expected ? host_format("tunables: %u of %u written with their masks", right, n)
                 : host_format("tunables: none written on chip version %u (%u written)", version, written);
    if ((expected && right == n) || (!expected && written == 0 && right == n)) say(line);
    else wrong(line);
}

namespace {

bool comment_or_blank(const std::vector<std::string>& words) { return words.empty() || words[0][0] == '#'; }

// The least number of words after the command word, by command.
bool known_command(const std::string& word, size_t* least) {
    static const std::map<std::string, size_t> kLeast = {{"config", 2}, {"start", 2},    {"init", 2}, {"encode", 3},
                                                         {"flush", 1},  {"complete", 2}, {"stop", 1}, {"raw", 2},
                                                         {"expect", 1}, {"blocks", 0},   {"wait", 0}};
    const auto it = kLeast.find(word);
    if (it == kLeast.end()) return false;
    *least = it->second;
    return true;
}

}  // namespace

bool EncovoHost::check_script(const std::vector<std::string>& lines, size_t* commands, std::string* error) {
    *commands = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string at = "line " + std::to_string(i + 1) + ": ";
        if (lines[i].find('\0') != std::string::npos) return *error = at + "holds a NUL byte", false;
        const std::vector<std::string> w = split(lines[i]);
        if (comment_or_blank(w)) continue;
        size_t least = 0;
        if (!known_command(w[0], &least)) return *error = at + "unknown command \"" + w[0] + "\"", false;
        if (w.size() - 1 < least)
            return *error = at + "\"" + w[0] + "\" takes at least " + std::to_string(least) + " arguments", false;
        ++*commands;
    }
    return true;
}

void EncovoHost::start_scenario() {
    size_t commands = 0;
    for (const std::string& line : lines_) commands += !comment_or_blank(split(line));
    say(host_format("scenario: %zu commands", commands));
    post_more();
}

namespace {
// The next `bytes` (rounded up to `align`) of a ring of memory [start, end).
uint64_t take_from(uint64_t& next, uint64_t start, uint64_t end, uint32_t bytes, uint32_t align) {
    bytes = (bytes + align - 1) & ~(align - 1);
    if (next + bytes > end) next = start;
    const uint64_t at = next;
    next += bytes;
    return at;
}
}  // namespace

uint64_t EncovoHost::take_area(uint32_t bytes) {
    uint64_t at = command_place(bytes);
    if (!at) {
        wrong(host_format("command of %u bytes: no room beside the commands not yet answered", bytes));
        at = region_at(kCommandArea);
    }
    area_next_ = at + ((uint64_t{bytes} + 63) & ~uint64_t{63});
    return at;
}

// Each command gets a buffer of its own in a ring over the command area,
// where it overlaps no command still unanswered (the firmware reads an
// INIT's payload when it dispatches it): at the ring's cursor, its start
// or after such a command. 0 when there is none.
uint64_t EncovoHost::command_place(uint32_t bytes) const {
    const uint64_t size = (uint64_t{bytes} + 63) & ~uint64_t{63};
    const uint64_t start = region_at(kCommandArea), end = region_at(kCommandEnd);
    auto clear = [&](uint64_t at) {
        if (at < start || at > end || size > end - at) return false;
        auto overlaps = [&](const Command& c) { return at < c.at + c.length && c.at < at + size; };
        return std::none_of(posted_.begin(), posted_.end(), overlaps) &&
               std::none_of(waiting_.begin(), waiting_.end(), overlaps);
    };
    std::vector<uint64_t> candidates = {area_next_, start};
    for (const Command& c : posted_) candidates.push_back((c.at + c.length + 63) & ~uint64_t{63});
    for (const Command& c : waiting_) candidates.push_back((c.at + c.length + 63) & ~uint64_t{63});
    for (uint64_t at : candidates)
        if (clear(at)) return at;
    return 0;
}

// The bytes a script line's command takes (its layout's, at most).
uint32_t EncovoHost::command_bytes(const std::vector<std::string>& w) {
    uint64_t length = 0;
    if (w[0] == "init") return w.size() > 2 && w[2] == "avc" ? kAvcInitBytes : kHevcInitBytes;
    if (w[0] == "encode") return std::max(kEncodeBytes, kAvcEncodeLeast);
    if (w[0] == "config") return kConfigBytes;
    if (w[0] == "raw" && w.size() > 2 && number(w[2], &length) && length <= kLargestCommand)
        return static_cast<uint32_t>(length);
    return std::max({kFlushBytes, kCompleteBytes, kPlainBytes});
}
uint64_t EncovoHost::take_data(uint32_t bytes) {
    return take_from(data_next_, region_at(kDataArea), region_at(kDataEnd), bytes, 64);
}

std::string EncovoHost::region_problem() const {
    const uint64_t end = shared_ + kSharedBytes;
    if (shared_ < kFirmwareRamEnd && end > kFirmwareRam) return "overlaps the firmware's RAM";
    if (end > kCoprocessorDramEnd) return "reaches past the coprocessors' 256 MiB of DRAM";
    return {};
}

std::vector<EncovoHost::Area> EncovoHost::clear_of_region(const std::vector<Area>& areas) const {
    const uint64_t end = shared_ + kSharedBytes;
    std::vector<Area> out;
    for (const Area& a : areas) {
        if (a.start < shared_) out.push_back({a.start, std::min(a.end, shared_)});
        if (a.end > end) out.push_back({std::max(a.start, end), a.end});
    }
    return out;
}

// A ring over `areas` in order: the block goes where the last one ended
// when it fits there, else at the start of the next area that holds it.
uint64_t EncovoHost::take_from_areas(const std::vector<Area>& areas, uint64_t& next, uint64_t size) {
    for (const Area& a : areas)
        if (next >= a.start && next <= a.end && size <= a.end - next) {
            next += size;
            return next - size;
        }
    for (int pass = 0; pass < 2; ++pass)
        for (const Area& a : areas)
            if ((pass || a.start >= next) && size <= a.end - a.start) {
                next = a.start + size;
                return a.start;
            }
    return 0;
}

std::vector<std::string> EncovoHost::builtin_scenario(const Options& options) {
    std::vector<std::string> s = {
        "config 1 hevc",
        "init 1 hevc ui32Width=1920 ui32Height=1080 ui32RCFlag=1 bUseCAVLCBits=1 priority=3 BFrames=2",
        "encode 1 1 2",
        "encode 1 2 2",
        "encode 1 3 2 hdr=0x1000",  // in the null page, which no host may name
        "flush 1",
        "complete 1 2 0",
        "stop 1",
        "expect 0xEE0002",
        "encode 99 0 1",
        "raw 3 24 1",
        "raw 12 24 1",
        "expect 0xEE0001",
        "raw 1 30 1",
        "expect 0xEE0001",
        "config 2 2",
        "start 3 avc",
        "expect 0xEE0001",
        "init 3 hevc",
        "expect 0xEE0001",
        "complete 3 0 2",
        "stop 3",
    };
    for (int c = 10; c < 22; ++c) s.push_back(host_format("start %d avc", c));
    s.push_back("expect 0xEE0001");
    s.push_back("start 22 hevc");
    for (int c = 10; c < 22; ++c) s.push_back(host_format("stop %d", c));
    // Real frames: ten of the moving pattern, coded end to end (the stream
    // goes to --stream-dir); of the --frames file, by both codecs.
    const bool file = !options.frames_file.empty();
    const std::string init = file ? host_format("ui32Width=%u ui32Height=%u source=file ui32IdrPeriod=8 BFrames=0",
                                                options.frames_width, options.frames_height)
                                  : "ui32Width=352 ui32Height=288 source=pattern ui32IdrPeriod=8 BFrames=0";
    for (const char* codec : {"hevc", "avc"}) {
        const bool avc = codec[0] == 'a';
        if (avc && !file) break;
        const int client = avc ? 5 : 4;
        s.push_back(host_format("config %d %s", client, codec));
        s.push_back("blocks mode=1");
        s.push_back(host_format("init %d %s %s", client, codec, init.c_str()));
        for (int f = 0; f < 10; ++f) s.push_back(host_format("encode %d %d 5%s", client, f, avc ? " avc" : ""));
        s.push_back("wait");
        s.push_back(host_format("stop %d", client));
    }
    return s;
}

void EncovoHost::post_more() {
    const int io = channel("IO");
    const uint32_t depth = layout_.channels[io].depth;
    bool posted = false;
    while (next_line_ < lines_.size() && posted_.size() < depth) {
        const std::string line = lines_[next_line_++];
        const std::vector<std::string> w = split(line);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "encode" && w.size() > 1 &&
            (outstanding_encodes(w[1]) >= kOutstandingEncodes || !source_room(w[1]))) {
            --next_line_;  // posted once an answer frees a buffer
            break;
        }
        // A command waits for room beside those not yet answered.
        const bool command = w[0] != "expect" && w[0] != "wait" && w[0] != "blocks";
        if (command && !command_place(command_bytes(w)) && (!posted_.empty() || !waiting_.empty())) {
            --next_line_;
            break;
        }
        if (w[0] == "expect") {
            uint64_t v = 0;
            if (w.size() == 2 && w[1] == "replaced") next_replaced_ = true;
            else if (w.size() == 2 && number(w[1], &v)) next_expect_ = static_cast<uint32_t>(v);
            else wrong(host_format("script line %zu: bad line \"%s\"", next_line_, line.c_str()));
            continue;
        }
        // wait: every command posted so far answered first.
        if (w[0] == "wait") {
            if (!posted_.empty() || !waiting_.empty()) {
                --next_line_;
                break;
            }
            continue;
        }
        if (w[0] == "blocks") {
            if (!set_blocks_run(w)) wrong(host_format("script line %zu: bad line \"%s\"", next_line_, line.c_str()));
            continue;
        }
        uint64_t client = 0;
        if (w[0] != "raw" && w.size() > 1 && number(w[1], &client) &&
            host_refused_.count(static_cast<uint32_t>(client))) {
            say(host_format("script line %zu: client %u was refused by the host: \"%s\" not posted", next_line_,
                            static_cast<uint32_t>(client), line.c_str()));
            continue;
        }
        Command c;
        if (!build(line, &c)) {
            if (c.host_refused) continue;
            wrong(host_format("script line %zu: bad line \"%s\"", next_line_, line.c_str()));
            continue;
        }
        // A driver takes anything but OK as an error: only a status the
        // script expects is right.
        c.status = next_expect_ ? *next_expect_ : kOk;
        next_expect_.reset();
        // Only a FLUSH is replaced, by a later FLUSH of its client.
        c.replaced = next_replaced_;
        if (next_replaced_ && c.id != kFlush)
            wrong(host_format("script line %zu: \"expect replaced\" before \"%s\", which is no FLUSH", next_line_,
                              line.c_str()));
        next_replaced_ = false;
        const uint64_t e = rings_[io] + io_write_ * kRingEntryBytes;
        ring_access_.set_field(e, entry_.length, c.length);
        ring_access_.set_field(e, entry_.argument, kRoom);
        ring_access_.set_field(e, entry_.address, c.at);
        io_write_ = (io_write_ + 1) % depth;
        ++commands_;
        posted_.push_back(c);
        posted = true;
    }
    if (posted) mailbox_.ring_firmware(layout_.channels[io].group);
    finish();
}

// blocks [positions=A,B,...] [bytes=N] [latency=US]: what transcoder 0
// reports for the runs that end from now on.
bool EncovoHost::set_blocks_run(const std::vector<std::string>& w) {
    EncoderBlocks::Run run = encoder_.blocks().run();
    for (size_t i = 1; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return false;
        const std::string f = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        uint64_t v = 0;
        if (f == "positions") {
            run.positions[0].clear();
            std::istringstream in(value);
            for (std::string e; std::getline(in, e, ',');) {
                if (!number(e, &v)) return false;
                run.positions[0].push_back(static_cast<uint32_t>(v));
            }
        } else if (f == "bytes" && number(value, &v)) {
            run.bytes[0] = static_cast<uint32_t>(v);
        } else if (f == "latency" && number(value, &v)) {
            run.latency_us = v;
        } else if (f == "dmaError" && number(value, &v)) {
            if (v) encoder_.blocks().inject_dma_error();
        } else if (f == "xcodeError" && number(value, &v)) {
            if (v) encoder_.blocks().inject_avc_transcode_error();
        } else if (f == "mode" && number(value, &v)) {
            run.hevc_mode = static_cast<uint32_t>(v);
        } else {
            return false;
        }
    }
    encoder_.blocks().set_run(run);
    return true;
}

uint32_t EncovoHost::outstanding_encodes(const std::string& client) const {
    uint64_t id = 0;
    if (!number(client, &id)) return 0;
    uint32_t n = 0;
    for (const Command& c : posted_) n += (c.id == kHevcEncode || c.id == kAvcEncode) && c.client == id;
    for (const Command& c : waiting_) n += (c.id == kHevcEncode || c.id == kAvcEncode) && c.client == id;
    return n;
}

uint64_t EncovoHost::take_headers(uint32_t bytes) {
    return take_from_areas(header_areas_, headers_next_, (uint64_t{bytes} + 0xFFF) & ~uint64_t{0xFFF});
}

uint64_t EncovoHost::take_picture(uint32_t bytes) { return owned(lend(picture_areas_, picture_next_, bytes), bytes); }

uint64_t EncovoHost::take_store(uint32_t bytes) { return owned(lend(store_areas_, store_next_, bytes), bytes); }

// A place in `areas` for `bytes` clear of every live lending it must keep
// off: a client of real frames overlaps no other lending, and no client
// overlaps one of real frames. Clients without real frames (whose pipe
// writes no pixels: the model refuses their runs) share places among
// themselves, a ring over the areas. 0 (and the shortfall counted) when
// no place is clear.
uint64_t EncovoHost::lend(const std::vector<Area>& areas, uint64_t& next, uint32_t bytes) {
    const uint64_t size = (uint64_t{bytes} + 0xFFF) & ~uint64_t{0xFFF};
    const bool exclusive = lending_exclusive_;
    auto clear = [&](uint64_t at) {
        bool inside = false;
        for (const Area& a : areas) inside = inside || (at >= a.start && size <= a.end - a.start && at <= a.end - size);
        if (!inside) return false;
        for (const Lent& l : lent_)
            if ((exclusive || l.exclusive) && at < l.end && l.start < at + size) return false;
        return true;
    };
    std::vector<uint64_t> candidates = {next};
    for (const Area& a : areas) candidates.push_back(a.start);
    for (const Lent& l : lent_) candidates.push_back(l.end);
    for (uint64_t at : candidates)
        if (clear(at)) {
            next = at + size;
            lent_.push_back({at, at + size, lending_client_, streams_[lending_client_].session, exclusive});
            return at;
        }
    lend_shortfall_ += size;
    return 0;
}

// What the client was lent goes back (its STOP answered, or its next
// initialisation built).
void EncovoHost::release_lent(uint32_t client) {
    std::erase_if(lent_, [client](const Lent& l) { return l.client == client; });
}

// What one session of the client was lent (a STOP answered after the
// client's next initialisation ends only its own session).
void EncovoHost::release_lent(uint32_t client, uint32_t session) {
    std::erase_if(lent_, [&](const Lent& l) { return l.client == client && l.session == session; });
}

// A buffer lent to the initialisation being built: whose it is, for the
// context words' check (a later lending of the same place wins).
uint64_t EncovoHost::owned(uint64_t at, uint32_t bytes) {
    if (at) owners_.push_back({at, at + bytes, building_});
    return at;
}

// The codec controller whose buffers hold `at` (0: none known).
uint64_t EncovoHost::owner_of(uint64_t at) const {
    for (auto it = owners_.rbegin(); it != owners_.rend(); ++it)
        if (at >= it->start && at < it->end) return it->owner;
    return 0;
}

// A place for a source of `bytes` that holds no source of an encode still
// unanswered: after the last one taken, else at an area's start; 0 when
// there is none.
uint64_t EncovoHost::find_source(uint32_t bytes) const {
    const uint64_t size = (uint64_t{bytes} + 0xFFF) & ~uint64_t{0xFFF};
    std::vector<uint64_t> candidates = {source_next_};
    for (const Area& a : source_areas_) candidates.push_back(a.start);
    for (uint64_t at : candidates) {
        bool inside = false;
        for (const Area& a : source_areas_) inside = inside || (at >= a.start && at + size <= a.end);
        bool free = inside;
        for (const auto& [live, n] : live_sources_) free = free && (at + size <= live || live + n <= at);
        if (free) return at;
    }
    return 0;
}

// Whether the client's next encode finds a place for its source (a client
// without real frames needs none).
bool EncovoHost::source_room(const std::string& client) const {
    uint64_t id = 0;
    if (!number(client, &id)) return true;
    const auto it = streams_.find(static_cast<uint32_t>(id));
    return it == streams_.end() || !it->second.on || live_sources_.empty() ||
           find_source(source_bytes(it->second)) != 0;
}

uint64_t EncovoHost::take_source(uint32_t bytes) {
    uint64_t at = find_source(bytes);
    if (!at) {
        wrong(host_format("source of %u bytes: no free place, an unanswered source is overwritten", bytes));
        at = source_areas_.empty() ? 0 : source_areas_[0].start;
    }
    source_next_ = at + ((uint64_t{bytes} + 0xFFF) & ~uint64_t{0xFFF});
    live_sources_[at] = bytes;
    return at;
}

// The buffers a driver gives with an HEVC initialisation: reference
// pictures for the final pass, their low-resolution and collocated
// buffers, the auxiliary buffers with the entropy streams' sizes, the five
// outputs with their sizes and the transcoders' two temporary buffers.
void EncovoHost::give_buffers(std::vector<uint8_t>& m, uint32_t client) {
    // One codec controller serves the client from its creation to its STOP,
    // through every initialisation.
    building_ = (uint64_t{client} << 32) | (controllers_[client] + 1);
    release_lent(client);
    lending_client_ = client;
    lending_exclusive_ = streams_[client].on;
    lend_shortfall_ = 0;
    constexpr uint32_t kRefBuf = 36, kLowResLuma = 308, kColo = 10904, kAux = 10980, kEntropySize = 11056,
                       kPipeBuf = 572, kPipeBufWide = 612, kPipeBufWideSize = 620, kStores = 17;
    // Stores for the client's picture size (1920x1088 when it names none).
    const ClientStream& s = streams_[client];
    const uint32_t cw = std::max(s.coded_width, s.width), ch = std::max(s.coded_height, s.height);
    const uint32_t w = cw ? (cw + 31) & ~31u : 1920, h = ch ? (ch + 95) & ~31u : 1088;
    // Streams hold a whole picture of uncompressed CTUs (1536 bytes each),
    // at least 1 MiB. A store holds the luma plane twice over (4K stores
    // past the third share places: two frames of a 4K run use two).
    const uint32_t kLuma = w * h, kChroma = kLuma / 2;
    const uint32_t kStream = std::max<uint32_t>(1u << 20, ((w / 32) * (h / 32) * 1536 + 0xFFFF) & ~0xFFFFu);
    for (uint32_t i = 0; i < kStores; ++i) {
        put(m, kPayload + kRefBuf + 8 * i, take_store(kLuma), 4);
        put(m, kPayload + kRefBuf + 8 * i + 4, take_store(kChroma), 4);
        put(m, kPayload + kLowResLuma + 4 * i, take_store(kLuma / 16), 4);
        put(m, kPayload + kColo + 4 * i, take_picture(kLuma / 32), 4);
    }
    for (uint32_t i = 0; i < 11; ++i) put(m, kPayload + kAux + 4 * i, take_store(kStream), 4);
    for (uint32_t i = 0; i < 8; ++i) put(m, kPayload + kEntropySize + 4 * i, kStream, 4);
    for (uint32_t i = 0; i < 5; ++i) {
        const uint64_t out = take_picture(kStream);
        streams_[client].outputs[i] = out;
        put(m, kPayload + kPipeBuf + 4 * i, out, 4);
        put(m, kPayload + kPipeBuf + 20 + 4 * i, kStream, 4);
    }
    put(m, kPayload + kPipeBufWide, take_picture(kStream / 2), 4);
    put(m, kPayload + kPipeBufWide + 4, take_picture(kStream / 2), 4);
    put(m, kPayload + kPipeBufWideSize, kStream / 2, 4);
}

// Whether the host holds the client's buffers and one source frame: a
// picture too large for its areas is refused before anything is posted
// (a driver cannot lend memory it does not have), and said so.
bool EncovoHost::host_room(const Command& c) {
    const ClientStream& s = streams_[c.client];
    uint64_t largest = 0;
    for (const Area& a : source_areas_) largest = std::max(largest, a.end - a.start);
    std::string why;
    if (lend_shortfall_)
        why = host_format("its pictures' buffers take %llu MiB more than the host's areas have free",
                          static_cast<unsigned long long>((lend_shortfall_ + 0xFFFFF) >> 20));
    else if (s.on && source_bytes(s) > largest)
        why = host_format("a source of %u bytes is larger than the host's largest source area (%llu bytes)",
                          source_bytes(s), static_cast<unsigned long long>(largest));
    if (why.empty()) return true;
    all_ok_ = false;
    say(host_format("client %u: %ux%u refused by the host before posting: %s (HOST REFUSED)", c.client, s.width,
                    s.height, why.c_str()));
    return false;
}

bool EncovoHost::build(const std::string& line, Command* c) {
    const std::vector<std::string> w = split(line);
    auto arg = [&](size_t i, uint64_t* v) { return i < w.size() && number(w[i], v); };
    uint64_t client = 0;
    c->line = line;
    c->plane = plane_++;
    std::vector<uint8_t> m;
    uint32_t codec = 0;
    bool ok = true;
    if (w[0] == "init") return build_init(w, c);
    if (w[0] == "config" || w[0] == "start") {
        if (!arg(1, &client) || w.size() < 3) return false;
        codec = codec_of(w[2], &ok);
        if (!ok) return false;
        c->id = w[0] == "config" ? kConfig : kStart;
        if (c->id == kStart && codec <= 1) client_hevc_[static_cast<uint32_t>(client)] = codec == 1;
        m.assign(c->id == kConfig ? kConfigBytes : kPlainBytes, 0);
        put(m, kCodec, codec, 4);
        if (c->id == kConfig) {
            m[kCfgUseMcpu] = 1;
            m[kCfgOverlap] = 1;
            m[kCfgLrmeOverlap] = 1;
            for (size_t i = 3; i < w.size(); ++i) {
                const size_t eq = w[i].find('=');
                uint64_t v = 0;
                if (eq == std::string::npos || !number(w[i].substr(eq + 1), &v)) return false;
                const std::string f = w[i].substr(0, eq);
                if (f == "for_fastSim") m[kCfgFastSim] = uint8_t(v);
                else if (f == "useMcpu") m[kCfgUseMcpu] = uint8_t(v);
                else return false;
            }
        }
    } else if (w[0] == "encode") {
        uint64_t frame = 0, type = 0;
        if (!arg(1, &client) || !arg(2, &frame) || !arg(3, &type)) return false;
        c->hevc = true;
        c->id = kHevcEncode;
        for (size_t i = 4; i < w.size(); ++i) {
            if (w[i] == "avc") {
                c->hevc = false;
                c->id = kAvcEncode;
            }
        }
        m.assign(kEncodeBytes, 0);
        c->frame = static_cast<uint32_t>(frame);
        // hdr=ADDR names a coded-data header of the host's choosing (where no
        // host may name one, the firmware must leave it alone).
        uint64_t chosen = 0;
        for (size_t i = 4; i < w.size(); ++i)
            if (w[i].rfind("hdr=", 0) == 0 && !number(w[i].substr(4), &chosen)) return false;
        c->coded_hdr = chosen ? chosen : take_data(kCodedHdrBytes);
        c->foreign_hdr = chosen != 0;
        std::vector<uint8_t> fill(kCodedHdrBytes, c->foreign_hdr ? 0x5A : 0);
        board_.soc().dram().write(c->coded_hdr, fill.data(), fill.size());
        put(m, c->hevc ? kHevcCodedHdr : kAvcCodedHdr, c->coded_hdr, 4);
        put(m, c->hevc ? kHevcFrame : kAvcFrame, frame, 4);
        put(m, c->hevc ? kHevcType : kAvcType, type, 4);
        if (c->hevc) put(m, kHevcSlice + kSliceRowsPerSlice, 255, 4);  // one slice unless the map says more
        for (size_t i = 4; i < w.size(); ++i) {
            if (w[i] == "lookAheadPass=2") {
                put(m, kHevcLookAhead, 2, 4);
                c->queue = 1;
            }
            // rpsIdx=N: the short-term set index of the frame's RPS block.
            if (w[i].rfind("rpsIdx=", 0) == 0) {
                uint64_t idx = 0;
                if (!number(w[i].substr(7), &idx)) return false;
                put(m, kHevcRpsBlock + kRpsShortTermIdx, idx, 4);
            }
            // limitA=BYTES,TICKS: data-rate limit A of the frame's rate-control
            // update data (bytes over 1/10000 s).
            uint64_t bytes = 0, ticks = 0;
            const size_t comma = w[i].find(',');
            if (w[i].rfind("limitA=", 0) == 0) {
                if (comma == std::string::npos || !number(w[i].substr(7, comma - 7), &bytes) ||
                    !number(w[i].substr(comma + 1), &ticks))
                    return false;
                put(m, kHevcRcUpdate + kRcLimitASize, bytes, 4);
                put(m, kHevcRcUpdate + kRcLimitADuration, ticks, 4);
            }
            // stamp=TICKS,SCALE: the frame information's time stamp (a u64 at
            // 8) and time scale (at 24).
            if (w[i].rfind("stamp=", 0) == 0) {
                uint64_t stamp = 0, scale = 0;
                if (comma == std::string::npos || !number(w[i].substr(6, comma - 6), &stamp) ||
                    !number(w[i].substr(comma + 1), &scale) || scale == 0 || scale > 0xFFFFFFFFu)
                    return false;
                const uint32_t info = c->hevc ? kHevcFrame : kAvcFrame;
                put(m, info + kFrameInfoStamp, stamp & 0xFFFFFFFFu, 4);
                put(m, info + kFrameInfoStamp + 4, stamp >> 32, 4);
                put(m, info + kFrameInfoScale, scale, 4);
            }
        }
        c->client = static_cast<uint32_t>(client);
        if (c->hevc) prepare_pixels(*c, m, w);
        else if (streams_[c->client].on) prepare_avc_pixels(*c, m, w);
    } else if (w[0] == "flush" || w[0] == "stop") {
        if (!arg(1, &client)) return false;
        c->id = w[0] == "flush" ? kFlush : kStop;
        if (c->id == kStop) {
            c->session = streams_[static_cast<uint32_t>(client)].session;
            client_hevc_.erase(static_cast<uint32_t>(client));
            ++controllers_[static_cast<uint32_t>(client)];  // the next CONFIG or START makes another
        }
        m.assign(c->id == kFlush ? kFlushBytes : kPlainBytes, 0);
    } else if (w[0] == "complete") {
        uint64_t frame = 0, queue = 0;
        if (!arg(1, &client) || !arg(2, &frame)) return false;
        if (w.size() > 3 && !arg(3, &queue)) return false;
        c->id = kComplete;
        c->frame = static_cast<uint32_t>(frame);
        c->queue = static_cast<uint32_t>(queue);
        m.assign(kCompleteBytes, 0);
        put(m, kCompleteFrame, frame, 4);
        put(m, kCompleteQueue, queue, 4);
    } else if (w[0] == "raw") {
        uint64_t id = 0, length = 0;
        if (!arg(1, &id) || !arg(2, &length) || length < 8 || length > kLargestCommand) return false;
        if (w.size() > 3 && !arg(3, &client)) return false;
        c->id = static_cast<uint16_t>(id);
        m.assign(length, 0);
    } else {
        return false;
    }
    c->client = static_cast<uint32_t>(client);
    put(m, kId, c->id, 2);
    put(m, kStatus, 0xEEEE, 2);  // the firmware clears it
    put(m, kClient, c->client, 4);
    put(m, kPlane, c->plane, 4);
    c->length = static_cast<uint32_t>(m.size());
    const uint32_t least = least_length(c->id);
    const auto known = client_hevc_.find(c->client);
    const bool other_codec =
        (c->id == kHevcEncode || c->id == kAvcEncode) && known != client_hevc_.end() && known->second != c->hevc;
    const bool refused = least == 0 || c->length < least || other_codec;
    c->ack_status = refused ? 1 : 0;
    c->answer = c->length >= kCmdHeaderBytes ? answer_of(c->id) : std::nullopt;
    if (refused && c->answer) c->status = kFailed;
    c->at = take_area(c->length);
    board_.soc().dram().write(c->at, m.data(), m.size());
    return true;
}

// init C hevc|avc FIELD=VALUE...: the video parameters by their names; the
// host gives a header buffer of its own.
bool EncovoHost::build_init(const std::vector<std::string>& w, Command* c) {
    uint64_t client = 0;
    if (w.size() < 3 || !number(w[1], &client) || (w[2] != "hevc" && w[2] != "avc")) return false;
    c->hevc = w[2] == "hevc";
    c->id = c->hevc ? kHevcInit : kAvcInit;
    c->client = static_cast<uint32_t>(client);
    client_hevc_.emplace(c->client, c->hevc);
    begin_session(c->client, !c->hevc);
    c->session = streams_[c->client].session;
    std::vector<uint8_t> m(c->hevc ? kHevcInitBytes : kAvcInitBytes, 0);
    c->header_buf = take_data(kHeaderBufBytes);
    c->header_size = kHeaderBufBytes;
    struct Field {
        const char* name;
        uint32_t at;  // payload offset
        unsigned bytes;
    };
    static const Field kFields[] = {
        {"ui32Width", 0, 4},
        {"ui32Height", 4, 4},
        {"verbose", 11128, 4},
        {"low_res_pipe_sync_mode", 11145, 1},
        {"fixedContextRows", 11336, 1},
        {"xc_pipe_sync_mode", 11368, 1},
        {"ui32IdrPeriod", 11380, 4},
        {"ui32RCFlag", 11404, 4},
        {"bUseCAVLCBits", 11417, 1},
        {"numPps", 11332, 4},
        {"headerBufSize", kHeaderBufSize, 4},
        {"BFrames", 24, 4},
        {"ui32Bitrate", 11376, 4},
        {"bUseFrameDrop", 11418, 1},
        {"max_num_ref_frames", 11212, 4},
        {"ui32ExpectedFrameRate", 11400, 4},
        {"bDataRateLimits", 11370, 1},
        {"ui32AverageNonDroppableFrameRate", 11396, 4},
        {"input_bitdepth", 11200, 4},
        {"bEnableContextSwitchInTheMiddleOfAFrame", 14, 1},
        {"bFixedPRps", 11415, 1},
        {"sourceFormat", 11344, 4},
        {"stitchingSwitch", 11295, 1},
        {"bEnableWeightedPrediction", 11224, 4},
        {"usageMode", 11472, 4},
        {"bEnableQPMod", 11408, 1},
        {"eStaticAreasLowQpSel", 11424, 4},
        // Frame reordering, the multi-B reference sets, low delay and the
        // hierarchical modes.
        {"keyFrameMode", 28, 1},
        {"bAdaptiveBFrames", 29, 1},
        {"LowDelay", 32, 4},
        {"bMultiBRps", 11228, 4},
        {"hierPLayers", 11348, 2},
        {"hierPMode", 11350, 2},
        {"bHierRps", 11352, 1},
        {"iFramePeriod", 11384, 4},
        {"bAllowFrameReordering", 11388, 1},
        {"lookaheadDepth", 11340, 4},
    };
    // The H.264 parameter records (payload offsets 12968 and 14676).
    static const Field kAvcSps[] = {
        {"profile_idc", 4, 4},
        {"constraint_set0_flag", 8, 4},
        {"constraint_set1_flag", 12, 4},
        {"level_idc", 32, 4},
        {"seq_parameter_set_id", 36, 4},
        {"chroma_format_idc", 40, 4},
        {"bit_depth_luma_minus8", 48, 4},
        {"bit_depth_chroma_minus8", 52, 4},
        {"seq_scaling_matrix_present_flag", 64, 1},
        {"log2_max_frame_num_minus4", 1052, 4},
        {"pic_order_cnt_type", 1056, 4},
        {"log2_max_pic_order_cnt_lsb_minus4", 1060, 4},
        {"max_num_ref_frames", 1068, 4},
        {"pic_width_in_mbs_minus1", 1076, 4},
        {"pic_height_in_map_units_minus1", 1080, 4},
        {"frame_mbs_only_flag", 1084, 4},
        {"direct_8x8_inference_flag", 1088, 4},
        {"vui_parameters_present_flag", 1092, 1},
        {"aspect_ratio_info_present_flag", 1093, 1},
        {"video_signal_type_present_flag", 1095, 1},
        {"video_format", 1096, 4},
        {"video_full_range_flag", 1100, 4},
        {"colour_description_present_flag", 1104, 1},
        {"colour_primaries", 1108, 4},
        {"transfer_characteristics", 1112, 4},
        {"matrix_coefficients", 1116, 4},
        {"bitstream_restriction_flag", 1136, 1},
        {"max_num_reorder_frames", 1160, 4},
        {"max_dec_frame_buffering", 1164, 4},
        {"frame_cropping_flag", 1168, 1},
        {"frame_crop_left_offset", 1172, 4},
        {"frame_crop_right_offset", 1176, 4},
        {"frame_crop_top_offset", 1180, 4},
        {"frame_crop_bottom_offset", 1184, 4},
        {"bFWCreatesHeader", 1188, 1},
    };
    static const Field kAvcPps[] = {
        {"pic_parameter_set_id", 4, 4},
        {"seq_parameter_set_id", 8, 4},
        {"entropy_coding_mode_flag", 12, 4},
        {"num_slice_groups_minus1", 20, 4},
        {"num_ref_idx_l0_default_active_minus1", 28, 4},
        {"num_ref_idx_l1_default_active_minus1", 32, 4},
        {"weighted_pred_flag", 36, 1},
        {"weighted_bipred_idc", 40, 4},
        {"pic_init_qp_minus26", 44, 4},
        {"pic_init_qs_minus26", 48, 4},
        {"chroma_qp_index_offset", 52, 4},
        {"deblocking_filter_control_present_flag", 84, 1},
        {"constrained_intra_pred_flag", 85, 1},
        {"transform_8x8_mode_flag", 87, 1},
        {"pic_scaling_matrix_present_flag", 88, 1},
        {"second_chroma_qp_index_offset", 92, 4},
        {"bFWCreatesHeader", 124, 1},
    };
    // The HEVC records (payload offsets): name, offset, width, and the
    // stride of an array field named "name.I".
    struct HevcField {
        const char* name;
        uint32_t at;
        unsigned bytes, stride;
    };
    static const HevcField kHevc[] = {
        {"vps.vps_video_parameter_set_id", 12968 + 4, 4, 0},
        {"vps.vps_base_layer_internal_flag", 12968 + 8, 1, 0},
        {"vps.vps_base_layer_available_flag", 12968 + 9, 1, 0},
        {"vps.vps_max_sub_layers_minus1", 12968 + 16, 4, 0},
        {"vps.vps_temporal_id_nesting_flag", 12968 + 20, 1, 0},
        {"vps.vps_sub_layer_ordering_info_present_flag", 12968 + 568, 1, 0},
        {"vps.vps_max_dec_pic_buffering_minus1", 12968 + 572, 4, 4},
        {"vps.vps_max_num_reorder_pics", 12968 + 604, 4, 4},
        {"vps.vps_timing_info_present_flag", 12968 + 66212, 1, 0},
        {"vps.vps_num_units_in_tick", 12968 + 66216, 4, 0},
        {"vps.vps_time_scale", 12968 + 66220, 4, 0},
        {"vps.vps_num_hrd_parameters", 12968 + 66232, 4, 0},
        {"vps.vps_max_layers_minus1", 12968 + 12, 4, 0},
        {"vps.vps_num_layer_sets_minus1", 12968 + 672, 4, 0},
        {"vps.vps_extension_flag", 12968 + 71356, 1, 0},
        {"vps.splitting_flag", 12968 + 71358, 1, 0},
        {"vps.scalability_mask", 12968 + 71360, 2, 0},
        {"vps.dimension_id_len_minus1", 12968 + 71362, 1, 1},
        {"vps.vps_nuh_layer_id_present_flag", 12968 + 71410, 1, 0},
        {"vps.view_id_len", 12968 + 71413, 1, 0},
        {"vps.num_add_layer_sets", 12968 + 71418, 1, 0},
        {"vps.default_ref_layers_active_flag", 12968 + 71425, 1, 0},
        {"vps.vps_num_profile_tier_level_minus1", 12968 + 71426, 1, 0},
        {"vps.vps_num_rep_formats_minus1", 12968 + 71429, 1, 0},
        {"vps.max_one_active_ref_layer_flag", 12968 + 71431, 1, 0},
        {"vps.direct_dep_type_len_minus2", 12968 + 71436, 1, 0},
        {"vps.vps_vui_present_flag", 12968 + 71439, 1, 0},
        {"vps.pic_width_vps_in_luma_samples", 12968 + 71440, 2, 0},
        {"vps.pic_height_vps_in_luma_samples", 12968 + 71442, 2, 0},
        {"vps.ptl.general_profile_idc", 12992 + 8, 4, 0},
        {"vps.ptl.general_tier_flag", 12992 + 4, 1, 0},
        {"vps.ptl.general_profile_compatibility_flag", 12992 + 12, 1, 1},
        {"vps.ptl.general_level_idc", 12992 + 60, 4, 0},
        {"vps.ptl.general_progressive_source_flag", 12992 + 44, 1, 0},
        {"sps.sps_max_sub_layers_minus1", 84680 + 8, 4, 0},
        {"sps.sps_temporal_id_nesting_flag", 84680 + 12, 1, 0},
        {"sps.ptl.general_profile_idc", 84680 + 16 + 8, 4, 0},
        {"sps.ptl.general_profile_compatibility_flag", 84680 + 16 + 12, 1, 1},
        {"sps.ptl.general_level_idc", 84680 + 16 + 60, 4, 0},
        {"sps.sps_seq_parameter_set_id", 84680 + 560, 4, 0},
        {"sps.chroma_format_idc", 84680 + 564, 4, 0},
        {"sps.pic_width_in_luma_samples", 84680 + 572, 4, 0},
        {"sps.pic_height_in_luma_samples", 84680 + 576, 4, 0},
        {"sps.conformance_window_flag", 84680 + 588, 1, 0},
        {"sps.conf_win_bottom_offset", 84680 + 604, 4, 0},
        {"sps.bit_depth_luma_minus8", 84680 + 608, 4, 0},
        {"sps.log2_max_pic_order_cnt_lsb_minus4", 84680 + 616, 4, 0},
        {"sps.sps_max_dec_pic_buffering_minus1", 84680 + 624, 4, 4},
        {"sps.sps_max_num_reorder_pics", 84680 + 652, 4, 4},
        {"sps.log2_min_luma_coding_block_size_minus3", 84680 + 708, 4, 0},
        {"sps.log2_diff_max_min_luma_coding_block_size", 84680 + 712, 4, 0},
        {"sps.log2_diff_max_min_luma_transform_block_size", 84680 + 720, 4, 0},
        {"sps.max_transform_hierarchy_depth_inter", 84680 + 724, 4, 0},
        {"sps.amp_enabled_flag", 84680 + 7048, 1, 0},
        {"sps.sample_adaptive_offset_enabled_flag", 84680 + 7049, 1, 0},
        {"sps.sps_temporal_mvp_enabled_flag", 84680 + 7204, 1, 0},
        {"sps.pcm_enabled_flag", 84680 + 7050, 1, 0},
        {"sps.pcm_sample_bit_depth_luma_minus1", 84680 + 7052, 4, 0},
        {"sps.pcm_sample_bit_depth_chroma_minus1", 84680 + 7056, 4, 0},
        {"sps.log2_min_pcm_luma_coding_block_size_minus3", 84680 + 7060, 4, 0},
        {"sps.log2_diff_max_min_pcm_luma_coding_block_size", 84680 + 7064, 4, 0},
        {"sps.pcm_loop_filter_disabled_flag", 84680 + 7068, 1, 0},
        {"sps.picWidthInCtbsY", 84680 + 580, 4, 0},
        {"sps.picHeightInCtbsY", 84680 + 584, 4, 0},
        {"pps.dependent_slice_segments_enabled_flag", 92580 + 12, 1, 0},
        {"sps.strong_intra_smoothing_enabled_flag", 84680 + 7205, 1, 0},
        {"sps.vui_parameters_present_flag", 84680 + 7208, 1, 0},
        {"sps.overscan_info_present_flag", 84680 + 7224, 1, 0},
        {"sps.video_signal_type_present_flag", 84680 + 7225, 1, 0},
        {"sps.video_format", 84680 + 7228, 4, 0},
        {"sps.colour_description_present_flag", 84680 + 7236, 1, 0},
        {"sps.colour_primaries", 84680 + 7240, 4, 0},
        {"sps.vui_timing_info_present_flag", 84680 + 7284, 1, 0},
        {"sps.vui_num_units_in_tick", 84680 + 7288, 4, 0},
        {"sps.vui_time_scale", 84680 + 7292, 4, 0},
        {"sps.vui_hrd_parameters_present_flag", 84680 + 7304, 1, 0},
        {"sps.nal_hrd_parameters_present_flag", 84680 + 7305, 1, 0},
        {"sps.sub_pic_hrd_params_present_flag", 84680 + 7307, 1, 0},
        {"sps.fixed_pic_rate_general_flag", 84680 + 7308, 1, 0},
        {"sps.bit_rate_scale", 84680 + 7312, 4, 0},
        {"sps.cpb_size_scale", 84680 + 7316, 4, 0},
        {"sps.initial_cpb_removal_delay_length_minus1", 84680 + 7320, 4, 0},
        {"sps.au_cpb_removal_delay_length_minus1", 84680 + 7324, 4, 0},
        {"sps.dpb_output_delay_length_minus1", 84680 + 7328, 4, 0},
        {"sps.elemental_duration_in_tc_minus1", 84680 + 7332, 4, 0},
        {"sps.bit_rate_value_minus1", 84680 + 7340, 4, 0},
        {"sps.cpb_size_value_minus1", 84680 + 7344, 4, 0},
        {"sps.cbr_flag", 84680 + 7348, 1, 0},
        {"sps.bFWCreatesHeader", 84680 + 7377, 1, 0},
        {"pps.num_ref_idx_l0_default_active_minus1", 92580 + 24, 4, 0},
        {"pps.init_qp_minus26", 92580 + 32, 4, 0},
        {"pps.weighted_pred_flag", 92580 + 109, 1, 0},
        {"pps.cu_qp_delta_enabled_flag", 92580 + 38, 1, 0},
        {"pps.diff_cu_qp_delta_depth", 92580 + 40, 4, 0},
        {"pps.pps_cb_qp_offset", 92580 + 44, 4, 0},
        {"pps.entropy_coding_sync_enabled_flag", 92580 + 113, 1, 0},
        {"pps.pps_loop_filter_across_slices_enabled_flag", 92580 + 2177, 1, 0},
        {"pps.deblocking_filter_control_present_flag", 92580 + 2178, 1, 0},
        {"pps.pps_beta_offset_div2", 92580 + 2184, 4, 0},
        {"pps.bFWCreatesHeader", 92580 + 8592, 1, 0},
        {"pps.tiles_enabled_flag", 92580 + 112, 1, 0},
        {"pps.num_tile_columns_minus1", 92580 + 116, 4, 0},
        {"pps.num_tile_rows_minus1", 92580 + 120, 4, 0},
        {"pps.uniform_spacing_flag", 92580 + 124, 1, 0},
        {"pps.column_width_minus1", 92580 + 128, 4, 4},
        {"pps.row_height_minus1", 92580 + 1152, 4, 4},
        {"pps.loop_filter_across_tiles_enabled_flag", 92580 + 2176, 1, 0},
        {"rps.num_short_term_ref_pic_sets", 102208, 4, 0},
        {"rps.set0.num_negative_pics", 102208 + 4 + 48, 4, 0},
        {"rps.set0.delta_poc_s0_minus1", 102208 + 4 + 56, 4, 4},
        {"rps.set0.used_by_curr_pic_s0_flag", 102208 + 4 + 120, 1, 1},
        {"rps.set1.inter_ref_pic_set_prediction_flag", 102208 + 4 + 388, 1, 0},
        {"rps.set1.abs_delta_rps_minus1", 102208 + 4 + 388 + 12, 4, 0},
        {"rps.set1.used_by_curr_pic_flag", 102208 + 4 + 388 + 16, 1, 1},
        {"rps.set2.num_positive_pics", 102208 + 4 + 2 * 388 + 52, 4, 0},
        {"rps.set2.delta_poc_s1_minus1", 102208 + 4 + 2 * 388 + 136, 4, 4},
        {"rps.set2.used_by_curr_pic_s1_flag", 102208 + 4 + 2 * 388 + 200, 1, 1},
        {"numPps", 11332, 4, 0},
        {"pps_ids", 11296, 4, 4},
    };
    auto record_field = [&](const std::string& f, const std::string& value) {
        const bool sps = f.rfind("sps.", 0) == 0, pps = f.rfind("pps.", 0) == 0;
        if (c->hevc) {
            uint64_t v = 0;
            const bool negative = !value.empty() && value[0] == '-';
            if (!number(negative ? value.substr(1) : value, &v)) return false;
            if (negative) v = static_cast<uint64_t>(-static_cast<int64_t>(v));
            std::string name = f;
            uint64_t index = 0;
            const size_t dot = f.find_last_of('.');
            if (dot != std::string::npos && number(f.substr(dot + 1), &index)) name = f.substr(0, dot);
            // rps.setN.FIELD[.I]: a field of short-term set N.
            if (name.rfind("rps.set", 0) == 0) {
                const size_t dot2 = name.find('.', 7);
                uint64_t set = 0;
                static const struct {
                    const char* field;
                    uint32_t at, bytes, stride;
                } kSet[] = {{"num_negative_pics", 48, 4, 0},
                            {"num_positive_pics", 52, 4, 0},
                            {"delta_poc_s0_minus1", 56, 4, 4},
                            {"used_by_curr_pic_s0_flag", 120, 1, 1},
                            {"delta_poc_s1_minus1", 136, 4, 4},
                            {"used_by_curr_pic_s1_flag", 200, 1, 1},
                            {"inter_ref_pic_set_prediction_flag", 0, 1, 0},
                            {"delta_rps_sign", 8, 1, 0},
                            {"abs_delta_rps_minus1", 12, 4, 0},
                            {"used_by_curr_pic_flag", 16, 1, 1},
                            {"use_delta_flag", 32, 1, 1},
                            // The host derives it, as a decoder does, for each set.
                            {"NumDeltaPocs", 384, 4, 0}};
                if (dot2 != std::string::npos && number(name.substr(7, dot2 - 7), &set) && set < 64)
                    for (const auto& k : kSet)
                        if (name.substr(dot2 + 1) == k.field && (index == 0 || k.stride)) {
                            put(m,
                                kPayload + 102208 + 4 + static_cast<uint32_t>(set) * 388 + k.at +
                                    static_cast<uint32_t>(index) * k.stride,
                                v, k.bytes);
                            return true;
                        }
            }
            for (const HevcField& h : kHevc)
                if (name == h.name && (index == 0 || h.stride)) {
                    put(m, kPayload + h.at + static_cast<uint32_t>(index) * h.stride, v, h.bytes);
                    return true;
                }
            return false;
        }
        if (!sps && !pps) return false;
        const std::string name = f.substr(4);
        const uint32_t base = kPayload + (sps ? 12968u : 14676u);
        // sps.scaling_list_4x4.I=A,B,... (16-bit entries); its present flag set.
        if (sps && name.rfind("scaling_list_4x4.", 0) == 0) {
            uint64_t list = 0;
            if (!number(name.substr(17), &list) || list > 5) return false;
            std::istringstream in(value);
            uint32_t j = 0;
            for (std::string e; std::getline(in, e, ',') && j < 16; ++j) {
                uint64_t v = 0;
                if (!number(e, &v)) return false;
                put(m, base + 90 + static_cast<uint32_t>(list) * 32 + 2 * j, v, 2);
            }
            put(m, base + 65 + static_cast<uint32_t>(list), 1, 1);
            return true;
        }
        uint64_t v = 0;
        const bool negative = !value.empty() && value[0] == '-';
        if (!number(negative ? value.substr(1) : value, &v)) return false;
        if (negative) v = static_cast<uint64_t>(-static_cast<int64_t>(v));
        for (const Field& fd : sps ? std::span<const Field>(kAvcSps) : std::span<const Field>(kAvcPps))
            if (name == fd.name) {
                put(m, base + fd.at, v, fd.bytes);
                return true;
            }
        return false;
    };
    const uint32_t client_params = c->hevc ? kHevcClientParams : kAvcClientParams;
    uint64_t output_at = 0;
    // A client of real frames starts from the records its coding takes.
    for (size_t i = 3; i < w.size(); ++i)
        if (w[i].rfind("source=", 0) == 0) {
            uint32_t width = 352, height = 288;
            for (const std::string& x : w) {
                uint64_t v = 0;
                if (x.rfind("ui32Width=", 0) == 0 && number(x.substr(10), &v)) width = static_cast<uint32_t>(v);
                if (x.rfind("ui32Height=", 0) == 0 && number(x.substr(11), &v)) height = static_cast<uint32_t>(v);
            }
            if (c->hevc) pcm_defaults(m, width, height);
            else avc_pcm_defaults(m, width, height);
            streams_[c->client].width = width;
            streams_[c->client].height = height;
        }
    for (size_t i = 3; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        // source=pattern, source=still (its left quarter holds still) or
        // source=file: the client codes real frames.
        if (w[i] == "source=pattern" || w[i] == "source=still" || w[i] == "source=file") {
            streams_[c->client].on = true;
            streams_[c->client].still = w[i] == "source=still";
            streams_[c->client].seed = c->client;
            if (w[i] == "source=file" && frames_.empty()) wrong("script: source=file without --frames");
            continue;
        }
        if (eq != std::string::npos && record_field(w[i].substr(0, eq), w[i].substr(eq + 1))) continue;
        uint64_t v = 0;
        if (eq == std::string::npos || !number(w[i].substr(eq + 1), &v)) return false;
        const std::string f = w[i].substr(0, eq);
        bool found = false;
        for (const Field& fd : kFields)
            if (f == fd.name) {
                put(m, kPayload + fd.at, v, fd.bytes);
                if (f == "headerBufSize") c->header_size = static_cast<uint32_t>(v);
                found = true;
            }
        if (f == "priority") {
            put(m, client_params, v, 4);
            found = true;
        }
        if (f == "outputAt") {  // output 0 named at this address, whoever's it is
            output_at = v;
            found = true;
        }
        if (f == "ui32Width") streams_[c->client].width = static_cast<uint32_t>(v);
        if (f == "ui32Height") streams_[c->client].height = static_cast<uint32_t>(v);
        if (!found) return false;
    }
    if (c->hevc) {
        // The picture in coding tree blocks, as a driver derives it.
        auto get = [&](uint32_t at) {
            uint32_t v;
            std::memcpy(&v, m.data() + kPayload + at, 4);
            return v;
        };
        constexpr uint32_t kSps = 84680;
        // The SPS codes the picture (1920x1080 where the script names no
        // size; a size of 0 as it stands) in whole minimum coding blocks, its
        // window cropping them: each way the script leaves the SPS at 0.
        const uint32_t minCb = 1u << ((get(kSps + 708) + 3) & 15);
        bool sized = false;
        for (const std::string& x : w) sized = sized || x.rfind("ui32Width=", 0) == 0 || x.rfind("ui32Height=", 0) == 0;
        const uint32_t W = sized ? get(0) : 1920, H = sized ? get(4) : 1080;
        // The SPS's size field, and the window offset (right or bottom) of
        // what the padding adds.
        const std::pair<uint32_t, uint32_t> ways[] = {{W, 0}, {H, 1}};
        for (const auto& [size, way] : ways) {
            if (get(kSps + 572 + 4 * way)) continue;
            const uint32_t coded = (size + minCb - 1) / minCb * minCb;
            put(m, kPayload + kSps + 572 + 4 * way, coded, 4);
            if (coded == size) continue;
            put(m, kPayload + kSps + 588, 1, 1);
            put(m, kPayload + kSps + 596 + 8 * way, (coded - size) / 2, 4);
        }
        const uint32_t ctb = 1u << ((get(kSps + 708) + 3 + get(kSps + 712)) & 15);
        if (!get(kSps + 580)) put(m, kPayload + kSps + 580, (get(kSps + 572) + ctb - 1) / ctb, 4);
        if (!get(kSps + 584)) put(m, kPayload + kSps + 584, (get(kSps + 576) + ctb - 1) / ctb, 4);
        coded_size(streams_[c->client], m, true);
        give_buffers(m, c->client);
    } else if (streams_[c->client].on) {
        coded_size(streams_[c->client], m, false);
        give_buffers(m, c->client);
    }
    if (!host_room(*c)) {
        c->host_refused = true;
        host_refused_.insert(c->client);
        release_lent(c->client);
        return false;
    }
    if (output_at) {
        put(m, kPayload + 572, output_at, 4);
        streams_[c->client].outputs[0] = output_at;
    }
    if (c->header_size == kHeaderBufBytes) put(m, kPayload + kHeaderBufSize, kHeaderBufBytes, 4);
    put(m, kPayload + kHeaderBufAddr, c->header_buf, 4);
    std::vector<uint8_t> zero(kHeaderBufBytes, 0);
    board_.soc().dram().write(c->header_buf, zero.data(), zero.size());
    put(m, kId, c->id, 2);
    put(m, kStatus, 0xEEEE, 2);
    put(m, kClient, c->client, 4);
    put(m, kPlane, c->plane, 4);
    c->length = static_cast<uint32_t>(m.size());
    c->answer = kInitDone;
    c->at = take_area(c->length);
    board_.soc().dram().write(c->at, m.data(), m.size());
    return true;
}

// Acknowledgements come back in place and in ring order, with the room the
// host offered and cmdStatus 0 (1 for a command refused outright).
void EncovoHost::check_io() {
    const int io = channel("IO");
    const uint32_t depth = layout_.channels[io].depth;
    while (!posted_.empty()) {
        const uint64_t e = rings_[io] + io_read_ * kRingEntryBytes;
        const uint64_t word = ring_access_.field(e, entry_.address);
        if (!(word & kOwnerBit)) break;
        Command c = posted_.front();
        posted_.pop_front();
        io_read_ = (io_read_ + 1) % depth;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        const uint64_t length = ring_access_.field(e, entry_.length);
        uint16_t status = 0xFFFF, id = 0;
        board_.soc().dram().read(c.at + kId, &id, 2);
        board_.soc().dram().read(c.at + kStatus, &status, 2);
        const bool ok = at == c.at && length == kRoom && id == c.id && status == c.ack_status;
        const std::string line =
            host_format("IO ack: \"%s\" id %u, %llu bytes, cmdStatus %u", c.line.c_str(), c.id, ull(length), status);
        if (ok) say(line);
        else
            wrong(line + host_format(" (at 0x%llx, expected 0x%llx, %u bytes, cmdStatus %u)", ull(at), ull(c.at), kRoom,
                                     c.ack_status));
        c.acked = true;
        if (c.answer) waiting_.push_back(c);
    }
    post_more();
}

void EncovoHost::answer_t2h() {
    const int t = channel("IO_T2H");
    const uint32_t depth = layout_.channels[t].depth;
    bool answered = false;
    take_model_logs();  // before an answer frees a source place another frame may take
    for (;;) {
        const uint64_t e = rings_[t] + t2h_read_ * kRingEntryBytes;
        const uint64_t word = ring_access_.field(e, entry_.address);
        if (word & kOwnerBit) break;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        const uint32_t length = static_cast<uint32_t>(ring_access_.field(e, entry_.length));
        decode(at, length);
        ring_access_.set_field(e, entry_.address, at | kOwnerBit);  // handed back as it came
        t2h_read_ = (t2h_read_ + 1) % depth;
        answered = true;
    }
    if (answered) mailbox_.ring_firmware(layout_.channels[t].group);
    if (answered) post_more();  // an answered encode frees its buffer
    else finish();
}

// One notification: its slot, length, zero bytes and fields, matched to
// the command whose PlaneNumber it carries.
void EncovoHost::decode(uint64_t at, uint32_t length) {
    const uint32_t n = notifications_++;
    uint8_t m[kSlotBytes] = {};
    const bool in_block = notify_block_ && at == notify_block_ + (n % kSlots) * kSlotBytes;
    if (!in_block)
        wrong(host_format("notification %u at 0x%llx: not slot %u of the 'MISC' block", n, ull(at), n % kSlots));
    if (length < kNoteBytes || length > kSlotBytes) {
        wrong(host_format("notification %u: %u bytes", n, length));
        return;
    }
    board_.soc().dram().read(at, m, length);
    auto u32 = [&](uint32_t o) {
        uint32_t v;
        std::memcpy(&v, m + o, 4);
        return v;
    };
    const uint16_t id = static_cast<uint16_t>(m[kNoteId] | m[kNoteId + 1] << 8);
    const uint32_t client = u32(kNoteClient), plane = u32(kNotePlane);
    const uint32_t want = id == kCompleteDone ? kCompleteNoteBytes : id == kSliceDone ? kSliceNoteBytes : kNoteBytes;
    // Every byte the layout names no field for is zero.
    bool zeros = u32(0) == 0 && m[kNoteId + 2] == 0 && m[kNoteId + 3] == 0 && u32(kNoteClient + 4) == 0 &&
                 u32(kNotePlane + 4) == 0;
    const uint32_t status = id == kCompleteDone ? u32(kCompleteNoteStatus) : u32(kNoteStatus);
    std::string line =
        host_format("notify %s client %u plane %u status 0x%08x", notification_name(id), client, plane, status);
    if (id == kCompleteDone) line += host_format(" frame %u queue %u", u32(kNoteFrame), u32(kNoteQueue));
    if (id == kSliceDone) line += host_format(" slice %u", u32(kSliceNumber));
    if (n == kSlots) line += host_format(" (slot %u again)", n % kSlots);
    if (length != want || !zeros) {
        wrong(line + host_format(" (%u bytes, expected %u%s)", length, want, zeros ? "" : ", undefined bytes set"));
        return;
    }
    const bool known_status = status == kOk || status == kFailed || status == kNotRegistered ||
                              status == kHeaderTooSmall || status == kOverflow || status == kInitRefused ||
                              status == kTranscodeError;
    // A slice of a frame still in flight: its encode waits on.
    if (id == kSliceDone) {
        for (Command& c : waiting_)
            if (c.plane == plane && c.id == kHevcEncode && c.client == client && known_status) {
                say(line);
                ++c.slices_done;
                return;
            }
    }
    for (size_t i = 0; i < waiting_.size(); ++i) {
        Command& c = waiting_[i];
        if (c.plane != plane) continue;
        const bool fits = *c.answer == id && c.client == client && known_status && (!c.status || *c.status == status) &&
                          (id != kCompleteDone || (u32(kNoteFrame) == c.frame && u32(kNoteQueue) == c.queue));
        if (fits && c.replaced)
            wrong(line + host_format(" (answers \"%s\", which a later FLUSH was to replace)", c.line.c_str()));
        else if (fits) say(line);
        else
            wrong(line + host_format(" (answers \"%s\"%s)", c.line.c_str(),
                                     c.status ? host_format(", expected status 0x%08x", *c.status).c_str() : ""));
        Command done = c;
        waiting_.erase(waiting_.begin() + static_cast<long>(i));
        if (id == kFlushDone) supersede_flushes(done);
        after_answer(done, status);
        return;
    }
    wrong(line + " (answers no command)");
}

// A FLUSH posted while an earlier one of the client waited for the same
// frame replaces it: the frame's one FLUSH_DONE answers the later. FLUSH
// answers come in order, so an earlier FLUSH still waiting when a later
// one is answered was replaced.
void EncovoHost::supersede_flushes(const Command& answered) {
    std::erase_if(waiting_, [&](const Command& c) {
        const bool replaced = c.id == kFlush && c.client == answered.client && c.plane < answered.plane;
        if (replaced)
            say(host_format("\"%s\": replaced by the later FLUSH of client %u", c.line.c_str(), answered.client));
        return replaced;
    });
}

void EncovoHost::after_answer(Command& c, uint32_t status) {
    Dram& dram = board_.soc().dram();
    if (c.source) live_sources_.erase(c.source);
    if (c.id == kStop) {  // the client's session ends, and what it was lent goes back
        const auto it = streams_.find(c.client);
        if (it != streams_.end() && it->second.session == c.session) finish_session(c.client);
        release_lent(c.client, c.session);
    }
    if (c.foreign_hdr) {
        uint32_t words[2] = {};
        dram.read(c.coded_hdr + kHdrFrame, words, sizeof words);
        const std::string line =
            host_format("coded-data header in the null page: %s",
                        words[0] == 0x5A5A5A5Au && words[1] == 0x5A5A5A5Au ? "untouched" : "WRITTEN");
        if (words[0] == 0x5A5A5A5Au && words[1] == 0x5A5A5A5Au) say(line);
        else wrong(line);
    } else if (c.id == kAvcEncode && c.pixels) {
        collect_avc_stream(c, status);
    } else if (c.id == kAvcEncode && c.coded_hdr && status == kOk) {
        uint32_t frame = 0, marker = 0;
        dram.read(c.coded_hdr + kHdrFrame, &frame, 4);
        dram.read(c.coded_hdr + kHdrMarker, &marker, 4);
        const std::string line =
            host_format("coded-data header of frame %u: frame %u, marker %u", c.frame, frame, marker);
        if (frame == c.frame && marker == kMarkerDropped) say(line);
        else wrong(line);
    } else if (c.id == kHevcEncode && c.coded_hdr && status == kOk) {
        check_hevc_header(c);
    }
    if (c.id == kHevcEncode) collect_stream(c, status);
    if (c.pixels) close_session_after(c);
    if (c.header_buf) {
        std::vector<uint8_t> h(kHeaderBufBytes, 0);
        dram.read(c.header_buf, h.data(), h.size());
        size_t used = h.size();
        while (used && h[used - 1] == 0) --used;
        if (status != kOk) {
            const std::string line = host_format("header buffer after status 0x%08x: %zu bytes written", status, used);
            if (used == 0) say(line);
            else wrong(line);
            return;
        }
        if (used > c.header_size) wrong(host_format("header buffer: %zu bytes past its %u", used, c.header_size));
        say(host_format("header buffer of client %u: %zu bytes", c.client, used));
        if (ClientStream* s = stream_of(c)) s->params.assign(h.begin(), h.begin() + static_cast<long>(used));
        if (!options_.stream_dir.empty()) {
            const std::string path =
                host_format("%s/headers-client%u.%s", options_.stream_dir.c_str(), c.client, c.hevc ? "hevc" : "264");
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(h.data(), 1, used, f);
                std::fclose(f);
                say("wrote " + path);
            } else {
                wrong("cannot write " + path);
            }
        }
    }
}

// An HEVC frame's coded-data header: a flushed or dropped frame carries
// its number and the marker 4; a coded one its type, temporal id,
// NAL type and POC, which must agree with each other (an IDR is NAL 19
// or 20 with POC 0, an I picture a CRA or trailing picture, P and B
// trailing, sub-layer or skipped leading pictures) and with the POC
// counted from the last IDR at or before it in display order.
void EncovoHost::check_hevc_header(const Command& c) {
    uint32_t w[5] = {};
    Dram& dram = board_.soc().dram();
    dram.read(c.coded_hdr + kHdrFrame, &w[0], 4);
    dram.read(c.coded_hdr + kHdrMarker, &w[1], 4);
    dram.read(c.coded_hdr + kHdrTemporalId, &w[2], 12);
    const uint32_t frame = w[0], type = w[1], temporal = w[2], nal = w[3], poc = w[4];
    if (type == kMarkerDropped) {  // its coded words, when a run wrote them, stand
        const std::string line =
            host_format("coded-data header of frame %u: frame %u, marker %u", c.frame, frame, type);
        if (frame == c.frame) say(line);
        else wrong(line);
        return;
    }
    if (type == kTypeIdr) idr_frames_[c.client].push_back(frame);
    uint32_t idr = 0;
    for (uint32_t f : idr_frames_[c.client])
        if (f <= frame && f >= idr) idr = f;
    bool fits = frame == c.frame && temporal <= 6;
    switch (type) {
        case kTypeIdr: fits = fits && (nal == 19 || nal == 20) && poc == 0; break;
        case kTypeI: fits = fits && (nal == 21 || nal == 1); break;
        case kTypeP: fits = fits && nal >= 1 && nal <= 3; break;
        case kTypeB:
        case kTypeNonRefB: fits = fits && (nal <= 3 || nal == 8 || nal == 9); break;
        default: fits = false;
    }
    if (type != kTypeIdr) fits = fits && poc == frame - idr;
    const std::string line =
        host_format("coded-data header of frame %u: frame %u, type %u, temporal id %u, nal %u, poc %u", c.frame, frame,
                    type, temporal, nal, poc);
    if (fits) say(line);
    else wrong(line);
    if (!c.pixels) check_slice_records(c);
}

// The context word 0x1110120: an LRME start of the in-pipe search (bits 0
// and 3 clear) repeats in bits 1 and 2 the context of its own codec
// controller's last pipe start (bit 0 set, the context in bit 2), 0 for a
// controller's first (a client's controller lives from its creation to its STOP). LRME and
// pipe starts alternate, so the runs that follow tell whose each start is:
// a run's entropy stream lies in one initialisation's buffers. A start
// with no run (a refused picture, whose controller still keeps its
// context; or a P picture's quick programming, whose first word has bit 0
// clear too) leaves every controller's next start unchecked; so does a
// run in no known buffers.
void EncovoHost::check_context_words(const std::vector<EncoderBlocks::ContextEvent>& events) {
    ContextCheck& k = context_check_;
    for (const EncoderBlocks::ContextEvent& e : events) {
        if (!e.run) {
            if (e.word & 1) {
                k.pipe = e.word;
                k.has_pipe = true;
            } else if (!(e.word & 8)) {
                if (k.has_lrme) ++k.epoch;  // the start before had no run
                k.lrme = e.word;
                k.has_lrme = true;
                k.has_pipe = false;
                ++k.starts;
            }
            continue;
        }
        const uint64_t owner = owner_of(e.stream);
        if (k.has_lrme && owner) {
            const auto it = k.last.find(owner);
            if (it == k.last.end() ? k.epoch == 0 : it->second.epoch == k.epoch) {
                const uint32_t want = it == k.last.end() ? 0 : it->second.context * 6;
                if ((k.lrme & 6) != want && k.mismatch.empty())
                    k.mismatch = host_format(
                        "; the first: LRME start 0x%x of client %u's controller %u carries context %u, its "
                        "controller's last pipe start 0x%x context %u",
                        k.lrme, static_cast<uint32_t>(owner >> 32), static_cast<uint32_t>(owner), k.lrme >> 1 & 3,
                        it == k.last.end() ? 0u : it->second.word, want / 6);
                ++k.checked;
            }
            if (k.has_pipe) k.last[owner] = {k.pipe >> 2 & 1, k.epoch, k.pipe};
            else k.last.erase(owner);
        } else if (k.has_lrme) {
            ++k.epoch;
        }
        k.has_lrme = k.has_pipe = false;
    }
}

// What the encoder's model logged since the last answer: each coded run's
// row sizes, which frame each run's reference slots held (by the sources
// the reconstructions were made of), and the context words.
void EncovoHost::take_model_logs() {
    // No check here reads the cores' record of cache maintenance: emptied
    // as the run goes, it stays as small as one frame's.
    for (unsigned i = 0; i < board_.soc().cpu_count(); ++i) board_.soc().cpu(i).maintenance.clear();
    EncoderBlocks& b = encoder_.blocks();
    for (const std::vector<uint32_t>& run : b.take_row_sizes()) {
        std::string sizes;
        for (uint32_t z : run) sizes += host_format(" %u", z);
        say("encoder: run row sizes:" + sizes);
    }
    for (const EncoderBlocks::Reference& r : b.take_references()) {
        const auto cur = source_frames_.find(r.source), ref = source_frames_.find(r.referenced);
        if (cur != source_frames_.end() && ref != source_frames_.end())
            say(host_format("encoder: frame %u of client %u: slot %u holds frame %u", cur->second.second,
                            cur->second.first, r.slot, ref->second.second));
    }
    check_context_words(b.take_context_log());
}

// One slice record per position transcoder 0 reported: its size up to the
// next position, the last up to the bytes it wrote; the record after them
// untouched (0).
void EncovoHost::check_slice_records(const Command& c) {
    const EncoderBlocks::Run& run = encoder_.blocks().run();
    const std::vector<uint32_t>& pos = run.positions[0];
    std::vector<uint32_t> want, got;
    for (size_t i = 0; i < pos.size() && i < 16; ++i) {
        const uint32_t end = i + 1 < pos.size() && i + 1 < 16 ? pos[i + 1] : run.bytes[0];
        want.push_back(end > pos[i] ? end - pos[i] : 0);
    }
    std::string sizes;
    for (size_t i = 0; i <= want.size(); ++i) {
        uint32_t size = 0;
        board_.soc().dram().read(c.coded_hdr + kSliceRecords + kSliceRecordBytes * i, &size, 4);
        got.push_back(size);
        if (i < want.size()) sizes += host_format(" %u", size);
    }
    want.push_back(0);
    const std::string line = host_format("slice records of frame %u:%s", c.frame, sizes.c_str());
    if (got == want) say(line);
    else wrong(line + host_format(" (and %u after them)", got.back()));
}

void EncovoHost::finish() {
    if (finished_ || !started_ || next_line_ < lines_.size() || !posted_.empty() || !waiting_.empty()) return;
    finished_ = true;
    // The pipe contexts of the runs, from the kicks (bit 1).
    std::string contexts;
    for (uint8_t k : encoder_.blocks().kick_contexts()) contexts += host_format(" %u", k);
    if (!contexts.empty()) say("pipe contexts:" + contexts);
    take_model_logs();
    if (context_check_.starts) {
        const ContextCheck& k = context_check_;
        const std::string line = host_format(
            "context words: %u of %u LRME starts after their own controller's pipe start", k.checked, k.starts);
        if (k.mismatch.empty()) say(line);
        else wrong(line + k.mismatch);
    }
    const EncoderBlocks& b = encoder_.blocks();
    if (b.abandoned_runs())
        wrong(host_format("encoder: %u pipe runs given up after %llu us waiting for their units (%s)",
                          b.abandoned_runs(), ull(EncoderBlocks::kStallLimitUs), b.stall_reason().c_str()));
    if (b.pipe_runs() || b.stalled_runs())
        say(host_format("encoder: %u pipe runs, %u transcoder runs, %u stalled", b.pipe_runs(), b.transcode_runs(),
                        b.stalled_runs()));
    write_streams();
    bool pixels = false;
    for (const auto& [client, stream] : streams_) pixels = pixels || stream.on;
    if (pixels && (b.contract_errors() || b.unknown_references()))
        wrong(host_format("encoder: %u runs outside the model's contract (%s), %u references to no reconstruction",
                          b.contract_errors(), b.last_contract_error().c_str(), b.unknown_references()));
    say(host_format("scenario done: %u commands, %u notifications, %s", commands_, notifications_,
                    all_ok_   ? "every answer as expected"
                    : wrongs_ ? "WRONG answers above"
                              : "a client the host refused above"));
    board_.scenario_done(all_ok_);
}

}  // namespace sim
