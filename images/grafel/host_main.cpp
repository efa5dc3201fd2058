// Boots a graphics image under the simulated SoC on Grafel's board
// (sim/board/grafel_board.h) and plays its host: the kernel's services as
// for every image, and the graphics driver on endpoints 32 and 33
// (sim/host/grafel_peer.h), which is also the image's loader and the
// page-protection layer. Options: see sim/host/image_runner.h.
#include "sim/board/grafel_board.h"
#include "sim/host/grafel_peer.h"
#include "sim/host/image_runner.h"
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
    image.summary = "A graphics firmware build under the simulated SoC, its host driver model on the other side.";
    image.extend_board = [](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
        return std::make_unique<sim::GrafelBoard>(board);
    };
    image.make_peer = [](sim::HostLink& link, sim::BoardExtension* board) -> std::unique_ptr<sim::HostPeer> {
        return std::make_unique<sim::GrafelPeer>(link, static_cast<sim::GrafelBoard*>(board));
    };
    image.patches = sim::GrafelPeer::loader_patches();
    image.console_patches = true;
    // A step of the console ends after 10 ms of busy time: the recovery waits
    // for the host's acknowledgement, which a script does not give.
    image.console_busy_limit_us = 10000;
    return sim::ImageRunner(image).main(argc, argv);
}
