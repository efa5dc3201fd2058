// The platform device's start against the board's models: the order of the
// built-in devices' starts, the wrapper configuration it applies, the
// wrapper and core windows it hands out (as patched or static), the route
// and endpoint records it builds from the endpoint table, the endpoint
// workloop, and a repeated start. Hibernate and resume around an idle
// sleep, and the device layer's window mapping.
#include <functional>
#include <memory>

#include "dev/intc.h"
#include "dev/tests/chip_test_util.h"
#include "dev/tyxo.h"
#include "mbox/mailbox.h"
#include "time/timebase_device.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/timer.h"
#include "ziv/vm.h"

// The transition in progress as the tests set it: the run body stores it
// in the power-state machine's record, which the platform reads.
namespace {
uint32_t g_transition_target = 33;
}

namespace chip_test {
namespace {

constexpr uint64_t kWrapper = sim::KernelBoard::kWrapperBase;
constexpr uint64_t kNobodysAddress = 0x24C000000ull;  // inside the I/O window, no model there
constexpr uint32_t kNotStarted = ~0u;

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(device, op, argument, out);
}

uint64_t physical_of(uint64_t address) {
    uint64_t pa = 0;
    return ZIV_vm_virt_to_phys(address, &pa) == ZIV_ST_OK ? pa : ~0ull;
}

// Stands on the bus in place of a model's range, counts the accesses and
// hands them on; `first` runs (on the core) at the first one.
class Spy : public sim::MmioDevice {
public:
    using Read = std::function<uint64_t(uint64_t, unsigned)>;
    using Write = std::function<void(uint64_t, unsigned, uint64_t)>;
    Spy(Read read, Write write) : read_(std::move(read)), write_(std::move(write)) {}
    uint64_t read(uint64_t offset, unsigned width) override {
        touched();
        return read_(offset, width);
    }
    void write(uint64_t offset, unsigned width, uint64_t value) override {
        touched();
        write_(offset, width, value);
    }
    unsigned accesses = 0;
    std::function<void()> first;

private:
    void touched() {
        if (accesses++ == 0 && first) first();
    }
    Read read_;
    Write write_;
};

// Spies on the interrupt controller's two ranges of the wrapper window and
// on the control block.
struct Spies {
    explicit Spies(sim::KernelBoard& board) {
        sim::WrapperIntc& intc = board.intc();
        for (auto [offset, bytes] : {std::pair<uint64_t, uint64_t>{0x808, 4}, {0x818, 0x1020 - 0x818}}) {
            intc_ranges.push_back(std::make_unique<Spy>(
                [&intc, offset](uint64_t o, unsigned w) { return intc.read(offset + o, w); },
                [&intc, offset](uint64_t o, unsigned w, uint64_t v) { intc.write(offset + o, w, v); }));
            board.soc().bus().map(kWrapper + offset, bytes, intc_ranges.back().get());
        }
        sim::TyxoBlock& tyxo_block = board.tyxo();
        tyxo = std::make_unique<Spy>([&tyxo_block](uint64_t o, unsigned w) { return tyxo_block.read(o, w); },
                                     [&tyxo_block](uint64_t o, unsigned w, uint64_t v) { tyxo_block.write(o, w, v); });
        board.soc().bus().map(sim::TyxoBlock::kDefaultBase, sim::TyxoBlock::kWindowBytes, tyxo.get());
    }
    unsigned intc_accesses() const { return intc_ranges[0]->accesses + intc_ranges[1]->accesses; }
    void on_first_intc_access(std::function<void()> fn) {
        auto once = std::make_shared<bool>(false);
        for (auto& r : intc_ranges)
            r->first = [fn, once] {
                if (!*once) fn();
                *once = true;
            };
    }
    std::vector<std::unique_ptr<Spy>> intc_ranges;
    std::unique_ptr<Spy> tyxo;
};

// Endpoint tables of the tests (host memory the platform record points at).
struct Table {
    explicit Table(std::vector<_ziv_endpoint_config> entries) {
        bytes.resize(sizeof(_ziv_mbi_config) + (entries.size() + 1) * sizeof(_ziv_endpoint_config));
        auto* t = reinterpret_cast<_ziv_mbi_config*>(bytes.data());
        for (size_t i = 0; i < entries.size(); ++i) t->endpoints[i] = entries[i];
    }
    const _ziv_mbi_config* get() const { return reinterpret_cast<const _ziv_mbi_config*>(bytes.data()); }
    std::vector<uint8_t> bytes;  // ends with a zeroed entry
};
_ziv_endpoint_config ep(uint32_t number, uint32_t depth, const char* name, uint8_t flags = 0) {
    return _ziv_endpoint_config{number, depth, flags, {}, name};
}

const Table& always_on_table() {
    static const Table t({ep(0, 8, "management"), ep(1, 8, "crashlog"), ep(2, 64, "syslog"), ep(4, 8, "ioreporting"),
                          ep(8, 8, "pklog"), ep(32, 8, "misc")});
    return t;
}

class Platform : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_transition_target = 33;
    }
    void use_table(const Table& table) {
        const _ziv_mbi_config* t = table.get();
        h.before_platform_start([t] { ZIV_platform.endpoints = t; });
    }
    sim::WrapperConfig& wrapper_config() { return h.board().wrapper_config(); }
};

