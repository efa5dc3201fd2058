// Boots the power-management image under the simulated SoC on Zura's board
// (sim/board/zura_board.h) and plays its host: the kernel's services as for
// every image, and Zura's own driver on endpoints 32 and 3
// (sim/host/zura_peer.h). Options: see sim/host/image_runner.h.
#include "images/linked_image.h"
#include "sim/board/zura_board.h"
#include "sim/host/zura_peer.h"

namespace {
constexpr uint64_t kReportBufferBytes = 512 * 1024;
}  // namespace

int main(int argc, char** argv) {
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The power-management firmware under the simulated SoC, its host driver model on the other side.";
    images::attach<sim::ZuraBoard, sim::ZuraPeer>(image);
    // Features the chip leaves off, on for the host's scenario: PMU telemetry
    // for the host, the register sampler and the telemetry block (format 3).
    // The report buffer has room for every group Zura registers.
    image.patches = {{"PMUT", 1}, {"SMPL", 1}, {"TGPH", 3}};
    image.ioreport_grant_bytes = kReportBufferBytes;
    image.ioreport_summary = true;
    return sim::ImageRunner(image).main(argc, argv);
}
