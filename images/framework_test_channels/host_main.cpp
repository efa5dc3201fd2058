// Boots a framework channel test image under the simulated SoC with the
// host driver model of its channels (sim/host/framework_channel_host.h).
#include "images/linked_image.h"
#include "sim/host/framework_channel_host.h"

int main(int argc, char** argv) {
  sim::ImageRunner::Image image = images::linked_image();
  images::extend_board<sim::FrameworkChannelHost>(image, RUZ_BUILD);
  return sim::ImageRunner(image).main(argc, argv);
}
