// The AV log: per-class settings from boot arguments, the formatter's
// prefix, its 511-character cut and 128-character pieces, the hex dump,
// and the enumeration names.
#include <string.h>

#include <string>

#include "display/av/log/lyx_av_log.h"
#include "display/av/log/lyx_av_names.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::g_lines;
using qumb_test::QumbTest;

class AVLogTest : public QumbTest {};

// The length includes the terminating zero. The rebuild is needed because the table is otherwise
// read from the boot arguments only once, so new arguments alone would change nothing.
void withBootArgs(const char* text) {
    boot_args_set(text, strlen(text) + 1);
    LyxAVLogRebuildForTesting();
}

// The mask column is the debug slot, not the argument as given. Level 5 and level 9 both yield 0
// because the mask is stored under slot 5 or nowhere, while level 7 yields the class's default,
// 0x417 or 1047. The av_device_level=3 row shows a class argument beating av_log_level=7.
TEST_F(AVLogTest, SettingsFollowTheBootArguments) {
    struct Case {
        const char* args;
        const char* key;
        uint32_t level, mask;
    } cases[] = {
        {"", "VidraController", 0, 0},
        {"", "VidraCECService", 0, 0},
        {"av_controller_level=7", "VidraController", 7, 1047},
        {"av_controller_level=5", "VidraController", 5, 0},
        {"av_log_level=7", "VidraAudioDriver", 7, 7},
        {"av_log_level=7 av_device_mask=0x40", "VidraDevice", 7, 0x40},
        {"av_log_level=7 av_device_level=3", "VidraDevice", 3, 0},
        {"av_service_level=9", "VidraService", 9, 0},
        {"av_log_level=7", "NoSuchClass", 0, 0},
    };
    // The 9 here and in both loops must match the number of rows in `cases`.
    uint32_t level[9], mask[9];
    run([&] {
        for (int i = 0; i < 9; ++i) {
            withBootArgs(cases[i].args);
            level[i] = LyxAVLogGetLevel(cases[i].key);
            mask[i] = LyxAVLogGetMask(cases[i].key);
        }
    });
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(level[i], cases[i].level) << cases[i].args << " " << cases[i].key;
        EXPECT_EQ(mask[i], cases[i].mask) << cases[i].args << " " << cases[i].key;
    }
}

// With no arguments the level is 0 and slot 7 is empty, so the expected 0x21 can only come from
// LyxAVLogSetMask().
TEST_F(AVLogTest, SettersChangeOnlyKnownClasses) {
    // `other` starts at 1 so that the 0 expected at the end proves the look-ups of the unknown
    // class really ran.
    uint32_t level = 0, mask = 0, other = 1;
    run([&] {
        withBootArgs("");
        LyxAVLogSetLevel("VidraService", 7);
        LyxAVLogSetMask("VidraService", 0x21);
        LyxAVLogSetLevel("Elsewhere", 7);
        LyxAVLogSetMask("Elsewhere", 7);
        level = LyxAVLogGetLevel("VidraService");
        mask = LyxAVLogGetMask("VidraService");
        other = LyxAVLogGetLevel("Elsewhere") + LyxAVLogGetMask("Elsewhere");
    });
    EXPECT_EQ(level, 7u);
    EXPECT_EQ(mask, 0x21u);
    EXPECT_EQ(other, 0u);
}

// The default device mask 31 has bit 16 but not bit 32, and debug needs both the level and the
// bit. Setting the table's level to 0 after load() must not reach the state already copied.
TEST_F(AVLogTest, AnObjectKeepsWhatItCopied) {
    LyxAVLogState state;
    run([&] {
        withBootArgs("av_device_level=7");
        state.load("VidraDevice");
        LyxAVLogSetLevel("VidraDevice", 0);
    });
    EXPECT_TRUE(state.wantsDebug(16));
    EXPECT_FALSE(state.wantsDebug(32));
    EXPECT_TRUE(state.wants(kLyxAVLogWarning));
}

// Only the records the formatter wrote (level 1).
std::vector<std::string> records() {
    // A captured line is its level, a space and the text. Comparing at position 0 keeps the level
    // 1 lines, and substr(2) strips the level, which leaves out the dump rows logged at level 7.
    std::vector<std::string> out;
    for (const std::string& line : g_lines)
        if (line.rfind("1 ", 0) == 0) out.push_back(line.substr(2));
    return out;
}

TEST_F(AVLogTest, PrefixNamesTheObjectClassAndMethod) {
    std::vector<std::string> lines;
    run([&] {
        QumbNumber* object = QumbNumber::create(1);
        __LyxAVLogMessage(object, "start", nullptr, 0, "value %d", 42);
        __LyxAVLogMessage(nullptr, "probe", nullptr, 0, "plain");
        object->release();
        lines = records();
    });
    ASSERT_EQ(lines.size(), 2u);
    // "SSSSSS.UUUUUU LyxAV[n] Class::method message"
    EXPECT_EQ(lines[0].substr(6, 1), ".");
    size_t at = lines[0].find(" LyxAV[");
    // Six digits, a point and six digits make 13 characters before the tag.
    ASSERT_EQ(at, 13u);
    unsigned first = 0, second = 0;
    ASSERT_EQ(sscanf(lines[0].c_str() + at, " LyxAV[%u]", &first), 1);
    EXPECT_NE(lines[0].find("] QumbNumber::start value 42"), std::string::npos) << lines[0];
    ASSERT_EQ(sscanf(lines[1].c_str() + at, " LyxAV[%u]", &second), 1);
    // The counter runs across the whole process, so only the step between two messages is fixed,
    // not the numbers themselves.
    EXPECT_EQ(second, first + 1);
    EXPECT_NE(lines[1].find("] probe plain"), std::string::npos) << lines[1];
}

