// The camera command table, the routing by id, the list of addressed
// channels and the controller's command log.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/control/controller/cmd_message.h"
#include "camera/control/controller/cmd_names.h"
#include "camera/control/controller/isp_controller.h"
#include "framework/tests/rig.h"

namespace {

// Runs two look-ups over one table of ids: GetString_eCIspCmdID takes the full 64-bit id and
// answers null when there is no name, CispCmdStringGet takes 32 bits and answers a fixed text
// instead.
TEST(CispNames, LookUpsAnswerTheTableAndNothingOutsideIt) {
    struct Case {
        uint64_t id;
        const char* name;  // nullptr: none
    };
    const Case cases[] = {
        {0x0000, "CISP_CMD_START"},
        {0x0021, "CISP_CMD_SUSPEND"},
        {0x0022, nullptr},  // between the first two blocks
        {0x0100, "CISP_CMD_CH_START"},
        {0x0E00, "CISP_CMD_CH_FRAMEDONE_TIMEOUT"},
        {0x0E0A, "CISP_CMD_KVEM_STATUS"},
        {0x7000, "CISP_CMD_BACK_CHANNEL_RPC"},
        {0x3609, "CISP_CMD_I2C_WRITE"},
        {0x360A, "CISP_CMD_LINK_TRAINING_STATUS_GET"},  // the table's last entry
        {0x360B, nullptr},
        {0xC601, "CISP_CMD_CORVANE_CH_RAW_PDP_ENABLE"},
        {0xFFFF, nullptr},
        {0x100000000ull, nullptr},  // the whole value is compared
    };
    // The log-line look-up takes the low 32 bits and never answers none.
    for (const Case& c : cases) {
        const char* got = GetString_eCIspCmdID(c.id);
        if (c.name) {
            EXPECT_STREQ(got, c.name) << std::hex << c.id;
        } else {
            EXPECT_EQ(got, nullptr) << std::hex << c.id;
        }
        // Skips 0x100000000 here: the cast would cut it to 0, which is CISP_CMD_START and not
        // unknown.
        if (c.id <= 0xFFFFFFFF) {
            EXPECT_STREQ(CispCmdStringGet(static_cast<uint32_t>(c.id)), c.name ? c.name : "UNKNOWN ID");
        }
    }
}

TEST(CispNames, EveryIdIsNamedOnceWithThePrefix) {
    std::set<uint64_t> ids;
    for (const sCIspCmdName& e : kCispCmdTable) {
        // The insert reports false for an id already in the set, so a duplicate row fails with its
        // id.
        EXPECT_TRUE(ids.insert(e.id).second) << std::hex << e.id;
        // An assert, because strncmp below must not be given a null name.
        ASSERT_NE(e.name, nullptr);
        EXPECT_EQ(std::strncmp(e.name, "CISP_CMD_", 9), 0) << e.name;
    }
    // Pins the table's size: adding or removing a row means changing this number too.
    EXPECT_EQ(ids.size(), 895u);
}

TEST(CispRouting, IdsAndChannelWordsPickThePath) {
    struct Case {
        uint16_t id;
        uint32_t word;
        eCispRoute route;
    };
    constexpr eCispRoute C = eCispRouteController, B = eCispRouteBusDirect, H = eCispRouteChannel;
    // Rows sit on both sides of each range's edge, such as 0x0004, 0x0005 and 0x0006. The word
    // decides only for 0x010B and 0x010C here, and by its low 16 bits: 0x10006 gives 6, the bus
    // path, while 0x60000 gives 0, the channel path.
    const Case cases[] = {
        {0x0000, 0, C}, {0x0004, 0, C},       {0x0005, 0, H},       {0x0006, 0, C}, {0x0016, 0, C}, {0x0017, 0, H},
        {0x0018, 0, H}, {0x0019, 0, C},       {0x0021, 0, C},       {0x0022, 0, H}, {0x0100, 0, H}, {0x010B, 5, H},
        {0x010B, 6, B}, {0x010C, 0x10006, B}, {0x010C, 0x60000, H}, {0x010D, 6, H}, {0x3009, 0, H}, {0x300A, 0, C},
        {0x300D, 0, C}, {0x300E, 0, H},       {0x3200, 0, C},       {0x3205, 0, C}, {0x3206, 0, H}, {0x3400, 0, C},
        {0x3403, 0, C}, {0x3404, 0, H},       {0x3607, 0, H},       {0x3608, 9, C}, {0x3609, 0, C}, {0x360A, 0, H},
        {0x4600, 0, H}, {0x4601, 0, C},       {0x4606, 0, C},       {0x4607, 0, H}, {0xFFFF, 0, H},
    };
    for (const Case& c : cases) EXPECT_EQ(CispRouteGet(c.id, c.word), c.route) << std::hex << c.id << " " << c.word;
}

TEST(CispChannels, AListKeepsFourAndRefusesMore) {
    CCispChannelList list;
    // Stores ch + 1 so that a kept value differs from its index.
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_TRUE(list.Add(ch + 1));
    // A full list has not overflowed yet; the refused fifth Add sets the flag and leaves the four
    // entries as they were.
    EXPECT_FALSE(list.Overflowed());
    EXPECT_FALSE(list.Add(9));
    EXPECT_TRUE(list.Overflowed());
    ASSERT_EQ(list.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(list[i], i + 1);
}

TEST(CispChannels, TheSingleFormNamesOneOfTheSixOrNone) {
    struct Case {
        uint32_t word, count, channel;
    };
    // The channel is the low 16 bits: 0x7FFF0002 names channel 2, while 0x00010006 gives 6, one
    // past the last channel, and adds nothing.
    const Case cases[] = {{0, 1, 0}, {5, 1, 5}, {0x7FFF0002, 1, 2}, {6, 0, 0}, {0xFFFF, 0, 0}, {0x00010006, 0, 0}};
    for (const Case& c : cases) {
        CCispChannelList list;
        EXPECT_EQ(CispSingleChannelCheck(0x0107, c.word, list), c.count) << std::hex << c.word;
        if (c.count) {
            EXPECT_EQ(list[0], c.channel);
        }
    }
}

// The refusal line of a host-only check after a booted test: a logger the
// booted test made must not still route it (there is no core to run on).
TEST(CispChannels, ARefusalAfterABootedTestFindsNoLoggerLeftBehind) {
    fwtest::Rig rig;
    rig.run([] { CLogger::Print("booted\n"); });
    CCispChannelList list;
    EXPECT_EQ(CispSingleChannelCheck(0x0107, 6, list), 0u);
    EXPECT_EQ(list.Count(), 0u);
}

std::vector<std::string> gLines;
// Stands in for the print function: each call becomes one entry of gLines, cut to 255 characters,
// so a test can count calls as lines.
int capture(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gLines.emplace_back(line);
    return n;
}

// A fake name look-up, so the expected lines don't depend on the real command table.
const char* names(uint32_t id) { return id == 0x0003 ? "Q" : "X"; }

TEST(CispCmdLog, KeepsTheLastSixteenNewestFirst) {
    CCispCmdLog log;
    gLines.clear();
    log.Print(capture, names);
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[1], "    No commands issued so far.\n");

    // Even k issues 0x0003 without a channel, odd k issues 0x0107 on channel k. ChannelSet fills
    // in the entry of the latest Issue, so it has to come second.
    for (uint32_t k = 0; k < 17; ++k) {
        log.Issue(k % 2 ? 0x0107 : 0x0003);
        log.ChannelSet(k % 2 ? k : kCispChannels);  // channel path on odd commands
    }
    // The count keeps running past the sixteen entries; k = 16 lands in entry 16 % 16 = 0 and
    // replaces k = 0.
    EXPECT_EQ(log.Issued(), 17u);
    EXPECT_EQ(log.IdAt(0), 0x0003u);  // the 17th took the first entry
    EXPECT_EQ(log.ChannelAt(0), kCispChannels);
    EXPECT_EQ(log.IdAt(15), 0x0107u);
    EXPECT_EQ(log.ChannelAt(15), 15u);

    gLines.clear();
    log.Print(capture, names);
    // One heading and sixteen entries.
    ASSERT_EQ(gLines.size(), 17u);
    EXPECT_EQ(gLines[0], "  Command log [Last issued first]:\n");
    // The bracketed number is the running issue number from 0, not the entry's place;
    // kCispChannels prints blanks where a channel would stand.
    EXPECT_EQ(gLines[1], "    [00000016] ->        0x000003 [Q]\n");
    EXPECT_EQ(gLines[2], "    [00000015] -> [CH 15] 0x000107 [X]\n");
    // The oldest one left is k = 1, since k = 0 was overwritten.
    EXPECT_EQ(gLines[16], "    [00000001] -> [CH 1] 0x000107 [X]\n");
}

}  // namespace
