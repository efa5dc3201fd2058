// What the 'pdm0' tests share: the low-power input's id, the mono stream
// and pads whose mode changes always succeed (the pad block has no model).
#pragma once
#include "alwayson/audio/drivers/pdm_stream.h"
#include "alwayson/audio/framework/af_status.h"
#include "alwayson/audio/framework/transport_node.h"

namespace pdm_test {

inline constexpr uint32_t kLpai = af::fourcc("lpai");
inline constexpr af::StreamFormat kMono{0x50434D4C, 16000, 1, 2};

struct Pads : af::GPIONVXZ5540 {
    af::ZIVMutex mutex;
    Pads() : af::GPIONVXZ5540(&mutex) {}
    uint32_t _doSetMode(uint16_t, uint32_t) override { return af::kOk; }
};

}  // namespace pdm_test
