// The IMX314's module image as a host gives it for its slot, under the
// fuzzing engine: decoded into the module information, the defect list,
// each mode's table (as entries and as records) and the shading grid.
// Whatever the bytes say, the list stays within 220 sorted, distinct
// pixels, every table within its pixels, modes past 4 are refused.
#include "camera/hardware/sensors/imx314_364/image_sensor_imx314.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void moduleData(const uint8_t* data, size_t size) {
    if (size == 0) return;  // an empty record leaves the image to the part: no host input
    auto* s = new CImageSensorIMX314("Fuzz", nullptr, nullptr,
                                     sensorfuzz::ModuleRecord(data, size, CImageSensorIMX314::kNvmSize), false);
    s->ModuleInfoGet(nullptr);
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[CImageSensorIMX314::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= CImageSensorIMX314::kModes; ++mode) {
        sSensorStaticDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr);
        s->StaticDefectTableGet(mode, nullptr, &made, records);
        sensorfuzz::CheckModeTable(mode, CImageSensorIMX314::kModes - 1, r, count, t.count, t.bytes, made, n);
    }
    uint8_t valid = 0, grid[CImageSensorIMX314::kLscBytes];
    float xs[CImageSensorIMX314::kLscColumns], ys[CImageSensorIMX314::kLscRows];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    char serial[18];
    s->getSensorSerialNumString(serial, sizeof serial);
    delete s;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, moduleData); }
