// Boots the two-CPU kernel test image under a two-core simulated SoC: the
// kernel board wires core 1 and the core-cluster controls, armed with the
// image's entry so CPU 0's start-up can release CPU 1. Options and exit
// codes as every image's (sim/host/image_runner.h), and --seed.
#include "images/linked_image.h"

int main(int argc, char** argv) {
    uint64_t seed = 1;
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The kernel test image on two CPUs under the simulated SoC: each pinned thread reports its CPU.";
    image.main_ends_scenario = true;
    image.no_crash_request = images::kNoHostConversation;
    image.options = {
        sim::number_option("--seed", "N", "the seed of the two cores' interleaving", &seed, 0, UINT64_MAX)};
    image.configure = [&seed](sim::ImageRunner::Image& image) {
        image.interleave_seed = seed;
        return std::string();
    };
    return sim::ImageRunner(image).main(argc, argv);
}
