// The proximity service's mode statistics (plain code): the mode-3 block
// (report 165: what the detector saw since mode 3 was entered), the near
// block (report 166: how long objects stayed near, modes 4 and 5 together)
// and the aggregate-dictionary counts they owe, taken after each scan.
// Everything runs on the "prox" run loop, so no lock.
#pragma once
#include <stdint.h>

// What one detector step in modes 3 to 5 tells the statistics.
struct ZovaroScanSummary {
    uint32_t flags;     // the detector's flag word
    float rawDistance;  // d, mm
    float signal;       // s
    bool weak, detected, hold;
};

// Aggregate-dictionary keys of the proximity service.
enum ZovaroKey : uint8_t {
    kZovaroKeyHoldRecentNear = 20,  // holds while the recent-near test held
    kZovaroKeyHoldOther = 21,       // holds otherwise
    kZovaroKeyNearOver10s = 22,     // near periods longer than 10 s
    kZovaroKeyNearOver300s = 23,    // near periods longer than 300 s
    kZovaroKeyStrongMode7 = 24,     // the strong signal rising in mode 7
    kZovaroKeyMode3Time = 25,       // ms in mode 3 before an object came near
    kZovaroKeyCalibration = 26,     // crosstalk calibration restarts
    kZovaroKeyCrosstalk = 27,       // r3 against the reference rate, percent
    kZovaroKeyNearSeconds = 28,     // length of each near period, s
};

class ZovaroModeStatistics {
public:
    static constexpr uint64_t kLongNearUs = 10000000, kVeryLongNearUs = 300000000;
    static constexpr uint32_t kMode3Bytes = 36, kNearBytes = 21;  // the reports after their header
    static constexpr float kHoldFloorMm = 3;

    // Increments owed to keys 20 to 23 and the distribution owed to key 28.
    struct Pending {
        uint32_t increments[4];  // keys 20, 21, 22, 23
        bool distribution;
        uint32_t seconds;
    };

    // Entering mode 3 clears its block and starts its timer.
    void enterMode3(uint64_t now);
    // A mode change, as near (4 or 5) or not on both sides: entering starts
    // a near period, leaving ends and counts it.
    void nearChange(bool nearFrom, bool nearTo, uint64_t now);
    // One detector step in modes 3 to 5.
    void scan(const ZovaroScanSummary& s);
    // A hold the detector counted (the recent-near test chooses the key).
    void countHold(bool recentNear) { ++pending_.increments[recentNear ? 0 : 1]; }
    // Takes and clears what is owed to the dictionary.
    Pending take();
    // The daily reset: both blocks cleared, a running near period restarted.
    void clear(uint64_t now);

    // Report 165 after its header: mode-3 time (ms), scans, flags seen,
    // largest weak distance, hold distance average and samples, average
    // signal, weak scans, detected scans.
    void mode3Block(uint8_t out[kMode3Bytes], uint64_t now) const;
    // Report 166 after its header: near periods, over 10 s, over 300 s,
    // last and longest (ms), and whether one is running.
    void nearBlock(uint8_t out[kNearBytes], uint64_t now) const;

    uint32_t nearPeriods() const { return nearPeriods_; }
    uint32_t over10s() const { return over10_; }
    uint32_t over300s() const { return over300_; }
    uint64_t lastNearUs() const { return lastNear_; }
    uint32_t mode3Scans() const { return scans_; }
    float largestWeakDistance() const { return largestWeak_; }
    float holdDistance() const { return holdSamples_ ? holdSum_ / float(holdSamples_) : 0; }
    uint32_t holdSamples() const { return holdSamples_; }
    float averageSignal() const { return scans_ ? signalSum_ / float(scans_) : 0; }
    uint32_t weakScans() const { return weakScans_; }
    uint32_t detectedScans() const { return detectedScans_; }
    uint32_t flagsSeen() const { return flags_; }

private:
    // mode-3 block
    uint64_t mode3Since_ = 0;
    uint32_t scans_ = 0, flags_ = 0, holdSamples_ = 0, weakScans_ = 0, detectedScans_ = 0;
    float largestWeak_ = 0, holdSum_ = 0, signalSum_ = 0;
    // near block
    bool near_ = false;
    uint64_t nearSince_ = 0, lastNear_ = 0, longestNear_ = 0;
    uint32_t nearPeriods_ = 0, over10_ = 0, over300_ = 0;
    Pending pending_ = {};
};
