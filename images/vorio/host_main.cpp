// Boots the peripheral I/O image under the simulated SoC on Vorio's board
// (sim/board/vorio_board.h) and plays its host: the kernel's services as
// for every image, and Vorio's own driver on endpoints 32 and 3
// (sim/host/vorio_peer.h). Options: see sim/host/image_runner.h.
#include "sim/board/vorio_board.h"
#include "sim/host/image_runner.h"
#include "sim/host/vorio_peer.h"
#include "ziv/config.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

int main(int argc, char** argv) {
  sim::ImageRunner::Image image{{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                                &ziv_start_anywhere,
                                ZIV_CONFIG_IMAGE_NAME,
                                ZIV_CONFIG_PAGE_SIZE};
  image.extend_board = [](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
    return std::make_unique<sim::VorioBoard>(board);
  };
  image.make_peer = [](sim::HostLink& link, sim::BoardExtension* board) -> std::unique_ptr<sim::HostPeer> {
    return std::make_unique<sim::VorioPeer>(link, static_cast<sim::VorioBoard*>(board));
  };
  sim::ImageRunner runner(image);
  return runner.main(argc, argv);
}
