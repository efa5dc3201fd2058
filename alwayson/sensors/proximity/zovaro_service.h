// "prox": the proximity service. It drives the time-of-flight sensor in
// scans on its own run loop "prox" (4 KB, priority 14), turns each scan into
// a distance and a detection state, keeps its scans out of the depth
// camera's projector pulses, and reports to the host (records of type 196
// carrying reports 160-167) and to the always-on services subscribed as
// clients ("ispzuriri", "radez-smart-cover"). The host picks a scan mode;
// the service adds near modes of its own when an object comes close, and
// mode 7 while clients want the state but the host asked for none.
//
// Everything but the commands runs on "prox". Lock A guards the
// configuration, the request slots, the mode and the scan data; the
// statistics and the client table have locks of their own (A before both).
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/aggregate_dictionary.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/sensors/proximity/vl62l0.h"
#include "alwayson/sensors/proximity/zovaro_coex.h"
#include "alwayson/sensors/proximity/zovaro_mode_statistics.h"
#include "alwayson/sensors/proximity/zovaro_ranging.h"
#include "alwayson/sensors/proximity/zovaro_statistics.h"

struct ZovaroConfig {
    uint8_t altSettingEnable = 1, levelMode = 1, manualLevel = 0;
    uint16_t pulseSettingA = 0x0000, pulseSettingB = 0x0D00;
    uint8_t levelMask = 255, rangingConfig = 8, frequencyIndex = 3, levelTuneEnable = 1, rangingModeSelect = 0;
    uint8_t hostSpadMap[18] = {};
    uint8_t nearAdaptEnable = 1, oscTrimEnable = 1;
    uint16_t emitterSetting = 0;
    uint8_t hostMode = 1, reportMask = 1, reportEveryScan = 0, statusFormat = 0, levelCompEnable = 1, gateReports = 0;
    uint8_t xtalkMode = 18, item164Flag = 1, debugRegStart = 0, debugRegCount = 1;
    uint16_t stateOverride = 0;
};

// The client table: four slots, each a service row with its subscriptions
// (bit 0 state, bit 1 mode) and the notifications it is owed.
class ZovaroRadezClientManager {
public:
    static constexpr unsigned kSlots = 4;
    struct Slot {
        QelServiceTableEntry* client;
        uint8_t used, subscriptions, pending;
    };
    // 0; 0xE00002BC when the client already holds one of the bits;
    // 0xE00002DB with no free slot.
    uint32_t add(QelServiceTableEntry* client, uint8_t bits);
    void remove(QelServiceTableEntry* client, uint8_t bits);
    uint8_t stateSubscribers();
    // {1, mode} to every mode subscriber; false when the mode was announced.
    bool announceMode(uint8_t mode);
    uint8_t detectionMode() const { return detectionMode_; }
    void setDetectionMode(uint8_t mode) { detectionMode_ = mode; }
    // The 49-byte state message to the state subscribers: all when the state
    // differs from the one announced, else those still pending.
    void sendState(const uint8_t message[49], uint16_t state);
    Slot slot(unsigned i);

private:
    _ziv_lock lock_ = {};
    Slot slots_[kSlots] = {};
    uint8_t detectionMode_ = 1;
    uint16_t announcedState_ = 0xFFFF;
};

class ZovaroService : public QelService {
public:
    static constexpr uint16_t kReportType = 196;
    static constexpr uint32_t kDescriptorBytes = 96;
    static constexpr uint32_t kPeriodWithClients = 16667;

    ZovaroService();

    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t start(RunLoop* runLoop) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t query(const char* name, void* out, QelAnswerLength* length, void* buffer) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;
    uint32_t command6(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length, QelCompletion* record) override;
    uint32_t command7(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length, QelCompletion* record) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override;

    static uint32_t periodOf(uint8_t mode);
    static bool scanning(uint8_t mode) { return (mode >= 2 && mode <= 7) || mode == 15; }

