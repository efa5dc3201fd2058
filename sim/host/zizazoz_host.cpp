#include "sim/host/zizazoz_host.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/framework_console.h"
#include "sim/host/host_link.h"

namespace sim {

using namespace ruzhost;

namespace {

constexpr uint32_t kBuild = 1;
// The camera commands the scenario sends, and what the answers hold.
constexpr uint16_t kConfigGet = 0x0003, kStop = 0x0001, kI2CRead = 0x3608, kI2CWrite = 0x3609;
constexpr uint32_t kConfigGetBytes = 28, kTimestampHz = 24000000, kChannels = 6;
constexpr uint16_t kDone = 0, kFailed = 1, kBadLength = 2;
constexpr uint32_t kSensor = 0x10, kAbsent = 0x11;

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// I2C request words from byte 8: bus, device (u16 at 12), sub-address,
// its length, data, data length.
std::vector<uint32_t> i2c(uint32_t bus, uint32_t device, uint32_t sub, uint32_t subLength, uint32_t data,
                          uint32_t dataLength) {
  return {bus, device, sub, subLength, data, dataLength};
}

ZizazozHost::Request expectStatus(uint16_t id, std::vector<uint32_t> words, std::string name, uint16_t status) {
  return {id, std::move(words), std::move(name),
          [status](uint32_t length, uint16_t got, const std::vector<uint32_t>&) {
            return got == status && length == ZizazozHost::kRoom;
          }};
}

}  // namespace

// The rows that name bus 0's sensor model, an unused bus and a bus without
// a bridge need the board's wiring: they run on K71x (0xE4, 0xE5), whose
// channels use buses 0 and 1 only; every board gets the rest.
std::vector<ZizazozHost::Request> ZizazozHost::scenario(uint32_t platform) {
  const bool k71x = platform == 0xE4 || platform == 0xE5;
  std::vector<Request> s;
  s.push_back({kConfigGet, {}, "CONFIG_GET", [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                 return length == kConfigGetBytes && status == kDone && w.size() >= 5 && w[0] == kTimestampHz &&
                        w[1] == kChannels && w[2] == 10 && w[3] == 0 && w[4] == 1;
               }});
  if (k71x) {
    s.push_back(expectStatus(kI2CWrite, i2c(0, kSensor, 0x3000, 2, 0xBEEF, 2), "I2C write 0xBEEF", kDone));
    s.push_back({kI2CRead, i2c(0, kSensor, 0x3000, 2, 0, 2), "I2C read back",
                 [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                   return length == kRoom && status == kDone && w.size() > 4 && w[4] == 0xBEEF0000u;
                 }});
    s.push_back(expectStatus(kI2CRead, i2c(0, kAbsent, 0x3000, 2, 0, 2), "I2C read of an absent device", kFailed));
    s.push_back({kI2CRead, i2c(2, kSensor, 0x3000, 2, 0xFFFFFFFF, 2), "I2C read on unused bus 2 (reads 0)",
                 [](uint32_t length, uint16_t status, const std::vector<uint32_t>& w) {
                   return length == kRoom && status == kDone && w.size() > 4 && w[4] == 0;
                 }});
    s.push_back(expectStatus(kI2CRead, i2c(4, kSensor, 0x3000, 2, 0, 2), "I2C read on bus 4 (no bridge)", kFailed));
  }
  s.push_back(expectStatus(kI2CRead, i2c(16, kSensor, 0x3000, 2, 0, 2), "I2C read on bus 16", kFailed));
  s.push_back(expectStatus(kI2CRead, i2c(0, kSensor, 0x3000, 5, 0, 2), "I2C read, 5-byte sub-address", kBadLength));
  s.push_back(expectStatus(kI2CRead, i2c(0, kSensor, 0x3000, 2, 0, 8), "I2C read of 8 bytes", kBadLength));
  s.push_back(expectStatus(kI2CWrite, i2c(0, kSensor, 0x3000, 2, 0xBEEF, 5), "I2C write of 5 bytes", kBadLength));
  s.push_back({kStop, {0}, "STOP (not built yet)", [](uint32_t length, uint16_t status, const std::vector<uint32_t>&) {
                 return length == 8 && status == kFailed;
               }});
  return s;
}

bool ZizazozHost::parse_requests(const std::string& text, std::vector<Request>* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream tokens(line);
    std::string token;
    std::vector<uint64_t> values;
    while (tokens >> token) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(token.c_str(), &end, 0);
      if (!end || *end || token[0] == '-' || v > 0xFFFFFFFFull) {
        *error = host_format("line %d: \"%s\" is not a 32-bit number", n, token.c_str());
        return false;
      }
      values.push_back(v);
    }
    if (values.empty()) continue;
    if (values[0] > 0xFFFF) {
      *error = host_format("line %d: command id 0x%llx is above 0xFFFF", n, ull(values[0]));
      return false;
    }
    if (values.size() - 1 > (kRoom - 8) / 4) {
      *error = host_format("line %d: more words than a %u-byte message holds", n, kRoom);
      return false;
    }
    Request r{static_cast<uint16_t>(values[0]), {}, host_format("request %d", n), nullptr};
    for (size_t i = 1; i < values.size(); ++i) r.words.push_back(static_cast<uint32_t>(values[i]));
    out->push_back(std::move(r));
  }
  return true;
}

