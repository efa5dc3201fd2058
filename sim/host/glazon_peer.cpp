/*
 * Plays the host for the firmware's shared-memory endpoints and its link, and judges the answers.
 * When services come up, each endpoint gets a ready word; the firmware asks for a buffer,
 * registers two rings in it, and is told to start. After that, doorbells lead to draining a ring,
 * decoding its packets and routing each sub-packet to a peer, a callback or the waiting script
 * step. The link runs a separate chain of asynchronous calls, each started from the answer to the
 * one before, so its order is fixed by nested callbacks. Results meet in check(), which latches a
 * failure for the whole run.
 */
#include "sim/host/glazon_peer.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <memory>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_panel_levels.h"

namespace sim {

namespace {

// Upper bound on the trace records echoed to the log for one notice; the peer still takes in the
// rest, so this limits output and not what is read.
constexpr size_t kRecordsShown = 4;
constexpr uint32_t kRemotePortEndpoint = 42;
constexpr uint32_t kSacEndpoint = 38;
// One Endpoint object is created per number here, and the handshake check waits for the whole set,
// so a number the firmware does not serve would keep that check from ever being reported. 43 is
// absent.
constexpr uint32_t kEndpointNumbers[] = {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 45};
// The low 16 bits that a buffer request and both ring registrations must carry; a word with
// another tag is reported as a failure and not acted on.
constexpr uint64_t kTag = 0xCAFE;
// Sent with the ready word and expected back unchanged in the acknowledgement.
constexpr uint64_t kReadyArgument = 8;

// 138 names the queue the receiving side transmits in, 139 the one it
// receives on: from the firmware, 138 is the ring the host writes.
enum : uint32_t {
    kReady = 128,
    kDoorbell = 133,
    kStartDone = 134,
    kStopAck = 135,
    kRequestBuffer = 137,
    kTxRegister = 138,
    kRxRegister = 139,
    kThirdRegister = 140,
    kReadyAck = 160,
    kHereIsYourBuffer = 161,
    kRxDoorbell = 162,
    kStart = 163,
    kStop = 164,
    kShutdown = 192,
    kShutdownAck = 193,
};

// A control word holds the command in bits 48 to 55 and a 48-bit argument below it. Bits 56 to 63
// are ignored here. For instance, start (163, 0xA3) with argument 0 travels as 0x00A3000000000000.
uint32_t cmd_of(uint64_t payload) { return static_cast<uint32_t>(payload >> 48) & 0xFF; }
uint64_t arg_of(uint64_t payload) { return payload & 0xFFFFFFFFFFFFull; }
// The argument is masked so that a value wider than 48 bits cannot spill into the command. A
// buffer address sent this way must therefore lie below 2^48, or its upper bits are lost.
uint64_t iopk_word(uint32_t cmd, uint64_t argument) { return (argument & 0xFFFFFFFFFFFFull) | uint64_t(cmd) << 48; }

}  // namespace

// Text for the log alone; nothing is decided from it. The direction matters because the two
// registration commands name the queues from the sender's point of view, so 138 and 139 swap their
// meaning with from_host.
std::string describe_iopk(bool from_host, uint64_t payload) {
    uint32_t cmd = cmd_of(payload);
    uint64_t arg = arg_of(payload);
    // Buffer and queue words pack three 16-bit fields: the tag in bits 0 to 15, the size in bits
    // 16 to 31 and the offset in bits 32 to 47, the last two in units of 64 bytes. Argument
    // 0x00400040CAFE reads as tag 0xCAFE, 0x40 x 64 = 4096 bytes at +4096.
    auto tagged = [&](const char* what) {
        return host_format("%s %llu bytes at +%llu", what, ull(((arg >> 16) & 0xFFFF) * 64),
                           ull(((arg >> 32) & 0xFFFF) * 64));
    };
    switch (cmd) {
        case kReady: return host_format("ready %llu", ull(arg));
        case kReadyAck: return host_format("ready acknowledged %llu", ull(arg));
        case kDoorbell: return from_host ? "doorbell" : host_format("doorbell %llu", ull(arg));
        case kRxDoorbell: return "receive doorbell";
        case kStartDone: return "transmit queue started";
        case kStopAck: return "transmit queue stopped";
        case kRequestBuffer: return tagged("buffer request,");
        case kTxRegister: return tagged(from_host ? "firmware's transmit queue" : "firmware's receive queue");
        case kRxRegister: return tagged(from_host ? "firmware's receive queue" : "firmware's transmit queue");
        case kThirdRegister: return tagged("third queue");
        case kHereIsYourBuffer: return host_format("buffer at 0x%llx", ull(arg));
        case kStart: return "start the transmit queue";
        case kStop: return "stop the transmit queue";
        case kShutdown: return "shut down";
        case kShutdownAck: return "shut down acknowledged";
        default: return host_format("command %u 0x%llx", cmd, ull(arg));
    }
}

// Covers the shared-memory endpoints plus the two with protocols of their own, the trace ring and
// the link. on_message splits its input the same way, so an endpoint added here needs a route
// there too.
bool GlazonPeer::serves(uint32_t endpoint) const {
    if (endpoint == KtrPeer::kEndpoint || endpoint == GlazonLinkPeer::kEndpoint) return true;
    for (uint32_t n : kEndpointNumbers)
        if (n == endpoint) return true;
    return false;
}

std::string GlazonPeer::describe(uint32_t endpoint, bool from_host, uint64_t payload) const {
    if (endpoint == KtrPeer::kEndpoint) return "ktr: " + describe_ktr(from_host, payload);
    if (endpoint == GlazonLinkPeer::kEndpoint) return GlazonLinkPeer::describe(from_host, payload);
    return "iopk: " + describe_iopk(from_host, payload);
}

// Returns null for an unknown number. The pointer goes into endpoints_, which on_services_up
// clears and refills, so it must not be kept across a restart of the core.
GlazonPeer::Endpoint* GlazonPeer::find(uint32_t number) {
    for (Endpoint& e : endpoints_)
        if (e.number == number) return &e;
    return nullptr;
}

// Runs at each start of the core. The trace peer is attached once, but the endpoints and the
// published names are dropped, because interface numbers, rings and sequence counters from before
// a restart no longer mean anything to the firmware.
void GlazonPeer::on_services_up() {
    if (!attached_) {
        attached_ = true;
        ktr_.attach();
    }
    // A restarted core starts its endpoints afresh.
    endpoints_.clear();
    published_.clear();
    for (uint32_t n : kEndpointNumbers) {
        endpoints_.push_back({});
        endpoints_.back().number = n;
    }
    // The vector is filled completely before the first endpoint is opened: open() works on
    // references into it, and a later push_back could move the elements.
    for (Endpoint& e : endpoints_) open(e);
    if (!scenario_started_) build_scenario();
}

// Puts an endpoint back to the state before its handshake and sends the first word. The rest is
// driven by the firmware's words in on_iopk: acknowledgement, buffer request, two registrations,
// then the start and its confirmation.
void GlazonPeer::open(Endpoint& e) {
    e.started = false;
    // Default rings have no memory behind them and report valid() as false. drain() ignores a
    // doorbell in that state, and on_registration uses it to tell whether both rings have arrived.
    e.to_firmware = e.from_firmware = GlazonRing();
    e.buffer = 0;
    e.registrations.clear();
    iopk(e.number, kReady, kReadyArgument);
}

void GlazonPeer::iopk(uint32_t endpoint, uint32_t cmd, uint64_t argument) {
    link_.send(endpoint, iopk_word(cmd, argument));
}

// Splits incoming words by endpoint: trace ring, link, then the shared-memory endpoints. A word
// for a number that find() does not know is dropped without a report.
void GlazonPeer::on_message(uint32_t endpoint, uint64_t payload) {
    if (endpoint == KtrPeer::kEndpoint) {
        // The count is taken before the peer handles the word, so that the difference afterwards
        // tells which records this notice brought.
        const uint64_t before = ktr_.read_count();
        ktr_.on_message(payload);
        // The capacity is zero until the ring's geometry is known, so the check waits for the
        // first word after which it is set. checked_ keeps it to one report.
        if (!checked_ && ktr_.capacity() != 0) check_geometry();
        // The first few of the records this notice brought, as far as the
        // peer still holds them.
        const std::vector<KtrRecord>& records = ktr_.records();
        // Record numbers count from the start of the trace, while the vector holds just the latest
        // ones, so an index is the number minus first_held. With 100 records read before, 110 now
        // and 8 held, first_held is 102: the loop prints 102 and 103 and stops at 100 + 4.
        const uint64_t first_held = ktr_.read_count() - records.size();
        for (uint64_t i = std::max(before, first_held); i < ktr_.read_count() && i < before + kRecordsShown; ++i)
            link_.say("ktr: " + format_ktr_record(records[size_t(i - first_held)]));
        return;
    }
    if (endpoint == GlazonLinkPeer::kEndpoint) return on_link(payload);
    if (Endpoint* e = find(endpoint)) on_iopk(*e, payload);
}

// The region comes with the first init the firmware starts; once the
// link is up the host calls "A001", plays its framebuffer client (the
// first frame shown), the display pipe's entries and blocks, and then
// quiesces the link.
void GlazonPeer::on_link(uint64_t payload) {
    // The link peer and the hosts built on it are created at the first word and then kept, since
    // they hold state across the whole chain. Each takes a reference to *host_link_, so the link
    // peer has to exist first and must outlive them. If the region cannot be allocated, host_link_
    // stays null and the next word tries again.
    if (!host_link_) {
        uint64_t region = 0;
        if (!link_.allocate(GlazonLinkPeer::kRegionBytes, &region))
            return check("link region", false, "no host memory");
        host_link_ = std::make_unique<GlazonLinkPeer>(link_, region, 64);
        driver_host_ = std::make_unique<GlazonDriverHost>(*host_link_);
        completion_host_ = std::make_unique<GlazonCompletionHost>(*host_link_);
        pipeline_host_ = std::make_unique<GlazonPipelineHost>(*host_link_);
        pipeline_host_->set_say([this](const std::string& line) { link_.say("glazon: " + line); });
        service_host_ = std::make_unique<GlazonServiceHost>(*host_link_);
        rt_bandwidth_host_ = std::make_unique<GlazonRtBandwidthHost>(*host_link_);
        pipe_host_ = std::make_unique<GlazonPipeHost>(
            *host_link_,
            [this](const std::string& what, bool ok, const std::string& detail) { check(what, ok, detail); }, false);
        pipe_rpc_host_ = std::make_unique<GlazonPipeRpcHost>(
            *host_link_,
            [this](const std::string& what, bool ok, const std::string& detail) { check(what, ok, detail); });
        property_host_ = std::make_unique<GlazonPropertyHost>(*host_link_);
        frame_info_host_ = std::make_unique<GlazonFrameInfoHost>(*host_link_);
        uint64_t lent = 0;
        if (!link_.allocate(kLentBytes, &lent)) return check("lent memory", false, "no host memory");
        // The memory host and the debug host work on the same lent region: one gets its base and
        // size, the other a lookup that turns an address inside it into a host pointer. The
        // lookup's bounds have to follow kLentBytes if the region changes.
        memory_host_ = std::make_unique<GlazonMemoryHost>(*host_link_, lent, kLentBytes);
        debug_host_ = std::make_unique<GlazonDebugHost>(*host_link_, [this, lent](uint64_t at, size_t bytes) {
            return at >= lent && at + bytes <= lent + kLentBytes ? link_.dram().host(at, bytes) : nullptr;
        });
    }
    // The peer sees each word, including those that answer calls made further down; the chain
    // below is started from one of them and then lives on these deliveries.
    host_link_->on_message(payload);
    if (!host_link_->up() || link_checked_) return;
    // Set before the first call goes out, because further words arrive while the chain is running
    // and would otherwise start it a second time.
    link_checked_ = true;
    check(host_format("link: init with the region's header words, firmware alignment 0x%x",
                      host_link_->firmware_alignment()),
          host_link_->firmware_alignment() == 0x1000, "0x1000, the patched 'McRA', expected");
    // Selectors are four ASCII characters with the first in the top byte: 'A' 0x41, '0' 0x30, '0'
    // 0x30, '1' 0x31. The nested callbacks below fix the order of the phases; each phase must call
    // its continuation, or the link is never quiesced and link_done_ stays false.
    host_link_->call(0x41303031, {}, 1, [this](uint32_t status, const GlazonLinkPeer::Bytes& out) {
        check("link: host call \"A001\" answers its byte 1", status == 0 && out.size() == 1 && out[0] == 1,
              host_format("status 0x%x", status));
        framebuffer_calls([this] {
            after_framebuffer([this] {
                pipe_host_->run([this] {
                    pipe_rpc_host_->run([this] {
                        run_script([this] {
                            publish_primary_matrix([this] { stop_on_stuck_pipe([this] { power_manager_calls(); }); });
                        });
                    });
                });
            });
        });
    });
}

// The platform-function answers a host sends on its own: "A300" names
// a slot (u32), ok (u8 at 4) and the function tag (u32 at 8), "A301" a
// completion's tag (u32), value (u64 at 8) and result (u32 at 16). Nothing
// waits for either here, so each is answered and dropped; a record shorter
// than its fields is answered too.
void GlazonPeer::platform_function_answers(std::function<void()> done) {
    struct Answer {
        const char* what;
        uint32_t selector;
        GlazonLinkPeer::Bytes input;
        uint32_t output_size;
    };
    // Lays the words out little-endian, whatever the host's own byte order. record({7, 1, lcd})
    // gives 12 bytes: the slot at 0, the ok byte 1 at offset 4 and the tag at 8. Six words give
    // the full "A301" record, with the value at 8 and the result at 16; four words end just before
    // the result.
    auto record = [](std::initializer_list<uint32_t> words) {
        GlazonLinkPeer::Bytes b;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
        return b;
    };
    const uint32_t lcd = glazon_selector("LCDf"), pcc = glazon_selector("PCCf");
    // Shared ownership, because the calls complete after this function has returned: the step and
    // each pending callback keep the table alive.
    auto answers = std::make_shared<std::vector<Answer>>(std::vector<Answer>{
        {"\"A300\" for a slot nobody waits on is answered", glazon_selector("A300"), record({7, 1, lcd}), 0},
        {"\"A300\" of 8 bytes is answered", glazon_selector("A300"), record({7, 1}), 0},
        {"\"A301\" completing 'PCCf' is answered 0", glazon_selector("A301"), record({pcc, 0, 5, 0, 0, 0}), 4},
        {"\"A301\" completing 'LCDf' is answered 0", glazon_selector("A301"), record({lcd, 0, 1, 0, 0, 0}), 4},
        {"\"A301\" of 16 bytes is answered 0", glazon_selector("A301"), record({lcd, 0, 1, 0}), 4},
        {"\"A501\" with one u64 is answered 0", glazon_selector("A501"), record({1, 0}), 4},
    });
    // The step holds itself only through the call in flight, so the chain
    // is freed once its last answer is in.
    auto step = std::make_shared<std::function<void(size_t)>>();
    *step = [this, answers, weak = std::weak_ptr<std::function<void(size_t)>>(step), done](size_t i) {
        // The end of the table is tested before an entry is read, so the step after the last
        // answer goes to done() and does not index past the end.
        if (i == answers->size()) return done();
        // Inside the step only a weak reference is held; a strong one would make the function own
        // itself and never be freed. The lock gives the callback below a strong reference, which
        // carries the chain to the next answer.
        auto self = weak.lock();
        if (!self) return;
        const Answer& a = (*answers)[i];
        host_link_->call(a.selector, a.input, a.output_size,
                         [this, answers, step = self, i](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                             const Answer& a = (*answers)[i];
                             // An answer passes when it has exactly the requested length and all
                             // its bytes are zero. For the entries that ask for 0 bytes, an empty
                             // answer is the expected one.
                             bool zero = out.size() == a.output_size;
                             for (uint8_t b : out) zero = zero && b == 0;
                             check(std::string("link: ") + a.what, status == 0 && zero,
                                   host_format("status 0x%x, %zu bytes", status, out.size()));
                             (*step)(i + 1);
                         });
    };
    (*step)(0);
}

// The single-record answers come before the pair, because the pair's callback goes on to quiesce
// the link, after which this chain makes no more calls.
void GlazonPeer::power_manager_calls() {
    platform_function_answers([this] { power_manager_pair(); });
}

void GlazonPeer::power_manager_pair() {
    // "A501": two u64 in, the pipe's u32 answer (0) out.
    GlazonLinkPeer::Bytes pair(16, 0);
    // The low bytes of two little-endian 64-bit values, which makes the pair 1 and 2. Distinct
    // values keep the two arguments distinguishable in a trace.
    pair[0] = 1, pair[8] = 2;
    host_link_->call(0x41353031, pair, 4, [this](uint32_t status, const GlazonLinkPeer::Bytes& out) {
        const bool zero = out.size() == 4 && !out[0] && !out[1] && !out[2] && !out[3];
        check("link: \"A501\" answers the pipe's 0", status == 0 && zero,
              host_format("status 0x%x, %zu bytes", status, out.size()));
        // The last call of the chain. The traces, host records and statistics follow from its
        // answer, and link_done_ is set after they have been asked for, so it marks the end of the
        // link's part.
        host_link_->call(0x41353030, {0}, 0, [this](uint32_t status, const GlazonLinkPeer::Bytes&) {
            check("link: \"A500\" quiesces the link", status == 0, host_format("status 0x%x", status));
            show_traces();
            print_host_records();
            request_statistics();
            link_done_ = true;
        });
    });
}

// In normal mode every swap goes through the timestamp queue: the timing
// microcontroller replays each entry the firmware queued, in the order
// queued, none before its time (0: at once).
void GlazonPeer::check_completion_order() {
    // The queue's clock starts from the kernel's: the two differ by the
    // ticks its start took.
    constexpr uint64_t kSlackTicks = 240;
    const auto& frames = board_->display().timing_mcu().frames();
    // Fewer than two entries would prove nothing about order, so that case fails. For each entry
    // the replay time may not lie before its predecessor's, and may be at most 240 ticks ahead of
    // the requested time: an entry for 1000 passes at 760 and fails at 759. A time of 0 passes at
    // any tick.
    bool ok = frames.size() >= 2;
    std::string detail;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        ok = ok && f.played && (!i || f.played_at >= frames[i - 1].played_at) && f.played_at + kSlackTicks >= f.time;
        detail +=
            host_format("%sentry for %llu%s %llu", i ? ", " : "", static_cast<unsigned long long>(f.time),
                        f.played ? " replayed at" : " not replayed", static_cast<unsigned long long>(f.played_at));
    }
    check("framebuffer: in normal mode the swaps go through the timestamp queue, replayed in order and none early", ok,
          detail);
}

