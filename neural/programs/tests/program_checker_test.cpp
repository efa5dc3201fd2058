// The program checker over a small program in host-shared memory: the
// good program passes, and each broken field is refused with its reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "neural/programs/program_checker.h"
#include "program_fixture.h"
#include "neural/testing/neural_rig.h"

namespace nvtest {
namespace {

using fwtest::gPrinted;
using Rig = nvtest::NeuralRig;

struct Case {
    const char* name;
    std::function<void(Program&)> breakIt;
    const char* reason;  // printed text, or null when the program still passes
};

TEST(ProgramChecker, BrokenProgramsAreRefusedWithTheirReason) {
    const Case cases[] = {
        {"good", [](Program&) {}, nullptr},
        {"two engines", [](Program& p) { p.generic()->maxVektUsed = 2; },
         "maxVektUsed 2 :: Kusk maxVektUsed should be 1!"},
        {"no generic buffers", [](Program& p) { p.generic()->totalBufferNbr = 0; }, "totalBufferNbr 0 :: range"},
        {"513 generic buffers", [](Program& p) { p.generic()->totalBufferNbr = 513; }, "totalBufferNbr 513 :: range"},
        {"generic buffers past the section", [](Program& p) { p.generic()->totalBufferNbr = 3; },
         "Generic section (616) is smaller than actual (664)!"},
        {"generic buffer of type 6", [](Program& p) { p.generic()->buffers[1].type = 6; },
         "Generic section buffer[1] is wrong type 6!"},
        {"BAR slot 32", [](Program& p) { p.opsHdr()->ops[0].data.vektOp.bar[1].barIndex = 32; },
         "Operation[0] bar[1] index 32 exceeds Kusk bar slots 32!"},
        {"wrapped TD range",
         [](Program& p) {
             p.opsHdr()->ops[0].data.vektOp.tdStart = 3;
             p.opsHdr()->ops[0].data.vektOp.tdEnd = 1;
         },
         "exceeds TQ's limit"},
        {"TD property past the TD section", [](Program& p) { p.tdProp()->prop[1].len = 96; },
         "TD[1] exceeds limit (offset, len) (0x30, 96) section size 96!"},
        {"overlapping TDs", [](Program& p) { p.tdProp()->prop[1].offset = 40; }, "TD[1] offset 0x28 is overlapped"},
        {"task id not its index",
         [](Program& p) {
             p.setWord(1, 0, 5);
             p.tdProp()->prop[1].taskId = 5;
         },
         "TD[1] (headerTID:TdPropTID:index)=(5:5:1)"},
        {"register block past the TD", [](Program& p) { p.setWord(1, 10, 0x34 | (3u << 26)); },
         "TD[1] len 48: register block runs past the TD!"},
        {"register block past the register image", [](Program& p) { p.setWord(0, 10, 0x3FFFFFC); },
         "TD[0] len 48: register block runs past the register image!"},
        // The next TD's size must be exactly what its predecessor announces:
        // far short, one word short and one word long.
        {"next size disagrees", [](Program& p) { p.setWord(0, 1, 3u << 16); },
         "TD[1] len(48) != prev Hdr1.f.NextSize(3)"},
        {"next size a word short", [](Program& p) { p.setWord(0, 1, 10u << 16); },
         "TD[1] len(48) != prev Hdr1.f.NextSize(10)"},
        {"next size a word long", [](Program& p) { p.setWord(0, 1, 12u << 16); },
         "TD[1] len(48) != prev Hdr1.f.NextSize(12)"},
        {"next pointer disagrees", [](Program& p) { p.setWord(0, 7, 0x40); },
         "TD[1] offset(0x30) != prev Hdr7.f.NextPointer(0x40)"},
        {"BAR names no buffer", [](Program& p) { p.opsHdr()->ops[0].data.vektOp.bar[0].bufferIndex = 99; },
         "BAR[0] bufferIndex 99 is NOT matched with any buffer!"},
        {"BAR names two buffers", [](Program& p) { p.generic()->buffers[1].bufferIndex = 10; },
         "BAR[0] bufferIndex 10 is matched with buffers more than one!"},
        {"operation section without its entry", [](Program& p) { p.load()->operationSection.size = 200; },
         "Operation section (200) is smaller than actual (276)!"},
        {"procedure past its section",
         [](Program& p) { at<sCTrevCmdProgramProcedureSectionListHeader>(kProcs)->proc[0].len = 33; },
         "Procedure[0] exceeds limit (offset, len) (0x18, 33) section size 56!"},
        {"no TD section", [](Program& p) { p.load()->tdSection.valid = 0; }, "[No] TD Section"},
        // The load rewrites its TDs: a section laid over them would change under it.
        {"operations over the last TD", [](Program& p) { p.load()->operationSection.buffer = kTd + kTdBytes + 15; },
         "overlaps the operation section"},
        {"TD properties over the first TD", [](Program& p) { p.load()->tdPropSection.buffer = kTd - 8; },
         "overlaps the tdProp section"},
        {"procedures just past the TDs",
         [](Program& p) {
             memcpy(at<uint8_t>(kTd + 2 * kTdBytes), at<uint8_t>(kProcs), 56);
             p.load()->procedureSection.buffer = kTd + 2 * kTdBytes;
         },
         nullptr},
    };
    Rig r;
    r.run([&] {
        for (const Case& c : cases) {
            Program p;
            sCTrevCmdProgramLoad* load = p.build();
            c.breakIt(p);
            gPrinted.clear();
            const bool ok = verifyProgram(load);
            EXPECT_EQ(ok, c.reason == nullptr) << c.name << "\n" << gPrinted;
            if (c.reason) {
                EXPECT_NE(gPrinted.find(c.reason), std::string::npos) << c.name << "\n" << gPrinted;
            }
            if (c.reason && std::string(c.reason).rfind("[No]", 0) != 0) {
                EXPECT_NE(gPrinted.find("[VERIFICATION]"), std::string::npos) << c.name;
            }
        }
    });
}

// Both ends of the host-shared window count, in 64-bit arithmetic; an
// unused descriptor passes.
TEST(ProgramChecker, SectionsMustLieInsideTheHostWindow) {
    Rig r;
    r.run([&] {
        Program p;
        sCTrevCmdProgramLoad* load = p.build();
        EXPECT_TRUE(verifyProgramSection(load));
        load->kernelSection.buffer = ruzhost::kLocalSharedBase - 0x1000;  // below the window
        load->kernelSection.size = 0x100;
        gPrinted.clear();
        EXPECT_FALSE(verifyProgramSection(load));
        EXPECT_NE(gPrinted.find("buffer address out of boundary, load_program failed"), std::string::npos);
        load->kernelSection.buffer = kBase;
        load->kernelSection.size = ~uint64_t{0} - kBase + 2;  // wraps to just past zero
        EXPECT_FALSE(verifyProgramSection(load));
        load->kernelSection.buffer = 0x1'0000'0000ull + ruzhost::kLocalSharedBase;  // its 32-bit view would pass
        load->kernelSection.size = 0x10;
        EXPECT_FALSE(verifyProgramSection(load));
        memset(&load->kernelSection, 0, sizeof load->kernelSection);
        EXPECT_TRUE(verifyProgramSection(load));
        // The refusal lists each section with its own address and size.
        load->kernelPropSection.buffer = 0x1000;
        load->kernelPropSection.size = 0x77;
        gPrinted.clear();
        EXPECT_FALSE(verifyProgramSection(load));
        EXPECT_NE(gPrinted.find("kernelPropSection.buffer=0x1000, kernelPropSection.size=119,"), std::string::npos)
            << gPrinted;
        memset(&load->kernelPropSection, 0, sizeof load->kernelPropSection);
        // The full check refuses it too, before reading any section.
        load->tdSection.buffer = ruzhost::kLocalSharedBase + ruzhost::kLocalSharedSize - 8;
        EXPECT_FALSE(verifyProgram(load));
    });
}

TEST(ProgramChecker, EdgesThatPass) {
    Rig r;
    r.run([&] {
        // 512 generic buffers in a section of exactly 520 + 24 576 bytes.
        Program p;
        sCTrevCmdProgramLoad* load = p.build();
        auto* g = p.generic();
        g->totalBufferNbr = 512;
        for (uint32_t i = 2; i < 512; ++i) descriptor(g->buffers[i], true, 100 + i, 2, kBase + 0x59000, 0x10);
        EXPECT_TRUE(verifyGenericSection(g, 520 + 24576));
        EXPECT_FALSE(verifyGenericSection(g, 520 + 24575));
        // A TD shorter than its header is reported but passes the property check.
        Program q;
        load = q.build();
        q.tdProp()->prop[1].len = 20;
        gPrinted.clear();
        EXPECT_TRUE(verifyTdSection(q.tdProp(), load->tdPropSection.size, q.td(0), load->tdSection.size));
        EXPECT_NE(gPrinted.find("TD[1] len 20 is smaller than vekt_TD_HEADER_t (TDE 0)!"), std::string::npos);
        // ... and is refused where it would be parsed.
        EXPECT_FALSE(verifyProgram(load));
        // Operations of types 1..3 go through neither the TD nor the BAR check.
        Program s;
        s.tds = 3;
        s.ops = {{0, 1}, {2, 2}};
        load = s.build();
        s.opsHdr()->ops[1].opType = 2;
        s.opsHdr()->ops[1].data.vektOp.bar[0].bufferIndex = 99;
        s.setWord(2, 0, 7);
        EXPECT_TRUE(verifyProgram(load)) << gPrinted;
        // An operation of 0xFFFF TDs is within the task queue's limit, 0x10000 not.
        Program t;
        load = t.build();
        t.opsHdr()->ops[0].data.vektOp.tdEnd = 0xFFFE;
        EXPECT_TRUE(verifyOperationSection(t.opsHdr(), load->operationSection.size));
        t.opsHdr()->ops[0].data.vektOp.tdEnd = 0xFFFF;
        EXPECT_FALSE(verifyOperationSection(t.opsHdr(), load->operationSection.size));
        // A type-0 procedure's operation index may be the last word of its record.
        Program u;
        load = u.build();
        callableProcedure();
        for (uint64_t action : {16u, 17u}) {
            memcpy(at<uint8_t>(kProcs) + 24 + 24, &action, 8);
            gPrinted.clear();
            EXPECT_EQ(verifyProgram(load), action == 16) << gPrinted;
        }
        EXPECT_NE(gPrinted.find("Procedure[0] action offset 0x11 exceeds the record (len 32)!"), std::string::npos);
    });
}

// The operation count's bound, 128: a program of that many passes, one
// more is refused with the count and the bound.
TEST(ProgramChecker, OperationCountBound) {
    Rig r;
    r.run([&] {
        for (uint32_t n : {maxOperationPerProgram, maxOperationPerProgram + 1}) {
            Program p;
            sCTrevCmdProgramLoad* load = operations(p, n);
            gPrinted.clear();
            EXPECT_EQ(verifyProgram(load), n == 128) << n << "\n" << gPrinted;
            const bool refused =
                gPrinted.find("Operation number 129 exceeds MAX Operation number (128)!") != std::string::npos;
            EXPECT_EQ(refused, n == 129) << gPrinted;
        }
    });
}

// An engine operation's own bounds, 16 engines and 32 BAR entries: the
// bound passes, one more is refused with the value and the bound.
TEST(ProgramChecker, OperationFieldBounds) {
    struct {
        uint16_t ne;
        uint32_t bars;
        const char* reason;
    } cases[] = {
        {16, 2, nullptr},
        {17, 2, "Operation[0] nbrOfNe 17 exceeds Kusk max NE 16!"},
        {1, 32, nullptr},
        {1, 33, "Operation[0] nbrOfLocalbarSetup 33 exceeds EObskProgramBarMaxIndex 32!"},
    };
    Rig r;
    r.run([&] {
        for (const auto& c : cases) {
            Program p;
            sCTrevCmdProgramLoad* load = p.build();
            auto& v = p.opsHdr()->ops[0].data.vektOp;
            v.nbrOfNe = c.ne;
            v.nbrOfLocalbarSetup = c.bars;
            gPrinted.clear();
            EXPECT_EQ(verifyOperationSection(p.opsHdr(), load->operationSection.size), c.reason == nullptr)
                << c.ne << " " << c.bars << "\n"
                << gPrinted;
            if (c.reason) {
                EXPECT_NE(gPrinted.find(c.reason), std::string::npos) << gPrinted;
            }
        }
    });
}

// An empty operation list is one operation: the BAR check reads its one
// entry and nothing past the section.
TEST(ProgramChecker, AnEmptyOperationListIsCheckedAsItsOneEntry) {
    Rig r;
    r.run([&] {
        Program p;
        sCTrevCmdProgramLoad* load = p.build();
        auto* ops = p.opsHdr();
        ops->tot = 0;
        // A second entry past the section, whose BAR names no buffer: never read.
        sCTrevCmdProgramOperationProperty past = ops->ops[0];
        past.data.vektOp.bar[0].bufferIndex = 99;
        memcpy(at<uint8_t>(kOps + load->operationSection.size), &past, sizeof past);
        EXPECT_TRUE(verifyProgram(load)) << gPrinted;
        ops->ops[0].data.vektOp.bar[0].bufferIndex = 99;
        gPrinted.clear();
        EXPECT_FALSE(verifyProgram(load));
        EXPECT_NE(gPrinted.find("BAR[0] bufferIndex 99 is NOT matched with any buffer!"), std::string::npos)
            << gPrinted;
        // The operation's BAR entries are listed, its two and no more.
        EXPECT_NE(gPrinted.find("BAR[1] barIndex 1 : bufferIndex 5"), std::string::npos) << gPrinted;
        EXPECT_EQ(gPrinted.find("BAR[2] barIndex"), std::string::npos) << gPrinted;
    });
}

// Procedure and kernel property entries ascend without overlap: an entry
// may start where the previous one ends, not a byte before it. A
// procedure's type is a whole 32-bit word.
TEST(ProgramChecker, ListEntriesAscendWithoutOverlapAndTypesAreWholeWords) {
    Rig r;
    r.run([&] {
        Program p;
        p.build();
        auto* procs = at<sCTrevCmdProgramProcedureSectionListHeader>(kProcs);
        auto* kernels = at<sCTrevCmdProgramKernelSectionListHeader>(kKernelProp);
        const uint32_t type2 = 2;
        for (uint64_t second : {48u, 47u}) {
            memset(at<uint8_t>(kProcs), 0, 64);
            procs->tot = 2;
            auto* entries = at<sCTrevCmdProgramProcedureProperty>(kProcs + kProcedureListHeaderBytes);
            entries[0] = {40, 8};
            entries[1] = {second, 8};
            memcpy(at<uint8_t>(kProcs) + 40 + 4, &type2, 4);
            memcpy(at<uint8_t>(kProcs) + second + 4, &type2, 4);
            gPrinted.clear();
            EXPECT_EQ(verifyProcedureSection(procs, 64), second == 48) << second << "\n" << gPrinted;
            memset(at<uint8_t>(kKernelProp), 0, 80);
            kernels->tot = 2;
            auto* props = at<sCTrevCmdProgramKernelProperty>(kKernelProp + kKernelPropListHeaderBytes);
            props[0] = {0, 56, 8};
            props[1] = {0, second + 16, 8};
            EXPECT_EQ(verifyKernelPropSection(kernels, 80), second == 48) << second << "\n" << gPrinted;
        }
        EXPECT_NE(gPrinted.find("Procedure[1] offset 0x2f is overlapped with the previous offset 0x28 len 8!"),
                  std::string::npos)
            << gPrinted;
        EXPECT_NE(gPrinted.find("KernelProp[1] offset 0x3f is overlapped with the previous offset 0x38 len 8!"),
                  std::string::npos)
            << gPrinted;
        Program q;
        sCTrevCmdProgramLoad* load = q.build();
        const uint32_t high = 0x01000002;
        memcpy(at<uint8_t>(kProcs) + 24 + 4, &high, 4);
        gPrinted.clear();
        EXPECT_FALSE(verifyProgram(load));
        EXPECT_NE(gPrinted.find("Procedure[0] wrong type 16777218!"), std::string::npos) << gPrinted;
    });
}

TEST(ProgramChecker, TaskIdsRestartInEveryOperation) {
    Rig r;
    r.run([&] {
        Program p;
        p.tds = 4;
        p.ops = {{0, 1}, {2, 3}};
        sCTrevCmdProgramLoad* load = p.build();
        EXPECT_TRUE(verifyProgram(load)) << gPrinted;
        p.setWord(2, 0, 5);
        p.tdProp()->prop[2].taskId = 5;
        gPrinted.clear();
        EXPECT_FALSE(verifyProgram(load));
        EXPECT_NE(gPrinted.find("TD[2] (headerTID:TdPropTID:index)=(5:5:0)"), std::string::npos) << gPrinted;
        // tdEnd = tdStart - 1 passes the operation check and fails the TD chain.
        Program q;
        q.tds = 4;
        q.ops = {{0, 1}, {3, 2}};
        load = q.build();
        EXPECT_TRUE(verifyOperationSection(q.opsHdr(), load->operationSection.size));
        gPrinted.clear();
        EXPECT_FALSE(verifyProgram(load));
        EXPECT_NE(gPrinted.find("TD index wrong : OP[1] start:end (3:2) TD total 4"), std::string::npos) << gPrinted;
    });
}

TEST(ProgramChecker, ProcedureCallAgainstItsProgram) {
    Rig r;
    r.run([&] {
        Program p;
        sCTrevCmdProgramLoad* load = p.build();
        auto* call = at<sCTrevCmdProcedureCall>(kCall);
        memset(call, 0, sizeof *call);
        call->nbrOfBuffers = 1;
        descriptor(call->buffers[0], true, 10, 0, kBase + 0x59000, 0x100);
        EXPECT_TRUE(verifyProcedure(load, call));
        call->buffers[0].size = 0x200;  // larger than its generic buffer
        EXPECT_TRUE(verifyProcedure(load, call));
        const std::pair<std::function<void()>, const char*> refusals[] = {
            {[&] { call->buffers[0].size = 0x80; }, "But wrong size!"},
            {[&] { call->buffers[0].bufferIndex = 5; }, "SHOULD not match with TD!"},
            {[&] { call->buffers[0].bufferIndex = 77; }, "is not matched with any of buffers!"},
            {[&] { call->nbrOfBuffers = 65; }, "nbfOfbuffers 65 (range 1 <= # <= 64)!"},
            {[&] { call->buffers[0].valid = 0; }, "buffer[0] is not valid!"},
        };
        for (const auto& [breakIt, reason] : refusals) {
            descriptor(call->buffers[0], true, 10, 0, kBase + 0x59000, 0x100);
            call->nbrOfBuffers = 1;
            breakIt();
            gPrinted.clear();
            EXPECT_FALSE(verifyProcedure(load, call)) << reason;
            EXPECT_NE(gPrinted.find(reason), std::string::npos) << reason << "\n" << gPrinted;
        }
    });
}

}  // namespace
}  // namespace nvtest
