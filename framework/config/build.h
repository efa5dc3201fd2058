// The framework's three builds (camera, video encoder, neural engine) are
// one source tree; everything in which they differ is data in the build's
// record below, chosen at compile time by RUZ_BUILD (1, 2 or 3).
#pragma once
#include <stddef.h>
#include <stdint.h>

enum eRuzBuild : uint32_t {
    eRuzBuildCamera = 1,
    eRuzBuildVideoEncoder = 2,
    eRuzBuildNeuralEngine = 3,
};

// Number of objects of each kernel-object pool.
struct sResourceConfiguration {
    uint64_t mailboxes;
    uint64_t queues;
    uint64_t resources;  // framework mutexes
    uint64_t semaphores;
    uint64_t signals;
    uint64_t tasks;
    uint64_t timers;
};

struct sRuzBuildConfig {
    eRuzBuild build;
    const char* imageName;
    const char* environmentName;
    size_t msgBytes;         // ruzMsg
    uint32_t timeoutUnitUs;  // an int time-out of 1 is this many microseconds
    // Tasks: framework priorities mapped to 63 - p/2 and stacks given in
    // 32-bit words; otherwise kernel priorities and stack bytes as given,
    // tasks stopped cooperatively through a run flag.
    bool frameworkPriorities;
    uint32_t terminatorStackBytes;
    uint32_t taskStackAlignment;
    bool threadHistory;  // history ring, start semaphores, run-time counters
    sResourceConfiguration pools;
    bool cmdSlot;  // CIOObject::Cmd(cmd, sem)
    bool multiChannelFilters;
    uint32_t debugHandleBytes;
    bool sharedLogBuffer;        // CLoggerSharedBuffer is used
    bool msgPrefix;              // "MSG: "
    bool mmuWiring;              // CMMU wires and keeps its logger
    bool bufferReleaseCallback;  // CBuffer's release callback and asynchronous-group step
    uint32_t asyncGroupEntries;  // buffers per group of CAsyncBufferManager
    bool multiSenderWarning;     // CIOObject warns once when a second task sends it commands
};

inline constexpr sResourceConfiguration kRuzBaseResources = {64, 1024, 1024, 2028, 1024, 128, 32};

inline constexpr sRuzBuildConfig kRuzBuildCamera = {
    eRuzBuildCamera,
    "zizazoz",
    "pellix SMP",
    176,
    1000,
    true,
    4096,
    16,
    true,
    {128, 1792, 1024, 2304, 1792, 192, 48},
    true,
    true,
    4,
    true,
    false,
    true,
    true,
    32,
    true,
};

inline constexpr sRuzBuildConfig kRuzBuildVideoEncoder = {
    eRuzBuildVideoEncoder,
    "encovo",
    "tarsk",
    160,
    1,
    false,
    1024,
    4096,
    false,
    {128, 1024, 512, 1536, 1536, 128, 32},
    false,
    false,
    8,
    true,
    false,
    false,
    false,
    32,
    false,
};

inline constexpr sRuzBuildConfig kRuzBuildNeuralEngine = {
    eRuzBuildNeuralEngine,
    "neuvar",
    "stirn",
    176,
    1000,
    true,
    4096,
    16,
    true,
    {128, 1024, 512, 1536, 1536, 128, 32},
    true,
    true,
    4,
    false,
    true,
    true,
    true,
    16,
    true,
};

#ifndef RUZ_BUILD
#error "RUZ_BUILD selects the framework build (1 camera, 2 video encoder, 3 neural engine)"
#endif

inline constexpr const sRuzBuildConfig& ruzBuildConfig(uint32_t build) {
    return build == eRuzBuildVideoEncoder   ? kRuzBuildVideoEncoder
           : build == eRuzBuildNeuralEngine ? kRuzBuildNeuralEngine
                                            : kRuzBuildCamera;
}

// The build this copy of the framework is compiled for.
inline constexpr const sRuzBuildConfig& kRuzBuild = ruzBuildConfig(RUZ_BUILD);
static_assert(RUZ_BUILD >= 1 && RUZ_BUILD <= 3, "unknown framework build");
