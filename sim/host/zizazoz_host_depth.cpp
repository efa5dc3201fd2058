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