// ---- start ----

TEST_F(Platform, StartsTheWrapperDevicesFirstAndTheControlBlockLast) {
    Spies spies(h.board());
    std::vector<std::string> seen;
    auto* timebase = reinterpret_cast<ziv_timebase_device*>(ZIV_DEV_TIMEBASE);
    sim::WrapperConfig& config = wrapper_config();
    spies.on_first_intc_access([&] {
        seen.push_back("intc: wrapper config applied " + std::to_string(config.reg(0x80C) != 0) + ", timebase " +
                       std::to_string(timebase->frequency != 0) + ", inbox " +
                       std::to_string(ZIV_dev_is_mapped(ZIV_DEV_WRAPPER_INBOX)));
    });
    spies.tyxo->first = [&] {
        seen.push_back("tyxo: timebase " + std::to_string(timebase->frequency != 0) + ", time sync " +
                       std::to_string(ZIV_timesync_0.local_timer == ZIV_dev_armv8_decrementer) + ", inbox " +
                       std::to_string(ZIV_dev_is_mapped(ZIV_DEV_WRAPPER_INBOX)) + ", outbox " +
                       std::to_string(ZIV_dev_is_mapped(ZIV_DEV_WRAPPER_OUTBOX)) + ", route " +
                       std::to_string(_ziv_mbi_routes[0] != nullptr));
    };
    run([] {});
    EXPECT_EQ(h.platform_start_status(), ZIV_ST_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"intc: wrapper config applied 1, timebase 0, inbox 0",
                                              "tyxo: timebase 1, time sync 1, inbox 1, outbox 1, route 0"}));
}

struct WrapperCase {
    const char* what;
    uint32_t sleep_mode, deep_sleep, config_a, config_b;
    uint32_t clock_gating_before;
    uint32_t control, sleep_mode_reg, clock_gating;
};
void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.what; }

class WrapperApply : public Platform, public ::testing::WithParamInterface<WrapperCase> {};

TEST_P(WrapperApply, WritesTheRecordsSleepConfigurationIntoTheWrapper) {
    const WrapperCase& c = GetParam();
    wrapper_config().poke(sim::WrapperConfig::kClockGating, c.clock_gating_before);
    h.before_platform_start([c] {
        ZIV_platform.sleep_mode = c.sleep_mode;
        ZIV_platform.deep_sleep_enable = static_cast<uint8_t>(c.deep_sleep);
        ZIV_platform.sleep_config_a = c.config_a;
        ZIV_platform.sleep_config_b = c.config_b;
    });
    run([] {});
    EXPECT_EQ(h.platform_start_status(), ZIV_ST_OK);
    EXPECT_EQ(wrapper_config().reg(sim::WrapperConfig::kControl), c.control);
    EXPECT_EQ(wrapper_config().reg(sim::WrapperConfig::kSleepMode), c.sleep_mode_reg);
    EXPECT_EQ(wrapper_config().reg(sim::WrapperConfig::kClockGating), c.clock_gating);
    EXPECT_EQ(wrapper_config().reg(sim::WrapperConfig::kSecondControl), 0u);
}

INSTANTIATE_TEST_SUITE_P(Records, WrapperApply,
                         ::testing::Values(WrapperCase{"AlwaysOn", 0, 1, 4, 10, 0, 0x000A0401, 0x400, 0x60000001},
                                           WrapperCase{"SleepModeTwoKeepsOtherGatingBits", 2, 0, 0x1F2, 0x13, 0x100,
                                                       0x0003F200, 0, 0x60000101}),
                         [](const auto& info) { return std::string(info.param.what); });