// Second phase of the link's chain, which may enter twice: if the panel's video interface is still
// to come, it parks itself in panel_waiter_ and is run again from on_panel_publish. By then the
// boot loader's peer has been started, so the second pass goes on to its swaps.
void GlazonPeer::after_framebuffer(std::function<void()> done) {
    // Everything after the boot loader's swaps, kept as one closure because two paths lead to it:
    // the normal one, and the one where the boot loader's peer never started and a failure has
    // been reported.
    auto properties = [this, done] {
        // Held in a member because its calls are still in flight when this closure returns.
        property_calls_ = std::make_unique<GlazonPropertyCalls>(
            *host_link_,
            [this](const std::string& what, bool ok, const std::string& detail) { check(what, ok, detail); });
        property_calls_->run([this, done] {
            // These checks look at what the earlier swaps left behind, so they come before the
            // curves are published. The curve tables are compared after normal_mode_swap, because
            // it takes a later swap to carry the published curves into the hardware.
            if (bootloader_) bootloader_->check_layered_swap();
            check_completion_order();
            check_backlight();
            check_panel();
            publish_panel_curves([this, done] {
                white_point_in_normal_mode([this, done] {
                    normal_mode_swap([this, done] {
                        check_normal_mode_active(true);
                        check_white_point_handover();
                        check_panel_curves();
                        timing_logs_at_run_time([this, done] { frame_info_upload(done); });
                    });
                });
            });
        });
    };
    // The display service is there but the panel's interface is not, so waiting makes sense.
    // Without the display service there is nothing that could start the boot loader's peer, and
    // the next branch reports that and moves on.
    if (!bootloader_ && display_service_interface_ != kNoInterface && !panel_interface_published_) {
        // The boot loader's driver asks about the display once it is there.
        panel_waiter_ = [this, done] { after_framebuffer(done); };
        return;
    }
    if (!bootloader_) {
        check(display_service_interface_ == kNoInterface
                  ? "boot loader: the display service published its interface on endpoint 35"
                  : "boot loader: the panel's video interface was published on endpoint 41",
              false, "not published");
        return properties();
    }
    // The host's own wait (mode 2): until no swap is current and none queued.
    auto settled = [this](std::function<void()> resume) {
        // The request is captured by the callback as well, since waited() needs it together with
        // the answer to read the category. Whatever the category, resume() runs, so a failed wait
        // is reported without stalling the boot loader's swaps.
        GlazonFramebufferClient::Request r = framebuffer_.wait(0, 0, 2, 200);
        host_link_->call(r.selector, r.input, r.output_size,
                         [this, r, resume](uint32_t, const GlazonLinkPeer::Bytes& out) {
                             const uint32_t category = framebuffer_.waited(r, out);
                             check("framebuffer: \"A466\" mode 2 returns once the boot loader's swap was shown",
                                   category == 0, host_format("category %u", category));
                             resume();
                         });
    };
    // Handed both the wait to use between its swaps and the continuation for when they are done.
    bootloader_->swaps(settled, properties);
}

