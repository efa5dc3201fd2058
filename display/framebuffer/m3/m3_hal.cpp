/*
 * Drives a microcontroller through its register window: checked register access, mailbox status
 * and draining, run control, and clearing and loading of its two memories. Init copies the
 * descriptor, validates it and creates the inbox and outbox, so it has to succeed before the other
 * M3Hal_v1 calls, which take their addresses from that copy. Bulk memory writes go through the
 * register stream, while status, interrupt mask and run state use a RegisterWindow. The last known
 * run state is cached and can be reread on request.
 */
#include "display/framebuffer/m3/m3_hal.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <utility>

#include "display/framebuffer/object/glb_log.h"
#include "ziv/device.h"

namespace GLB {

RegisterWindow RegisterWindow::over(const CorvaneRegisterStream& stream) {
    RegisterWindow w;
    w.base = stream.window;
    // Without a register map the length is 0, so reads return 0 and writes are dropped, each with
    // a log line.
    w.length = stream.registerMap ? stream.registerMap->length : 0;
    return w;
}

uint32_t RegisterWindow::read(uint32_t reg) const {
    // The sum is made in 64 bits so that it cannot wrap past the check. With a length of 0x100,
    // offset 0xFC is the last one accepted.
    const uint64_t at = uint64_t(readOffset) + (reg & ~3u);
    if (at + 4 > length) {
        GLB_LOG("GLB: register read 0x%llx outside the window\n", static_cast<unsigned long long>(at));
        return 0;
    }
    return ZIV_reg_read32(base + at);
}

void RegisterWindow::write(uint32_t reg, uint32_t value) const {
    const uint64_t at = uint64_t(writeOffset) + (reg & ~3u);
    if (at + 4 > length) {
        GLB_LOG("GLB: register write 0x%llx outside the window\n", static_cast<unsigned long long>(at));
        return;
    }
    ZIV_reg_write32(base + at, value);
    // The observer sees only writes that were carried out, with the window offset already added to
    // the address.
    if (observer) observer->write(uint32_t(at), value);
}

MailboxHal* MailboxHal::create(uint32_t index, const char* name, uint32_t base, uint32_t control, uint32_t readData,
                               uint32_t writeData) {
    auto* m = new MailboxHal();
    if (!m->init()) {
        m->release();
        return nullptr;
    }
    m->index_ = index, m->name_ = name, m->base_ = base;
    m->control_ = control, m->readData_ = readData, m->writeData_ = writeData;
    return m;
}

void MailboxHal::discardWords(const RegisterWindow& w, const char* where) const {
    writeControl(1, w);
    // Bounded by the depth, so a mailbox that never reports empty cannot hold the caller here.
    for (uint32_t i = 0; i < depth(); ++i) {
        const uint32_t flags = status(w);
        if (flags & kEmpty) break;
        if (flags & kUnderflow) {
            GLB_LOG("%s: mailbox underflow\n", where);
            break;
        }
        readData(w);
    }
    writeControl(0, w);
}

// Translates the control word into flags and two optional 3-bit fields. For example, 0x13001 gives
// kHasData and kFull, with 3 in a and 0 in b.
uint32_t MailboxHal::status(const RegisterWindow& w, uint32_t* a, uint32_t* b) const {
    const uint32_t s = w.read(base_ + control_);
    if (a) *a = s >> 12 & 7;
    if (b) *b = s >> 8 & 7;
    uint32_t flags = 0;
    if (s & 1) flags |= kHasData;
    if (s >> 19 & 1) flags |= kUnderflow;
    if (s >> 18 & 1) flags |= kOverflow;
    if (s >> 17 & 1) flags |= kEmpty;
    if (s >> 16 & 1) flags |= kFull;
    return flags;
}

void M3Hal_v1::free() {
    if (inbox0_) inbox0_->release();
    if (outbox0_) outbox0_->release();
    inbox0_ = outbox0_ = nullptr;
    M3Hal::free();
}

bool M3Hal_v1::init(const descriptor& d) {
    const char* where = "virtual bool GLB::M3Hal_v1::init(const GLB::M3Hal::descriptor&)";
    d_ = d;
    if (!d_.name) d_.name = "<name>";
    if (!d_.segments) {
        GLB_LOG("%s: no segments found\n", where);
        return false;
    }
    if (!d_.imemRegCount) {
        GLB_LOG("%s: imem_reg_count is 0\n", where);
        return false;
    }
    if (!d_.dmemRegCount) {
        GLB_LOG("%s: dmem_reg_count is 0\n", where);
        return false;
    }
    // A repeated init drops the mailboxes of the previous one before replacing them.
    if (inbox0_) inbox0_->release();
    if (outbox0_) outbox0_->release();
    inbox0_ = MailboxHal::create(0, d_.name, d_.registerBase, 0x50, 0x58, 0x54);
    outbox0_ = MailboxHal::create(1, d_.name, d_.registerBase, 0x5C, 0x64, 0x60);
    runState_ = kDisabled;
    return inbox0_ && outbox0_;
}

void M3Hal_v1::setRunState(CorvaneRegisterStream* stream, uint32_t state, bool throughStream) {
    // These values match the decoding in getRunState: 1 reads back as running, 3 as in reset, and
    // 2, with bit 0 clear, as disabled.
    const uint32_t value = state == kRunning ? 1 : state == kInReset ? 3 : 2;
    if (throughStream) {
        stream->write(d_.registerBase + kRunControl, &value, 1);
    } else {
        RegisterWindow w = RegisterWindow::over(*stream);
        configureWindow(w);
        w.write(d_.registerBase + kRunControl, value);
    }
    runState_ = state == kRunning || state == kInReset ? state : kDisabled;
}

uint32_t M3Hal_v1::getRunState(const RegisterWindow& w, uint32_t refresh) {
    // Without bit 0 of refresh the cached state is returned and the register is not touched.
    if (!(refresh & 1)) return runState_;
    const uint32_t v = w.read(d_.registerBase + kRunControl);
    runState_ = !(v & 1) ? kDisabled : (v & 2) ? kInReset : kRunning;
    return runState_;
}

// A count that lies beyond its memory's offset is the window's end (the
// platform descriptors give the end address there); the words never run
// past the register map.
uint32_t M3Hal_v1::clearWords(uint32_t offset, uint32_t count, uint64_t mapLength) {
    // With offset 0x8000 and count 0xA000 the difference of 0x2000 bytes gives 0x800 words. If the
    // map ends at 0x9000, only 0x400 of them remain.
    uint64_t words = offset && count > offset && count - offset < 0x100000 ? (uint64_t(count) - offset) / 4 : count;
    if (offset >= mapLength) return 0;
    const uint64_t room = (mapLength - offset) / 4;
    return uint32_t(words < room ? words : room);
}

// A missing register map counts as length 0, so both memories then get a count of 0 words.
uint32_t M3Hal_v1::clearMems(CorvaneRegisterStream* stream) {
    const uint64_t map = stream->registerMap ? stream->registerMap->length : 0;
    static const uint32_t zero = 0;
    for (auto [offset, count] : {std::pair{d_.imemOffset, d_.imemRegCount}, std::pair{d_.dmemOffset, d_.dmemRegCount}})
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, offset, &zero,
                                            clearWords(offset, count, map), 0);
    return 0;
}