struct WindowCase {
    const char* what;
    uint64_t patched_wrapper;  // 'WrAd'
    uint64_t static_base, static_size;
    uint64_t patched_core;  // 'CpAd'
    uint64_t wrapper, wrapper_bytes, core;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

class Windows : public Platform, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Windows, WrapperAndCoreWindowsComeFromTheRecordsOrThePatches) {
    const WindowCase& c = GetParam();
    if (c.patched_wrapper) {
        ASSERT_TRUE(h.loader().patch_le("WrAd", c.patched_wrapper, 8));
    }
    if (c.patched_core) {
        ASSERT_TRUE(h.loader().patch_le("CpAd", c.patched_core, 8));
        h.board().soc().bus().map(c.patched_core, sim::TyxoBlock::kWindowBytes, &h.board().tyxo());
    }
    h.before_platform_start([c] { ZIV_dev_configure_mmio(ZIV_dev_platform, c.static_base, c.static_size); });
    struct Seen {
        uint64_t config, config_bytes, intc, intc_bytes, inbox, outbox, doorbell, core;
    };
    static Seen seen;
    seen = {};
    run([] {
        seen = {physical_of(ZIV_dev_tyxo_config->rdi.base),
                ZIV_dev_tyxo_config->rdi.size,
                physical_of(ZIV_dev_wrapper_icu->rdi.base),
                ZIV_dev_wrapper_icu->rdi.size,
                physical_of(ZIV_DEV_WRAPPER_INBOX->rdi.base),
                physical_of(ZIV_DEV_WRAPPER_OUTBOX->rdi.base),
                reinterpret_cast<_ziv_mailbox*>(ZIV_DEV_WRAPPER_OUTBOX)->remote_doorbell_reg.base,
                physical_of(ZIV_dev_tyxo->rdi.base)};
    });
    EXPECT_EQ(h.platform_start_status(), ZIV_ST_OK);
    EXPECT_EQ(seen.config, c.wrapper);
    EXPECT_EQ(seen.config_bytes, c.wrapper_bytes);
    EXPECT_EQ(seen.intc, c.wrapper);
    EXPECT_EQ(seen.intc_bytes, c.wrapper_bytes);
    EXPECT_EQ(seen.inbox, c.wrapper + 0x4000);
    EXPECT_EQ(seen.outbox, c.wrapper + 0x4000);
    EXPECT_EQ(seen.doorbell, c.wrapper + 0x8000);  // given, not mapped: channel 0 rings no doorbell
    EXPECT_EQ(seen.core, c.core);
    EXPECT_NE(wrapper_config().reg(sim::WrapperConfig::kClockGating), 0u);
}

