// The console's command parser and the host's DRAM bump allocator (host
// input is refused with a reason, never trusted), the option table's
// values and operands, and a run's outcome as its exit code.
#include "sim/host/image_runner.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Kind = sim::ConsoleCommand::Kind;

TEST(ConsoleParser, AcceptsEachCommand) {
    auto p = sim::parse_console_command("32 0x0123456789ABCDEF");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.kind, Kind::kMessage);
    EXPECT_EQ(p.command.endpoint, 32u);
    EXPECT_EQ(p.command.payload, 0x0123456789ABCDEFull);

    p = sim::parse_console_command("  run\t2500 ");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.kind, Kind::kRun);
    EXPECT_EQ(p.command.us, 2500u);

    p = sim::parse_console_command("alloc 1");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.kind, Kind::kAlloc);
    EXPECT_EQ(p.command.bytes, 1u);

    p = sim::parse_console_command("peek 0x1000 4096");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.kind, Kind::kPeek);
    EXPECT_EQ(p.command.address, 0x1000u);
    EXPECT_EQ(p.command.bytes, 4096u);

    // The data has no 0x prefix. Its digits, in either case, are taken in pairs, one byte a pair
    // in the order written.
    p = sim::parse_console_command("poke 0x2000 00fFa5");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.kind, Kind::kPoke);
    EXPECT_EQ(p.command.address, 0x2000u);
    EXPECT_EQ(p.command.data, (std::vector<uint8_t>{0x00, 0xFF, 0xA5}));

    p = sim::parse_console_command("help");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.kind, Kind::kHelp);

    p = sim::parse_console_command("quit\r");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.kind, Kind::kQuit);

    // Blank lines and notes are accepted with the kind kNone instead of being refused, so a list
    // of commands may contain them.
    for (const char* skipped : {"", "   ", "# a note", "#"}) {
        p = sim::parse_console_command(skipped);
        ASSERT_TRUE(p.ok) << skipped;
        EXPECT_EQ(p.command.kind, Kind::kNone) << skipped;
    }
}

// 86400000000 us is 24 hours, the longest run; one more is refused in the next test. Data has two
// hex digits a byte, so 2 * kMaxTransfer digits are exactly the limit, and the line limit must
// leave room for them and the 9 characters before them.
TEST(ConsoleParser, EdgesOfTheLimitsAreAccepted) {
    EXPECT_TRUE(sim::parse_console_command("255 0xffffffffffffffff").ok);
    EXPECT_TRUE(sim::parse_console_command("0 0x0").ok);
    EXPECT_TRUE(sim::parse_console_command("run 86400000000").ok);
    EXPECT_TRUE(sim::parse_console_command("run 0").ok);
    EXPECT_TRUE(sim::parse_console_command("poke 0x0 " + std::string(2 * sim::kMaxTransfer, 'a')).ok);
}

TEST(ConsoleParser, RefusesBadLinesWithAReason) {
    struct Case {
        const char* line;
        const char* reason;  // a part of the error text
    };
    // Commands are case-sensitive. A word that starts with a digit, such as 3x, is reported as a
    // bad endpoint, not as an unknown command. The 20-digit endpoint does not fit 64 bits and must
    // not wrap to a small number. Payloads and addresses need 0x, while alloc takes decimal only.
    const Case cases[] = {
        {"launch", "unknown command 'launch'"},
        {"RUN 5", "unknown command 'RUN'"},
        {"256 0x1", "endpoint '256'"},
        {"99999999999999999999 0x1", "endpoint"},
        {"3x 0x1", "endpoint '3x'"},
        {"32 1234", "payload '1234'"},
        {"32 0x", "payload"},
        {"32 0x10000000000000000", "payload"},
        {"32 0xfg", "payload"},
        {"32", "message: expected"},
        {"32 0x1 0x2", "message: expected"},
        {"run", "run: expected 'run US'"},
        {"run -1", "run: '-1'"},
        {"run 5us", "run: '5us'"},
        {"run 86400000001", "run: '86400000001'"},
        {"run 1 2", "run: expected"},
        {"alloc 0", "alloc: '0'"},
        {"alloc 0x10", "alloc: '0x10'"},
        {"peek 4096 4", "peek: address '4096'"},
        {"peek 0x1000 0", "peek: length '0'"},
        {"peek 0x1000 4097", "peek: length '4097'"},
        {"peek 0x1000", "peek: expected"},
        {"poke 0x1000 abc", "poke: data"},
        {"poke 0x1000 zz", "poke: data"},
        {"poke 0x1000", "poke: expected"},
        {"quit now", "quit: expected"},
        {"help me", "help: expected"},
    };
    for (const Case& c : cases) {
        auto p = sim::parse_console_command(c.line);
        EXPECT_FALSE(p.ok) << c.line;
        EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.line << " -> " << p.error;
    }
    auto big = sim::parse_console_command("poke 0x0 " + std::string(2 * sim::kMaxTransfer + 2, 'a'));
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.error.find("more than 4096 bytes"), std::string::npos) << big.error;
    // Without its trailing blanks this is a valid message, so only the length check can refuse it.
    auto huge = sim::parse_console_command("32 0x1" + std::string(sim::kMaxLineBytes, ' '));
    EXPECT_FALSE(huge.ok);
    EXPECT_NE(huge.error.find("line longer than"), std::string::npos) << huge.error;
}

