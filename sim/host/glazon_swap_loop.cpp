// The framebuffer client's swap loop: start and submit the test pattern,
// with the one before queued behind the shown one or alone; each swap's
// vsyncs from its submission to the one that began the frame showing it
// are counted, and from the first vsync the swap ahead of it left free.
#include <algorithm>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_peer.h"

namespace sim {

namespace {
constexpr uint64_t kTicksPerUs = 24;  // the timebase's 24 MHz, as frame_ends() counts
}  // namespace

void GlazonPeer::swap_loop(std::function<void()> done) {
    using Client = GlazonFramebufferClient;
    Client::Request start = framebuffer_.start(0x2000 + loop_.done);
    host_link_->call(
        start.selector, start.input, start.output_size,
        [this, start, done](uint32_t status, const GlazonLinkPeer::Bytes& out) {
            auto [id, category] = framebuffer_.started(start, out);
            if (status != 0 || category != 0) {
                check("framebuffer: swap loop \"A407\"", false,
                      host_format("status 0x%x category %u", status, category));
                loop_.done = swap_loop_;
                return framebuffer_step(~size_t{0} >> 1, done);
            }
            Client::Swap swap;
            swap.id = id;
            // The next swap's surface is not the one shown.
            swap.layers[0] = Client::surface_layer(5 + (loop_.done & 1), pattern_, 640, 400);
            Client::Request submit = framebuffer_.submit(swap);
            loop_.waiting.push_back({id, board_->display().scanout().frames(), link_.now_us() * kTicksPerUs});
            loop_.done++;
            host_link_->call(submit.selector, submit.input, submit.output_size,
                             [this, submit, done](uint32_t, const GlazonLinkPeer::Bytes& out) {
                                 auto [dropped, category] = framebuffer_.submitted(submit, out);
                                 if (dropped || category != 0) {
                                     loop_.unshown++;
                                     loop_.waiting.pop_back();
                                     return framebuffer_step(~size_t{0} >> 1, done);
                                 }
                                 swap_loop_wait(done);
                             });
        });
}

// At depth 2 one swap is shown and one queued behind it: the second goes
// out at once, each later one when the oldest completed (at the end of the
// frame that showed it, in the blanking before the vsync that takes the
// one queued), so a swap goes out every frame the firmware keeps up with,
// a frame before the vsync it can take. At depth 1 each goes out once the
// one before completed.
void GlazonPeer::swap_loop_wait(std::function<void()> done) {
    if (loop_.waiting.size() < swap_depth_ && loop_.done < swap_loop_) return framebuffer_step(~size_t{0} >> 1, done);
    const uint32_t id = loop_.waiting.front().id;
    GlazonFramebufferClient::Request wait = framebuffer_.wait(0, id, 1, 200);
    host_link_->call(wait.selector, wait.input, wait.output_size,
                     [this, wait, id, done](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                         const auto& c = completion_host_->completes();
                         auto shown =
                             std::find_if(c.rbegin(), c.rend(), [id](const auto& e) { return e.swap_id == id; });
                         if (status != 0 || framebuffer_.waited(wait, out) != 0 || shown == c.rend() || !shown->shown)
                             loop_.unshown++;
                         else swap_loop_account(true);
                         loop_.waiting.erase(loop_.waiting.begin());
                         framebuffer_step(~size_t{0} >> 1, done);
                     });
}

void GlazonPeer::swap_loop_account(bool completed) {
    const SwapLoop::Sent sent = loop_.waiting.front();
    loop_.accounted++;
    const GlazonScanout& scanout = board_->display().scanout();
    // A vsync is a frame's start, where it latches what it shows.
    const auto& starts = scanout.frame_starts();
    auto next = std::upper_bound(starts.begin(), starts.end(), sent.at);
    if (next != starts.end()) loop_.min_lead = std::min(loop_.min_lead, *next - sent.at);
    // A completion comes at the end of the frame that showed the swap, which
    // latched it at its start: the last vsync before that end (1: the first
    // after the submission).
    const auto& ends = scanout.frame_ends();
    auto shown = ends.empty() ? starts.end() : std::lower_bound(starts.begin(), starts.end(), ends.back());
    const uint64_t vsync = shown > next ? uint64_t(shown - next) : 0;
    if (completed && vsync == 0) {
        loop_.unshown++;
        return;
    }
    if (loop_.shown_after.size() <= vsync) loop_.shown_after.resize(vsync + 1);
    loop_.shown_after[vsync]++;
    // One frame shows one swap: a swap queued behind another can be taken no
    // earlier than the vsync after the one that took that other.
    const size_t taken = size_t(shown - starts.begin()) - 1;
    size_t free = size_t(next - starts.begin());
    if (loop_.last_taken != SIZE_MAX) free = std::max(free, loop_.last_taken + 1);
    loop_.last_taken = taken;
    const size_t after_free = taken >= free ? taken - free + 1 : 0;
    if (loop_.shown_after_free.size() <= after_free) loop_.shown_after_free.resize(after_free + 1);
    loop_.shown_after_free[after_free]++;
}

namespace {
std::string vsync_counts(const std::vector<unsigned>& swaps) {
    std::string counts;
    for (size_t f = 0; f < swaps.size(); ++f)
        if (swaps[f]) counts += host_format(" %zu:%u", f, swaps[f]);
    return counts;
}
}  // namespace

void GlazonPeer::swap_loop_report() {
    link_.say(host_format(
        "glazon: swap loop: %u swaps, frame %llu ticks, least lead %llu us, unshown %u, taken at vsync%s, "
        "after the swap ahead at vsync%s",
        loop_.accounted, static_cast<unsigned long long>(board_->display().scanout().frame_ticks()),
        static_cast<unsigned long long>(loop_.min_lead == UINT64_MAX ? 0 : loop_.min_lead / kTicksPerUs), loop_.unshown,
        vsync_counts(loop_.shown_after).c_str(), vsync_counts(loop_.shown_after_free).c_str()));
}

}  // namespace sim
