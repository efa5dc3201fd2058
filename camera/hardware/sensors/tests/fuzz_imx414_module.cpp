// The IMX414's host input under the fuzzing engine: the module data a host
// gives for its slot (decoded into the defect list and the per-mode ISP
// tables) and the secure-boot blob it uploads.
//   even first byte, image bytes   module data: the rest is the payload
//   odd first byte, blob           the blob, on a part that is provisioned
//                                  when bit 1 is set
// Whatever the bytes say, the list stays within 500 sorted, distinct
// pixels, every table within its pixels, and the boot lists within the
// blob's entries and the key block.
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

struct Part : CImageSensorIMX414 {
    Part(bool provisioned) : CImageSensorIMX414("Fuzz", nullptr, nullptr, nullptr) { mBootRequired = provisioned; }
};

void moduleData(const uint8_t* data, size_t size) {
    auto* s = new CImageSensorIMX414("Fuzz", nullptr, nullptr, sensorfuzz::ModuleRecord(data, size, 6144));
    s->ModuleInfoGet(nullptr);
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[CImageSensorIMX414::kMaxDefects][5];
    for (uint32_t mode = 0; mode <= 10; ++mode) {
        CImageSensorIMX414::sDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(mode, &t, &count, nullptr, 0);
        s->StaticDefectTableGet(mode, nullptr, &made, records, CImageSensorIMX414::kMaxDefects);
        sensorfuzz::CheckModeTable(mode, 9, r, count, t.count, t.bytes, made, n);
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
    if (r == 0 && (length < 32 || listed > (length - 32) / 3 + 66))
        ziv_fuzz::fail("more boot entries than the blob holds");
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
    sensorfuzz::PlayInOneRun(inputs, [](const uint8_t* data, size_t size) {
        if (size == 0) return;
        if (data[0] & 1) bootBlob(data[0] & 2, data + 1, size - 1);
        else moduleData(data + 1, size - 1);
    });
}