// The framebuffer client's calls, one at a time as the host's driver makes
// them: the start for the host and its generation (with the start-up's
// calls into the host checked in their order), three starts, a swap of a
// test pattern in host DRAM, shown and completed with "D589", and one whose
// layer 1 lacks the surface it requires, signals on layer 3 and for an
// unknown id, the completion count, a cancel of the pending swap, a wait
// on it and whether a surface is free.
void GlazonPeer::framebuffer_calls(std::function<void()> done) { framebuffer_step(0, std::move(done)); }

namespace {

// Size of the pattern and its place on the panel. It ends at (740, 600), well inside the 2560x1600
// frame, so background is visible on all four sides.
constexpr uint32_t kPatternW = 640, kPatternH = 400, kPatternX = 100, kPatternY = 200;

// Pixel (x, y) of the host's test pattern, as 0x00RRGGBB.
uint32_t pattern_rgb(uint32_t x, uint32_t y) {
    // Each channel wraps at 256, so the pattern repeats but differs in x and y and shows a shift,
    // a swapped axis or swapped channels. Pixel (300, 10) has blue 300 mod 256 = 0x2C, green 0x0A
    // and red 310 mod 256 = 0x36, giving 0x360A2C.
    return uint32_t(uint8_t(x + y)) << 16 | uint32_t(uint8_t(y)) << 8 | uint8_t(x);
}

}  // namespace

