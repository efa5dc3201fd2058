// sCmdInformation: one dequeued command as the dispatcher and the codec
// controllers see it, and the statistics and transcode-done records the
// codec controllers hand back.
#pragma once
#include <stdint.h>

struct sCmdInformation {
    uint32_t codecType;
    uint32_t clientId;
    uint32_t reserved;
    uint32_t cmdId;
    uint32_t contextId[2];
    uint32_t flushPending;
    uint32_t flushPlaneNumber;
    uint32_t samePipeClient;
    uint32_t convertedToP;
    void* payload;
    uint32_t temporalId;
    uint32_t layerId;
    uint32_t queueIndex;
    uint32_t isLastPInGop;
    uint8_t pipeTranscodeOverlap;
    // The host's PlaneNumber of the command, taken when it arrived.
    uint32_t planeNumber;
    // The frame failed before the hardware ran it: its stages finish in
    // software with NOTIFY_STATUS_FAILED.
    uint8_t failed;
};

struct sCOrvoGetStatsDoneInternal {
    uint32_t unused;
    uint8_t frameDone;
    uint8_t reserved0[3];
    uint32_t status;
    uint8_t lrmeDoneToo;
    uint8_t reserved1[3];
    uint32_t sliceNumber;
};
static_assert(sizeof(sCOrvoGetStatsDoneInternal) == 20);

struct sCOrvoTranscodeDoneInternal {
    uint32_t codecType;
    uint32_t sliceCount;
    const uint32_t* slicePositions;
    uint32_t sizeCount;
    const uint32_t* sizes;
    // The H.264 transcoder's status bits the interrupt handler cleared
    // during the job: its error bit is gone from the register by now.
    uint32_t avcStatus;
};

// A pipe start's answer for a picture that cannot run: its frame ends
// failed without the hardware.
inline constexpr int kOrvoPipeStartFailed = -2;

inline constexpr uint32_t kOrvoMaxSlicePositions = 256, kOrvoMaxSizes = 2048;

// Notification ids of the codec controllers' messages.
enum eOrvoControllerNotification : uint32_t {
    NOTIFICATION_GET_PIPE_STATS_DONE = 0,
    NOTIFICATION_GET_TRANSCODE_STATS_DONE = 1,
    NOTIFICATION_GET_LRME_STATS_DONE = 2,
};
