// The exception report the crash log asks the platform for, and the catch
// of cache errors, against the control block's cache-error registers.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "fixture.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/platform/exception_hooks.h"
#include "sim/devices/tyxo_block.h"
#include "ziv/device.h"

namespace fwtest {
namespace {

std::string gText;
int gCoredumps;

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
    void SetUp() override {
        gText.clear();
        gCoredumps = 0;
        ruzL2cRecordsClear();
    }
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
        extPrepare4Coredump = [](int (*)(const char*, ...), void* context, int, bool ring) {
            if (context && ring) ++gCoredumps;
            return 0;
        };
        ZIV_reg_read32(kNobody);
    });
    excPrintRtn = nullptr;
    extPrepare4Coredump = nullptr;
    ASSERT_TRUE(f.h.halted());
    if (kRuzBuild.build == eRuzBuildVideoEncoder) {
        EXPECT_NE(gText.find("\n\n\t!! Exception !! crash type "), std::string::npos) << gText;
        EXPECT_NE(gText.find("\n\t[Call stack]\n  0x"), std::string::npos) << gText;
        EXPECT_NE(gText.find("\n\t[Registers]\n  pc    0x"), std::string::npos) << gText;
        EXPECT_EQ(gText.find("L2C_ERR_STS"), std::string::npos) << gText;
        EXPECT_EQ(gCoredumps, 0);
        return;
    }
    const bool neural = kRuzBuild.build == eRuzBuildNeuralEngine;
    EXPECT_EQ(gText.rfind("\n\n\tException:  ", 0), 0u) << gText;
    EXPECT_NE(gText.find("Thread 0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("(init)\n"), std::string::npos) << gText;
    EXPECT_EQ(gText.find("CPU = 0\n") != std::string::npos, !neural) << gText;
    EXPECT_EQ(gText.find("Env Debug = ") != std::string::npos, !neural) << gText;
    EXPECT_NE(gText.find("\n\tCall stack:\n  0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("\n\tRegisters:\n  pc    0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  x0    0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  x28   0x"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  far   0x00000002FEED0000"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  L2C_ERR_STS  0x0000000000000004\n  L2C_ERR_ADR  0x000000000000ADD0\n"
                         "  L2C_ERR_INF  0x00000000000001F0\n"),
              std::string::npos)
        << gText;
    EXPECT_EQ(gCoredumps, neural ? 0 : 1);
}

}  // namespace
}  // namespace fwtest
