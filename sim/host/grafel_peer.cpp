#include "sim/host/grafel_peer.h"

#include "sim/board/grafel_board.h"
#include "sim/board/kernel_board.h"
#include "sim/host/grafel_readers.h"
#include "sim/host/grafel_work.h"

namespace sim {

namespace gh = grafel_host;

namespace {
constexpr uint64_t kDoorbell = 0x42ull << 48;
constexpr uint64_t kSerial = 0x77;
// The host's time base passes 2^32 ticks 20 ms into the run, so the
// records' 64-bit times show both sides of it.
constexpr uint64_t kTimeOffset = (1ull << 32) - 20000 * 24;
constexpr uint64_t kKickActive = gh::kSecond + 0xAA98;
constexpr uint64_t kSchedState = gh::kRuntime + 0x6a80;
constexpr uint64_t kFirmwareInitialised = gh::kSecond + 0xaaa0;
constexpr uint64_t kRecoveryRequested = gh::kRecovery + 4;
constexpr uint64_t kCacheWrite = gh::kCacheControl + 16;
constexpr uint32_t kComputeRequestor = 162;  // a compute unit's requestor number
constexpr uint64_t kFaultAfterUs = 300, kLongWorkUs = 900;
constexpr uint64_t kAffected = gh::kSecond + 0xAC64;  // the affected-commands list
// The host recovery record (the host request record): sequence, active,
// acknowledgement, host-requested copy.
constexpr uint64_t kRecoverySequence = gh::kRequestRecord + 16, kRecoveryActive = gh::kRequestRecord + 32,
                   kRecoveryAck = gh::kRequestRecord + 48, kRecoveryHostCopy = gh::kRequestRecord + 64;
uint64_t ints(uint32_t type, uint64_t payload) { return uint64_t(type) << 48 | payload; }

// The GPU power record's fields the host reads and sets (the firmware's
// power state object), and the power tables of the configuration block.
constexpr uint64_t kPowerState = gh::kPowerRecord + 16, kPowerActive = gh::kPowerRecord + 56,
                   kPowerPeriod = gh::kPowerRecord + 244, kPowerTarget = gh::kPowerRecord + 324,
                   kPowerUps = gh::kPowerRecord + 484, kGovernorFixedLevel = gh::kPowerRecord + 4580;
constexpr uint64_t kLevelCount = gh::kHwConfig + 0x464, kLevelShares = gh::kHwConfig + 0x468;
// The host's initialisation list: one register write, then the end.
constexpr uint32_t kInitProbe = 0x7FF00;
constexpr uint64_t kInitProbeValue = 0x600D;

void lay_power(Dram& d) {
    gh::write64(d, gh::kInitSequence, kInitProbeValue);
    gh::write32(d, gh::kInitSequence + 8, kInitProbe);
    gh::write32(d, gh::kInitSequence + 16, 2);
    for (uint64_t o = 24; o < 48; o += 8) gh::write64(d, gh::kInitSequence + o, 0);
    gh::write32(d, kLevelCount, 4);
    const uint32_t shares[4] = {0, 40, 70, 100};
    for (uint32_t i = 0; i < 4; ++i) gh::write32(d, kLevelShares + 4 * i, shares[i]);
    gh::write32(d, kPowerPeriod, 2);           // 2 ms periods
    gh::write32(d, kGovernorFixedLevel, 300);  // the governor asks for level 3
    // GPU power management with the idle power-down after eight idle
    // progress ticks (8 ms), and a 5 ms idle timer.
    gh::write32(d, gh::kHwConfig + 0x780, 1);
    gh::write32(d, gh::kHwConfig + 0x784, 1);
    gh::write32(d, gh::kHwConfig + 0x788, 8);
    gh::write32(d, gh::kHwConfig + 0x790, 5);
    // The power block's low-power control byte (a wider word: its low byte).
    gh::write32(d, gh::kHwConfig + 0x7E4, 0x1203);
    // Power-up option bit 0 only: 8 to Holvo 0x1704, not 0x1700.
    gh::write32(d, gh::kHwConfig + 0x7E8, 1);
}
}  // namespace

std::string describe_grafel(uint32_t endpoint, bool from_host, uint64_t w) {
    if (endpoint == GrafelPeer::kMsgs) {
        if (!from_host && w == kDoorbell) return "gfx: doorbell";
        if (from_host && ((w >> 48) & 0xbf) == 0x81)
            return host_format("gfx: init message, block at 0x%llx", ull(w | 0xFFFFF00000000000ull));
        return host_format("gfx: word 0x%016llx", ull(w));
    }
    uint32_t type = uint32_t(w >> 48) & 0x3F;
    if (type == 3) return host_format("gfx: kick, data master %u%s", unsigned(w & 3), (w & 3) == 3 ? " (ignored)" : "");
    if (type == 4) return "gfx: cache-maintenance doorbell";
    if (type == 5) return host_format("gfx: recovery request, serial 0x%llx", ull(w & ((1ull << 44) - 1)));
    return host_format("gfx: type %u", type);
}

GrafelPeer::GrafelPeer(HostLink& link, GrafelBoard* board) : link_(link), board_(board) {}

std::vector<ImagePatch> GrafelPeer::loader_patches() {
    return {{"HsmB", gh::kWindowPhys, 8},    {"HsmS", gh::kWindowBytes, 8},           {"T1Ps", gh::kPrivateBytes, 8},
            {"GptB", gh::kRootTablePhys, 8}, {"GptS", gh::kRootTableEntries * 16, 8}, {"OmqB", gh::kHandoffPhys, 8}};
}

void GrafelPeer::on_services_up() {
    if (started_) return;
    started_ = true;
    Dram& d = link_.dram();
    uint64_t magic = 0x4f6d714866663031ull;  // the page-protection layer's hand-off magic
    d.write(gh::kHandoffPhys, &magic, 8);
    gh::Options options;
    options.time_offset = kTimeOffset;
    gh::lay_out(d, {GrafelBoard::kHolvoBase, GrafelBoard::kGpuBase, GrafelBoard::kSleepWindowBase}, options);
    lay_power(d);
    link_.send(kMsgs, gh::init_message(gh::kInitBlock));
    build_steps();
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(kStepUs), [this] { next_step(); });
    clock.schedule_after(clock.us_to_ticks(kAckPollUs), [this] { answer_recovery(); });
}

