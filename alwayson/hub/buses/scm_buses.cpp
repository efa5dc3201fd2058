// The encoders of the two sequencer buses and the board's three
// controllers. I2C command words: bit 8 START (address byte in bits 0..7),
// bit 9 STOP after the word, bit 10 read (bits 0..7 the length: a longer
// read takes several words); other words write their low byte. SPI words are exchanged whole.
#include <string.h>

#include "alwayson/hub/buses/scm_controller.h"
#include "alwayson/hub/service/hub_log.h"

namespace {

constexpr uint32_t kStart = 0x100, kStop = 0x200, kRead = 0x400;
// A read's length has to fit in bits 0..7 of its word, so 255 is the most one word can ask for.
constexpr uint32_t kMaxReadWord = 255;

// Rounds up, so 255 bytes take one word and 256 take two. A length of 0 still counts one word,
// because the do-while loop in encodeCommands puts a word out before it tests what is left.
uint32_t readWords(uint32_t length) { return length ? (length + kMaxReadWord - 1) / kMaxReadWord : 1; }

// The value of a register command in bus order, `width` bytes.
uint8_t busByte(uint32_t value, uint8_t width, uint8_t highFirst, uint32_t i) {
    // With width 2 and value 0x1234, high byte first shifts by 8 and then by 0 and gives 0x12,
    // 0x34; otherwise the order is 0x34, 0x12.
    uint32_t shift = 8 * (highFirst ? width - 1 - i : i);
    return static_cast<uint8_t>(value >> shift);
}

// Merges the bus's fixed bits into a register command. A write is masked first and then gets
// writeOrMask, so those bits go out set whatever writeAndMask clears.
uint32_t registerValue(const ScmSequence* sequence, const ScmSegment& s) {
    const ScmBusDescription& bus = sequence->bus;
    return s.operation == kScmRegisterRead ? (bus.readOrMask | s.value())
                                           : ((bus.writeAndMask & s.value()) | bus.writeOrMask);
}

// Bounded output for both encoders. The buffer is borrowed and its size comes from commandWords,
// so a count that is too small ends in a fatal stop and not in a write past the end.
class WordWriter {
public:
    WordWriter(uint32_t* buffer, uint32_t words) : buffer_(buffer), words_(words) {}
    void put(uint32_t word) {
        if (used_ >= words_) QEL_FATAL("SCM command buffer overrun");
        buffer_[used_++] = word;
    }
    // STOP is a flag on the word written last, not a word of its own, so commandWords does not
    // count it. On an empty buffer nothing happens.
    void endWithStop() {
        if (used_) buffer_[used_ - 1] |= kStop;
    }
    uint32_t used() const { return used_; }

private:
    uint32_t* buffer_;
    uint32_t words_;
    uint32_t used_ = 0;
};

void dumpWords(const char* name, const uint32_t* words, uint32_t count) {
    Qel_log(5, __FILE__, __LINE__, "%s", "+---------------------\\");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w = words[i];
        Qel_log(5, __FILE__, __LINE__, "| %08x %s%s%s | %#04x |", w, (w & kRead) ? "R" : " ", (w & kStop) ? "P" : " ",
                (w & kStart) ? "S" : " ", w & 0xFF);
    }
    Qel_log(5, __FILE__, __LINE__, "%s", "\\---------------------+");
    (void)name;
}

bool validWidth(uint8_t width) { return width == 1 || width == 2 || width == 4; }

}  // namespace

// ---- I2C ----

uint32_t I2CSCMController::configureChannel(ScmSequence* sequence) {
    uint8_t request[ZIV_SCM_REQUEST_BYTES] = {};
    request[ZIV_SCM_REQ_BUS_KIND] = ZIV_SCM_BUS_I2C;
    request[ZIV_SCM_REQ_WORD_BYTES] = 4;
    request[ZIV_SCM_REQ_REGISTER_BYTES] = validWidth(sequence->bus.registerWidth) ? sequence->bus.registerWidth : 1;
    sequence->wordSize = sequence->resultWordSize = 4;
    sendChannelRequest(sequence, request);
    return 0;
}

// Dry run of encodeCommands: it has to track reading and any in the same way, because compile
// sizes the buffer with this count and then installs that many words. A change to one needs the
// same change in the other. A 2-byte write followed by a 6-byte read counts 1 + 2 for the write
// and 1 + 1 for the read, 5 in all.
uint32_t I2CSCMController::commandWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) {
    uint32_t words = 0;
    bool reading = false, any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const ScmSegment& s = segments[i];
        switch (s.operation) {
            case kScmRead:
                words += readWords(s.length) + (reading ? 0 : 1);
                reading = true;
                break;
            case kScmWrite:
                // The address word is needed for an opening write or one after a read; otherwise
                // the bytes continue the message that is already open.
                words += s.length + ((!any || reading) ? 1 : 0);
                reading = false;
                break;
            case kScmRegisterRead:
            case kScmRegisterWrite:
                words += sequence->bus.registerWidth + 1;
                reading = false;
                break;
            case kScmRawCommand: words += 1; break;
            default: continue;
        }
        any = true;
    }
    return words;
}