INSTANTIATE_TEST_SUITE_P(Patches, Windows,
                         ::testing::Values(WindowCase{"NoPatchKeepsTheStaticWindow", 0, kWrapper, 0x6C000, 0, kWrapper,
                                                      0x6C000, sim::TyxoBlock::kDefaultBase},
                                           WindowCase{"PatchedWrapperKeepsTheStaticSize", kWrapper, kNobodysAddress,
                                                      0x6C000, 0, kWrapper, 0x6C000, sim::TyxoBlock::kDefaultBase},
                                           WindowCase{"PatchedWrapperWithoutStaticSizeGets0x8000", kWrapper,
                                                      kNobodysAddress, 0, 0, kWrapper, 0x8000,
                                                      sim::TyxoBlock::kDefaultBase},
                                           WindowCase{"PatchedCoreAddressMovesTheControlBlock", 0, kWrapper, 0x6C000,
                                                      0x24B000000ull, kWrapper, 0x6C000, 0x24B000000ull}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- route and endpoints ----

struct RouteSeen {
    uint32_t status = kNotStarted;
    uint32_t format = 0, highest = 0, slots = 0, bitmap_bytes = 0;
    std::vector<uint32_t> bitmap;
    std::vector<std::string> records;  // "index name/depth flags"
    std::string workloop;
};

RouteSeen g_route;

void read_route() {
    const _ziv_mbi_route* r = _ziv_mbi_routes[0];
    if (r == nullptr) return;
    g_route.format = r->message_format;
    g_route.highest = r->highest_endpoint;
    g_route.slots = r->endpoint_slots;
    g_route.bitmap_bytes = r->bitmap_bytes;
    g_route.bitmap.assign(r->endpoint_bitmap, r->endpoint_bitmap + r->bitmap_bytes / 4);
    for (uint32_t i = 0; i < r->endpoint_slots; ++i) {
        const _ziv_mbi_endpoint* e = r->endpoints[i];
        if (e == nullptr) continue;
        g_route.records.push_back(std::to_string(i) + " " + e->name + "/" + std::to_string(e->queue.slots - 1) + " " +
                                  std::to_string(e->table_flags) + " " + std::to_string(e->flags));
    }
    if (_ziv_workloop* w = ZIV_mbi_endpoint_workloop())
        g_route.workloop = std::string(w->thread->name) + " " + std::to_string(w->thread->rt_base_priority) + " " +
                           std::to_string(w->thread->stack_size);
}

TEST_F(Platform, AlwaysOnTableBuildsRecordsBitmapAndTheEndpointWorkloop) {
    use_table(always_on_table());
    g_route = {};
    run(read_route);
    EXPECT_EQ(h.platform_start_status(), ZIV_ST_OK);  // system set-ups answer "not supported"
    EXPECT_EQ(g_route.format, ZIV_MAILBOX_FORMAT_128);
    EXPECT_EQ(g_route.highest, 32u);
    EXPECT_EQ(g_route.slots, 10u);
    EXPECT_EQ(g_route.bitmap, (std::vector<uint32_t>{0x117, 0x1}));
    EXPECT_EQ(g_route.records, (std::vector<std::string>{"0 management/8 0 0", "1 crashlog/8 0 0", "2 syslog/64 0 0",
                                                         "4 ioreporting/8 0 0", "8 pklog/8 0 0", "9 misc/8 0 0"}));
    EXPECT_EQ(g_route.workloop, "ziv_ep_work 57 2048");
}

TEST_F(Platform, ApplicationEndpointsOnlyBuildTheRouteWithoutAWorkloop) {
    static const Table table({ep(53, 4, "als2", 0x5), ep(32, 8, "misc")});  // unsorted
    use_table(table);
    g_route = {};
    run(read_route);
    EXPECT_EQ(h.platform_start_status(), ZIV_ST_OK);
    EXPECT_EQ(g_route.highest, 53u);
    EXPECT_EQ(g_route.slots, 31u);
    EXPECT_EQ(g_route.bitmap_bytes, 8u);
    EXPECT_EQ(g_route.bitmap, (std::vector<uint32_t>{0, 1u | 1u << 21}));
    EXPECT_EQ(g_route.records, (std::vector<std::string>{"9 misc/8 0 0", "30 als2/4 5 0"}));
    EXPECT_EQ(g_route.workloop, "");
}

TEST_F(Platform, ReceiveQueuesHoldTheirDepthOfPayloads) {
    static const Table table({ep(2, 3, "syslog")});
    use_table(table);
    static std::vector<uint32_t> statuses;
    statuses.clear();
    run([] {
        _ziv_mbi_endpoint* e = _ziv_mbi_route_endpoint(_ziv_mbi_routes[0], 2);
        for (uint64_t payload = 1; payload <= 4; ++payload) statuses.push_back(ZIV_queue_try_add(&e->queue, &payload));
        uint64_t first = 0;
        statuses.push_back(ZIV_queue_try_remove(&e->queue, &first));
        statuses.push_back(static_cast<uint32_t>(first));
        statuses.push_back(_ziv_mbi_route_endpoint(_ziv_mbi_routes[0], 3) == nullptr);
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0, 0, ZIV_ST_FULL, 0, 1, 1}));
}

struct BadTableCase {
    const char* what;
    std::vector<_ziv_endpoint_config> entries;
};
void PrintTo(const BadTableCase& c, std::ostream* os) { *os << c.what; }

class BadTables : public Platform, public ::testing::WithParamInterface<BadTableCase> {};

TEST_P(BadTables, AreRefusedWithoutARoute) {
    static std::unique_ptr<Table> table;
    table = std::make_unique<Table>(GetParam().entries);
    use_table(*table);
    static bool route_exists;
    run([] { route_exists = _ziv_mbi_routes[0] != nullptr; });
    EXPECT_EQ(h.platform_start_status(), ZIV_ST_INVALID_PARAMETER);
    EXPECT_FALSE(route_exists);
}

INSTANTIATE_TEST_SUITE_P(Entries, BadTables,
                         ::testing::Values(BadTableCase{"NumberBetweenSystemAndApplication",
                                                        {ep(32, 8, "a"), ep(20, 8, "b")}},
                                           BadTableCase{"NumberAbove255", {ep(256, 8, "a")}},
                                           BadTableCase{"NumberTwice", {ep(33, 8, "a"), ep(33, 8, "b")}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Platform, SecondStartAnswersAlreadyExistsAndTouchesNoDevice) {
    static uint32_t second;
    static size_t config_accesses_between;
    run([] {
        size_t before = board().wrapper_config().log().size();
        second = control(ZIV_dev_platform, ZIV_DEV_START);
        config_accesses_between = board().wrapper_config().log().size() - before;
    });
    EXPECT_EQ(h.platform_start_status(), ZIV_ST_OK);
    EXPECT_EQ(second, ZIV_ST_ALREADY_EXISTS);
    EXPECT_EQ(config_accesses_between, 0u);
}

// ---- hibernate and resume ----

struct PowerCase {
    const char* what;
    uint32_t target;  // the transition in progress
    uint64_t state;   // entered, then left
    bool wrapper_touched;
};
void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.what; }

class PlatformPower : public Platform, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PlatformPower, IdleSleepIntoShallowStatesLeavesTheWrapperAlone) {
    const PowerCase& c = GetParam();
    Spies spies(h.board());
    static Spies* s;
    s = &spies;
    struct Counts {
        size_t config_hibernate, config_resume;
        unsigned intc_hibernate, intc_resume;
    };
    static Counts counts;
    static uint64_t state;
    counts = {};
    state = c.state;
    g_transition_target = c.target;
    run([] {
        _ziv_power_state.transition_target = g_transition_target;
        uint32_t masked = ZIV_disable_interrupts();
        size_t config0 = board().wrapper_config().log().size();
        unsigned intc0 = s->intc_accesses();
        control(ZIV_dev_platform, ZIV_DEV_HIBERNATE, state);
        size_t config1 = board().wrapper_config().log().size();
        unsigned intc1 = s->intc_accesses();
        control(ZIV_dev_platform, ZIV_DEV_RESUME, state);
        counts = {config1 - config0, board().wrapper_config().log().size() - config1, intc1 - intc0,
                  s->intc_accesses() - intc1};
        ZIV_restore_interrupts(masked);
    });
    EXPECT_EQ(counts.config_hibernate != 0, c.wrapper_touched);
    EXPECT_EQ(counts.config_resume != 0, c.wrapper_touched);
    EXPECT_EQ(counts.intc_hibernate != 0, c.wrapper_touched);
    EXPECT_EQ(counts.intc_resume != 0, c.wrapper_touched);
}

INSTANTIATE_TEST_SUITE_P(States, PlatformPower,
                         ::testing::Values(PowerCase{"NapDuringSleep", 16, 8, false},
                                           PowerCase{"State9DuringSleep", 16, 9, false},
                                           PowerCase{"State10DuringSleep", 16, 10, true},
                                           PowerCase{"NapWithoutSleep", 33, 8, true},
                                           PowerCase{"DeepStateWithoutSleep", 1, 3, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- the device layer ----

TEST_F(Platform, MappingAWindowReplacesItsBaseOnceAndAnswersNoMemoryWhenNothingFits) {
    struct Seen {
        uint32_t first, again, huge, none;
        uint64_t pa, base_after_again, huge_base;
        uint32_t mapped_huge, mapped_none;
        uint64_t none_base;
    };
    static Seen seen;
    run([] {
        _ziv_device window{nullptr, {}};
        ZIV_dev_configure_mmio(&window, kWrapper + 0x40, 0);  // not page aligned, one page
        seen.first = ZIV_dev_map_registers(&window);
        uint64_t base = window.rdi.base;
        seen.pa = physical_of(base);
        seen.again = ZIV_dev_map_registers(&window);
        seen.base_after_again = window.rdi.base - base;
        _ziv_device huge{nullptr, {}};
        ZIV_dev_configure_mmio(&huge, 0x100000000ull, 1ull << 40);
        seen.huge = ZIV_dev_map_registers(&huge);
        seen.huge_base = huge.rdi.base;
        seen.mapped_huge = ZIV_dev_is_mapped(&huge);
        _ziv_device none{nullptr, {}};
        seen.none = ZIV_dev_map_registers(&none);
        seen.mapped_none = ZIV_dev_is_mapped(&none);
        seen.none_base = none.rdi.base;
    });
    EXPECT_EQ(seen.first, ZIV_ST_OK);
    EXPECT_EQ(seen.pa, kWrapper + 0x40);
    EXPECT_EQ(seen.again, ZIV_ST_OK);
    EXPECT_EQ(seen.base_after_again, 0u);
    EXPECT_EQ(seen.huge, ZIV_ST_NO_MEMORY);
    EXPECT_EQ(seen.huge_base, 0x100000000ull);
    EXPECT_EQ(seen.mapped_huge, 0u);
    EXPECT_EQ(seen.none, ZIV_ST_OK);  // a kind without a window
    EXPECT_EQ(seen.mapped_none, 1u);
    EXPECT_EQ(seen.none_base, 0u);
}

TEST_F(Platform, MappingNoDeviceStops) {
    std::string message = run_to_stop([] { ZIV_dev_map_registers(nullptr); });
    EXPECT_NE(message.find("ASSERTION FAILED: device:"), std::string::npos) << message;
    EXPECT_NE(message.find("\thandle != 0\n"), std::string::npos) << message;
}

TEST_F(Platform, DelayWaitsMoreThanItsTicksAndNothingBelowOne) {
    static std::vector<uint64_t> elapsed;
    elapsed.clear();
    run([] {
        for (int64_t ticks : {int64_t{2400}, int64_t{0}, int64_t{-5}}) {
            uint64_t t0 = ZIV_DEVICE_METHOD(ZIV_DEV_TIMEBASE, 3, ziv_timebase_read_t)(ZIV_DEV_TIMEBASE);
            ZIV_delay_ticks(ticks);
            uint64_t t1 = ZIV_DEVICE_METHOD(ZIV_DEV_TIMEBASE, 3, ziv_timebase_read_t)(ZIV_DEV_TIMEBASE);
            elapsed.push_back(t1 - t0);
        }
    });
    ASSERT_EQ(elapsed.size(), 3u);
    EXPECT_GT(elapsed[0], 2400u);
    EXPECT_LT(elapsed[0], 2500u);
    EXPECT_LT(elapsed[1], 10u);
    EXPECT_LT(elapsed[2], 10u);
}

// Operations each kind decodes without work, and those it does not decode.
struct OpCase {
    const char* what;
    _ziv_device* const* device;
    uint32_t op;
    uint32_t status;
};
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.what; }

class ControlOps : public Platform, public ::testing::WithParamInterface<OpCase> {};

TEST_P(ControlOps, AnswerAsTheKindDefines) {
    static OpCase c;
    static uint32_t status;
    c = GetParam();
    run([] { status = control(*c.device, c.op, 0); });
    EXPECT_EQ(status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ControlOps,
                         ::testing::Values(OpCase{"PlatformStop", &ZIV_dev_platform, ZIV_DEV_STOP, ZIV_ST_OK},
                                           OpCase{"PlatformOp6", &ZIV_dev_platform, 6, ZIV_ST_NOT_IMPLEMENTED},
                                           OpCase{"PlatformOp10", &ZIV_dev_platform, 10, ZIV_ST_NOT_IMPLEMENTED},
                                           OpCase{"WrapperConfigOp22", &ZIV_dev_tyxo_config, 22, ZIV_ST_OK},
                                           OpCase{"WrapperConfigRestart", &ZIV_dev_tyxo_config, ZIV_DEV_RESTART,
                                                  ZIV_ST_OK},
                                           OpCase{"WrapperConfigOp7", &ZIV_dev_tyxo_config, 7, ZIV_ST_NOT_IMPLEMENTED},
                                           OpCase{"TimeSyncRestart", &ZIV_dev_timesync_0, ZIV_DEV_RESTART, ZIV_ST_OK},
                                           OpCase{"TimeSyncOp6", &ZIV_dev_timesync_0, 6, ZIV_ST_NOT_IMPLEMENTED},
                                           OpCase{"MailboxOp7", &ZIV_DEV_WRAPPER_INBOX, 7, ZIV_ST_NOT_IMPLEMENTED}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chip_test
