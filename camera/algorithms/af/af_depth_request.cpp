// The focus filter's depth request to the time-of-flight depth filter
// ("AF2DEPTH"): the channel's focus layout and windows, from which that
// filter takes the channel's regions, modes and default depth.
#include <string.h>

#include "camera/algorithms/af/af_filter.h"
#include "camera/foundation/records/frame_meta.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"

using namespace affilter;

namespace affilter {

// Writes at fixed offsets without knowing the size of `p`; the caller has to make sure of
// kDepthRequestBytes first. `channel` is the number sent, `ch` the local index into the metadata.
void FillDepthRequest(uint8_t* p, uint16_t channel, const sCAFCameraFocusState& s, const sMetaData& meta, uint64_t ch,
                      bool debug) {
    memcpy(p + kDepthReqChannel, &channel, 2);
    memcpy(p + kDepthReqHistory, &s.afHistoryAllocated, 4);
    // The division is done in float, so fractions survive: a word of 256 gives 10.0 and one of 128
    // gives 5.0.
    const float scale = static_cast<float>(meta.focusDistanceWord) / 25.6f;
    memcpy(p + kDepthReqScale, &scale, 4);
    memcpy(p + kDepthReqLayout, s.layout, sizeof s.layout);
    memcpy(p + kDepthReqWindows, s.windowRegionsZoomed, sizeof s.windowRegionsZoomed);
    // Only the first six channels have a word; a higher index sends 0 instead of reading past the
    // table.
    const uint32_t word = ch < 6 ? meta.depthChannelWord[ch] : 0;
    memcpy(p + kDepthReqChannelWord, &word, 4);
    const uint16_t hasDebug = debug ? 1 : 0;
    memcpy(p + kDepthReqDebug, &hasDebug, 2);
}

}  // namespace affilter

int CAFCorvane::DepthRequestSend(unsigned long ch, const sMetaData& meta, bool debug) {
    const unsigned long out = OutputIndexGet(ch, 0, kOutDepth);
    CPipe* pipe = OutputPipe(out);
    // Checked before a buffer is taken, so this exit has nothing to give back.
    if (!pipe) return -1;
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 1));
    CBuffer* b = pool ? pool->Get(0) : nullptr;
    auto* p = b && b->BlockCount() ? static_cast<uint8_t*>(b->BlockAddress(0)) : nullptr;
    // With no buffer `p` is null as well, which ends the test before BlockSize is called on it.
    if (!p || b->BlockSize(0) < kDepthRequestBytes) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "%s: %s: DPbuf fail %p %p\n", Name(), "CAFProcess", static_cast<void*>(b),
                    static_cast<void*>(p));
        if (b) b->Release(false, false);
        return -1;
    }
    FillDepthRequest(p, static_cast<uint16_t>(mChannelBase + ch), mStates[ch], meta, ch, debug);
    // The depth filter reads the newest request: one stale one goes back.
    ruzMsg stale{};
    // The zero timeout keeps the focus path from waiting for the reader. A message taken out here
    // will not reach the depth filter, so its buffers are released in its place.
    if (pipe->Pend(&stale, 0) == 0)
        for (uint64_t i = 0; i < stale.BufferCount(); ++i)
            if (CBuffer* o = stale.Buffers()[i]) o->Release(false, false);
    ruzMsg m{};
    CBuffer* bs[1] = {b};
    const int r = m.SetBuffers(0, 1, bs) ? Deliver(out, &m, 0) : -1;
    // Drops this function's own hold on the buffer, whether or not the delivery worked.
    b->Release(false, false);
    return r;
}