bool GlazonPeer::draw_pattern() { return draw_pattern_at(&pattern_, false); }

// The pattern once more with its alpha falling from 255 at its left edge to
// 0 at its right, for blended layers.
bool GlazonPeer::draw_translucent() { return draw_pattern_at(&translucent_, true); }

// Draws into host memory at *at, allocating 640 x 400 x 4 = 1,024,000 bytes when *at is zero. A
// later call finds the address set and draws over the same place, so surfaces that already point
// there stay valid. False means no memory was given and nothing was drawn.
bool GlazonPeer::draw_pattern_at(uint64_t* at, bool translucent) {
    if (!*at && !link_.allocate(uint64_t(kPatternW) * kPatternH * 4, at)) return false;
    std::vector<uint8_t> row(kPatternW * 4);
    for (uint32_t y = 0; y < kPatternH; ++y) {
        for (uint32_t x = 0; x < kPatternW; ++x) {
            uint32_t rgb = pattern_rgb(x, y);  // "BGRA": blue, green, red, alpha
            row[4 * x] = uint8_t(rgb), row[4 * x + 1] = uint8_t(rgb >> 8), row[4 * x + 2] = uint8_t(rgb >> 16);
            // Dividing by the width minus one makes the ramp reach both ends: x = 0 gives 255, x =
            // 320 gives 255 - 127 = 128 and x = 639 gives 0. The opaque pattern keeps 255
            // throughout.
            row[4 * x + 3] = translucent ? uint8_t(255 - x * 255 / (kPatternW - 1)) : 0xFF;
        }
        link_.dram().write(*at + uint64_t(y) * kPatternW * 4, row.data(), row.size());
    }
    return true;
}

// The last frame the scan-out showed holds the pattern where the swap put
// it and the background elsewhere, each through the colour path to the
// panel (glazon_panel_levels.h).
bool GlazonPeer::frame_shows_pattern(std::string* why) const {
    return frame_shows_pattern_at(kPatternX, kPatternY, why);
}

// The pattern's top left at (x0, y0), which may lie off the panel: the
// panel shows the part of it that lies on the panel.
bool GlazonPeer::frame_shows_pattern_at(int32_t x0, int32_t y0, std::string* why) const {
    // The comma expression stores the reason and returns false in one statement. why is written on
    // every path, also on success, so the caller must pass a real string.
    if (!board_) return *why = "no board", false;
    const auto& p = board_->display().scanout().last();
    if (p.width != 2560 || p.height != 1600) return *why = host_format("a %ux%u frame", p.width, p.height), false;
    // A grid of every fifth column and every seventh row, 512 x 229 samples, keeps the check
    // short. The steps share no factor with 256, so the samples run through all phases of the
    // wrapping pattern.
    for (uint32_t y = 0; y < p.height; y += 7)
        for (uint32_t x = 0; x < p.width; x += 5) {
            // Signed arithmetic, because the origin may be off the panel. With x0 = -100, panel
            // column 0 is pattern column 100; with x0 = 100, column 0 gives px = -100, which is
            // outside and expects black.
            const int64_t px = int64_t(x) - x0, py = int64_t(y) - y0;
            const bool inside = px >= 0 && px < kPatternW && py >= 0 && py < kPatternH;
            const uint32_t want = inside ? pattern_rgb(uint32_t(px), uint32_t(py)) : 0;
            // Compared through the colour path with a tolerance of one per channel, because the
            // panel dithers; an exact comparison would reject good frames.
            if (!glazon_panel_shows(p.rgb[size_t(y) * p.width + x], want)) {
                *why = host_format("(%u, %u) is 0x%06x, 0x%06x expected", x, y, p.rgb[size_t(y) * p.width + x],
                                   glazon_panel_rgb(want));
                return false;
            }
        }
    *why = host_format("frame %u", p.frame_id);
    return true;
}

