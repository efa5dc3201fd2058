// The shadow register configuration: the layout's invariants, the default
// image, table ports and copy-on-write, pipe-select capture and the writes
// that must touch nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/debug/bundle.h"

namespace camtest {
namespace {

using namespace ispreg;

TEST(RegLayout, PackedLayoutCopyItemsAndSegmentsCoverEveryRegisterOnce) {
    uint32_t registers = 0, items = 0, segmentBytes = 0;
    for (const sPart& p : kParts) registers += (p.last - p.first) / 4 + 1;
    for (uint32_t s = 0; s < kPartGroups; ++s) items += kCopyItemsOfSection[s].count;
    for (const sSegment& g : kSegments) segmentBytes += g.last - g.first + 4;
    EXPECT_EQ(registers * 4, kPackedBytes);
    EXPECT_EQ(items, 211u);
    EXPECT_EQ(segmentBytes, kPackedBytes);
    EXPECT_EQ(PackedOffsetOf(0x000000), 0u);
    EXPECT_EQ(PackedOffsetOf(0x35094C + 4), kPackedBytes - 4);  // the last register of the space
    EXPECT_EQ(PackedOffsetOf(0x2E1040), kNoPosition);
    // Keep flags by register: kept in blocks 46-53 but for the listed ones.
    auto keep = [](uint32_t r) {
        for (const sSegment& g : kSegments)
            if (r >= g.first && r <= g.last) return g.keep;
        return false;
    };
    EXPECT_FALSE(keep(0x2E0030));
    EXPECT_TRUE(keep(0x2E0040));
    EXPECT_FALSE(keep(0x310500));
    EXPECT_TRUE(keep(0x310F00));
    EXPECT_FALSE(keep(0x1A0000));
    EXPECT_EQ(kCopyItemsOfSection[31].count, 16u);
    EXPECT_EQ(kCopyItemsOfSection[47].count, 4u);
}

// Every range of the layout tables lies, aligned, inside a part of its own
// section; the packed offsets follow the parts in register order.
TEST(RegLayout, EveryListedRangeLiesInsideItsSectionsParts) {
    auto inSection = [](uint32_t first, uint32_t last, uint32_t section) {
        const sPart* p = PartOf(first);
        return (first & 3) == 0 && (last & 3) == 0 && first <= last && p && p == PartOf(last) && p->section == section;
    };
    uint32_t bad = 0, parts = 0, tables = 0;
    for (uint32_t s = 0; s < kSections; ++s) {
        const sSection& d = kSectionTable[s];
        bad += d.partBegin != parts;
        parts += d.partCount;
        tables += d.tableCount;
        for (uint32_t i = d.partBegin; i < d.partBegin + d.partCount; ++i) bad += kParts[i].section != s;
        for (uint32_t t = d.tableBegin; t < d.tableBegin + d.tableCount; ++t)
            bad += kTableList[t].section != s || !inSection(kTableList[t].port, kTableList[t].port + 4, s);
        const std::pair<const sRange*, sSpan> lists[] = {{kCopyItems, kCopyItemsOfSection[s]},
                                                         {kResults, kResultsOfSection[s]}};
        for (const auto& [ranges, span] : lists)
            for (uint32_t i = 0; i < span.count; ++i)
                bad += !inSection(ranges[span.begin + i].first, ranges[span.begin + i].last, s);
    }
    for (const sSegment& g : kSegments) bad += !inSection(g.first, g.last, g.section);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(parts, kPartCount);  // every part in exactly one section, in order
    EXPECT_EQ(tables, kTables);
    // Packed offsets: the running sum of the parts below.
    std::vector<const sPart*> sorted;
    for (const sPart& p : kParts) sorted.push_back(&p);
    std::sort(sorted.begin(), sorted.end(), [](const sPart* a, const sPart* b) { return a->first < b->first; });
    uint32_t at = 0, wrong = 0;
    for (const sPart* p : sorted) {
        wrong += p->packed != at;
        at += p->last - p->first + 4;
    }
    EXPECT_EQ(wrong, 0u);
}

// The firmware's table list and the table ports' own agree on every table.
TEST(RegLayout, TablesMatchTheHardwarePorts) {
    Camera c;
    uint32_t differ = 0;
    for (uint32_t t = 0; t < kTables; ++t)
        differ += kTableList[t].entries != c.board.table_ports().entries(t) ||
                  kTableList[t].components != c.board.table_ports().components(t);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(CPIODMA::GenPIOTableWriteMaximumSize(129), (2048u + 1 + 2) * 4);
}

TEST(RegConfig, TheDefaultImageIsBankZeroWithTheDefaultsApplied) {
    Engine e;
    e.board.isp().poke(0x008, 0xABCD);  // default {0x8, 0xFF01, 0x1}
    e.board.isp().poke(0x2E0100, 0x12345678);
    e.board.table_ports().set_entry(0, 127, 0, 5, 0xCAFE);  // table 127 at 0x2E0034
    uint32_t v8 = 0, vDma = 0, entry = 0, printedPack = 0;
    e.run([&] {
        CIspHWRegConfig* d = CIspHWRegConfig::pDefaultHWRegValue;
        d->ReadRegValue(0x008, v8);
        d->ReadRegValue(0x2E0100, vDma);
        uint32_t t[8] = {};
        d->AccessTable(127, t, 8, 0, 0, false);
        entry = t[5];
        printedPack = static_cast<uint32_t>(Camera::count("packRegCount[4] vs unpackRegCount[0]"));
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(v8, (0xABCDu & ~0xFF01u) | 1u);
    EXPECT_EQ(vDma, 0x12345678u);
    EXPECT_EQ(entry, 0xCAFEu);
    EXPECT_EQ(printedPack, 1u);
    EXPECT_EQ(Camera::count("use all pack!"), 1u);
}

TEST(RegConfig, TablesAreSharedUntilWrittenAndPortsBehaveAsHardware) {
    Engine e;
    uint32_t other = 0, mine = 0, versionsDiffer = 0, keptVersion = 0, wrapped = 0, port = 0, image = 0;
    uint32_t allComps[3] = {};
    e.run([&] {
        auto* a = Engine::image("A");
        auto* b = Engine::image("B");
        const uint32_t shared = a->TableState(127).buffer == b->TableState(127).buffer;
        EXPECT_EQ(shared, 1u);                    // both copied the default image's buffer
        a->WriteRegValue(0x2E0034, 0x10000 | 3);  // index 3
        a->WriteRegValue(0x2E0038, 0x77);
        versionsDiffer = a->TableState(127).version != b->TableState(127).version;
        const uint32_t v = a->TableState(127).version;
        a->WriteRegValue(0x2E0038, 0x78);  // in place now, at the next index
        keptVersion = a->TableState(127).version == v;
        uint32_t t[5] = {};
        a->AccessTable(127, t, 5, 0, 0, false);
        mine = t[3] << 8 | t[4];
        b->AccessTable(127, t, 5, 0, 0, false);
        other = t[3];
        // entries + 1 writes wrap onto entry 0
        a->WriteRegValue(0x2E0034, 0);
        for (uint32_t i = 0; i <= 2048; ++i) a->WriteRegValue(0x2E0038, i + 1);
        a->AccessTable(127, t, 1, 0, 0, false);
        wrapped = t[0];
        a->WriteRegValue(0x2E0034, 5 | 1u << 16 | 2u << 24);
        a->ReadRegValue(0x2E0034, port);
        image = a->ReadRawReg(0x2E0034);  // the image's port word is the sync word, not the write
        // select 0 on a three-component table writes every component
        a->WriteRegValue(0x2404F4, 0);
        a->WriteRegValue(0x2404F8, 0x99);
        for (uint32_t c = 1; c <= 3; ++c) {
            a->AccessTable(102, t, 1, 0, c, false);
            allComps[c - 1] = t[0];
        }
        delete a;
        delete b;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(versionsDiffer, 1u);
    EXPECT_EQ(keptVersion, 1u);
    EXPECT_EQ(mine, 0x7778u);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(wrapped, 2049u);
    EXPECT_EQ(port, 5u | 1u << 16 | 2u << 24);
    EXPECT_EQ(image, 0x10000u);
    EXPECT_EQ(allComps[0], 0x99u);
    EXPECT_EQ(allComps[1], 0x99u);
    EXPECT_EQ(allComps[2], 0x99u);
}

TEST(RegConfig, PipeSelectsSectionLookupAndSettingsLoad) {
    Engine e;
    uint32_t s5a = 0, s5b = 0, later = 0, sectionOf45 = 0, gap = 0, checked = 0, mismatch = 1;
    e.run([&] {
        auto* a = Engine::image("A");
        a->WriteRegValue(0x1003C, 0x11);
        s5a = a->PipeSelShadow(5);
        a->WriteRegValue(0x6F0, 0x22);
        s5b = a->PipeSelShadow(5);
        const uint32_t pairs[] = {0x2E0100, 1, 0x2E0100, 2};
        a->LoadRegisterSettings(pairs, 16);
        a->ReadRegValue(0x2E0100, later);
        sectionOf45 = a->GetSectionIdFromOffset(0x2E0034);
        gap = a->GetSectionIdFromOffset(0x000E00);
        checked = a->CheckRegValue(0x2E0034, 0x10000 | 7);
        mismatch = a->CheckRegValue(0x2E0100, 3);
        delete a;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(s5a, 0x11u);
    EXPECT_EQ(s5b, 0x22u);
    EXPECT_EQ(later, 2u);
    EXPECT_EQ(sectionOf45, 45u);
    EXPECT_EQ(gap, 0xFFFFFFFFu);
    EXPECT_EQ(checked, 1u);
    EXPECT_EQ(mismatch, 0u);
    EXPECT_EQ(Camera::count("offset 0x2e0100 : curValue 0x2 inputValue 0x3"), 1u);
}

TEST(RegConfig, WritesOutsideTheLayoutOrPastATableTouchNothing) {
    Engine e;
    uint32_t outside = 1, sameAsDefault = 0, neighbour = 0, clamp = 0, nextComponent = 0;
    e.run([&] {
        auto* a = Engine::image("A");
        auto* light = new CIspHWRegConfigRidez("L", nullptr, 0, 0, true);
        a->WriteRegValue(0x2E1040, 0xDEAD);  // between two parts
        a->WriteRegValue(0x37FFFC, 0xDEAD);
        a->WriteRegValue(0x2E0042, 0xDEAD);  // not a register boundary
        light->WriteRegValue(0x2E0100, 0xDEAD);
        a->ReadRegValue(0x2E1040, outside);
        sameAsDefault = a->CmpSectionFrom(*CIspHWRegConfig::pDefaultHWRegValue, 47, true);
        std::vector<uint32_t> big(300, 0x55);
        // Table 62 (257 entries) is followed in its buffer by table memory of no one else.
        clamp = a->AccessTable(62, big.data(), 300, 0, 0, true);
        const uint32_t* data = a->TableState(62).data;
        neighbour = data[257];  // the 4 bytes after the table: untouched
        std::vector<uint32_t> c33(33 * 4 + 10, 0x66);
        a->AccessTable(63, c33.data(), 40, 0, 1, true);  // 33 entries x 4
        std::vector<uint32_t> back(33);
        a->AccessTable(63, back.data(), 33, 0, 2, false);
        nextComponent = back[0];
        delete light;
        delete a;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(sameAsDefault, 1u);
    EXPECT_EQ(clamp, 257u);
    EXPECT_EQ(neighbour, 0u);
    EXPECT_EQ(nextComponent, 0u);
}

// The table-port self-test of a bank view: a clean bank says nothing, a
// stuck entry is reported in both passes, and the bank's tables are to be
// reloaded after it (their content is the pattern).
TEST(RegConfig, TablePortSelfTestReportsWhatTheTablesDoNotKeep) {
    Engine e;
    bool renewed = false, imageSilent = false;
    size_t clean = 0;
    e.run([&] {
        CIspHWRegConfigRidez* b = Engine::bank(0);
        const uint32_t before = b->TableState(127).version;
        b->CheckTableInfo();
        clean = Camera::count("table ") + Camera::count("Extra :");
        renewed = b->TableState(127).version != before;
        e.board.table_ports().stick(0, 127, 0, 5, 0x33);
        b->CheckTableInfo();
        CIspHWRegConfigRidez* image = Engine::image("A");
        const size_t lines = Camera::count("table ");
        image->CheckTableInfo();
        imageSilent = Camera::count("table ") == lines;
        delete image;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(clean, 0u);
    EXPECT_TRUE(renewed);
    EXPECT_EQ(Camera::count("table 127 comp 0 item 5 (0x33 0x19)"), 2u);  // 5 x 5 = 25
    EXPECT_TRUE(imageSilent);
}

// The dump: the first register block and every table, tagged with its
// shape, in the bundle's "RidezConfig" directory.
TEST(RegConfig, DumpConfigWritesTheBankAndEveryTable) {
    Engine e;
    uint32_t bankWord = 0, tableWord = 0, tags[5] = {}, files = 0;
    std::string dir;
    e.run([&] {
        CIspHWRegConfigRidez* image = Engine::image("A");
        image->WriteRegValue(0x2E0034, 0x10000 | 3);
        image->WriteRegValue(0x2E0038, 0x77);
        image->WriteRawReg(0, 0x100, 0xABCD);
        uint64_t data = 0x10000;
        for (uint32_t t = 0; t < kTables; ++t) data += kTableList[t].bytes();
        CBundle bundle(6, 140, static_cast<unsigned>(data), "PipeDump", 8);
        image->DumpConfig(&bundle);
        const uint8_t* m = bundle.Memory();
        sBundleHeader h;
        std::memcpy(&h, m, sizeof h);
        files = h.files;
        sBundleDir d;
        std::memcpy(&d, m + h.dirTableOffset, sizeof d);
        dir.assign(d.name, d.nameLength);
        for (uint32_t f = 0; f < h.files; ++f) {
            sBundleFile file;
            std::memcpy(&file, m + h.fileTableOffset + f * sizeof file, sizeof file);
            const std::string name(file.name, file.nameLength);
            if (name == "Bank") std::memcpy(&bankWord, m + file.dataOffset + 0x100, 4);
            if (name == "Table_127") {
                std::memcpy(&tableWord, m + file.dataOffset + 3 * 4, 4);
                std::memcpy(tags, file.tags, sizeof tags);
            }
        }
        delete image;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(dir, "RidezConfig");
    EXPECT_EQ(files, 1u + kTables);
    EXPECT_EQ(bankWord, 0xABCDu);
    EXPECT_EQ(tableWord, 0x77u);
    EXPECT_EQ(tags[0], 127u);
    EXPECT_EQ(tags[1], kTableList[127].components);
    EXPECT_EQ(tags[2], kTableList[127].entries);
    EXPECT_EQ(tags[3], kTableList[127].port);
    EXPECT_EQ(tags[4], kTableList[127].readBack ? 1u : 0u);
}

// A compander's stream id is cleared only when it is the one asked; the
// control register's other bits stay.
TEST(RegConfig, CompanderStreamIdResetClearsOnlyItsOwnStream) {
    Engine e;
    std::vector<uint32_t> got;
    e.run([&] {
        CIspHWRegConfigRidez* b = Engine::bank(0);
        for (uint32_t index : {0u, 13u}) {
            const uint32_t reg = CISPLogicalDMAManagerRidez::InfoOf(CIspHWRegConfigRidez::CmpnDmaId(index))->block;
            b->WriteRawReg(0, reg, 0x00120701);  // stream 7, other bits set
            b->cmpnDmaDsidReset(index, 0, 9);    // another stream: kept
            got.push_back(b->ReadRawReg(reg));
            b->cmpnDmaDsidReset(index, 0, 7);
            got.push_back(b->ReadRawReg(reg));
        }
        b->cmpnDmaDsidReset(24, 0, 7);  // no such compander: nothing
        b->cmpnDmaDsidReset(23, 0, 7);  // a channel the table does not lay out: nothing
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(CIspHWRegConfigRidez::CmpnDmaId(0), 155u);
    EXPECT_EQ(CIspHWRegConfigRidez::CmpnDmaId(13), 135u);
    EXPECT_EQ(CIspHWRegConfigRidez::CmpnDmaId(23), 172u);
    EXPECT_EQ(got, (std::vector<uint32_t>{0x00120701, 0x00120001, 0x00120701, 0x00120001}));
}

}  // namespace
}  // namespace camtest
