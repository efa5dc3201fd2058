// The IMX414's host input under the fuzzing engine: the module data a host
// gives for its slot (decoded into the defect list and the per-mode ISP
// tables) and the secure-boot blob it uploads.
//   even first byte, image bytes   module data: the rest is the payload
//   odd first byte, blob           the blob, on a part that is provisioned
//                                  when bit 1 is set
// Whatever the bytes say, the list stays within 500 sorted, distinct
// pixels, every table within its pixels, and the boot lists within the
// blob's entries and the key block.
#include <cstring>
#include <vector>

#include "camera/sensors/imx414/image_sensor_imx414.h"
#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr uint32_t kRecordHeader = 36;

struct Part : CImageSensorIMX414 {
    Part(bool provisioned) : CImageSensorIMX414("Fuzz", nullptr, nullptr, nullptr) { mBootRequired = provisioned; }
};

void moduleData(const uint8_t* data, size_t size) {
    static uint8_t record[kRecordHeader + 6144];
    const uint32_t payload = static_cast<uint32_t>(size < 6144 ? size : 6144);
    std::memset(record, 0, sizeof record);
    std::memcpy(record + 32, &payload, 4);
    std::memcpy(record + kRecordHeader, data, payload);
    auto* s = new CImageSensorIMX414("Fuzz", nullptr, nullptr, record);
    s->ModuleInfoGet(nullptr);
    const uint32_t n = s->DefectCount();
    if (n > CImageSensorIMX414::kMaxDefects) ziv_fuzz::fail("more than 500 defect pixels");
    for (uint32_t i = 1; i < n; ++i) {
        const auto& a = s->DefectAt(i - 1);
        const auto& b = s->DefectAt(i);
        if (a.row > b.row || (a.row == b.row && a.column >= b.column)) ziv_fuzz::fail("defect list not sorted or repeated");
    }
    static uint16_t records[CImageSensorIMX414::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= 10; ++mode) {
        CImageSensorIMX414::sDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr, 0);
        s->StaticDefectTableGet(mode, nullptr, &made, records, CImageSensorIMX414::kMaxDefects);
        if (mode > 9 && (r != 1 || count != 0)) ziv_fuzz::fail("a mode above 9 answered a table");
        if (t.count > n + 1 || t.bytes != t.count * 4 || made > n) ziv_fuzz::fail("a table past its pixels");
    }
    uint8_t valid = 0, grid[660];
    s->PerModuleLSCGet(&valid, grid, nullptr, nullptr);
    delete s;
}

void bootBlob(bool provisioned, const uint8_t* data, size_t size) {
    auto* s = new Part(provisioned);
    const auto length = static_cast<uint32_t>(size);
    const uint32_t r = s->SecureBootSeqSet(data, length);
    const uint32_t listed = s->CertCount() + s->PatchCount() + s->VtPatchCount();
    if (r == 0 && (length < 32 || listed > (length - 32) / 3 + 66)) ziv_fuzz::fail("more boot entries than the blob holds");
    if (r != 0 && listed != 0) ziv_fuzz::fail("a refused blob left lists");
    if (r == 0 && s->BootEntryTotal() != listed + 4) ziv_fuzz::fail("the entry total differs from the lists");
    uint32_t sum = 0;  // every entry read: a list past its buffer shows
    for (uint32_t i = 0; i < s->CertCount(); ++i) sum += s->CertList()[i].reg;
    for (uint32_t i = 0; i < s->PatchCount(); ++i) sum += s->PatchList()[i].reg;
    for (uint32_t i = 0; i < s->VtPatchCount(); ++i) sum += s->VtPatchList()[i].reg;
    if (r == 0 && provisioned && s->PatchCount() >= 66 && s->PatchList()[s->PatchCount() - 1].reg != 0x1113)
        ziv_fuzz::fail("the key block does not close the patch list");
    (void)sum;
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
                if (size == 0) continue;
                if (data[0] & 1)
                    bootBlob(data[0] & 2, data + 1, size - 1);
                else
                    moduleData(data + 1, size - 1);
            }
        },
        60000000);
}
