#include "alwayson/audio/framework/power_state.h"

namespace af {

using S = AudioNodeState2;

uint32_t transitionCode(AudioNodeState2 current, bool up) {
    if (!current.valid()) return 0;
    uint32_t o = current.ordinal();  // 2 'idle' .. 7 'runn'
    if (up) return o == 7 ? 0 : o - 1;
    if (o == 2) return 0;
    return o >= 6 ? 106 : 112 - o;
}

AudioNodeState2 targetOf(uint32_t code) {
    switch (code) {
        case 1:
        case 108: return S(S::kPower0);
        case 2:
        case 107: return S(S::kPower1);
        case 3:
        case 106: return S(S::kPowered);
        case 4: return S(S::kPrimed);
        case 5: return S(S::kRunning);
        case 109: return S(S::kIdle);
        default: return S();
    }
}

AudioNodeState2 sourceOf(uint32_t code) {
    switch (code) {
        case 1: return S(S::kIdle);
        case 2:
        case 109: return S(S::kPower0);
        case 3:
        case 108: return S(S::kPower1);
        case 4:
        case 107: return S(S::kPowered);
        case 5: return S(S::kPrimed);
        case 106: return S(S::kRunning);
        default: return S();
    }
}

}  // namespace af
