// The program object: what SetProgram makes of the TD headers of every
// engine operation, the operation and procedure tables, and the refusals
// of sections too short to parse.
#include <gtest/gtest.h>

#include "neural/drivers/td_drv.h"
#include "neural/programs/debug_events.h"
#include "neural/programs/program_manager.h"
#include "neural/programs/program_object.h"
#include "program_fixture.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"

namespace nvtest {
namespace {

using fwtest::gPrinted;
using Rig = nvtest::NeuralRig;

TEST(ProgramObject, ChainsAnOperationIntoOneNetwork) {
    Rig r;
    r.run([&] {
        Program p;
        p.tds = 5;
        p.ops = {{0, 4}};
        sCTrevCmdProgramLoad* load = p.build();
        p.setWord(2, 3, 0xAB000055);  // exceptions on a middle TD are cleared, the byte above kept
        p.setWord(2, 2, 0xCD000011);  // so are the event enables of a middle TD and of the last
        p.setWord(4, 2, 0xEF000011);
        CVektProgramRidez prog("prog", nullptr);
        ASSERT_EQ(prog.SetProgram(load, false), 1) << gPrinted;
        for (uint32_t i = 0; i < 5; ++i) {
            const bool last = i == 4, edge = i == 0 || last;
            EXPECT_EQ(p.word(i, 2) & 0xFFFFFF, last ? 0x422u : 0x400u) << i;
            EXPECT_EQ(p.word(i, 3) & 0xFFFFFF, 0u) << i;
            EXPECT_EQ((p.word(i, 0) >> 25) & 1, last ? 1u : 0u) << i;      // end of network
            EXPECT_EQ((p.word(i, 0) >> 24) & 1, i == 0 ? 0u : 1u) << i;    // LNID
            EXPECT_EQ((p.word(i, 0) >> 16) & 0xFF, 1u) << i;               // NetID
            EXPECT_EQ(p.word(i, 7), last ? 0u : (i + 1) * kTdBytes) << i;  // next pointer
            EXPECT_EQ(p.word(i, 4) & 0xFFFFFF, edge ? 0x68u : 0u) << i;    // debug events
        }
        EXPECT_EQ(p.word(2, 3) >> 24, 0xABu);
        EXPECT_EQ(p.word(2, 2) >> 24, 0xCDu);
        EXPECT_EQ(p.word(4, 2) >> 24, 0xEFu);
        EXPECT_EQ(prog.getTotalDbgEvent(), 6u);
        EXPECT_EQ(prog.UnSetProgram(), 1);
        EXPECT_EQ(prog.getTotalDbgEvent(), 0xFFFFFFFFu);
        // With the task-id checks the three id events join every TD.
        load = p.build();
        ASSERT_EQ(prog.SetProgram(load, true), 1);
        EXPECT_EQ(prog.getTotalDbgEvent(), 21u);
    });
}

TEST(ProgramObject, OneOperationRunsAllItsTds) {
    Rig r;
    r.run([&] {
        Program p;
        p.tds = 10;
        p.ops = {{2, 5}};
        sCTrevCmdProgramLoad* load = p.build();
        for (uint32_t i = 0; i < 10; ++i) {  // ids as a whole-program operation has them
            p.setWord(i, 0, i);
            p.tdProp()->prop[i].taskId = i;
        }
        CVektProgramRidez prog("prog", nullptr);
        ASSERT_EQ(prog.SetProgram(load, false), 1) << gPrinted;
        EXPECT_EQ(prog.getOp(0)->data.vektOp.tdStart, 0);
        EXPECT_EQ(prog.getOp(0)->data.vektOp.tdEnd, 9);
        EXPECT_EQ(p.word(9, 2) & 0xFFFFFF, 0x422u);
        EXPECT_EQ(p.word(5, 2) & 0xFFFFFF, 0x400u);
        // An empty operation list is one operation, and says so.
        Program q;
        load = q.build();
        q.opsHdr()->tot = 0;
        ASSERT_EQ(prog.SetProgram(load, false), 1);
        EXPECT_EQ(q.opsHdr()->tot, 1u);
        EXPECT_EQ(prog.OperationCount(), 1u);
        EXPECT_EQ(prog.getProcedureCallType(0), 2u);
    });
}

TEST(ProgramObject, TypeTwoProceduresListTheirActions) {
    Rig r;
    r.run([&] {
        Program p;
        sCTrevCmdProgramLoad* load = p.build();
        uint8_t* rec = at<uint8_t>(kProcs) + 24;
        at<sCTrevCmdProgramProcedureSectionListHeader>(kProcs)->proc[0] = {24, 200};
        load->procedureSection.size = 224;
        const uint32_t count = 3, offsets[] = {160, 176, 260};  // the third lies past the record
        memcpy(rec + 140, &count, 4);
        for (uint32_t i = 0; i < 3; ++i) memcpy(rec + 144 + 8 * i, &offsets[i], 4);
        CVektProgramRidez prog("prog", nullptr);
        ASSERT_EQ(prog.SetProgram(load, false), 1);
        EXPECT_EQ(prog.getProcedureCallType(0), 2u);
        EXPECT_EQ(prog.getNbrOfAction(0), 3u);
        EXPECT_EQ(prog.getActionProperty(0, 1), rec + 176);
        EXPECT_EQ(prog.getActionProperty(0, 2), nullptr);
        EXPECT_EQ(prog.getActionProperty(0, 3), nullptr);
        EXPECT_EQ(prog.getProcedureCallType(1), ~0u);
        EXPECT_EQ(prog.getTDSize(1), kTdBytes);
        EXPECT_NE(prog.getSoftOpTaskDesc(0, 1), nullptr);
        EXPECT_EQ(prog.getSoftOpTaskDesc(0, 2), nullptr);
    });
}

// Read-only TDs: left as they are, and with the check on a program whose
// TDs are not yet chained is refused while a chained one passes.
TEST(ProgramObject, ReadOnlyTdsAreCheckedNotWritten) {
    Rig r;
    r.run([&] {
        Program p;
        p.tds = 3;
        p.ops = {{0, 2}};
        sCTrevCmdProgramLoad* load = p.build();
        CVektProgramRidez prog("prog", nullptr);
        prog.enableTDReadOnly(true, false);
        ASSERT_EQ(prog.SetProgram(load, false), 1);
        EXPECT_EQ(p.word(2, 2), 0u);  // not written
        prog.enableTDReadOnly(true, true);
        gPrinted.clear();
        EXPECT_EQ(prog.SetProgram(load, false), 0);  // TD 1 does not yet continue TD 0's network
        EXPECT_NE(gPrinted.find("outTd.r.Hdr0.f.LNID == 1"), std::string::npos) << gPrinted;
        for (uint32_t i : {1u, 2u}) p.setWord(i, 0, p.word(i, 0) | 1u << 24);
        gPrinted.clear();
        EXPECT_EQ(prog.SetProgram(load, false), 0);  // the last TD asks for no finish event
        EXPECT_NE(gPrinted.find("wrong LogEvent: i=2, start=0, end=2"), std::string::npos) << gPrinted;
        EXPECT_NE(gPrinted.find("VEKT_TM_EVENT_FINISH_EXECUTION is off"), std::string::npos);
        prog.enableTDReadOnly(false, false);
        ASSERT_EQ(prog.SetProgram(load, false), 1);  // chains them
        const uint32_t chained = p.word(1, 2);
        prog.enableTDReadOnly(true, true);
        EXPECT_EQ(prog.SetProgram(load, false), 1);
        EXPECT_EQ(p.word(1, 2), chained);
        EXPECT_EQ(prog.getTotalDbgEvent(), 6u);  // counted from the headers as they are
    });
}

TEST(ProgramObject, SectionsTooShortToParseAreRefused) {
    Rig r;
    r.run([&] {
        CVektProgramRidez prog("prog", nullptr);
        Program p;
        // An operation section with no operation and shorter than one entry.
        sCTrevCmdProgramLoad* load = p.build();
        p.opsHdr()->tot = 0;
        load->operationSection.size = 4;
        EXPECT_EQ(prog.SetProgram(load, false), 0);
        // A register block whose values run past the TD: nothing of it is read.
        load = p.build();
        p.setWord(1, 10, 0x34 | (3u << 26));  // four values in a TD with room for one
        EXPECT_EQ(prog.SetProgram(load, false), 0);
        // A TD property list longer than its section (the host grew it after the check).
        load = p.build();
        p.tdProp()->tot = 3;
        EXPECT_EQ(prog.SetProgram(load, false), 0);
        // A block past the end of the register image.
        load = p.build();
        p.setWord(0, 10, 0x3FFFFFC | (1u << 26));
        EXPECT_EQ(prog.SetProgram(load, false), 0);
        EXPECT_EQ(prog.getTotalDbgEvent(), 0xFFFFFFFFu);
    });
}

// A TD's engine count must agree with its Cfg register: engines named
// need task type 0 and the active count, none a non-zero task type; the
// load's update and its read-only check alike.
TEST(ProgramObject, AnEngineCountThatDisagreesWithItsTaskTypeIsRefused) {
    // The Cfg value: TaskType bits 4-6, ActiveNE bits 19-21; the bits
    // beside each field do not count.
    struct {
        uint32_t ene, cfg, taken;
    } cases[] = {{1, 0, 1},        {1, 1u << 4, 0},  {0, 7u << 4, 1},  {0, 0, 0},        {2, 0, 0},
                 {1, 1u << 3, 1},  {1, 1u << 7, 1},  {0, 4u << 4, 1},  {0, 1u << 3, 0},  {0, 1u << 7, 0},
                 {2, 1u << 19, 1}, {7, 6u << 19, 1}, {1, 1u << 18, 1}, {1, 1u << 22, 1}, {1, 4u << 19, 0}};
    Rig r;
    r.run([&] {
        CVektProgramRidez prog("prog", nullptr);
        for (const auto& c : cases) {
            Program p;
            sCTrevCmdProgramLoad* load = p.build();
            p.setWord(0, 8, c.ene << 24);
            p.setWord(0, 11, c.cfg);
            EXPECT_EQ(prog.SetProgram(load, false), c.taken) << c.ene << " " << std::hex << c.cfg << "\n" << gPrinted;
            // The read-only check holds a chained TD to the same rule.
            load = p.build();
            prog.enableTDReadOnly(false, false);
            ASSERT_EQ(prog.SetProgram(load, false), 1) << gPrinted;
            p.setWord(0, 8, (p.word(0, 8) & ~(7u << 24)) | c.ene << 24);
            p.setWord(0, 11, c.cfg);
            prog.enableTDReadOnly(true, true);
            EXPECT_EQ(prog.SetProgram(load, false), c.taken) << "read-only " << c.ene << " " << std::hex << c.cfg;
            prog.enableTDReadOnly(false, false);
        }
    });
}

// A count grown past 128 after the check (the section is host-shared) is
// refused before the operation table takes it; 128 fill the table.
TEST(ProgramObject, ParsesAtMostTheMostOperations) {
    Rig r;
    r.run([&] {
        CVektProgramRidez prog("prog", nullptr);
        Program p;
        ASSERT_EQ(prog.SetProgram(operations(p, 128), false), 1) << gPrinted;
        EXPECT_EQ(prog.OperationCount(), 128u);
        EXPECT_EQ(prog.getOp(127), &p.opsHdr()->ops[127]);
        EXPECT_EQ(prog.SetProgram(operations(p, 129), false), 0);
    });
}

// The manager takes a program of 128 operations and refuses one more with
// the checker's reason.
TEST(ProgramManager, TakesTheMostOperationsAndRefusesOneMoreWithTheReason) {
    Rig r;
    r.run([&] {
        HostChannels host;
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        Program p;
        EXPECT_EQ(manager.AddProgram(operations(p, 128)), 0u) << gPrinted;
        EXPECT_NE(manager.Program(0)->getOp(127), nullptr);
        EXPECT_EQ(manager.DeleteProgram(0), 0);
        gPrinted.clear();
        EXPECT_EQ(manager.AddProgram(operations(p, 129)), ECTrevCmdId_Invalid);
        EXPECT_NE(gPrinted.find("Operation number 129 exceeds MAX Operation number (128)!"), std::string::npos)
            << gPrinted;
        EXPECT_NE(gPrinted.find("[X] verifyOperationSection"), std::string::npos);
    });
}

// The manager checks the whole program before the object touches a TD,
// and no property turns that check off.
TEST(ProgramManager, UncheckedProgramsAreNeverParsed) {
    Rig r;
    r.run([&] {
        HostChannels host;  // the process's TD copies live in host-shared memory
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        Program p;
        sCTrevCmdProgramLoad* load = p.build();
        p.setWord(1, 0, 5);                              // a task id the check refuses
        EXPECT_EQ(manager.propertyWrite(0x10A6, 0), 0);  // the call check off
        EXPECT_EQ(manager.propertyWrite(0x10B0, 0), 0);  // no id checks in the parse
        EXPECT_EQ(manager.AddProgram(load), ECTrevCmdId_Invalid);
        EXPECT_EQ(p.word(0, 2), 0u);  // the first TD was not rewritten
        load = p.build();
        EXPECT_EQ(manager.AddProgram(load), 0u);
        EXPECT_EQ(manager.CreateProcess(0, nullptr), 0u);
        EXPECT_EQ(manager.DeleteProgram(0), -1);  // a live process keeps it
        EXPECT_EQ(manager.TerminateProcess(0, 0), 0);
        EXPECT_EQ(manager.DeleteProgram(0), 0);
        EXPECT_EQ(manager.statsBufferSizeGet(0, 10), 252u);
        // Program, process and delete events are counted.
        ASSERT_NE(CVektProgramInfo::instance, nullptr);
        EXPECT_EQ(CVektProgramInfo::instance->Procedures(0), 1u);
        EXPECT_EQ(CVektProgramInfo::instance->Procedures(1), 1u);
        EXPECT_EQ(CVektProgramInfo::instance->Procedures(2), 1u);
        EXPECT_EQ(CVektProgramInfo::instance->Procedures(3), 1u);
    });
}

}  // namespace
}  // namespace nvtest