// One step of the client's script; step numbers are the state and the answer to each call enters
// the next. Later steps depend on the ids collected in steps 2 to 4: the first is shown, the
// second submitted without its surface, the third left pending and cancelled.
void GlazonPeer::framebuffer_step(size_t step, std::function<void()> done) {
    using Client = GlazonFramebufferClient;
    // Sends a request and passes its answer to judge. It captures step and done by value, since
    // this call of framebuffer_step has returned by the time the answer arrives.
    auto next = [this, step, done](const GlazonFramebufferClient::Request& r,
                                   std::function<void(const GlazonLinkPeer::Bytes&)> judge) {
        host_link_->call(r.selector, r.input, r.output_size,
                         [this, step, done, judge](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                             if (status != 0)
                                 check("framebuffer: call answered", false, host_format("status 0x%x", status));
                             // The client may add lines to its log while judging; remembering the
                             // size before lets just those lines be printed.
                             size_t logged = framebuffer_.log().size();
                             judge(out);
                             for (size_t i = logged; i < framebuffer_.log().size(); ++i)
                                 link_.say("glazon: framebuffer: " + framebuffer_.log()[i]);
                             // Runs after a failed status too, so one bad answer gives a failed
                             // check and the remaining steps are still exercised.
                             framebuffer_step(step + 1, done);
                         });
    };
    Client::Swap valid, lacking;
    if (step == 5 && !draw_pattern()) check("framebuffer: the test pattern's host memory", false, "none");
    // The swaps are rebuilt on each step from 5 on, but steps 5 and 6 are the ones that submit
    // them. If a start gave no id, id 0 stands in, which avoids reading past the end of the list.
    if (step >= 5) {
        valid.id = swap_ids_.size() > 0 ? swap_ids_[0] : 0;
        valid.layers[0] = Client::surface_layer(5, pattern_, kPatternW, kPatternH, kPatternX, kPatternY);
        lacking.id = swap_ids_.size() > 1 ? swap_ids_[1] : 0;
        lacking.enabled = 3;
        // Layer 1 is marked as requiring a surface and is given none, which is the condition the
        // driver has to refuse with category 4.
        lacking.layers[1].required = true;
    }
    switch (step) {
        case 0: {
            Client::Request r = {0x41343031, {}, 1};  // "A401": start for the host
            return next(r, [this](const GlazonLinkPeer::Bytes& out) {
                check("framebuffer: \"A401\" starts the driver for the host", out.size() == 1 && out[0] == 1,
                      host_format("%zu bytes, first %d", out.size(), out.empty() ? -1 : out[0]));
                const auto& driver = driver_host_->calls();
                bool started = std::find(driver.begin(), driver.end(), "D597") != driver.end();
                // Between "D100" and "D116" the pipe publishes its limits,
                // asking again for the services it publishes on.
                std::vector<std::string> order;
                // Reduces the log to the calls whose order matters. The range test on strings
                // works because the names have equal length. Asks that arrive while "D100" is the
                // last entry kept are left out: D107 to D111, D100, D109, D110, D116 becomes D107
                // to D111, D100, D116.
                for (const std::string& c : pipeline_host_->calls()) {
                    const bool asks = c >= "D107" && c <= "D111";
                    const bool publishing = !order.empty() && order.back() == "D100";
                    if (c == "D100" || c == "D116" || (asks && !publishing)) order.push_back(c);
                }
                const std::vector<std::string> want = {"D107", "D108", "D109", "D110", "D111", "D100", "D116"};
                std::string seen;
                for (const std::string& c : order) seen += c + " ";
                check(
                    "framebuffer: the start for the host sends \"D597\", asks \"D107\"-\"D111\", then \"D100\" and "
                    "\"D116\"",
                    started && order == want, seen);
            });
        }
        case 1: {
            Client::Request r = {0x41343036, {}, 4};  // "A406": the start generation
            return next(r, [this](const GlazonLinkPeer::Bytes& out) {
                uint32_t generation = 0;
                if (out.size() == 4) std::memcpy(&generation, out.data(), 4);
                check("framebuffer: \"A406\" answers start generation 1", out.size() == 4 && generation == 1,
                      host_format("%zu bytes, %u", out.size(), generation));
            });
        }
        case 2:
        case 3:
        case 4: {
            // Steps 2, 3 and 4 must give the ids 1, 2 and 3, hence the comparison with step - 1.
            // The ids are stored as answered, so later steps use what the firmware gave, even when
            // this check fails.
            Client::Request r = framebuffer_.start(0x1000 + step);
            return next(r, [this, r, step](const GlazonLinkPeer::Bytes& out) {
                auto [id, category] = framebuffer_.started(r, out);
                swap_ids_.push_back(id);
                check(host_format("framebuffer: \"A407\" gives swap id %zu", step - 1), id == step - 1 && category == 0,
                      host_format("id %u category %u", id, category));
            });
        }
        case 5: {
            Client::Request r = framebuffer_.submit(valid);
            return next(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(r, out);
                check("framebuffer: a 640x400 \"BGRA\" swap at (100, 200) is taken, category 0",
                      !dropped && category == 0, host_format("dropped %d category %u", int(dropped), category));
            });
        }
        case 6: {
            Client::Request r = framebuffer_.submit(lacking);
            return next(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(r, out);
                check("framebuffer: \"A408\" with layer 1 lacking its surface answers category 4", category == 4,
                      host_format("category %u", category));
            });
        }
        case 7:
        case 8: {
            // Two refusals with different reasons: a known swap with a layer that is not accepted
            // gives category 4, while an id that was never handed out gives category 1.
            Client::Request r = step == 7 ? framebuffer_.signal(swap_ids_.size() > 2 ? swap_ids_[2] : 0, 3)
                                          : framebuffer_.signal(99, 0);
            uint32_t want = step == 7 ? 4 : 1;
            return next(r, [this, r, want, step](const GlazonLinkPeer::Bytes& out) {
                uint32_t category = framebuffer_.signalled(r, out);
                check(step == 7 ? "framebuffer: \"A409\" on layer 3 answers category 4"
                                : "framebuffer: \"A409\" for an unknown id answers category 1",
                      category == want, host_format("category %u", category));
            });
        }
        case 9: {
            // Until swap 1 is neither current nor queued: shown at a frame end.
            Client::Request r = framebuffer_.wait(0, swap_ids_.empty() ? 0 : swap_ids_[0], 1, 200);
            return next(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                uint32_t category = framebuffer_.waited(r, out);
                const auto& c = completion_host_->completes();
                // The first completion on record must belong to the first swap id and be marked as
                // shown. An empty list fails before anything is indexed.
                bool shown = !c.empty() && c[0].swap_id == (swap_ids_.empty() ? 0 : swap_ids_[0]) && c[0].shown;
                check("framebuffer: swap 1 is shown at a frame end and completed with \"D589\" shown 1",
                      category == 0 && shown, host_format("category %u, %zu completions", category, c.size()));
                std::string why;
                check(
                    "framebuffer: the shown frame is the pattern at (100, 200) on the black background, "
                    "through the colour manager's curves",
                    frame_shows_pattern(&why), why);
            });
        }
        case 10: {
            Client::Request r = framebuffer_.completed();
            return next(r, [this](const GlazonLinkPeer::Bytes& out) {
                // One is the right count at this point: the first swap was shown, the second was
                // refused for its missing surface and the third has not been submitted.
                uint32_t count = framebuffer_.completed_count(out);
                check("framebuffer: \"A479\" counts the completed swap", count == 1, host_format("%u", count));
            });
        }
        case 11: {
            Client::Request r = framebuffer_.cancel_pending(swap_ids_.size() > 2 ? swap_ids_[2] : 0);
            return next(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                uint32_t category = framebuffer_.status(r, out);
                check("framebuffer: \"A428\" cancels the pending swap 3", category == 0,
                      host_format("category %u", category));
            });
        }
        case 12: {
            // Must follow the cancel in step 11, which is what lets the wait end; the timeout of
            // 10 is much shorter than the 200 allowed for the swap that is really shown.
            Client::Request r = framebuffer_.wait(0, swap_ids_.size() > 2 ? swap_ids_[2] : 0, 1, 10);
            return next(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                uint32_t category = framebuffer_.waited(r, out);
                check("framebuffer: \"A466\" on the cancelled swap returns at once", category == 0,
                      host_format("category %u", category));
            });
        }
        case 13: {
            // Surface 5 is the one step 5 put on layer 0. It is still on the panel, since no later
            // swap replaced it, so the right answer is not free with category 0.
            Client::Request r = framebuffer_.surface_free(5);
            return next(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [free, category] = framebuffer_.freed(r, out);
                check("framebuffer: \"A431\" finds the shown surface 5 in use", !free && category == 0,
                      host_format("free %d category %u", int(free), category));
            });
        }
        case 14: {
            Client::Request r = {0x41343637, {}, 1};  // "A467": the refresh intervals published
            // The answer itself is one byte; the substance arrives as a published property, which
            // is why the property host is inspected. The intervals are fractions of a second
            // scaled by 2^32: 2^32 / 60 = 71582788 and 2^32 / 24 = 178956970, rounded down.
            return next(r, [this](const GlazonLinkPeer::Bytes& out) {
                const auto& props = property_host_->properties();
                auto it = props.find("GLBDisplayRefresh");
                const std::string got = it == props.end() ? "(not published)" : it->second;
                check("framebuffer: \"A467\" publishes \"GLBDisplayRefresh\", 1/60 s to 1/24 s",
                      out.size() == 1 && out[0] == 1 &&
                          got.find("displayMinRefreshInterval=71582788,") != std::string::npos &&
                          got.find("displayMaxRefreshInterval=178956970,") != std::string::npos,
                      got);
            });
        }
        case 15: {
            // The input is the job number as a little-endian 64-bit value, 0x44 0x33 for 0x3344.
            // The report must carry the same number, which ties the dictionary to this request.
            Client::Request r = {0x41343633, {0x44, 0x33, 0, 0, 0, 0, 0, 0}, 1};  // "A463": the debug job 0x3344
            return next(r, [this](const GlazonLinkPeer::Bytes& out) {
                const auto& reports = debug_host_->reports();
                std::string got = reports.empty() ? "(no \"D583\")" : qumb_render(reports.back().value, 2);
                bool ok = out.size() == 1 && out[0] == 1 && reports.size() == 1 && reports[0].job == 0x3344 &&
                          got.find("\"Global\"={\"width\"=") != std::string::npos &&
                          got.find("\"Last Swaps Dictionary\"=") != std::string::npos;
                check("framebuffer: \"A463\" has the debug dictionary read from the buffer \"D583\" names", ok,
                      got.substr(0, 160));
                // The timings' start at power-on is a swap event of no swap.
                const std::string deep = reports.empty() ? std::string() : qumb_render(reports.back().value, 8);
                // The swap events lie several levels down in the dictionary, so this needs the
                // rendering to depth 8; at the depth of 2 used above they would not appear.
                check("framebuffer: its last swaps hold the timings' start, intent 23 in state 11",
                      deep.find("\"Last Swap Intent\"=23, \"Last Swap Completion State\"=11") != std::string::npos,
                      deep.substr(0, 160));
            });
        }
        default:
            // Past the last numbered step, optional work takes over first: fault steps, the swap
            // loop, then its outstanding waits. Each of these takes done with it and ends this
            // call, so the summary below is reached once none of them has anything left.
            if (host_fault_step(done)) return;
            if (loop_.done < swap_loop_) return swap_loop(done);
            if (!loop_.waiting.empty()) return swap_loop_wait(done);
            if (swap_loop_) swap_loop_report();
            // The hosts collect oddities while serving calls and raise no failure at that moment;
            // these loops turn each one into a failed check. A step placed after this point would
            // have its problems go unreported here.
            for (const std::string& p : framebuffer_.problems()) check("framebuffer: answer", false, p);
            for (const std::string& p : driver_host_->problems()) check("framebuffer: driver call", false, p);
            for (const std::string& p : completion_host_->problems()) check("framebuffer: completion", false, p);
            for (const std::string& p : pipeline_host_->problems()) check("framebuffer: pipeline call", false, p);
            for (const std::string& p : service_host_->problems()) check("framebuffer: service call", false, p);
            check_capabilities();
            for (const std::string& p : property_host_->problems()) check("framebuffer: published property", false, p);
            for (const std::string& p : memory_host_->problems()) check("framebuffer: lent memory", false, p);
            for (const std::string& p : debug_host_->problems()) check("framebuffer: debug information", false, p);
            if (done) done();
    }
}