// 700 characters and the prefix overflow the 512-byte buffer, so 511 remain, split as 3 * 128 +
// 127. With a one-digit sequence number the prefix takes 25 characters and 486 of the message
// survive.
TEST_F(AVLogTest, LongMessagesAreCutAndSplitWithoutLoss) {
    std::string message;
    for (int i = 0; i < 700; ++i) message += char('A' + i % 26);
    std::vector<std::string> lines;
    run([&] {
        __LyxAVLogMessage(nullptr, "m", nullptr, 0, "%s", message.c_str());
        lines = records();
    });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 128u);
    EXPECT_EQ(lines[1].size(), 128u);
    EXPECT_EQ(lines[2].size(), 128u);
    EXPECT_EQ(lines[3].size(), 127u);
    std::string joined = lines[0] + lines[1] + lines[2] + lines[3];
    // The message has no spaces or lower-case letters, so " m " can only match the method name at
    // the end of the prefix.
    size_t body = joined.find(" m ") + 3;
    EXPECT_EQ(joined.substr(body), message.substr(0, 511 - body));
}

TEST_F(AVLogTest, DumpRowsPadAShortLastRow) {
    std::vector<std::string> rows;
    run([&] {
        uint32_t saved = gQumbConfigLogMask;
        // Dump rows are logged at debug level, so that bit must be on for them to be captured; the
        // saved mask is put back for the tests that follow.
        gQumbConfigLogMask |= 1u << kQumbLogDebug;
        uint8_t bytes[20];
        for (int i = 0; i < 20; ++i) bytes[i] = uint8_t(0x41 + i);
        // These three bytes probe the edges of the printable range: 0x20, 0x7f and 0x80 must all
        // appear as dots in the text column.
        bytes[3] = 0x20;
        bytes[4] = 0x7f;
        bytes[5] = 0x80;
        __LyxAVLogMessage(nullptr, "dump", bytes, sizeof bytes, "twenty");
        gQumbConfigLogMask = saved;
        rows = qumb_test::lines_with("[Qumb]");
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "7 [Qumb] 00000000: 41 42 43 20 7f 80 47 48  49 4a 4b 4c 4d 4e 4f 50  | ABC...GH IJKLMNOP");
    std::string second = "7 [Qumb] 00000010: 51 52 53 54 ";
    // The 12 missing bytes take three blanks each, and position 7 takes one more for the gap
    // between the halves: 37 in all. The text column is not padded.
    for (int i = 4; i < 16; ++i) second += i == 7 ? "    " : "   ";
    second += " | QRST";
    EXPECT_EQ(rows[1], second);
}

// Besides named values, the rows try gaps (command 10, link mode 2), values just past the end
// (encoding 15, info frame 0x88) and the one table whose fallback is "Other".
TEST_F(AVLogTest, NamesAndTheirFallbacks) {
    struct Case {
        QumbStaticString* (*name)(uint32_t);
        uint32_t value;
        const char* text;
    } cases[] = {
        {LyxAVCommandString, 0, "Unknown"},
        {LyxAVCommandString, 18, "RestartInterfaces"},
        {LyxAVCommandString, 10, "Unknown"},
        {LyxAVEventTypeString, 3, "Link Command (with source)"},
        {LyxAVAudioFormatString, 20, "Dolby Atmos (MAT2.1)"},
        {LyxAVLinkModeString, 2, "Unknown"},
        {LyxAVLinkModeString, 3, "Slave"},
        {LyxAVPixelEncodingString, 14, "GRGB Tunneled as YCbCr422 (Even line red)"},
        {LyxAVPixelEncodingString, 15, "Unknown"},
        {LyxAVColorimetryString, 16, "Default RGB"},
        {LyxAVTransferFunctionString, 2, "SMPTE ST 2084 (PQ)"},
        {LyxAVSourceLocationString, 3, "All"},
        {LyxAVInfoFrameTypeString, 0x87, "Dynamic Range & Mastering"},
        {LyxAVInfoFrameTypeString, 0x88, "Unknown"},
        {LyxAVTransportString, 4, "MIPI"},
        {LyxAVTransportString, 7, "Other"},
        {LyxAVScanInformationString, 3, "Selectable"},
    };
    run([&] {
        for (const Case& c : cases) {
            QumbStaticString* s = c.name(c.value);
            EXPECT_STREQ(s->getCStringNoCopy(), c.text) << c.value;
            // Compares addresses, not text: a second look-up must return the very same object.
            EXPECT_EQ(s, c.name(c.value)) << "one shared object";
        }
    });
}

}  // namespace