    // For tests and diagnostics.
    uint8_t mode() const { return mode_; }
    uint8_t phase() const { return phase_; }
    uint16_t detectionState() const { return detectionState_; }
    float distance() const { return distance_; }
    uint64_t scanCount() const { return scanCount_; }
    bool ready() const { return ready_ != 0; }
    bool found() const { return found_; }
    uint8_t reportGate() const { return reportGate_; }
    ZovaroStatistics& statistics() { return stats_; }
    const ZovaroModeStatistics& modeStatistics() const { return modeStats_; }
    AggregateDictionary& dictionary() { return dictionary_; }
    AggregateDictionary* boardDictionary() override { return &dictionary_; }
    ZovaroZuririCoexManager& coex() { return coex_; }
    ZovaroRadezClientManager& clients() { return clients_; }
    VL62L0& driver() { return driver_; }
    const ZovaroDetector& detector() const { return detector_; }

private:
    // Scans (zovaro_service.cpp).
    static uint32_t onScanTimer(void* context);
    static uint32_t onDaily(void* context);
    static void onResult(void* context, bool success, uint64_t timeUs);
    void scanStep();
    void startScan();
    void scanFinish(bool success, uint64_t timeUs);
    void processScan();
    void update();
    void nearModes();
    void changeMode(uint8_t from, uint8_t to);
    void applySettings();
    void maintenance(bool frequencyChanged);
    void scheduleNext();
    uint32_t stateClass(uint8_t mode);
    uint64_t scanDuration() const;
    uint32_t currentPeriod();
    void armScan(uint64_t us);
    // Reports (zovaro_reports.cpp).
    uint32_t buildStatusWord();
    void header(uint8_t* out, uint8_t id);
    void sendReport160();
    void sendDiagnostics();
    void notifyClients();
    void sendStatistics();
    void pushPending();
    void increment(uint8_t key, uint32_t count);
    void distribute(uint8_t key, uint32_t value);
    // Debug items and clients (zovaro_items.cpp).
    uint32_t getItem(uint8_t id, uint8_t* out, uint64_t room, uint64_t* length);
    uint32_t setItem(uint8_t id, const uint8_t* value, uint64_t length);
    uint32_t hostModeRequest(uint8_t mode);
    uint32_t clientMessage(const uint8_t* in, uint64_t inLength, void* out, uint64_t room, uint64_t* produced);
    bool isServiceRow(const QelServiceTableEntry* row) const;
    void lockA() { ZIV_lock_lock(&lockA_); }
    void unlockA() { ZIV_lock_unlock(&lockA_); }

    ZovaroConfig config_;
    ZovaroStatistics stats_;
    ZovaroModeStatistics modeStats_;
    VL62L0 driver_;
    ZovaroDetector detector_;
    ZovaroLevelChooser level_;
    ZovaroZuririCoexManager coex_;
    DummyZuririDriver dummy_;
    ZovaroRadezClientManager clients_;
    AggregateDictionaryStorage dictionary_;
    RunLoop* loop_ = nullptr;
    TimerRunLoopEventSource scanTimer_ = {}, coexTimer_ = {};
    Callout daily_ = {};
    _ziv_lock lockA_ = {};
    QelServiceTableEntry* zuririRow_ = nullptr;
    QelServiceTableEntry* coverRow_ = nullptr;
    volatile uint8_t ready_ = 0;
    bool found_ = false, attached_ = false, secondInUse_ = false;
    uint8_t mode_ = 1, requestedMode_ = 1, savedMode_ = 1, phase_ = 0;
    uint8_t hostRequest_ = 0, hostRequestedMode_ = 1, internalRequest_ = 0, internalRequestedMode_ = 1, rescan_ = 0;
    uint8_t lastHostRequest_ = 1;
    uint8_t calibrationPending_ = 0;
    uint32_t calibrationValue_ = 0;
    uint8_t clientFlags_ = 0, reportGate_ = 2, skipFirst_ = 0, modeChanged_ = 0, nearWas_ = 0, pendingSettings_ = 0;
    uint8_t appliedFrequency_ = 3, reportSeq_ = 0, eventFlags_ = 0;
    uint64_t scanCount_ = 0, scanStart_ = 0, scanEnd_ = 0, lastTune_ = 0, lastTrim_ = 0, gateOpenedAt_ = 0;
    uint64_t mode3Since_ = 0;
    uint16_t detectionState_ = 0, previousState_ = 0;
    float distance_ = 300;
    uint32_t statusWord_ = 0;
    uint32_t clientTypes_[4] = {};
    uint8_t lastDistanceState_ = 0;
    bool strongWas_ = false, strongPending_ = false;
};