// The display build's recorder: 4000 records and the empty slot, ticks of
// the timebase. (The ktr peer enables the ring on the geometry itself.)
// The brightness requests reach the backlight driver: its level registers
// (0x00 low, 0x01 high) written on the bus.
void GlazonPeer::check_backlight() {
    if (!board_) return check("backlight: the board", false, "none");
    const auto& writes = board_->lp8549().writes();
    size_t levels = 0, lit = 0;
    for (const auto& w : writes) {
        // Registers 0 and 1 are the level's two bytes. Any write to them counts as a level write,
        // but one with a nonzero value is required, because writes of zero alone would leave the
        // backlight dark.
        levels += w.reg <= 1;
        lit += w.reg <= 1 && w.value;
    }
    check("backlight: the brightness reaches the LP8549's level registers", lit > 0,
          host_format("%zu writes, %zu to the level, level %u", writes.size(), levels,
                      unsigned(board_->lp8549().level())));
    // A level is its low byte (0x00) followed by its high byte (0x01); the
    // brightness path writes no other register of the chip.
    size_t pairs = 0;
    std::string wrong;
    // Walks the writes as strict pairs. The inner ++i steps over the high byte and the loop's own
    // over the low one, so 00 01 00 01 counts two pairs. The first write that does not begin a
    // pair is described in wrong and ends the loop.
    for (size_t i = 0; i < writes.size() && wrong.empty(); ++i) {
        if (writes[i].reg == 0x00 && i + 1 < writes.size() && writes[i + 1].reg == 0x01) {
            ++pairs, ++i;
            continue;
        }
        wrong = host_format("write %zu of %zu: register 0x%02x, value 0x%02x", i, writes.size(),
                            unsigned(writes[i].reg), unsigned(writes[i].value));
    }
    check("backlight: every level is written low byte (0x00), then high byte (0x01), and nothing else",
          wrong.empty() && pairs > 0, wrong.empty() ? "no level written" : wrong);
}

void GlazonPeer::check_geometry() {
    checked_ = true;
    bool ok = ktr_.capacity() == kRingSlots && ktr_.time_type() == kTimeType;
    link_.say("glazon: check: ktr ring of " + std::to_string(ktr_.capacity()) + " slots, time type " +
              std::to_string(ktr_.time_type()) + (ok ? ": ok" : ": FAILED (4001 slots, time type 1 expected)"));
    // The filter is set just when slot count and time type are as expected, as later trace
    // handling builds on that geometry.
    if (ok) filter_traces();
}

void GlazonPeer::check(const std::string& what, bool ok, const std::string& detail) {
    // Once set, the failure stays set, so a later success cannot hide it. The detail is printed
    // for failures only, but callers build it in either case, so it has to be valid to format even
    // when ok is true.
    check_failed_ = check_failed_ || !ok;
    link_.say("glazon: check: " + what + (ok ? ": ok" : ": FAILED (" + detail + ")"));
}

// Handles the firmware's control words on one endpoint. The cases that return keep their word from
// the hook at the end; those that break, and unknown commands, are passed on to it.
void GlazonPeer::on_iopk(Endpoint& e, uint64_t payload) {
    uint32_t cmd = cmd_of(payload);
    uint64_t arg = arg_of(payload);
    // Decoded before the command is known; the values mean something for buffer requests and
    // registrations and are unused in the other cases. Sixteen bits of 64-byte units cap a buffer
    // at 4,194,240 bytes.
    uint64_t size = ((arg >> 16) & 0xFFFF) * 64, offset = ((arg >> 32) & 0xFFFF) * 64;
    switch (cmd) {
        case kReadyAck:
            if (arg != kReadyArgument)
                check(host_format("endpoint %u ready acknowledgement", e.number), false,
                      host_format("argument %llu, 8 expected", ull(arg)));
            return;
        case kRequestBuffer: {
            uint64_t pa = 0;
            if ((arg & 0xFFFF) != kTag || offset != 0)
                return check(host_format("endpoint %u buffer request", e.number), false,
                             host_format("word 0x%016llx: tag 0xCAFE and offset 0 expected", ull(payload)));
            if (size == 0 || !link_.allocate(size, &pa))
                return check(host_format("endpoint %u buffer", e.number), false, "cannot take it");
            // Address and size are recorded before the answer goes out, because the registrations
            // that follow are checked against them.
            e.buffer = pa;
            e.buffer_size = static_cast<uint32_t>(size);
            return iopk(e.number, kHereIsYourBuffer, pa);
        }
        case kThirdRegister:
        case kRxRegister:
        case kTxRegister: return on_registration(e, cmd, arg);
        case kStartDone: {
            e.started = true;
            ++e.handshakes;
            bool all = true;
            // The check asks that all endpoints be started at the same time. It is reported once,
            // at the first moment that holds; a restart begins the flags afresh but does not
            // repeat the report.
            for (const Endpoint& other : endpoints_) all = all && other.started;
            if (all && !handshakes_checked_) {
                handshakes_checked_ = true;
                check("every shared-memory endpoint held the handshake (32-42, 44, 45)", true, "");
            }
            break;
        }
        // The ring is emptied before the hook runs, so a hook that waits for a doorbell sees the
        // effects of the packets it announced.
        case kDoorbell: drain(e); break;
        default: break;
    }
    if (auto hook = on_iopk_hook_) hook(e.number, cmd);  // a copy: hooks replace themselves
}

