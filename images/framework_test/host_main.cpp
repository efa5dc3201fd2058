// Boots a framework test image under the simulated SoC on its kernel's
// configuration, with the host model that reads the framework's log
// buffer back (sim/host/framework_log_host.h). Options: see
// sim/host/image_runner.h.
#include "images/linked_image.h"
#include "sim/host/framework_log_host.h"

int main(int argc, char** argv) {
    sim::ImageRunner::Image image = images::linked_image();
    image.summary =
        "A framework test image under the simulated SoC, the host model of its log buffer on the other side.";
    image.main_ends_scenario = true;
    image.no_crash_request =
        "a framework test image has no crash-log endpoint (its host reads the framework's log buffer)";
    images::extend_board<sim::FrameworkLogHost>(image);
    return sim::ImageRunner(image).main(argc, argv);
}
