// The proximity service's statistics record (its own lock): status bits,
// four failure counters, and the time spent in and entries into each of
// twelve state classes. The driver counts its failures here.
#pragma once
#include <stdint.h>

#include "ziv/lock.h"

enum : uint16_t {
    kZovaroStatusNotFound = 1,
    kZovaroStatusBootCheck = 2,
    kZovaroStatusFactoryHeader = 4,
    kZovaroStatusNvmCalibration = 8,
    kZovaroStatusFactoryChecksum = 32,
    kZovaroStatusTrimFailed = 64,
    kZovaroStatusSleepFailed = 128,
};

enum ZovaroFailure : uint8_t {
    kZovaroFailureStatus = 0,  // data ready without a result
    kZovaroFailureBus = 1,
    kZovaroFailureTrim = 2,
    kZovaroFailureLevel = 3,
};

class ZovaroStatistics {
public:
    static constexpr unsigned kClasses = 12;

    void setStatus(uint16_t bits, bool on);
    uint16_t status();
    void countFailure(ZovaroFailure which);
    uint16_t failure(ZovaroFailure which);
    // The four counters as one word, counter 0 in the low 16 bits.
    uint64_t failureWord();
    // Accounts the time since the last switch to the running class and
    // enters `next` (an entry counted when it changes).
    void switchClass(uint32_t next, uint64_t now);
    uint64_t classTime(unsigned c, uint64_t now);
    uint64_t classEntries(unsigned c);
    uint32_t currentClass();
    // The daily reset: clears the blocks, restarts in the current class.
    void clear(uint64_t now);
    uint16_t second = 0;  // item 243

private:
    _ziv_lock lock_ = {};
    uint16_t status_ = 0;
    uint16_t failures_[4] = {};
    uint32_t class_ = 0;
    uint64_t since_ = 0;
    uint64_t time_[kClasses] = {};
    uint64_t entries_[kClasses] = {};
};
