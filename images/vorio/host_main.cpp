// Boots the peripheral I/O image under the simulated SoC on Vorio's board
// (sim/board/vorio_board.h) and plays its host: the kernel's services as
// for every image, and Vorio's own driver on endpoints 32 and 3
// (sim/host/vorio_peer.h). Options: see sim/host/image_runner.h.
#include "images/linked_image.h"
#include "sim/board/vorio_board.h"
#include "sim/host/vorio_peer.h"

int main(int argc, char** argv) {
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The peripheral I/O firmware under the simulated SoC, its host driver model on the other side.";
    images::attach<sim::VorioBoard, sim::VorioPeer>(image);
    return sim::ImageRunner(image).main(argc, argv);
}
