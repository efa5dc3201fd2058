// The package of built-in programs: the walk's checks against the
// package's own size, the set-up into the program manager, unsetup, and
// the package's load and unload rules.
#include <gtest/gtest.h>

#include <string.h>

#include "neural/builtin/tests/camera_link.h"
#include "neural/testing/neural_rig.h"

namespace {

using namespace nvtest;
using Rig = nvtest::NeuralRig;

const char* checkOf(const std::vector<uint8_t>& b, uint64_t address = kPackage) {
    return CVfppView(b.data(), b.size()).check(address);
}

template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
    memcpy(b.data() + at, &v, sizeof v);
}

// Every offset, count and size is held against the package: one field
// broken at a time, each refused with its reason.
TEST(VfppPackage, CheckRefusesWhatPointsOutside) {
    Rig r;
    r.run([&] {
        VfppLayout l;
        const std::vector<uint8_t> good = vfppBuild({builtinProgram(0), builtinProgram(4)}, &l);
        ASSERT_EQ(checkOf(good), nullptr);
        const size_t p0 = l.programAt[0], s0 = l.sectionAt[0][0];  // section 0 is the template
        const size_t calls = l.sectionAt[0].back();
        struct Case {
            const char* what;
            void (*spoil)(std::vector<uint8_t>&, size_t p, size_t s, size_t c);
        } cases[] = {
            {"package magic", [](auto& b, size_t, size_t, size_t) { b[0] ^= 1; }},
            {"program offset table outside the package",
             [](auto& b, size_t, size_t, size_t) { put<uint32_t>(b, 32, 0x10000000); }},
            {"program header outside the package",
             [](auto& b, size_t, size_t, size_t) { put<uint64_t>(b, 36, b.size() - 100); }},
            {"program header outside the package",
             [](auto& b, size_t, size_t, size_t) { put<uint64_t>(b, 36, ~0ull - 8); }},
            {"program magic", [](auto& b, size_t p, size_t, size_t) { b[p] ^= 1; }},
            {"program->builtin_program_id < maxProgramServerSupported",
             [](auto& b, size_t p, size_t, size_t) { put<uint32_t>(b, p + 12, 16); }},
            {"chip_list_entry_num above 64", [](auto& b, size_t p, size_t, size_t) { put<uint32_t>(b, p + 28, 65); }},
            {"section offset table outside the package",
             [](auto& b, size_t p, size_t, size_t) { put<uint32_t>(b, p + 292, 0x08000000); }},
            {"section header outside the package",
             [](auto& b, size_t p, size_t, size_t) { put<uint64_t>(b, p + 296, b.size()); }},
            {"section header outside the package",
             [](auto& b, size_t p, size_t, size_t) { put<uint64_t>(b, p + 296, ~0ull - 16); }},
            {"section magic", [](auto& b, size_t, size_t s, size_t) { b[s] ^= 1; }},
            {"section data outside the package",
             [](auto& b, size_t, size_t s, size_t) { put<uint64_t>(b, s + 28, b.size()); }},
            {"section data outside the package",
             [](auto& b, size_t, size_t s, size_t) { put<uint64_t>(b, s + 20, ~0ull - 4); }},
            {"load-record template above 448 bytes",
             [](auto& b, size_t, size_t s, size_t) { put<uint64_t>(b, s + 28, 449); }},
            {"unsupported section type", [](auto& b, size_t, size_t s, size_t) { put<uint32_t>(b, s + 12, 8); }},
            {"(uint32_t)-1 != program_section_index",
             [](auto& b, size_t, size_t s, size_t) { put<uint32_t>(b, s + 12, eVfppKernel); }},
            {"0 == (size % sizeof(sCTrevCmdProcedureCall))",
             [](auto& b, size_t, size_t, size_t c) { put<uint64_t>(b, c + 28, 3000); }},
            {"0 < procedureCallCmdsNum[id]", [](auto& b, size_t, size_t, size_t c) { put<uint64_t>(b, c + 28, 0); }},
            {"i == pCmd->procedureId", [](auto& b, size_t, size_t, size_t c) { put<uint32_t>(b, c + 64 + 16, 1); }},
        };
        for (const Case& k : cases) {
            std::vector<uint8_t> b = good;
            k.spoil(b, p0, s0, calls);
            const char* why = checkOf(b);
            EXPECT_STREQ(why ? why : "accepted", k.what);
        }
        std::vector<uint8_t> twice = good;
        put<uint32_t>(twice, l.programAt[1] + 12, 0);
        EXPECT_STREQ(checkOf(twice), "a built-in program id twice");
        EXPECT_STREQ(checkOf(good, 0xFFFFF000ull), "package above the 32-bit addresses");
        EXPECT_STREQ(checkOf(std::vector<uint8_t>(good.begin(), good.begin() + 20)),
                     "package header outside the package");
    });
}

// The server over the program manager, whose processes take their TD
// copies from the host's shared memory.
struct Bench {
    LinkSharedHost host;
    CVektProgramManagerKusk pm{0x5072676D, 20, 100};
    CVektServer server{"VektServer", nullptr, 52};
};

