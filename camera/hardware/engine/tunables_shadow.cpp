// The tunables' patch of the engine's default register image
// (camera/foundation/device/tunables.h).
#include "camera/foundation/device/tunables.h"
#include "camera/hardware/engine/isp_reg_config.h"

// The table holds triples: a register address and two operands for TunableCombine. An incomplete
// triple at the end is ignored: 7 words give the triples at 0 and 3. A missing table or image
// changes nothing.
void RidezTunableManager::patchShadowImage(uint32_t mode) {
    uint32_t words = 0;
    const uint32_t* table = GetTunableTable(words, mode);
    CIspHWRegConfig* image = CIspHWRegConfig::pDefaultHWRegValue;
    if (!table || !image) return;
    for (uint32_t i = 0; i + 2 < words; i += 3) {
        uint32_t reg = 0;
        image->ReadRegValue(table[i], reg);
        image->WriteRegValue(table[i], TunableCombine(reg, table[i + 1], table[i + 2]));
    }
}
