/*
 * Feeds one channel's frame statistics and exposure data to its white-balance core and copies the
 * core's result out. The constructor gives the core its fixed colour conversion and histogram
 * settings through Configure, which can be called again after the core is reset.
 */
#include "camera/awb/awb_channel.h"

#include "camera/capture/frame_meta.h"
#include "camera/stats/stats_header.h"

void CAWBChannel::SystemColourConfig(sAWBCSCCopy* csc, sAWBColorHistCopy* hist) {
    *csc = {};
    csc->lumaWeight[1] = 1;
    csc->chroma[0][0] = 4096;
    csc->chroma[1][2] = 4096;
    csc->offset[0] = csc->offset[1] = 126;  // 16384 / 65536 x (126 - 64) = 15.5
    *hist = {};
    hist->axisScale[0] = hist->axisScale[1] = 16384;
}

CAWBChannel::CAWBChannel(const char* name, CObject* parent) : core(name, parent) { Configure(); }

void CAWBChannel::Configure() {
    sAWBCSCCopy csc;
    sAWBColorHistCopy hist;
    SystemColourConfig(&csc, &hist);
    core.UpdateCSCConfig(&csc);
    core.UpdateColorHistConfig(&hist);
}

bool CAWBChannel::Frame(const uint8_t* stats, uint32_t size, const sMetaData* meta, sAWBMetaData* out, bool hold) {
    // The size check comes before the cast below, so a truncated buffer is not read as a full
    // header. A refused frame leaves `out` untouched.
    if (!stats || !meta || !out || size < sizeof(_FE_3A_Stats_Ridez)) {
        ++refused;
        return false;
    }
    core.SetMultiCamFlag(0);
    core.SetStats(reinterpret_cast<const _FE_3A_Stats_Ridez*>(stats), nullptr, size);
    core.SetFlashStateForHistAWB(0, 0, 0, 0);
    const uint32_t rate = meta->frameRateQ8 ? meta->frameRateQ8 : kDefaultFrameRate;
    // The rate is capped to fit 16 bits; 65536 would otherwise wrap to 0.
    core.SetFrameRateForHistAWB(static_cast<uint16_t>(rate > 65535 ? 65535 : rate));
    sAWBFrameInput f{};
    f.frameNumber = meta->frameNumber;
    f.channel = static_cast<uint32_t>(meta->channel);
    f.analogGain = meta->analogGain ? meta->analogGain : 256;
    f.digitalGain = meta->sensorDigitalGain ? meta->sensorDigitalGain : 256;
    f.ispGain = meta->ispGain ? meta->ispGain : 256;
    f.exposure = meta->exposureLines;
    // On hold the new statistics are set but not processed, and the result goes out with state 0.
    if (!hold) core.Process(&f);
    *out = {};
    core.GetMetaData(out, nullptr);
    if (hold) out->state = 0;
    ++frames;
    return true;
}
