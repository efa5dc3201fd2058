// Faults the host's framebuffer client plays after its calls, on request:
// a refused "D452" for a swap's extra block (the swap must fail with
// category 2, 0x8000000B), and a swap whose enabled bit 31 is not in its
// completed mask (no signal can complete it: refused, category 4, or
// completed). After each the client submits a plain swap of the pattern,
// which must still be shown and completed with "D589". With the second the
// host also asks the pipe's late start ("A000") while a swap is in flight:
// it must answer at once, the swap's completion not waited for.
// Last, before the quiesce and on its own request, a pipe that never
// completes: the scan-out's frames report no end, the host leaves one swap
// in flight, reports a default framebuffer ("D595") and asks the driver's
// stop ("A402"), whose swap of that framebuffer queues behind the one in
// flight; the stop must still answer, bounded.
// In every run, after those: a window dragged past the panel's top left,
// then one past its bottom right, each shown clipped at both edges; and a
// tiled surface whose pitch is no multiple of its tile's width (64 bytes
// for 4-byte pixels), which must be refused, category 4.
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_memory_host.h"
#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

constexpr uint32_t kAbsentCategory = 2, kBadArgumentCategory = 4;
constexpr uint32_t kRequestValueBit = 0x80000000u;
constexpr uint64_t kAtOnceUs = 2000;  // well inside the frame the swap in flight waits for
// A stop waits for its default swap as the power request waits for a
// pending one: ten waits of 32 ms; a frame more for slack.
constexpr uint64_t kStopBoundUs = 10 * 32000 + 17000;
// Windows dragged past the panel's top left and past its bottom right
// (2560 x 1600): what lies on the panel shows.
struct Origin {
    int32_t x, y;
    const char* edges;
};
constexpr Origin kOffPanel[] = {{-100, -50, "starts left of and above the panel"},
                                {2260, 1400, "runs past the panel's right and bottom edges"}};

enum FaultStep : size_t {
    kRefusedStart,
    kRefusedSubmit,
    kRefusedAfterStart,
    kRefusedAfterSubmit,
    kRefusedAfterShown,
    kStuckStart,
    kStuckSubmit,
    kStuckAfterStart,
    kStuckAfterSubmit,
    kLateStartInFlight,
    kStuckAfterShown,
    kClipStart,
    kClipSubmit,
    kClipShown,
    kFarStart,
    kFarSubmit,
    kFarShown,
    kTiledStart,
    kTiledSubmit,
    kFaultsDone,
};

}  // namespace