// The host's side of the recovery hand-shake: once the firmware says a
// recovery is active, the host acknowledges it (the firmware waits for
// that without limit).
void GrafelPeer::answer_recovery() {
    Dram& d = link_.dram();
    if (gh::read32(d, kRecoveryActive) == 1 && gh::read32(d, kRecoveryAck) == 0) {
        read_rings();
        link_.say(host_format("gfx: recovery active (host-requested %u, sequence 0x%x): acknowledged",
                              gh::read32(d, kRecoveryHostCopy), gh::read32(d, kRecoverySequence)));
        gh::write32(d, kRecoveryAck, 1);
        board_->gpu().hang_slots(2, 0);  // the host's reset clears a hang
    }
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(kAckPollUs), [this] { answer_recovery(); });
}

void GrafelPeer::on_message(uint32_t endpoint, uint64_t payload) {
    if (endpoint != kMsgs) return;
    // The firmware sends one word on endpoint 32: the doorbell, type 0x42 in
    // bits 48-55 and nothing else.
    if (payload != kDoorbell) {
        link_.say(host_format("gfx check: endpoint 32 word 0x%016llx is not the doorbell: FAILED", ull(payload)));
        return;
    }
    ++doorbells_;
    read_rings();
}

void GrafelPeer::read_rings() {
    Dram& d = link_.dram();
    view_.now = gh::host_now(d, board_->kernel().soc().clock().now());
    for (const std::string& line : gh::read_log(d)) link_.say(line);
    for (auto* reader : {gh::read_trace, gh::read_stats, gh::read_events})
        for (const std::string& line : reader(d, &view_)) link_.say(line);
    if (view_.report) {
        for (const std::string& line : gh::read_affected(d, view_, gh::process_of_stamp_slot)) link_.say(line);
        view_.report = false;
    }
    show_initialised();
}

void GrafelPeer::show_initialised() {
    uint32_t v = gh::read32(link_.dram(), kFirmwareInitialised);
    if (v == last_initialised_) return;
    link_.say(host_format("gfx: firmware-initialised word %u", v));
    last_initialised_ = v;
    if (v == 1) show_scheduler_state();
}

// The scheduler's state record (first region 0x6a80): live processes,
// changed flag, the magic word at byte 28 that initialisation writes.
void GrafelPeer::show_scheduler_state() {
    Dram& d = link_.dram();
    uint32_t magic = gh::read32(d, kSchedState + 28);
    if (magic != 0xabcdabcdu)
        link_.say(host_format("gfx check: scheduler state magic 0x%x is not 0xabcdabcd: FAILED", magic));
    link_.say(host_format("gfx: scheduler state: magic 0x%x, live processes %u, changed %u", magic,
                          gh::read32(d, kSchedState), gh::read32(d, kSchedState + 4)));
}

