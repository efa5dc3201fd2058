// The IMX503's host input under the fuzzing engine: the module data a host
// gives for its slot (its defect categories decoded into the list, the
// container's two categories through their 25-byte buffer, and each mode's
// ISP table) and the register override list handed through its debug entry.
//   0, image bytes         module data: the rest of the input is the payload
//   1, at(2), len(2), records  an override list written into the shared
//                          region at `at`, the range [at, at + len)
// Whatever the bytes say, the list stays within 600 sorted, distinct
// pixels, every table within its pixels, and an override list within 128
// records.
#include <cstring>
#include <string>

#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"
#include "camera/tests/host_region.h"

namespace {

void moduleData(const uint8_t* data, size_t size) {
    auto* s = new CImageSensorIMX503("Fuzz", nullptr, nullptr,
                                     sensorfuzz::ModuleRecord(data, size, CImageSensorIMX503::kNvmBytes503), 0, false);
    s->NVMParserInit();
    s->ModuleInfoGet(nullptr);
    const uint32_t n = s->DefectCount503();
    if (n > CImageSensorIMX503::kMaxDefects503) ziv_fuzz::fail("more than 600 defect pixels");
    for (uint32_t i = 1; i < n; ++i) {
        const sSensorDefect& a = s->DefectAt503(i - 1);
        const sSensorDefect& b = s->DefectAt503(i);
        if (a.row > b.row || (a.row == b.row && a.column >= b.column))
            ziv_fuzz::fail("defect list not sorted or repeated");
    }
    static uint16_t records[CImageSensorIMX503::kMaxDefects503][5];
    for (uint32_t mode = 0; mode <= 22; ++mode) {
        sSensorStaticDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr);
        s->StaticDefectTableGet(mode, nullptr, &made, records);
        sensorfuzz::CheckModeTable(mode, 20, r, count, t.count, t.bytes, made, n);
    }
    uint8_t valid = 0, grid[1140];
    float xs[19], ys[15];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    delete s;
}

void overrides(const uint8_t* data, size_t size) {
    if (size < 4) return;
    const uint64_t at = camtest::kShared + (uint64_t{data[0]} << 8 | data[1]) * 4;
    const uint64_t len = uint64_t{data[2]} << 8 | data[3];
    auto* region = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(camtest::kShared));
    std::memset(region, 0, camtest::kSharedBytes);
    const uint64_t room = camtest::kShared + camtest::kSharedBytes - at;
    if (at < camtest::kShared + camtest::kSharedBytes)
        std::memcpy(region + (at - camtest::kShared), data + 4, size - 4 < room ? size - 4 : room);
    auto* s = new CImageSensorIMX503("Fuzz", nullptr, nullptr, nullptr, 0, false);
    s->SpecialFn(CImageSensorIMX503::kOverrideCode, at, at + len, 0);
    if (s->OverrideCount() > CImageSensorIMX503::kOverrideMax) ziv_fuzz::fail("more than 128 override records");
    s->ConfigSet(0);  // the list goes out at the end of the init
    delete s;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    sensorfuzz::PlayInOneRun(
        inputs,
        [](const uint8_t* data, size_t size) {
            if (size == 0) return;
            if (data[0] & 1) overrides(data + 1, size - 1);
            else moduleData(data + 1, size - 1);
        },
        camtest::mapShared);
}
