// What the capture filters, their wrappers and the tests share: the task
// signals, the frame states, the streaming modes and the device slots.
#pragma once
#include <stdint.h>

// The capture task's signals, in the order of their semaphore slots.
enum eICSignal : uint32_t {
    sigEventAck,
    sigAxiError,
    sigSifError,
    sigMipiError,
    sigSifGo2,
    sigMissedArm,
    sigRVSync,
    sigFrameDone,
    sigDmaDone,
    sigFsmEvent,
    sigFrameDoneTimeout,
    sigStreamStart,
    sigProjectorFrame,
    sigSensorBootDone,
    sigSourceDone,
    sigReplaySifr,
    sigPoolReturn,
    sigDmaChainOverflow,
    // This generation's.
    sigSdpData,
    sigNonImageData,
    sigSideBandError,
    sigZuririInterrupt,
    sigVavevoInterrupt,
    sigThumbnailRelease,
    sigTofFakeFSync,
    sigFocusTimer,  // the focus machine's step timer expired
    kICSignals
};

enum eFrameState : uint32_t {
    kFrameNeverStarted = 0,
    kFrameStarted = 1,
    kFrameReadout = 2,
    kFrameDone = 3,
    kFrameStopRequested = 4,
    kFrameStopped = 5,
};

enum eICStreamingMode : uint8_t {
    kStreamNone = 0,
    kStreamFeDma = 1,
    kStreamOnTheFly = 2,
    kStreamOnTheFlyRaw = 4,
    kStreamReplay = 5,
    kStreamReplay2 = 6,
    kStreamSifDma = 7,
};

enum eDeviceType : uint32_t {
    eDeviceSmbus = 0,
    eDeviceMipi = 1,
    eDeviceSensorInterface = 2,
    eDeviceInputDma = 3,
    eDeviceOutputDma = 4,
    eDeviceImageSensor = 5,
    eDeviceFocus = 6,
    eDeviceStrobe = 7,
    eDeviceSerialLink = 8,
    eDeviceThumbnailDma = 9,
};

// The per-channel record a capture filter shares with its frame consumers:
// refreshed each frame; a consumer acknowledges a frame on `ack`.
struct sICFrameHandshake {
    uint32_t frame;
    uint16_t width, height;
    uint32_t parity;
    volatile unsigned long* ack;
    volatile unsigned long* second;
    uint8_t cleared;
    uint8_t flags;  // bit 5 second-go trigger sent, bit 6 cleared each frame
};

// Raw bits per pixel of a front-end pixel format (0, 1, 2, 3, 15: 8 to 16).
constexpr uint32_t RawBitsOfFormat(uint32_t format) {
    switch (format) {
        case 0: return 8;
        case 1: return 10;
        case 2: return 12;
        case 15: return 16;
        default: return 14;
    }
}