// The firmware lays out its rings one behind the other from the buffer's
// start: the receive ring first (registered with 138, the queue the host
// transmits in), then the transmit ring (139). Each word carries the tag.
void GlazonPeer::on_registration(Endpoint& e, uint32_t cmd, uint64_t arg) {
    uint64_t size = ((arg >> 16) & 0xFFFF) * 64, offset = ((arg >> 32) & 0xFFFF) * 64;
    std::string what = host_format("endpoint %u queue registration %u", e.number, cmd);
    if (cmd == kThirdRegister) return check(what, false, "no endpoint of this image has a third queue");
    uint64_t expected_offset = 0;
    // The next ring must start where the earlier ones end. If the first was registered with 0x40
    // units, the second has to come at +4096; a gap or an overlap fails the comparison below.
    for (uint64_t earlier : e.registrations) expected_offset += ((earlier >> 16) & 0xFFFF) * 64;
    uint32_t expected_cmd = e.registrations.empty() ? kTxRegister : kRxRegister;
    // Recorded before it is judged, so a rejected word still counts as one of the two and the one
    // after it is not taken for the first.
    e.registrations.push_back(arg);
    if (e.registrations.size() > 2) return check(what, false, "more than two registrations");
    if (cmd != expected_cmd || (arg & 0xFFFF) != kTag || offset != expected_offset)
        return check(what, false,
                     host_format("0x%016llx: %u with tag 0xCAFE at +%llu expected", ull(iopk_word(cmd, arg)),
                                 expected_cmd, ull(expected_offset)));
    if (!e.buffer || size == 0 || offset + size > e.buffer_size) return check(what, false, "outside the buffer");
    // The register command picks the direction: 138 is the ring the host writes, 139 the one it
    // reads. The start word waits until both are set and together fill the buffer to its last
    // byte.
    GlazonRing ring(&link_.dram(), e.buffer + offset, static_cast<uint32_t>(size));
    (cmd == kTxRegister ? e.to_firmware : e.from_firmware) = ring;
    if (!e.to_firmware.valid() || !e.from_firmware.valid()) return;
    if (offset + size != e.buffer_size) return check(what, false, "the rings leave part of the buffer unused");
    iopk(e.number, kStart, 0);
}

// Reads what the firmware has put in its transmit ring. The type of a ring packet is the interface
// number, and a packet may carry several sub-packets, handled in order. A packet that does not
// decode is reported and skipped, and those behind it are still handled; an error of the ring
// itself is reported after the packets.
void GlazonPeer::drain(Endpoint& e) {
    if (!e.from_firmware.valid()) return;
    std::string error;
    for (const GlazonRing::Packet& p : e.from_firmware.read(&error)) {
        std::vector<OpuxSubPacket> subs;
        std::string why;
        if (!opux_decode(p.bytes, &subs, &why)) {
            check(host_format("endpoint %u packet", e.number), false, why);
            continue;
        }
        for (const OpuxSubPacket& s : subs) on_subpacket(e, p.type, s);
    }
    if (!error.empty()) check(host_format("endpoint %u transmit ring", e.number), false, error);
}

// Routes by category: 0 for reports such as publish (0x30) and terminate (0x32), 1 for commands
// the firmware sends to the host, 2 for replies to the host's own commands. What matches none of
// the branches is ignored.
void GlazonPeer::on_subpacket(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s) {
    if (s.category == 0 && s.type == 0x30) {
        std::string name(
            reinterpret_cast<const char*>(s.payload.data()),
            strnlen(reinterpret_cast<const char*>(s.payload.data()), std::min<size_t>(32, s.payload.size())));
        // The interface's properties follow the name field, serialized.
        std::string properties;
        // Lives on this stack frame. The handlers below get a pointer to it, or null when there
        // are no properties or they do not decode, so whatever they want to keep must be copied.
        QumbValue v;
        bool decoded = false;
        if (s.payload.size() > 32) {
            std::string why;
            decoded = qumb_decode(s.payload.data() + 32, s.payload.size() - 32, &v, &why);
            properties = decoded ? " " + qumb_render(v) : " (properties: " + why + ")";
        }
        link_.say(host_format("glazon: endpoint %u publishes '%s' as interface %u%s", e.number, name.c_str(),
                              interface_id, properties.c_str()));
        // The allocator's host side opens at once; it answers its requests.
        if (name == "allocator-ep") report(e.number, interface_id, 0x12, {});
        // A name published again replaces its entry, so lookups give the latest interface. This
        // happens before the handlers and hooks run, which lets them find the new name.
        published_[name] = {e.number, interface_id};
        if (e.number == GlazonBootloaderPeer::kEndpoint && name == "disp0-service") {
            display_service_interface_ = interface_id;
            // The boot loader's peer needs both this interface and the panel's. Whichever is
            // published second starts it: here if the panel came first, in on_panel_publish if the
            // display service did.
            if (panel_interface_published_) start_bootloader(interface_id);
        }
        note_av_client(e.number, interface_id, decoded ? &v : nullptr);
        on_panel_publish(e.number, name, interface_id, decoded ? &v : nullptr);
        on_external_publish(e.number, name, interface_id, decoded ? &v : nullptr);
        if (auto hook = on_publish_hook_) hook(e.number, name, interface_id);
        // The script begins when both services exist, in whichever order they arrive. The flag is
        // set before advance(), so later publishes do not start it again.
        if (!scenario_started_ && published_.count("system") && published_.count("test-service")) {
            scenario_started_ = true;
            advance();
        }
        return;
    }
    if (s.category == 0 && s.type == 0x32) {
        link_.say(host_format("glazon: endpoint %u interface %u terminated", e.number, interface_id));
        forget_av_client(e.number, interface_id);
        if (auto hook = on_terminate_hook_) hook(e.number, interface_id);
        return;
    }
    if (s.category == 1 && s.type == 0x80 && e.number == 45) return answer_allocation(e, interface_id, s);
    if (s.category == 1 && e.number == kRemotePortEndpoint) return answer_remote_port(e, interface_id, s);
    if (s.category == 1 && e.number == kSacEndpoint) return answer_sac(e, interface_id, s);
    if (s.category == 2) {
        // A reply begins with a 32-bit status and the rest is its data. The candidates below are
        // tried from the most specific to the most general: a callback registered for this very
        // sequence number, the boot loader's peer, the plug poll, a hook, and last the script step
        // that is waiting.
        Reply r{0, {}};
        if (s.payload.size() >= 4) std::memcpy(&r.status, s.payload.data(), 4);
        if (s.payload.size() > 4) r.data.assign(s.payload.begin() + 4, s.payload.end());
        auto awaited = awaited_.find({e.number, interface_id, s.sequence});
        if (awaited != awaited_.end()) {
            // The callback is moved out and its entry erased before it runs, so it can register a
            // further wait without disturbing the entry being handled.
            auto then = std::move(awaited->second);
            awaited_.erase(awaited);
            return then(r);
        }
        if (e.number == GlazonBootloaderPeer::kEndpoint && bootloader_) {
            if (s.payload.size() < 4) check("boot loader: an answer without its status", false, "short");
            return bootloader_->on_reply({r.status, std::move(r.data), s.sequence});
        }
        if (plug_poll_answered(e.number, s.sequence, r)) return;
        if (auto hook = on_response_hook_) return hook(r);
        if (waiting_) finish_step(r);
    }
}

