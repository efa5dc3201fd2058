// The IMX405's host module data under the fuzzing engine: the record's
// image decoded into the module's identity, the shading grid and the
// defect list, and each mode's defect table. Whatever the bytes say, the
// list stays within 500 sorted, distinct pixels and every table within
// its pixels; modes past 8 are refused.
#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void moduleData(const uint8_t* data, size_t size) {
    auto* s = new CImageSensorIMX405("Fuzz", nullptr, nullptr,
                                     sensorfuzz::ModuleRecord(data, size, CImageSensorIMX405::kNvmBytes));
    s->ModuleInfoGet(nullptr);
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[CImageSensorIMX405::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= 9; ++mode) {
        CImageSensorIMX405::sDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr, 0);
        s->StaticDefectTableGet(mode, nullptr, &made, records, CImageSensorIMX405::kMaxDefects);
        sensorfuzz::CheckModeTable(mode, 8, r, count, t.count, t.bytes, made, n);
    }
    uint8_t valid = 0, grid[884];
    float xs[17], ys[13];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    delete s;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, moduleData); }
