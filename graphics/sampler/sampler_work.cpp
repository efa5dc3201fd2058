// The sampler thread's periodic collection (its bit 0): records of source 0
// at the source's minimum interval while sampling is active; a stop or
// pause bit ends the round so the thread's loop can take it.
#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/hw/registers.h"
#include "graphics/sampler/sampler.h"
#include "graphics/sampler/sources.h"

void vrezSamplerWork(uint32_t, uint32_t*) {
    vrez_sources all;
    while (vrez.sampling_active && vrezSourcesTake(&all)) {
        if (__atomic_load_n(&vrezSamplerEvents, __ATOMIC_SEQ_CST) & ~1u) return;
        const uint8_t* s0 = all.source(0);
        if (!s0) return;
        vrezSamplerCollect(vrezSourceField<uint32_t>(s0, kSrcFirst), 0, 3, 0, 0, 0, nullptr);
        vrezSpin();
    }
}
