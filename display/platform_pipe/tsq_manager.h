// UPTSQManager: the pipe's timing microcontroller and the timestamp queue
// it serves. It loads and starts the microcontroller, starts the queue's
// timebase and hands each frame the register-DMA engine starts to the
// queue: at the frame's target time the microcontroller replays the
// frame's command. Its register accesses go through a direct stream: the
// pipe's own stream queues its writes for the engine in normal mode.
#pragma once
#include <stdint.h>

#include "display/framebuffer/regstream/register_stream.h"

namespace GLB {
class M3Hal_v1;
class UPTSQ_Hal_v1;
}  // namespace GLB

class UPTSQManager {
public:
    // Whoever waits for a mode change to be taken.
    class ModeChangeWaiter {
    protected:
        ~ModeChangeWaiter() = default;
    };
    enum Mode : uint32_t { kNormal = 0, kAuto = 1 };
    // One frame as the queue takes it: the command's device address (below
    // 4 GiB) and kick word, the frame id, the pacing words and the wait flag.
    struct Frame {
        uint64_t targetTicks;
        uint32_t address, command, swapId, frameId, minSubframes, maxSubframes;
        bool wait;
    };

    // Takes `tsq`; `hal` stays the pipe's.
    UPTSQManager(GLB::UPTSQ_Hal_v1* tsq, GLB::M3Hal_v1* hal, const CorvaneRegisterStream& stream);
    ~UPTSQManager();
    UPTSQManager(const UPTSQManager&) = delete;
    UPTSQManager& operator=(const UPTSQManager&) = delete;

    // The timing microcontroller's HAL ("Omkv") over its placeholder program.
    static GLB::M3Hal_v1* make_timing_hal();

    GLB::UPTSQ_Hal_v1* tsq() const { return tsq_; }
    GLB::M3Hal_v1* hal() const { return hal_; }
    CorvaneRegisterStream* direct() { return &direct_; }

    // Held in reset, the program loaded; `configure` writes the
    // configuration region; then running and the queue's timebase started.
    using Configure = uint32_t (*)(void* context);
    uint32_t power_up_M3(Configure configure, void* context);
    // The queue's switch between its modes has no registers of its own on
    // this hardware: the microcontroller follows the entries it is given.
    uint32_t request_mode(Mode mode, ModeChangeWaiter* waiter);
    void disable_M3();
    void enqueue(const Frame& frame);
    // The queue's time less the kernel's, measured again.
    int64_t refresh_offset();

private:
    GLB::UPTSQ_Hal_v1* tsq_;
    GLB::M3Hal_v1* hal_;
    CorvaneRegisterStream direct_;
};