void GrafelPeer::build_steps() {
    Dram& d = link_.dram();
    steps_.push_back({"threads started", [] {}});
    steps_.push_back({"kicks", [this] {
                          for (uint64_t dm : {1, 0, 2, 3}) link_.send(kInts, ints(3, dm));
                      }});
    steps_.push_back({"cache maintenance", [this, &d] {
                          gh::write32(d, kCacheWrite, 2);
                          link_.send(kInts, ints(4, 0));
                      }});
    steps_.push_back({"stale recovery request", [this] { link_.send(kInts, ints(5, kSerial + 1)); }});
    steps_.push_back({"recovery request", [this] { link_.send(kInts, ints(5, kSerial)); }});
    steps_.push_back({"power record", [this] { show_power(); }});
    steps_.push_back({"compute command", [this, &d] {
                          gh::lay_kick_rings(d);
                          gh::lay_work(d, 2);
                          gh::push_kick(d, 2, 1);
                          link_.send(kInts, ints(3, 2));
                      }});
    steps_.push_back({"compute result", [this, &d] { show_work(d); }});
    steps_.push_back({"vertex and pixel commands", [this, &d] {
                          gh::lay_work(d, 0);
                          gh::lay_work(d, 1);
                          gh::push_kick(d, 0, 1);
                          gh::push_kick(d, 1, 2);
                          link_.send(kInts, ints(3, 0));
                      }});
    steps_.push_back(
        {"vertex and pixel result", [this, &d] {
             show_work(d);
             link_.say(host_format("gfx: render pages: total %u, usage peak %u", gh::read32(d, gh::kPageRecord + 44),
                                   gh::read32(d, gh::kUsageRecord)));
             link_.say(host_format("gfx: vertex statistics: counter 0x%x, total %u",
                                   gh::read32(d, gh::command(0) + 104), gh::read32(d, gh::command(0) + 116)));
             link_.say(host_format("gfx: slot tables: retired full renders %u, compute commands %u",
                                   gh::read32(d, gh::slot_table(1)), gh::read32(d, gh::slot_table(2) + 148)));
         }});
    // Two compute channels, the second's command behind a barrier on the
    // first's stamp, kicked second channel first.
    steps_.push_back({"barrier commands", [this, &d] {
                          gh::lay_work(d, 3);
                          gh::lay_work(d, 4);
                          gh::push_kick(d, 4, 2);
                          gh::push_kick(d, 3, 1);
                          link_.send(kInts, ints(3, 2));
                      }});
    steps_.push_back({"barrier result", [this, &d] { show_work(d); }, kIdleWaitUs});
    // Left idle past the idle power-down's threshold, the GPU is down; a
    // compute command powers it up again.
    steps_.push_back({"after idle", [this] { show_power(); }});
    steps_.push_back({"compute command after idle", [this, &d] {
                          gh::lay_work(d, 5);
                          gh::push_kick(d, 5, 1);
                          link_.send(kInts, ints(3, 2));
                      }});
    steps_.push_back({"compute result after idle", [this, &d] {
                          show_work(d);
                          show_power();
                      }});
    // A compute command that faults: its slot hangs, then the GPU reports a
    // translation fault by a compute requestor in the command's context.
    steps_.push_back({"faulting command",
                      [this, &d] {
                          board_->gpu().hang_slots(2, 7);
                          gh::lay_work(d, 6);
                          gh::push_kick(d, 6, 1);
                          link_.send(kInts, ints(3, 2));
                          Clock& clock = board_->kernel().soc().clock();
                          clock.schedule_after(clock.us_to_ticks(kFaultAfterUs), [this] {
                              board_->gpu().hang_slots(2, 0);
                              board_->gpu().inject_fault(35, kComputeRequestor, gh::kFaultContext, 2, 0);
                              link_.say("soc: gpu page fault injected");
                          });
                      },
                      3 * kStepUs});
    steps_.push_back({"fault result", [this, &d] {
                          show_work(d);
                          show_power();
                          link_.say(host_format("gfx: affected command 0: flags 0x%x, stamp value 0x%x; 1: flags 0x%x",
                                                gh::read32(d, kAffected), gh::read32(d, kAffected + 4),
                                                gh::read32(d, kAffected + 8)));
                      }});
    // A compute command whose slot never finishes: the progress check marks
    // it, recovery judges it hung and reports it; the host's acknowledgement
    // clears the hang and the command runs again.
    steps_.push_back({"hanging command",
                      [this, &d] {
                          board_->gpu().hang_slots(2, 7);
                          gh::lay_work(d, 7);
                          gh::push_kick(d, 7, 1);
                          link_.send(kInts, ints(3, 2));
                      },
                      4 * kStepUs});
    steps_.push_back({"hang result", [this, &d] {
                          show_work(d);
                          show_power();
                      }});
    // A long compute command of priority 2, then one of priority 0: the
    // second's submission preempts the first, which runs again after. Both
    // are shorter than the progress check's hang window (1 ms), so neither is
    // judged hung whatever the check's phase.
    steps_.push_back({"preemption",
                      [this, &d] {
                          board_->gpu().set_work_us(2, kLongWorkUs);
                          gh::lay_work(d, 8);
                          gh::push_kick(d, 8, 1);
                          link_.send(kInts, ints(3, 2));
                          Clock& clock = board_->kernel().soc().clock();
                          clock.schedule_after(clock.us_to_ticks(kStepUs / 4), [this, &d] {
                              gh::lay_work(d, 9);
                              gh::push_kick(d, 9, 1);
                              link_.send(kInts, ints(3, 2));
                          });
                      },
                      6 * kStepUs});
    steps_.push_back({"preemption result", [this, &d] {
                          board_->gpu().set_work_us(2, 50);
                          show_work(d);
                      }});
}