// Ids 0 and 4 are set up with a program and a process each, their records
// completed with the sections' addresses in the package; 2 stays unset.
// Unsetup deletes them and leaves the package loaded for the next set-up.
TEST(VfppPackage, SetupLoadsEachProgramOnceAndUnsetupDeletesThem) {
    Rig r;
    r.run([&] {
        VfppLayout l;
        VfppProgram second = builtinProgram(4, true, 2);  // 6336 bytes of calls
        const auto bytes = vfppBuild({builtinProgram(0), second}, &l);
        const sCTrevBufferDescriptor pkg = layPackage(bytes);
        auto* b = new Bench;
        CVektServer& s = b->server;
        EXPECT_EQ(s.ProgramSetup(), -1);  // no package yet
        ASSERT_EQ(s.VFPPLoad(pkg), 0);
        EXPECT_EQ(s.VFPPLoad(pkg), -1);  // one at a time
        ASSERT_EQ(s.ProgramSetup(), 0) << fwtest::gPrinted;
        EXPECT_TRUE(s.SetupDone());
        EXPECT_EQ(b->pm.ProgramsLoaded(), 2u);
        EXPECT_EQ(b->pm.ProcessesLive(), 2u);
        for (uint32_t id : {0u, 4u}) {
            EXPECT_TRUE(s.Program(id).valid) << id;
            EXPECT_EQ(s.Record(id).programId, s.Program(id).progId);
        }
        EXPECT_FALSE(s.Program(2).valid);
        EXPECT_EQ(s.Record(2).programId, ECTrevCmdId_Invalid);
        EXPECT_EQ(s.ProcedureCalls(0), 1u);
        EXPECT_EQ(s.ProcedureCalls(4), 2u);
        // The generic section (the template's second section) as laid.
        EXPECT_EQ(s.Record(0).genericSection.buffer, kPackage + l.sectionAt[0][1] + 64);
        EXPECT_EQ(s.Record(4).tdSection.buffer, kPackage + l.sectionAt[1][2] + 64);

        // Property 2 with value 1 dumps the package; any other value only
        // names the property.
        fwtest::gPrinted.clear();
        EXPECT_EQ(s.PropertyWrite(2, 0), 0);
        EXPECT_NE(fwtest::gPrinted.find("CVektServer Property Operation(W): id 2"), std::string::npos);
        EXPECT_EQ(fwtest::gPrinted.find("VFPP buffer"), std::string::npos);
        EXPECT_EQ(s.PropertyWrite(2, 1), 0);
        EXPECT_NE(fwtest::gPrinted.find("program_offset_entry_num 0x2"), std::string::npos);
        EXPECT_NE(fwtest::gPrinted.find("chip_list[0] 0xd"), std::string::npos);
        EXPECT_NE(fwtest::gPrinted.find("CDebugUtility null"), std::string::npos);  // no file without one

        EXPECT_EQ(s.VFPPLoad(pkg), -1);
        EXPECT_EQ(s.VFPPUnload(pkg), -1);  // not after set-up
        EXPECT_EQ(s.ProgramSetup(), -1);
        ASSERT_EQ(s.ProgramUnsetup(), 0);
        EXPECT_FALSE(s.Program(0).valid);
        EXPECT_FALSE(s.Program(4).valid);
        EXPECT_EQ(b->pm.ProgramsLoaded(), 0u);
        EXPECT_EQ(b->pm.ProcessesLive(), 0u);
        EXPECT_TRUE(s.PackageLoaded());
        EXPECT_EQ(s.ProgramUnsetup(), -1);

        sCTrevBufferDescriptor other = pkg;
        other.size -= 64;
        EXPECT_EQ(s.VFPPUnload(other), -1);  // not the package loaded
        EXPECT_EQ(s.VFPPUnload(pkg), 0);
        EXPECT_FALSE(s.PackageLoaded());
        EXPECT_EQ(s.VFPPUnload(pkg), -1);
        // The teardown stops its timer, which nothing started.
        fwtest::gPrinted.clear();
        delete b;
        EXPECT_NE(fwtest::gPrinted.find("WRN: ruzTimerStop() called without start from "), std::string::npos);
    });
}

// A package that the host changes after the load is walked again at
// set-up: refused, and nothing stays half set up.
TEST(VfppPackage, SetupRechecksAndLeavesNothingHalfDone) {
    Rig r;
    r.run([&] {
        VfppLayout l;
        const auto bytes = vfppBuild({builtinProgram(0), builtinProgram(4)}, &l);
        const sCTrevBufferDescriptor pkg = layPackage(bytes);
        auto* b = new Bench;
        ASSERT_EQ(b->server.VFPPLoad(pkg), 0);
        const uint64_t outside = bytes.size() + 0x1000;
        memcpy(at<uint8_t>(kPackage + l.programAt[1] + 296), &outside, 8);
        EXPECT_EQ(b->server.ProgramSetup(), -1);
        EXPECT_FALSE(b->server.SetupDone());
        EXPECT_FALSE(b->server.Program(0).valid);
        EXPECT_EQ(b->pm.ProgramsLoaded(), 0u);

        // A program the manager refuses (its TD section cut short) undoes
        // the programs set up before it.
        const auto second = vfppBuild({builtinProgram(0), builtinProgram(4)}, &l);
        memcpy(at<uint8_t>(kPackage), second.data(), second.size());
        const uint64_t shortTd = 8;
        memcpy(at<uint8_t>(kPackage + l.sectionAt[1][2] + 28), &shortTd, 8);
        EXPECT_EQ(b->server.ProgramSetup(), -1);
        EXPECT_FALSE(b->server.Program(0).valid);
        EXPECT_EQ(b->pm.ProgramsLoaded(), 0u);
        EXPECT_EQ(b->pm.ProcessesLive(), 0u);
        delete b;
    });
}

}  // namespace
