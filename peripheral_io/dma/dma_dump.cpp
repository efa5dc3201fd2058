// What a DMA endpoint adds to the crash dump: its state, buffers by stage and
// finished pages, printed through the diagnostic log. Crash path or shim
// error interrupt.
#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/dma/dma_endpoint.h"

namespace vorio {

namespace {

void dumpBuffer(const BufferRecord* b) {
    logPrint("\tSegmentLoc: 0x%08llx\n", (unsigned long long)reinterpret_cast<uintptr_t>(b->descriptor));
    logPrint("\tCompleted: 0x%08x\n", b->completed);
    logPrint("\tLength: 0x%08x\n", b->length);
    logPrint("\tCompTime: 0x%016llx\n", (unsigned long long)b->completionTime);
    logPrint("\tTag: %d\n", int(b->tag));
}

void dumpBufferOrEmpty(const BufferRecord* b) {
    if (b) dumpBuffer(b);
    else logPrint("Empty\n");
}

template <typename Ring>
void dumpBuffers(const char* title, const Ring& ring) {
    logPrint(title, int(ring.count()));
    for (uint32_t i = 0; i < ring.count(); ++i) dumpBuffer(ring.at(i));
}

}  // namespace

void DmaEndpoint::dump() {
    logPrint("Endpoint State %s\n", dmaStateName(state));
    dumpBuffers("Pending Buffers: %d\n", pendingBuffers);
    logPrint("Segmenting Buffer\n");
    dumpBufferOrEmpty(pagingBuffer);
    dumpBuffers("Segmenting Buffers: %d\n", inFlightBuffers);
    logPrint("Retiring Buffer\n");
    dumpBufferOrEmpty(retiringBuffer);
    dumpBuffers("Completed Buffers: %d\n", completedBuffers);
    logPrint("Completed Pages: %d\n", int(completedPages.count()));
    for (uint32_t i = 0; i < completedPages.count(); ++i) dumpPageRecord(completedPages.at(i));
}

}  // namespace vorio
