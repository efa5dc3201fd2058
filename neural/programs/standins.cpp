#include "neural/programs/standins.h"

CVektEngineClient::Sink* CVektEngineClient::sink;

CVektEngineClient::CVektEngineClient(const char* name, CObject* parent, uint32_t, uint32_t,
                                     VektEngineCallback callback)
    : CObject(name, parent), mCallback(callback) {}

bool CVektEngineClient::Request(_sEngineRequest* request, uint32_t jobId, uint32_t priority) {
    return sink && sink->Request(*this, request, jobId, priority);
}

int CVektEngineClient::RequestAbort(uint32_t processId) {
    if (sink) sink->Abort(*this, processId);
    return 1;
}
