#include "alwayson/sensors/proximity/zovaro_statistics.h"

namespace {
struct Held {
    explicit Held(_ziv_lock* lock) : lock_(lock) { ZIV_lock_lock(lock_); }
    ~Held() { ZIV_lock_unlock(lock_); }
    _ziv_lock* lock_;
};
}  // namespace

void ZovaroStatistics::setStatus(uint16_t bits, bool on) {
    Held held(&lock_);
    status_ = on ? uint16_t(status_ | bits) : uint16_t(status_ & ~bits);
}

uint16_t ZovaroStatistics::status() {
    Held held(&lock_);
    return status_;
}

void ZovaroStatistics::countFailure(ZovaroFailure which) {
    Held held(&lock_);
    if (failures_[which] != 0xFFFF) ++failures_[which];
}

uint16_t ZovaroStatistics::failure(ZovaroFailure which) {
    Held held(&lock_);
    return failures_[which];
}

uint64_t ZovaroStatistics::failureWord() {
    Held held(&lock_);
    uint64_t word = 0;
    for (unsigned i = 0; i < 4; ++i) word |= uint64_t(failures_[i]) << (16 * i);
    return word;
}

void ZovaroStatistics::switchClass(uint32_t next, uint64_t now) {
    Held held(&lock_);
    if (class_ < kClasses && now > since_) time_[class_] += now - since_;
    since_ = now;
    if (next != class_ && next < kClasses) ++entries_[next];
    class_ = next;
}

uint64_t ZovaroStatistics::classTime(unsigned c, uint64_t now) {
    Held held(&lock_);
    if (c >= kClasses) return 0;
    return time_[c] + (c == class_ && now > since_ ? now - since_ : 0);
}

uint64_t ZovaroStatistics::classEntries(unsigned c) {
    Held held(&lock_);
    return c < kClasses ? entries_[c] : 0;
}

uint32_t ZovaroStatistics::currentClass() {
    Held held(&lock_);
    return class_;
}

void ZovaroStatistics::clear(uint64_t now) {
    Held held(&lock_);
    for (unsigned i = 0; i < kClasses; ++i) time_[i] = entries_[i] = 0;
    for (auto& f : failures_) f = 0;
    since_ = now;
}
