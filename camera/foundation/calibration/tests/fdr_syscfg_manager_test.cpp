// The calibration-block manager: what it holds of the host's blocks, how
// it finds a module's data in them, the bounds of both, and the dumps.
#include "camera/foundation/calibration/fdr_syscfg_manager.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"
#include "camera/foundation/device/system_configurator.h"

namespace {

using nvmtest::count;

// A system-configuration block: header version at 2, project at 4,
// configuration at 6; a short block keeps only the fields it holds.
std::vector<uint8_t> sysCfg(uint8_t header, uint16_t project = 0, uint8_t config = 0, size_t bytes = 64) {
    // Seven bytes are built first so the writes up to index 6 stay in bounds whatever `bytes` asks
    // for; only the resize at the end cuts or zero-extends. With `bytes` 6 the configuration is
    // lost, and with 2 even the header version is.
    std::vector<uint8_t> b(7);
    b[0] = 0xFE;
    b[2] = header;
    b[4] = static_cast<uint8_t>(project);
    b[5] = static_cast<uint8_t>(project >> 8);
    b[6] = config;
    b.resize(bytes);
    return b;
}

// An FDR block of `version` with entries {sensor, project, config, offset}.
struct Entry {
    // An entry matches a lookup by `sensor`, or by `project` and `config` together. `offset`
    // counts from the start of the block, not from the end of its header.
    uint16_t sensor, project;
    uint8_t config;
    uint16_t offset;
};
// The header is four parallel arrays of ten slots, not ten records: sensors from 2, projects from
// 22, configurations from 42, offsets from 52. Entry 1 is thus spread over 4, 24, 43 and 54, and
// the header ends at 52 + 20 = 72.
std::vector<uint8_t> fdr(uint8_t version, const std::vector<Entry>& entries, size_t bytes = 256) {
    nvmtest::Bytes b(bytes);
    b.b[0] = version;
    // The count is the full size of `entries`, while the loop stores at most ten, so the two can
    // differ.
    b.b[1] = static_cast<uint8_t>(entries.size());
    for (size_t i = 0; i < entries.size() && i < 10; ++i) {
        b.u16(2 + 2 * i, entries[i].sensor);
        b.u16(22 + 2 * i, entries[i].project);
        b.b[42 + i] = entries[i].config;
        b.u16(52 + 2 * i, entries[i].offset);
    }
    return b.b;
}

// Sets the global platform for one scope. `saved` is initialised before the constructor's body
// overwrites the global, and the destructor restores it on every way out of the scope, including a
// `continue`, so one case cannot leak into the next.
struct Platform {
    uint32_t saved = FW_platformID;
    explicit Platform(uint32_t p) { FW_platformID = p; }
    ~Platform() { FW_platformID = saved; }
};

TEST(FdrSysCfgManager, SystemConfigurationBlocksAreBoundByHeaderOrTarget) {
    fwtest::Rig rig;
    rig.run([] {
        // The last three columns are what the manager must answer to, not what the block stores:
        // each block carries 0x39 and 32. Header versions 0, 2 and 3 take their identity from
        // platform and target, as 86 with target 1 gives 0x505, 0x35 and 12. Version 4 answers to
        // its own project and configuration and has no sensor, shown as 0xFFFF.
        struct {
            uint32_t platform;
            uint8_t header;
            uint32_t target;
            bool held;
            uint16_t sensor, project;
            uint8_t config;
        } cases[] = {{86, 2, 1, true, 0x0505, 0x35, 12}, {84, 0, 0, true, 0x0405, 0x22, 3},
                     {87, 3, 1, true, 0x0505, 0x35, 12}, {90, 2, 1, false, 0, 0, 0},
                     {88, 2, 0, false, 0, 0, 0},         {86, 2, 2, false, 0, 0, 0},
                     {90, 4, 7, true, 0xFFFF, 0x39, 32}};
        for (const auto& k : cases) {
            Platform p(k.platform);
            CFDRSysCfgManager m;
            const std::vector<uint8_t> b = sysCfg(k.header, 0x39, 32);
            // A block that is passed over for its platform or target still returns 0; only the
            // block count tells it from one that was kept.
            EXPECT_EQ(m.AddSysCfgDataBlock(b.data(), static_cast<uint32_t>(b.size()), k.target), 0);
            EXPECT_EQ(m.BlockCount(), k.held ? 1u : 0u) << k.platform << " " << int(k.header);
            if (!k.held) continue;
            const uint8_t* out = nullptr;
            size_t bytes = 0;
            // Found by its sensor, or by project and configuration.
            EXPECT_EQ(m.GetCalData(0, k.sensor, 1, 1, &out, &bytes), k.sensor == 0xFFFF ? -1 : 0);
            // Sensor 0xFFFF matches none of these blocks, which leaves project and configuration
            // to decide.
            EXPECT_EQ(m.GetCalData(0, 0xFFFF, k.project, k.config, &out, &bytes), 0);
            EXPECT_EQ(bytes, b.size());
            EXPECT_NE(out, b.data());  // the manager's copy
            EXPECT_EQ(memcmp(out, b.data(), b.size()), 0);
            // The right project with the wrong configuration, 33 instead of 32 for example, must
            // not match.
            EXPECT_EQ(m.GetCalData(0, 0xFFFF, k.project, k.config + 1, &out, &bytes), -1);
        }
        EXPECT_EQ(count("FDRSysCfgManager: AddSysCfgDataBlock: Block 0 hdr 2 senr 0x505 prj 0x35 ver 0xc"), 1u);
        // Two rows run on platform 90 but only the one with header 2 is refused, since a version 4
        // block does not depend on the platform.
        EXPECT_EQ(count("AddSysCfgDataBlock: Unsupported platform 90"), 1u);
        EXPECT_EQ(count("AddSysCfgDataBlock: Unsupported platform 88"), 1u);
        EXPECT_EQ(count("AddSysCfgDataBlock: Unexpected type 2 for platform 86"), 1u);
        // The three rows with target 1 are on platforms 86, 87 and 90, so the line is printed for
        // the refused block as well. Each row has a fresh manager, hence index 0 throughout.
        EXPECT_EQ(count("FDRSysCfgManager: AddSysCfgDataBlock: Block 0 target 1 \n"), 3u);
    });
}

TEST(FdrSysCfgManager, TenBlocksAreHeldAndBadOnesRefused) {
    fwtest::Rig rig;
    rig.run([] {
        CFDRSysCfgManager m;
        const std::vector<uint8_t> f = fdr(1, {{0x603, 0x39, 32, 80}});
        // The same bytes are added ten times: duplicates are not merged, and each takes a slot of
        // its own.
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(m.AddFdrDataBlock(f.data(), static_cast<uint32_t>(f.size())), 0);
        EXPECT_EQ(m.AddFdrDataBlock(f.data(), static_cast<uint32_t>(f.size())), -1);
        EXPECT_EQ(count("FDRSysCfgManager: AddFdrDataBlock: Too many blocks, max 10"), 1u);
        EXPECT_EQ(count("FDRSysCfgManager: AddFdrDataBlock: Block 9\n"), 1u);
        EXPECT_EQ(m.BlockCount(), 10u);
        CFDRSysCfgManager n;
        const std::vector<uint8_t> big(CFDRSysCfgManager::kMaxBlockBytes + 1);
        // `cut` ends just before the configuration at 6, and `tiny` just before the header version
        // at 2.
        const std::vector<uint8_t> cut = sysCfg(4, 0x39, 32, 6), tiny = sysCfg(2, 0, 0, 2);
        EXPECT_EQ(n.AddFdrDataBlock(nullptr, 10), -1);
        EXPECT_EQ(n.AddFdrDataBlock(f.data(), 0), -1);
        EXPECT_EQ(n.AddFdrDataBlock(big.data(), static_cast<uint32_t>(big.size())), -1);
        EXPECT_EQ(n.AddSysCfgDataBlock(cut.data(), 6, 0), -1);
        EXPECT_EQ(n.AddSysCfgDataBlock(tiny.data(), 2, 0), -1);
        EXPECT_EQ(n.BlockCount(), 0u);
        EXPECT_EQ(count("Invliad param ptr"), 2u);
        EXPECT_EQ(count("AddSysCfgDataBlock: header cut at 6 bytes"), 1u);
        // Seven bytes is the shortest version 4 block accepted, because the configuration at
        // offset 6 is its last needed byte.
        const std::vector<uint8_t> seven = sysCfg(4, 0x39, 32, 7);
        EXPECT_EQ(n.AddSysCfgDataBlock(seven.data(), 7, 0), 0);
        EXPECT_EQ(n.BlockCount(), 1u);
    });
}

TEST(FdrSysCfgManager, FactoryBlocksFindTheirModuleEntry) {
    fwtest::Rig rig;
    rig.run([] {
        CFDRSysCfgManager m;
        // Entry 1 has the sensor, entry 3 the project and configuration.
        const std::vector<uint8_t> f = fdr(
            1,
            {{0x100, 1, 1, 80}, {0x603, 2, 2, 90}, {0x200, 3, 3, 100}, {0x300, 0x39, 32, 120}, {0x603, 0x39, 32, 140}});
        m.AddFdrDataBlock(f.data(), static_cast<uint32_t>(f.size()));
        const uint8_t* out = nullptr;
        size_t bytes = 0;
        const uint8_t* base = nullptr;
        // An assertion that stops the lambda, because the pointer arithmetic below needs a real
        // `base`. Project and configuration 0 match no entry, so only the sensor can find entry 1.
        ASSERT_EQ(m.GetCalData(0, 0x603, 0, 0, &base, &bytes), 0);
        // The size runs from the entry's offset to the end of the block, here 256 - 90 = 166, not
        // to the next entry's data.
        EXPECT_EQ(bytes, f.size() - 90);
        // Steps back to the start of the manager's copy, so later results can be checked as plain
        // offsets; `f.data()` would not do, as lookups point into the copy.
        base -= 90;
        // Entries 3 and 4 both carry 0x39 and 32; the earlier one, at 120, is returned.
        EXPECT_EQ(m.GetCalData(0, 0xFFFF, 0x39, 32, &out, &bytes), 0);
        EXPECT_EQ(out, base + 120);
        EXPECT_EQ(bytes, f.size() - 120);
        // Entry 4 matches on all three values, yet entry 1 wins on its sensor alone: position
        // decides, not the closeness of the match.
        EXPECT_EQ(m.GetCalData(0, 0x603, 0x39, 32, &out, &bytes), 0);
        EXPECT_EQ(out, base + 90);  // the first matching entry
        // The sensor printed is the entry's own 0x300, not the 0xFFFF asked for. The configuration
        // is shown as a base-36 digit, where A is 10 and W is 32.
        EXPECT_EQ(count("FDRSysCfgManager: GetCalData: Match 0x300 module 0x39:W"), 1u);
        EXPECT_EQ(m.GetCalData(0, 0xFFFF, 0x39, 33, &out, &bytes), -1);
        EXPECT_EQ(m.GetCalData(1, 0xFFFF, 0x39, 32, &out, &bytes), -1);
        EXPECT_EQ(count("GetCalData: No block 1, total 1"), 1u);
        EXPECT_EQ(m.GetCalData(0, 0xFFFF, 0x39, 32, nullptr, &bytes), -1);
        // Another version, no entries, an offset past the block, a cut
        // header, and more than ten entries (only ten looked at).
        std::vector<Entry> eleven(10, {0x1, 0x1, 1, 80});
        std::vector<uint8_t> many = fdr(1, eleven);
        // Claims one entry more than the header has slots for.
        many[1] = 11;
        // These become blocks 1 to 5 in this order. Offset 256 is the first with no byte left in a
        // 256-byte block, and 71 bytes is one short of the 72-byte header.
        const std::vector<std::vector<uint8_t>> bad = {fdr(2, {{0x603, 0x39, 32, 80}}), fdr(1, {}),
                                                       fdr(1, {{0x603, 0x39, 32, 256}}),
                                                       fdr(1, {{0x603, 0x39, 32, 60}}, 71), many};
        // Adding does not judge the contents: all five are held, and their faults come out at
        // lookup.
        for (const auto& b : bad) m.AddFdrDataBlock(b.data(), static_cast<uint32_t>(b.size()));
        for (uint32_t i = 1; i <= 5; ++i) EXPECT_EQ(m.GetCalData(i, 0x603, 0x39, 32, &out, &bytes), -1) << i;
        // The excessive count does not spoil the block: its ten real entries can still be found.
        EXPECT_EQ(m.GetCalData(5, 0x1, 0, 0, &out, &bytes), 0);
        EXPECT_EQ(count("FDRSysCfgManager: Version 0x2 not supported"), 1u);
        EXPECT_EQ(count("module 0's data at 0x100: outside the 256-byte block"), 1u);
        EXPECT_EQ(count("FDR header cut at 71 bytes"), 1u);
    });
}

TEST(FdrSysCfgManager, DumpsShowHeadersAndStayInsideTheBlocks) {
    fwtest::Rig rig;
    rig.run([] {
        // The version 2 block below needs a platform that accepts target 1, or it would not be
        // held and the indices would shift.
        Platform p(86);
        CFDRSysCfgManager m;
        const std::vector<uint8_t> f = fdr(1, {{0x603, 0x39, 32, 80}}, 200);
        const std::vector<uint8_t> s = sysCfg(2, 0, 0, 100), v2 = fdr(2, {}, 120);
        m.AddFdrDataBlock(f.data(), static_cast<uint32_t>(f.size()));
        m.AddSysCfgDataBlock(s.data(), static_cast<uint32_t>(s.size()), 1);
        m.AddFdrDataBlock(v2.data(), static_cast<uint32_t>(v2.size()));
        m.DumpAllBlocks(true);
        EXPECT_EQ(count("Dumping 3 blocks"), 1u);
        // The header dumps: 96 bytes of a version-1 factory block, 71 of a
        // system-configuration block, the whole of any other.
        EXPECT_EQ(count("[96] = {"), 1u);
        EXPECT_EQ(count("[71] = {"), 1u);
        EXPECT_EQ(count("[120] = {"), 1u);
        EXPECT_EQ(count("Type 0: FDR"), 1u);
        EXPECT_EQ(count("Module[0]"), 1u);
        EXPECT_EQ(count("    dataOffset       = 0x50\n"), 1u);
        EXPECT_EQ(count("Type 1: SysCfg"), 1u);
        // The 0xc comes from the platform and target binding; the block itself stores
        // configuration 0.
        EXPECT_EQ(count("    projectVersion   = 0xc(C)\n"), 1u);
        EXPECT_EQ(count("Version 0x2 not supported\n"), 1u);
        // Forgets the header dumps, so the next counts see only the full dump.
        fwtest::gPrinted.clear();
        m.DumpAllBlocks(false);
        EXPECT_EQ(count("[200] = {"), 1u);
        EXPECT_EQ(count("[100] = {"), 1u);
        // A block shorter than its header dump is shown whole, not past its end.
        CFDRSysCfgManager n;
        const std::vector<uint8_t> small = sysCfg(4, 0x39, 32, 40);
        n.AddSysCfgDataBlock(small.data(), static_cast<uint32_t>(small.size()), 0);
        n.DumpAllBlocks(true);
        EXPECT_EQ(count("[40] = {"), 1u);
        fwtest::gPrinted.clear();
        m.SpecialFn(0, 0, 1, 1);
        EXPECT_EQ(count("Block 1 Header dump"), 1u);
        EXPECT_EQ(count("Block 0 Header dump"), 0u);
        // Indices 3 and 9 lie past the three held blocks but within the ten slots, so they give an
        // empty dump; 10 is outside the slots and is rejected as unsupported, printed in hex as a.
        for (unsigned long long i : {3ull, 9ull}) m.SpecialFn(0, 0, 1, i);
        EXPECT_EQ(count("Dumping 0 blocks"), 2u);
        m.SpecialFn(0, 0, 1, 10);
        EXPECT_EQ(count("Unsupported 0 0 1 a"), 1u);
        EXPECT_EQ(count("Number of blocks 3"), 1u);
        m.SpecialFn(0, 0, 0, 0);
        EXPECT_EQ(count("[0] [0] [1] [#]: Dump block at index #"), 2u);
        m.BlockHeaderDump(3);
        EXPECT_EQ(count("BlockHeaderDump: No block 3, total 3"), 1u);
    });
}

}  // namespace
