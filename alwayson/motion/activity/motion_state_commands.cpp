// The motion state's context from the host's motion commands: GPS speed,
// Bluetooth, the user's height, the activity session, the command-25
// latch, the youth-fitness switch and the simulated verdicts. Nothing is
// answered; what is refused is logged.
#include <math.h>
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/activity/motion_state.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint8_t kBattery = 4, kGps = 5, kWalkingHints = 6, kBluetooth = 9, kSession = 15, kHeight = 16,
                  kSimulate = 19, kLatch = 25, kSimulateYouth = 34, kYouthFitness = 36;
constexpr uint8_t kGpsSpeedKind = 4, kGpsLowBoundKind = 2;
constexpr float kFixedSpeed = 5.9604645e-8f;  // 2^-24 m/s
constexpr uint64_t kGpsAheadUs = 1'500'000;
constexpr uint8_t kFlagBluetooth = 16;

}  // namespace

void MtqMotionStateModule::command(const uint8_t* r) {
    switch (r[0]) {
        case kBattery: MTQ_LOG_U32(1, "BatteryStatus connected=%d", r[1]); break;
        case kGps: gpsSpeedCommand(r); break;
        case kWalkingHints:
            steps.forcedWalking = r[4] != 0;
            confirm = r[46] != 0;
            break;
        case kBluetooth:
            MTQ_LOG_U32X2(1, "Bluetooth connected=%d disconnected=%d", r[1], r[2]);
            flags = static_cast<uint8_t>((flags & ~kFlagBluetooth) | (r[1] ? kFlagBluetooth : 0));
            break;
        case kSession: {
            const uint32_t type = mtq::read_le<uint32_t>(r + 1);
            MTQ_LOG_U32(1, "ActivitySessionOverride,%d", type);
            // Only a plain or an activity session changes anything.
            if (type == kMtqPlainSession || type == kMtqActivitySession) steps.configure(static_cast<uint8_t>(type));
            break;
        }
        case kHeight: heightCommand(r); break;
        case kSimulate: simulateCommand(r); break;
        case kLatch:
            latchSeen |= r[1] != 0;
            latchCurrent = r[1] != 0;
            break;
        case kSimulateYouth:
            MTQ_LOG_U32X2(1, "SimulateMotionStateYouth simEnabled=%d simValue=%02x", r[1], r[2]);
            youthValue = r[2];
            simulateYouth = r[1] != 0;
            break;
        case kYouthFitness:
            MTQ_LOG_U32(1, "EnableYouthFitnessMode fEnableYouthFitnessMode=%d ", r[1]);
            youthFitness = r[1];
            youth_.enable(youthFitness != 0);
            break;
        default: break;
    }
}

void MtqMotionStateModule::gpsSpeedCommand(const uint8_t* r) {
    const float speed = static_cast<float>(mtq::read_le<int32_t>(r + 4)) * kFixedSpeed;
    const float uncertainty = static_cast<float>(mtq::read_le<int32_t>(r + 8)) * kFixedSpeed;
    MTQ_LOG_F32X2(1, "GpsSpeed speed_mps=%f uncertainty=%f", speed, uncertainty);
    if (r[1] == kGpsSpeedKind) {
        // Taken only while the motion data is not 1.5 s or more ahead of now.
        const uint64_t now = Qel_get_current_timestamp();
        if (preprocessor.newest < now + kGpsAheadUs) {
            gpsSpeedTime = now;
            gpsSpeed = speed;
        }
    } else if (r[1] == kGpsLowBoundKind) {
        const float age = mtq::read_le<float>(r + 20);
        gpsLowBoundSpeed = speed - uncertainty;
        gpsLowBoundTime = static_cast<float>(preprocessor.newest) - age * 1e6f;
    }
}

// A height that is not a positive number would reach the stride model and
// the youth filter as NaN or a negative stride; one past 2^31 cm would not
// convert to whole centimetres.
void MtqMotionStateModule::heightCommand(const uint8_t* r) {
    constexpr float kTooTall = 2.1e7f;  // m
    const float height = mtq::read_le<float>(r + 8);
    if (!(isfinite(height) && height > 0 && height < kTooTall)) {
        MTQ_LOG_U32(1, "Ignoring user height 0x%08x.", mtq::read_le<uint32_t>(r + 8));
        return;
    }
    steps.heightCm = static_cast<float>(static_cast<int32_t>(height * 100 + 0.5f));
    heightM = height;
    youth.height = height;
    bodyCoefficients[0] = mtq::read_le<float>(r + 44);
    bodyCoefficients[1] = mtq::read_le<float>(r + 48);
}

void MtqMotionStateModule::simulateCommand(const uint8_t* r) {
    const uint32_t value = mtq::read_le<uint32_t>(r + 2);
    MTQ_LOG_U32X2(1, "SimulateMotionState simEnabled=%d simValue=%02x", r[1], value);
    memset(&simulated, 0, sizeof simulated);
    simulated.typeMask = value;
    simulated.confidence = 2;
    simulated.mountedQuality = 2;
    simulated.secondaryConfidence = 2;
    simulated.subKind = 2;
    simulate = r[1] != 0;
}
