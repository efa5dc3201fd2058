// The engine's tunables against the engine's register models: the version
// choice, what a load writes and records, what a reload puts back (and what
// it leaves to a reset), the data-stream id, and the manager without
// tunables.
#include "neural/drivers/tests/engine_fixture.h"
#include "neural/power/tunables.h"

namespace neuvar_test {
namespace {

TEST(Tunables, TheEngineVersionChoosesTheTunableVersion) {
    const struct {
        uint32_t id;
        int version;
    } cases[] = {{1, 3},   {4, 3}, {6, 3}, {9, 3}, {16, 3}, {7, 4}, {10, 4}, {11, 6},  {12, 7}, {13, 9},
                 {14, 10}, {0, 0}, {2, 0}, {3, 0}, {5, 0},  {8, 0}, {15, 0}, {17, -1}, {20, -1}};
    for (const auto& c : cases) EXPECT_EQ(TunableManager::TunableVersion(c.id), c.version) << c.id;
    sTunableTable tables[RidezTunableManager::kKinds];
    for (uint32_t v : {1u, 2u, 5u, 8u, 11u}) EXPECT_FALSE(RidezTunableManager::TablesOf(v, tables)) << v;
    ASSERT_TRUE(RidezTunableManager::TablesOf(3, tables));
    const uint32_t counts[] = {42, 2, 15, 47, 320, 528, 528, 528, 25, 105};
    for (uint32_t k = 0; k < RidezTunableManager::kKinds; ++k) EXPECT_EQ(tables[k].count, counts[k]) << k;
    EXPECT_STREQ(tables[9].name, "vektDpePpt_soc_dpe_lee");
    EXPECT_EQ(tables[4].base, 0x26B8EC000ull);
}

TEST(Tunables, ALoadWritesTheTablesAndAReloadRestoresWhatWasRecorded) {
    Engine e;
    uint32_t records = 0, dsidBefore = 0;
    bool fresh = false;
    std::vector<uint32_t> dsid;
    auto& b = e.board;
    e.run([&] {
        TunableManager* m = TunableManager::Create(11, nullptr);  // tunable version 6
        fresh = m->LoadingComplete() && m->HasTunables();
        records = m->Records();
        // the power went: every block back at its reset value
        b.power_tables().poke(0x4014, 0);
        b.wrapper_block().poke(0x40, 0);
        b.control().regs().poke(0x10, 0);
        m->ReloadTunables();
        dsidBefore = ZIV_reg_read32(0x26BC14008ull) & 0xFF;
        m->setDSID(5, 5, 5);
        for (uint64_t r : {0x26BC14008ull, 0x26BC18008ull, 0x26BC20010ull}) ZIV_reg_write32(r, 0);
        ZIV_reg_write32(0x26BC24050ull, 0);
        m->ReloadTunables();
        for (uint64_t r : {0x26BC14008ull, 0x26BC18008ull, 0x26BC20010ull}) dsid.push_back(ZIV_reg_read32(r) & 0xFF);
        dsid.push_back(ZIV_reg_read32(0x26BC24050ull) >> 10 & 0xFF);
        EXPECT_EQ(b.wrapper_block().reg(0x40), 0u);  // table 1 is not recorded
        m->Reset();
        delete m;
    });
    EXPECT_TRUE(fresh);
    EXPECT_EQ(records, 15u + 47u + 310u + 3u * 528u + 25u + 105u);
    EXPECT_EQ(b.power_tables().reg(0x4014), 0x23E1u);
    EXPECT_EQ(b.control().regs().reg(0x10) & 0xFF, 0x10u);
    for (uint32_t off = 0x28; off <= 0x44; off += 4)
        EXPECT_EQ(b.control().regs().reg(off) & 0x8FFFC000u, 0x8FFFC000u) << off;
    EXPECT_EQ(dsidBefore, 1u);
    EXPECT_EQ(dsid, (std::vector<uint32_t>{5, 5, 5, 5}));
    // the reset rewrote table 1 and the wrapper's 64-bit pairs
    EXPECT_EQ(b.wrapper_block().reg(0x40) >> 8 & 0xFF, 0x04u);
    EXPECT_EQ(b.wrapper_block().reg(0x80C) & 0x60000001u, 0x60000001u);
    EXPECT_EQ(b.wrapper_tunables().writes(0x100).size(), 2u);
    EXPECT_EQ(b.wrapper_tunables().writes(0x104).size(), 2u);
}

TEST(Tunables, AnEngineWithoutTunablesOnlyWarns) {
    Engine e;
    bool has = true;
    e.run([&] {
        TunableManager* m = TunableManager::Create(20, nullptr);
        has = m->HasTunables();
        EXPECT_STREQ(m->Name(), "dummy");
        m->ReloadTunables();
        delete m;
    });
    EXPECT_FALSE(has);
    EXPECT_NE(fwtest::gPrinted.find("Current VEKT doens't have tunables!"), std::string::npos);
    EXPECT_EQ(e.board.power_tables().reg(0x4014), 0u);
}

}  // namespace
}  // namespace neuvar_test
