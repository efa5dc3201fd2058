#include <math.h>
#include <string.h>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/fe_stat_ridez.h"
#include "framework/buffers/buffer.h"

namespace {

constexpr uint32_t kHalf = 0x8000;  // a pre-scale of one half: the readout binned

int16_t Position128(float pixels) {
    const float v = pixels * 128.0f;
    if (!(v == v)) return 0;
    return static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : lrintf(v));
}

// The frame's record (buffer 1), whole.
const sMetaData* FrameRecord(const CMsgQueue::sEntry& e) {
    CBuffer* b =
        e.kind == eCListMsgBuffRef && e.count > CFEStatZoro::kBufMeta ? e.ref.buffers[CFEStatZoro::kBufMeta] : nullptr;
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < sizeof(sMetaData)) return nullptr;
    return static_cast<const sMetaData*>(b->BlockAddress(0));
}

}  // namespace

bool CFEStatRidez::PdpInput(const PDAF::Sensor& sensor, const sPdpInputs& f, PDAF::ISP::PDP::Input& in) {
    in = {};
    if (!sensor.descr || !f.width || !f.height) return false;
    const int32_t sx = sensor.binX > 0 ? sensor.binX : 1, sy = sensor.binY > 0 ? sensor.binY : 1;
    in.rect = {sensor.window.x + sx * static_cast<int32_t>(f.readout[0] + f.crop[0]),
               sensor.window.y + sy * static_cast<int32_t>(f.readout[1] + f.crop[1]),
               sx * static_cast<int32_t>(f.width), sy * static_cast<int32_t>(f.height)};
    in.binX = f.preScale[0] == kHalf ? 2 : 1;
    in.binY = f.preScale[1] == kHalf ? 2 : 1;
    in.mixing = in.binX > 1 || in.binY > 1;
    in.black = f.black;
    in.oisX = Position128(f.lens[0]), in.oisY = Position128(f.lens[1]);
    in.enable = 1, in.stabiliserCorrection = 1;
    return true;
}

void CFEStatRidez::InputProcessPDP(const CMsgQueue::sEntry& e) {
    CFEStatsDrvRidez* d = Driver();
    CPDPDrvRidez* pdp = d ? d->PDPGet() : nullptr;
    if (!pdp) return;
    const festat::sStatCmdState& s = CommandState();
    PDAF::Sensor sensor{};
    static_assert(sizeof sensor == sizeof s.pdpInfo, "the PDP-info command's description");
    if (s.pdpInfoSet) memcpy(&sensor, s.pdpInfo, sizeof sensor);
    const sMetaData* m = FrameRecord(e);
    PDAF::ISP::PDP::Input in{};
    bool on = false;
    if (m && sensor.descr) {
        sPdpInputs f{};
        f.readout[0] = m->readoutOrigin[0], f.readout[1] = m->readoutOrigin[1];
        f.crop[0] = m->crop[0], f.crop[1] = m->crop[1];
        f.width = m->width, f.height = m->height;
        f.preScale[0] = s.preScaleX, f.preScale[1] = s.preScaleY;
        f.black = m->blackLevel;
        if (CLensService* ls = CLensService::instance) {
            const uint64_t n = ls->XYCount(Channel());
            _sLenPositionXY last;
            if (n && ls->GetLenXYByIndex(Channel(), n - 1, &last) == 0) f.lens[0] = last.x, f.lens[1] = last.y;
        }
        on = PdpInput(sensor, f, in);
    }
    if (on) pdp->PDPSet(sensor, in);
    pdp->PDPBypass(!on);
}
