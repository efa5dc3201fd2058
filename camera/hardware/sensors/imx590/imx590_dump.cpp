// The IMX590's register dump to a host file and its register check. The
// check tables are the maker's; these are this system's, of the stated
// lengths (27 and 29 pairs with their 0xFFFF terminator): the registers
// the start and run streams leave at known values.
#include "camera/foundation/device/debug_utility.h"
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kTag = 0x4D495343;  // 'MISC'
// kEnd closes the check tables, so register 0xFFFF itself cannot be listed.
constexpr uint16_t kOutputEnable = 0x4004, kEnd = 0xFFFF;
// Kept as an array because its sizeof, 16 with the terminating zero, is passed to saveDataFile; a
// pointer would give the pointer's size.
const char kDumpFile[] = "VantrelRegs.bin";

struct sCheck {
    uint16_t reg;
    uint8_t expected;
};
const sCheck kShortCheck[27] = {
    {0x30EB, 0x09}, {0x300A, 0x6C}, {0x300B, 0x5F}, {0x0124, 0x01}, {0x0218, 0x0C}, {0x0219, 0x0C}, {0x0214, 0x18},
    {0x0215, 0x00}, {0x0216, 0x10}, {0x0217, 0x00}, {0x021A, 0x01}, {0x021B, 0x00}, {0x0230, 0x02}, {0x0231, 0x00},
    {0x0240, 0x01}, {0x0241, 0x00}, {0x0108, 0x01}, {0x0211, 0x80}, {0x0251, 0x02}, {0x0254, 0x04}, {0x0255, 0x65},
    {0x0256, 0x03}, {0x0257, 0xE8}, {0x0264, 0x3E}, {0x0267, 0x02}, {0xD2B1, 0x01}, {kEnd, 0}};
// The short table's 26 pairs with 0x0260 and 0x0261 added; a change to a shared pair has to be
// made in both.
const sCheck kLongCheck[29] = {{0x30EB, 0x09}, {0x300A, 0x6C}, {0x300B, 0x5F}, {0x0124, 0x01}, {0x0218, 0x0C},
                               {0x0219, 0x0C}, {0x0214, 0x18}, {0x0215, 0x00}, {0x0216, 0x10}, {0x0217, 0x00},
                               {0x021A, 0x01}, {0x021B, 0x00}, {0x0230, 0x02}, {0x0231, 0x00}, {0x0240, 0x01},
                               {0x0241, 0x00}, {0x0108, 0x01}, {0x0211, 0x80}, {0x0251, 0x02}, {0x0254, 0x04},
                               {0x0255, 0x65}, {0x0256, 0x03}, {0x0257, 0xE8}, {0x0264, 0x3E}, {0x0267, 0x02},
                               {0xD2B1, 0x01}, {0x0260, 0x04}, {0x0261, 0x65}, {kEnd, 0}};

}  // namespace

// buffer must hold kDumpBytes. A byte's offset in it equals its register number, so the saved file
// can be indexed by register.
uint32_t CImageSensorIMX590::RegisterDumpRead(uint8_t* buffer) {
    if (!buffer) return 1;
    for (uint32_t i = 0; i <= kDumpReads; ++i) {
        // The extra pass after kDumpReads full blocks fetches the remainder. kDumpBytes must not
        // be less than kDumpReads * kDumpRead, or the unsigned difference wraps to a huge length.
        const uint32_t at = i * kDumpRead, n = i < kDumpReads ? kDumpRead : kDumpBytes - at;
        if (uint32_t err = ReadBytes(static_cast<uint16_t>(at), buffer + at, n)) {
            CLogger::Print("IMX590: register dump stopped at 0x%04x (0x%x)\n", at, err);
            return err;
        }
    }
    return 0;
}

// A dump cut short is not saved: the file would look whole.
uint32_t CImageSensorIMX590::TofRegisterDump() {
    CSharedMemory* shared = CSharedMemory::instance;
    auto* buffer = shared
                       ? static_cast<uint8_t*>(shared->Malloc(kDumpBytes, kTag, this, nullptr, 0, __FILE__, __LINE__))
                       : nullptr;
    if (!buffer) {
        CLogger::Print("IMX590: no memory for the register dump\n");
        return 1;
    }
    // The dump is taken after this write and the pause; the call does not put back the earlier
    // value of 0x4004.
    WriteByte(kOutputEnable, 1);
    ZIV_scheduler_pause(200000);
    uint32_t rc = RegisterDumpRead(buffer);
    if (rc == 0 && !CDebugUtility::saveDataFile(kDumpFile, sizeof kDumpFile, buffer, kDumpBytes)) {
        CLogger::Print("IMX590: %s not saved\n", kDumpFile);
        rc = 1;
    }
    // Reached whether the read and the save succeeded or not, so the buffer is released on every
    // path after the allocation.
    shared->Free(buffer, kDumpBytes);
    return rc;
}

// Returns the number of mismatches, so 0 means that every listed register matched. The loop goes
// on after a mismatch, and each register gets its log line.
uint32_t CImageSensorIMX590::RegisterCheck(bool extended) {
    uint32_t mismatches = 0;
    for (const sCheck* c = extended ? kLongCheck : kShortCheck; c->reg != kEnd; ++c) {
        uint8_t v = 0;
        // The read's result is kept apart from the value: v starts at 0, so a failed read of
        // 0x0215, expected 0x00, could otherwise pass as a match.
        const bool read = ReadBytes(c->reg, &v, 1) == 0;
        const bool match = read && v == c->expected;
        mismatches += !match;
        CLogger::Print("Reg %02x%02x = %02x vs %02x -- %s\n", c->reg >> 8, c->reg & 0xFF, v, c->expected,
                       match ? "match" : "mismatch");
    }
    return mismatches;
}
