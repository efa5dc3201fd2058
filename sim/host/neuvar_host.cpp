#include "sim/host/neuvar_host.h"

#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/framework_console.h"
#include "sim/host/host_link.h"
#include "sim/host/neuvar_records.h"

namespace sim {

using namespace ruzhost;
using namespace neuvar_records;

namespace {

constexpr uint64_t kPmuDomains = 0x23B70C008ull, kDpe = 0x26B8F0000ull;
constexpr uint64_t kDsid[4] = {0x26BC14008ull, 0x26BC18008ull, 0x26BC20010ull, 0x26BC24050ull};
constexpr uint32_t kBuild = 3;
constexpr uint64_t kEngine = 0x26BC00000ull;
constexpr uint64_t kCallUuid = 0x5EED0000CA11ull, kLateUuid = 0x5EED0000CA12ull;
constexpr uint32_t kStatsBytes = 20 * 12 + 52;  // room for the program's twelve debug events
// Queue 5's slot-0 BAR registers and the task manager's last-commit and
// idle words, in the engine block.
constexpr uint64_t kQ5Slot0Bars = kEngine + 0x25000 + 0x148 * 5 + 0x020;
constexpr uint64_t kTmLastCommit = kEngine + 0x24044, kTmIdle = kEngine + 0x24054;

}  // namespace

NeuvarHost::NeuvarHost(KernelBoard& board)
    : board_(board), layout_(channelTableLayout(kBuild)), entry_(layout_.wideEntries ? kEntryWide : kEntryNarrow),
      ring_access_(board.soc().dram(), {entry_.address, entry_.length, entry_.argument, entry_.wide}),
      mailbox_(FrameworkMailbox::layout_of_build(kBuild),
               [&board](unsigned line, bool level) { board.intc().set_line(line, level); }) {
  mailbox_.on_register = [this](unsigned r, uint32_t v) { on_register(r, v); };
  mailbox_.on_doorbell = [this](uint32_t bits) { on_doorbell(bits); };
  mailbox_.attach(board_.soc().bus());
  ring_access_.set_region(kSharedBase, kSharedBytes);
  build_scenario();
}

NeuvarHost::~NeuvarHost() { mailbox_.detach(board_.soc().bus()); }

void NeuvarHost::console_attach(std::function<void(const std::string&)> print) { console_ = std::move(print); }

bool NeuvarHost::console_command(const std::string& line) {
  return framework_console_command(mailbox_, line, console_);
}

uint32_t NeuvarHost::reg(uint64_t pa) {
  uint64_t v = 0;
  if (!board_.soc().bus().read(pa, 4, &v)) return 0xDEADBEEF;
  return static_cast<uint32_t>(v);
}

uint64_t NeuvarHost::field(uint64_t e, uint32_t offset) { return ring_access_.field(e, offset); }
void NeuvarHost::set_field(uint64_t e, uint32_t offset, uint64_t v) { ring_access_.set_field(e, offset, v); }
void NeuvarHost::say(const std::string& line) {
  if (board_.on_console_line) board_.on_console_line("host: " + line);
}
int NeuvarHost::channel(const char* name) const {
  for (uint32_t i = 0; i < kChannelCount; ++i)
    if (std::strcmp(layout_.channels[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}

void NeuvarHost::on_register(unsigned r, uint32_t v) {
  if (console_) return;  // the script is the host
  if (r == kRegCoredumpReady && stage_ == 1) progress_.push_back(v);
  if (r != kRegHandshake || v != kHandshakeWord) return;
  if (stage_ == 0) answer_handshake();
  else if (stage_ == 1) read_table();
}

void NeuvarHost::answer_handshake() {
  say(host_format("handshake offered: channels %u, table area %u bytes", mailbox_.reg(0), mailbox_.reg(1)));
  uint32_t w[16 + 8] = {};
  w[kBootTableAddress] = static_cast<uint32_t>(kTableArea);
  w[kBootSharedBase] = static_cast<uint32_t>(NeuvarHost::kSharedBase);
  w[kBootSharedSize] = static_cast<uint32_t>(NeuvarHost::kSharedBytes);
  w[kBootPlatformId] = 0x4B39;
  w[kBootArgCount] = 8;
  board_.soc().dram().write(kBootBlock, w, sizeof w);
  stage_ = 1;
  mailbox_.set_reg(kRegChannelCount, static_cast<uint32_t>(kBootBlock));
  mailbox_.set_reg(kRegHandshake, kHandshakeAnswer);
}

void NeuvarHost::read_table() {
  stage_ = 2;
  std::string codes;
  for (uint32_t c : progress_) codes += host_format(" %u", c);
  say("handshake progress:" + codes);
  table_ = mailbox_.reg(kRegChannelCount);
  for (uint32_t i = 0; i < kChannelCount; ++i) {
    const uint64_t e = table_ + i * kChannelEntryBytes;
    uint32_t ring = 0;
    board_.soc().dram().read(e + kEntryRing, &ring, 4);
    rings_[i] = ring;
    if (layout_.channels[i].kind == kKindHostRequests)
      for (uint32_t k = 0; k < layout_.channels[i].depth; ++k)
        set_field(rings_[i] + k * kRingEntryBytes, entry_.address, kOwnerBit);
  }
  say(host_format("channel table at 0x%llx", ull(table_)));
  mailbox_.set_reg(kRegExtraHeap, kHandshakeWord);
  say("host ready");
}

void NeuvarHost::on_doorbell(uint32_t bits) {
  if (console_) {
    console_(host_format("# doorbell 0x%x", bits));
    return;
  }
  if (stage_ < 2) return;
  FrameworkHostRings::for_each_rung(layout_, bits, [this](uint32_t i, uint32_t) {
    const std::string name = layout_.channels[i].name;
    if (name == "IO") check_io();
    else if (name == "TERMINAL") read_terminal();
    else if (name == "SHAREDMALLOC") serve_sharedmalloc();
    else if (name == "IO_T2H") answer_t2h();
  });
}

void NeuvarHost::read_terminal() {
  const int t = channel("TERMINAL");
  uint64_t kind = 0;
  std::string text;
  bool refused = false;
  while (ring_access_.take_text(rings_[t], layout_.channels[t].depth, &terminal_read_, &kind, &text, &refused)) {
    say(host_format("TERMINAL [%llu] %s", ull(kind), text.c_str()));
    // The scenario starts once "MAIN" has built the controller.
    if (!started_ && text.rfind("Initial Heap", 0) == 0) {
      started_ = true;
      post_step();
    }
  }
}

void NeuvarHost::serve_sharedmalloc() {
  const int s = channel("SHAREDMALLOC");
  const bool answered = ring_access_.serve_allocations(
      rings_[s], layout_.channels[s].depth, &alloc_read_, &alloc_next_,
      [this](const FrameworkHostRings::Allocation& a) {
        if (a.remap) {
          say(host_format("SHAREDMALLOC remap of handle 0x%llx -> 0x%llx, %llu bytes", ull(a.tag), ull(a.answer),
                          ull(a.length)));
          return;
        }
        if (a.free) {
          for (CameraBlock& b : camera_blocks_)
            if (b.remapped && b.address == a.freed) b.freed = true;
          say(host_format("SHAREDMALLOC free 0x%llx", ull(a.freed)));
          if (proc_block_ && a.freed == proc_block_) proc_freed_ = true;
          return;
        }
        const uint32_t tag = static_cast<uint32_t>(a.tag);
        char t[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        for (char& c : t)
          if (c && (c < 0x20 || c > 0x7E)) c = '.';
        say(host_format("SHAREDMALLOC allocate %llu bytes tag 0x%llx '%s' -> 0x%llx", ull(a.length), ull(a.tag), t,
                        ull(a.answer)));
        if (std::strcmp(t, "TBUF") == 0) trace_buffer_ = a.answer;
        if (std::strcmp(t, "PROC") == 0) proc_block_ = a.answer;
      },
      [this](uint32_t handle, uint64_t* address, uint64_t* size) { return camera_remap(handle, address, size); });
  if (answered) mailbox_.ring_firmware(layout_.channels[s].group);
}

// Every message of the firmware on "IO_T2H" is given back as it came.
void NeuvarHost::answer_t2h() {
  const int c = channel("IO_T2H");
  const uint32_t depth = layout_.channels[c].depth;
  bool answered = false;
  for (;;) {
    const uint64_t e = rings_[c] + t2h_read_ * kRingEntryBytes;
    const uint64_t word = field(e, entry_.address);
    if (word & kOwnerBit) break;
    const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
    const uint64_t length = field(e, entry_.length);
    std::vector<uint8_t> m(length <= 4096 ? length : 0);
    if (!m.empty() && at >= NeuvarHost::kSharedBase && at + length <= NeuvarHost::kSharedBase + NeuvarHost::kSharedBytes)
      board_.soc().dram().read(at, m.data(), m.size());
    if (m.size() >= 8) {
      const uint16_t id = get16(&m[4]);
      if (id == 0x103 && m.size() >= 16) {
        const uint32_t n = get32(&m[12]);
        std::string recs;
        for (uint32_t i = 0; i < n && 16 + (i + 1) * 48 <= m.size(); ++i) {
          const uint8_t* r = &m[16 + i * 48];
          const uint32_t cc = get32(r + 12);
          recs += host_format(" {%u,%u}", (cc >> 8) & 0xFF, cc & 0xFF);
        }
        say(host_format("IO_T2H trace group key 0x%x: %u records%s", get32(&m[0]), n, recs.c_str()));
      } else if ((id == 0x300 && m.size() >= 32) || (id == 0x302 && m.size() >= 36)) {
        program_event(m);
      } else {
        say(host_format("IO_T2H message id 0x%x key 0x%x, %llu bytes", id, get32(&m[0]), ull(length)));
      }
    }
    set_field(e, entry_.address, at | kOwnerBit);  // given back as it came
    t2h_read_ = (t2h_read_ + 1) % depth;
    answered = true;
  }
  if (answered) mailbox_.ring_firmware(layout_.channels[c].group);
  if (await_call_ && !call_events_.empty() && call_events_.back() != 0) {
    await_call_ = false;
    // The engine ran the call on its domains: on at the "done".
    call_powered_ = true;
    for (uint32_t i = 0; i < 5; ++i) call_powered_ = call_powered_ && reg(kPmuDomains + 8 * i) == 0x3FF;
    settle_call(50);
  }
}

// The engine powers down after the batch of events that completed the
// call: the host looks again every 100 us (5 ms at most) before it checks.
void NeuvarHost::settle_call(int tries) {
  bool off = reg(kTmIdle) & 1;
  for (uint32_t i = 0; i < 5; ++i) off = off && reg(kPmuDomains + 8 * i) == 0x300;
  if (off || tries <= 0) {
    check_call();
    post_step();
    return;
  }
  Clock& clock = board_.soc().clock();
  clock.schedule_after(clock.us_to_ticks(100), [this, tries] { settle_call(tries - 1); });
}

// Program events (0x300) and debug events (0x302) of the calls.
void NeuvarHost::program_event(const std::vector<uint8_t>& m) {
  static const char* const kTypes[] = {"start", "done", "aborted", "reset", "stopped"};
  const uint64_t uuid = get64(&m[8]);
  if (get16(&m[4]) == 0x302) {
    say(host_format("IO_T2H debug event: uuid 0x%llx program %u process %u procedure %u tid %u kind %u", ull(uuid),
                    get32(&m[16]), get32(&m[20]), get32(&m[24]), get32(&m[28]), get32(&m[32])));
    return;
  }
  const uint32_t type = get32(&m[28]);
  say(host_format("IO_T2H program event: uuid 0x%llx program %u process %u procedure %u \"%s\"", ull(uuid),
                  get32(&m[16]), get32(&m[20]), get32(&m[24]), type < 5 ? kTypes[type] : "?"));
  if (uuid == kCallUuid) call_events_.push_back(type);
  if (uuid == kLateUuid) late_events_.push_back(type);
}

// After the call's "done": what the firmware must have made true. The
// engine ran the head-TD copy of slot 0 on queue 5 (priority 2) with the
// call's input and the TD section in BARs 0 and 1 and the network id the
// firmware wrote into the copy; the statistics buffer holds the header
// and the network's debug-event records; the engine is idle with its
// domains off again.
void NeuvarHost::check_call() {
  auto& dram = board_.soc().dram();
  const bool events = call_events_.size() == 2 && call_events_[0] == 0 && call_events_[1] == 1;
  uint8_t td[4] = {};
  const uint64_t copy = (proc_block_ + 1023) & ~uint64_t{1023};
  if (proc_block_) dram.read(copy, td, 4);
  const uint32_t nid = (get32(td) >> 16) & 0xFF, last = reg(kTmLastCommit);
  const uint32_t bar0 = reg(kQ5Slot0Bars), bar1 = reg(kQ5Slot0Bars + 4);
  say(host_format("call: queue 5 BARs 0x%x 0x%x, network id %u (last commit nid %u)", bar0, bar1, nid,
                  (last >> 16) & 0xFF));
  const bool queue = bar0 == static_cast<uint32_t>(kCallBuffers) && bar1 == static_cast<uint32_t>(kProgram + 0x1000) &&
                     nid >= 1 && nid <= 63 && ((last >> 16) & 0xFF) == nid;
  uint8_t h[kStatsBytes] = {};
  dram.read(kCallBuffers + 0x200, h, sizeof h);
  const uint32_t capacity = get32(h + 40), offered = get32(h + 44), written = get32(h + 48);
  bool records = written > 0 && written == (offered < capacity ? offered : capacity);
  for (uint32_t i = 0; i < written && i < capacity; ++i) records = records && get32(h + 52 + 20 * i + 4) == nid;
  say(host_format("call: statistics 0x%x program %u process %u procedure %u uuid 0x%x%08x priority %u, "
                  "descriptors %u at %u size %u, debug-event room %u, %u offered, %u written", get16(h), get32(h + 4),
                  get32(h + 8), get32(h + 12), get32(h + 20), get32(h + 16), get32(h + 24), get32(h + 28),
                  get32(h + 32), get32(h + 36), capacity, offered, written));
  const bool header = get16(h) == 0x0101 && get32(h + 4) == 0 && get32(h + 8) == 0 && get32(h + 12) == 0 &&
                      get32(h + 16) == static_cast<uint32_t>(kCallUuid) &&
                      get32(h + 20) == static_cast<uint32_t>(kCallUuid >> 32) && get32(h + 24) == 2 &&
                      get32(h + 28) == 1 && get32(h + 32) == 40 && get32(h + 36) == kStatsBytes - 40 && capacity == 12;
  std::string d;
  bool off = true;
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t v = reg(kPmuDomains + 8 * i);
    d += host_format(" 0x%x", v);
    off = off && v == 0x300;
  }
  const bool idle = reg(kTmIdle) & 1;
  say(host_format("call: domains on while it ran %u; engine idle %u, PMU domains:%s", call_powered_ ? 1u : 0u,
                  idle ? 1u : 0u, d.c_str()));
  const bool ok = events && queue && header && records && idle && off && call_powered_;
  if (!ok)
    say(host_format("call: events %d, queue %d, header %d, records %d, idle %d, off %d", events, queue, header, records,
                    idle, off));
  all_ok_ = all_ok_ && ok;
  say(host_format("call checked%s", ok ? "" : " (WRONG)"));
}

void NeuvarHost::post_step() {
  if (step_ >= steps_.size()) {
    read_trace_buffer();
    size_t ends = 0;
    std::string ev;
    for (uint32_t t : late_events_) {
      ends += t == 1 || t == 2;
      ev += host_format(" %u", t);
    }
    const bool late = ends == 1;
    say(host_format("call of the ended process: events%s%s", ev.c_str(), late ? "" : " (WRONG)"));
    all_ok_ = all_ok_ && late;
    say(all_ok_ ? "scenario done: every answer as expected" : "scenario done: WRONG answers seen");
    return;
  }
  const int io = channel("IO");
  uint8_t msg[kMaxRequest] = {};
  const uint32_t length = steps_[step_].build(msg);
  board_.soc().dram().write(kMessage, msg, length > kRoom ? length : kRoom);
  const uint64_t e = rings_[io] + io_index_ * kRingEntryBytes;
  set_field(e, entry_.length, length);
  set_field(e, entry_.argument, kRoom);
  set_field(e, entry_.address, kMessage);
  waiting_ = true;
  mailbox_.ring_firmware(layout_.channels[io].group);
}

void NeuvarHost::check_io() {
  const int io = channel("IO");
  if (!waiting_) return;
  const uint64_t e = rings_[io] + io_index_ * kRingEntryBytes;
  const uint64_t word = field(e, entry_.address);
  if (!(word & kOwnerBit)) return;
  waiting_ = false;
  io_index_ = (io_index_ + 1) % layout_.channels[io].depth;
  const uint64_t length = field(e, entry_.length);
  uint8_t msg[kRoom] = {};
  board_.soc().dram().read(kMessage, msg, sizeof msg);
  const bool ok = (word & ~kOwnerBit) == kMessage && steps_[step_].check(msg, static_cast<uint32_t>(length));
  all_ok_ = all_ok_ && ok;
  say(host_format("%s answered: %llu bytes, status %u%s", steps_[step_].name.c_str(), ull(length), get16(msg + 6),
                  ok ? "" : " (WRONG)"));
  ++step_;
  if (!await_call_ && camera_phase_ < 0) post_step();
}

// The firmware's trace buffer: items of 144 bytes {flags, level, time
// code, text}, the first two written when it starts.
void NeuvarHost::read_trace_buffer() {
  if (!trace_buffer_) return;
  for (uint32_t i = 0; i < 2; ++i) {
    uint8_t item[144] = {};
    board_.soc().dram().read(trace_buffer_ + 144 * i, item, sizeof item);
    std::string text(reinterpret_cast<const char*>(item + 16), strnlen(reinterpret_cast<const char*>(item + 16), 127));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    say(host_format("trace buffer item %u: flags 0x%x level %u \"%s\"", i, get32(item), get32(item + 4),
                    text.c_str()));
  }
}

// A two-TD program (one engine operation) laid at `at`; the malformed one
// has a second TD whose task id is not its index.
uint64_t NeuvarHost::build_program(uint64_t at, bool malformed) {
  std::vector<uint8_t> g(616, 0);
  put32(&g[0], 1);
  put32(&g[4], 1);
  put32(&g[516], 2);
  descriptor(&g[520], true, 10, 0, at + 0x5000, 0x100);
  descriptor(&g[568], true, 11, 1, at + 0x5100, 0x100);
  board_.soc().dram().write(at, g.data(), g.size());
  uint8_t td[96] = {};
  for (int i = 0; i < 2; ++i) {
    uint8_t* t = td + 48 * i;
    put32(t, static_cast<uint32_t>(malformed && i == 1 ? 5 : i));  // task id
    put32(t + 4, 11u << 16);                                        // next size: 48 bytes
    put32(t + 28, i == 0 ? 48 : 0);                                 // next pointer
    put32(t + 24, 1u << 16);                                        // chained from BAR 1, the TD section
    put32(t + 32, 1u << 24);                                        // one engine core
    put32(t + 40, 0x34);                                            // block: Cfg, one value
    put32(t + 44, 0);
  }
  board_.soc().dram().write(at + 0x1000, td, sizeof td);
  uint8_t prop[100] = {};
  put32(prop, 2);
  put32(prop + 4, 0), put32(prop + 8, 0), put32(prop + 12, 48);
  put32(prop + 52, 1), put32(prop + 56, 48), put32(prop + 60, 48);
  board_.soc().dram().write(at + 0x2000, prop, sizeof prop);
  uint8_t op[276] = {};
  put32(op, 1);
  put16(op + 8, 0), put16(op + 12, 1), put16(op + 14, 1);
  put32(op + 16, 2);
  put32(op + 20, 0), put32(op + 24, 10);
  put32(op + 28, 1), put32(op + 32, 5);
  board_.soc().dram().write(at + 0x3000, op, sizeof op);
  // One procedure starting operation 0: type 0 (the engine's), one event
  // mask, its action at byte 8 after the record's first word.
  uint8_t proc[56] = {};
  put32(proc, 1);
  put64(proc + 8, 24), put64(proc + 16, 32);
  put32(proc + 24 + 4, 0);
  put32(proc + 24 + 8, 1);
  put64(proc + 24 + 24, 8);
  board_.soc().dram().write(at + 0x4000, proc, sizeof proc);
  return at;
}

namespace {
// A call of procedure 0 of program 0 in process 0 at priority 2 (engine
// queue 5): the input and output buffers and a statistics buffer.
uint32_t callRecord(uint8_t* m, uint64_t uuid) {
  header(m, 0x204, 96 + 48 * 2);
  put32(m + 24, 2);
  put64(m + 32, uuid);
  put32(m + 40, 2);
  descriptor(m + 48, true, 0, 0, NeuvarHost::kCallBuffers + 0x200, kStatsBytes);
  descriptor(m + 96, true, 10, 0, NeuvarHost::kCallBuffers, 0x100);
  descriptor(m + 144, true, 11, 1, NeuvarHost::kCallBuffers + 0x100, 0x100);
  return 96u + 48 * 2;
}
}  // namespace

void NeuvarHost::build_scenario() {
  const uint64_t good = kProgram, bad = kProgram + 0x8000;
  auto status = [](const uint8_t* m) { return get16(m + 6); };
  steps_ = {
      {"CONFIG_GET", [](uint8_t* m) { return header(m, 0x03, 16); },
       [&](const uint8_t* m, uint32_t n) {
         say(host_format("CONFIG_GET: time base %u Hz, %u channels", get32(m + 8), get32(m + 12)));
         return n == 16 && get16(m + 6) == 0 && get32(m + 8) == 24000000 && get32(m + 12) == 3;
       }},
      {"PING", [](uint8_t* m) { return header(m, 0x11, 8); },
       [](const uint8_t* m, uint32_t n) { return n == kRoom && get16(m + 6) == 0; }},
      {"BUILDINFO", [](uint8_t* m) { return header(m, 0x06, 8); },
       [&](const uint8_t* m, uint32_t n) {
         char name[33] = {};
         std::memcpy(name, m + 8, 32);
         say(host_format("BUILDINFO: environment \"%s\", byte 39 %u", name, m[39]));
         return n == 168 && std::strcmp(name, "stirn") == 0 && m[39] == 0;
       }},
      {"PROGRAM_INTERFACE_VERSION_CHECK",
       [](uint8_t* m) {
         header(m, 0x207, 20);
         put16(m + 8, 3);
         put16(m + 10, 0);
         return 20u;
       },
       [&](const uint8_t* m, uint32_t) {
         say(host_format("interface version: firmware major %u, flags 0x%x", get32(m + 12), get32(m + 16)));
         return get16(m + 6) == 0 && get32(m + 12) == 3 && (get32(m + 16) & 1);
       }},
      {"TRACE_ENABLE",
       [](uint8_t* m) {
         header(m, 0x21, 12);
         put32(m + 8, 0x3);  // classes 0 and 1
         return 12u;
       },
       [](const uint8_t* m, uint32_t n) { return n == 12 && get16(m + 6) == 0; }},
      {"START", [](uint8_t* m) { return header(m, 0x00, 8); },
       [=](const uint8_t* m, uint32_t) { return status(m) == 0; }},
      {"SET_TREV_PMU_BASE",
       [](uint8_t* m) {
         header(m, 0x0C, 12);
         put32(m + 8, 0x3B70C000);
         return 12u;
       },
       [&](const uint8_t* m, uint32_t) {
         std::string d;
         bool off = true;
         for (uint32_t i = 0; i < 5; ++i) {
           const uint32_t v = reg(kPmuDomains + 8 * i);
           d += host_format(" 0x%x", v);
           off = off && v == 0x300;  // on (0x3FF) out of reset: off only once the firmware switched it
         }
         say(host_format("PMU domains:%s; DPE 0x%x", d.c_str(), reg(kDpe)));
         return get16(m + 6) == 0 && off && reg(kDpe) == 16;
       }},
      {"DSID_SET",
       [](uint8_t* m) {
         header(m, 0x25, 12);
         put32(m + 8, 5);
         return 12u;
       },
       [&](const uint8_t* m, uint32_t) {
         const uint32_t a = reg(kDsid[0]), b = reg(kDsid[1]), c = reg(kDsid[2]), d = reg(kDsid[3]);
         say(host_format("DSID registers: 0x%x 0x%x 0x%x 0x%x", a, b, c, d));
         return get16(m + 6) == 0 && (a & 0xFF) == 5 && (b & 0xFF) == 5 && (c & 0xFF) == 5 && ((d >> 10) & 0xFF) == 5;
       }},
      {"LOAD_PROGRAM (two TDs)",
       [=, this](uint8_t* m) {
         loadRecord(m, build_program(good, false));
         return 448u;
       },
       [&, good](const uint8_t* m, uint32_t) {
         uint8_t td[96];
         board_.soc().dram().read(good + 0x1000, td, sizeof td);
         say(host_format("LOAD_PROGRAM: program id %u; TD events 0x%x 0x%x, end of network %u %u", get32(m + 440),
                         get32(td + 8) & 0xFFFFFF, get32(td + 56) & 0xFFFFFF, (get32(td) >> 25) & 1,
                         (get32(td + 48) >> 25) & 1));
         return get16(m + 6) == 0 && get32(m + 440) == 0 && (get32(td + 8) & 0xFFFFFF) == 0x400 &&
                (get32(td + 56) & 0xFFFFFF) == 0x422 && ((get32(td + 48) >> 25) & 1);
       }},
      {"LOAD_PROGRAM (malformed)",
       [=, this](uint8_t* m) {
         loadRecord(m, build_program(bad, true));
         return 448u;
       },
       [&, bad](const uint8_t* m, uint32_t) {
         uint8_t td[96];
         board_.soc().dram().read(bad + 0x1000, td, sizeof td);
         say(host_format("LOAD_PROGRAM: program id 0x%x; TD events untouched 0x%x", get32(m + 440),
                         get32(td + 8) & 0xFFFFFF));
         return get16(m + 6) == 1 && get32(m + 440) == 0xFFFFFFFFu && (get32(td + 8) & 0xFFFFFF) == 0;
       }},
      {"CREATE_PROCESS",
       [](uint8_t* m) {
         header(m, 0x202, 16);
         put32(m + 8, 0);
         put32(m + 12, 0xAAAA);
         return 16u;
       },
       [&](const uint8_t* m, uint32_t) {
         say(host_format("CREATE_PROCESS: process id %u", get32(m + 12)));
         return get16(m + 6) == 0 && get32(m + 12) == 0;
       }},
      // Two TDs, each with start, finish, task switch and the three id events.
      {"STATS_BUFFER_SIZE_GET",
       [](uint8_t* m) {
         header(m, 0x23, 16);
         put32(m + 8, 0);
         return 16u;
       },
       [&](const uint8_t* m, uint32_t) {
         say(host_format("STATS_BUFFER_SIZE_GET: %u bytes", get32(m + 12)));
         return get16(m + 6) == 0 && get32(m + 12) == 20 * 12 + 52;
       }},
      {"PROCEDURE_CALL", [](uint8_t* m) { return callRecord(m, kCallUuid); },
       [&](const uint8_t* m, uint32_t n) {
         await_call_ = get16(m + 6) == 0;  // queued at once; the scenario goes on after "done"
         return n == kRoom && get16(m + 6) == 0;
       }},
      {"DSID_SET (after a load)",
       [](uint8_t* m) {
         header(m, 0x25, 12);
         put32(m + 8, 6);
         return 12u;
       },
       [&](const uint8_t* m, uint32_t) { return get16(m + 6) == 1 && (reg(kDsid[0]) & 0xFF) == 5; }},
      {"RESET", [](uint8_t* m) { return header(m, 0x02, 8); },
       [=](const uint8_t* m, uint32_t) { return status(m) == 2; }},
      {"CONFIG_GET (short)", [](uint8_t* m) { return header(m, 0x03, 12); },
       [=](const uint8_t* m, uint32_t) { return status(m) == 1; }},
      {"UNLOAD_PROGRAM (live process)",
       [](uint8_t* m) {
         header(m, 0x201, 12);
         put32(m + 8, 0);
         return 12u;
       },
       [=](const uint8_t* m, uint32_t) { return status(m) == 1; }},
      // A call still queued or running when its process ends: the
      // termination waits for it, and it ends once (done or aborted).
      {"PROCEDURE_CALL (then its process ends)", [](uint8_t* m) { return callRecord(m, kLateUuid); },
       [=](const uint8_t* m, uint32_t n) { return n == kRoom && status(m) == 0; }},
      {"TERMINATE_PROCESS",
       [](uint8_t* m) {
         header(m, 0x203, 16);
         put32(m + 8, 0);
         put32(m + 12, 0);
         return 16u;
       },
       [&](const uint8_t* m, uint32_t) {
         say(host_format("TERMINATE_PROCESS: head-TD copies freed %u", proc_freed_ ? 1u : 0u));
         return get16(m + 6) == 0 && proc_freed_;
       }},
      {"UNLOAD_PROGRAM",
       [](uint8_t* m) {
         header(m, 0x201, 12);
         put32(m + 8, 0);
         return 12u;
       },
       [=](const uint8_t* m, uint32_t) { return status(m) == 0; }},
  };
  const std::vector<Step> link = camera_link_steps();
  steps_.insert(steps_.end(), link.begin(), link.end());
  steps_.push_back(
      {"STOP", [](uint8_t* m) { return header(m, 0x01, 8); },
       [=](const uint8_t* m, uint32_t) { return status(m) == 0; }});
}

}  // namespace sim
