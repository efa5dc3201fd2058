// The always-on gyro bias estimation: one estimator fed by the 50 Hz
// conditioned rates, gated by the accelerometer's spread, run while some
// subscriber wants the bias or for a short proactive run while the device
// rests; it publishes the 76-byte bias record at the accelerometer's rate
// and sends a one-second report (packet 17). A temperature model (its
// owner) gives the temperature bias and its error.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/run_loop.h"
#include "alwayson/motion/calibration/gyro_temperature_models.h"
#include "alwayson/motion/core/channels.h"

class MtqQelService;

inline constexpr uint32_t kMtqBiasRecordBytes = 76;
inline constexpr uint32_t kMtqBiasWindow = 30;

// The bias record every estimation object publishes (little-endian).
struct __attribute__((packed)) MtqBiasRecord {
    float bias[3];  // rad/s, temperature + dynamic (temperature alone with configure byte 26)
    float dynamicBias[3];
    float covariance[3];
    float error[3];  // deg/s
    float temperature;
    uint8_t ready, converged, dynamicDisabled, worstCase;
    uint8_t temperatureOnly;  // configure byte 26
    uint8_t updated;
    uint8_t unused0[2];
    float gravity[3];
    uint8_t gate;
    uint8_t unused1[3];
};
static_assert(sizeof(MtqBiasRecord) == kMtqBiasRecordBytes, "the bias record is 76 bytes");

namespace mtq_channels {
// The bias record, shared by both estimation objects.
extern MtqDispatcher gyroBias;
}  // namespace mtq_channels

// A log record of one u64 (level 1).
void mtq_log_u64(const char* format, uint64_t value);

enum : uint8_t { kMtqGateCoexistence = 1, kMtqGateBasebandLoading = 2 };

class MtqEmbeddedBiasEstimation {
public:
    explicit MtqEmbeddedBiasEstimation(MtqTemperatureModel* model) : model_(model) {}
    void start(RunLoop* zma, MtqQelService* service);
    // Motion commands 4 (battery) and 6 (configure).
    void battery(const uint8_t* record);
    void configure(const uint8_t* record);
    // Properties 214 (charge state and level) and 215 (baseband loading).
    void chargeStatus(uint32_t state, int64_t level);
    void basebandLoad(bool loading);

    // One decimated gyroscope sample (deg/s) and one accelerometer sample (g).
    void takeGyro(const MtqGyroSample& s);
    void takeAccel(const MtqAxisSample& s);
    void takeActivity(uint32_t code, uint64_t time);
    void sendOneSecondReport();
    void publishRecord();
    // The host's packets 17, 53 and 54 come from one estimation: the one
    // whose temperature model the host loaded last.
    void modelLoaded();
    bool reportsToHost() const;

    MtqGyroBiasEstimator estimator;
    uint64_t proactiveInterval = 0, proactiveStart = 0;
    uint8_t proactiveOn = 0, proactiveEverOn = 0, outputDemand = 0;
    uint8_t batteryConnected = 0, coexistencePossible = 0, cloaked = 0, basebandLoading = 0;
    uint32_t gyroPeriod = 0;
    float lastTemperature = 0;
    uint8_t status = 0, updatedSincePublish = 0;
    uint64_t lastSample = 0, lastUpdate = 0;
    uint8_t ignoreDynamic = 0, temperatureOnly = 0, relaxedMean = 0, accelGating = 1;
    uint64_t notReadySince = 0;
    uint8_t notReadyLogged = 0;
    uint32_t previousActivity = 0xFFFFFFFF;
    uint64_t stationarySince = 0;
    uint8_t gravityValid = 0;
    float gravity[3] = {};
    MtqBiasRecord latest = {}, reference = {};
    uint8_t rangeTracking = 0;
    float errorMin = 3.4028235e38f, errorMax = 1.1754944e-38f;
    int32_t trackedMin = 2147483647, trackedMax = -2147483647 - 1;
    float periodMin = 3.4028235e38f, periodMax = -3.4028235e38f;

private:
    static uint32_t onGyro(void* self, RunLoopEventSource*);
    static uint32_t onAccel(void* self, RunLoopEventSource*);
    static uint32_t onActivity(void* self, RunLoopEventSource*);
    static uint32_t onInterval(void* self, RunLoopEventSource*);
    static uint32_t onDemand(void* self, RunLoopEventSource*);
    static uint32_t onProperty212(void* self, RunLoopEventSource*);
    static uint32_t onChargeStatus(void* self, RunLoopEventSource*);
    static uint32_t onBasebandLoading(void* self, RunLoopEventSource*);
    static uint32_t onBasebandTimeout(void* self);
    static uint32_t onOneSecond(void* self);
    static uint32_t onTemperatureReport(void* self);
    void regate();
    void zeroVelocityUpdate(uint64_t t);
    void leaveCoexistence();
    void setBasebandLoading(bool loading);
    void trackTemperature(float celsius);
    void setRangeTracking(bool on);
    uint8_t gateBits() const;

    MtqTemperatureModel* model_;
    MtqQelService* service_ = nullptr;
    uint32_t loadSerial_ = 0;  // of this estimation's last model load; 0 = none
    static inline uint32_t newestLoad_ = 0;
    // Per axis: the rates (rad/s) and gravity (g) over the same 0.6 s.
    struct Window {
        MtqWindowStats<kMtqBiasWindow> axis[3];
        void push(float x, float y, float z) {
            axis[0].push(x);
            axis[1].push(y);
            axis[2].push(z);
        }
        uint32_t count() const { return axis[0].ring.count; }
    };
    Window gyroWindow_, accelWindow_;
    MtqVecSmoother gravityLowPass_, decimator_;
    uint32_t gravityCount_ = 0;
    uint8_t accelPhase_ = 0;
    MtqQueueClient<MtqGyroSample, kMtqGyroConditionedRing> gyroClient_{&mtq_channels::gyroConditioned,
                                                                       &mtq_channels::gyroConditionedBuffer};
    MtqQueueClient<MtqAxisSample, kMtqAccelRing> accelClient_{&mtq_channels::accel, &mtq_channels::accelBuffer};
    MtqMailboxClient<120> activityClient_{&mtq_channels::activity};
    MtqMailboxClient<4> intervalClient_{nullptr};
    MtqMailboxClient<5> property212Client_{nullptr};
    MtqMailboxClient<12> chargeClient_{nullptr};
    MtqMailboxClient<1> basebandClient_{nullptr};
    MtqDispatcherListener demand_{&mtq_channels::gyroBias};
    Callout oneSecond_{}, temperatureReport_{}, basebandTimeout_{};
};