// There is one result word for each byte read, and writes and register commands give none, so a
// 6-byte read takes 6 words here although its command took 2.
uint32_t I2CSCMController::resultWords(ScmSequence*, const ScmSegment* segments, uint32_t count) {
    uint32_t words = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (segments[i].operation == kScmRead) words += segments[i].length;
    return words;
}

void I2CSCMController::encodeCommands(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                                      uint32_t* buffer, uint32_t words) {
    WordWriter out(buffer, words);
    const ScmBusDescription& bus = sequence->bus;
    uint32_t addressByte = uint32_t(sequence->address) * 2;
    bool reading = false, any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const ScmSegment& s = segments[i];
        switch (s.operation) {
            case kScmRead: {
                // No STOP is set before this START, so a read after a write or register command
                // becomes a repeated start within the same transaction. A read after a read
                // carries on without addressing again.
                if (!reading) out.put(addressByte | kStart | 1);
                uint32_t left = s.length;
                do {
                    uint32_t part = left > kMaxReadWord ? kMaxReadWord : left;
                    out.put(part | kRead);
                    left -= part;
                } while (left);
                reading = true;
                break;
            }
            case kScmWrite: {
                if (!any || reading) {
                    // Turning from reading to writing closes the earlier message with STOP first.
                    // For an opening write the buffer is empty and this does nothing.
                    out.endWithStop();
                    out.put(addressByte | kStart);
                }
                const uint8_t* data = s.bytes();
                uint8_t width = (bus.registerWidth == 1 || s.length == 1) ? 1 : bus.registerWidth;
                for (uint32_t b = 0; b < s.length; ++b) {
                    uint32_t group = b / width * width, within = b % width;
                    // A short last group can't be reversed and goes out in memory order. With
                    // width 2, byteOrder set and bytes A B C, the bus sees B A and then C.
                    bool whole = group + width <= s.length;
                    uint32_t from = (whole && bus.byteOrder) ? group + width - 1 - within : b;
                    out.put(data[from]);
                }
                reading = false;
                break;
            }
            case kScmRegisterRead:
            case kScmRegisterWrite: {
                out.endWithStop();
                out.put(addressByte | kStart);
                uint32_t value = registerValue(sequence, s);
                for (uint32_t b = 0; b < bus.registerWidth; ++b)
                    out.put(busByte(value, bus.registerWidth, bus.byteOrder, b));
                reading = false;
                break;
            }
            case kScmRawCommand: out.put(s.value()); break;
            default: continue;
        }
        any = true;
    }
    out.endWithStop();
    if (bus.debug & 2) dumpWords(name(), buffer, out.used());
}

void I2CSCMController::decodeResults(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                                     const uint32_t* entry) {
    uint8_t width = validWidth(sequence->bus.registerWidth) ? sequence->bus.registerWidth : 1;
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ScmSegment& s = segments[i];
        if (s.operation != kScmRead) continue;
        uint8_t* target = s.target();
        for (uint32_t v = 0; v < s.length / width; ++v) {
            uint32_t value = 0;
            // Each result word holds one byte in its low 8 bits, and the first received becomes
            // the lowest. With width 2, received 0x12, 0x34 first gives 0x3412, and the swap for
            // byteOrder turns that into 0x1234.
            for (uint32_t b = 0; b < width; ++b) value |= (entry[next + v * width + b] & 0xFF) << (8 * b);
            if (sequence->bus.byteOrder)
                value = width == 2   ? __builtin_bswap16(static_cast<uint16_t>(value))
                        : width == 4 ? __builtin_bswap32(value)
                                     : value;
            memcpy(target + v * width, &value, width);
        }
        next += s.length;
    }
}

// ---- SPI ----

uint32_t SPISCMController::configureDevice(uint32_t speed, uint32_t mode, uint32_t bitsPerWord, uint32_t csPolarity) {
    if (mode >= 4) QEL_FATAL("Invalid spi mode");
    static constexpr uint8_t kPolarity[4] = {0, 0, 1, 1}, kPhase[4] = {0, 1, 0, 1};
    speed_ = speed;
    polarity_ = kPolarity[mode];
    phase_ = kPhase[mode];
    bitsPerWord_ = static_cast<uint8_t>(bitsPerWord);
    csPolarity_ = static_cast<uint8_t>(csPolarity);
    return 0;
}

