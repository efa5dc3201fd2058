// Boots the display image under the simulated SoC and plays its host: the
// kernel's services as for every image, and Glazon's own driver on the ktr
// endpoint (sim/host/glazon_peer.h). The host patches the records the
// display firmware needs from it: the panel's timing tag 'dspT', the role
// word 'role' and the chip revision 'SOCR', the firmware's short name and
// boot arguments that turn the start-up notes on and give the ktr recorder
// its early buffer. Options: see sim/host/image_runner.h.
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_peer.h"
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
  image.extend_board = [](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
    return std::make_unique<sim::GlazonBoard>(board);
  };
  image.make_peer = [](sim::HostLink& link, sim::BoardExtension* board) -> std::unique_ptr<sim::HostPeer> {
    return std::make_unique<sim::GlazonPeer>(link, static_cast<sim::GlazonBoard*>(board));
  };
  image.patches = {{"dspT", 0, 0, "DispTargetK45"},
                   {"role", 0, 4},      // role 0, comms selector and pipe 0, location 0
                   {"SOCR", 0x10, 4},   // revision B0
                   {"McRA", 0x1000, 4},      // the link's frames: 4 KiB units, eight to a stream
                   {"name", 0, 0, "glazon"},
                   {"bArg", 0, 0, "glazon-qumb-log=0x804a lyx_ktr_mask=1"}};
  // The platform expert needs the panel's tag at start in both modes.
  image.console_patches = true;
  sim::ImageRunner runner(image);
  return runner.main(argc, argv);
}
