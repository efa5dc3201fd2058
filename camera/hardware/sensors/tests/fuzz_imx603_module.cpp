// The IMX603's host input under the fuzzing engine: the module data a host
// gives for its slot (decoded into the defect list and the per-mode ISP
// tables) and the register override list handed through its debug entry.
//   0, image bytes         module data: the rest of the input is the payload
//   1, at(2), len(2), entries  an override list written into the shared
//                          region at `at`, the range [at, at + len)
// Whatever the bytes say, the list stays within 600 sorted, distinct
// pixels, every table within its buffer, and an override list within 128
// pairs.
#include <cstring>

#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"
#include "camera/tests/host_region.h"

namespace {

// The configurator takes a record whole: its size word matches its bytes.
void moduleData(const uint8_t* data, size_t size) {
    auto* s = new CImageSensorIMX603("Fuzz", nullptr, nullptr, 0, sensorfuzz::ModuleRecord(data, size, 8192 + 64));
    s->ModuleInfoGet(nullptr);
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[CImageSensorIMX603::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= 10; ++mode) {
        sImx603DefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr);
        s->StaticDefectTableGet(mode, nullptr, &made, records);
        sensorfuzz::CheckModeTable(mode, 9, r, count, t.count, t.bytes, made, n);
    }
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
    auto* s = new CImageSensorIMX603("Fuzz", nullptr, nullptr, 0, nullptr);
    s->SpecialFn(CImageSensorIMX603::kOverrideCode, at, at + len, 0);
    if (s->OverrideCount() > CImageSensorIMX603::kOverrideMaxPairs) ziv_fuzz::fail("more than 128 override pairs");
    s->ConfigSet(0);  // the list goes out after the streams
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
