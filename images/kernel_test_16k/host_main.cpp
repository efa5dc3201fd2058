// Boots the 16 KB page kernel test image under the simulated SoC (see
// sim/host/image_runner.h for the options).
#include "images/linked_image.h"
#include "sim/host/image_runner.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

int main(int argc, char** argv) {
    sim::ImageRunner::Image image{{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                                  &ziv_start_anywhere,
                                  "kernel-test-16k",
                                  16384};
    image.summary = "The kernel test image with 16 KB pages, under the simulated SoC.";
    image.main_ends_scenario = true;
    image.no_crash_request = images::kNoHostConversation;
    return sim::ImageRunner(image).main(argc, argv);
}
