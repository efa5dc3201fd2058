// What drivers hand the sensor controller's sequencer: transfer segments
// (the unit of every sequence description) and the per-use sequence record
// with its bus description, buffers, run state and error statistics.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum ScmOperation : uint8_t {
    kScmIgnored = 0,
    kScmRead = 1,
    kScmWrite = 2,
    kScmRegisterRead = 3,
    kScmRegisterWrite = 4,
    kScmIgnored5 = 5,
    kScmRawCommand = 6,  // I2C only: one command word, as it stands
};

struct ScmSegment {
    uint64_t data;  // a pointer to the bytes, or the bytes themselves (inline)
    uint16_t length;
    uint8_t operation;
    uint8_t flags;
    uint32_t unused;

    static constexpr uint8_t kInline = 1;

    const uint8_t* bytes() const {
        return (flags & kInline) ? reinterpret_cast<const uint8_t*>(&data) : reinterpret_cast<const uint8_t*>(data);
    }
    uint8_t* target() const { return reinterpret_cast<uint8_t*>(data); }
    uint32_t value() const { return static_cast<uint32_t>(data); }  // register commands, raw words

    static ScmSegment read(void* buffer, uint16_t length) {
        return {reinterpret_cast<uint64_t>(buffer), length, kScmRead, 0, 0};
    }
    static ScmSegment write(const void* buffer, uint16_t length) {
        return {reinterpret_cast<uint64_t>(buffer), length, kScmWrite, 0, 0};
    }
    static ScmSegment inlined(uint8_t operation, uint64_t value, uint16_t length) {
        return {value, length, operation, kInline, 0};
    }
};
static_assert(sizeof(ScmSegment) == 16, "a transfer segment is 16 bytes");

struct ScmBusDescription {
    uint8_t registerWidth = 1;  // 1, 2 or 4 bytes
    uint8_t byteOrder = 0;      // 1: high byte first on the wire
    uint32_t readOrMask = 0;
    uint32_t writeAndMask = 0xFFFFFFFF;
    uint32_t writeOrMask = 0;
    uint8_t debug = 0;  // bit 0 dump the sequence, bit 1 dump the encoded words
};

// Saturating error counters, in all and per kernel status.
struct ScmStatistics {
    enum Index : uint8_t {
        kBadArgument,
        kNotAligned,
        kBusy,
        kNotReady,
        kDeviceError,
        kUnsupported,
        kNotFound,
        kOverrun,
        kTimeout,
        kAborted,
        kOther,
        kCount
    };
    uint8_t errors = 0;
    uint8_t byStatus[kCount] = {};
};

using ScmCallback = void (*)(void* argument, uint32_t status);

enum ScmMode : uint32_t { kScmIdle = 0, kScmOnce = 1, kScmTimedRepeat = 2, kScmPeriodic = 3, kScmTriggered = 4 };

struct ScmSequence {
    ScmStatistics statistics;
    uint8_t lastFailures[2][16] = {};  // first bytes of the last two failing command buffers
    uint64_t lastFailureTimes[2] = {};
    uint8_t resultPending = 0;
    ScmCallback callback = nullptr;
    void* argument = nullptr;
    ScmBusDescription bus;
    uint32_t* callerCommands = nullptr;
    uint32_t callerCommandBytes = 0;
    uint32_t* callerResults = nullptr;
    uint32_t callerResultBytes = 0;
    uint32_t commandBytes = 0;
    uint32_t triggerConfiguration = 7;
    uint16_t triggerPin = 0xFFFF;  // none
    uint16_t channel = 0;
    uint16_t address = 0;  // 7-bit
    uint8_t enabled = 0;
    uint8_t wordSize = 4;
    uint8_t resultWordSize = 4;
    uint8_t historyIndex = 0;
    uint8_t zeroFill = 0;  // SPI reads clock out zeros instead of 0xFF
    uint32_t mode = kScmIdle;
    uint32_t runCount = 0;
    uint32_t* commands = nullptr;  // installed
    uint32_t commandWords = 0;
    uint32_t* results = nullptr;  // installed ring
    uint32_t resultBytes = 0;
    uint32_t resultWordsPerEntry = 0;
    uint32_t resultEntries = 0;
    uint32_t triggerParameterOrPeriod = 0;
    uint8_t lastResult[64] = {};
    uint32_t readCounter = 0;
    // Internal: whether the installed buffers are ours, and the segments the
    // re-arm and collection decode against.
    bool ownsCommands = false;
    bool ownsResults = false;
    const ScmSegment* segments = nullptr;
    uint32_t segmentCount = 0;
    class SCMController* controller = nullptr;  // of the running use
};

// The hub status of an SCM transfer's kernel status.
uint32_t Qel_scm_status(uint32_t kernelStatus);
