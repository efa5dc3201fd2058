// The IMX514 family's parts' host input under the fuzzing engine, one
// piece for each part's target: the module image a host gives for its
// slot (decoded into the defect list, each configuration's table and the
// shading grid; with kContainer, through the block-registry container
// first) and the secure-boot blob it uploads.
//   even first byte, image bytes   module data: the rest is the image
//   odd first byte, blob           the blob, on a part that is provisioned
//                                  when bit 1 is set
// Whatever the bytes say, the list stays within 500 sorted, distinct
// pixels, every table within its pixels, configurations past the part's
// last are refused, and the boot lists stay within the blob's entries and
// the key block.
#pragma once
#include <string.h>

#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace imx514fuzz {

template <class S, bool kContainer>
void ModuleData(const uint8_t* data, size_t size) {
    if (size == 0) return;  // an empty record leaves the image to the part: no host input
    auto* s = new S("Fuzz", nullptr, nullptr, sensorfuzz::ModuleRecord(data, size, S::kNvmBytes), 2);
    if (kContainer) s->NVMParserInit();
    s->ModuleInfoGet(nullptr);
    const uint32_t n = sensorfuzz::CheckDefectList(*s);
    static uint16_t records[S::kMaxDefects][5];
    for (uint32_t cfg = 0; cfg <= S::kConfigs; ++cfg) {
        sSensorStaticDefectTable t{};
        uint32_t count = 0, made = 0;
        const uint32_t r = s->StaticDefectTableGet(cfg, &t, &count, nullptr);
        s->StaticDefectTableGet(cfg, nullptr, &made, records);
        sensorfuzz::CheckModeTable(cfg, S::kConfigs - 1, r, count, t.count, t.bytes, made, n);
    }
    uint8_t valid = 0, grid[S::kLscBytes];
    float xs[S::kLscColumns], ys[S::kLscRows];
    s->PerModuleLSCGet(&valid, grid, xs, ys);
    delete s;
}

// A record of the part's id alone: non-zero makes the part provisioned.
template <class S>
void BootBlob(bool provisioned, const uint8_t* data, size_t size) {
    static uint8_t image[S::kNvmBytes];
    memset(image, 0, sizeof image);
    if (provisioned) image[S::kUidAt] = 1;
    auto* s = new S("Fuzz", nullptr, nullptr, sensorfuzz::ModuleRecord(image, sizeof image, sizeof image), 2);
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

}  // namespace imx514fuzz

namespace imx514fuzz {

template <class S, bool kContainer>
void Run(ziv_fuzz::Inputs& inputs) {
    sensorfuzz::PlayInOneRun(inputs, [](const uint8_t* data, size_t size) {
        if (size == 0) return;
        if (data[0] & 1) BootBlob<S>(data[0] & 2, data + 1, size - 1);
        else ModuleData<S, kContainer>(data + 1, size - 1);
    });
}

}  // namespace imx514fuzz