TEST(DramBumpAllocator, HandsOutPageAlignedBlocksAboveThePageZero) {
    // Eight pages, of which page 0 is never given. One byte takes page 1, 4097 bytes round up to
    // pages 2 and 3, and pages 4 to 7 stay free.
    sim::DramBumpAllocator heap(8 * 4096, 4096);
    uint64_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(heap.allocate(1, &a));
    ASSERT_TRUE(heap.allocate(4097, &b));
    EXPECT_EQ(a, 0x1000u);
    EXPECT_EQ(b, 0x2000u);
    EXPECT_EQ(heap.free_bytes(), 4u * 4096);
    EXPECT_FALSE(heap.allocate(0, &c));
    // A refusal must not use up space: the request for exactly 4 pages further down still succeeds
    // at 0x4000. Rounding UINT64_MAX up by adding 4095 would wrap to 4094 and come out as zero
    // pages.
    EXPECT_FALSE(heap.allocate(4 * 4096 + 1, &c));
    EXPECT_FALSE(heap.allocate(UINT64_MAX, &c));  // rounding must not wrap
    ASSERT_TRUE(heap.allocate(4 * 4096, &c));
    EXPECT_EQ(c, 0x4000u);
    EXPECT_EQ(heap.free_bytes(), 0u);
    EXPECT_FALSE(heap.allocate(1, &c));
}

// The image's own RAM is never handed out: a block that would reach into
// it starts after it; one that only touches it stays where it is.
TEST(DramBumpAllocator, SkipsTheImagesOwnRam) {
    // The last two arguments are the start and the length of the image's RAM, here pages 4 and 5
    // of 16.
    sim::DramBumpAllocator heap(16 * 4096, 4096, 4 * 4096, 2 * 4096);
    uint64_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(heap.allocate(3 * 4096, &a));  // pages 1..3: up to the RAM
    ASSERT_TRUE(heap.allocate(1, &b));         // would be page 4: after the RAM
    EXPECT_EQ(a, 0x1000u);
    EXPECT_EQ(b, 6u * 4096);
    // The next free page is 7. Ten pages would end at 17, past the arena's 16; nine end exactly
    // there.
    EXPECT_FALSE(heap.allocate(10 * 4096, &c));  // past the end
    ASSERT_TRUE(heap.allocate(9 * 4096, &c));
    EXPECT_EQ(c, 7u * 4096);
}

// A pair's side keeps to its own range, on whole pages inside it, never
// past the arena.
TEST(DramBumpAllocator, APairSideKeepsToItsRange) {
    sim::DramBumpAllocator heap(16 * 4096, 4096);
    // The range runs from 0x4001 to 0x7001. Its start rounds up to page 5 and its end down to page
    // 7, so the partly covered pages at both ends are left out.
    heap.restrict(4 * 4096 + 1, 3 * 4096);  // pages 5 and 6 whole
    uint64_t a = 0, b = 0;
    ASSERT_TRUE(heap.allocate(4096, &a));
    EXPECT_EQ(a, 5u * 4096);
    EXPECT_FALSE(heap.allocate(2 * 4096, &b));
    ASSERT_TRUE(heap.allocate(1, &b));
    EXPECT_EQ(b, 6u * 4096);
    EXPECT_FALSE(heap.allocate(1, &b));
    sim::DramBumpAllocator low(16 * 4096, 4096);
    low.restrict(0, 64 * 4096);  // from page 1 (never page 0), to the arena's end
    ASSERT_TRUE(low.allocate(15 * 4096, &a));
    EXPECT_EQ(a, 4096u);
    EXPECT_FALSE(low.allocate(1, &b));
}

}  // namespace