ZizazozHost::ZizazozHost(KernelBoard& board, Options options)
    : board_(board), options_(std::move(options)), layout_(channelTableLayout(kBuild)),
      entry_(layout_.wideEntries ? kEntryWide : kEntryNarrow), wire_entry_{entry_.address, entry_.length, entry_.argument, entry_.wide},
      ring_access_(board.soc().dram(), wire_entry_),
      mailbox_(FrameworkMailbox::layout_of_build(kBuild),
               [&board](unsigned line, bool level) { board.intc().set_line(line, level); }) {
  if (options_.requests.empty()) options_.requests = scenario(options_.platform);
  ring_access_.set_region(kSharedBase, kSharedBytes);
  mailbox_.on_register = [this](unsigned r, uint32_t v) { on_register(r, v); };
  mailbox_.on_doorbell = [this](uint32_t bits) { on_doorbell(bits); };
  mailbox_.attach(board_.soc().bus());
}

ZizazozHost::~ZizazozHost() { mailbox_.detach(board_.soc().bus()); }

void ZizazozHost::console_attach(std::function<void(const std::string&)> print) { console_ = std::move(print); }

bool ZizazozHost::console_command(const std::string& line) {
  return framework_console_command(mailbox_, line, console_);
}

uint64_t ZizazozHost::field(uint64_t e, uint32_t offset) { return ring_access_.field(e, offset); }
void ZizazozHost::set_field(uint64_t e, uint32_t offset, uint64_t v) { ring_access_.set_field(e, offset, v); }
void ZizazozHost::say(const std::string& line) {
  if (board_.on_console_line) board_.on_console_line("host: " + line);
}
int ZizazozHost::channel(const char* name) const {
  for (uint32_t i = 0; i < kChannelCount; ++i)
    if (std::strcmp(layout_.channels[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}

void ZizazozHost::on_register(unsigned r, uint32_t v) {
  if (console_) return;  // the script is the host
  if (r == kRegProgress && stage_ >= 2) say(host_format("progress code 0x%08x", v));
  if (r != kRegHandshake || v != kHandshakeWord) return;
  if (stage_ == 0) answer_handshake();
  else if (stage_ == 1) read_table();
}

void ZizazozHost::answer_handshake() {
  say(host_format("handshake offered: channels %u, table area %u bytes", mailbox_.reg(0), mailbox_.reg(1)));
  uint32_t w[16 + kBootArgWords] = {};
  w[kBootPhysBase] = static_cast<uint32_t>(board_.soc().cpu(0).load_address);
  w[kBootTableAddress] = static_cast<uint32_t>(kTableArea);
  w[kBootSharedBase] = static_cast<uint32_t>(kSharedBase);
  w[kBootSharedSize] = static_cast<uint32_t>(kSharedBytes);
  w[kBootPlatformId] = options_.platform;
  w[kBootArgCount] = kBootArgWords;
  uint32_t* args = w + kBootArgs;
  args[kArgBoardRevision] = options_.board_rev;
  write_device_data(args);
  if (spmi_board(options_.platform)) {
    const uint32_t d[5] = {kSpmiCsr, 0, kSpmiBus0, kSpmiBus1, 0};
    board_.soc().dram().write(kSocSpmiArea, d, sizeof d);
    args[kArgSocSpmi] = static_cast<uint32_t>(kSocSpmiArea);
    say(host_format("SOC_SPMI at 0x%llx: csr 0x%x, buses 0x%x 0x%x", ull(kSocSpmiArea), kSpmiCsr, kSpmiBus0, kSpmiBus1));
  }
  board_.soc().dram().write(kBootBlock, w, sizeof w);
  say(host_format("board revision 0x%x; device data of 8 slots at 0x%llx", options_.board_rev, ull(kDeviceDataArea)));
  say(host_format("boot block at 0x%llx: table 0x%llx, shared 0x%llx+0x%llx, platform 0x%x, %u boot arguments",
                  ull(kBootBlock), ull(kTableArea), ull(kSharedBase), ull(kSharedBytes), options_.platform,
                  kBootArgWords));
  stage_ = 1;
  mailbox_.set_reg(kRegChannelCount, static_cast<uint32_t>(kBootBlock));
  mailbox_.set_reg(kRegHandshake, kHandshakeAnswer);
}

bool ZizazozHost::spmi_board(uint32_t p) {
  return (p >= 0x54 && p <= 0x57) || (p >= 0xE0 && p <= 0xE3) || p == 0x100E3;
}

// Each slot's block: a 36-byte header whose word at 32 is the payload's
// length, then the payload (the slot number in every byte).
void ZizazozHost::write_device_data(uint32_t* args) {
  for (uint32_t slot = 0; slot < 8; ++slot) {
    uint8_t block[kDeviceDataHeader + kDeviceDataPayload] = {};
    const uint32_t length = kDeviceDataPayload;
    std::memcpy(block + 32, &length, 4);
    std::memset(block + kDeviceDataHeader, static_cast<int>(0xD0 + slot), kDeviceDataPayload);
    const uint64_t at = kDeviceDataArea + slot * kDeviceDataStride;
    board_.soc().dram().write(at, block, sizeof block);
    args[kArgDeviceData[slot]] = static_cast<uint32_t>(at);
  }
}

void ZizazozHost::read_table() {
  stage_ = 2;
  table_ = mailbox_.reg(kRegChannelCount);
  bool exact = table_ == ((kTableArea + kTableAlign - 1) & ~uint64_t{kTableAlign - 1});
  for (uint32_t i = 0; i < kChannelCount; ++i) {
    const uint64_t e = table_ + i * kChannelEntryBytes;
    char name[kChannelNameBytes + 1] = {};
    uint32_t head[4] = {};
    board_.soc().dram().read(e, name, kChannelNameBytes);
    board_.soc().dram().read(e + kEntryKind, head, sizeof head);
    rings_[i] = head[3];
    const sChannelLayout& want = layout_.channels[i];
    exact = exact && std::strcmp(name, want.name) == 0 && head[0] == want.kind && head[1] == want.group &&
            head[2] == want.depth && rings_[i] == table_ + want.ringOffset;
    if (want.kind == kKindHostRequests)
      for (uint32_t k = 0; k < want.depth; ++k) set_field(rings_[i] + k * kRingEntryBytes, entry_.address, kOwnerBit);
  }
  say(host_format("channel table at 0x%llx, %u bytes: %s", ull(table_), layout_.areaBytes,
                  exact ? "every channel as laid out" : "WRONG"));
  all_ok_ = all_ok_ && exact;
  mailbox_.set_reg(kRegExtraHeap, kHandshakeWord);
  say("host ready");
}

void ZizazozHost::on_doorbell(uint32_t bits) {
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
    else if (name == "DEBUG" && debug_) debug_->on_doorbell();
  });
}

void ZizazozHost::read_terminal() {
  const int t = channel("TERMINAL");
  uint64_t kind = 0;
  std::string text;
  bool refused = false;
  while (ring_access_.take_text(rings_[t], layout_.channels[t].depth, &terminal_read_, &kind, &text, &refused)) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    say(host_format("TERMINAL [%llu] %s", ull(kind), text.c_str()));
    if (!started_ && text.rfind("ISP: ready", 0) == 0) {
      started_ = true;
      post_next();
    }
  }
}