bool M3Hal_v1::load(CorvaneRegisterStream* stream, const M3Segment& segment, uint32_t offset, char which) {
    // Rounded up to whole words, since the stream is written in words: 10 bytes become 12.
    const uint32_t size = (segment.size + 3) & ~3u;
    GLB_LOG("GLB: load %s M3 %cMem : size 0x%x\n", d_.name, which, size);
    if (!size) return true;
    // Cleared first: the bytes no chunk covers are zeros, never heap left-overs.
    auto* buffer = static_cast<uint8_t*>(calloc(size, 1));
    if (!buffer) return false;
    uint32_t at = 0;
    for (uint32_t i = 0; i < segment.chunkCount && segment.chunks; ++i) {
        const M3Chunk& c = segment.chunks[i];
        // Cut to the space left, so at never exceeds size and the subtraction cannot wrap. With a
        // size of 12, two chunks of 8 bytes copy 8 and then 4.
        const uint32_t n = c.length <= size - at ? c.length : size - at;
        if (c.data && n) memcpy(buffer + at, c.data, n);
        // Advances for a chunk without data too, which leaves a gap of zeros of that length.
        at += n;
    }
    stream->write(offset, reinterpret_cast<const uint32_t*>(buffer), size / 4);
    ::free(buffer);
    return true;
}

uint32_t M3Hal_v1::program_mems(CorvaneRegisterStream* stream, bool checkVersion) {
    if (checkVersion) {
        // The version is compared before either memory is written, so a mismatch leaves both
        // untouched.
        const uint32_t got = stream->read(d_.registerBase + kVersion);
        if (got != d_.expectedVersion) {
            GLB_LOG("%s: %s, mcpu version mismatch: wanted 0x%x, got 0x%x\n",
                    "virtual GLBStatus GLB::M3Hal_v1::program_mems(CorvaneRegisterStream*, bool)", d_.name,
                    d_.expectedVersion, got);
            return kRefused;
        }
    }
    // Segment 0 goes to instruction memory and segment 1 to data memory. If the second load fails,
    // the first has already been written.
    if (!load(stream, d_.segments[0], d_.imemOffset, 'I') || !load(stream, d_.segments[1], d_.dmemOffset, 'D'))
        return kNoMemory;
    return kSuccess;
}

// Builds the whole register value from the table, so bits missing from the mask are switched off
// and those above bit 7 are ignored: 0x105 writes 0x05.
void M3Hal_v1::setInterruptMask(uint32_t mask, const RegisterWindow& w) {
    static constexpr uint8_t kBits[8][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    uint32_t value = 0;
    for (const auto& b : kBits)
        if (mask >> b[0] & 1) value |= 1u << b[1];
    w.write(d_.registerBase + kIntEnable, value);
}

}  // namespace GLB
