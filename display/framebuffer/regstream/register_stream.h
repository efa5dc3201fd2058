// CorvaneRegisterStream: the one path by which the display firmware writes
// the display pipe's registers. A stream stores its writes straight into the
// register window (direct, or with no engine bound) or hands them to the
// shared register-DMA engine in chunks that never cross a base-address
// window, to be played into the hardware when the swap is flushed. Between
// beginPinnedBuffer (or rewrite) and endPinnedBuffer every write through any
// stream on that engine is recorded into the pinned buffer instead.
#pragma once
#include <stdint.h>

#include "display/framebuffer/regstream/register_dma.h"

class CorvaneRegisterStream {
public:
    // Told about every value written: its byte offset in the register map.
    class WriteObserver {
    public:
        virtual void write(uint32_t byteOffset, uint32_t value) = 0;

    protected:
        ~WriteObserver() = default;
    };
    using PinnedBuffer = RegisterDmaPinnedBuffer;
    using Descriptor = GLBCorvaneRegStmQPIODMA::Descriptor;

    uint64_t window = 0;  // where direct writes go: the register map's start
    uint32_t baseOffset = 0;
    GLBCorvaneRegStmQPIODMA* engine = nullptr;
    WriteObserver* observer = nullptr;
    const GLB::RegisterMap* registerMap = nullptr;
    uint8_t direct = 0;

    // Binds the stream to the engine of the descriptor's register window
    // (made on first use); a failed engine leaves the stream with none.
    CorvaneRegisterStream* withDescriptor(const Descriptor* descriptor);
    // Drops the engine: from now on the stream writes directly.
    void clearEngine();
    // `count` consecutive registers from byte `offset` of the stream's space.
    uint32_t write(uint32_t offset, const uint32_t* values, uint32_t count);
    // The register at byte `offset` of the stream's space, as the hardware
    // holds it now.
    uint32_t read(uint32_t offset) const;
    uint32_t flush_gated(GLBCorvaneRegStmQPIODMA::FlushRequest* request);
    uint32_t flushWait_gated();

    // Value i (taken i x stride words after the first) into the register at
    // byteOffset + 4i of `window`; the observer sees each one first.
    static void shadow_write(uint64_t window, WriteObserver* observer, uint32_t byteOffset, const uint32_t* values,
                             uint32_t count, uint32_t stride);

    static bool beginPinnedBuffer(GLBCorvaneRegStmQPIODMA* engine, uint32_t dataWords, uint32_t packetWords);
    static bool rewrite(GLBCorvaneRegStmQPIODMA* engine, PinnedBuffer* buffer);
    static PinnedBuffer* endPinnedBuffer(GLBCorvaneRegStmQPIODMA* engine);
};