bool GlazonPeer::host_fault_step(std::function<void()> done) {
    using Client = GlazonFramebufferClient;
    if (fault_step_ == kRefusedStart && !refuse_range_) fault_step_ = kStuckStart;
    if (fault_step_ == kStuckStart && !stuck_swap_) fault_step_ = kClipStart;
    if (fault_step_ >= kFaultsDone) return false;
    const size_t step = fault_step_++;
    auto call = [this, done](const Client::Request& r, std::function<void(const GlazonLinkPeer::Bytes&)> judge) {
        host_link_->call(r.selector, r.input, r.output_size,
                         [this, done, judge](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                             if (status != 0) check("faults: call answered", false, host_format("status 0x%x", status));
                             judge(out);
                             framebuffer_step(~size_t{0} >> 1, done);
                         });
    };
    // The pattern on a surface id not shown before, so each swap changes the screen.
    auto pattern_swap = [this](uint32_t id, uint32_t surface) {
        Client::Swap swap;
        swap.id = id;
        swap.layers[0] = Client::surface_layer(surface, pattern_, 640, 400, 100, 200);
        return swap;
    };
    const uint32_t last = swap_ids_.empty() ? 0 : swap_ids_.back();
    switch (step) {
        case kRefusedStart:
        case kRefusedAfterStart:
        case kStuckStart:
        case kStuckAfterStart:
        case kClipStart:
        case kFarStart:
        case kTiledStart: {
            Client::Request r = framebuffer_.start(0x3000 + step);
            call(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [id, category] = framebuffer_.started(r, out);
                swap_ids_.push_back(id);
                if (category != 0)
                    check("faults: \"A407\" gives a swap id", false, host_format("category %u", category));
            });
            return true;
        }
        case kRefusedSubmit: {
            Client::Swap swap = pattern_swap(last, 7);
            swap.extra_block = pattern_;
            memory_host_->refuse_next_range("D452");
            Client::Request r = framebuffer_.submit(swap);
            call(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(r, out);
                check("faults: a swap whose extra block the host refuses to describe (\"D452\") answers category 2",
                      !dropped && category == kAbsentCategory,
                      host_format("dropped %d category %u", int(dropped), category));
            });
            return true;
        }
        case kStuckSubmit: {
            Client::Swap swap = pattern_swap(last, 9);
            swap.enabled = 1 | kRequestValueBit;
            swap.completed = 1;
            Client::Request r = framebuffer_.submit(swap);
            call(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(r, out);
                check("faults: a swap enabling bit 31 without completing it is refused, category 4",
                      !dropped && category == kBadArgumentCategory,
                      host_format("dropped %d category %u", int(dropped), category));
            });
            return true;
        }
        case kRefusedAfterSubmit:
        case kStuckAfterSubmit: {
            Client::Request r = framebuffer_.submit(pattern_swap(last, step == kRefusedAfterSubmit ? 8 : 10));
            call(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(r, out);
                check("faults: the next swap is taken, category 0", !dropped && category == 0,
                      host_format("dropped %d category %u", int(dropped), category));
            });
            return true;
        }
        case kClipSubmit:
        case kFarSubmit: {
            const Origin& at = kOffPanel[step == kFarSubmit];
            Client::Swap swap;
            swap.id = last;
            swap.layers[0] = Client::surface_layer(step == kFarSubmit ? 13 : 12, pattern_, 640, 400, at.x, at.y);
            Client::Request r = framebuffer_.submit(swap);
            call(r, [this, r, at](const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(r, out);
                check(host_format("clip: a layer whose destination %s is taken, category 0", at.edges),
                      !dropped && category == 0, host_format("dropped %d category %u", int(dropped), category));
            });
            return true;
        }
        case kTiledSubmit: {
            Client::Swap swap = pattern_swap(last, 14);
            Client::Layer& l = swap.layers[0];
            l.plane_count = 1;
            l.planes[0] = {640, 400, 0, 2600};
            l.planes[0].tiling = 3;
            Client::Request r = framebuffer_.submit(swap);
            call(r, [this, r](const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(r, out);
                check("faults: a tiled surface of pitch 2600 (no multiple of its 64-byte tile) is refused, category 4",
                      !dropped && category == kBadArgumentCategory,
                      host_format("dropped %d category %u", int(dropped), category));
            });
            return true;
        }
        case kClipShown:
        case kFarShown: {
            const Origin& at = kOffPanel[step == kFarShown];
            Client::Request r = framebuffer_.wait(0, last, 1, 200);
            call(r, [this, r, last, at](const GlazonLinkPeer::Bytes& out) {
                const uint32_t category = framebuffer_.waited(r, out);
                bool shown = false;
                for (const auto& c : completion_host_->completes()) shown |= c.swap_id == last && c.shown;
                std::string why;
                const bool clipped = frame_shows_pattern_at(at.x, at.y, &why);
                check("clip: it is shown with \"D589\", the panel showing the part of it on the panel",
                      category == 0 && shown && clipped,
                      host_format("swap %u, category %u, shown %d: ", last, category, int(shown)) + why);
            });
            return true;
        }
        case kLateStartInFlight: {
            const uint64_t sent = link_.now_us();
            const size_t shown = completion_host_->completes().size();
            host_link_->call(
                glazon_selector("A000"), {}, 1,
                [this, done, sent, shown](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                    const uint64_t took = link_.now_us() - sent;
                    check("faults: \"A000\" while a swap is in flight answers at once, before the swap's \"D589\"",
                          status == 0 && out.size() == 1 && out[0] == 1 && took < kAtOnceUs &&
                              completion_host_->completes().size() == shown,
                          host_format("status 0x%x, %zu bytes, %llu us", status, out.size(),
                                      static_cast<unsigned long long>(took)));
                    framebuffer_step(~size_t{0} >> 1, done);
                });
            return true;
        }
        default: {
            // Until the last swap is neither current nor queued: shown, with its "D589".
            Client::Request r = framebuffer_.wait(0, last, 1, 200);
            call(r, [this, r, last](const GlazonLinkPeer::Bytes& out) {
                uint32_t category = framebuffer_.waited(r, out);
                bool shown = false;
                for (const auto& c : completion_host_->completes()) shown |= c.swap_id == last && c.shown;
                check("faults: and is shown and completed with \"D589\" shown 1", category == 0 && shown,
                      host_format("swap %u, category %u", last, category));
            });
            return true;
        }
    }
}

// The swap the host leaves in flight: started, submitted and programmed,
// its frame done never raised.
void GlazonPeer::stop_on_stuck_pipe(std::function<void()> done) {
    if (!stuck_pipe_ || !board_) return done();
    using Client = GlazonFramebufferClient;
    board_->display().scanout().hold_frame_done(true);
    driver_host_->default_allocated = true;
    Client::Request r = framebuffer_.start(0x3100);
    host_link_->call(r.selector, r.input, r.output_size, [this, r, done](uint32_t, const GlazonLinkPeer::Bytes& out) {
        auto [id, category] = framebuffer_.started(r, out);
        if (category != 0) check("faults: \"A407\" gives a swap id", false, host_format("category %u", category));
        Client::Swap swap;
        swap.id = id;
        swap.layers[0] = Client::surface_layer(11, pattern_, 640, 400, 100, 200);
        Client::Request s = framebuffer_.submit(swap);
        host_link_->call(
            s.selector, s.input, s.output_size, [this, s, done](uint32_t, const GlazonLinkPeer::Bytes& out) {
                auto [dropped, category] = framebuffer_.submitted(s, out);
                check("faults: a swap on a pipe that completes nothing is taken, category 0", !dropped && category == 0,
                      host_format("dropped %d category %u", int(dropped), category));
                stop_in_flight(done);
            });
    });
}

// "A402": nothing in, nothing back; the stop's swap of the default
// framebuffer queues behind the one in flight.
void GlazonPeer::stop_in_flight(std::function<void()> done) {
    const uint64_t sent = link_.now_us();
    const size_t completed = completion_host_->completes().size();
    host_link_->call(glazon_selector("A402"), {}, 0,
                     [this, done, sent, completed](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                         const uint64_t took = link_.now_us() - sent;
                         const size_t meanwhile = completion_host_->completes().size() - completed;
                         check("faults: \"A402\" on a pipe that never completes answers within ten waits of 32 ms",
                               status == 0 && out.empty() && took <= kStopBoundUs && meanwhile == 0,
                               host_format("status 0x%x, %zu bytes, %llu us, %zu completions meanwhile", status,
                                           out.size(), static_cast<unsigned long long>(took), meanwhile));
                         board_->display().scanout().hold_frame_done(false);
                         driver_host_->default_allocated = false;
                         done();
                     });
}

}  // namespace sim
