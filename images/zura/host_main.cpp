// Boots the power-management image under the simulated SoC on Zura's board
// (sim/board/zura_board.h) and plays its host: the kernel's services as for
// every image, and Zura's own driver on endpoints 32 and 3
// (sim/host/zura_peer.h). Options: see sim/host/image_runner.h.
#include "sim/board/zura_board.h"
#include "sim/host/image_runner.h"
#include "sim/host/zura_peer.h"
#include "ziv/config.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

namespace {
constexpr uint64_t kReportBufferBytes = 512 * 1024;
}  // namespace

int main(int argc, char** argv) {
  sim::ImageRunner::Image image{{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                                &ziv_start_anywhere,
                                ZIV_CONFIG_IMAGE_NAME,
                                ZIV_CONFIG_PAGE_SIZE};
  image.extend_board = [](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
    return std::make_unique<sim::ZuraBoard>(board);
  };
  image.make_peer = [](sim::HostLink& link, sim::BoardExtension* board) -> std::unique_ptr<sim::HostPeer> {
    return std::make_unique<sim::ZuraPeer>(link, static_cast<sim::ZuraBoard*>(board));
  };
  // Features the chip leaves off, on for the host's scenario: PMU telemetry
  // for the host, the register sampler and the telemetry block (format 3).
  // The report buffer has room for every group Zura registers.
  image.patches = {{"PMUT", 1}, {"SMPL", 1}, {"TGPH", 3}};
  image.ioreport_grant_bytes = kReportBufferBytes;
  image.ioreport_summary = true;
  sim::ImageRunner runner(image);
  return runner.main(argc, argv);
}
