// Prints the focus scene's bar profile a frame is painted with, for the
// check against scipy: `af_scene_tool WIDTH P L...` gives, per lens
// position L, one line: the blur sigma, then WIDTH relative light values.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/devices/sensor_scene.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const long width = atol(argv[1]);
    if (width < 1 || width > 1 << 16) return 3;
    sim::SensorScene scene;
    scene.kind = sim::SensorScene::Kind::Neutral;
    scene.focus_target = true;
    scene.focus_position = atof(argv[2]);
    for (int a = 3; a < argc; ++a) {
        const double sigma = scene.blur_sigma(atof(argv[a]));
        const std::vector<double> p = scene.bar_profile(static_cast<uint32_t>(width), sigma);
        printf("%.17g", sigma);
        for (double v : p) printf(" %.17g", v);
        printf("\n");
    }
    return 0;
}
