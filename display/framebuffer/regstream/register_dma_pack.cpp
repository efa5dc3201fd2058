// Packing register writes into the engine's command ring, inside its command
// gate. The ring's read position is the start of the oldest command still
// in flight; a region that ends at the read position is kept one word short
// of it, so equal positions always mean an empty ring.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/regstream/register_dma.h"
#include "display/framebuffer/regstream/register_dma_regs.h"
#include "display/runtime/workloop/qumb_workloop.h"

using namespace GLB::regdma;

namespace {

constexpr uint32_t kTimedOut = 0x8000000Fu;
// One wait for a completion; a wait that ends with retirements having
// happened meanwhile waits again, so only a queue that stopped moving for
// this long is reported stalled.
constexpr uint64_t kWaitMicroseconds = 20000;

uint64_t wait_ticks() {
    // The sample yields whole ticks per microsecond: at 24 MHz, 2^32 ticks last 178956970
    // microseconds, the quotient is 24 and the wait becomes 480000 ticks. If the conversion gives
    // 0, the fallback of 20000 ticks avoids a division by zero.
    constexpr uint64_t kSample = 1ull << 32;
    uint64_t us = QumbTicksToMicroseconds(kSample);
    return us ? kSample / us * kWaitMicroseconds : kWaitMicroseconds;
}

uint64_t run_write_block(void* owner, void* request, void*, void*, void*) {
    return static_cast<GLBCorvaneRegStmQPIODMA*>(owner)->writeBlock_gated(
        static_cast<GLBCorvaneRegStmQPIODMA::WriteRequest*>(request));
}

}  // namespace

uint32_t GLBCorvaneRegStmQPIODMA::writeBlock(WriteRequest* request) {
    return gate_->runAction(run_write_block, request);
}

// Returns 0 once the event wakes it, which does not mean that the caller's condition holds: the
// gate was given up meanwhile, so callers test their condition again in a loop. After a timeout,
// progress is judged by comparing completionIndex_ with the value recorded at an earlier timeout.
uint32_t GLBCorvaneRegStmQPIODMA::sleep_gated(void* event) {
    for (;;) {
        if (!gate_->sleepUntil(event, QumbAbsoluteTicks() + wait_ticks())) return 0;
        if (completionIndex_ != lastWaitIndex_) {
            lastWaitIndex_ = completionIndex_;
            continue;
        }
        GLB_LOG("%s: sleep timed out.\n", "sleep_gated");
        return kTimedOut;
    }
}

uint32_t GLBCorvaneRegStmQPIODMA::writeBlock_gated(WriteRequest* request) {
    if (request->count == 0) return 0;  // a packet cannot say "no values"
    bool registerValue = registerValueActive();
    uint64_t address = request->address + (relativeAddressing_ ? 0 : registerMap_->physicalAddress);
    // A direct packet is one header word plus its values. Register-value packets need only their
    // own four words here, because the values go to the second ring.
    uint32_t need = request->count + 1;
    if (registerValue) {
        if (request->count > commandWords_) ZIV_abort("QPIODMA: Write block request too large for RegVals\n");
        // The count must stay below the room, or a full value ring would end with rvRead_ equal to
        // rvWrite_, which reads as empty. With 8192 words, read 100 and write 8000, the room is
        // 292, so 291 values pass; they run past the end, and need becomes 8 for two packets of
        // 192 and 99 values.
        uint32_t room = rvRead_ > rvWrite_ ? rvRead_ - rvWrite_ : commandWords_ - rvWrite_ + rvRead_;
        if (request->count >= room)
            ZIV_abort("QPIODMA: RegVal buffer full regValGet %x regValPut %x count %x\n", rvRead_, rvWrite_,
                      request->count);
        need = rvWrite_ + request->count > commandWords_ ? 2 * kRegisterValueWords : kRegisterValueWords;
    }
    if (!ensurePackRoom_gated(need)) {
        GLB_LOG("GLB %s: no room for %u words in the pinned buffer; write refused\n", "writeBlock_gated", need);
        return GLB::kNoMemory;
    }
    unsigned entry = findBaseAddress_gated(
        uint32_t(address >> (registerValue ? kRegisterValueWindowShift : kDirectWindowShift)), true);
    // Tested only now, because findBaseAddress_gated may have started the open command to free an
    // entry. useEntry has to follow openCommand, which clears the slot's mask.
    if (!open_) openCommand();
    useEntry(entry);
    if (packetVersion_ != 1 && packetVersion_ != 2)
        ZIV_abort("%s: packet version %d not supported.\n", "writeBlock_gated", int(packetVersion_));
    if (registerValue) packRegisterValues_gated(*request, address, entry);
    else packDirect_gated(*request, address, entry);
    return 0;
}

