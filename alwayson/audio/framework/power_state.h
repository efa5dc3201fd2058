// The power ladder of audio nodes: 'idle' < 'pw0 ' < 'pw1 ' < 'pwrd' <
// 'prme' < 'runn', walked one step at a time. The step down from 'runn'
// skips 'prme'. Each step reaches a node's subclass as a transition code.
#pragma once
#include <stdint.h>

#include "alwayson/audio/framework/af_status.h"

namespace af {

class AudioNodeState2 {
public:
    static constexpr uint32_t kUndefined = fourcc("undf");
    static constexpr uint32_t kError = fourcc("err ");
    static constexpr uint32_t kIdle = fourcc("idle");
    static constexpr uint32_t kPower0 = fourcc("pw0 ");
    static constexpr uint32_t kPower1 = fourcc("pw1 ");
    static constexpr uint32_t kPowered = fourcc("pwrd");
    static constexpr uint32_t kPrimed = fourcc("prme");
    static constexpr uint32_t kRunning = fourcc("runn");

    constexpr AudioNodeState2() = default;
    constexpr explicit AudioNodeState2(uint32_t value) : mValue(ordinalOf(value) ? value : kUndefined) {}

    constexpr uint32_t value() const { return mValue; }
    constexpr uint32_t ordinal() const { return ordinalOf(mValue); }
    constexpr bool valid() const { return ordinal() >= 2; }
    constexpr bool operator==(const AudioNodeState2& o) const { return ordinal() == o.ordinal(); }
    constexpr bool operator<(const AudioNodeState2& o) const { return ordinal() < o.ordinal(); }

    // The neighbour in the given direction; 'undf' past either end.
    constexpr AudioNodeState2 step(bool up) const {
        uint32_t o = ordinal();
        if (o < 2) return AudioNodeState2();
        if (up) return o == 7 ? AudioNodeState2() : AudioNodeState2(kLadder[o + 1]);
        if (o == 2) return AudioNodeState2();
        return AudioNodeState2(o == 7 ? kPowered : kLadder[o - 1]);
    }
    constexpr bool isSingleStep(AudioNodeState2 to) const {
        return valid() && to.valid() && (to.mValue == step(true).mValue || to.mValue == step(false).mValue);
    }

private:
    static constexpr uint32_t kLadder[8] = {kUndefined, kError, kIdle, kPower0, kPower1, kPowered, kPrimed, kRunning};
    static constexpr uint32_t ordinalOf(uint32_t value) {
        for (uint32_t i = 1; i < 8; ++i)
            if (kLadder[i] == value) return i;
        return 0;
    }
    uint32_t mValue = kUndefined;
};

// a below b, both valid.
constexpr bool isUp(AudioNodeState2 a, AudioNodeState2 b) { return a.valid() && b.valid() && a < b; }

// Codes 1-5 step up from 'idle'..'prme'; 106-109 step down from
// 'runn'/'prme', 'pwrd', 'pw1 ', 'pw0 '. 6 and 110 stand for any step
// up or down in client sequences.
constexpr uint32_t kAnyStepUp = 6;
constexpr uint32_t kAnyStepDown = 110;

uint32_t transitionCode(AudioNodeState2 current, bool up);
AudioNodeState2 targetOf(uint32_t code);
AudioNodeState2 sourceOf(uint32_t code);

}  // namespace af
