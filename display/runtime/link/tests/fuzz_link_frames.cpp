// Host link frames under the fuzzing engine, one input a boot: the link
// comes up with the host's link peer, then the input is a script of what
// a host may do: write bytes anywhere in the shared region, send any link
// word, send a call word for a frame, let time pass. The link refuses bad
// input by stopping the firmware with its own "ap_link" line; any other
// stop (a fault, a kernel check) or a sanitizer report is a finding.
#include <algorithm>
#include <cstring>
#include <memory>

#include "display/runtime/link/ap_link.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/host/glazon_link_peer.h"
#include "testing/mailbox_host.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kEndpoint = 33;  // the tests' kernel copy has no 55
constexpr uint64_t kRegion = 0x00300000;

// Two callees: one reads its input and writes one byte, one fills its output.
uint32_t bump(LinkState*, const void* in, uint32_t in_size, void* out, uint32_t out_size) {
    if (out_size) static_cast<uint8_t*>(out)[0] = uint8_t(in_size ? static_cast<const uint8_t*>(in)[0] + 1 : 7);
    return 0;
}
uint32_t fill(LinkState*, const void*, uint32_t, void* out, uint32_t out_size) {
    memset(out, 0x5a, out_size);
    return 0;
}

class Script {
public:
    Script(const uint8_t* data, size_t size, sim::KernelBoard& board) : data_(data), size_(size), board_(board) {}

    // One step per record; false at the input's end.
    bool step() {
        if (pos_ >= size_) return false;
        switch (data_[pos_++] % 4) {
            case 0: write_bytes(); break;
            case 1: send(take(8)); break;
            case 2: send_call(); break;
            default: ZIV_scheduler_pause(100 * take(1)); break;
        }
        return true;
    }

private:
    uint64_t take(unsigned bytes) {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes && pos_ < size_; ++i) v |= uint64_t(data_[pos_++]) << (8 * i);
        return v;
    }
    void write_bytes() {
        const uint64_t offset = take(3) % kLinkRegionBytes;
        size_t length = take(1) % 17;
        length = std::min({length, size_ - pos_, size_t(kLinkRegionBytes - offset)});
        board_.soc().dram().write(kRegion + offset, data_ + pos_, length);
        pos_ += length;
    }
    // A host call (side 0): phase and new flag, stream, offset and size.
    void send_call() {
        const uint64_t flags = take(1), stream = take(1) & 0x3f, offset = take(2), size = take(2);
        send(kLinkCall | (flags & 3) << 6 | ((flags >> 2) & 1) << 9 | stream << 10 | offset << 16 | size << 32);
    }
    // As a driver does, the host writes only while the inbox has room.
    void send(uint64_t word) {
        sim::Mailbox& mailbox = board_.mailbox();
        for (int i = 0; i < 1000 && mailbox.inbox_count() >= mailbox.depth(); ++i) ZIV_scheduler_pause(10);
        if (mailbox.inbox_count() >= mailbox.depth()) ziv_fuzz::fail("the firmware stopped reading its inbox");
        mailbox.host_write(kEndpoint, word);
    }

    const uint8_t* data_;
    size_t size_, pos_ = 0;
    sim::KernelBoard& board_;
};

void run_one(const uint8_t* data, size_t size) {
    ziv_test::KernelHarness h;
    sim::KernelBoard& board = h.board();
    std::unique_ptr<sim::GlazonLinkPeer> peer;
    ziv_test::MailboxHost host(board, [&](uint32_t endpoint, uint64_t payload) {
        if (endpoint == kEndpoint) peer->on_message(payload);
    });
    peer = std::make_unique<sim::GlazonLinkPeer>(host, kRegion, 64, kEndpoint);
    h.run_as_thread(
        [&] {
            qumb_test::capture_log();
            link_register_callee(link_selector("A001"), bump);
            link_register_callee(link_selector("A002"), fill);
            _ziv_mbi_route_set_enabled(0, 1);
            ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(0, kEndpoint));
            if (link_setup(kEndpoint) != 0) ziv_fuzz::fail("the link did not come up");
            for (int i = 0; i < 400 && !peer->up(); ++i) ZIV_scheduler_pause(50);
            Script script(data, size, board);
            while (script.step()) {}
            ZIV_scheduler_pause(20000);
        },
        0, 30);
    const std::string halt = h.halted() ? h.halt_message() : "";
    if (!halt.empty() && halt.find("ap_link") == std::string::npos) ziv_fuzz::fail("the firmware stopped: " + halt);
}

}  // namespace

// The link keeps its state in the firmware's statics, which only a new
// process clears: each input runs in one of its own.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    if (inputs.next(data, size)) ziv_fuzz::run_in_own_process([&] { run_one(data, size); });
}
