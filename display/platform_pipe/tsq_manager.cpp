/*
 * Brings up the timing microcontroller and passes frames to its timestamp queue. Power-up is a
 * strict sequence in which the first failing step returns its status and leaves the later ones
 * undone; the timebase starts only once the microcontroller reads back as running. Both HAL
 * objects work on direct_, a stream set up once in the constructor.
 */
#include "display/platform_pipe/tsq_manager.h"

#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/tsq/tsq_hal.h"

namespace {

constexpr uint32_t kNotRunning = 0x8000000F;

// The timing program is not part of this build: its images are zeros in
// the program's shape (an instruction image and a data image inside their
// windows, in chunks), which the microcontroller takes as loaded.
constexpr GLB::M3Chunk kImemChunks[] = {{nullptr, 0x2000}, {nullptr, 0x2000}, {nullptr, 0x2000}, {nullptr, 0x2000}};
constexpr GLB::M3Chunk kDmemChunks[] = {{nullptr, 0x1800}, {nullptr, 0x1800}};
// Each total is the sum of its chunks, 4 * 0x2000 = 0x8000 and 2 * 0x1800 = 0x3000, so a changed
// chunk needs its total changed too.
constexpr GLB::M3Segment kProgram[] = {{0x8000, kImemChunks, 4}, {0x3000, kDmemChunks, 2}};
const GLB::M3Hal::descriptor kTimingMcu = {"Omkv", kProgram, 0x18000, 0x400, 0, 0x3000, 0xC000, 0x3000};

}  // namespace

GLB::M3Hal_v1* UPTSQManager::make_timing_hal() {
    auto* hal = new GLB::M3Hal_v1();
    // The qualified name selects the base class's init, which is separate from the init that takes
    // the descriptor.
    hal->GLB::RefCounted::init();
    if (hal->init(kTimingMcu)) return hal;
    GLB_LOG("%s: failed to initialize OmkvM3Hal_v1\n", "static OmkvM3Hal_v1* OmkvM3Hal_v1::instantiate(bool)");
    hal->release();
    return nullptr;
}

// The fields are copied, so later changes to the pipe's stream do not reach direct_.
UPTSQManager::UPTSQManager(GLB::UPTSQ_Hal_v1* tsq, GLB::M3Hal_v1* hal, const CorvaneRegisterStream& stream)
    : tsq_(tsq), hal_(hal) {
    direct_.window = stream.window;
    direct_.baseOffset = stream.baseOffset;
    direct_.registerMap = stream.registerMap;
    direct_.observer = stream.observer;
    direct_.direct = 1;
}

UPTSQManager::~UPTSQManager() { delete tsq_; }

uint32_t UPTSQManager::power_up_M3(Configure configure, void* context) {
    const char* where = "GLBStatus UPTSQManager::power_up_M3(CorvaneRegisterStream *)";
    hal_->setRunState(&direct_, GLB::M3Hal::kInReset, false);
    if (uint32_t status = hal_->program_mems(&direct_, true)) {
        GLB_LOG("%s: program_M3_mems failed: 0x%x\n", where, status);
        return status;
    }
    // A nonzero status returns while the microcontroller is still held in reset, so it never runs
    // on a partial configuration.
    if (uint32_t status = configure(context)) {
        GLB_LOG("%s: program_M3_SW_regs failed with 0x%x\n", where, status);
        return status;
    }
    GLB_LOG("GLB: clearing M3 reset\n");
    hal_->setRunState(&direct_, GLB::M3Hal::kRunning, false);
    // A program that does not run would let every frame pass unshown.
    GLB::RegisterWindow w = GLB::RegisterWindow::over(direct_);
    if (hal_->getRunState(w, 1) != GLB::M3Hal::kRunning) {
        GLB_LOG("%s: M3 did not leave reset\n", where);
        return kNotRunning;
    }
    return tsq_->start_timebase(&direct_);
}

// Accepts any mode at once; the waiter is neither kept nor called.
uint32_t UPTSQManager::request_mode(Mode, ModeChangeWaiter*) { return GLB::kSuccess; }

void UPTSQManager::disable_M3() { hal_->setRunState(&direct_, GLB::M3Hal::kDisabled, false); }

void UPTSQManager::enqueue(const Frame& f) {
    // Packs three fields: frameId 0x23, swapId 0x105 and minSubframes 0x80000000 give 0x580000003.
    // Only the top bit of minSubframes is passed on.
    const uint64_t id = (f.frameId & 0xF) | uint64_t(f.swapId & 0xFF) << 32 | uint64_t(f.minSubframes >> 31) << 31;
    tsq_->write_entry(&direct_, f.targetTicks, 0, f.address, f.command, 0, f.maxSubframes, id, f.wait ? 1 : 0, 0);
}

int64_t UPTSQManager::refresh_offset() {
    // The measurement leaves its result in the queue object, so it must come before offset() is
    // read.
    tsq_->detect_timebase_offset_fast(&direct_);
    return tsq_->offset();
}