// Per data master: the channel's stamp, the completion record's retired
// index and on-list word, the embedded stamp record's target, the channel's
// read index and completed position, and the GPU's starts.
void GrafelPeer::show_work(Dram& d) {
    static const char* const kNames[gh::kUnits] = {"vertex",    "pixel",     "compute",   "compute a", "compute b",
                                                   "compute c", "compute d", "compute e", "low",       "high"};
    for (uint32_t u = 0; u < gh::kUnits; ++u) {
        uint32_t dm = gh::unit_dm(u);
        if (!gh::read32(d, gh::command(u) + 56)) continue;
        link_.say(
            host_format("gfx: %s stamp 0x%x, completion retired %u on list %u, completion stamp 0x%x, "
                        "channel read %u completed %u, in flight %u, gpu starts %u, work complete %u",
                        kNames[u], gh::read32(d, gh::stamp(u)), gh::read32(d, gh::completion(u) + 12),
                        gh::read32(d, gh::completion(u) + 144), gh::read32(d, gh::completion_stamp(u)),
                        gh::read32(d, gh::channel(u) + 32), gh::read32(d, gh::channel(u) + 84),
                        gh::read32(d, gh::kRuntime + 0x6aa0 + 4 * dm), board_->gpu().starts(dm),
                        gh::read32(d, (dm == 1 ? gh::render_save(u) + 24 : gh::work_record(u) + 4))));
    }
}

void GrafelPeer::show_power() {
    Dram& d = link_.dram();
    link_.say(host_format("gfx: power record: state %u, performance state %u, target %u, powered up %u",
                          gh::read32(d, kPowerState), gh::read32(d, kPowerActive), gh::read32(d, kPowerTarget),
                          gh::read32(d, kPowerUps)));
    // Utilisation block: valid word, then four 32-byte accumulators (busy % at 28).
    link_.say(host_format("gfx: utilisation: valid %u, busy %u%% %u%% %u%% %u%%", gh::read32(d, gh::kUtilization),
                          gh::read32(d, gh::kUtilization + 4 + 28), gh::read32(d, gh::kUtilization + 36 + 28),
                          gh::read32(d, gh::kUtilization + 68 + 28), gh::read32(d, gh::kUtilization + 100 + 28)));
    GpuRegisters& gpu = board_->gpu();
    HolvoBlock& holvo = board_->holvo();
    link_.say(
        host_format("soc: holvo state 0x%x, power step status %u; gpu init probe 0x%llx, 0x10258 0x%llx, "
                    "0x1110 0x%llx, limits 0x%llx, low-power byte 0x%x, power-up options 0x%x 0x%x",
                    holvo.get32(HolvoBlock::kPerfState), holvo.get32(HolvoBlock::kPowerUpStatus) & 1,
                    ull(gpu.get64(kInitProbe)), ull(gpu.get64(0x10258)), ull(gpu.get64(0x1110)),
                    ull(gpu.get64(0x10278)), holvo.get32(0x600C), holvo.get32(0x1704), holvo.get32(0x1700)));
}

void GrafelPeer::next_step() {
    Dram& d = link_.dram();
    read_rings();
    if (next_ > 0) {
        link_.say(host_format("gfx: cache-maintenance read index %u, recovery requested %u, kick active %u",
                              gh::read32(d, gh::kCacheControl), gh::read32(d, kRecoveryRequested),
                              gh::read32(d, kKickActive)));
    }
    if (next_ >= steps_.size()) {
        link_.say(host_format("gfx: host scenario done, %u doorbells", doorbells_));
        link_.scenario_done(true);
        return;
    }
    Step& step = steps_[next_++];
    link_.say(host_format("gfx: step %s", step.what));
    step.act();
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(step.next_after_us), [this] { next_step(); });
}

}  // namespace sim
