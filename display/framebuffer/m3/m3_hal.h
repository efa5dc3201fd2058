// The pipe's M3 microcontrollers as the display firmware drives them: a
// register window over the display register space (reads and writes each
// with their own offset), the register-level mailbox of one direction, and
// the HAL that loads a microcontroller's IMem and DMem from the segments
// the firmware carries, checks its version, starts and stops it, and
// programs its interrupt enables.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"
#include "display/framebuffer/regstream/register_stream.h"

namespace GLB {

// Reads of register r at base + read offset + r, writes at base + write
// offset + r (r rounded down to a word), the observer told of each write.
// An access past the mapped length is logged and dropped (reads 0).
struct RegisterWindow {
    uint64_t base = 0, length = 0;
    uint32_t readOffset = 0, writeOffset = 0;
    CorvaneRegisterStream::WriteObserver* observer = nullptr;

    static RegisterWindow over(const CorvaneRegisterStream& stream);
    uint32_t read(uint32_t reg) const;
    void write(uint32_t reg, uint32_t value) const;
};

// Where one register may be written directly or through the stream.
class RegisterWriter {
public:
    virtual void write(uint32_t reg, uint32_t value) = 0;

protected:
    ~RegisterWriter() = default;
};
class DirectRegisterWriter final : public RegisterWriter {
public:
    explicit DirectRegisterWriter(const RegisterWindow& window) : window_(window) {}
    void write(uint32_t reg, uint32_t value) override { window_.write(reg, value); }

private:
    RegisterWindow window_;
};
class StreamRegisterWriter final : public RegisterWriter {
public:
    explicit StreamRegisterWriter(CorvaneRegisterStream* stream) : stream_(stream) {}
    void write(uint32_t reg, uint32_t value) override { stream_->write(reg, &value, 1); }

private:
    CorvaneRegisterStream* stream_;
};

// One direction of one mailbox pair: a 4-word FIFO.
class MailboxHal : public RefCounted {
public:
    enum Flag : uint32_t { kHasData = 0x01, kUnderflow = 0x02, kOverflow = 0x04, kEmpty = 0x08, kFull = 0x10 };
    uint32_t getType() const override { return fourcc("MBXH"); }
    static MailboxHal* create(uint32_t index, const char* name, uint32_t base, uint32_t control, uint32_t readData,
                              uint32_t writeData);
    void writeControl(uint32_t value, const RegisterWindow& w) const { w.write(base_ + control_, value | 0x20000); }
    uint32_t readData(const RegisterWindow& w) const { return w.read(base_ + readData_); }
    void writeData(uint32_t value, const RegisterWindow& w) const { w.write(base_ + writeData_, value); }
    // The flags above; with `a` and `b`, the two 3-bit levels (bits 12-14, 8-10).
    uint32_t status(const RegisterWindow& w, uint32_t* a = nullptr, uint32_t* b = nullptr) const;
    uint32_t depth() const { return 4; }
    // A flush's discard: up to the FIFO's depth of words read and dropped
    // with reception on, until it is empty (an underflow logged for `where`).
    void discardWords(const RegisterWindow& w, const char* where) const;
    uint32_t index() const { return index_; }
    const char* name() const { return name_; }

private:
    uint32_t index_ = 0, base_ = 0, control_ = 0, readData_ = 0, writeData_ = 0;
    const char* name_ = "";
};

struct M3Chunk {
    const uint8_t* data;  // null: zeros
    uint32_t length;
};
struct M3Segment {
    uint32_t size;
    const M3Chunk* chunks;
    uint32_t chunkCount;
};

class M3Hal : public RefCounted {
public:
    struct descriptor {
        const char* name;
        const M3Segment* segments;  // IMem, then DMem
        uint32_t registerBase;
        uint32_t expectedVersion;
        uint32_t imemOffset, imemRegCount;
        uint32_t dmemOffset, dmemRegCount;
    };
    enum RunState : uint32_t { kDisabled = 0, kInReset = 1, kRunning = 2 };
    static constexpr uint32_t kVersion = 0x00, kRunControl = 0x08, kIntEnable = 0x48, kIntStatus = 0x4C;

    virtual bool init(const descriptor& d) = 0;
    // A platform HAL answers with its own descriptor.
    bool init() override = 0;
    virtual void setRunState(CorvaneRegisterStream* stream, uint32_t state, bool throughStream) = 0;
    virtual uint32_t getRunState(const RegisterWindow& w, uint32_t refresh) = 0;
    virtual uint32_t clearMems(CorvaneRegisterStream* stream) = 0;
    virtual uint32_t program_mems(CorvaneRegisterStream* stream, bool checkVersion) = 0;
    virtual void setInterruptMask(uint32_t mask, const RegisterWindow& w) = 0;
    virtual void configureWindow(RegisterWindow& w) = 0;
    virtual uint32_t interruptStatusOffset() const = 0;
    virtual MailboxHal* inbox0() const = 0;
    virtual MailboxHal* outbox0() const = 0;
    virtual MailboxHal* inbox1() const = 0;
    virtual MailboxHal* outbox1() const = 0;
};

class M3Hal_v1 : public M3Hal {
public:
    static constexpr uint32_t kMirrorWindow = 0x800000;
    uint32_t getType() const override { return fourcc("M3HL"); }
    void free() override;
    bool init(const descriptor& d) override;
    bool init() override { return false; }
    void setRunState(CorvaneRegisterStream* stream, uint32_t state, bool throughStream) override;
    uint32_t getRunState(const RegisterWindow& w, uint32_t refresh) override;
    // Zeros over each memory, within its window whatever the counts say.
    uint32_t clearMems(CorvaneRegisterStream* stream) override;
    uint32_t program_mems(CorvaneRegisterStream* stream, bool checkVersion) override;
    void setInterruptMask(uint32_t mask, const RegisterWindow& w) override;
    void configureWindow(RegisterWindow& w) override { w.writeOffset = kMirrorWindow; }
    uint32_t interruptStatusOffset() const override { return d_.registerBase + kIntStatus; }
    MailboxHal* inbox0() const override { return inbox0_; }
    MailboxHal* outbox0() const override { return outbox0_; }
    MailboxHal* inbox1() const override { return nullptr; }
    MailboxHal* outbox1() const override { return nullptr; }
    const descriptor& desc() const { return d_; }
    uint32_t cachedRunState() const { return runState_; }
    // The words clearMems writes over a memory (its window's words).
    static uint32_t clearWords(uint32_t offset, uint32_t count, uint64_t mapLength);

private:
    bool load(CorvaneRegisterStream* stream, const M3Segment& segment, uint32_t offset, char which);
    descriptor d_ = {};
    uint32_t runState_ = kDisabled;
    MailboxHal* inbox0_ = nullptr;
    MailboxHal* outbox0_ = nullptr;
};

}  // namespace GLB