void GLBCorvaneRegStmQPIODMA::openCommand() {
    Slot& slot = slots_[currentSlot_];
    slot = {};
    slot.start = write_;
    slot.registerValueStart = rvWrite_;
    open_ = 1;
}

// A command takes one reference per entry however many of its packets name it; the mask bit
// records that, so a release that walks the mask drops exactly what was taken.
void GLBCorvaneRegStmQPIODMA::useEntry(unsigned entry) {
    Slot& slot = slots_[currentSlot_];
    if (slot.mask >> entry & 1) return;
    slot.mask |= 1u << entry;
    ++base_[entry].references;
}

void GLBCorvaneRegStmQPIODMA::packDirect_gated(const WriteRequest& request, uint64_t address, unsigned entry) {
    uint32_t* ring = commandBuffer_.cpu;
    // Example: address 0x41234, count 3, entry 1 with increment gives 0x1234 | 2 << 18 | 1 << 30 |
    // 1 = 0x40081235. The bits dropped by the mask are in the entry's base value, here window 1.
    ring[write_++] = (uint32_t(address) & kDirectAddressMask) | (request.count - 1) << kDirectCountShift |
                     entry << kDirectEntryShift | (request.increment ? 1 : 0);
    const uint32_t* value = request.values;
    for (uint32_t i = 0; i < request.count; ++i, value += request.stride) ring[write_++] = *value;
}

// One packet per part of the values: the part before the value ring's end
// and the part that wraps to its start.
void GLBCorvaneRegStmQPIODMA::packRegisterValues_gated(const WriteRequest& request, uint64_t address, unsigned entry) {
    uint32_t* ring = commandBuffer_.cpu;
    uint32_t* values = registerValueBuffer_.cpu;
    const uint32_t* value = request.values;
    uint32_t left = request.count;
    while (left) {
        uint32_t part = left < commandWords_ - rvWrite_ ? left : commandWords_ - rvWrite_;
        uint64_t valueAddress = registerValueBuffer_.device + 4ull * rvWrite_;
        // In register-value mode this lookup aborts rather than waiting or starting the open
        // command, so the packets of one request stay together in the current slot.
        unsigned valueEntry = findBaseAddress_gated(uint32_t(valueAddress >> kRegisterValueWindowShift), false);
        useEntry(valueEntry);
        uint32_t target = uint32_t(address);
        ring[write_++] = kRegisterValuePattern | valueEntry << 18 | entry << 21 | (uint32_t(valueAddress) & 0xFF) << 24;
        // The target address is split over two words: 0x12345678 puts 8 into the top four bits of
        // this word and 0x1234567 into the next one.
        ring[write_++] = (uint32_t(valueAddress >> 8) & 0xFFFFFF) | (target & 0xF) << 28;
        ring[write_++] = (target >> 4) & 0x0FFFFFFF;
        ring[write_++] = 4 * part;
        for (uint32_t i = 0; i < part; ++i, value += request.stride) values[rvWrite_ + i] = *value;
        rvWrite_ = (rvWrite_ + part) % commandWords_;
        // Without increment, the part after the wrap keeps writing to the same register.
        if (request.increment) address += 4ull * part;
        left -= part;
    }
}

