// The auto-focus rows the host's block 0x0400 and the focus-now command
// reach: the start (nothing to do, as the controller's AF enable), the
// one-shot scan and focus now, each told first whether the channel is
// part of a synchronised group (property 0x72B). A channel without an AF
// filter answers -1.
#include "camera/af/af_filter.h"
#include "camera/controller/ds_channel_cmd_rows.h"
#include "camera/controller/ds_controller_ridez.h"
#include "camera/controller/ds_controller_ridez_rows.h"

namespace {
constexpr uint32_t kGroupProperty = 0x72B, kFocusNowBytes = 44;

uint32_t groupOf(const CDSControllerBase& s, const sDSCCmd& c) {
    return (c.Word() & 0x80000000u) ? 1u : s.MsSync() ? 1u : 0u;
}
}  // namespace

int sDSCChannelCmdRows::AFStart(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    return s.AFEnable(c.Word(), true);
}

int sDSCChannelCmdRows::AFOneShot(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    auto* af = static_cast<CAFBase*>(r.hAF);
    int res = -1;
    if (af) {
        af->PropertyWrite(r.channel, kGroupProperty, groupOf(s, c), -1);
        res = af->OneShot(r.channel, true);
    }
    s.Print("[%s] CH = 0x%x   AF One Shot %s\n", s.Name(), c.Word(), Failed(res));
    return res;
}

// The host's record is copied: the filter keeps its first 44 bytes. With
// its waitForFocus byte set the answer waits for the scan's end.
int ridezrows::FocusNow(CDSControllerRidez& s, sDSCCmd& c) {
    sDSCChannelInfo* r = s.Channel(c.Channel());
    auto* af = r ? static_cast<CAFCorvane*>(static_cast<CAFBase*>(r->hAF)) : nullptr;
    int res = -1;
    if (af) {
        uint8_t record[kFocusNowBytes] = {};
        for (uint32_t i = 0; i < kFocusNowBytes; ++i) record[i] = c.U8(i);
        af->PropertyWrite(r->channel, kGroupProperty, groupOf(s, c), -1);
        res = af->FocusNow(r->channel, record);
    }
    s.Print("[%s] CH = 0x%x   AF Focus Now [wait %u] %s\n", s.Name(), c.Word(), c.U8(13), sDSCChannelCmdRows::Failed(res));
    return 0;
}
