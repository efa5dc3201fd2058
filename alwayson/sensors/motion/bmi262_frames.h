// The motion chip's 20-byte FIFO frames (plain code): header (127 marks an
// invalid frame), flags (bit 0 temperature, bit 1 accelerometer, bit 2
// gyroscope valid, bits 4-6 the rate tag, 5-7 read as 0), four unused
// bytes, the temperature (i16, 1/512 degree per count, 0 = 25 degrees) and
// the accelerometer's and gyroscope's axes (i16 each). Frame contents come
// from outside the firmware: every field is decoded from the frame alone.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kBmi262FrameBytes = 20;

struct Bmi262Frame {
    bool skip;           // header and flags both 127: nothing in it
    bool invalidHeader;  // header 127 alone: counted, still used by its flags
    bool temperatureValid, accelValid, gyroValid;
    uint8_t rateTag;
    int32_t temperature;  // 16.16 degrees Celsius
    int16_t accel[3];
    int16_t gyro[3];
};

Bmi262Frame bmi262_decode_frame(const uint8_t frame[kBmi262FrameBytes]);
// Time of frame k of n drained at `completion`, one period apart.
uint64_t bmi262_frame_time(uint64_t completion, uint32_t k, uint32_t n, uint32_t period);
// A drained burst of `read` frames after the chip said it held `counted`:
// the frames it brought (those before the first frame to skip: the chip
// answers 0x7F past what it holds), and the frames held that they are
// stamped against (the burst takes the oldest; a frame made after the
// count was read is among them too).
struct Bmi262Burst {
    uint32_t frames, held;
};
Bmi262Burst bmi262_burst(const uint8_t* frames, uint32_t read, uint32_t counted);

// Frames per FIFO batch: latency / chip interval, at least 1 and at most
// 32; 32 when either is 0.
uint32_t bmi262_watermark(uint32_t chipInterval, uint32_t latency);

// Register 28's code of a decimation factor: 2 -> 0, 4 -> 1, 8 -> 2, 16 or
// more -> 3 (the first factor at least the one given).
uint32_t bmi262_decimation_code(uint32_t factor);
