// What the sensor drivers' module-data fuzz targets share: the host's
// module record around the engine's bytes, the checks every decoded defect
// list and per-mode table must pass, and the one camera run that plays
// every input.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>

#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace sensorfuzz {

constexpr uint32_t kRecordHeader = 36, kRecordRoom = 8192 + 64;

// A record of the driver's `image` bytes at most, its size word the
// payload's; the rest of the record is zero.
inline const uint8_t* ModuleRecord(const uint8_t* data, size_t size, uint32_t image) {
    static uint8_t record[kRecordHeader + kRecordRoom];
    const uint32_t payload = static_cast<uint32_t>(size < image ? size : image);
    std::memset(record, 0, sizeof record);
    std::memcpy(record + 32, &payload, 4);
    std::memcpy(record + kRecordHeader, data, payload);
    return record;
}

// The list within its room, sorted by row then column, each pixel once.
template <class Sensor>
uint32_t CheckDefectList(const Sensor& s) {
    const uint32_t n = s.DefectCount();
    if (n > Sensor::kMaxDefects) ziv_fuzz::fail("more than " + std::to_string(Sensor::kMaxDefects) + " defect pixels");
    for (uint32_t i = 1; i < n; ++i) {
        const auto& a = s.DefectAt(i - 1);
        const auto& b = s.DefectAt(i);
        if (a.row > b.row || (a.row == b.row && a.column >= b.column))
            ziv_fuzz::fail("defect list not sorted or repeated");
    }
    return n;
}

// A mode past `last` is refused; a table holds no more than the list's
// pixels (and the marker), four bytes each.
inline void CheckModeTable(uint32_t mode, uint32_t last, uint32_t answer, uint32_t count, uint32_t entries,
                           uint32_t bytes, uint32_t made, uint32_t pixels) {
    if (mode > last && (answer != 1 || count != 0))
        ziv_fuzz::fail("a mode above " + std::to_string(last) + " answered a table");
    if (entries > pixels + 1 || bytes != entries * 4 || made > pixels) ziv_fuzz::fail("a table past its pixels");
}

// Every input through `one` in one camera run, the console cleared before
// each; `setup` first, inside the run.
template <class One>
void PlayInOneRun(ziv_fuzz::Inputs& inputs, One one, void (*setup)() = nullptr) {
    camtest::Camera c;
    c.run(
        [&] {
            if (setup) setup();
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) {
                fwtest::gPrinted.clear();
                one(data, size);
            }
        },
        60000000);
}

}  // namespace sensorfuzz
