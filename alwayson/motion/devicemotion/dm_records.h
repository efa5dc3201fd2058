// Device motion's records and answers (plain code): the host's type-2
// (north-referenced, 88 bytes) and type-3 (6-axis, 52 bytes) records, the
// internal attitude records, the status string of property 57, the report
// descriptor and the host-report decimation.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/attitude_record.h"
#include "alwayson/motion/core/mtq_math.h"

inline constexpr uint32_t kMtqDMRecord2Bytes = 88, kMtqDMRecord3Bytes = 52, kMtqDMGyroRecordBytes = 56;
inline constexpr uint32_t kMtqDMStatusStringBytes = 21, kMtqDMDescriptorBytes = 21;
inline constexpr uint32_t kMtqDMReportBytes = 88;
inline constexpr uint32_t kMtqDMFastPathClients = 16;

enum : uint16_t {
    kMtqDMGyroOverRange = 1u << 0,
    kMtqDMAccelOverRange = 1u << 1,
    kMtqDMAccelApplied = 1u << 2,
    kMtqDMFieldAccepted = 1u << 3,
    kMtqDMBiasFlagged = 1u << 4,
    kMtqDMCourseAccepted = 1u << 5,
    kMtqDMVisualAccepted = 1u << 6,
    kMtqDMEventBits = 0x00FF,
    kMtqDMFilterReady = 1u << 8,
    kMtqDMBiasReceived = 1u << 9,
    kMtqDMCalibrated = 1u << 10,
    kMtqDMCourseMode = 1u << 11,
    kMtqDMCalibrationFlag = 1u << 12,
    kMtqDMHasHeading = 1u << 13,
    kMtqDMVisualHeading = 1u << 14,
};

// What a record carries besides the status.
struct MtqDMAttitude {
    MtqQuat attitude;
    MtqVec3 rate, userAcceleration;
};

struct MtqDMNorth {
    uint8_t calibrationKind;
    float calibrationQuality;
    MtqVec3 field;            // the newest low-passed field
    float heading, accuracy;  // degrees; -1 and 180 without a heading
    MtqVec3 offset;           // the calibration's centre
};

namespace mtqdm {

void record2(uint16_t status, const MtqDMAttitude& a, const MtqDMNorth& n, uint8_t out[kMtqDMRecord2Bytes]);
void record3(uint16_t status, const MtqDMAttitude& a, uint8_t out[kMtqDMRecord3Bytes]);
MtqAttitudeRecord accelRateRecord(const MtqDMAttitude& a, uint64_t t, bool awaitingGyro, bool moving);
MtqGyroAttitudeRecord gyroRateRecord(const MtqDMAttitude& a, uint64_t t);
// A 2, bits 0..15 as '0'/'1', '-', the fast-path count in two digits, NUL.
void statusString(uint16_t status, uint8_t fastPath, char out[kMtqDMStatusStringBytes]);
void descriptor(uint8_t instance, uint8_t out[kMtqDMDescriptorBytes]);
// Host reports go on every n-th record: interval / 5000, at least 1, kept
// at full width so that long intervals neither wrap nor misreport.
uint32_t decimation(uint32_t intervalUs);

}  // namespace mtqdm
