#include "sim/host/framework_channel_host.h"

#include <algorithm>
#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/framework_console.h"
#include "sim/host/host_link.h"

namespace sim {

using namespace fwire;

namespace {
constexpr uint32_t kIoRoom = 64;
// Request 2 leaves no room for the answer's status: it is answered empty.
uint32_t io_room(uint32_t i) { return i == 2 ? 4 : kIoRoom; }
constexpr uint64_t kWakeDelayUs = 1000;
constexpr uint32_t kExtraHeapBytes = 0x100000;
// The test images' RAM (the last 16 KiB the core-dump header): a request
// may not point there.
constexpr uint64_t kFirmwareRam = 0x0C000100ull;
constexpr uint64_t kFirmwareRamEnd = 0x0D000000ull;
// The test images' top controller: command id at byte 4, 16-bit status at
// byte 6 of an 8-byte header; 0x0006 "not accepted now".
constexpr uint32_t kIoIdOffset = 4, kIoStatusOffset = 6, kIoHeaderBytes = 8;
constexpr uint32_t kStatusNotAcceptedNow = 0x0006;
// "SHAREDMALLOC" blocks on the largest page a firmware wires.
constexpr uint64_t kBlockAlign = 0x4000;
constexpr uint64_t kWiringPage = 0x4000;
constexpr uint8_t kUntouched = 0xA5;
constexpr const char* kStartedText = "fw: host ready seen";
int channel_index(const Table& l, const char* name) {
    for (uint32_t i = 0; i < kChannelCount; ++i)
        if (std::strcmp(l.channels[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}
}  // namespace

FrameworkChannelHost::FrameworkChannelHost(KernelBoard& board, unsigned build, bool present, bool log_buffer,
                                           Placement placement)
    : board_(board),
      build_(build),
      layout_(table_of_build(build)),
      entry_(layout_.wide ? kWideEntry : kNarrowEntry),
      ring_access_(board.soc().dram(), entry_),
      mailbox_(FrameworkMailbox::layout_of_build(build),
               [&board](unsigned line, bool level) { board.intc().set_line(line, level); }),
      buffers_(
          board.soc().dram(), entry_, [this](const std::string& l) { say(l); },
          [this] { mailbox_.ring_firmware(layout_.channels[channel_index(layout_, "BUF_H2T")].group); }) {
    present_ = present;
    log_buffer_ = log_buffer;
    shared_ = placement.shared_at;
    placement_ = placement;
    mailbox_.on_register = [this](unsigned r, uint32_t v) { on_register(r, v); };
    mailbox_.on_doorbell = [this](uint32_t bits) { on_doorbell(bits); };
    mailbox_.attach(board_.soc().bus());
    if (build_ == 2) {
        uart_ = std::make_unique<UartBlock>(board_.intc(), board_.soc().clock(), kUartLine);
        uart_->attach(board_.soc().bus(), kUartBase);
        read_uart();
    }
    // The video encoder's host is known by the handshake word in register 0
    // before the firmware starts.
    if (present_ && build_ == 2) mailbox_.set_reg(0, kHandshakeWord);
}

FrameworkChannelHost::~FrameworkChannelHost() {
    if (uart_) board_.soc().bus().unmap(uart_.get());
    mailbox_.detach(board_.soc().bus());
}

// The UART's bytes, one "uart: " line per line of text.
void FrameworkChannelHost::read_uart() {
    for (uint8_t b : uart_->host_take()) {
        if (b == '\n') {
            say("uart: " + uart_line_);
            uart_line_.clear();
        } else if (b != '\r') {
            uart_line_ += static_cast<char>(b);
        }
    }
    Clock& clock = board_.soc().clock();
    clock.schedule_after(clock.us_to_ticks(kUartReadUs), [this] { read_uart(); });
}

uint32_t FrameworkChannelHost::rd32(uint64_t pa) {
    uint32_t v = 0;
    board_.soc().dram().read(pa, &v, 4);
    return v;
}
void FrameworkChannelHost::wr32(uint64_t pa, uint32_t v) { board_.soc().dram().write(pa, &v, 4); }
uint64_t FrameworkChannelHost::field(uint64_t e, uint32_t offset) { return ring_access_.field(e, offset); }
void FrameworkChannelHost::set_field(uint64_t e, uint32_t offset, uint64_t v) { ring_access_.set_field(e, offset, v); }
void FrameworkChannelHost::say(const std::string& line) {
    if (board_.on_console_line) board_.on_console_line("host: " + line);
}

void FrameworkChannelHost::on_register(unsigned r, uint32_t v) {
    if (!present_ || console_) return;
    if (stage_ == 0 && r < kMailboxRegisters) written_ |= 1u << r;
    if (build_ == 1 && stage_ >= 2 && r == kRegChannelCount && v == kHandshakeWord) on_suspended();
    if (build_ == 1 && stage_ >= 2 && r == kRegHandshake && v == kHandshakeWord) on_resumed();
    if (r == kRegCoredumpReady && build_ == 3 && stage_ == 1) progress_.push_back(v);
    if (r == kRegCoredumpReady && stage_ >= 2) read_coredump(v);
    if (build_ == 2 || r != kRegHandshake || v != kHandshakeWord) return;
    if (stage_ == 0) answer_handshake();
    else if (stage_ == 1) read_table();
}

// The region comes from the host's allocator (where the console's "alloc"
// takes its blocks), above the firmware's own window, unless --shared-at
// placed it.
bool FrameworkChannelHost::place_region() {
    if (!shared_ && !(allocate_ && fwire::allocate_above_window(allocate_, kSharedBytes, &shared_))) {
        say(host_format("no host memory for a %llu-byte shared region", ull(kSharedBytes)));
        return false;
    }
    alloc_next_ = at(kAllocBase);
    ring_access_.set_region(shared_, kSharedBytes, kBlockAlign);
    buffers_.set_region(shared_, kSharedBytes);
    say(host_format("shared region 0x%llx+0x%llx", ull(shared_), ull(kSharedBytes)));
    return true;
}

// The table area starts out as a pattern: what the firmware must not write
// (the rounding gap, each entry past its header, the names' padding aside,
// the unused bytes of the ring entries it starts) still holds it after.
void FrameworkChannelHost::fill_table_area() {
    const std::vector<uint8_t> pattern(layout_.area_bytes, kUntouched);
    board_.soc().dram().write(table_area(), pattern.data(), pattern.size());
}

// Every byte of [from, to) still the pattern (or, with `zero_too`, 0).
bool FrameworkChannelHost::untouched(uint64_t from, uint64_t to, bool zero_too) {
    std::vector<uint8_t> bytes(to > from ? to - from : 0);
    board_.soc().dram().read(from, bytes.data(), bytes.size());
    return std::all_of(bytes.begin(), bytes.end(),
                       [zero_too](uint8_t b) { return b == kUntouched || (zero_too && b == 0); });
}

void FrameworkChannelHost::check_untouched() {
    bool ok = untouched(table_area(), table_);
    const uint32_t header = layout_.wide ? kHeaderBytes + 4 : kHeaderBytes;
    const uint32_t fields = entry_.wide ? 24 : 12;
    for (uint32_t i = 0; i < kChannelCount; ++i) {
        const uint64_t e = table_ + i * kEntryBytes;
        char name[kNameBytes] = {};
        board_.soc().dram().read(e, name, kNameBytes);
        const size_t n = strnlen(name, kNameBytes);
        ok = ok && std::all_of(name + n, name + kNameBytes, [](char c) { return c == 0; });
        ok = ok && untouched(e + header, e + kEntryBytes);
        // The firmware starts every ring: word 0 its mode (on the rings the host
        // posts into, the owner bit: not posted), length and argument 0; the
        // unused rest of an entry it may clear. The host's own marking may
        // find a ring it posts into untouched.
        const Channel& c = layout_.channels[i];
        const uint64_t mode = c.kind == kKindOneWay ? 3 : c.kind == kKindFirmwareRequests ? 1 : kOwnerBit;
        for (uint32_t k = 0; k < c.depth; ++k) {
            const uint64_t r = rings_[i] + k * kRingEntryBytes;
            const bool started = field(r, entry_.address) == mode && field(r, entry_.length) == 0 &&
                                 field(r, entry_.argument) == 0 && untouched(r + fields, r + kRingEntryBytes, true);
            ok = ok && (started || (c.kind == kKindHostRequests && untouched(r, r + kRingEntryBytes)));
        }
    }
    say(std::string("bytes the table does not define: ") + (ok ? "untouched" : "WRONG (written)"));
}

// The firmware offers the handshake only once registers 0 to 4 hold its
// announcement; register 7 is written last.
void FrameworkChannelHost::answer_handshake() {
    const bool announced = (written_ & 0x1F) == 0x1F && mailbox_.reg(0) == kChannelCount &&
                           mailbox_.reg(1) == layout_.area_bytes && mailbox_.reg(2) == kEntryBytes &&
                           mailbox_.reg(4) == 0;
    say(host_format("handshake offered: channels %u, table area %u bytes, entry %u bytes, extra heap 0x%x, flag %u%s",
                    mailbox_.reg(0), mailbox_.reg(1), mailbox_.reg(2), mailbox_.reg(3), mailbox_.reg(4),
                    announced ? "" : " (WRONG: registers 0 to 4 not all written first)"));
    if (!place_region()) return;
    // The boot block's words are 32 bits: the host cannot name a region past
    // 4 GiB and answers with no boot block, which the firmware refuses.
    if (shared_ + kSharedBytes > (uint64_t{1} << 32)) {
        say(host_format("shared region 0x%llx past 4 GiB: the boot block cannot name it", ull(shared_)));
        stage_ = 1;
        mailbox_.set_reg(kRegChannelCount, 0);
        mailbox_.set_reg(kRegHandshake, kHandshakeAnswer);
        return;
    }
    fill_table_area();
    uint32_t w[16 + kBootArgWords] = {};
    w[kBootPhysBase] = static_cast<uint32_t>(board_.soc().cpu(0).load_address);  // where the loader put the image
    w[kBootTableAddress] = static_cast<uint32_t>(table_area());
    w[kBootSharedBase] = static_cast<uint32_t>(shared_);
    w[kBootSharedSize] = static_cast<uint32_t>(kSharedBytes);
    // The camera's extra heap has a base but no size (ignored); the neural
    // engine's is 1 MiB of the shared region.
    w[kBootExtraHeapBase] = static_cast<uint32_t>(at(kExtraHeap));
    w[kBootExtraHeapSize] = build_ == 3 ? kExtraHeapBytes : 0;
    w[kBootPlatformId] = 0x4B39;
    w[kBootTableArea] = 0;
    if (log_buffer_) {
        w[kBootLogBuffer] = static_cast<uint32_t>(at(kLogBuffer));
        w[kBootLogBytes] = kLogSlots * kLogSlotBytes;
        w[kBootLogRecordBytes] = kLogSlotBytes;
    }
    w[kBootArgCount] = kBootArgWords;
    for (uint32_t i = 0; i < kBootArgWords; ++i) w[kBootArgs + i] = 0xA0000000u + i;
    if (build_ == 1) w[kBootArgs + 16] |= 1u << 9;  // the camera's trace buffer, kept active
    board_.soc().dram().write(boot_block(), w, sizeof w);
    say(host_format(
        "boot block at 0x%llx: image 0x%x, table 0x%llx, shared 0x%llx+0x%llx, platform 0x%x, %u boot arguments",
        ull(boot_block()), w[kBootPhysBase], ull(table_area()), ull(shared_), ull(kSharedBytes), w[kBootPlatformId],
        kBootArgWords));
    stage_ = 1;
    mailbox_.set_reg(kRegChannelCount, static_cast<uint32_t>(boot_block()));
    mailbox_.set_reg(kRegHandshake, kHandshakeAnswer);
}

// The video encoder's handshake: each step is a doorbell from the
// firmware, answered with the host's doorbell; 64-bit addresses travel in
// registers 0 (low) and 1 (high).
void FrameworkChannelHost::doorbell_handshake() {
    if (stage_ == 0) {
        say(host_format(
            "handshake offered by doorbell: channels %u, table area %u bytes, entry %u bytes, extra heap 0x%x",
            mailbox_.reg(0), mailbox_.reg(1), mailbox_.reg(2), mailbox_.reg(3)));
        if (!place_region()) return;
        fill_table_area();
        mailbox_.set_reg(0, static_cast<uint32_t>(table_area()));
        mailbox_.set_reg(1, static_cast<uint32_t>(table_area() >> 32));
        mailbox_.set_reg(2, layout_.area_bytes);
        stage_ = 10;
        mailbox_.ring_firmware(0);
        return;
    }
    if (stage_ == 10) {
        const uint64_t taken = mailbox_.reg(0) | uint64_t{mailbox_.reg(1)} << 32;
        say(host_format("table area 0x%llx taken at 0x%llx", ull(table_area()), ull(taken)));
        if (taken == 0) {
            stage_ = 2;
            say(host_format("handshake refused: no channel table (given 0x%llx)", ull(table_area())));
            return;
        }
        uint32_t w[kVeBootWords + kBootArgWords] = {};
        w[kVeBootTableLow] = static_cast<uint32_t>(table_area());
        w[kVeBootTableHigh] = static_cast<uint32_t>(table_area() >> 32);
        w[kVeBootPlatformId] = 0x4B39;
        w[kVeBootArgCount] = kBootArgWords;
        board_.soc().dram().write(boot_block(), w, sizeof w);
        say(host_format("boot block at 0x%llx: table 0x%llx, platform 0x%x, %u boot arguments", ull(boot_block()),
                        ull(table_area()), w[kVeBootPlatformId], kBootArgWords));
        mailbox_.set_reg(0, static_cast<uint32_t>(boot_block()));
        mailbox_.set_reg(1, static_cast<uint32_t>(boot_block() >> 32));
        stage_ = 11;
        mailbox_.ring_firmware(0);
        return;
    }
    if (stage_ == 11) read_table();
}

void FrameworkChannelHost::read_table() {
    stage_ = 2;
    if (build_ == 3) {
        std::string codes;
        for (uint32_t c : progress_) codes += host_format(" %u", c);
        say("handshake progress:" + codes);
    }
    table_ = mailbox_.reg(kRegChannelCount);
    if (build_ == 2) table_ |= uint64_t{mailbox_.reg(1)} << 32;
    const uint64_t area = table_area();
    if (table_ == 0) {
        say(host_format("handshake refused: no channel table (given 0x%llx)", ull(area)));
        return;
    }
    say(host_format("channel table at 0x%llx (given 0x%llx)", ull(table_), ull(area)));
    bool exact = table_ == ((area + kTableAlign - 1) & ~uint64_t{kTableAlign - 1});
    uint64_t end = 0;
    for (uint32_t i = 0; i < kChannelCount; ++i) {
        const uint64_t e = table_ + i * kEntryBytes;
        char name[kNameBytes + 1] = {};
        board_.soc().dram().read(e, name, kNameBytes);
        const uint32_t kind = rd32(e + kEntryKind), group = rd32(e + kEntryGroup), depth = rd32(e + kEntryDepth);
        uint64_t ring = rd32(e + kEntryRing);
        if (layout_.wide) ring |= uint64_t{rd32(e + kEntryRing + 4)} << 32;
        const Channel& want = layout_.channels[i];
        const bool ok = std::strcmp(name, want.name) == 0 && kind == want.kind && group == want.group &&
                        depth == want.depth && ring == table_ + want.ring_offset;
        exact = exact && ok;
        rings_[i] = ring;
        end = ring + uint64_t{depth} * kRingEntryBytes;
        say(host_format("channel %u \"%s\" kind %u group %u depth %u ring +0x%llx%s", i, name, kind, group, depth,
                        ull(ring - table_), ok ? "" : " (MISMATCH)"));
    }
    exact = exact && end <= area + layout_.area_bytes;
    say(host_format("table read back %s; rings end %llu bytes into the %u-byte area", exact ? "exactly" : "WRONG",
                    ull(end - area), layout_.area_bytes));
    check_untouched();
    // Mark every entry of the rings the host posts into as not posted.
    for (uint32_t i = 0; i < kChannelCount; ++i)
        if (layout_.channels[i].kind == kKindHostRequests)
            for (uint32_t k = 0; k < layout_.channels[i].depth; ++k)
                set_field(rings_[i] + k * kRingEntryBytes, entry_.address, kOwnerBit);
    const int h2t = channel_index(layout_, "BUF_H2T"), t2h = channel_index(layout_, "BUF_T2H");
    buffers_.rings(rings_[h2t], layout_.channels[h2t].depth, rings_[t2h], layout_.channels[t2h].depth);
    post_io();
    mailbox_.set_reg(kRegExtraHeap, kHandshakeWord);
    say("host ready");
    if (log_buffer_) read_log_buffer();
}

void FrameworkChannelHost::post_io() {
    for (uint32_t i = 0; i < kIoRequests; ++i) post_io_request(i);
    mailbox_.ring_firmware(layout_.channels[channel_index(layout_, "IO")].group);
}

// Request i in ring entry i; the second one points into the firmware's
// own memory.
void FrameworkChannelHost::post_io_request(uint32_t i) {
    const int io = channel_index(layout_, "IO");
    const uint64_t msg = at(kMessages) + i * 0x100;
    uint8_t body[16] = {};
    body[4] = static_cast<uint8_t>(0x10 + i);  // command id
    body[6] = 0xEE;                            // status, to be answered
    board_.soc().dram().write(msg, body, sizeof body);
    const uint64_t at = i == 1 ? kFirmwareRam : msg;
    const uint64_t e = rings_[io] + i * kRingEntryBytes;
    set_field(e, entry_.length, 16);
    set_field(e, entry_.argument, io_room(i));
    set_field(e, entry_.address, at);  // owner bit clear: posted
    ++io_posted_;
    io_reported_ = false;
    say(host_format("IO request %u posted: message 0x%llx, 16 bytes, room %u", i, ull(at), io_room(i)));
}

// Camera: the firmware's suspend writes the handshake word into register 0
// as the core enters power state 8; a doorbell wakes it (a core that
// powered down is started again first).
void FrameworkChannelHost::on_suspended() {
    if (suspended_) return;
    suspended_ = true;
    say("suspend: register 0 = the handshake word (entering power state 8)");
    Clock& clock = board_.soc().clock();
    clock.schedule_after(clock.us_to_ticks(kWakeDelayUs), [this] {
        if (board_.soc().powered_down(0)) {
            say("the core is powered down; restarting it");
            board_.soc().restart_core(0);
        }
        say("waking the core: doorbell of group 2");
        mailbox_.ring_firmware(2);
    });
}

// After the resume the firmware offers the handshake word in register 7
// again; "IO" must still be answered.
void FrameworkChannelHost::on_resumed() {
    if (!suspended_ || resumed_) return;
    resumed_ = true;
    say("resumed: register 7 = the handshake word");
    post_io_request(io_posted_);
    mailbox_.ring_firmware(layout_.channels[channel_index(layout_, "IO")].group);
}

void FrameworkChannelHost::on_doorbell(uint32_t bits) {
    if (console_) {
        console_(host_format("# doorbell 0x%x", bits));
        return;
    }
    if (!present_) return;
    if (build_ == 2 && stage_ != 2 && (bits & 1)) {
        doorbell_handshake();
        return;
    }
    if (stage_ < 2) return;
    FrameworkHostRings::for_each_rung(layout_, bits, [this](uint32_t i, uint32_t g) {
        const std::string name = layout_.channels[i].name;
        if (name == "IO") check_io();
        else if (name == "TERMINAL") read_terminal();
        else if (name == "SHAREDMALLOC") serve_sharedmalloc();
        else if (name == "IO_T2H") answer_t2h();
        else if (name == "BUF_H2T") buffers_.serve_h2t();
        else if (name == "BUF_T2H" && buffers_.serve_t2h()) mailbox_.ring_firmware(g);
        else if (name == "DEBUG" && debug_) {
            debug_->on_doorbell();
            maybe_request_coredump();
        }
    });
}

void FrameworkChannelHost::check_io() {
    const int io = channel_index(layout_, "IO");
    while (io_answered_ < io_posted_) {
        const uint64_t e = rings_[io] + io_answered_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (!(word & kOwnerBit)) break;  // not answered yet: later ones must wait too
        const uint32_t i = io_answered_++;
        const uint64_t asked = i == 1 ? kFirmwareRam : at(kMessages) + i * 0x100;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        const uint64_t length = field(e, entry_.length);
        uint8_t body[16] = {};
        board_.soc().dram().read(asked, body, sizeof body);
        // An answer is the request's own message, one-way bit clear, no longer
        // than the room, its argument 0.
        const bool in_place =
            at == asked && !(word & kOneWayBit) && length <= io_room(i) && field(e, entry_.argument) == 0;
        io_order_ok_ = io_order_ok_ && in_place;
        if (i == 1) {
            io_order_ok_ = io_order_ok_ && length == 0;
            say(host_format("IO answer %u: message 0x%llx, %llu bytes (refused: it points into firmware memory)", i,
                            ull(at), ull(length)));
        } else if (io_room(i) < kIoHeaderBytes) {
            io_order_ok_ = io_order_ok_ && length == 0;
            say(host_format("IO answer %u: message 0x%llx%s, %llu bytes (no room for a status)", i, ull(at),
                            in_place ? " in place" : " MOVED", ull(length)));
        } else {
            const unsigned status = body[6] | body[7] << 8;
            io_order_ok_ = io_order_ok_ && length == 8 && status == kStatusNotAcceptedNow;
            say(host_format("IO answer %u: message 0x%llx%s, %llu bytes, command 0x%x status 0x%x", i, ull(at),
                            in_place ? " in place" : " MOVED", ull(length), body[4], status));
        }
    }
    if (io_answered_ == io_posted_ && !io_reported_) {
        io_reported_ = true;
        say(host_format("IO: %u requests answered %s%s", io_answered_,
                        io_order_ok_ ? "in place and in request order" : "WRONG",
                        resumed_ ? ", after the resume too" : ""));
        maybe_request_coredump();
    }
}

// The camera build serves core dumps: the host asks for one once "IO" and
// "IO_T2H" have both been served.
void FrameworkChannelHost::maybe_request_coredump() {
    if (build_ != 1 || coredump_asked_ || !resumed_text_ || !io_reported_ || !t2h_answered_) return;
    if (debug_ && !debug_->script_done()) return;
    coredump_asked_ = true;
    say("core dump requested");
    mailbox_.set_reg(kRegCoredumpRequest, kHandshakeWord);
    mailbox_.ring_firmware(0);
}

// A dump the host asked for follows no assertion and copies no frame: the
// header is all zero but its region table.
void FrameworkChannelHost::read_coredump(uint32_t value) {
    const uint64_t header = kFirmwareRamEnd - kCoredumpBytes;
    std::vector<uint8_t> h(kCoredumpBytes);
    board_.soc().dram().read(header, h.data(), h.size());
    uint64_t regions = 0, base = 0, length = 0;
    uint32_t w280 = 0, w284 = 0;
    std::memcpy(&regions, &h[kDumpRegions], 8);
    std::memcpy(&w280, &h[kDumpWord1], 4);
    std::memcpy(&w284, &h[kDumpWord2], 4);
    std::memcpy(&base, &h[kDumpRegionBase], 8);
    std::memcpy(&length, &h[kDumpRegionBytes], 8);
    const auto zero = [&](size_t from, size_t to) {
        return std::all_of(h.begin() + static_cast<long>(from), h.begin() + static_cast<long>(to),
                           [](uint8_t b) { return b == 0; });
    };
    const bool ok = value == kHandshakeWord && regions == 1 && w280 == 0 && w284 == 3 && base + length == header &&
                    zero(0, kDumpRegions) && zero(kDumpRegionBytes + 8, h.size());
    say(host_format("core dump ready: register 6 = 0x%x%s, %llu region 0x%llx+0x%llx ending at the header %s", value,
                    value & kAssertionBit ? " (after an assertion)" : "", ull(regions), ull(base), ull(length),
                    ok ? "" : "(WRONG)"));
}

// Requests of the firmware on "IO_T2H" are answered in place: status 0x1
// written into the message, 8 bytes.
void FrameworkChannelHost::answer_t2h() {
    const int c = channel_index(layout_, "IO_T2H");
    const uint32_t depth = layout_.channels[c].depth;
    bool answered = false;
    for (;;) {
        const uint64_t e = rings_[c] + t2h_read_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (word & kOwnerBit) break;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        const uint64_t length = field(e, entry_.length), room = field(e, entry_.argument);
        const bool usable = length >= kIoHeaderBytes && room >= kIoHeaderBytes && ring_access_.in_region(at, room);
        uint8_t id = 0;
        if (usable) {
            board_.soc().dram().read(at + kIoIdOffset, &id, 1);
            const uint16_t status = 1;
            board_.soc().dram().write(at + kIoStatusOffset, &status, 2);
        }
        say(host_format(
            "IO_T2H request at 0x%llx, %llu bytes, room %llu, command 0x%x: answered in place with %u bytes", ull(at),
            ull(length), ull(room), id, usable ? kIoHeaderBytes : 0));
        set_field(e, entry_.length, usable ? kIoHeaderBytes : 0);
        set_field(e, entry_.argument, 0);
        set_field(e, entry_.address, at | kOwnerBit);
        t2h_read_ = (t2h_read_ + 1) % depth;
        answered = true;
    }
    if (answered) {
        t2h_answered_ = true;
        mailbox_.ring_firmware(layout_.channels[c].group);
        maybe_request_coredump();
    }
}

void FrameworkChannelHost::read_terminal() {
    const int t = channel_index(layout_, "TERMINAL");
    uint32_t texts = 0;
    uint64_t kind = 0;
    std::string text;
    bool refused = false;
    for (; ring_access_.take_text(rings_[t], layout_.channels[t].depth, &terminal_read_, &kind, &text, &refused);
         ++texts) {
        say(host_format("TERMINAL [%llu] %s%s", ull(kind), text.c_str(), kind <= kTermLog ? "" : " (WRONG kind)"));
        note_text(text);
    }
    if (texts > 1) say(host_format("one TERMINAL doorbell for %u texts", texts));
}

// The "DEBUG" tool walks the tree and the machines and sets levels once
// the firmware's start-up is done (sim/host/framework_debug_host.h).
void FrameworkChannelHost::start_debug() {
    const int d = channel_index(layout_, "DEBUG");
    if (d < 0) return;
    const uint32_t group = layout_.channels[d].group;
    debug_ = std::make_unique<FrameworkDebugHost>(FrameworkDebugHost::Port{
        &board_.soc().dram(), rings_[d], layout_.channels[d].depth, &entry_, at(kDebugMessages), build_ == 2 ? 8u : 4u,
        [this, group] { mailbox_.ring_firmware(group); }});
    debug_->start_script(
        {"root", "child $root 0", "find ISRManager", "setlevel $ISRManager 300", "level $ISRManager", "children 0x40",
         "fsms", "fsm 0", "fsmfind Lamp", "fsmsetlevel $fsm 300", "fsmlevel $fsm", "pools", "cmd 40"},
        [this](const std::string& line) { say(line); });
}

void FrameworkChannelHost::serve_sharedmalloc() {
    const int s = channel_index(layout_, "SHAREDMALLOC");
    const bool answered = ring_access_.serve_allocations(
        rings_[s], layout_.channels[s].depth, &alloc_read_, &alloc_next_,
        [this](const FrameworkHostRings::Allocation& a) {
            if (a.free) say(host_format("SHAREDMALLOC free 0x%llx", ull(a.freed)));
            // Whole wiring pages (16 KiB in the camera and neural engine); the
            // video encoder asks the size as given.
            else
                say(host_format("SHAREDMALLOC allocate %llu bytes tag 0x%llx -> 0x%llx%s", ull(a.length), ull(a.tag),
                                ull(a.answer),
                                build_ == 2 || a.remap || a.length % kWiringPage == 0 ? "" : " (WRONG size)"));
        });
    if (answered) mailbox_.ring_firmware(layout_.channels[s].group);
}

void FrameworkChannelHost::console_attach(std::function<void(const std::string&)> print) {
    console_ = std::move(print);
}

bool FrameworkChannelHost::console_command(const std::string& line) {
    return framework_console_command(mailbox_, line, console_);
}

// The firmware's report that "IO" was served after the resume (on
// "TERMINAL" or in the log buffer) lets the core dump follow.
// Every firmware text, from "TERMINAL" or the log buffer.
void FrameworkChannelHost::note_text(const std::string& text) {
    buffers_.on_text(text);
    // The start-up is done (its objects all made): the "DEBUG" tool begins.
    if (!debug_ && text.find(kStartedText) != std::string::npos) start_debug();
    if (!resumed_ || text.find("requests after the resume") == std::string::npos) return;
    resumed_text_ = true;
    maybe_request_coredump();
}

// Every unread slot, oldest first, as the firmware left it; then the read
// offset follows the write offset. Offsets off the slot grid are read as
// the first slot. Read again after kLogReadUs.
void FrameworkChannelHost::read_log_buffer() {
    const uint32_t bytes = kLogSlots * kLogSlotBytes;
    auto on_grid = [&](uint32_t o) {
        return o >= kLogSlotBytes && o < bytes && o % kLogSlotBytes == 0 ? o : kLogSlotBytes;
    };
    const uint64_t log = at(kLogBuffer);
    const uint32_t write = on_grid(rd32(log));
    uint32_t read = on_grid(rd32(log + 4));
    for (uint32_t n = 0; read != write && n < kLogSlots; ++n) {
        char text[kLogSlotBytes + 1] = {};
        board_.soc().dram().read(log + read, text, kLogSlotBytes);
        std::string line(text, strnlen(text, kLogSlotBytes));
        while (!line.empty() && line.back() == '\n') line.pop_back();
        say("log: " + line);
        note_text(line);
        read = read + kLogSlotBytes >= bytes ? kLogSlotBytes : read + kLogSlotBytes;
    }
    wr32(log + 4, write);
    Clock& clock = board_.soc().clock();
    clock.schedule_after(clock.us_to_ticks(kLogReadUs), [this] { read_log_buffer(); });
}

}  // namespace sim