uint32_t SPISCMController::configureChannel(ScmSequence* sequence) {
    uint8_t request[ZIV_SCM_REQUEST_BYTES] = {};
    // bitsPerWord_ comes from configureDevice, or is 8 if that was not called, so the device has
    // to be configured before its channels. 16 bits give 2-byte words, while 24 give 3 and stop
    // the core.
    uint8_t word = static_cast<uint8_t>(bitsPerWord_ / 8);
    if (!validWidth(word)) QEL_FATAL("SCM spi: bits per word");
    request[ZIV_SCM_REQ_BUS_KIND] = ZIV_SCM_BUS_SPI;
    request[ZIV_SCM_REQ_WORD_BYTES] = word;
    request[ZIV_SCM_REQ_REGISTER_BYTES] = word;
    request[ZIV_SCM_REQ_CHIP_SELECT] = static_cast<uint8_t>(sequence->address);
    sequence->wordSize = sequence->resultWordSize = word;
    sendChannelRequest(sequence, request);
    return 0;
}

namespace {
uint32_t elements(uint32_t length, uint32_t w) { return (length + w - 1) / w; }
}  // namespace

uint32_t SPISCMController::commandWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) {
    uint32_t words = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ScmSegment& s = segments[i];
        if (s.operation == kScmRead || s.operation == kScmWrite) words += elements(s.length, sequence->wordSize);
        if (s.operation == kScmRegisterRead || s.operation == kScmRegisterWrite) words += 1;
    }
    return words;
}

// SPI receives a word for each one it sends, so writes and register commands fill result words too
// and both counts are the same.
uint32_t SPISCMController::resultWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) {
    return commandWords(sequence, segments, count);
}

void SPISCMController::encodeCommands(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                                      uint32_t* buffer, uint32_t words) {
    WordWriter out(buffer, words);
    uint32_t w = sequence->wordSize;
    // Shifting a 32-bit 1 by 32 bits is undefined in C++, so width 4 has its own constant. Widths
    // 1 and 2 give 0xFF and 0xFFFF.
    uint32_t fill = sequence->zeroFill ? 0 : (w == 4 ? 0xFFFFFFFFu : (1u << (8 * w)) - 1);
    for (uint32_t i = 0; i < count; ++i) {
        const ScmSegment& s = segments[i];
        if (s.operation == kScmRead) {
            for (uint32_t e = 0; e < s.length / w; ++e) out.put(fill);
        } else if (s.operation == kScmWrite) {
            const uint8_t* data = s.bytes();
            for (uint32_t e = 0; e < elements(s.length, w); ++e) {
                uint32_t value = 0;
                // The first byte goes lowest, and a short tail leaves the upper bytes zero: hex 11
                // 22 33 in 2-byte words becomes 0x2211 and 0x0033.
                for (uint32_t b = 0; b < w && e * w + b < s.length; ++b) value |= uint32_t(data[e * w + b]) << (8 * b);
                out.put(value);
            }
        } else if (s.operation == kScmRegisterRead || s.operation == kScmRegisterWrite) {
            out.put(registerValue(sequence, s));
        }
    }
}

void SPISCMController::decodeResults(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                                     const uint32_t* entry) {
    uint32_t w = sequence->wordSize, next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ScmSegment& s = segments[i];
        if (s.operation == kScmRead) {
            for (uint32_t e = 0; e < s.length / w; ++e) memcpy(s.target() + e * w, &entry[next + e], w);
            next += elements(s.length, w);
        } else if (s.operation == kScmWrite) {
            // Words that came back during a write are passed over, not stored; without this step
            // the reads after it would decode from the wrong place.
            next += elements(s.length, w);
        } else if (s.operation == kScmRegisterRead || s.operation == kScmRegisterWrite) {
            next += 1;
        }
    }
}

// ---- the board's controllers ----

namespace {
I2CSCMController s_i2cm0(&ZIV_dev_scm_0, "i2cm0");
I2CSCMController s_i2cm1(&ZIV_dev_scm_1, "i2cm1");
SPISCMController s_spi0(&ZIV_dev_scm_2, "spi0");
}  // namespace

// Returns a shared static object that the caller must not delete. bus must not be null, because
// strcmp reads it at once.
SCMController* Qel_scm_controller(const char* bus) {
    if (strcmp(bus, "i2cm0") == 0) return &s_i2cm0;
    if (strcmp(bus, "i2cm1") == 0) return &s_i2cm1;
    if (strcmp(bus, "spi0") == 0) return &s_spi0;
    return nullptr;
}
