// The exception report the crash log asks the platform for, and the catch
// of cache errors, against the control block's cache-error registers.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/platform/coredump.h"
#include "framework/platform/exception_hooks.h"
#include "framework/platform/managers.h"
#include "framework/boot/host_protocol.h"
#include "sim/devices/tyxo_block.h"
#include "ziv/device.h"

namespace fwtest {
namespace {

// Feeds the firmware's exception code with faults and preset register values on a simulated board,
// then compares the text, records and memory it leaves behind. Printed text reaches the tests
// through a hook that appends to this string, while values read on the core are copied into locals
// and checked after the run. The print and coredump hooks are globals that outlive a test, so a
// test that installs one sets it back to null. The last two tests call the coredump preparation
// directly, without a fault.
std::string gText;
int gCoredumps;

// Appends at most 255 characters per call, since vsnprintf cuts longer text to fit the buffer; the
// return value is still the full untruncated length.
int capture(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gText += line;
    return n;
}

constexpr uint64_t kNobody = 0x2FEED0000ull;  // no device answers here
constexpr uint64_t kStatusOffset = sim::TyxoBlock::kCacheErrorStatus;

struct ExceptionHooks : ::testing::Test {
    // The text, the counter and the record log are global, so leftovers from an earlier test would
    // break the exact counts and texts expected here.
    void SetUp() override {
        gText.clear();
        gCoredumps = 0;
        ruzL2cRecordsClear();
    }
    // Fills three consecutive 64-bit registers: status, then address at +8 and info at +16. The
    // last two are fixed so tests can look for 0xADD0 and 0x1F0.
    void presetCacheError(uint64_t status) {
        f.h.board().tyxo().poke(kStatusOffset, status);
        f.h.board().tyxo().poke(kStatusOffset + 8, 0xADD0);
        f.h.board().tyxo().poke(kStatusOffset + 16, 0x1F0);
    }
    Framework f;
};

TEST_F(ExceptionHooks, ACacheErrorIsReportedClearedAndKeptWithoutOneTheFaultPassesOn) {
    ziv_status_t none = 0, caught = 0;
    f.run([&] {
        excPrintRtn = &capture;
        // No error is preset yet, so this call must neither print nor record; the exact text and
        // the single record checked below would otherwise not match.
        none = ruzExcHandler(nullptr, 4);
        presetCacheError(0x1000000C00000000ull);
        caught = ruzExcHandler(nullptr, 3);
    });
    EXPECT_EQ(none, 0x80010001u);
    EXPECT_EQ(caught, 0x10001u);
    EXPECT_EQ(f.h.board().tyxo().peek(kStatusOffset), 0u) << "the clearing write leaves no error bit";
    EXPECT_EQ(gText, "RUZ_Platform_Catch (STS/ADR/INF/TYPE : 0x1000000C00000000 0xADD0 0x1F0 3) CPU:0\n");
    sRuzL2cRecord r[2];
    ASSERT_EQ(ruzL2cRecords(r, 2), 1u);
    EXPECT_EQ(r[0].status, 0x1000000C00000000ull);
    EXPECT_EQ(r[0].address, 0xADD0u);
    EXPECT_EQ(r[0].info, 0x1F0u);
    EXPECT_EQ(r[0].kind, 3u);
    excPrintRtn = nullptr;
}

TEST_F(ExceptionHooks, TheRecordRingKeepsTheNewestRecords) {
    f.run([&] {
        // The model stands in for the hardware setting an error before each abort.
        for (uint32_t i = 1; i <= kRuzL2cLogRecords + 5; ++i) {
            presetCacheError(i);
            ruzExcHandler(nullptr, 4);
        }
    });
    sRuzL2cRecord r[kRuzL2cLogRecords];
    ASSERT_EQ(ruzL2cRecords(r, kRuzL2cLogRecords), kRuzL2cLogRecords);
    EXPECT_EQ(r[0].status, 6u);
    EXPECT_EQ(r[kRuzL2cLogRecords - 1].status, kRuzL2cLogRecords + 5);
}

TEST_F(ExceptionHooks, AFatalFaultPrintsTheReportOfTheBuild) {
    presetCacheError(0x4);
    f.runMayHalt([] {
        excPrintRtn = &capture;
        // A lambda without captures converts to a plain function pointer, which is why the count
        // is a global. Only calls with a context and the ring flag set are counted.
        extPrepare4Coredump = [](int (*)(const char*, ...), void* context, int, bool ring) {
            if (context && ring) ++gCoredumps;
            return 0;
        };
        // The read faults and stops the firmware, so nothing after it in the body would run; the
        // hooks are therefore reset outside, before the assertion that could leave the test early.
        ZIV_reg_read32(kNobody);
    });
    excPrintRtn = nullptr;
    extPrepare4Coredump = nullptr;
    ASSERT_TRUE(f.h.halted());
    // This build has its own report wording, without cache-error lines or a coredump call, so the
    // checks further down do not apply to it.
    if (kRuzBuild.build == eRuzBuildVideoEncoder) {
        EXPECT_NE(gText.find("\n\n\t!! Exception !! crash type "), std::string::npos) << gText;
        EXPECT_NE(gText.find("\n\t[Call stack]\n  0x"), std::string::npos) << gText;
        EXPECT_NE(gText.find("\n\t[Registers]\n  pc    0x"), std::string::npos) << gText;
        EXPECT_EQ(gText.find("L2C_ERR_STS"), std::string::npos) << gText;
        EXPECT_EQ(gCoredumps, 0);
        return;
    }
    const bool neural = kRuzBuild.build == eRuzBuildNeuralEngine;
    // rfind with position 0 matches only at the start, so the report must be the first thing
    // printed.
    EXPECT_EQ(gText.rfind("\n\n\tException:  ", 0), 0u) << gText;
    EXPECT_NE(gText.find("Thread 0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("(init)\n"), std::string::npos) << gText;
    // Comparing two booleans checks both directions: the line must be present in other builds and
    // absent in the neural one.
    EXPECT_EQ(gText.find("CPU = 0\n") != std::string::npos, !neural) << gText;
    EXPECT_EQ(gText.find("Env Debug = ") != std::string::npos, !neural) << gText;
    EXPECT_NE(gText.find("\n\tCall stack:\n  0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("\n\tRegisters:\n  pc    0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  x0    0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  x28   0x"), std::string::npos) << gText;
    // The fault address register must hold the address that was read, kNobody, padded to sixteen
    // digits.
    EXPECT_NE(gText.find("  far   0x00000002FEED0000"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  L2C_ERR_STS  0x0000000000000004\n  L2C_ERR_ADR  0x000000000000ADD0\n"
                         "  L2C_ERR_INF  0x00000000000001F0\n"),
              std::string::npos)
        << gText;
    EXPECT_EQ(gCoredumps, neural ? 0 : 1);
}

// Mailbox registers in memory.
class RegisterFile : public CGPIOManager {
public:
    RegisterFile() : CGPIOManager("GPIO", nullptr, 8) {}
    uint32_t Read(uint32_t i) override { return i < 8 ? regs[i] : 0; }
    void Write(uint32_t i, uint32_t v) override {
        if (i < 8) regs[i] = v;
    }
    uint32_t regs[8] = {};
};

// Register 6 tells the host a dump is ready, with bit 0 when it follows an
// assertion.
TEST(Coredump, RegisterSixSaysReadyAndWhetherAfterAnAssertion) {
    Framework f;
    uint32_t plain = 0, asserted = 0;
    f.run([&] {
        // The manager is never passed to the calls below, yet they write to it, so it has to be
        // alive before them.
        RegisterFile regs;
        RuzPrepare4Coredump(nullptr, nullptr, 0, false);
        // Saved at once because the next call overwrites the same register.
        plain = regs.regs[6];
        RuzPrepare4Coredump(nullptr, nullptr, 1, false);
        asserted = regs.regs[6];
    });
    EXPECT_EQ(plain, ruzhost::kHandshakeWord);
    EXPECT_EQ(asserted, ruzhost::kHandshakeWord | 1u);
}

// The header keeps the whole frame: the region table lies over its CPACR,
// FPSR, FPCR and the start of q0, which are kept after the frame.
TEST(Coredump, TheHeaderKeepsTheWholeFrame) {
    Framework f;
    uint8_t frame[kRuzContextBytes];
    // Since 7 is odd, the pattern repeats only every 256 bytes and neighbours differ (index 36
    // gives 253, index 37 wraps to 4), so a copy shifted by a few bytes is noticed.
    for (uint32_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> header(1024);
    f.run([&] {
        RuzCoredumpSetRegion(0x0C000000);
        RuzPrepare4Coredump(nullptr, frame, 0, false);
        memcpy(header.data(), reinterpret_cast<const void*>(ruzhost::sys_ram_size - 0x4000), header.size());
    });
    EXPECT_EQ(memcmp(header.data(), frame, kRuzRegionTable), 0);
    // With the check above, this covers the frame on both sides of the region table; the bytes
    // under the table are compared next, at their separate place.
    EXPECT_EQ(
        memcmp(header.data() + kRuzRegionTable + kRuzRegionTableBytes, frame + kRuzRegionTable + kRuzRegionTableBytes,
               kRuzContextBytes - kRuzRegionTable - kRuzRegionTableBytes),
        0);
    EXPECT_EQ(memcmp(header.data() + kRuzFrameTailCopy, frame + kRuzRegionTable, kRuzRegionTableBytes), 0);
    uint64_t regions = 0, base = 0;
    // One region was set, so the count at byte 272 is 1 and the base at byte 288 is the address
    // given.
    memcpy(&regions, header.data() + 272, 8);
    memcpy(&base, header.data() + 288, 8);
    EXPECT_EQ(regions, 1u);
    EXPECT_EQ(base, 0x0C000000u);
}

}  // namespace
}  // namespace fwtest
