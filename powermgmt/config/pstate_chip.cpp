// The chip's PM core: four domains, the 22 agents and their thresholds, the
// state driver, the request registers and the "PM" property ids.
#include "powermgmt/config/pstate_chip.h"

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/perf/chip_drivers.h"
#include "powermgmt/pstate/pm_core.h"
#include "powermgmt/pstate/pm_props.h"
#include "powermgmt/pstate/state_driver.h"

namespace {

// Builds the static tables behind config.core and publishes them with one pointer at the end of
// pm_chip_fill_pstate. The tables refer to each other by array position: an agent's index selects
// its counter block, histograms, thresholds and mask bit, and a domain's index selects its bank
// and completion line. The agent table is written first, because each entry is replaced whole and
// the later steps add pointers, thresholds and interrupt lines to it. Everything lives in
// file-scope storage, so the pointers handed out stay valid after the filling function returns.
enum : uint8_t { kDcs = 0, kFabric = 1, kDram = 2, kIspClock = 3, kDomains = 4 };
constexpr uint8_t N = kPmNoDomain;
// A zeroed agent would name EHUB node 0, which is a real node (the telemetry table's kBat), so
// "none" needs a value of its own.
constexpr uint8_t kNoNode = 0xFF;

// Levels' clocks (MHz) and the encodings the banks take.
pm_domain g_domains[kDomains] = {
    {"DCS",
     {"LOW", "MID", "HIGH"},
     {400, 800, 1600},
     kPstateDomainLevels[kDcs],
     kFabric,
     {0, 0, 1},
     0,
     {0x1, 0x4, 0x9},
     kPstateStatusOffset,
     kPstateRequestOffset,
     kPstateCompletionLine[0],
     0,
     0,
     {0, 2000, 6000},
     {0, 2000, 6000},
     {0, 3000, 9000},
     {},
     {},
     {},
     {},
     0},
    {"AFR",
     {"LOW", "MID", "HIGH"},
     {300, 600, 1000},
     kPstateDomainLevels[kFabric],
     N,
     {},
     1,
     {0x2, 0x5, 0xA},
     kPstateStatusOffset,
     kPstateRequestOffset,
     kPstateCompletionLine[1],
     0,
     0,
     {},
     {},
     {},
     {},
     {},
     {},
     {},
     0},
    {"DRAM",
     {"SLOW", "FAST"},
     {800, 2133},
     kPstateDomainLevels[kDram],
     N,
     {},
     2,
     {0x3, 0xC},
     kPstateStatusOffset,
     kPstateRequestOffset,
     kPstateCompletionLine[2],
     1,
     0,
     {},
     {},
     {},
     {},
     {},
     {},
     {},
     0},
    {"ISPF",
     {"LOW", "MID", "HIGH"},
     {300, 480, 600},
     kPstateDomainLevels[kIspClock],
     N,
     {},
     3,
     {0x1, 0x2, 0x3},
     kPstateStatusOffset,
     kPstateRequestOffset,
     kPstateCompletionLine[3],
     0,
     0,
     {},
     {},
     {},
     {},
     {},
     {},
     {},
     0},
};

// Starts from a zeroed agent, so thresholds, the device pointer, the interrupt line and the
// histograms not passed here begin as 0 or null for the later fill steps. The first domain is DCS
// for every agent; domain2 names a second one, or N for none.
pm_agent make_agent(const char* name, uint8_t type, uint8_t flags, uint8_t domain2, char letter, uint8_t ktr,
                    pm_hist* rd, pm_hist* wr, pm_hist* dcs) {
    pm_agent agent{};
    agent.name = name;
    agent.type = type;
    agent.flags = flags;
    agent.domain = kDcs;
    agent.domain2 = domain2;
    agent.letter = letter;
    agent.ktr_index = ktr;
    agent.ehub_node = kNoNode;
    agent.hists[PM_HIST_READ] = rd;
    agent.hists[PM_HIST_WRITE] = wr;
    agent.hists[PM_HIST_DCS] = dcs;
    return agent;
}

// PM_AGENT_STALL_IRQ does double duty here: fill_thresholds gives stall and fill thresholds just
// to agents that carry it, which are CPU, ECPU and PCPU.
constexpr uint8_t C = PM_AGENT_COUNTERS, RT = PM_AGENT_RT | PM_AGENT_COUNTERS,
                  CPU = PM_AGENT_COUNTERS | PM_AGENT_STALL_IRQ | PM_AGENT_BOOST;

// Indexed in step with g_counters and kPerfAgentBlocks: entry a of each belongs to the same agent.
pm_agent g_agents[kPerfAgentCount];
pm_perf_summing g_counters[kPerfAgentCount];

// Every agent sums its instances' counters (perf_chip.h).
void fill_counters() {
    for (uint32_t a = 0; a < kPerfAgentCount; ++a) {
        const perf_agent_block& block = kPerfAgentBlocks[a];
        pm_perf_summing& c = g_counters[a];
        c = {};
        c.base.dev.methods = pm_perf_summing_methods;
        // The window spans all instances of the block, since the instances lie
        // kPerfAgentInstanceBytes apart and the stride below steps through them.
        c.base.dev.rdi = {kPerfBlockBase + block.offset, block.instances * kPerfAgentInstanceBytes, 0};
        // Counters are consecutive 32-bit words within an instance: counter 3 sits at byte offset
        // 12.
        for (uint32_t i = 0; i < kPerfAgentCounterCount; ++i) c.base.offsets[i] = 4 * i;
        c.instances = block.instances;
        c.stride = kPerfAgentInstanceBytes;
        // Needs the agent entry to be in place already; writing the entry afterwards would put the
        // pointer back to null.
        g_agents[a].device = &c.base.dev;
    }
}

// Histograms beyond the static table, in the groups left free.
constexpr uint32_t power(uint32_t g) { return pm_hist_desc_make(g, 10, 2, 2); }                   // mW, 10 x 200
// After the group come bucket count, width and a power of ten: 10, 1, 2 means ten buckets of 1 x
// 10^2 = 100 MHz.
constexpr uint32_t stall(uint32_t g) { return pm_hist_desc_make(g, 10, 1, 2); }                   // MHz, 10 x 100
constexpr uint32_t clk(uint32_t g) { return pm_hist_desc_make(g, 10, 3, 2); }                     // MHz, 10 x 300
constexpr uint32_t share(uint32_t g) { return pm_hist_desc_make(g, 10, 10); }                     // %, 10 x 10
constexpr uint32_t fill(uint32_t g) { return pm_hist_desc_make(g, 10, 5, 1); }                    // MHz, 10 x 50
constexpr uint32_t rt(uint32_t g) { return pm_hist_desc_make(g, 10, 1, 3, 0, 0, false, false); }  // MB/s, counts

constexpr const char* kMw = "mW";
constexpr const char* kMhz = "MHz";
constexpr const char* kPct = "%";

// The order must match power_agents in fill_histograms, which pairs the two by position.
pm_hist g_power[6] = {
    {"ECPU", kMw, power(68)}, {"PCPU", kMw, power(69)}, {"VEKT", kMw, power(70)},
    {"ISP", kMw, power(71)},  {"VDEC", kMw, power(72)}, {"MSR", kMw, power(78)},
};
// Per agent with them: stall frequency, active clock, stall share. The
// ISP's clock is the static table's "ISP" (MHz above 300).
pm_hist g_ecpu_clk{"ECPU CLK", kMhz, clk(93)}, g_pcpu_clk{"PCPU CLK", kMhz, clk(96)},
    g_gpu_clk{"GPU CLK", kMhz, clk(117)};
// Rows run ECPU, PCPU, GPU, ISP, as in g_clocks, g_fill and stall_agents; one index walks all
// four, so a reordering has to touch them together. Column 0 is the stall frequency, column 1 the
// stall share.
pm_hist g_stall[4][2] = {
    {{"ECPU STALL", kMhz, stall(92)}, {"ECPU", kPct, share(94)}},
    {{"PCPU STALL", kMhz, stall(95)}, {"PCPU", kPct, share(97)}},
    {{"GPU STALL", kMhz, stall(116)}, {"GPU", kPct, share(118)}},
    {{"ISP STALL", kMhz, stall(122)}, {"ISP", kPct, share(124)}},
};
pm_hist* const g_clocks[4] = {&g_ecpu_clk, &g_pcpu_clk, &g_gpu_clk, &pm_hist_isp_mhz};
// Memory fill rates ("L2C"); the GPU's and ISP's read miss share and read
// fill rate (the clusters' are the static "L1C" ones).
pm_hist g_fill[4] = {
    {"ECPU L2C", kMhz, fill(98)},
    {"PCPU L2C", kMhz, fill(99)},
    {"GPU L2C", kMhz, fill(121)},
    {"ISP L2C", kMhz, fill(127)},
};
// Row 0 is the GPU and row 1 the ISP; column 0 is the miss share and column 1 the fill rate,
// although both carry the same name.
pm_hist g_l1c[2][2] = {
    {{"GPU L1C", kPct, share(119)}, {"GPU L1C", kMhz, fill(120)}},
    {{"ISP L1C", kPct, share(125)}, {"ISP L1C", kMhz, fill(126)}},
};
// Real-time bandwidth slots of the agents that may own them, two each.
pm_hist g_rt[6][kPmRtSlotsPerAgent] = {
    {{"ISP 0", "MB/s", rt(104)}, {"ISP 1", "MB/s", rt(105)}},
    {{"DISP0 0", "MB/s", rt(106)}, {"DISP0 1", "MB/s", rt(107)}},
    {{"DISPX 0", "MB/s", rt(108)}, {"DISPX 1", "MB/s", rt(109)}},
    {{"DISP0X 0", "MB/s", rt(110)}, {"DISP0X 1", "MB/s", rt(111)}},
    {{"VENC 0", "MB/s", rt(112)}, {"VENC 1", "MB/s", rt(113)}},
    {{"VDEC 0", "MB/s", rt(114)}, {"VDEC 1", "MB/s", rt(115)}},
};

// Positions in g_agents, so the order must equal that of the put calls in fill_agents. kVdec is 9
// because VDEC is the tenth entry. The nine agents after VEKT need no name here.
enum : uint8_t { kCpu, kEcpu, kPcpu, kGpu, kIsp, kDisp0, kDispx, kDisp0x, kVenc, kVdec, kJpeg, kMsr, kVekt };

// Hangs the optional histograms on agents that already exist. Each short agent list pairs by
// position with a histogram array; an agent left out of a list keeps the null from make_agent.
void fill_histograms() {
    const uint8_t power_agents[6] = {kEcpu, kPcpu, kVekt, kIsp, kVdec, kMsr};
    for (uint32_t i = 0; i < 6; ++i) g_agents[power_agents[i]].hists[PM_HIST_POWER] = &g_power[i];
    const uint8_t stall_agents[4] = {kEcpu, kPcpu, kGpu, kIsp};
    for (uint32_t i = 0; i < 4; ++i) {
        pm_agent& agent = g_agents[stall_agents[i]];
        agent.hists[PM_HIST_STALL_FREQ] = &g_stall[i][0];
        agent.hists[PM_HIST_CLOCK] = g_clocks[i];
        agent.hists[PM_HIST_STALL_RATIO] = &g_stall[i][1];
        agent.hists[PM_HIST_FILL] = &g_fill[i];
    }
    g_agents[kEcpu].hists[PM_HIST_MISS_READ] = &pm_hist_ecpu_l1c_pct;
    g_agents[kEcpu].hists[PM_HIST_FILL_READ] = &pm_hist_ecpu_l1c_mhz;
    g_agents[kPcpu].hists[PM_HIST_MISS_READ] = &pm_hist_pcpu_l1c_pct;
    g_agents[kPcpu].hists[PM_HIST_FILL_READ] = &pm_hist_pcpu_l1c_mhz;
    for (uint32_t i = 0; i < 2; ++i) {
        pm_agent& agent = g_agents[i ? kIsp : kGpu];
        agent.hists[PM_HIST_MISS_READ] = &g_l1c[i][0];
        agent.hists[PM_HIST_FILL_READ] = &g_l1c[i][1];
    }
    // The memory-controller share ("MC") is the agents' miss ratio.
    struct Mc {
        uint8_t agent;
        pm_hist* hist;
    };
    // Pairs are spelled out because these histograms are separate objects with no array to index.
    const Mc mc[] = {{kEcpu, &pm_hist_ecpu_mc}, {kPcpu, &pm_hist_pcpu_mc},  {kGpu, &pm_hist_gpu_mc},
                     {kIsp, &pm_hist_isp_mc},   {kDisp0, &pm_hist_disp_mc}, {kVenc, &pm_hist_venc_mc},
                     {kVdec, &pm_hist_vdec_mc}, {kMsr, &pm_hist_msr_mc},    {kVekt, &pm_hist_vekt_mc}};
    for (const Mc& m : mc) g_agents[m.agent].hists[PM_HIST_MISS] = m.hist;
    // These are exactly the agents given the RT flags in fill_agents, in the row order of g_rt.
    const uint8_t rt_agents[6] = {kIsp, kDisp0, kDispx, kDisp0x, kVenc, kVdec};
    for (uint32_t i = 0; i < 6; ++i)
        for (uint32_t k = 0; k < kPmRtSlotsPerAgent; ++k) g_agents[rt_agents[i]].rt_hists[k] = &g_rt[i][k];
}

// The agents named like EHUB nodes account their energy there.
void fill_ehub_nodes() {
    struct Node {
        uint8_t agent, node;
    };
    // The numbers index the EHUB node table, as the enum in telemetry_chip.cpp does (ECPU 6, PCPU
    // 7, GPU 12). Agents not listed keep kNoNode.
    const Node nodes[] = {{kEcpu, 6}, {kPcpu, 7}, {kGpu, 12}, {kVekt, 13}, {kIsp, 14}, {kVdec, 16}, {kMsr, 17}};
    for (const Node& n : nodes) g_agents[n.agent].ehub_node = n.node;
}

// Writes the entries in index order, then runs the steps that modify them.
void fill_agents() {
    // One agent at a time: the whole table as a local (about 25 KiB) overran
    // the PM thread's 8 KiB stack.
    uint32_t a = 0;
    // The id follows from the position: CPU gets 0x10, ISP 0x14 and the last agent, index 21, gets
    // 0x25. There is no bounds check, so the number of put calls must equal kPerfAgentCount.
    // Inserting an agent in the middle shifts the ids, the enum positions and the literal indexes
    // used further down.
    auto put = [&a](const pm_agent& agent) {
        g_agents[a] = agent;
        g_agents[a].id = uint16_t(0x10 + a);
        ++a;
    };
    // The sixth argument, the ktr index, equals the agent's position in every call.
    put(make_agent("CPU", 1, CPU, kFabric, 'C', 0, nullptr, nullptr, nullptr));
    put(make_agent("ECPU", 1, CPU, kFabric, 'E', 1, &pm_hist_ecpu_rd, &pm_hist_ecpu_wr, &pm_hist_ecpu_dcs));
    put(make_agent("PCPU", 1, CPU, kFabric, 'P', 2, &pm_hist_pcpu_rd, &pm_hist_pcpu_wr, &pm_hist_pcpu_dcs));
    put(make_agent("GPU", 2, C, kFabric, 'G', 3, &pm_hist_gpu_rd, &pm_hist_gpu_wr, &pm_hist_gpu_dcs));
    put(make_agent("ISP", 3, RT, kIspClock, 'I', 4, &pm_hist_isp_rd, &pm_hist_isp_wr, &pm_hist_isp_dcs));
    put(make_agent("DISP0", 4, RT, N, 'D', 5, &pm_hist_disp_rd, &pm_hist_disp_wr, &pm_hist_disp_dcs));
    put(make_agent("DISPX", 4, RT, N, 'X', 6, &pm_hist_dispx_rd, &pm_hist_dispx_wr, nullptr));
    put(make_agent("DISP0X", 4, RT, N, 'Y', 7, nullptr, nullptr, nullptr));
    put(make_agent("VENC", 5, RT, N, 'V', 8, &pm_hist_venc_rd, &pm_hist_venc_wr, &pm_hist_venc_dcs));
    put(make_agent("VDEC", 5, RT, N, 'W', 9, &pm_hist_vdec_rd, &pm_hist_vdec_wr, &pm_hist_vdec_dcs));
    put(make_agent("JPEG", 5, C, N, 'J', 10, &pm_hist_jpeg_rd, &pm_hist_jpeg_wr, nullptr));
    put(make_agent("MSR", 5, C, N, 'M', 11, &pm_hist_msr_rd, &pm_hist_msr_wr, &pm_hist_msr_dcs));
    put(make_agent("VEKT", 5, C, N, 'N', 12, &pm_hist_vekt_rd, &pm_hist_vekt_wr, &pm_hist_vekt_dcs));
    put(make_agent("PCIE", 5, C, N, 'Q', 13, nullptr, nullptr, nullptr));
    put(make_agent("SBR", 5, C, N, 'S', 14, nullptr, nullptr, nullptr));
    put(make_agent("VINTOR", 5, C, N, 'T', 15, nullptr, nullptr, nullptr));
    put(make_agent("KVT0", 5, C, N, 'K', 16, &pm_hist_kvt0_rd, &pm_hist_kvt0_wr, nullptr));
    put(make_agent("KVT1", 5, C, N, 'L', 17, &pm_hist_kvt1_rd, &pm_hist_kvt1_wr, nullptr));
    put(make_agent("KVT01", 5, C, N, 'U', 18, nullptr, nullptr, nullptr));
    put(make_agent("NRO0", 5, C, N, 'O', 19, &pm_hist_nro_rd, &pm_hist_nro_wr, nullptr));
    put(make_agent("NRO1", 5, C, N, 'R', 20, nullptr, nullptr, nullptr));
    put(make_agent("NRO01", 5, C, N, 'Z', 21, nullptr, nullptr, nullptr));
    fill_counters();
    fill_histograms();
    fill_ehub_nodes();
    g_agents[kEcpu].bw_irq_line = kAgentStallLine[0];
    g_agents[kPcpu].bw_irq_line = kAgentStallLine[1];
}

// Bandwidth hysteresis on the DCS domain (MB/s): up past the level's up
// level after 2 samples, down below its down level after 4.
// The top level's up level: no value passes it (all ones would read as
// "no such property").
constexpr uint32_t kNeverUp = 0x7FFFFFFF;

// Must follow fill_agents, since it reads the agents' flags and a rewritten entry would lose its
// thresholds.
void fill_thresholds() {
    // Up and down levels overlap so that a steady load does not flip between levels. From LOW,
    // 4500 MB/s leads to MID; falling to 3500 stays there, because MID is left downwards below
    // 3000. The lowest level's down level is 0, which no bandwidth is below.
    constexpr pm_threshold kBw[3] = {
        {4000, 2, 0, 4, 1, PM_DIR_HOLD, 0},
        {12000, 2, 3000, 4, 1, PM_DIR_HOLD, 0},
        {kNeverUp, 2, 10000, 4, 1, PM_DIR_HOLD, 0},
    };
    // One sample is enough to go up but eight are needed to come down, so a stall is answered
    // quickly and the clock released slowly.
    constexpr pm_threshold kStall[3] = {
        {300, 1, 0, 8, 1, PM_DIR_HOLD, 0},
        {600, 1, 200, 8, 1, PM_DIR_HOLD, 0},
        {kNeverUp, 1, 500, 8, 1, PM_DIR_HOLD, 0},
    };
    // The clusters' memory fill rate (MHz of 64-byte lines) on the fabric.
    constexpr pm_threshold kFill[3] = {
        {100, 2, 0, 4, 1, PM_DIR_HOLD, 0},
        {250, 2, 60, 4, 1, PM_DIR_HOLD, 0},
        {kNeverUp, 2, 200, 4, 1, PM_DIR_HOLD, 0},
    };
    for (pm_agent& agent : g_agents) {
        // The middle index selects the agent's domain: 0 is DCS, 1 is domain2.
        for (uint32_t l = 0; l < 3; ++l) agent.thresholds[PM_METRIC_BW][0][l] = kBw[l];
        if (!(agent.flags & PM_AGENT_STALL_IRQ)) continue;
        for (uint32_t l = 0; l < 3; ++l) {
            // Slot 1 is the fabric here, because the agents that get this far all have kFabric as
            // domain2.
            agent.thresholds[PM_METRIC_STALL][1][l] = kStall[l];
            // At 64 bytes a line, 100 MHz is 6400 MB/s and 250 MHz is 16000 MB/s.
            agent.thresholds[PM_METRIC_FILL][1][l] = kFill[l];
        }
    }
    // The domain gets its own copy of the bandwidth set, separate from the agents' copies.
    for (uint32_t l = 0; l < 3; ++l) g_domains[kDcs].dcs_bw[l] = kBw[l];
}

void fill_domain_histograms() {
    // Each range has room for four domains: a fifth would put its perf-drivers group at 84 + 4 =
    // 88, the first residency group.
    constexpr uint32_t kPerfDriversGroup = 84, kResidencyGroup = 88;
    static const char* const channels[kDomains] = {"DCS", "AFR", "DRAM", "ISPF"};
    // Literal g_agents positions; the DCS row is CPU, GPU, ISP, DISP0 and VEKT.
    static const uint8_t agents[kDomains][5] = {{0, 3, 4, 5, 12}, {1, 2, 3}, {}, {4}};
    // Must match the entries written in each row above: short rows are padded with 0, which is a
    // valid index (CPU), so the padding cannot mark the end.
    static const uint8_t counts[kDomains] = {5, 3, 0, 1};
    for (uint32_t d = 0; d < kDomains; ++d) {
        pm_domain& domain = g_domains[d];
        domain.hist_agent_count = counts[d];
        for (uint32_t i = 0; i < counts[d]; ++i) domain.hist_agents[i] = agents[d][i];
        // One bucket for each combination of the listed agents: DCS with 5 needs 32, AFR with 3
        // needs 8. DRAM lists none and gets no such histogram.
        if (counts[d])
            domain.perf_drivers = {channels[d], nullptr, pm_hist_desc_make(kPerfDriversGroup + d, 1u << counts[d], 1)};
        // One bucket per level, so DRAM has 2 in group 90.
        domain.residency = {channels[d], nullptr, pm_hist_desc_make(kResidencyGroup + d, domain.level_count, 1)};
    }
}

// The loops in fill_prop_ids write 72 entries without a bounds check; raise the size before adding
// ids beyond 96.
uint32_t g_prop_ids[96];

// Fills from the start on each call and returns the count: 2 mask ids, 6 for DCS words 3 to 5, 12
// for word 6, and 4 x (12 + 1) = 52 for the agents, 72 in all.
uint32_t fill_prop_ids() {
    uint32_t n = 0;
    g_prop_ids[n++] = pm_prop_mask_id(0);
    g_prop_ids[n++] = pm_prop_mask_id(1);
    for (uint32_t word = 3; word <= 5; ++word)
        for (uint32_t level = 1; level <= 2; ++level) g_prop_ids[n++] = pm_prop_dcs_id(word, level, 0);
    for (uint32_t level = 0; level < 3; ++level)
        for (uint32_t member = 0; member < 4; ++member) g_prop_ids[n++] = pm_prop_dcs_id(6, level, member);
    // The CPU clusters and the GPU: bandwidth sets on DCS, a constraint each.
    for (uint32_t agent = 0; agent < 4; ++agent) {
        for (uint32_t level = 0; level < 3; ++level)
            for (uint32_t member = 0; member < 4; ++member)
                g_prop_ids[n++] = pm_prop_agent_id(agent, 6, 0, kDcs, level, member);
        g_prop_ids[n++] = pm_prop_agent_id(agent, 2, kFabric, kFabric, 0, 0);
    }
    return n;
}

pm_pstate_driver g_state_driver;
pm_core_config g_core;

}  // namespace

