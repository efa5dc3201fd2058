// The IMX405's host module data under the fuzzing engine: the record's
// image decoded into the module's identity, the shading grid and the
// defect list, and each mode's defect table. Whatever the bytes say, the
// list stays within 500 sorted, distinct pixels and every table within
// its pixels; modes past 8 are refused.
#include <cstring>

#include "camera/sensors/imx405/image_sensor_imx405.h"
#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr uint32_t kRecordHeader = 36, kImage = CImageSensorIMX405::kNvmBytes;

void moduleData(const uint8_t* data, size_t size) {
    static uint8_t record[kRecordHeader + kImage];
    const uint32_t payload = static_cast<uint32_t>(size < kImage ? size : kImage);
    std::memset(record, 0, sizeof record);
    std::memcpy(record + 32, &payload, 4);
    std::memcpy(record + kRecordHeader, data, payload);
    auto* s = new CImageSensorIMX405("Fuzz", nullptr, nullptr, record);
    s->ModuleInfoGet(nullptr);
    const uint32_t n = s->DefectCount();
    if (n > CImageSensorIMX405::kMaxDefects) ziv_fuzz::fail("more than 500 defect pixels");
    for (uint32_t i = 1; i < n; ++i) {
        const auto& a = s->DefectAt(i - 1);
        const auto& b = s->DefectAt(i);
        if (a.row > b.row || (a.row == b.row && a.column >= b.column)) ziv_fuzz::fail("defect list not sorted or repeated");
    }
    static uint16_t records[CImageSensorIMX405::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= 9; ++mode) {
        CImageSensorIMX405::sDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr, 0);
        s->StaticDefectTableGet(mode, nullptr, &made, records, CImageSensorIMX405::kMaxDefects);
        if (mode > 8 && (r != 1 || count != 0)) ziv_fuzz::fail("a mode above 8 answered a table");
        if (t.count > n + 1 || t.bytes != t.count * 4 || made > n) ziv_fuzz::fail("a table past its pixels");
    }
    uint8_t valid = 0, grid[884];
    float xs[17], ys[13];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    delete s;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::Camera c;
    c.run(
        [&] {
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) {
                fwtest::gPrinted.clear();
                moduleData(data, size);
            }
        },
        60000000);
}