// ---- base-address entries ----

unsigned GLBCorvaneRegStmQPIODMA::findBaseAddress_gated(uint32_t value, bool registerAddress) {
    bool registerValue = registerValueActive();
    unsigned first = 0, count = kDirectEntries;
    if (registerValue) {
        first = registerAddress ? kRegisterAddressEntry : kValueAddressEntry;
        count = registerAddress ? kRegisterAddressEntries : 1;
    }
    for (;;) {
        for (unsigned e = first; e < first + count; ++e)
            if (base_[e].value == value && base_[e].registerValue == registerValue) return e;
        // An entry is reprogrammed here only when nothing references it: packets already recorded,
        // in flight or in a pinned buffer, still reach their addresses through the others.
        for (unsigned e = first; e < first + count; ++e) {
            if (base_[e].references) continue;
            setReg(kBase0 + 4 * e, baseAddrVal(value, registerValue));
            base_[e].value = value;
            base_[e].registerValue = registerValue;
            return e;
        }
        if (pinned_ || registerValue)
            ZIV_abort("CorvaneRegisterStream %s: Could not allocate base register for pinned buffer",
                      "find_base_address_gated");
        // The open command may hold the entries itself: start it, so that
        // its retirement frees them.
        if (open_ && !noAutoFlush_) finishCommand_gated();
        if (sleep_gated(&completionIndex_)) ZIV_abort("%s: command queue stalled?", "find_base_address_gated");
    }
}

// ---- room in the ring ----

bool GLBCorvaneRegStmQPIODMA::ensurePackRoom_gated(uint32_t need) {
    bool jumpReserve = packetVersion_ == 2 && noAutoFlush_ && !pinned_;
    if (!pinned_ && need > commandWords_ - (jumpReserve ? kJumpWords : 0))
        ZIV_abort("QPIODMA: Write block request too large\n");
    // Each pass either finds need words in one piece at write_ or changes something (waits, wraps,
    // starts the command, moves it or sets a jump) and tests again. The only false result comes
    // from a pinned buffer that cannot grow; a stalled or impossible case aborts.
    for (;;) {
        Slot& slot = slots_[currentSlot_];
        uint32_t limit = commandWords_;
        if (!pinned_ && open_ && slot.jump) limit = slot.jump;
        else if (jumpReserve) limit = commandWords_ - kJumpWords;
        bool atRead = read_ > write_;
        // Behind the read position the test is strict: read 100 and write 90 admit 9 words but not
        // 10, because write_ would land on read_ and the ring would look empty.
        if (atRead ? read_ - write_ > need : limit - write_ >= need) return true;
        if (atRead) {
            // Here the oldest command is the open one itself. It has not been started, so no
            // retirement could free the space and waiting would be pointless.
            if (open_ && slot.jump && read_ == slot.start)
                ZIV_abort("QPIODMA %s: Single command consumed entire command buffer.", "ensure_pack_room_gated");
            if (sleep_gated(&completionIndex_)) ZIV_abort("%s: command queue stalled?", "ensure_pack_room_gated");
            continue;
        }
        if (pinned_) return growPinned_gated(need);
        if (!open_) {
            if (!wrapToStart_gated() && sleep_gated(&completionIndex_))
                ZIV_abort("%s: command queue stalled?", "ensure_pack_room_gated");
            continue;
        }
        if (!noAutoFlush_) {
            finishCommand_gated();  // started as it stands; the next command starts at the buffer's start
            continue;
        }
        if (packetVersion_ == 1) {
            moveOpenCommand_gated();
            continue;
        }
        if (slot.jump || slot.start == 0)
            ZIV_abort("QPIODMA %s: Single command consumed entire command buffer.", "ensure_pack_room_gated");
        if (read_ == 0) {  // an older command still holds the buffer's start
            if (sleep_gated(&completionIndex_)) ZIV_abort("%s: command queue stalled?", "ensure_pack_room_gated");
            continue;
        }
        // The reserve kept two words free for the jump packet, which finishCommand_gated fills in
        // once the second part's length is known. With 8192 words, start 8000, write 8180 and need
        // 20, the limit of 8190 leaves 10 words, so jump becomes 8180 and packing goes on at 0.
        slot.jump = write_;
        write_ = 0;
    }
}

