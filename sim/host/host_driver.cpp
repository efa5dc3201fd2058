/*
 * Runs as callbacks on the board's virtual clock. A mailbox hook brings each firmware message in
 * for printing and routing to a peer, and answers leave through a delayed send into one queue that
 * drains while the inbox has room. Flags carry the longer sequence: services coming up schedule a
 * snapshot, a report update and perhaps a power cycle, the power acknowledgement schedules the
 * restart, and services up again end the cycle. The finish is reported once, when a verdict exists
 * and any planned cycle is done. Scheduled callbacks hold a plain `this`, so the driver must
 * outlive the clock's pending work.
 */
#include "sim/host/host_driver.h"

#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/host/image_runner.h"

namespace sim {

namespace {

constexpr uint32_t kLocalPowerAckType = 7;
constexpr uint32_t kWireRunning = 0x20;
// A local power request (type 6) for wire value 1: power state 3.
constexpr uint64_t kPowerDownRequest = 6ull << kTypeShift | 1;

// A null result makes describe_message fall back to the bare number.
const char* endpoint_name(uint32_t endpoint) {
    switch (endpoint) {
        case 0: return "management";
        case 1: return "crashlog";
        case 2: return "syslog";
        case 3: return "ktr";
        case 4: return "ioreporting";
        case 8: return "pklog";
        default: return nullptr;
    }
}

}  // namespace

std::string describe_message(uint32_t endpoint, bool from_host, uint64_t payload) {
    switch (endpoint) {
        case ManagementPeer::kEndpoint: return "management: " + describe_management(from_host, payload);
        case CrashlogPeer::kEndpoint: return "crashlog: " + describe_crashlog_message(from_host, payload);
        case SyslogPeer::kEndpoint: return "syslog: " + describe_syslog(from_host, payload);
        case IoReportPeer::kEndpoint: return "ioreporting: " + describe_ioreport(from_host, payload);
        case PklogPeer::kEndpoint: return "pklog: " + describe_log_transport(from_host, payload);
        default:
            // A named endpoint that gets here shows its four-bit type as well: endpoint 3 with
            // payload 0x0030000000000000 would read "ktr: type 3".
            if (const char* name = endpoint_name(endpoint))
                return std::string(name) + ": type " + std::to_string(message_type(payload));
            return "endpoint " + std::to_string(endpoint);
    }
}

// The peers take *this while the driver is still being built. peer_ and waiting_ are declared
// after them and so not yet initialised: a peer's constructor may keep the link but must not call
// say(), which reads peer_.
HostDriver::HostDriver(KernelBoard& board, DramBumpAllocator& heap, ManagementMode mode, Printer print,
                       std::vector<uint8_t> pklog_strings)
    : board_(board),
      heap_(heap),
      print_(std::move(print)),
      management_(*this, mode),
      syslog_(*this),
      ioreport_(*this),
      pklog_(*this, std::move(pklog_strings)),
      crashlog_(*this) {
    board_.mailbox().on_send = [this](const Mailbox::Message& m) { on_firmware_message(m.endpoint, m.payload); };
    board_.on_scenario_done = [this](bool as_expected) { scenario_done(as_expected); };
    // Set before the call below, which returns at once while the flag is false.
    bad_grants_ = mode == ManagementMode::kBadGrants;
    refuse_first_grants();
}

void HostDriver::refuse_first_grants() {
    if (!bad_grants_) return;
    syslog_.refuse_next_grant();
    crashlog_.refuse_next_grant();
    ioreport_.refuse_next_grant();
}

// The hooks capture `this`, and the board, held by reference, can go on sending after the driver
// is gone.
HostDriver::~HostDriver() {
    board_.mailbox().on_send = nullptr;
    board_.on_scenario_done = nullptr;
}

// The image's peer is asked first, so it can take over an endpoint the switch also knows. If it
// served the management endpoint, the service and power-cycle steps below would not run.
void HostDriver::on_firmware_message(uint32_t endpoint, uint64_t payload) {
    print_message(false, endpoint, payload);
    if (peer_ && peer_->serves(endpoint)) return peer_->on_message(endpoint, payload);
    switch (endpoint) {
        case ManagementPeer::kEndpoint:
            management_.on_message(payload);
            // services_seen_ keeps the second arrival of the services, after the restart, from
            // planning everything again; that arrival ends the cycle instead.
            if (management_.services_up() && !services_seen_) on_services_up();
            if (management_.services_up() && restarted_ && !cycle_done_) {
                cycle_done_ = true;
                finish_when_done();
            }
            if (message_type(payload) == kLocalPowerAckType) on_local_power_ack(payload);
            return;
        case CrashlogPeer::kEndpoint: return on_crashlog_message(payload);
        case SyslogPeer::kEndpoint: return syslog_.on_message(payload);
        case IoReportPeer::kEndpoint: return ioreport_.on_message(payload);
        case PklogPeer::kEndpoint: return pklog_.on_message(payload);
        default: return;
    }
}

// The three delays count from the same moment, so the order in time is snapshot (500), update
// (1000), power cycle (1500), not the order of the calls.
void HostDriver::on_services_up() {
    services_seen_ = true;
    if (peer_) peer_->on_services_up();
    after_us(kUpdateDelayUs, [this] { ioreport_.request_update(); });
    after_us(kSnapshotDelayUs, [this] {
        // Set when the request goes out rather than when it is planned, so a log arriving earlier
        // is not taken for the snapshot.
        snapshot_requested_ = true;
        crashlog_.request_snapshot();
    });
    // Returning here leaves cycle_planned_ false, and finish_when_done then waits for the verdict
    // alone.
    if (peer_ && !peer_->allows_power_cycle()) return;
    cycle_planned_ = true;
    after_us(kPowerCycleDelayUs, [this] { power_cycle_when_idle(); });
}

// Firmware computation takes time, so how long the peer's conversation
// lasts is the firmware's: the power-down waits for its end.
void HostDriver::power_cycle_when_idle() {
    if (peer_ && peer_->busy()) return after_us(kPowerCycleRetryUs, [this] { power_cycle_when_idle(); });
    // The peer may give its verdict in this call; cycle_planned_ is already set, so the finish
    // still waits for the restart.
    if (peer_) peer_->on_conversation_over();
    send(ManagementPeer::kEndpoint, kPowerDownRequest);
}

// Every log the firmware reports is printed section by section; the
// snapshot the host asked for is handed back once read.
void HostDriver::on_crashlog_message(uint64_t payload) {
    // The peer's log count tells whether this message completed a log; other crash-log traffic
    // ends at the comparison.
    unsigned before = crashlog_.logs();
    crashlog_.on_message(payload);
    if (crashlog_.logs() == before) return;
    say_lines("crashlog: ", describe_crashlog(crashlog_.last_log()));
    if (snapshot_requested_) {
        snapshot_requested_ = false;
        crashlog_.take_log();
    }
}

// A core that acknowledged a low-power state and powered down waits for
// the host: it is started again through its entry code.
void HostDriver::on_local_power_ack(uint64_t payload) {
    // The cast drops the type bits: 0x0070000000000020 leaves 0x20, a core that stays up and needs
    // no restart.
    if (static_cast<uint32_t>(payload) == kWireRunning) return;
    after_us(kRestartDelayUs, [this] {
        // Looked at after the delay, since an acknowledgement alone does not prove that the core
        // went down.
        if (!board_.soc().powered_down(0)) return;
        say("# host: the core is powered down; restarting it");
        // Refusals and restarted_ are set before the core runs, so that its first messages already
        // meet them.
        refuse_first_grants();
        restarted_ = true;
        board_.soc().restart_core(0);
    });
}

void HostDriver::scenario_done(bool as_expected) {
    // One bad report is final: true then false gives false, and so does false then true.
    verdict_ = verdict_.value_or(true) && as_expected;
    finish_when_done();
}

void HostDriver::finish_when_done() {
    if (finished_ || !verdict_ || (cycle_planned_ && !cycle_done_)) return;
    // Set before the callback, so a scenario_done from inside it cannot report a second time.
    finished_ = true;
    if (on_finished) on_finished(*verdict_);
}

void HostDriver::request_crash_at(uint64_t us) {
    Clock& clock = board_.soc().clock();
    crash_scheduled_ = true;
    clock.schedule_at(clock.us_to_ticks(us), [this] {
        crash_requested_ = true;
        // Counted before the request, so any log that follows it makes the count differ in on_halt
        // and crash_answered.
        logs_before_crash_ = crashlog_.logs();
        crashlog_.request_crash();
    });
}

bool HostDriver::misbehaviour_acted() const {
    if (!bad_grants_) return management_.misbehaved();
    // One peer with its refusal used up is enough; an image need not ask for all three buffers.
    return !syslog_.refusal_pending() || !crashlog_.refusal_pending() || !ioreport_.refusal_pending();
}

void HostDriver::on_halt(unsigned reason) {
    constexpr unsigned kCrashLogged = 6;
    if (reason != kCrashLogged || !crash_requested_ || crashlog_.logs() != logs_before_crash_) return;
    say("# host: the crash log is missing: the firmware halted with a crash logged, but no log reached the host");
}

void HostDriver::after_us(uint64_t us, std::function<void()> fn) {
    Clock& clock = board_.soc().clock();
    clock.schedule_after(clock.us_to_ticks(us), std::move(fn));
}

// Nothing reaches the mailbox during the caller's own call, so a peer can answer from inside its
// on_message.
void HostDriver::send(uint32_t endpoint, uint64_t payload) {
    after_us(kReplyLatencyUs, [this, endpoint, payload] { deliver(endpoint, payload); });
}

void HostDriver::deliver(uint32_t endpoint, uint64_t payload) {
    waiting_.emplace_back(endpoint, payload);
    // A longer queue means an earlier message is waiting for room and its poll is already
    // scheduled. Starting another would leave two polls running over one queue.
    if (waiting_.size() == 1) write_waiting();
}

// As a driver does, the host writes only while the inbox has room: a
// message that finds it full waits, with those behind it in order, until
// the firmware has read. A stopped core reads nothing more: the rest of
// the host's answers are not shown.
void HostDriver::write_waiting() {
    Mailbox& mailbox = board_.mailbox();
    while (!waiting_.empty()) {
        // Tested before the room check: a stopped core with a full inbox would otherwise be polled
        // without end.
        if (board_.soc().halted(0)) {
            waiting_.clear();
            return;
        }
        if (mailbox.inbox_count() >= mailbox.depth()) {
            after_us(kInboxRoomPollUs, [this] { write_waiting(); });
            return;
        }
        // Copied out before the pop, which destroys the queue's entry. Printing here, not in send,
        // makes the printed order that of the inbox.
        const auto [endpoint, payload] = waiting_.front();
        waiting_.pop_front();
        print_message(true, endpoint, payload);
        mailbox.host_write(endpoint, payload);
    }
}

bool HostDriver::allocate(uint64_t bytes, uint64_t* phys) { return heap_.allocate(bytes, phys); }

Dram& HostDriver::dram() { return board_.soc().dram(); }

bool HostDriver::read_memory(uint64_t phys, void* out, size_t bytes) {
    // Compared by subtraction so that no sum can wrap: with an image of 0x1000 bytes, a read of
    // 0x10 passes up to offset 0xff0. A read that straddles the image's end goes to DRAM as a
    // whole.
    if (image_.start != nullptr && phys >= image_load_ && bytes <= image_.size &&
        phys - image_load_ <= image_.size - bytes) {
        std::memcpy(out, image_.start + (phys - image_load_), bytes);
        return true;
    }
    return dram().read(phys, out, bytes);
}

uint64_t HostDriver::now_us() const { return board_.soc().now_us(); }

// Asks the peers in the same order as on_firmware_message, so a message is worded by the side that
// handles it.
std::string HostDriver::describe(uint32_t endpoint, bool from_host, uint64_t payload) const {
    if (peer_ && peer_->serves(endpoint)) return peer_->describe(endpoint, from_host, payload);
    return describe_message(endpoint, from_host, payload);
}

void HostDriver::print_message(bool from_host, uint32_t endpoint, uint64_t payload) {
    say(host_format("%s %3u 0x%016llx  %s", from_host ? "host -> fw" : "fw -> host", endpoint, ull(payload),
                    describe(endpoint, from_host, payload).c_str()));
}

}  // namespace sim
