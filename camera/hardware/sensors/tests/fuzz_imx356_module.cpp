// The IMX356's module image under the fuzzing engine, as the host's module
// record hands it over: the defect categories decoded upright and
// mirrored, each mode's defect table, the shading grid, the layouts'
// parsers with the module record and the calibration report. Whatever the bytes
// say, the list stays within 500 sorted, distinct pixels and every table
// within its pixels; modes past 9 are refused. The coded defect stream of
// the later modules, in both of its entry splits, holds to the same list.
#include "camera/hardware/sensors/imx343/image_sensor_imx356.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void moduleData(const uint8_t* data, size_t size) {
    auto* s = new CImageSensorIMX356("Fuzz", nullptr, nullptr,
                                     sensorfuzz::ModuleRecord(data, size, CImageSensorIMX356::kNvmBytes));
    static uint16_t records[CImageSensorIMX356::kMaxDefects][5];
    for (uint32_t orientation : {0u, 3u, 1u}) {
        s->OrientationSet(orientation);
        s->LoadDefectTable(0, 36, 8, 12);
        const uint32_t n = sensorfuzz::CheckDefectList(*s);
        for (uint32_t mode = 0; mode <= 10; ++mode) {
            sSensorStaticDefectTable t{};
            uint32_t count = 0, made = 0;
            const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr);
            s->StaticDefectTableGet(mode, nullptr, &made, records);
            sensorfuzz::CheckModeTable(mode, 9, r, count, t.count, t.bytes, made, n);
        }
    }
    for (auto split : {CImageSensorIMX356::eStreamSplit::eColumnHigh, CImageSensorIMX356::eStreamSplit::eTypeLow}) {
        s->LoadDefectStream(0, split, 8, 12);
        sensorfuzz::CheckDefectList(*s);
    }
    uint8_t valid = 0, grid[660];
    float xs[15], ys[11];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    // The layouts' parsers over whatever the image holds, the module record
    // from them, the calibration report and the host blocks' walk.
    const uint8_t* nvm = s->Nvm();
    s->NewNvmFormatSet(nvm[0] >= 0xFE && nvm[1] == 0);
    s->BlockParserInit();
    if (nvm[0] >= 0xFE && nvm[1] == 0) s->ModuleInfoGet_New();
    else s->ModuleInfoGet_Old();
    s->DbgLevelSet(104);
    s->ParseFdrSysCfgDataBlocks();
    sSensorFPDC fpdc{};
    s->FPDCGet(&fpdc);
    delete s;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, moduleData); }
