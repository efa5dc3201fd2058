// The driver's command table: a table line it cannot read is refused with
// its reason, and each probe it sends takes an answer as its row says and
// refuses one with the wrong status, length or fields, or that writes
// what it should not, or that the firmware calls an unknown command; the
// summary names every row not answered as it says.
#include "sim/host/zizazoz_command_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

using sim::ZizazozCommandRows;
using Request = sim::ZizazozHost::Request;

std::string table_file(const std::string& text) {
    static int n = 0;
    const std::string path =
        ::testing::TempDir() + "command_rows_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".txt";
    std::ofstream(path) << text;
    return path;
}

std::vector<Request> probes(const std::string& path, const std::string& phase) {
    std::istringstream head(path + " kaltro 4 " + phase);
    std::vector<Request> out;
    std::string error;
    EXPECT_TRUE(ZizazozCommandRows::Parse(head, 1, &out, &error)) << error;
    return out;
}

// The request's bytes from 8 as the host laid them, with `put` words over them.
std::vector<uint32_t> answer(const Request& q, uint32_t length, std::vector<std::pair<size_t, uint32_t>> put = {}) {
    std::vector<uint32_t> w(q.words.begin(), q.words.begin() + (length - 8) / 4);
    for (const auto& [at, v] : put) w[(at - 8) / 4] = v;
    return w;
}

TEST(ZizazozCommandRows, LinesItCannotReadAreRefusedWithTheirReason) {
    const std::string row =
        "0x011D | ISO_GET | 16 | room | setup | 0 | = | 2 | - | u32@12=13 | u32@16=0x1111 | all | send";
    ZizazozCommandRows::Table table;
    std::string error;
    ASSERT_TRUE(ZizazozCommandRows::Read(row + "\n", &table, &error)) << error;
    EXPECT_EQ(table.rows.size(), 1u);
    struct Case {
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {"0x011D | ISO_GET | 16 | room | setup | 0 |", "columns"},
        {"0x0100 | X | 12 | room | setup | 0 | = | 2 | - | | | all | send | short=1/8", "columns"},
        {"0x10000 | X | 12 | room | setup | 0 | = | 2 | - | | | all | send", "id"},
        {"0x0100 | X | 12 | room | setup | 3 | = | 2 | - | | | all | send", "good status"},
        {"0x0100 | X | 12 | room | nowhere | 0 | = | 2 | - | | | all | send", "states"},
        {"0x0100 | X | 12 | room | setup | 0 | = | 2 | - | u48@12=1 | | all | send", "payload"},
        {"0x0100 | X | 16 | room | setup | 0 | = | 2 | - | u32@12=ch*34+34 | | all | send", "payload"},
        {"0x0100 | X | 12 | room | setup | 0 | = | 2 | - | u32@12=1 | | all | send", "past the request"},
        {"0x0100 | X | 12 | room | setup | 0 | = | 2 | - | | u32@16=often | all | send", "field"},
        {"0x0100 | X | 12 | room=10 | setup | 0 | = | 2 | - | | | all | send", "reply"},
        {"0x0100 | X | 12 | room | setup | 0 | = | 2 | - | | | all | cover:", "send"},
        {"+0x0101 | X | 12 | room | setup | 0 | = | 2 | - | | | all | send", "after its row"},
        {"0x0125/0x7 | X | 12 | room | setup | 0 | = | 2 | - | | | all | send", "property"},
    };
    for (const Case& c : cases) {
        ZizazozCommandRows::Table t;
        error.clear();
        EXPECT_FALSE(ZizazozCommandRows::Read(row + "\n" + c.line + "\n", &t, &error)) << c.line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.line << ": " << error;
    }
}

