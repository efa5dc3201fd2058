// The IMX505's host module data under the fuzzing engine: the record's
// image handed to the container, decoded into the module record, the
// shading grid and the defect list, and each mode's defect table. Whatever
// the bytes say, the list stays within 500 sorted, distinct pixels and
// every table within its pixels; modes past 7 are refused.
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void moduleData(const uint8_t* data, size_t size) {
    auto* s = new CImageSensorIMX505("Fuzz", nullptr, nullptr,
                                     sensorfuzz::ModuleRecord(data, size, CImageSensorIMX505::kNvmBytes));
    // ModuleInfoGet's steps past its 40 ms settling wait (no bus here).
    s->NVMParserInit();
    s->ModuleInfoGet_New();
    s->LoadDefectTable();
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[CImageSensorIMX505::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= 8; ++mode) {
        CImageSensorIMX505::sDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr, 0);
        s->StaticDefectTableGet(mode, nullptr, &made, records, CImageSensorIMX505::kMaxDefects);
        sensorfuzz::CheckModeTable(mode, 7, r, count, t.count, t.bytes, made, n);
    }
    uint8_t valid = 0, grid[1140];
    float xs[19], ys[15];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    uint8_t focal = 0;
    s->GetFixedPinHoleFocalLength(&focal);
    s->GetProjectID();
    delete s;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, moduleData); }
