// Boots the kernel test image of one image's configuration under the
// simulated SoC (see sim/host/image_runner.h for the options). The image's
// name and page size come from its kernel copy's configuration.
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
  sim::ImageRunner runner(image);
  return runner.main(argc, argv);
}
