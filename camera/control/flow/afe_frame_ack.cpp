/*
 * Hands back whatever buffers a delivery brings, then signals the semaphore of the channel's
 * capture handshake, so a delivery of three buffers still gives one acknowledgement.
 */
#include "camera/control/flow/afe_frame_ack.h"

#include "camera/frame/capture/capture_core.h"
#include "framework/buffers/buffer.h"
#include "framework/pools/rtos_pool.h"

CAFEFrameAck::CAFEFrameAck(const char* name, CObject* parent, int priority, uint64_t channel)
    : CFilter(name, parent, priority, kInputs, 0, 0), mChannel(channel) {
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    Start();
}

CAFEFrameAck::~CAFEFrameAck() {
    Stop();
    TearDown();
}

void CAFEFrameAck::BufferProcessor(unsigned long, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    bool any = false;
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) {
            buffers[i]->Release(false, false);
            any = true;
        }
    // A re-post without buffers follows a time-out: nobody waits for it.
    if (!any) return;
    // The handshake is looked up anew for each delivery; without it or its semaphore, the buffers
    // are released but nothing is counted.
    if (sICFrameHandshake* h = CImageCaptureCore::Handshake(mChannel); h && h->ack) {
        ruzPooledSemaphoreSignal(h->ack);
        ++mAcks;
    }
}
