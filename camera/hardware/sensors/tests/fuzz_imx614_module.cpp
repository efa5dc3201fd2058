// The IMX614's host input under the fuzzing engine: the module image a
// host gives for its slot (the block-registry container over it from
// 0x300, decoded into the defect list, each configuration's table and the
// shading grid) and the secure-boot blob it uploads.
//   even first byte, image bytes   module data: the rest is the image
//   odd first byte, blob           the blob, on a part that is provisioned
//                                  when bit 1 is set
// Whatever the bytes say, the list stays within 500 sorted, distinct
// pixels, every table within its pixels, configurations past 3 are
// refused, and the boot lists stay within the blob's entries and the key
// block.
#include <string.h>

#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void moduleData(const uint8_t* data, size_t size) {
    if (size == 0) return;  // an empty record leaves the image to the part: no host input
    auto* s = new CImageSensorIMX614("Fuzz", nullptr, nullptr,
                                     sensorfuzz::ModuleRecord(data, size, CImageSensorIMX614::kNvmBytes), 2);
    s->NVMParserInit();
    s->ModuleInfoGet(nullptr);
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[CImageSensorIMX614::kMaxDefects][5];
    for (uint32_t cfg = 0; cfg <= CImageSensorIMX614::kConfigs; ++cfg) {
        sSensorStaticDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(cfg, &t, &count, nullptr);
        s->StaticDefectTableGet(cfg, nullptr, &made, records);
        sensorfuzz::CheckModeTable(cfg, CImageSensorIMX614::kConfigs - 1, r, count, t.count, t.bytes, made, n);
    }
    uint8_t valid = 0, grid[CImageSensorIMX614::kLscBytes];
    float xs[CImageSensorIMX614::kLscColumns], ys[CImageSensorIMX614::kLscRows];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    delete s;
}

// A record of the part's id alone: non-zero makes the part provisioned.
void bootBlob(bool provisioned, const uint8_t* data, size_t size) {
    static uint8_t image[CImageSensorIMX614::kNvmBytes];
    memset(image, 0, sizeof image);
    if (provisioned) image[CImageSensorIMX614::kUidAt] = 1;
    auto* s = new CImageSensorIMX614("Fuzz", nullptr, nullptr,
                                     sensorfuzz::ModuleRecord(image, sizeof image, sizeof image), 2);
    if (s->BootRequired() != provisioned) ziv_fuzz::fail("the part's id did not set its provisioning");
    const auto length = static_cast<uint32_t>(size);
    const uint32_t r = s->SecureBootSeqSet(data, length);
    const CSensorSecureBoot& b = s->BootLists();
    const uint32_t listed = b.CertCount() + b.PatchCount() + b.VtPatchCount();
    const uint32_t keyBlock = provisioned ? CSensorSecureBoot::kKeyBlockWrites : 0;
    if (r == 0 && (length < 32 || listed > (length - 32) / 3 + keyBlock))
        ziv_fuzz::fail("more boot entries than the blob holds");
    if (r != 0 && b.Uploaded()) ziv_fuzz::fail("a refused blob was kept");
    uint32_t sum = 0;  // every entry read: a list past its buffer shows
    for (uint32_t i = 0; i < b.CertCount(); ++i) sum += b.CertList()[i].reg;
    for (uint32_t i = 0; i < b.PatchCount(); ++i) sum += b.PatchList()[i].reg;
    for (uint32_t i = 0; i < b.VtPatchCount(); ++i) sum += b.VtPatchList()[i].reg;
    if (r == 0 && provisioned && b.PatchCount() >= keyBlock && b.PatchList()[b.PatchCount() - 1].reg != 0x1113)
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
