// The boards' static channel and multi-camera records (board_channels.cpp),
// read by the board constructors.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/connectivity_table.h"

enum class eBoard : uint8_t {
    Kaltro,
    K704,
    K86x,
    U6642,
    Y61A,
    Y62A,
    Y62B,
    Y63B,
    K71x,
    K81x,
    K9x,
    U227q,
    R500,
    FakeSensors,   // 65761
    FpgaSensors,   // 65762
    DummySensors,  // 65764
};

struct sBoardRecords {
    const sVirtualChannel* channels;
    size_t channelBytes;
    const sMultiChannel* groups;
    size_t groupBytes;
};

// The fake sensors a host may install on a channel in place of its own:
// each probe takes a module record naming the sensor and the id asked for,
// the table ends with an empty entry.
using FakeSensorProbe = CImageSensor* (*)(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig, uint32_t sensorId);
struct fakeSensorDetection {
    FakeSensorProbe attach;
    TuningParamsFactory tuning;
};
extern const fakeSensorDetection fakeSensorArray[];

// The board's records; `dev` picks the development variant where a board
// has two.
sBoardRecords BoardRecordsGet(eBoard board, bool dev);

// The version-1 lane sets of the optical identification (Y62A, Y62B, Y63B),
// channels 0-5, and the U227q and R500 lane sets of select 0 and 1.
struct sLaneSet {
    int32_t lanes[12];
};
extern const sLaneSet kOpticalV1Lanes[6];
extern const sLaneSet kU227qLaneSets[2][3];
extern const sLaneSet kR500LaneSets[2][5];
