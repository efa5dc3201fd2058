// Boots the neural-engine firmware under the simulated SoC with the host
// model of the neural-engine driver (sim/host/neuvar_host.h).
#include "images/linked_image.h"
#include "sim/host/neuvar_host.h"

int main(int argc, char** argv) {
  sim::ImageRunner::Image image = images::linked_image();
  images::extend_board<sim::NeuvarHost>(image);
  return sim::ImageRunner(image).main(argc, argv);
}