// The boot loader's requests go out one per packet of type 0xC0.
void GlazonPeer::start_bootloader(uint32_t interface_id) {
    // May be asked for by either of the two publishes, and again when they are repeated; the first
    // call wins and the peer keeps the interface number it was given then.
    if (bootloader_) return;
    bootloader_ = std::make_unique<GlazonBootloaderPeer>(
        link_, board_,
        [this, interface_id](const BootBytes& request) {
            Endpoint* e = find(GlazonBootloaderPeer::kEndpoint);
            // Read before command(), which uses the counter and then increments it. With the
            // counter at 5, the request goes out as 5 and 5 is returned, which is what the peer
            // gets back with the reply in on_subpacket.
            const uint16_t sequence = e ? e->sequences[interface_id] : 0;
            command(GlazonBootloaderPeer::kEndpoint, interface_id, 0xC0, request);
            return sequence;
        },
        [this](const std::string& what, bool ok, const std::string& detail) { check(what, ok, detail); });
    bootloader_->start();
}

// A remote-memory request: {u64 size, u64 option, u32 flags, u32 pad}
// after the command's first word; the answer is the buffer's address.
void GlazonPeer::answer_allocation(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s) {
    // A payload shorter than the leading word and the 24-byte request leaves the size at 0, which
    // is refused like a request for no bytes. Otherwise the size is rounded up to whole 4096-byte
    // pages: 5000 becomes 8192.
    uint64_t size = 0, pa = 0;
    if (s.payload.size() >= 4 + 24) std::memcpy(&size, s.payload.data() + 4, 8);
    uint32_t status = size && link_.allocate((size + 4095) / 4096 * 4096, &pa) ? 0 : 0xe00002bd;
    // A refusal is the status word alone; a success is 12 bytes, the status followed by the 64-bit
    // address.
    std::vector<uint8_t> payload(4 + (status ? 0 : 8));
    std::memcpy(payload.data(), &status, 4);
    if (!status) std::memcpy(payload.data() + 4, &pa, 8);
    link_.say(host_format("glazon: remote memory: %llu bytes at 0x%llx", ull(size), ull(pa)));
    answer(e, interface_id, s, std::move(payload));
}

// The reply repeats the type and sequence of the command, so that the firmware can match it to its
// request. The doorbell follows the write, because the firmware must find the packet in the ring
// when it looks, and it is not rung when the packet did not fit.
void GlazonPeer::answer(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s, std::vector<uint8_t> payload) {
    OpuxSubPacket r;
    r.category = 2;
    r.type = s.type;
    r.sequence = s.sequence;
    r.payload = std::move(payload);
    if (e.to_firmware.write(interface_id, opux_encode({r}, transaction_++))) iopk(e.number, kRxDoorbell, 0);
}

// The external cores' PHY commands: answered by the host's PHY driver once
// their layout holds; a malformed one fails the run and gets no answer.
void GlazonPeer::answer_remote_port(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s) {
    std::string why;
    GlazonRemotePhy::Bytes reply;
    if (s.payload.size() < 4) return check("remote port: a command without its leading word", false, "short");
    // The layout proper starts after the leading word, which is cut off here; the reply in turn is
    // given a zero status word in front of its data.
    if (!remote_phy_.answer({s.payload.begin() + 4, s.payload.end()}, &reply, &why))
        return check("remote port: command layout", false, why);
    link_.say(host_format("glazon: remote port %u: command %u answered 0x%x", interface_id, remote_phy_.last_code(),
                          remote_phy_.last_status()));
    std::vector<uint8_t> payload(4, 0);
    payload.insert(payload.end(), reply.begin(), reply.end());
    answer(e, interface_id, s, std::move(payload));
}

void GlazonPeer::command(uint32_t endpoint, uint32_t interface_id, uint16_t type, std::vector<uint8_t> payload,
                         uint8_t category, bool raw, uint32_t response_size) {
    Endpoint* e = find(endpoint);
    if (!e) return;
    // A command's payload starts with a word the firmware skips.
    if (category == 1 && !raw) payload.insert(payload.begin(), 4, 0);
    OpuxSubPacket s;
    s.category = category;
    s.type = type;
    // Sequence numbers run separately for each interface of an endpoint and restart with the
    // endpoint, while the transaction number is shared by all packets the host sends.
    s.sequence = e->sequences[interface_id]++;
    s.response_size = response_size;
    s.payload = std::move(payload);
    if (!e->to_firmware.write(interface_id, opux_encode({s}, transaction_++)))
        return check(host_format("endpoint %u command 0x%x", endpoint, type), false, "ring full");
    iopk(endpoint, kRxDoorbell, 0);
}

void GlazonPeer::report(uint32_t endpoint, uint32_t interface_id, uint16_t type, std::vector<uint8_t> payload) {
    command(endpoint, interface_id, type, std::move(payload), 0);
}

// Runs the script up to the next step that has a check. Steps without one act and fall through at
// once; one with a check leaves waiting_ set and next_ pointing at it until finish_step gets its
// reply. Calling this while a step is waiting does nothing.
void GlazonPeer::advance() {
    while (!waiting_ && next_ < steps_.size()) {
        Step& s = steps_[next_];
        waiting_ = static_cast<bool>(s.check);
        if (s.act) s.act();
        if (!waiting_) ++next_;
    }
}

void GlazonPeer::finish_step(const Reply& reply) {
    // A reply that no step is waiting for is dropped.
    if (!waiting_ || next_ >= steps_.size()) return;
    // Copies: a check may add steps after its own.
    const std::string what = steps_[next_].what;
    const auto step_check = steps_[next_].check;
    std::string detail;
    // waiting_ is still set while the check runs. Steps the check adds are therefore just queued,
    // and the advance() at the end picks them up once this step is closed.
    bool ok = step_check(reply, &detail);
    // A step without a name is a poll: it is silent when it succeeds and reported when it fails.
    if (!what.empty() || !ok) check(what.empty() ? "a host poll" : what, ok, detail);
    waiting_ = false;
    ++next_;
    advance();
}

// Prints a registry node and its children depth first, indented two spaces a level, so a node at
// depth 3 starts after six. A missing class shows as "?", a missing name as an empty one, and a
// node without children ends the recursion.
void GlazonPeer::show_registry(const QumbValue& node, int depth) {
    const QumbValue* cls = node.find("class");
    const QumbValue* props = node.find("properties");
    const QumbValue* name = props ? props->find("name") : nullptr;
    link_.say("glazon: qumbreg: " + std::string(depth * 2, ' ') + (cls ? cls->text : "?") + " '" +
              (name ? name->text : "") + "'");
    if (const QumbValue* children = node.find("children"))
        for (const QumbValue& c : children->members) show_registry(c, depth + 1);
}

}  // namespace sim
