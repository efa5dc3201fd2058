// K9x's infrared channel as the camera driver reads the depth filter's
// outputs: each delivery that carries a depth map (channel 3's pool id of
// the depth output) is checked with the host metadata delivered with it
// (sim/host/zizazoz_depth_check.h).
#include "sim/board/kernel_board.h"
#include "sim/host/host_link.h"
#include "sim/host/zizazoz_host.h"

namespace sim {

void ZizazozHost::depth_delivery(const std::vector<ZizazozBufferHost::Lent>& group) {
  // Pool ids: 34 a channel; kind 0 the host metadata, 17 the depth output
  // (640 x 480 on the 1280-byte lines the host configures).
  constexpr uint32_t kIrChannel = 3, kPoolIds = 34, kMetaKind = 0, kDepthKind = 17, kStride = 1280;
  if (options_.platform < 0x54 || options_.platform > 0x57) return;
  const ZizazozBufferHost::Lent *meta = nullptr, *depth = nullptr;
  for (const ZizazozBufferHost::Lent& l : group) {
    if (l.pool == kPoolIds * kIrChannel + kMetaKind) meta = &l;
    if (l.pool == kPoolIds * kIrChannel + kDepthKind) depth = &l;
  }
  if (!depth) return;
  std::string line;
  bool ok = false;
  if (!meta) {
    line = "depth: a depth map delivered without its host metadata";
  } else {
    std::vector<uint8_t> m(meta->bytes), d(depth->block_bytes[0]);
    board_.soc().dram().read(meta->at, m.data(), m.size());
    board_.soc().dram().read(depth->at, d.data(), d.size());
    ok = depth_.section(m.data(), m.size(), &line);
    say(line + (ok ? "" : ": WRONG"));
    ok = depth_.depth(d.data(), d.size(), kStride, &line) && ok;
  }
  say(line + (ok ? "" : ": WRONG"));
  all_ok_ = all_ok_ && ok;
}

}  // namespace sim

namespace sim {

void ZizazozHost::rear_depth_delivery(const std::vector<ZizazozBufferHost::Lent>& group) {
  // Pool ids: 34 a channel; the tele channel's kind 0 host metadata, 14 the
  // point copy (one 64064-byte line), 15 the normalised disparity (640 x
  // 480 on the 1280-byte lines the host configures).
  constexpr uint32_t kTele = 1, kPoolIds = 34, kMetaKind = 0, kPointKind = 14, kMapKind = 15, kStride = 1280;
  if (options_.platform != 0xE3) return;
  const ZizazozBufferHost::Lent *meta = nullptr, *map = nullptr, *points = nullptr;
  for (const ZizazozBufferHost::Lent& l : group) {
    if (l.pool == kPoolIds * kTele + kMetaKind) meta = &l;
    if (l.pool == kPoolIds * kTele + kMapKind) map = &l;
    if (l.pool == kPoolIds * kTele + kPointKind) points = &l;
  }
  if (!map) return;
  auto read = [&](const ZizazozBufferHost::Lent* l) {
    std::vector<uint8_t> b(l ? l->block_bytes[0] : 0);
    if (l) board_.soc().dram().read(l->at, b.data(), b.size());
    return b;
  };
  const std::vector<uint8_t> m = read(meta), d = read(map), p = read(points);
  std::string line;
  const bool ok = rear_depth_.delivery(meta ? m.data() : nullptr, m.size(), {d.data(), d.size(), 640, 480, kStride},
                                       points ? p.data() : nullptr, p.size(), &line);
  say(line + (ok ? "" : ": WRONG"));
  all_ok_ = all_ok_ && ok;
}

}  // namespace sim