void ZizazozHost::serve_sharedmalloc() {
  const int s = channel("SHAREDMALLOC");
  const bool answered = ring_access_.serve_allocations(
      rings_[s], layout_.channels[s].depth, &alloc_read_, &alloc_next_, [this](const FrameworkHostRings::Allocation& a) {
        if (a.free) say(host_format("SHAREDMALLOC free 0x%llx", ull(a.freed)));
        else say(host_format("SHAREDMALLOC allocate %llu bytes tag 0x%llx -> 0x%llx", ull(a.length), ull(a.tag),
                             ull(a.answer)));
      });
  if (answered) mailbox_.ring_firmware(layout_.channels[s].group);
}

// Every message of the firmware on "IO_T2H" is given back as it came.
void ZizazozHost::answer_t2h() {
  const int c = channel("IO_T2H");
  bool answered = false;
  for (;;) {
    const uint64_t e = rings_[c] + t2h_read_ * kRingEntryBytes;
    const uint64_t word = field(e, entry_.address);
    if (word & kOwnerBit) break;
    say(host_format("IO_T2H message at 0x%llx, %llu bytes", ull(word & ~(kOwnerBit | kOneWayBit)),
                    ull(field(e, entry_.length))));
    set_field(e, entry_.address, word | kOwnerBit);
    t2h_read_ = (t2h_read_ + 1) % layout_.channels[c].depth;
    answered = true;
  }
  if (answered) mailbox_.ring_firmware(layout_.channels[c].group);
}

