#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/environment/build_info.h"
#include "framework/environment/environment.h"
#include "rig.h"

namespace fwtest {
namespace {

TEST(Environment, BootFlagsOfWord16) {
    Framework f;
    struct Case {
        uint32_t count, word16;
        bool suspendNow, afterDebug, pinning, wireExtra;
        const char* banner;
    };
    const Case cases[] = {
        {16, 0x1E0, true, false, true, false, nullptr},  // too few words: the defaults
        {17, 0x020, true, false, true, true, nullptr},   // bit 8 clear
        {17, 0x1C0, false, true, false, false, "envDebug INIT!"},
        {17, 0x180, false, false, false, false, "envDebug ON!"},
        {17, 0x140, true, true, false, false, "envDebug OFF!"},
        {17, 0x100, false, true, false, false, nullptr},
    };
    std::vector<sRuzBootFlags> got;
    f.run([&] {
        for (const Case& c : cases) {
            std::vector<uint32_t> args(c.count, 0);
            if (c.count > 16) args[16] = c.word16;
            got.push_back(RuzDecodeBootFlags(args.data(), c.count));
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i].suspendNow, c.suspendNow) << i;
        EXPECT_EQ(got[i].suspendAfterDebug, c.afterDebug) << i;
        EXPECT_EQ(got[i].cpuPinning, c.pinning) << i;
        EXPECT_EQ(got[i].wireExtraHeapAtHandshake, c.wireExtra) << i;
        if (c.banner)
            EXPECT_NE(got[i].banner ? std::string(got[i].banner).find(c.banner) : std::string::npos, std::string::npos)
                << i;
        else EXPECT_EQ(got[i].banner, nullptr) << i;
    }
}

CChannelManager* noManager(const char*) { return nullptr; }
unsigned long noIndex(const char*) { return 7; }

TEST(Environment, BootArgumentsChannelsAndChipRevision) {
    Rig r;
    int atCount = 0, last = -1;
    uint32_t lastWord = 0;
    long realUnknown = 5, aloneUnknown = 5;
    int fromKernel = -2, fromArgs = -2, unknown = -2;
    bool differs = false;
    r.run([&] {
        CEnvironment env("env", 64, false);
        for (uint32_t i = 0; i < 40; ++i) env.BootArgs()[i] = i;
        env.BootArgs()[32] = 1u | 4u << 24;
        env.BootArgsCopied(40);
        last = env.BootArg(39, &lastWord);
        uint32_t w = 0;
        atCount = env.BootArg(40, &w);
        env.ChannelMatching(&noManager, &noIndex);
        realUnknown = env.ChannelIndexGet("NOPE");
        fromKernel = env.ChipMinorRev(16, &differs);
        fromArgs = env.ChipMinorRev(99);
        CEnvironment alone("alone", 0, true);
        alone.ChannelMatching(&noManager, &noIndex);
        aloneUnknown = alone.ChannelIndexGet("NOPE");
        unknown = alone.ChipMinorRev(99);
    });
    EXPECT_EQ(last, 0);
    EXPECT_EQ(lastWord, 39u);
    EXPECT_EQ(atCount, -1);
    EXPECT_EQ(realUnknown, 0);
    EXPECT_EQ(aloneUnknown, -1);
    EXPECT_EQ(fromKernel, 3);  // the kernel's revision is kept...
    EXPECT_TRUE(differs);      // ...and the difference reported
    EXPECT_EQ(fromArgs, 4);
    EXPECT_EQ(unknown, -1);
}

// The report's revision is the one the loader recorded for the kernel; the
// boot arguments' (word 32 names B1) stand in only when it recorded none,
// and a known revision they contradict is kept with a warning.
TEST(Environment, TheReportTakesTheKernelsChipRevision) {
    struct Case {
        const char* what;
        int64_t recorded;  // -1: no record
        const char* shown;
        bool warned;
    };
    const Case cases[] = {{"no record", -1, "B1", false},
                          {"B0 recorded", 16, "B0", true},
                          {"B1 recorded", 17, "B1", false},
                          {"a code outside the table", 2, "B1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        if (c.recorded >= 0) {
            ASSERT_TRUE(r.f.h.loader().patch_le("SOCR", uint64_t(c.recorded), 4));
        }
        std::string printed;
        r.run([&] {
            CEnvironment env("env", 64, false);
            env.BootArgs()[32] = 1u | 4u << 24;
            env.BootArgsCopied(40);
            gPrinted.clear();
            env.LocalInfo(&CLogger::Print);
            printed = gPrinted;
        });
        EXPECT_NE(printed.find(std::string("  Chip minor version: ") + c.shown + "\n"), std::string::npos) << printed;
        const bool warned =
            printed.find("WARNING!! Velbo chip minor rev 3 is different to boot-args chip minor rev 4\n") !=
            std::string::npos;
        EXPECT_EQ(warned, c.warned) << printed;
    }
}

// The report's boot arguments six a line and the rest on one; the build
// strings only when they fit; no repository entry without a revision.
std::string g_report;
int keep(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_report += line;
    return n;
}

TEST(Environment, ReportAndBuildStrings) {
    Rig r;
    g_report.clear();
    size_t shortTime = 9, fullTime = 0, shortName = 9, repo = 9;
    std::string time, repoText = "x";
    const char* name = nullptr;
    const char* revision = nullptr;
    int repoEntry = 5;
    r.run([&] {
        CEnvironment env("env", 16, false);
        for (uint32_t i = 0; i < 8; ++i) env.BootArgs()[i] = i;
        env.BootArgsCopied(8);
        env.Configuration(&keep, true);
        char buf[64];
        shortTime = env.LinkTime(buf, strlen(GetLinkDate()) + strlen(GetLinkTime()) + 3);
        fullTime = env.LinkTime(buf, sizeof buf);
        time = buf;
        char tiny[3];
        shortName = env.ToolChainName(tiny, sizeof tiny);
        repo = env.RepositoryInfo(buf, sizeof buf);
        repoText = buf;
        repoEntry = GetRepositoryInfo(0, &name, &revision);
    });
    EXPECT_NE(g_report.find("- env -"), std::string::npos);
    EXPECT_NE(g_report.find("  Boot arguments entries : 8\n"
                            "    0000: 00000000 0x000001 0x000002 0x000003 0x000004 0x000005\n"
                            "    0006: 0x6 0x7\n"),
              std::string::npos)
        << g_report;
    EXPECT_NE(g_report.find("  Device : __k9x__\n"), std::string::npos);
    EXPECT_EQ(g_report.find("framework : "), std::string::npos);  // no revision, no line
    EXPECT_EQ(shortTime, 0u);
    EXPECT_EQ(fullTime, time.size());
    EXPECT_EQ(time, std::string(GetLinkDate()) + " - " + GetLinkTime());
    EXPECT_EQ(shortName, 0u);
    EXPECT_EQ(repo, 0u);
    EXPECT_EQ(repoText, "");
    EXPECT_EQ(repoEntry, -1);
    EXPECT_STREQ(name, "framework");
}

}  // namespace
}  // namespace fwtest
