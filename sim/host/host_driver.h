// The host's driver, in virtual time, for an image on the kernel board: it
// reads every message the firmware sends, prints it decoded, hands it to
// the peer of its endpoint and writes the peers' answers into the inbox a
// short latency later, in order. The peers hold the management link, the
// crash log, the syslog ring, the report buffer and the log transport.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "sim/host/crashlog_peer.h"
#include "sim/host/loader.h"
#include "sim/host/host_link.h"
#include "sim/host/host_peer.h"
#include "sim/host/ioreport_peer.h"
#include "sim/host/management_peer.h"
#include "sim/host/pklog_reader.h"
#include "sim/host/syslog_peer.h"

namespace sim {

class KernelBoard;
class DramBumpAllocator;

// "management: hello versions 11..11" and the like; endpoints without a
// decoder give their number only.
std::string describe_message(uint32_t endpoint, bool from_host, uint64_t payload);

class HostDriver : public HostLink {
public:
    static constexpr uint64_t kReplyLatencyUs = 10;
    // How often a message held back by a full inbox looks for room again.
    static constexpr uint64_t kInboxRoomPollUs = 1;
    // Once the services are first up, the host asks for one crash-log
    // snapshot (which it reads and hands back), then for one report update
    // (the image has registered its groups by then), then powers the
    // firmware down (local state 3) and, kRestartDelayUs after the
    // acknowledgement, restarts the core: it resumes and opens the link again.
    static constexpr uint64_t kSnapshotDelayUs = 500;
    static constexpr uint64_t kUpdateDelayUs = 1000;
    static constexpr uint64_t kPowerCycleDelayUs = 1500;
    static constexpr uint64_t kRestartDelayUs = 1000;
    // How often a power cycle held back by the image's peer looks again.
    static constexpr uint64_t kPowerCycleRetryUs = 100;

    using Printer = std::function<void(const std::string&)>;

    // `pklog_strings`: the image's pklog format strings.
    HostDriver(KernelBoard& board, DramBumpAllocator& heap, ManagementMode mode, Printer print,
               std::vector<uint8_t> pklog_strings = {});
    ~HostDriver() override;

    void send(uint32_t endpoint, uint64_t payload) override;
    bool allocate(uint64_t bytes, uint64_t* phys) override;
    Dram& dram() override;
    bool read_memory(uint64_t phys, void* out, size_t bytes) override;
    // The image as loaded: its physical window, readable like DRAM.
    void set_image(ImageSpan image, uint64_t load_address) {
        image_ = image;
        image_load_ = load_address;
    }
    // The image's scenario is complete (its peer says so here, a board
    // extension through KernelBoard::scenario_done): once the driver's own
    // power cycle is done too, `on_finished` hears the verdict.
    void scenario_done(bool as_expected) override;
    std::function<void(bool as_expected)> on_finished;
    void say(const std::string& line) override {
        print_(line);
        if (peer_)
            if (const std::string note = peer_->expected_note(line); !note.empty()) print_(note);
    }
    uint64_t now_us() const override;

    const ManagementPeer& management() const { return management_; }
    const SyslogPeer& syslog() const { return syslog_; }
    const IoReportPeer& ioreport() const { return ioreport_; }
    IoReportPeer& ioreport() { return ioreport_; }
    const PklogPeer& pklog() const { return pklog_; }
    const CrashlogPeer& crashlog() const { return crashlog_; }

    // The host asks for a crash log and a stop at virtual time `us`.
    void request_crash_at(uint64_t us);
    // A crash is due but not asked for yet: the run goes on until it is.
    bool crash_pending() const { return crash_scheduled_ && !crash_requested_; }
    bool crash_requested() const { return crash_requested_; }
    // The image halted: after the crash the host asked for, a halt with a
    // crash logged must have brought the log; it says so when none came (a
    // crash before the firmware had a buffer from the host).
    void on_halt(unsigned reason);
    // The host asked for a crash and its log came: the halt was the one asked for.
    bool crash_answered() const { return crash_requested_ && crashlog_.logs() != logs_before_crash_; }
    // The --misbehave mode acted on this image (false: it had nothing to act
    // on, such as an image without the management protocol or grants).
    bool misbehaviour_acted() const;
    // The image's own peer (not owned; null for none): it takes the messages
    // of the endpoints it serves and words them.
    void set_peer(HostPeer* peer) { peer_ = peer; }

private:
    void on_firmware_message(uint32_t endpoint, uint64_t payload);
    void deliver(uint32_t endpoint, uint64_t payload);
    void write_waiting();
    std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const;
    void print_message(bool from_host, uint32_t endpoint, uint64_t payload);
    void on_services_up();
    void on_crashlog_message(uint64_t payload);
    void on_local_power_ack(uint64_t payload);
    void power_cycle_when_idle();
    void after_us(uint64_t us, std::function<void()> fn);
    void refuse_first_grants();
    void finish_when_done();

    KernelBoard& board_;
    DramBumpAllocator& heap_;
    Printer print_;
    ManagementPeer management_;
    SyslogPeer syslog_;
    IoReportPeer ioreport_;
    PklogPeer pklog_;
    CrashlogPeer crashlog_;
    ImageSpan image_{nullptr, 0};
    uint64_t image_load_ = 0;
    bool services_seen_ = false;
    // The power cycle planned once the services are up, done when they are
    // up again after the restart; the scenario's verdict, once it is given.
    bool cycle_planned_ = false, restarted_ = false, cycle_done_ = false, finished_ = false;
    std::optional<bool> verdict_;
    bool snapshot_requested_ = false;
    bool crash_scheduled_ = false, crash_requested_ = false;
    unsigned logs_before_crash_ = 0;
    bool bad_grants_ = false;
    HostPeer* peer_ = nullptr;
    // Messages due for the inbox, oldest first, while it is full.
    std::deque<std::pair<uint32_t, uint64_t>> waiting_;
};

}  // namespace sim
