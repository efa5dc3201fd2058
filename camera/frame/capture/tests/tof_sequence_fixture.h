// The time-of-flight sequencer tests' host, records and sequence
// descriptions.
#pragma once
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "camera/frame/capture/tof_sequence.h"
#include "camera/foundation/device/le_bytes.h"
#include "framework/tests/rig.h"

namespace camtest {
namespace tofseq {

using namespace tof_layout;
using camera_bytes::put16;
using camera_bytes::put32;

// Everything the logger prints or reports, for the lines a case expects.
// What the rig's logger printed (errors and warnings too).
struct TofLog {
    // This searches everything printed since the last clear(), so a line from an earlier case
    // still matches. A loop over cases clears first.
    static bool has(const std::string& s) { return fwtest::gPrinted.find(s) != std::string::npos; }
    static void clear() { fwtest::gPrinted.clear(); }
};

class FakeHost : public CTofFrameSequencer::IHost {
public:
    bool TofSensorAttached() override { return attached; }
    bool TofSensorStreaming() override { return streaming; }
    uint32_t TofRequestedRateQ8() override { return rateQ8; }
    uint32_t TofConfigureHW() override {
        ++programmed;
        return hwResult;
    }
    int TofLogLevel() override { return logLevel; }
    CTOFSensor* TofDevice() override { return device; }
    CStrobeDriver* TofLaser() override { return laser; }
    CTofVbdCtrlLoop* TofLoop() override { return loop; }
    bool TofStreamEnding() override { return ending; }
    // The frame-sync timer: every start's period, running until stopped.
    bool TofTimerStart(uint32_t periodNs) override {
        // Nothing expires by itself here: a case plays the expiry by calling the sequencer's
        // TofFakeSyncFired and TofOnFakeFSyncTimer.
        timerStarts.push_back(periodNs);
        timerRunning = true;
        return true;
    }
    void TofTimerStop() override { timerRunning = false; }
    bool TofTimerRunning() override { return timerRunning; }
    // The start time is ignored; the elapsed time is whatever the case put in nsSince.
    double TofNsSince(uint64_t) override { return nsSince; }
    void TofCaptureRestart() override { ++restarts; }
    void TofFrameTimeoutRestart(const char*) override { ++timeoutRestarts; }
    int timeoutRestarts = 0;
    std::vector<uint32_t> timerStarts;
    int restarts = 0;
    bool timerRunning = false;
    double nsSince = 0.0;
    bool attached = true, streaming = false, ending = false;
    // Rates are in 1/256 frame per second: 30 * 256 = 7680 is 30 fps, 30720 is 120 fps.
    uint32_t rateQ8 = 30 * 256, hwResult = 0;
    int programmed = 0, logLevel = 10;
    CTOFSensor* device = nullptr;
    CStrobeDriver* laser = nullptr;
    CTofVbdCtrlLoop* loop = nullptr;
};

struct Config {
    // The image starts all zero at its full size, so a field that no setter touches reads 0.
    std::vector<uint8_t> b = std::vector<uint8_t>(kFrameConfigBytes, 0);
    Config& pulses(uint32_t frame, uint32_t exposure) {
        put32(&b[kBankAt + kFramePulsesAt], frame);
        put32(&b[kBankAt + kExposurePulsesAt], exposure);
        return *this;
    }
    Config& modes(uint8_t n) {
        b[kGlobalAt + kModesAt] = n;
        return *this;
    }
    // Entry k takes four bytes, the PRI at offset 1 and the repetitions at 2 and 3; for k = 1
    // those are bytes 5, 6 and 7 of the table.
    Config& pri(unsigned k, uint8_t pri, uint16_t reps) {
        b[kGlobalAt + kPriEntriesAt + 4 * k + 1] = pri;
        put16(&b[kGlobalAt + kPriEntriesAt + 4 * k + 2], reps);
        // This holds the last entry's index, not a count, and only grows: entry 0 alone leaves 0,
        // and entry 1 raises it to 1.
        if (k > b[kGlobalAt + kPriLastAt]) b[kGlobalAt + kPriLastAt] = static_cast<uint8_t>(k);
        return *this;
    }
    const uint8_t* data() const { return b.data(); }
};

// With these counts the tests expect a frame of 16.667 ms, 8.333 ms of it exposed.
inline Config oneMode() { return Config().pulses(200000, 100000).modes(1).pri(0, 100, 0); }

struct Bank {
    uint8_t b[kBankCommandBytes];
    explicit Bank(uint8_t bank) : b{bank, bank, 0, 0, 0, 0} {}
};

// The list must fit kSequencesBytes, as n entries take 2 + 6n bytes. Each entry begins with its
// first and last frame numbers.
inline std::vector<uint8_t> sequences(std::initializer_list<std::array<uint16_t, 3>> list, uint8_t tbc = 4) {
    std::vector<uint8_t> s(kSequencesBytes, 0);
    s[0] = static_cast<uint8_t>(list.size());
    s[1] = tbc;
    unsigned j = 0;
    for (const auto& e : list) {
        // Entry j starts at byte 2 + 6j, so the second entry's halfwords lie at bytes 8, 10 and
        // 12.
        for (unsigned w = 0; w < 3; ++w) put16(&s[2 + 6 * j + 2 * w], e[w]);
        ++j;
    }
    return s;
}

}  // namespace tofseq
}  // namespace camtest
