// CLogger's prefixed lines in their exact form, and the host log buffer:
// four messages into three message slots, then the host model reads the
// buffer back and marks it read.
#include <stdio.h>

#include "checks.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "platform.h"
#include "ziv/log_format.h"

namespace fwtest {

namespace {

volatile uint32_t& offsetWord(void* buffer, unsigned at) {
    return *reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(buffer) + at);
}

}  // namespace

void checkLogger() {
    CLogger::Error("ERR: ", "framework_test/checks_logger.cpp", 12, "pool %s is empty", "QueuePool");
    CLogger::Error("WRN: ", nullptr, 0, "no file given");
    if (kRuzBuild.msgPrefix) CLogger::Error("MSG: ", "vekt.cpp", 7, "program %d loaded", 3);
    if (!kRuzBuild.sharedLogBuffer) {
        say("fw: log: no shared log buffer in this build");
        return;
    }
    void* buffer = mapRam(kLogPhys, kLogBytes);
    expect(buffer != nullptr, "the log buffer is mapped");
    if (!buffer) return;
    CLogger* console = CLogger::instance;
    {
        CLoggerSharedBuffer shared(&ZIV_vformat, buffer, kLogBytes, kLogSlotBytes);
        CLogger::Print("message %d", 1);
        CLogger::Print("message %d", 2);
        CLogger::Error("ERR: ", "buffer.cpp", 3, "message %d", 3);
        CLogger::Log("message %d", 4);
    }
    // The console logger again (the shared one's class-wide methods go with it).
    delete console;
    new CLogger(&consoleVPrint, &ZIV_vformat);
    const uint32_t write = offsetWord(buffer, 0), read = offsetWord(buffer, 4);
    say("fw: log: 4 messages into 3 slots: write offset %u, read offset %u", write, read);
    expect(write == 2 * kLogSlotBytes && read == 3 * kLogSlotBytes, "the two oldest messages were dropped");
    hostReadLogBuffer(kLogPhys, kLogBytes, kLogSlotBytes);
    say("fw: log: after the host's read: read offset %u", offsetWord(buffer, 4));
    expect(offsetWord(buffer, 4) == write, "the host has read up to the write offset");
}

}  // namespace fwtest
