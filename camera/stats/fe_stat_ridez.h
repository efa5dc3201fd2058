// CFEStatRidez: the statistics filter of this SoC. It takes the block's
// driver and statistics unit of its channel from the run-time resource
// manager and binds them before the first command; the flow makes one per
// camera channel. Without a manager (or a driver for the channel) the
// filter runs unbound: commands keep their state, the block is untouched.
#pragma once
#include <stdint.h>

#include "camera/stats/fe_stat_zoro.h"

class CFEStatRidez : public CFEStatZoro {
public:
    CFEStatRidez(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel);
    ~CFEStatRidez() override;
    uint32_t Unit() const { return mUnit; }

private:
    uint32_t mUnit = 0;
};
