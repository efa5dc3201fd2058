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
#include <vector>

#include "camera/device/system_configurator.h"
#include "camera/sensors/imx603/image_sensor_imx603.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr uint32_t kRecordHeader = 36;

void moduleData(const uint8_t* data, size_t size) {
    // The configurator takes a record whole: its size word matches its bytes.
    static uint8_t record[kRecordHeader + 8192 + 64];
    const uint32_t payload = static_cast<uint32_t>(size < 8192 + 64 ? size : 8192 + 64);
    std::memset(record, 0, sizeof record);
    std::memcpy(record + 32, &payload, 4);
    std::memcpy(record + kRecordHeader, data, payload);
    auto* s = new CImageSensorIMX603("Fuzz", nullptr, nullptr, 0, record);
    s->ModuleInfoGet(nullptr);
    const uint32_t n = s->DefectCount();
    if (n > CImageSensorIMX603::kMaxDefects) ziv_fuzz::fail("more than 600 defect pixels");
    for (uint32_t i = 1; i < n; ++i) {
        const auto& a = s->DefectAt(i - 1);
        const auto& b = s->DefectAt(i);
        if (a.row > b.row || (a.row == b.row && a.column >= b.column)) ziv_fuzz::fail("defect list not sorted or repeated");
    }
    static uint16_t records[CImageSensorIMX603::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= 10; ++mode) {
        sImx603DefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr);
        s->StaticDefectTableGet(mode, nullptr, &made, records);
        if (mode > 9 && (r != 1 || count != 0)) ziv_fuzz::fail("a mode above 9 answered a table");
        if (t.count > n + 1 || t.bytes != t.count * 4 || made > n) ziv_fuzz::fail("a table past its pixels");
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
    camtest::Camera c;
    c.run(
        [&] {
            camtest::mapShared();
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) {
                fwtest::gPrinted.clear();
                if (size == 0) continue;
                if (data[0] & 1)
                    overrides(data + 1, size - 1);
                else
                    moduleData(data + 1, size - 1);
            }
        },
        60000000);
}