TEST(OptionValues, NumbersAreReadWhole) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // The text must be a number from its first to its last character. A bare strtoull would take a
    // leading blank or sign and stop quietly at the first odd character. UINT64_MAX is accepted in
    // both bases, and one more is refused, not wrapped or clamped.
    const Case cases[] = {
        {"0", true, 0},
        {"4096", true, 4096},
        {"0x1000", true, 0x1000},
        {"0XfF", true, 255},
        {"18446744073709551615", true, UINT64_MAX},
        {"0xffffffffffffffff", true, UINT64_MAX},
        {"", false, 0},
        {"0x", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"12abc", false, 0},
        {"0x1g", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1e6", false, 0},
        {"18446744073709551616", false, 0},
        {"0x10000000000000000", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(sim::parse_number(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(OptionValues, ARefusedValueLeavesItsTargetAsItWas) {
    uint32_t n = 7;
    // The fallback text comes from the target's value at this call, so the variable must hold its
    // default before the option is made.
    sim::Option o = sim::number_option("--n", "N", "a count", &n, 1, 10);
    EXPECT_EQ(o.fallback, "7");
    EXPECT_EQ(o.takes, "a number 1..10");
    std::string why;
    // 4294967303 is 2^32 + 7. Cut to 32 bits it would be 7 and pass the range 1..10, so the range
    // must be checked before the value is narrowed.
    for (const char* bad : {"0", "11", "4294967303", "x"}) EXPECT_FALSE(o.take({bad}, &why)) << bad;
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(o.take({"10"}, &why));
    EXPECT_EQ(n, 10u);
}

TEST(OptionValues, ParseStopsAtTheFirstBadOption) {
    uint64_t a = 1, b = 2;
    sim::OptionTable table;
    table.add(sim::number_option("--a", "N", "first", &a, 0, 100))
        .add(sim::number_option("--b", "N", "second", &b, 0, 100));
    char prog[] = "prog", oa[] = "--a", va[] = "5", ob[] = "--b", vb[] = "500";
    char* argv[] = {prog, oa, va, ob, vb};
    // Options take effect as they are read: --a is stored before 500 fails the range 0..100 of
    // --b. So a stays 5, b keeps 2, and the refused option does not count as given.
    EXPECT_EQ(table.parse(5, argv), sim::OptionTable::kExitUsage);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 2u);
    EXPECT_TRUE(table.given("--a"));
    EXPECT_FALSE(table.given("--b"));
    // A count of 3 ends the arguments after --a 5, so the bad option is not seen and the same
    // table can parse again.
    EXPECT_EQ(table.parse(3, argv), sim::OptionTable::kRun);
}

TEST(OptionValues, OperandsAreCountedAndDoubleDashEndsTheOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> operands;
    };
    // Exactly one operand is required. With a and b, the first is already recorded when the second
    // is refused. After -- even --help is a plain operand, while -x without it is refused as an
    // option. --help ends the parse with 0 before dump is recorded.
    const Case cases[] = {
        {{"dump"}, sim::OptionTable::kRun, {"dump"}},
        {{"--", "--help"}, sim::OptionTable::kRun, {"--help"}},
        {{"--flag", "dump"}, sim::OptionTable::kRun, {"dump"}},
        {{}, sim::OptionTable::kExitUsage, {}},
        {{"--flag"}, sim::OptionTable::kExitUsage, {}},
        {{"a", "b"}, sim::OptionTable::kExitUsage, {"a"}},
        {{"--", "--flag", "b"}, sim::OptionTable::kExitUsage, {"--flag"}},
        {{"-x"}, sim::OptionTable::kExitUsage, {}},
        {{"--help", "dump"}, 0, {}},
    };
    for (const Case& c : cases) {
        bool flag = false;
        sim::OptionTable table;
        table.add(sim::flag_option("--flag", "a flag", &flag)).operands("FILE", 1, 1);
        std::vector<std::string> words = {"prog"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // The pointers lead into the strings of words, so words has to be complete before this
        // loop and unchanged until parse returns.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        EXPECT_EQ(table.parse(static_cast<int>(argv.size()), argv.data()), c.status) << words.back();
        EXPECT_EQ(table.operand_values(), c.operands) << words.back();
    }
}

TEST(RunOutcome, TheExitCodeTellsTheFirstOutcomeThatApplies) {
    struct Case {
        sim::RunOutcome outcome;
        int code;
    };
    using sim::RunOutcome;
    namespace code = sim::exit_code;
    // Members left out keep their defaults, and as_expected must default to true or the first case
    // could not give kDone. A halt comes first, then a wrong or unexpected result, then a cut-off
    // run, then a refused option. So a run that is both cut off and refused gives kCutOff, not
    // kUsage.
    const Case cases[] = {
        {RunOutcome{.complete = true}, code::kDone},
        {RunOutcome{.complete = true, .wrong = true}, code::kWrong},
        {RunOutcome{.complete = true, .as_expected = false}, code::kWrong},
        {RunOutcome{.complete = false}, code::kCutOff},
        {RunOutcome{.complete = true, .refused = true}, code::kUsage},
        // A WRONG line wins over a refused fault option and a cut-off run,
        // a halt over everything.
        {RunOutcome{.complete = true, .wrong = true, .refused = true}, code::kWrong},
        {RunOutcome{.complete = false, .wrong = true}, code::kWrong},
        {RunOutcome{.complete = false, .refused = true}, code::kCutOff},
        {RunOutcome{.complete = true, .wrong = true, .halted = true}, code::kHalted},
        {RunOutcome{.complete = false, .halted = true}, code::kHalted},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sim::outcome_exit_code(cases[i].outcome), cases[i].code) << i;
    // The codes are distinct: a script can tell each outcome.
    EXPECT_EQ((std::set<int>{code::kDone, code::kWrong, code::kUsage, code::kHalted, code::kCutOff}.size()), 5u);
}
