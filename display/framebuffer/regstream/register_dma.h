// GLBCorvaneRegStmQPIODMA: the driver of the display's register-DMA engine.
// Register streams hand it their writes one chunk at a time; it packs them
// into a ring-shaped command buffer (direct packets, or register-value
// packets whose values sit in a second ring), starts each flushed command
// through the kick registers (or the platform's kick callback), keeps up to
// eight commands in flight and retires them from its completion interrupt.
// Every "_gated" operation runs inside the engine's command gate; waits give
// the gate up. One engine serves each register window (map and offset).
// Inconsistencies of the command ring stop the firmware: there is no
// recovery path on this hardware.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stdint.h>

#include "display/framebuffer/event/event_sources.h"
#include "display/framebuffer/regstream/register_map.h"
#include "display/pipeline/workloop/up_workloop.h"

class CorvaneRegisterStream;
class RegisterDmaPinnedBuffer;

class GLBCorvaneRegStmQPIODMA : public GLB::RefCounted {
public:
    using KickCallback = void (*)(void* context, uint32_t addressHigh, uint64_t address, uint32_t command);
    using DmaMapCallback = bool (*)(void* context, GLB::BufferDescriptor* buffer, uint64_t* handle, uint64_t* device);
    // The descriptor is null for memory of the allocation callback.
    using DmaUnmapCallback = void (*)(void* context, GLB::BufferDescriptor* buffer, uint64_t handle, uint64_t device);
    using AllocationCallback = bool (*)(void* context, uint32_t bytes, uint64_t* device, void** cpu);
    using FlushCallback = void (*)(void* context1, void* context2, uint32_t status);

    static constexpr uint32_t kNoInterrupt = 65534;

    struct Descriptor {
        const GLB::RegisterMap* registerMap;
        uint64_t registerOffset;
        _ziv_device* interruptProvider;
        uint32_t interruptIndex;
        uint32_t relativeAddressing;
        uint32_t commandBufferWords;  // 0: 8192
        uint8_t registerValueMode;
        uint8_t noAutoFlush;
        uint8_t configurationFlag;
        KickCallback kick;
        DmaMapCallback dmaMap;
        DmaUnmapCallback dmaUnmap;
        AllocationCallback allocate;
        void* context;
    };

    struct WriteRequest {
        const GLB::RegisterMap* registerMap;
        uint32_t address;  // byte offset in the register map
        uint32_t count;
        const uint32_t* values;
        uint8_t stride;
        uint8_t increment;
    };

    struct FlushRequest {
        GLBCorvaneRegStmQPIODMA* engine;
        FlushCallback callback;
        void* context1;
        void* context2;
    };

    uint32_t getType() const override { return GLB::fourcc("PDMA"); }
    void free() override;
    bool init() override { return false; }
    virtual bool init(const Descriptor* descriptor);

    // Runs on the command gate from any thread.
    uint32_t writeBlock(WriteRequest* request);
    uint32_t flush(FlushRequest* request);
    uint32_t flushWait();
    void hwInit();
    // Commands that whoever replays them (not the engine's own interrupt)
    // reports done: `n` of the oldest in flight, at most those in flight.
    void retire_commands(uint32_t n);
    void retire_commands_gated(uint32_t n);

    uint32_t writeBlock_gated(WriteRequest* request);
    uint32_t flush_gated(FlushRequest* request);
    uint32_t flushWait_gated();
    void hw_init_gated();

    uint32_t packetVersion() const { return packetVersion_; }
    uint32_t commandWords() const { return commandWords_; }
    bool registerValueActive() const { return registerValueMode_ && !pinned_; }
    bool pinnedInProgress() const { return pinned_ != nullptr; }
    const GLB::RegisterMap* registerMap() const { return registerMap_; }
    uint64_t registerOffset() const { return registerOffset_; }
    uint32_t inFlight() const { return inFlight_; }

    // The engines of every register window, under their own lock.
    static GLBCorvaneRegStmQPIODMA* findOrCreate(const Descriptor* descriptor);

    bool pinnedBuilding(const RegisterDmaPinnedBuffer* buffer) const { return pinned_ == buffer; }
    RegisterDmaPinnedBuffer* endPinned_gated() { return pinnedComplete(); }
    bool beginPinned_gated(RegisterDmaPinnedBuffer* buffer, uint32_t dataWords, uint32_t packetWords) {
        return pinnedStart(buffer, dataWords, packetWords);
    }

private:
    friend class CorvaneRegisterStream;
    friend class RegisterDmaPinnedBuffer;
    static constexpr unsigned kSlots = 8;
    static constexpr unsigned kBaseEntries = 8;

    struct Slot {
        uint32_t start;
        uint32_t mask;
        uint32_t jump;  // 0: none
        uint32_t registerValueStart;
    };
    struct BaseEntry {
        uint32_t value;
        uint32_t references;
        uint8_t registerValue;
    };
    struct Waiter {
        Waiter* next;
        uint32_t count;  // relative to the waiter before it
        FlushCallback callback;
        void* context1;
        void* context2;
    };
    // What pinned-buffer construction sets aside and puts back.
    struct LiveState {
        Slot slots[kSlots];
        uint8_t open;
        uint32_t retireSlot, currentSlot, inFlight;
        uint32_t readPosition, writePosition;
        uint32_t commandWords;
        GLB::DmaBuffer commandBuffer;
    };