void ZizazozHost::post_next() {
  if (next_ >= options_.requests.size()) {
    say(all_ok_ ? "requests done: every answer as expected" : "requests done: WRONG answers seen");
    start_debug();
    return;
  }
  const Request& r = options_.requests[next_];
  uint8_t msg[kRoom] = {};
  msg[4] = static_cast<uint8_t>(r.id);
  msg[5] = static_cast<uint8_t>(r.id >> 8);
  msg[6] = 0xEE, msg[7] = 0xEE;  // the status, to be answered
  for (size_t i = 0; i < r.words.size() && 8 + 4 * (i + 1) <= kRoom; ++i) put32(msg + 8 + 4 * i, r.words[i]);
  const uint32_t length = static_cast<uint32_t>(8 + 4 * r.words.size());
  board_.soc().dram().write(kMessage, msg, sizeof msg);
  const int io = channel("IO");
  const uint64_t e = rings_[io] + io_index_ * kRingEntryBytes;
  set_field(e, entry_.length, length);
  set_field(e, entry_.argument, kRoom);
  set_field(e, entry_.address, kMessage);
  waiting_ = true;
  say(host_format("IO request %zu: command 0x%x, %u bytes, room %u (%s)", next_, r.id, length, kRoom, r.name.c_str()));
  mailbox_.ring_firmware(layout_.channels[io].group);
}

void ZizazozHost::check_io() {
  if (!waiting_) return;
  const int io = channel("IO");
  const uint64_t e = rings_[io] + io_index_ * kRingEntryBytes;
  const uint64_t word = field(e, entry_.address);
  if (!(word & kOwnerBit)) return;
  waiting_ = false;
  io_index_ = (io_index_ + 1) % layout_.channels[io].depth;
  const uint64_t length = field(e, entry_.length);
  uint8_t msg[kRoom] = {};
  board_.soc().dram().read(kMessage, msg, sizeof msg);
  const Request& r = options_.requests[next_];
  const uint16_t id = static_cast<uint16_t>(msg[4] | msg[5] << 8), status = static_cast<uint16_t>(msg[6] | msg[7] << 8);
  // Only what the answer's length covers is the firmware's.
  std::vector<uint32_t> words;
  for (uint64_t at = 8; at + 4 <= length && at + 4 <= kRoom && words.size() < kAnswerWords; at += 4)
    words.push_back(get32(msg + at));
  bool ok = (word & ~kOwnerBit) == kMessage && length <= kRoom && id == r.id;
  if (r.expect) ok = ok && r.expect(static_cast<uint32_t>(length), status, words);
  all_ok_ = all_ok_ && ok;
  say(host_format("IO answer %zu: message 0x%llx%s, %llu bytes, command 0x%x status 0x%x%s", next_,
                  ull(word & ~kOwnerBit), (word & ~kOwnerBit) == kMessage ? " in place" : " MOVED", ull(length), id,
                  status, r.expect ? (ok ? " (as expected)" : " (WRONG)") : ""));
  for (size_t i = 0; i < words.size(); i += 16) {
    std::string line = host_format("  +%zu:", 8 + 4 * i);
    for (size_t k = i; k < words.size() && k < i + 16; ++k) line += host_format(" %08x", words[k]);
    say(line);
  }
  ++next_;
  post_next();
}

void ZizazozHost::start_debug() {
  if (options_.debug.empty()) return;
  const int d = channel("DEBUG");
  const uint32_t group = layout_.channels[d].group;
  debug_ = std::make_unique<FrameworkDebugHost>(FrameworkDebugHost::Port{
      &board_.soc().dram(), rings_[d], layout_.channels[d].depth, &wire_entry_, kDebugMessages, 4u,
      [this, group] { mailbox_.ring_firmware(group); }, kDebugSlotBytes});
  debug_->start_script(options_.debug, [this](const std::string& line) { say(line); });
}

}  // namespace sim
