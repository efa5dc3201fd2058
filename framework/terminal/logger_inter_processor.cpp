/*
 * Sends the logger's texts to the host through a channel instead of the console. The constructor
 * parks the output methods in force, Channel attaches to a ring, allocates one slot per ring entry
 * and then puts its own methods in their place. Those all end in Send, which formats into the next
 * slot and passes its address, length and kind to the ring. The state is static, so there is one
 * such output at a time, and the destructor puts the parked methods back.
 */
#include "framework/terminal/logger_inter_processor.h"

#include <stdio.h>

#include "framework/boot/host_protocol.h"
#include "framework/core/ruz_lock.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"

using ruzhost::kTerminalSlotBytes;

// Static because the output methods are plain function pointers and get no object to work on.
CChannelManager* CLoggerInterProcessor::chanMan;
sIOPChannel* CLoggerInterProcessor::ch;
uint8_t* CLoggerInterProcessor::pool;
size_t CLoggerInterProcessor::index;
size_t CLoggerInterProcessor::lastentry;
bool CLoggerInterProcessor::cached;
uint32_t CLoggerInterProcessor::dropped;
RuzVPrint CLoggerInterProcessor::parkedPrintOutMethod;
RuzVPrint CLoggerInterProcessor::parkedLogOutMethod;
RuzPrefixedOut CLoggerInterProcessor::parkedDebugOutMethod;
RuzPrefixedOut CLoggerInterProcessor::parkedErrorOutMethod;
RuzPrefixedOut CLoggerInterProcessor::parkedAssertOutMethod;

CLoggerInterProcessor::CLoggerInterProcessor(RuzVPrint vprint, RuzVSNPrint vsnprint, bool isCached)
    : CLogger(vprint, vsnprint) {
    chanMan = nullptr;
    ch = nullptr;
    pool = nullptr;
    index = lastentry = 0;
    cached = isCached;
    // Parked here and not in Channel, so a repeated Channel call cannot park this class's own
    // methods.
    parkedPrintOutMethod = PrintOutMethod;
    parkedLogOutMethod = LogOutMethod;
    parkedDebugOutMethod = DebugOutMethod;
    parkedErrorOutMethod = ErrorOutMethod;
    parkedAssertOutMethod = AssertOutMethod;
}

CLoggerInterProcessor::~CLoggerInterProcessor() {
    // Without slots Channel has not succeeded, so no method was replaced and there is nothing to
    // give back.
    if (!pool) return;
    // The methods go back before the slots are freed, so that new texts no longer head for memory
    // about to go.
    PrintOutMethod = parkedPrintOutMethod;
    LogOutMethod = parkedLogOutMethod;
    DebugOutMethod = parkedDebugOutMethod;
    ErrorOutMethod = parkedErrorOutMethod;
    AssertOutMethod = parkedAssertOutMethod;
    if (CSharedMemory::instance) CSharedMemory::instance->FreeSynchronous(pool);
    if (chanMan && ch) chanMan->Unregister(ch);
    pool = nullptr;
    ch = nullptr;
}

bool CLoggerInterProcessor::Channel(CChannelManager* manager, int channel) {
    if (!manager || channel < 0 || !CSharedMemory::instance) return false;
    const uint32_t slots = manager->Size(static_cast<uint32_t>(channel));
    sIOPChannel* ring = manager->RegisterByIndex(static_cast<uint32_t>(channel), nullptr, nullptr);
    if (!ring || slots == 0) return false;
    auto* slotsMemory = static_cast<uint8_t*>(
        CSharedMemory::instance->MallocSynchronous(slots * kTerminalSlotBytes, ruzhost::kTerminalTag));
    if (!slotsMemory) {
        manager->Unregister(ring);
        return false;
    }
    chanMan = manager;
    ch = ring;
    pool = slotsMemory;
    // Offset of the last slot, not the end of the memory: four slots of 128 bytes give 384.
    lastentry = (slots - 1) * kTerminalSlotBytes;
    index = 0;
    // Replaced last, since a text may arrive at once and Send needs the ring, the slots and the
    // index in place.
    PrintOutMethod = &PrintOut;
    LogOutMethod = &LogOut;
    DebugOutMethod = &DebugOut;
    ErrorOutMethod = &ErrorOut;
    AssertOutMethod = &AssertOut;
    return true;
}

// Returns the length of the text, also when the ring was full and it was dropped; 0 means not
// attached or nothing formatted.
int CLoggerInterProcessor::Send(uint32_t kind, const char* prefix, const char* file, size_t line, const char* format,
                                va_list args) {
    if (!pool || !ch) return 0;
    uint8_t* slot;
    {
        // The section covers only the claim of a slot, so two senders get different ones and
        // formatting runs outside it. With four slots of 128 bytes the offsets go 0, 128, 256, 384
        // and back to 0.
        CSpinSection section;
        slot = pool + index;
        index = index >= lastentry ? 0 : index + kTerminalSlotBytes;
    }
    char* text = reinterpret_cast<char*>(slot);
    size_t length;
    if (kind == ruzhost::kTermPrint || kind == ruzhost::kTermLog) {
        if (!vsnprint) return 0;
        const int n = vsnprint(text, kTerminalSlotBytes, format, args);
        if (n <= 0) return 0;
        // A count of the slot size or more is cut to it, so 200 becomes 128. The length leaves out
        // the terminator of a shorter text, and the reader has to add its own.
        length = static_cast<size_t>(n) < kTerminalSlotBytes ? static_cast<size_t>(n) : kTerminalSlotBytes;
    } else {
        length = BuildMessageString(text, kTerminalSlotBytes, prefix, file, line, format, args);
        if (length == 0) return 0;
    }
    // Has to come before the send: once the address is in the ring the other side may read the
    // slot from memory.
    if (cached) ZIV_cache_clean(slot, length);
    if (IOProcessorChannelUnidirectionalSend(ch, reinterpret_cast<uintptr_t>(slot), static_cast<uint32_t>(length),
                                             kind) != 0)
        ++dropped;  // the host has not given the next entry back
    return static_cast<int>(length);
}

// Prints and logs have no prefix, file or line; Send formats these two kinds with vsnprint alone.
int CLoggerInterProcessor::PrintOut(const char* format, va_list args) {
    return Send(ruzhost::kTermPrint, nullptr, nullptr, 0, format, args);
}
int CLoggerInterProcessor::LogOut(const char* format, va_list args) {
    return Send(ruzhost::kTermLog, nullptr, nullptr, 0, format, args);
}
// Debug, error and assert texts differ only in their kind; BuildMessageString puts prefix, file
// and line into the slot.
int CLoggerInterProcessor::DebugOut(const char* prefix, const char* file, size_t line, const char* format,
                                    va_list args) {
    return Send(ruzhost::kTermDebug, prefix, file, line, format, args);
}
int CLoggerInterProcessor::ErrorOut(const char* prefix, const char* file, size_t line, const char* format,
                                    va_list args) {
    return Send(ruzhost::kTermError, prefix, file, line, format, args);
}
int CLoggerInterProcessor::AssertOut(const char* prefix, const char* file, size_t line, const char* format,
                                     va_list args) {
    return Send(ruzhost::kTermAssert, prefix, file, line, format, args);
}

int CLoggerInterProcessor::ExcPrintInterProcessor(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // On a crash path nothing may wait for a cadence tick.
    if (ch) IOProcessorChannelDoorbellSet(ch, &CRealChannel::DoorBellRing, chanMan);
    const int n = Send(ruzhost::kTermPrint, nullptr, nullptr, 0, format, args);
    va_end(args);
    return n;
}
