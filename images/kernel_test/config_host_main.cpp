// Boots the kernel test image of one image's configuration under the
// simulated SoC (see sim/host/image_runner.h for the options). The image's
// name, page size and cores come from its kernel copy's configuration.
#include "images/linked_image.h"

int main(int argc, char** argv) {
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The kernel test image in one image's kernel configuration, under the simulated SoC.";
    image.main_ends_scenario = true;
    image.no_crash_request = images::kNoHostConversation;
    return sim::ImageRunner(image).main(argc, argv);
}
