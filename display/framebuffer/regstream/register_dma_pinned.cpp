// Pinned buffers: while one is being built the engine's packet writer fills
// the buffer's memory instead of the command ring, and its finished command
// becomes the buffer's command word instead of a kick. The live ring is set
// aside meanwhile; construction starts only with nothing in flight, so no
// retirement can touch the set-aside ring.
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/regstream/register_dma.h"
#include "display/framebuffer/regstream/register_dma_regs.h"

using namespace GLB::regdma;

namespace {
constexpr uint32_t kPinnedGranule = 16384;

uint32_t granules(uint64_t bytes) {
    uint64_t rounded = (bytes + kPinnedGranule - 1) & ~uint64_t(kPinnedGranule - 1);
    if (rounded == 0) rounded = kPinnedGranule;
    return rounded > 0x80000000ull ? 0 : uint32_t(rounded);
}
}  // namespace

bool GLBCorvaneRegStmQPIODMA::pinnedStart(RegisterDmaPinnedBuffer* buffer, uint32_t dataWords, uint32_t packetWords) {
    if (pinned_) {
        GLB_LOG("CorvaneRegisterStream::%s: pin buffer construction already in progress\n", "pinned_buf_start");
        return false;
    }
    while (inFlight_)
        if (sleep_gated(&completionIndex_)) ZIV_abort("%s: command queue stalled?", "pinned_buf_start");
    if (!buffer->memory_.cpu) {
        uint32_t bytes = granules((uint64_t(dataWords) + packetWords) * 4);
        if (!bytes || !allocate(&buffer->memory_, bytes, kPinnedGranule)) {
            GLB_LOG("CorvaneRegisterStream::%s: no memory for a pinned buffer\n", "pinned_buf_start");
            return false;
        }
    }
    pinned_ = buffer;
    LiveState& saved = savedLive_;
    memcpy(saved.slots, slots_, sizeof slots_);
    saved.open = open_;
    saved.retireSlot = retireSlot_;
    saved.currentSlot = currentSlot_;
    saved.inFlight = inFlight_;
    saved.readPosition = read_;
    saved.writePosition = write_;
    saved.commandWords = commandWords_;
    saved.commandBuffer = commandBuffer_;
    memset(slots_, 0, sizeof slots_);
    open_ = 0;
    retireSlot_ = currentSlot_ = 0;
    read_ = write_ = 0;
    commandBuffer_ = buffer->memory_;
    commandWords_ = buffer->memory_.bytes / 4;
    return true;
}

RegisterDmaPinnedBuffer* GLBCorvaneRegStmQPIODMA::pinnedComplete() {
    if (!pinned_) {
        GLB_LOG("CorvaneRegisterStream::%s: no pin buffer construction in progress\n", "pinned_buf_complete");
        return nullptr;
    }
    if (open_) finishCommand_gated();
    RegisterDmaPinnedBuffer* buffer = pinned_;
    const LiveState& saved = savedLive_;
    memcpy(slots_, saved.slots, sizeof slots_);
    open_ = saved.open;
    retireSlot_ = saved.retireSlot;
    currentSlot_ = saved.currentSlot;
    inFlight_ = saved.inFlight;
    read_ = saved.readPosition;
    write_ = saved.writePosition;
    commandWords_ = saved.commandWords;
    commandBuffer_ = saved.commandBuffer;
    pinned_ = nullptr;
    return buffer;
}

// The buffer keeps the base entries its command names until it is
// destroyed or recorded again; the previous recording's go now.
void GLBCorvaneRegStmQPIODMA::pinnedCommandFinished(uint32_t command) {
    pinned_->command_ = command;
    for (unsigned e = 0; e < kBaseEntries; ++e)
        if (pinned_->mask_ >> e & 1) --base_[e].references;
    pinned_->mask_ = slots_[currentSlot_].mask;
}

bool GLBCorvaneRegStmQPIODMA::growPinned_gated(uint32_t need) {
    RegisterDmaPinnedBuffer* buffer = pinned_;
    uint32_t bytes = granules(uint64_t(buffer->memory_.bytes) + 4ull * need);
    GLB::DmaBuffer grown;
    if (!bytes || !allocate(&grown, bytes, kPinnedGranule)) {
        GLB_LOG("CorvaneRegisterStream::%s: pinned buffer cannot grow past %u bytes\n", "ensure_pack_room_gated",
                buffer->memory_.bytes);
        return false;
    }
    memcpy(grown.cpu, buffer->memory_.cpu, buffer->memory_.bytes);
    releaseBuffer(&buffer->memory_);
    buffer->memory_ = grown;
    commandBuffer_ = grown;
    commandWords_ = grown.bytes / 4;
    return true;
}

// ---- the buffer ----

namespace {
uint64_t run_complete(void* owner, void* buffer, void*, void*, void*) {
    auto* engine = static_cast<GLBCorvaneRegStmQPIODMA*>(owner);
    return engine->pinnedBuilding(static_cast<RegisterDmaPinnedBuffer*>(buffer)) && engine->endPinned_gated() ? 1 : 0;
}
}  // namespace

RegisterDmaPinnedBuffer::~RegisterDmaPinnedBuffer() { detach(); }

// Its owner deletes the buffer whenever it likes; an engine that goes first
// takes its memory back and leaves the buffer empty, so the later delete
// touches nothing of the engine.
void RegisterDmaPinnedBuffer::detach() {
    if (!engine_) return;
    GLBCorvaneRegStmQPIODMA* engine = engine_;
    if (engine->pinned_ == this) engine->gate_->runAction(run_complete, this);
    if (link_) *link_ = next_;
    if (next_) next_->link_ = link_;
    for (unsigned e = 0; e < GLBCorvaneRegStmQPIODMA::kBaseEntries; ++e)
        if (mask_ >> e & 1) --engine->base_[e].references;
    engine->releaseBuffer(&memory_);
    engine_ = nullptr;
    next_ = nullptr;
    link_ = nullptr;
    command_ = mask_ = 0;
}
