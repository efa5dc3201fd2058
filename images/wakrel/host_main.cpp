// Boots the always-on image under the simulated SoC on Wakrel's board
// (sim/board/wakrel_board.h) and plays its host: the kernel's services as
// for every image, and the hub's driver on its mailbox endpoints with the
// SMC and camera at the far end of its interrupt endpoints
// (sim/host/wakrel_peer.h). Options: see sim/host/image_runner.h.
#include "sim/board/wakrel_board.h"
#include "sim/host/image_runner.h"
#include "sim/host/wakrel_peer.h"
#include "ziv/config.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
extern const uint8_t __start___PK_LOG__string[] __attribute__((weak));
extern const uint8_t __stop___PK_LOG__string[] __attribute__((weak));
void ziv_start_anywhere(uint64_t loader_argument);
}

int main(int argc, char** argv) {
  sim::ImageRunner::Image image{{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                                &ziv_start_anywhere,
                                ZIV_CONFIG_IMAGE_NAME,
                                ZIV_CONFIG_PAGE_SIZE,
                                {__start___PK_LOG__string, __stop___PK_LOG__string}};
  image.extend_board = [](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
    return std::make_unique<sim::WakrelBoard>(board);
  };
  image.make_peer = [](sim::HostLink& link, sim::BoardExtension* board) -> std::unique_ptr<sim::HostPeer> {
    return std::make_unique<sim::WakrelPeer>(link, static_cast<sim::WakrelBoard*>(board));
  };
  // The random-number device's seed records, as the host's loader sets them.
  image.patches = {{"ECID", 0x7761'6b72'656c'0001ull, 8}, {"NONC", 0x0123'4567'89ab'cdefull, 8}};
  sim::ImageRunner runner(image);
  return runner.main(argc, argv);
}
