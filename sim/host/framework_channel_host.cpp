#include "sim/host/framework_channel_host.h"

#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

using namespace ruzhost;

namespace {
constexpr uint32_t kIoRoom = 64;
constexpr uint64_t kFirmwareRam = 0x0C000100ull;  // a request may not point here
int channel_index(const sChannelTableLayout& l, const char* name) {
  for (uint32_t i = 0; i < kChannelCount; ++i)
    if (std::strcmp(l.channels[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}
}  // namespace

FrameworkChannelHost::FrameworkChannelHost(KernelBoard& board, unsigned build)
    : board_(board), build_(build), layout_(channelTableLayout(build)),
      entry_(layout_.wideEntries ? kEntryWide : kEntryNarrow),
      mailbox_(FrameworkMailbox::layout_of_build(build),
               [&board](unsigned line, bool level) { board.intc().set_line(line, level); }) {
  mailbox_.on_register = [this](unsigned r, uint32_t v) { on_register(r, v); };
  mailbox_.on_doorbell = [this](uint32_t bits) { on_doorbell(bits); };
  mailbox_.attach(board_.soc().bus());
}

FrameworkChannelHost::~FrameworkChannelHost() { mailbox_.detach(board_.soc().bus()); }

uint32_t FrameworkChannelHost::rd32(uint64_t pa) {
  uint32_t v = 0;
  board_.soc().dram().read(pa, &v, 4);
  return v;
}
void FrameworkChannelHost::wr32(uint64_t pa, uint32_t v) { board_.soc().dram().write(pa, &v, 4); }
uint64_t FrameworkChannelHost::field(uint64_t e, uint32_t offset) {
  uint64_t v = 0;
  board_.soc().dram().read(e + offset, &v, entry_.wide ? 8 : 4);
  return v;
}
void FrameworkChannelHost::set_field(uint64_t e, uint32_t offset, uint64_t v) {
  board_.soc().dram().write(e + offset, &v, entry_.wide ? 8 : 4);
}
void FrameworkChannelHost::say(const std::string& line) {
  if (board_.on_console_line) board_.on_console_line("host: " + line);
}

void FrameworkChannelHost::on_register(unsigned r, uint32_t v) {
  if (r == kRegCoredumpReady && build_ == 3 && stage_ == 1) progress_.push_back(v);
  if (r == kRegCoredumpReady && stage_ >= 2) read_coredump(v);
  if (build_ == 2 || r != kRegHandshake || v != kHandshakeWord) return;
  if (stage_ == 0) answer_handshake();
  else if (stage_ == 1) read_table();
}

void FrameworkChannelHost::answer_handshake() {
  say(host_format("handshake offered: channels %u, table area %u bytes, entry %u bytes, extra heap 0x%x, flag %u",
                  mailbox_.reg(0), mailbox_.reg(1), mailbox_.reg(2), mailbox_.reg(3), mailbox_.reg(4)));
  uint32_t w[16 + kBootArgWords] = {};
  w[kBootPhysBase] = 0;
  w[kBootTableAddress] = static_cast<uint32_t>(kTableArea);
  w[kBootSharedBase] = static_cast<uint32_t>(sys_shared_base);
  w[kBootSharedSize] = static_cast<uint32_t>(sys_shared_size);
  w[kBootExtraHeapBase] = static_cast<uint32_t>(sys_shared_base + 0x200000);  // no size: ignored
  w[kBootExtraHeapSize] = 0;
  w[kBootPlatformId] = 0x4B39;
  w[kBootTableArea] = 0;
  w[kBootArgCount] = kBootArgWords;
  for (uint32_t i = 0; i < kBootArgWords; ++i) w[kBootArgs + i] = 0xA0000000u + i;
  board_.soc().dram().write(kBootBlock, w, sizeof w);
  say(host_format("boot block at 0x%llx: table 0x%llx, shared 0x%llx+0x%llx, platform 0x%x, %u boot arguments",
                  ull(kBootBlock), ull(kTableArea), ull(sys_shared_base), ull(sys_shared_size), w[kBootPlatformId],
                  kBootArgWords));
  stage_ = 1;
  mailbox_.set_reg(kRegChannelCount, static_cast<uint32_t>(kBootBlock));
  mailbox_.set_reg(kRegHandshake, kHandshakeAnswer);
}

// The video encoder's handshake: each step is a doorbell from the
// firmware, answered with the host's doorbell; 64-bit addresses travel in
// registers 0 (low) and 1 (high).
void FrameworkChannelHost::doorbell_handshake() {
  if (stage_ == 0) {
    say(host_format("handshake offered by doorbell: channels %u, table area %u bytes, entry %u bytes, extra heap 0x%x",
                    mailbox_.reg(0), mailbox_.reg(1), mailbox_.reg(2), mailbox_.reg(3)));
    mailbox_.set_reg(0, static_cast<uint32_t>(kTableArea));
    mailbox_.set_reg(1, static_cast<uint32_t>(kTableArea >> 32));
    mailbox_.set_reg(2, layout_.areaBytes);
    stage_ = 10;
    mailbox_.ring_firmware(0);
    return;
  }
  if (stage_ == 10) {
    const uint64_t taken = mailbox_.reg(0) | uint64_t{mailbox_.reg(1)} << 32;
    say(host_format("table area 0x%llx taken at 0x%llx", ull(kTableArea), ull(taken)));
    uint32_t w[21 + kBootArgWords] = {};
    w[2] = static_cast<uint32_t>(kTableArea);
    w[10] = 0x4B39;
    w[20] = kBootArgWords;
    board_.soc().dram().write(kBootBlock, w, sizeof w);
    say(host_format("boot block at 0x%llx: table 0x%llx, platform 0x%x, %u boot arguments", ull(kBootBlock),
                    ull(kTableArea), w[10], kBootArgWords));
    mailbox_.set_reg(0, static_cast<uint32_t>(kBootBlock));
    mailbox_.set_reg(1, 0);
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
  say(host_format("channel table at 0x%llx (given 0x%llx)", ull(table_), ull(kTableArea)));
  bool exact = table_ == ((kTableArea + kTableAlign - 1) & ~uint64_t{kTableAlign - 1});
  uint64_t end = 0;
  for (uint32_t i = 0; i < kChannelCount; ++i) {
    const uint64_t e = table_ + i * kChannelEntryBytes;
    char name[kChannelNameBytes + 1] = {};
    board_.soc().dram().read(e, name, kChannelNameBytes);
    const uint32_t kind = rd32(e + kEntryKind), group = rd32(e + kEntryGroup), depth = rd32(e + kEntryDepth);
    uint64_t ring = rd32(e + kEntryRing);
    if (layout_.wideEntries) ring |= uint64_t{rd32(e + kEntryRing + 4)} << 32;
    const sChannelLayout& want = layout_.channels[i];
    const bool ok = std::strcmp(name, want.name) == 0 && kind == want.kind && group == want.group &&
                    depth == want.depth && ring == table_ + want.ringOffset;
    exact = exact && ok;
    rings_[i] = ring;
    end = ring + uint64_t{depth} * kRingEntryBytes;
    say(host_format("channel %u \"%s\" kind %u group %u depth %u ring +0x%llx%s", i, name, kind, group, depth,
                    ull(ring - table_), ok ? "" : " (MISMATCH)"));
  }
  exact = exact && end <= kTableArea + layout_.areaBytes;
  say(host_format("table read back %s; rings end %llu bytes into the %u-byte area", exact ? "exactly" : "WRONG",
                  ull(end - kTableArea), layout_.areaBytes));
  // Mark every entry of the rings the host posts into as not posted.
  for (uint32_t i = 0; i < kChannelCount; ++i)
    if (layout_.channels[i].kind == kKindHostRequests)
      for (uint32_t k = 0; k < layout_.channels[i].depth; ++k)
        set_field(rings_[i] + k * kRingEntryBytes, entry_.address, kOwnerBit);
  post_io();
  mailbox_.set_reg(kRegExtraHeap, kHandshakeWord);
  say("host ready");
  start_debug();
}

void FrameworkChannelHost::post_io() {
  const int io = channel_index(layout_, "IO");
  for (uint32_t i = 0; i < kIoRequests; ++i) {
    const uint64_t msg = kMessages + i * 0x100;
    uint8_t body[16] = {};
    body[4] = static_cast<uint8_t>(0x10 + i);  // command id
    body[6] = 0xEE;                            // status, to be answered
    board_.soc().dram().write(msg, body, sizeof body);
    // The second request points into the firmware's own memory.
    const uint64_t at = i == 1 ? kFirmwareRam : msg;
    const uint64_t e = rings_[io] + i * kRingEntryBytes;
    set_field(e, entry_.length, 16);
    set_field(e, entry_.argument, kIoRoom);
    set_field(e, entry_.address, at);  // owner bit clear: posted
    say(host_format("IO request %u posted: message 0x%llx, 16 bytes, room %u", i, ull(at), kIoRoom));
  }
  mailbox_.ring_firmware(layout_.channels[io].group);
}

void FrameworkChannelHost::on_doorbell(uint32_t bits) {
  if (build_ == 2 && stage_ != 2 && (bits & 1)) {
    doorbell_handshake();
    return;
  }
  if (stage_ < 2) return;
  for (uint32_t g = 0; g < 32; ++g) {
    if (!((bits >> g) & 1)) continue;
    for (uint32_t i = 0; i < kChannelCount; ++i) {
      if (layout_.channels[i].group != g) continue;
      const std::string name = layout_.channels[i].name;
      if (name == "IO") check_io();
      else if (name == "TERMINAL") read_terminal();
      else if (name == "SHAREDMALLOC") serve_sharedmalloc();
      else if (name == "IO_T2H") answer_t2h();
      else if (name == "DEBUG" && debug_) {
        debug_->on_doorbell();
        maybe_request_coredump();
      }
    }
  }
}

void FrameworkChannelHost::check_io() {
  const int io = channel_index(layout_, "IO");
  while (io_answered_ < kIoRequests) {
    const uint64_t e = rings_[io] + io_answered_ * kRingEntryBytes;
    const uint64_t word = field(e, entry_.address);
    if (!(word & kOwnerBit)) break;  // not answered yet: later ones must wait too
    const uint32_t i = io_answered_++;
    const uint64_t asked = i == 1 ? kFirmwareRam : kMessages + i * 0x100;
    const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
    const uint64_t length = field(e, entry_.length);
    uint8_t body[16] = {};
    board_.soc().dram().read(asked, body, sizeof body);
    const bool in_place = at == asked && length <= kIoRoom;
    io_order_ok_ = io_order_ok_ && in_place;
    if (i == 1) {
      io_order_ok_ = io_order_ok_ && length == 0;
      say(host_format("IO answer %u: message 0x%llx, %llu bytes (refused: it points into firmware memory)", i,
                      ull(at), ull(length)));
    } else {
      const unsigned status = body[6] | body[7] << 8;
      io_order_ok_ = io_order_ok_ && length == 8 && status == kStatusNotAcceptedNow;
      say(host_format("IO answer %u: message 0x%llx%s, %llu bytes, command 0x%x status 0x%x", i, ull(at),
                      in_place ? " in place" : " MOVED", ull(length), body[4], status));
    }
  }
  if (io_answered_ == kIoRequests) {
    say(host_format("IO: %u requests answered %s", kIoRequests,
                    io_order_ok_ ? "in place and in request order" : "WRONG"));
    ++io_answered_;
    maybe_request_coredump();
  }
}

// The camera build serves core dumps: the host asks for one once "IO" and
// "IO_T2H" have both been served.
void FrameworkChannelHost::maybe_request_coredump() {
  if (build_ != 1 || coredump_asked_ || io_answered_ <= kIoRequests || !t2h_answered_) return;
  if (debug_ && !debug_->script_done()) return;
  coredump_asked_ = true;
  say("core dump requested");
  mailbox_.set_reg(kRegCoredumpRequest, kHandshakeWord);
  mailbox_.ring_firmware(0);
}

void FrameworkChannelHost::read_coredump(uint32_t value) {
  const uint64_t header = sys_ram_size - kCoredumpHeaderBytes;
  uint8_t h[304] = {};
  board_.soc().dram().read(header, h, sizeof h);
  uint64_t regions = 0, base = 0, length = 0;
  uint32_t w280 = 0, w284 = 0;
  std::memcpy(&regions, h + 272, 8);
  std::memcpy(&w280, h + 280, 4);
  std::memcpy(&w284, h + 284, 4);
  std::memcpy(&base, h + 288, 8);
  std::memcpy(&length, h + 296, 8);
  const bool ok = (value & ~1u) == kHandshakeWord && regions == 1 && w280 == 0 && w284 == 3 &&
                  base + length == header;
  say(host_format("core dump ready: register 6 = 0x%x%s, %llu region 0x%llx+0x%llx ending at the header %s", value,
                  value & 1 ? " (after an assertion)" : "", ull(regions), ull(base), ull(length),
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
    const bool usable = length >= kIoHeaderBytes && room >= kIoHeaderBytes && at >= sys_shared_base &&
                        at + room <= sys_shared_base + sys_shared_size;
    uint8_t id = 0;
    if (usable) {
      board_.soc().dram().read(at + kIoIdOffset, &id, 1);
      const uint16_t status = 1;
      board_.soc().dram().write(at + kIoStatusOffset, &status, 2);
    }
    say(host_format("IO_T2H request at 0x%llx, %llu bytes, room %llu, command 0x%x: answered in place with %u bytes",
                    ull(at), ull(length), ull(room), id, usable ? kIoHeaderBytes : 0));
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
  const uint32_t depth = layout_.channels[t].depth;
  for (uint32_t texts = 0;; ++texts) {
    const uint64_t e = rings_[t] + terminal_read_ * kRingEntryBytes;
    const uint64_t word = field(e, entry_.address);
    if ((word & kOwnerBit) || !(word & kOneWayBit)) {
      if (texts > 1) say(host_format("one TERMINAL doorbell for %u texts", texts));
      return;
    }
    const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
    const uint64_t length = field(e, entry_.length);
    const uint64_t kind = field(e, entry_.argument);
    std::string text;
    if (length <= kTerminalSlotBytes && at >= sys_shared_base && at + length <= sys_shared_base + sys_shared_size) {
      char buf[kTerminalSlotBytes + 1] = {};
      board_.soc().dram().read(at, buf, length);
      text.assign(buf, strnlen(buf, length));
      while (!text.empty() && text.back() == '\n') text.pop_back();
    } else {
      text = host_format("(refused: %llu bytes at 0x%llx)", ull(length), ull(at));
    }
    say(host_format("TERMINAL [%llu] %s", ull(kind), text.c_str()));
    set_field(e, entry_.address, word | kOwnerBit);  // given back
    terminal_read_ = (terminal_read_ + 1) % depth;
  }
}

// The "DEBUG" tool walks the tree and the machines and sets levels once
// the host is ready (sim/host/framework_debug_host.h).
void FrameworkChannelHost::start_debug() {
  const int d = channel_index(layout_, "DEBUG");
  if (d < 0) return;
  const uint32_t group = layout_.channels[d].group;
  debug_ = std::make_unique<FrameworkDebugHost>(FrameworkDebugHost::Port{
      &board_.soc().dram(), rings_[d], layout_.channels[d].depth, &entry_, kDebugMessages,
      build_ == 2 ? 8u : 4u, [this, group] { mailbox_.ring_firmware(group); }});
  debug_->start_script({"root", "child $root 0", "find ISRManager", "setlevel $ISRManager 300", "level $ISRManager",
                        "children 0x40", "fsms", "fsm 0", "fsmfind Lamp", "fsmsetlevel $fsm 300", "fsmlevel $fsm",
                        "pools", "cmd 40"},
                       [this](const std::string& line) { say(line); });
}

void FrameworkChannelHost::serve_sharedmalloc() {
  const int s = channel_index(layout_, "SHAREDMALLOC");
  const uint32_t depth = layout_.channels[s].depth;
  bool answered = false;
  for (;;) {
    const uint64_t e = rings_[s] + alloc_read_ * kRingEntryBytes;
    const uint64_t word = field(e, entry_.address);
    if (word & kOwnerBit) break;  // nothing posted
    const uint64_t length = field(e, entry_.length);
    const uint64_t arg = field(e, entry_.argument);
    uint64_t answer = 0;
    if (word == 0 && length) {
      const uint64_t bytes = (length + 0xFFF) & ~uint64_t{0xFFF};
      if (alloc_next_ + bytes <= sys_shared_base + sys_shared_size) {
        answer = alloc_next_;
        alloc_next_ += bytes;
      }
      say(host_format("SHAREDMALLOC allocate %llu bytes tag 0x%llx -> 0x%llx", ull(length), ull(arg), ull(answer)));
    } else {
      say(host_format("SHAREDMALLOC free 0x%llx", ull(word & ~uint64_t{3})));
    }
    set_field(e, entry_.length, length);
    set_field(e, entry_.argument, 0);
    set_field(e, entry_.address, answer | kOwnerBit);
    alloc_read_ = (alloc_read_ + 1) % depth;
    answered = true;
  }
  if (answered) mailbox_.ring_firmware(layout_.channels[s].group);
}

}  // namespace sim
