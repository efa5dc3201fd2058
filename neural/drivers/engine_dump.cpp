/*
 * Copies engine registers to memory word by word, skipping reads that have side effects.
 */
#include "neural/drivers/engine_dump.h"

#include <string.h>

#include "neural/drivers/engine_map.h"
#include "ziv/device.h"

namespace {
bool popsOnRead(uint32_t offset) { return offset == vekt_tm::kEventFifo || offset == vekt_tm::kDebugEvent; }
}  // namespace

void VektEngineRead(uint8_t* to, uint32_t offset, uint32_t bytes) {
    // A partial last word is left out: 10 bytes copy just 8.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        const uint32_t v = popsOnRead(offset + i) ? 0 : ZIV_reg_read32(kVektEngineBase + offset + i);
        memcpy(to + i, &v, 4);
    }
}
