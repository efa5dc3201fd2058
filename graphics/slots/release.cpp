#include "graphics/slots/release.h"

#include <string.h>

#include "graphics/channels/channels_detail.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/slots/steps.h"

using namespace vrez_channels_detail;

vrez_release_state vrez_release;

void vrezReleaseReset() { memset(&vrez_release, 0, sizeof vrez_release); }

void vrezReleaseRequest(uint32_t queue, uint32_t row, uint32_t position) {
    if (queue >= 2) return;
    vrez_release.words[queue] = uint16_t((row & 0x7f) << 7 | (position & 0x7f) | kReleaseRequested);
}

namespace {

bool on_hardware(const vrez_data_master& dm, const vrez_command* c) {
    for (const vrez_slot_record& s : dm.slots)
        if (s.command == c) return true;
    return false;
}

}  // namespace

void vrezReleaseKeptCommand() {
    for (uint32_t i = 0; i < 2; ++i) {
        uint16_t& w = vrez_release.words[i];
        if (!(w & kReleaseRequested)) continue;
        uint32_t row = (w >> 7) & 0x7f, position = w & 0x7f;
        vrez_command* c = vrezRowBound(row) ? &vrez_ch.rows[row].commands[position] : nullptr;
        vrez_data_master* dm = c ? &vrez_ch.dm[vrez_ch.rows[row].data_master] : nullptr;
        // A hand-over may come before the render is kept, or while its kept
        // run is still on a slot: the release waits (counted) until the
        // command is kept and its run is over, so it is neither lost nor
        // run twice at once.
        bool ready =
            c && (c->flags & kCmdStampRegistered) && dm->kept.test(row) && c->wait_count && !on_hardware(*dm, c);
        if (!ready) {
            if (!(w & kReleaseCounted)) ++vrez_release.pending;
            w |= kReleaseCounted;
            continue;
        }
        if (w & kReleaseCounted) --vrez_release.pending;
        w = 0;
        --c->wait_count;
        c->host_address |= 1;
        c->released_by = i + 1;
        if (uint8_t* cmd = host_fresh(c->host_address & ~0xfull, kRenderRecordBytes))
            put<uint32_t>(cmd, kRenderRestart, 1);
        ++vrez_release.released;
        dm->kept.clear(row);
        dm->ready.set(row);
        wake_completion_pass();
        return;
    }
}
