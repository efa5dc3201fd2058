// The calibration-block manager under the fuzzing engine: host blocks of
// any content and length, then every lookup and a container walking what
// it finds.
//   platform(1), then blocks as kind(1), len(2), bytes; kind bit 0: a
//   system-configuration block (target kind >> 1), else a factory block
// Each block is allocated to its exact length, so a read past it shows
// under the sanitizer.
#include <string.h>

#include <vector>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void one(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint32_t saved = FW_platformID;
    FW_platformID = 84 + data[0] % 8;
    CFDRSysCfgManager* m = CFDRSysCfgManager::Instance();
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t kind = data[at];
        size_t n = data[at + 1] | data[at + 2] << 8;
        at += 3;
        if (n > size - at) n = size - at;
        std::vector<uint8_t> block(data + at, data + at + n);
        at += n;
        const void* p = block.empty() ? nullptr : block.data();
        if (kind & 1) m->AddSysCfgDataBlock(p, static_cast<uint32_t>(n), kind >> 1);
        else m->AddFdrDataBlock(p, static_cast<uint32_t>(n));
    }
    const uint8_t* out = nullptr;
    size_t bytes = 0;
    for (uint32_t i = 0; i <= m->BlockCount(); ++i)
        for (uint16_t sensor : {0x603, 0xFFFF})
            if (m->GetCalData(i, sensor, 0x39, 32, &out, &bytes) == 0 && bytes) {
                volatile uint8_t last = out[bytes - 1];
                (void)last;
            }
    m->DumpAllBlocks(true);
    m->SpecialFn(0, 0, 0, 1);
    m->Info();
    // A module image of revision 4 for 0x39/W: the blocks found are walked.
    std::vector<uint8_t> image(64);
    image[0] = 0xFE;
    image[2] = 4;
    image[4] = 0x39;
    image[6] = 32;
    CNVMParserDualCamera* c =
        CNVMParserDualCamera::IsSupported("FuzzSensorNVMV2", nullptr, image.data(), image.size(), 0x603, 0);
    if (c) c->SpecialFn(0, 3, 0, 0);
    delete c;
    delete m;
    FW_platformID = saved;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, one); }
