// Boots a framework channel test image under the simulated SoC with the
// host driver model of its channels (sim/host/framework_channel_host.h).
#include "sim/host/framework_channel_host.h"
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
  image.cpus = ZIV_CONFIG_NUM_CPUS;
  image.extend_board = [](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
    return std::make_unique<sim::FrameworkChannelHost>(board, RUZ_BUILD);
  };
  sim::ImageRunner runner(image);
  return runner.main(argc, argv);
}