    uint32_t reg(uint32_t offset) const;
    void setReg(uint32_t offset, uint32_t value);
    bool figureHwVersion();
    bool allocate(GLB::DmaBuffer* buffer, uint32_t bytes, uint32_t alignment);
    void releaseBuffer(GLB::DmaBuffer* buffer);
    bool startWorkloop(const Descriptor* descriptor);
    void saveConfiguration();
    bool pollClear(uint32_t offset, uint32_t bit);

    uint32_t baseAddrVal(uint32_t value, bool registerValue) const;
    unsigned findBaseAddress_gated(uint32_t value, bool registerAddress);
    void useEntry(unsigned entry);
    bool ensurePackRoom_gated(uint32_t need);
    bool wrapToStart_gated();
    void moveOpenCommand_gated();
    bool growPinned_gated(uint32_t need);
    void openCommand();
    void packRegisterValues_gated(const WriteRequest& request, uint64_t address, unsigned entry);
    void packDirect_gated(const WriteRequest& request, uint64_t address, unsigned entry);
    void finishCommand_gated();
    // Pinned-buffer construction (the stream's begin, rewrite and end).
    bool pinnedStart(RegisterDmaPinnedBuffer* buffer, uint32_t dataWords, uint32_t packetWords);
    RegisterDmaPinnedBuffer* pinnedComplete();
    void pinnedCommandFinished(uint32_t command);
    uint32_t sleep_gated(void* event);
    void retireCommands(uint32_t n);
    void fireWaiters(uint32_t n);
    void addWaiter(FlushRequest* request, uint32_t outstanding);

    static bool interruptFilter(void* owner, GLB::InterruptEventSource* source);
    static void interruptHandler(void* owner, GLB::InterruptEventSource* source, uint32_t);
    void handleInterrupt();
    void stopOnErrors(uint32_t status);

    uint32_t pending_ = 0;
    uint32_t completionIndex_ = 0;
    GLBCorvaneRegStmQPIODMA* next_ = nullptr;
    GLB::InterruptEventSource* interrupt_ = nullptr;
    GLB::UPWorkloop* workloop_ = nullptr;
    GLB::UPGate* gate_ = nullptr;
    uint8_t started_ = 0;

    const GLB::RegisterMap* registerMap_ = nullptr;
    uint64_t registerOffset_ = 0;
    uint64_t registers_ = 0;
    uint32_t packetVersion_ = 1;

    KickCallback kick_ = nullptr;
    void* context_ = nullptr;
    uint32_t commandWords_ = 0;
    uint8_t noAutoFlush_ = 0, configurationFlag_ = 0, registerValueMode_ = 0;
    uint32_t relativeAddressing_ = 0;
    uint32_t saved_[5] = {};

    GLB::DmaBuffer commandBuffer_;
    GLB::DmaBuffer registerValueBuffer_;
    uint32_t rvRead_ = 0, rvWrite_ = 0;
    DmaMapCallback dmaMap_ = nullptr;
    DmaUnmapCallback dmaUnmap_ = nullptr;
    AllocationCallback allocate_ = nullptr;

    uint32_t read_ = 0, write_ = 0;
    BaseEntry base_[kBaseEntries] = {};
    Slot slots_[kSlots] = {};
    uint8_t open_ = 0;
    uint32_t retireSlot_ = 0, currentSlot_ = 0;
    // Commands started and not yet retired (0-8); the slot indices alone
    // cannot tell eight from none.
    uint32_t inFlight_ = 0;
    uint32_t lastWaitIndex_ = 0;

    RegisterDmaPinnedBuffer* pinned_ = nullptr;
    LiveState savedLive_ = {};
    Waiter* waiters_ = nullptr;
    RegisterDmaPinnedBuffer* pinnedList_ = nullptr;
    bool flushDone_ = false;
    // Set when a pinned buffer could not grow: the write is refused.
    bool refused_ = false;
};

// A pinned buffer: a command recorded once into memory of its own, which
// other hardware replays (CorvaneRegisterStream::PinnedBuffer).
class RegisterDmaPinnedBuffer : public GLB::HeapObject {
public:
    virtual uint32_t commandWord() const { return command_; }
    virtual uint64_t deviceAddress() const { return memory_.device; }
    virtual ~RegisterDmaPinnedBuffer();

protected:
    friend class GLBCorvaneRegStmQPIODMA;
    friend class CorvaneRegisterStream;
    void detach();
    RegisterDmaPinnedBuffer* next_ = nullptr;
    RegisterDmaPinnedBuffer** link_ = nullptr;
    GLBCorvaneRegStmQPIODMA* engine_ = nullptr;
    uint32_t command_ = 0;
    GLB::DmaBuffer memory_;
    // Base entries its command names; held until it is destroyed.
    uint32_t mask_ = 0;
};
