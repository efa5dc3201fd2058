// The IMX613's host input under the fuzzing engine: the module data a host
// gives for its slot (the block-registry container over it, its packed
// defect map and hermit lists decoded into the defect list, the per-mode
// ISP tables and the shading grid). Whatever the bytes say, the list stays
// within 500 sorted, distinct pixels, every table within its pixels, and
// modes past 5 are refused.
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void moduleData(const uint8_t* data, size_t size) {
    if (size == 0) return;  // an empty record leaves the image to the part: no host input
    auto* s = new CImageSensorIMX613("Fuzz", nullptr, nullptr, 0, sensorfuzz::ModuleRecord(data, size, 5632 + 64));
    s->NVMParserInit();
    s->ModuleInfoGet(nullptr);
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[CImageSensorIMX613::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= CImageSensorIMX613::kModes; ++mode) {
        sImx613DefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr);
        s->StaticDefectTableGet(mode, nullptr, &made, records);
        sensorfuzz::CheckModeTable(mode, CImageSensorIMX613::kModes - 1, r, count, t.count, t.bytes, made, n);
    }
    uint8_t ok = 0, grid[884];
    float xs[17], ys[13];
    s->PerModuleLSCGet(&ok, grid, xs, ys);
    delete s;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, moduleData); }
