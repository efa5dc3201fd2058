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

void vrezReleaseKeptCommand() {
    for (uint32_t i = 0; i < 2; ++i) {
        uint16_t& w = vrez_release.words[i];
        if (!(w & kReleaseRequested)) continue;
        uint32_t row = (w >> 7) & 0x7f, position = w & 0x7f;
        vrez_command* c = vrezRowBound(row) ? &vrez_ch.rows[row].commands[position] : nullptr;
        if (!c || !(c->flags & kCmdStampRegistered)) {
            if (!(w & kReleaseCounted)) ++vrez_release.pending;
            w |= kReleaseCounted;
            continue;
        }
        if (w & kReleaseCounted) --vrez_release.pending;
        w = 0;
        vrez_data_master& dm = vrez_ch.dm[vrez_ch.rows[row].data_master];
        // Only a command the pixel side kept waits for a release: anything
        // else the hand-over names is left alone.
        if (!dm.kept.test(row) || !c->wait_count) {
            ++vrez_release.refused;
            vrezFirmwareLog("release of row %u position %u: no kept command there", row, position);
            return;
        }
        --c->wait_count;
        c->host_address |= 1;
        c->released_by = i + 1;
        if (uint8_t* cmd = host_fresh(c->host_address & ~0xfull, kRenderRecordBytes))
            put<uint32_t>(cmd, kRenderRestart, 1);
        ++vrez_release.released;
        dm.kept.clear(row);
        dm.ready.set(row);
        wake_completion_pass();
        return;
    }
}
