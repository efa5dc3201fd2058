#include "sim/host/glazon_peer.h"

namespace sim {

namespace {
constexpr size_t kRecordsShown = 4;
}

std::string GlazonPeer::describe(uint32_t, bool from_host, uint64_t payload) const {
  return "ktr: " + describe_ktr(from_host, payload);
}

void GlazonPeer::on_services_up() {
  if (attached_) return;
  attached_ = true;
  ktr_.attach();
}

void GlazonPeer::on_message(uint32_t, uint64_t payload) {
  size_t before = ktr_.records().size();
  ktr_.on_message(payload);
  if (!checked_ && ktr_.capacity() != 0) check_geometry();
  size_t after = ktr_.records().size();
  for (size_t i = before; i < after && i < before + kRecordsShown; ++i)
    link_.say("ktr: " + format_ktr_record(ktr_.records()[i]));
}

// The display build's recorder: 4000 records and the empty slot, ticks of
// the timebase. (The ktr peer enables the ring on the geometry itself.)
void GlazonPeer::check_geometry() {
  checked_ = true;
  bool ok = ktr_.capacity() == kRingSlots && ktr_.time_type() == kTimeType;
  link_.say("glazon: check: ktr ring of " + std::to_string(ktr_.capacity()) + " slots, time type " +
            std::to_string(ktr_.time_type()) + (ok ? ": ok" : ": FAILED (4001 slots, time type 1 expected)"));
}

}  // namespace sim