TEST(ZizazozCommandRows, EachProbeTakesWhatItsRowSaysAndRefusesTheRest) {
    // The whole request is 24 bytes (its two reply words), the short one 16.
    const std::string path = table_file(
        "0x011D | ISO_GET | 16 | room | setup | 0 | = | 2 | - | u32@12=13 | u32@16=0x1111 u32@20=set | all | send\n"
        "0x0125 | RAW_ENABLE | 14 | room | setup | 0 | = | 2 | - | u16@12=1 | echo | all | send\n");
    const std::vector<Request> q = probes(path, "configured");
    ASSERT_EQ(q.size(), 5u);  // ISO_GET good, short and on channel 6; RAW_ENABLE good and on channel 6
    EXPECT_EQ(q[0].length, 24u);
    EXPECT_EQ(q[1].length, 16u);
    EXPECT_EQ(q[0].words[0], 4u);
    EXPECT_EQ(q[2].words[0], 6u);
    EXPECT_EQ(q[0].words[1], 13u);
    EXPECT_EQ(q[0].words[2], 0xEEEEEEEEu);  // the room past the short request: the fill
    const auto good = [&](uint32_t length, uint16_t status, std::vector<std::pair<size_t, uint32_t>> put) {
        return q[0].expect(length, status, answer(q[0], length, put));
    };
    const std::vector<std::pair<size_t, uint32_t>> right = {{16, 0x1111}, {20, 7}};
    EXPECT_TRUE(good(1024, 0, right));
    EXPECT_EQ(q[0].describe(0, {}).find("WRONG"), std::string::npos);
    EXPECT_FALSE(good(1024, 1, right));                    // failed
    EXPECT_FALSE(good(24, 0, right));                      // not the room
    EXPECT_FALSE(good(1024, 0, {{16, 0x1112}, {20, 7}}));  // a field not as its row says
    EXPECT_FALSE(good(1024, 0, {{16, 0x1111}}));           // one not written
    EXPECT_NE(q[0].describe(0, {}).find("WRONG: @20"), std::string::npos) << q[0].describe(0, {});
    // The short request answers as the whole one did.
    EXPECT_TRUE(q[0].expect(1024, 0, answer(q[0], 1024, right)));
    EXPECT_FALSE(q[1].expect(1024, 1, answer(q[1], 1024)));
    // Channel 6 is refused, and nothing is written into a refused message.
    EXPECT_TRUE(q[2].expect(1024, 2, answer(q[2], 1024)));
    EXPECT_FALSE(q[2].expect(1024, 0, answer(q[2], 1024)));
    EXPECT_FALSE(q[2].expect(1024, 2, answer(q[2], 1024, {{40, 0}})));
    // A row that says only its result writes nothing.
    EXPECT_TRUE(q[3].expect(1024, 0, answer(q[3], 1024)));
    EXPECT_FALSE(q[3].expect(1024, 0, answer(q[3], 1024, {{12, 0x00010001}})));
    // The firmware's "UNKNOWN COMMAND" for a row of the table.
    q[3].terminal("[MSC] CMD = 0x125: UNKNOWN COMMAND");
    EXPECT_FALSE(q[3].expect(1024, 0, answer(q[3], 1024)));
    // Unless the row's own refusal of its input logs it.
    const std::vector<Request> named =
        probes(table_file("0x0149 | NVM_GET | 20 | room | setup | 1 | = | 2 | - | u32@12=13 | unknown | all | send\n"),
               "configured");
    named[0].terminal("[MSC] CMD = 0x149: UNKNOWN COMMAND");
    EXPECT_TRUE(named[0].expect(1024, 1, answer(named[0], 1024)));
}

// A range holds its ends, a run of bytes every byte of it; the short
// request of a row that may fail must answer as its whole one did.
TEST(ZizazozCommandRows, RangesRunsAndTheShortRequestsStatus) {
    const std::string path = table_file(
        "0x0126 | META | 14 | room | setup | 0,1 | = | 2 | - | u16@12=5 | u32@16=64..0x100 bytes@20-27=set | all | "
        "send\n");
    const std::vector<Request> q = probes(path, "configured");
    ASSERT_EQ(q.size(), 3u);  // good (28 bytes), short (16) and on channel 6
    EXPECT_EQ(q[0].length, 28u);
    const auto good = [&](uint32_t value, uint32_t run) {
        return q[0].expect(1024, 0, answer(q[0], 1024, {{16, value}, {20, run}, {24, run}}));
    };
    EXPECT_TRUE(good(64, 0));
    EXPECT_TRUE(good(0x100, 0x01020304));
    EXPECT_FALSE(good(63, 0));
    EXPECT_FALSE(good(0x101, 0));
    EXPECT_FALSE(q[0].expect(1024, 0, answer(q[0], 1024, {{16, 64}})));  // the run left as the fill
    EXPECT_TRUE(good(64, 0));
    EXPECT_FALSE(q[1].expect(1024, 1, answer(q[1], 1024)));  // the whole one answered 0
    EXPECT_TRUE(q[0].expect(1024, 1, answer(q[0], 1024)));
    EXPECT_TRUE(q[1].expect(1024, 1, answer(q[1], 1024)));
    EXPECT_FALSE(q[1].expect(1024, 0, answer(q[1], 1024, {{16, 64}, {20, 0}, {24, 0}})));
}