// Runs again whenever pm_config_build does, so the driver and core structures are cleared first
// and nothing from an earlier run remains in them.
void pm_chip_fill_pstate(pm_config_t& config) {
    g_state_driver = {};
    g_core = {};
    fill_agents();
    fill_thresholds();
    fill_domain_histograms();
    g_state_driver.base.dev.methods = pm_pstate_methods;
    // One window covers all banks: 4 x 0x4000 = 0x10000 bytes.
    g_state_driver.base.dev.rdi = {kPstateBankBase, kPstateBankStride * kPstateBankCount, 0};
    g_state_driver.domains = g_domains;
    g_state_driver.domain_count = kDomains;
    g_state_driver.mirror_offset = kPstateMirrorOffset;

    g_core.agents = g_agents;
    g_core.agent_count = kPerfAgentCount;
    g_core.domains = g_domains;
    g_core.domain_count = kDomains;
    g_core.dcs_domain = kDcs;
    // A literal position that must keep pointing at ISP, the same value as kIsp.
    g_core.boost_agent = 4;  // ISP
    g_core.boost_read_threshold = 2500;
    g_core.state_driver = &g_state_driver.base.dev;
    g_core.request_base = kRequestRegisterBase;
    g_core.request_banks = kRequestBankCount;
    g_core.request_count = kRequestRegisterCount;
    g_core.sampling_period_us = 10000;
    // One bit per agent, 0x3FFFFF for 22. The shift is defined just while there are fewer than 32
    // agents.
    g_core.default_sampling_mask = (1u << kPerfAgentCount) - 1;
    g_core.default_counter_mask = (1u << kPerfAgentCount) - 1;
    g_core.prop_count = fill_prop_ids();
    g_core.prop_ids = g_prop_ids;
    // Twenty buckets of 500 us span 10000 us, exactly one sampling period.
    g_core.sampling_delay = {"SAMPLING", "us", pm_hist_desc_make(80, 20, 5, 2, 0, 0, false, false)};
    g_core.bw_req_delay = {"BW REQ", "us", pm_hist_desc_make(81, 20, 5, 1, 0, 0, false, false)};
    // Sixteen buckets of 200 MHz reach 3200 MHz, above the fastest domain clock of 2133.
    g_core.clock_req = {"CLOCK", "MHz", pm_hist_desc_make(83, 16, 2, 2)};
    // Without this pointer the section stays null, which disables the feature.
    config.core = &g_core;
}
