#include "sim/host/zura_peer.h"

#include <cstring>

#include "powermgmt/config/core_chip.h"
#include "sim/board/kernel_board.h"
#include "sim/board/zura_board.h"

namespace sim {

namespace {

constexpr size_t kKtrShown = 4;
constexpr uint32_t kHostTable = 0xE000;
constexpr uint32_t kIntervals = 0x6690;
constexpr uint32_t kPrograms = 0x8000;
constexpr uint32_t kDirectoryEntries = 128, kDirectoryEntryBytes = 72;

uint32_t type_of(uint64_t w) { return uint32_t(w >> 52) & 0xF; }
uint32_t subtype_of(uint64_t w) { return uint32_t(w >> 48) & 0xF; }
uint64_t bits(uint64_t w, unsigned first, unsigned count) { return (w >> first) & ((1ull << count) - 1); }
uint64_t word(uint32_t type, uint32_t subtype, uint64_t payload) {
  return uint64_t(type) << 52 | uint64_t(subtype) << 48 | (payload & 0xFFFFFFFFFFFFull);
}

std::string capabilities_text(uint64_t w) {
  uint32_t c = uint32_t(w);
  std::string text = host_format("capabilities 0x%x (%u telemetry rows", c, c & 3);
  if (c & (1u << 6)) text += ", sampler";
  if (c & (1u << 8)) text += ", peak";
  if (c & (1u << 9)) text += ", sustained";
  if (c >> 11) text += ", HID report";
  return text + ")";
}

std::string control_text(bool from_host, uint64_t w) {
  switch (subtype_of(w)) {
    case 0: return "hello, " + capabilities_text(w);
    case 1: return host_format("init, pm_buffer at 0x%llx", ull(bits(w, 0, 48)));
    case 2: return host_format("init answer, EHUB page 0x%llx", ull(bits(w, 0, 26)));
    case 3: return host_format("property set, index %u to 0x%x", unsigned(bits(w, 32, 8)), unsigned(bits(w, 0, 32)));
    case 4: return host_format("property answer, index %u accepted 0x%x", unsigned(bits(w, 32, 8)),
                               unsigned(bits(w, 0, 32)));
    case 5: return "ping";
    case 6: return "ping answer";
    default: return host_format("%s type 0 subtype %u", from_host ? "request" : "message", subtype_of(w));
  }
}

std::string ehub_text(uint64_t w) {
  switch (subtype_of(w)) {
    case 0: return host_format("EHUB enable nodes 0x%llx", ull(bits(w, 0, 48)));
    case 1: return host_format("EHUB enabled, nodes 0x%llx", ull(bits(w, 0, 48)));
    case 2: return host_format("EHUB disable nodes 0x%llx", ull(bits(w, 0, 48)));
    case 3: return host_format("EHUB disabled, nodes 0x%llx", ull(bits(w, 0, 48)));
    case 4: return host_format("EHUB attach ring, node %u page 0x%llx, %u entries", unsigned(bits(w, 42, 6)),
                               ull(bits(w, 16, 26)), unsigned(bits(w, 0, 16)));
    case 5: return host_format("EHUB ring attached, node %u", unsigned(bits(w, 42, 6)));
    case 6: return host_format("EHUB detach ring, node %u page 0x%llx", unsigned(bits(w, 42, 6)), ull(bits(w, 16, 26)));
    case 7: return host_format("EHUB ring detached, node %u, last index %u", unsigned(bits(w, 42, 6)),
                               unsigned(bits(w, 0, 16)));
    default: return host_format("EHUB subtype %u", subtype_of(w));
  }
}

std::string typed_text(bool from_host, uint64_t w) {
  uint32_t sub = subtype_of(w);
  switch (type_of(w)) {
    case 0: return control_text(from_host, w);
    case 1: return ehub_text(w);
    case 2: return host_format("performance %s, subtype %u, 0x%llx", from_host ? "request" : "answer", sub,
                               ull(bits(w, 0, 48)));
    case 3:
      if (!from_host && sub == 0) return host_format("power monitor throttle 0x%llx", ull(bits(w, 0, 48)));
      if (!from_host && sub == 4) return host_format("power monitor sample 0x%llx", ull(bits(w, 0, 48)));
      return control_text(from_host, w);
    case 4: return host_format("telemetry %s, row %u, mask 0x%llx", (w >> 51) & 1 ? "subscribe" : "unsubscribe",
                               unsigned(bits(w, 50, 1)), ull(bits(w, 8, 42)));
    case 5: return host_format("sampler %s, slot %u, period %u%s", (w >> 29) & 1 ? "start" : "stop",
                               unsigned(bits(w, 27, 2)), unsigned(bits(w, 0, 24)),
                               !from_host && bits(w, 0, 24) == 0xFFFFFF ? " (failed)" : "");
    case 6:
      if (sub == 0) return host_format("battery stream %s, period %u", (w >> 32) & 1 ? "on" : "off", unsigned(w));
      if (sub == 1) return host_format("battery stream %s", (w >> 32) & 1 ? "enabled" : "disabled");
      if (sub == 2) return "battery sample written";
      return host_format("battery subtype %u", sub);
    case 7:
      if (sub == 0) return host_format("fast-die %s", w & 1 ? "start" : "stop");
      if (sub == 1) return host_format("fast-die %s", w & 1 ? "started" : "stopped");
      if (sub == 2) return "fast-die engaged";
      if (sub == 3) return "fast-die clear engaged";
      if (sub == 4) return host_format("fast-die limit %u", unsigned(w));
      if (sub == 5) return "fast-die limit set";
      return host_format("fast-die subtype %u", sub);
    default: return control_text(from_host, w);
  }
}

}  // namespace

std::string describe_zura(bool from_host, uint64_t payload) { return "zura: " + typed_text(from_host, payload); }

ZuraPeer::ZuraPeer(HostLink& link, ZuraBoard* board) : link_(link), board_(board), ktr_(link) {}

std::string ZuraPeer::describe(uint32_t endpoint, bool from_host, uint64_t payload) const {
  if (endpoint == KtrPeer::kEndpoint) return "ktr: " + describe_ktr(from_host, payload);
  return describe_zura(from_host, payload);
}

void ZuraPeer::on_ktr(uint64_t payload) {
  size_t before = ktr_.records().size();
  ktr_.on_message(payload);
  size_t after = ktr_.records().size();
  for (size_t i = before; i < after && i < before + kKtrShown; ++i)
    link_.say("ktr: " + format_ktr_record(ktr_.records()[i]));
  if (after > before + kKtrShown) link_.say(host_format("ktr: and %zu records more", after - before - kKtrShown));
}

void ZuraPeer::on_message(uint32_t endpoint, uint64_t payload) {
  if (endpoint == KtrPeer::kEndpoint) return on_ktr(payload);
  if (type_of(payload) == 0 && subtype_of(payload) == 0) return on_hello(payload);
  if (type_of(payload) == 0 && subtype_of(payload) == 2 && next_ == 0) {
    build_steps();
    return advance();
  }
  if (waiting_ == 0) return;  // unsolicited: only printed
  if (--waiting_ == 0) advance();
}

void ZuraPeer::on_services_up() {
  if (started_) return;
  started_ = true;
  ktr_.attach();
}

void ZuraPeer::put(uint32_t offset, const void* data, size_t bytes) { link_.dram().write(buffer_ + offset, data, bytes); }

// The hello: pm_buffer with the host base table (the auxiliary channels'
// bases), then the init message.
void ZuraPeer::on_hello(uint64_t) {
  if (hello_) return;
  hello_ = true;
  if (!link_.allocate(kBufferBytes, &buffer_) || !link_.allocate(4096, &ring_)) {
    link_.say("zura: no host memory for pm_buffer");
    return;
  }
  for (uint32_t c = 0; c < core_chip::kAuxChannels; ++c) {
    uint64_t base = core_chip::kAuxBase + c * core_chip::kAuxChannelStride;
    put(kHostTable + 8 * (core_chip::kAuxBaseIndex + c), &base, sizeof base);
  }
  send(word(0, 1, buffer_));
}

void ZuraPeer::show_property(uint32_t index) {
  struct {
    uint32_t id, value;
    char name[64];
  } entry{};
  link_.dram().read(buffer_ + kDirectoryEntries + kDirectoryEntryBytes * index, &entry, sizeof entry);
  entry.name[63] = 0;
  link_.say(host_format("zura: directory entry %u: id 0x%x \"%s\" = 0x%x", index, entry.id, entry.name, entry.value));
}

void ZuraPeer::build_steps() {
  const uint32_t intervals[4] = {1000, 2000, 0, 0};  // 0x6690 + 4 row, 0x6698 + 4 row
  uint8_t program[64] = {1, 0, 0, 0, 4, 0, 0, 0};
  uint64_t page = ring_ >> 12;
  steps_ = {
      {"ping", 1, [this] { send(word(0, 5, 0)); }},
      {"property set", 1, [this] { show_property(0); send(word(0, 3, (0ull << 32) | 1)); }},
      {"property read back", 0, [this] { show_property(0); }},
      {"EHUB enable", 1, [this] { send(word(1, 0, 0x3)); }},
      {"EHUB disable", 1, [this] { send(word(1, 2, 0x1)); }},
      {"EHUB attach", 1, [this, page] { send(word(1, 4, (2ull << 42) | (page << 16) | 64)); }},
      {"EHUB detach", 1, [this, page] { send(word(1, 6, (2ull << 42) | (page << 16))); }},
      {"performance requests", 0, [this] {
         send(word(2, 0, 0));
         send(word(2, 1, 0x100));
       }},
      {"telemetry subscription", 1, [this, intervals] {
         put(kIntervals, intervals, sizeof intervals);
         send((1ull << 51) | (0x3ull << 8) | (4ull << 52));
       }},
      {"sampler start", 1, [this, program] {
         put(kPrograms, program, sizeof program);
         send(word(5, 0, (1ull << 29) | 1000));
       }},
      {"sampler stop", 1, [this] { send(word(5, 0, 0)); }},
      {"battery stream on", 1, [this] { send(word(6, 0, (1ull << 32) | 1000)); }},
      {"battery stream off", 1, [this] { send(word(6, 0, 0)); }},
      {"fast-die start", 1, [this] { send(word(7, 0, 1)); }},
      {"fast-die limit", 1, [this] { send(word(7, 4, 90)); }},
      {"fast-die clear", 0, [this] { send(word(7, 3, 0)); }},
      {"ping", 1, [this] { send(word(0, 5, 0)); }},
  };
}

// A step runs once the one before it had its answers or timed out.
void ZuraPeer::advance() {
  if (next_ >= steps_.size()) {
    if (next_++ == steps_.size()) link_.say("zura: host scenario done");
    return;
  }
  Step& step = steps_[next_++];
  waiting_ = step.replies;
  uint64_t generation = ++generation_;
  link_.say(host_format("zura: step %s", step.what));
  step.act();
  Clock& clock = board_->kernel().soc().clock();
  clock.schedule_after(clock.us_to_ticks(step.replies ? kStepTimeoutUs : 500), [this, generation] {
    if (generation != generation_) return;
    if (waiting_) link_.say("zura: no answer in time");
    waiting_ = 0;
    advance();
  });
}

}  // namespace sim