// Which probes each phase sends, by the rows' states: the names say the
// row's key, its name and the probe.
TEST(ZizazozCommandRows, EachPhaseSendsTheProbesOfItsRowsStates) {
    const std::string path = table_file(
        "0x0002 | RESET | 8 | room | ctl | 0 | = | - | 2 | | echo | all | send\n"
        "0x0107 | SELECT | 16 | room | ready | 0 | = | 2 | - | | echo | all | send\n"
        "0x0122 | PWRITE | 20 | room | now | 0 | = | 2 | - | | echo | all | send\n"
        "0x0500 | RATE | 14 | room | cfg | 0 | = | 2 | 2 | | echo | all | send\n"
        "0x0135 | PREPARE | 16 | room | stream | 0 | = | 2 | 1 | | echo | all | send\n"
        "0x0B0E | SLOW | 16 | room | idle | 0 | = | 2 | 2 | | echo | all | send\n"
        "0x0129 | FLUSH | 12 | room | setup | 0 | = | 2 | - | | echo | all | late\n"
        "0x0600 | FLASH | 12 | room | setup | 0 | = | 2 | - | | echo | all | cover: zizazoz_flash\n");
    const auto names = [&](const std::string& phase) {
        std::string out;
        for (const Request& q : probes(path, phase)) out += q.name.substr(4) + "\n";
        return out;
    };
    EXPECT_EQ(names("ready"),
              "0x0002 RESET good\n0x0107 SELECT ready\n0x0122 PWRITE ready\n0x0500 RATE ready\n"
              "0x0135 PREPARE ready\n0x0b0e SLOW ready\n0x0129 FLUSH ready\n");
    EXPECT_EQ(names("setup"), "0x0500 RATE wrong\n");
    EXPECT_EQ(names("configured"),
              "0x0002 RESET wrong\n0x0107 SELECT good\n0x0107 SELECT bad\n0x0122 PWRITE good\n0x0122 PWRITE bad\n"
              "0x0500 RATE good\n0x0500 RATE bad\n0x0135 PREPARE bad\n0x0135 PREPARE wrong\n0x0b0e SLOW good\n"
              "0x0b0e SLOW bad\n0x0129 FLUSH bad\n");
    EXPECT_EQ(names("streaming"), "0x0135 PREPARE good\n0x0b0e SLOW wrong\n");
    EXPECT_EQ(names("after"), "0x0129 FLUSH good\n");
    // Before START a row taken now runs, one taken ready fails (1), the rest are refused (2).
    const std::vector<Request> ready = probes(path, "ready");
    const auto sent = [](const Request& q) { return answer(q, 1024); };
    EXPECT_TRUE(ready[1].expect(1024, 1, sent(ready[1])));
    EXPECT_FALSE(ready[1].expect(1024, 2, sent(ready[1])));
    EXPECT_TRUE(ready[2].expect(1024, 0, sent(ready[2])));
    EXPECT_FALSE(ready[2].expect(1024, 2, sent(ready[2])));
    EXPECT_TRUE(ready[3].expect(1024, 2, sent(ready[3])));
    EXPECT_FALSE(ready[3].expect(1024, 1, sent(ready[3])));
    // In the state before its own a row answers its wrong status.
    const std::vector<Request> configured = probes(path, "configured");
    EXPECT_TRUE(configured[8].expect(1024, 1, sent(configured[8])));
    EXPECT_FALSE(configured[8].expect(1024, 0, sent(configured[8])));
}

TEST(ZizazozCommandRows, TheSummaryCountsTheRowsAndNamesEachNotAsItSays) {
    const std::string path = table_file(
        "0x011D | ISO_GET | 16 | room | setup | 0 | = | 2 | - | u32@12=13 | u32@16=set | all | send\n"
        "0x0125 | RAW_ENABLE | 14 | room | setup | 0 | = | 2 | - | u16@12=1 | echo | all | send\n"
        "0x0126 | META_ENABLE | 16 | room | setup | 0 | = | 2 | - | | | k71x | send\n"
        "0x0127 | CAL_SET | 16 | room | setup | 0 | = | 2 | - | | | all | no: no layout of its record\n"
        "0x0000 | START | 12 | room | ctl | 0 | = | - | - | u32@8=0x101 | echo | all | session\n");
    std::vector<Request> q = probes(path, "configured");
    const std::vector<Request> summary = probes(path, "summary");
    ASSERT_EQ(q.size(), 5u);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_TRUE(q[0].expect(1024, 0, answer(q[0], 1024, {{16, 5}})));
    EXPECT_FALSE(q[1].expect(8, 1, answer(q[1], 8)));  // the short request turned down by the header alone
    EXPECT_TRUE(q[2].expect(1024, 2, answer(q[2], 1024)));
    EXPECT_FALSE(q[2].expect(8, 2, answer(q[2], 8)));  // a refusal outside its room
    q[3].terminal("[MSC] CMD = 0x125: UNKNOWN COMMAND");
    EXPECT_FALSE(q[3].expect(1024, 0, answer(q[3], 1024)));
    EXPECT_NE(q[3].describe(0, {}).find("WRONG: answered as an UNKNOWN COMMAND"), std::string::npos);
    std::string lines;
    EXPECT_FALSE(summary[0].note(&lines));
    EXPECT_NE(lines.find("5 rows of the command tables"), std::string::npos) << lines;
    EXPECT_NE(lines.find("3 sendable on kaltro"), std::string::npos) << lines;
    EXPECT_NE(lines.find("3 rows sent (1 by the session's own steps), 1 answered as their row says, 2 not as their "
                         "row says"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("not sent: 1, the board has no such part"), std::string::npos) << lines;
    EXPECT_NE(lines.find("not sent: 1, no layout of its record"), std::string::npos) << lines;
    EXPECT_NE(lines.find("(line 1): 0x011d short: status 1, 0 wanted; 8 bytes, 1024 wanted"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("(line 2): 0x0125 good: answered as an UNKNOWN COMMAND"), std::string::npos) << lines;
}

}  // namespace
