#include "alwayson/hub/service/power_log.h"

PowerLogState::PowerLogState(uint32_t states, uint32_t initial)
    : current_(initial), count_(states > kMaxStates ? kMaxStates : states) {}

void PowerLogState::accrue(uint64_t now) {
    if (now > lastChange_ && current_ < count_) table_[current_].time += uint32_t(now - lastChange_);
    lastChange_ = now;
}

void PowerLogState::reset(uint64_t now) {
    for (auto& e : table_) e = {};
    lastChange_ = now;
    if (current_ < count_) table_[current_].entries = 1;
}

void PowerLogState::set(uint32_t state, uint64_t now) {
    accrue(now);
    if (state == current_ || state >= count_) return;
    table_[state].entries += 1;
    current_ = state;
}

uint32_t PowerLogState::read(uint32_t state, uint32_t* entries, uint64_t now) {
    accrue(now);
    if (state >= count_) {
        if (entries) *entries = 0;
        return 0;
    }
    if (entries) *entries = table_[state].entries;
    return table_[state].time;
}