// With no command open the writer goes back to the buffer's start, unless
// the oldest command in flight still begins there.
bool GLBCorvaneRegStmQPIODMA::wrapToStart_gated() {
    if (read_ == write_) {
        // Both positions move together, so the ring still reads as empty and the whole buffer
        // becomes one free run.
        read_ = write_ = 0;
        return true;
    }
    if (read_ == 0) return false;
    write_ = 0;
    return true;
}

// Packet version 1 cannot jump: the open command moves to the buffer's start
// once nothing older lies there.
void GLBCorvaneRegStmQPIODMA::moveOpenCommand_gated() {
    Slot& slot = slots_[currentSlot_];
    if (slot.start == 0)
        ZIV_abort("%s: Accmulated command bigger than command buffer, and auto_flush disabled.\n",
                  "ensure_pack_room_gated");
    uint32_t length = write_ - slot.start;
    // Waits until nothing older is left or the moved command would end below read_. A command of
    // 3000 words needs read_ at 3001 or more, so that write_ does not end up equal to it.
    while (read_ != slot.start && read_ <= length)
        if (sleep_gated(&completionIndex_)) ZIV_abort("%s: queue stalled.\n", "ensure_pack_room_gated");
    // The old and new places can overlap when the command is longer than its start offset, hence
    // memmove.
    memmove(commandBuffer_.cpu, commandBuffer_.cpu + slot.start, 4ull * length);
    // The open command was the oldest content of the ring, so the read position moves with it.
    if (read_ == slot.start) read_ = 0;
    slot.start = 0;
    write_ = length;
}

// ---- starting a command ----

void GLBCorvaneRegStmQPIODMA::finishCommand_gated() {
    Slot& slot = slots_[currentSlot_];
    uint32_t* ring = commandBuffer_.cpu;
    uint64_t device = commandBuffer_.device;
    uint32_t length = write_ - slot.start;
    if (slot.jump) {
        ring[slot.jump] = (uint32_t(device >> 4) & 0xF0000000) | (write_ & 0x3FFFFF) << 4 | kJumpTag;
        ring[slot.jump + 1] = uint32_t(device);
        // The kick covers the first part including its jump: start 8000 and jump 8180 give 182
        // words. The second part begins at 0, so write_ in the jump packet is its length.
        length = slot.jump - slot.start + kJumpWords;
    }
    uint32_t field = (length << 8) & kLengthMask;
    if (pinned_) {
        // A pinned command is never kicked and does not count as in flight. Its slot state can
        // stay as it is, because pinnedComplete puts the live ring's state back over it.
        pinnedCommandFinished(field | kPinnedCommand);
        return;
    }
    uint64_t address = device + 4ull * slot.start;
    if (kick_) {
        kick_(context_, uint32_t(address >> 32) & 0x3FF, address, field | kKickRun);
    } else {
        // Both halves of the address go in before the word with kKickRun, which starts the
        // command.
        setReg(kKickHigh, uint32_t(address >> 32) & 0x3FF);
        setReg(kKickLow, uint32_t(address));
        setReg(kKickCommand, field | kKickRun);
    }
    open_ = 0;
    ++inFlight_;
    // With all eight slots in flight, the slot after the current one belongs to the oldest
    // command, so one has to retire before currentSlot_ may move on to it.
    while (inFlight_ == kSlots)
        if (sleep_gated(&completionIndex_)) ZIV_abort("%s: command queue stalled?", "finish_cmd_gated");
    currentSlot_ = (currentSlot_ + 1) & (kSlots - 1);
}
