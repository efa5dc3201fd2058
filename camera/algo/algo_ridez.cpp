/*
 * Carries a channel's frame to the ISP engine: a request slot from the channel's engine client
 * goes into the channel descriptor, the raw buffer's address into a logical DMA, and the source is
 * started with both. ChannelProcess submits nothing unless GetResource has left a slot in
 * requestIndex. The DMA manager is taken on a channel's first pass, kept for later ones, and
 * returned when the channel stops or its client changes.
 */
#include "camera/algo/algo_ridez.h"

#include "camera/engine/engine_client.h"
#include "camera/engine/logical_dma.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

namespace {
// A request slot taken without a register configuration still holds the
// pass: the descriptor's resource must not be null.
int gNoConfig;
}  // namespace

CAlgoControlRidez::CAlgoControlRidez(const char* name, CObject* parent, int priority, uint32_t depth,
                                     uint32_t channels)
    : CAlgoControl(name, parent, priority, depth, channels) {
    for (uint32_t& i : mDmaIndex) i = kNone;
}

// The DMA managers went back at the channels' stops; the clients may be
// gone by now.
CAlgoControlRidez::~CAlgoControlRidez() = default;

CIspEngineClientRidez* CAlgoControlRidez::Client(uint64_t channel) const {
    return static_cast<CIspEngineClientRidez*>(EngineClient(channel));
}

void CAlgoControlRidez::GetResource(uint64_t channel) {
    algoctl::sAlgoControlChDescr* d = Desc(channel);
    CIspEngineClientRidez* client = Client(channel);
    if (!d) return;
    d->resource = nullptr;
    // Cleared before the client is asked, so a missing client or a failed allocation leaves -1,
    // which ChannelProcess takes as nothing to run.
    d->requestIndex = -1;
    if (!client) return;
    CIspHWRegConfigRidez* config = nullptr;
    const uint32_t slot = client->AllocateReqIndex(&config);
    if (slot == kNone) return;
    d->resource = config ? static_cast<void*>(config) : &gNoConfig;
    d->requestIndex = d->requestCopy = static_cast<int32_t>(slot);
}

void CAlgoControlRidez::ChannelProcess(uint64_t channel, sEntry* entry) {
    algoctl::sAlgoControlChDescr* d = Desc(channel);
    CIspEngineClientRidez* client = Client(channel);
    if (!d || !client || !entry || d->requestIndex < 0 || channel >= kMaxChannels) return;
    // A manager index belongs to the client that gave it, so the old one goes back to the old
    // client before the new client is asked.
    if (mDmaClient[channel] != client) {
        DmaReturn(channel);
        mDmaIndex[channel] = client->AllocateLogicalDMAManager(&mDma[channel]);
        mDmaClient[channel] = client;
    }
    CBuffer* raw = entry->count ? entry->ref.buffers[0] : nullptr;
    CISPLogicalDMARidez* dma = mDma[channel] ? mDma[channel]->GetDma(kRawDma, false) : nullptr;
    if (!dma || !raw || !raw->BlockCount()) {
        CLogger::Print("ALGO ERR: ch %llu: frame without a raw buffer or DMA\n", static_cast<unsigned long long>(channel));
        return;
    }
    dma->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(raw->BlockAddress(0)));
    dma->SetEnable(true);
    const auto slot = static_cast<uint32_t>(d->requestIndex);
    // The fourth argument is the slot plus one: slot 0 passes 1, so no request passes 0. Only a
    // start that answers 0 is counted.
    if (client->SourceGo(kSource, slot, mDmaIndex[channel], slot + 1ul, 0, 1, false) == 0) ++mSubmitted[channel];
}

void CAlgoControlRidez::ReturnIspClientReq(uint64_t channel, int32_t request) {
    if (CIspEngineClientRidez* client = Client(channel); client && request >= 0)
        client->ReturnReqIndex(static_cast<uint32_t>(request));
}

void CAlgoControlRidez::ChannelStopped(unsigned long channel) {
    CAlgoControl::ChannelStopped(channel);
    DmaReturn(channel);
}

// Clears all three fields, so a second call for the same channel returns nothing twice.
void CAlgoControlRidez::DmaReturn(uint64_t channel) {
    if (channel >= kMaxChannels) return;
    if (mDmaClient[channel] && mDmaIndex[channel] != kNone) mDmaClient[channel]->ReturnLogicalDMAManager(mDmaIndex[channel]);
    mDmaIndex[channel] = kNone;
    mDma[channel] = nullptr;
    mDmaClient[channel] = nullptr;
}
