// An endpoint that keeps what services ask it to send (the packets as
// bytes), for tests of services without a host.
#pragma once
#include <cstring>
#include <vector>

#include "alwayson/hub/endpoints/host_endpoint.h"

namespace hub_test {

struct SentPacket {
    uint32_t sub;
    uint32_t flags;
    std::vector<uint8_t> bytes;

    QelRecordHeader record() const {
        QelRecordHeader h;
        std::memcpy(&h, bytes.data() + 16, sizeof h);
        return h;
    }
    std::vector<uint8_t> payload() const { return {bytes.begin() + 40, bytes.end()}; }
};

class KeepingEndpoint : public HostEndpoint {
public:
    explicit KeepingEndpoint(std::vector<SentPacket>* sent, uint8_t kind = 0)
        : HostEndpoint("keeping", kind, 0), sent_(sent), adapter_(this) {
        setAdapter(&adapter_);
    }
    void start(RunLoop*) override {}
    bool enqueueReport(uint32_t sub, const QelSegment* segments, uint32_t count, uint32_t flags, uint32_t) override {
        SentPacket s{sub, flags, {}};
        for (uint32_t i = 0; i < count; ++i) {
            auto* p = static_cast<const uint8_t*>(segments[i].address);
            s.bytes.insert(s.bytes.end(), p, p + segments[i].length);
        }
        sent_->push_back(s);
        return true;
    }

private:
    std::vector<SentPacket>* sent_;
    EndpointAdapterWithRoutes<2> adapter_;
};

// A sub-packet as the adapter hands it to a service (commands 274, 275).
inline std::vector<uint8_t> sub_packet(uint16_t type, uint8_t category, std::vector<uint8_t> payload) {
    QelRecordHeader h;
    qel_record_header_fill(&h, type, uint32_t(payload.size()), category, 0, 0);
    std::vector<uint8_t> v(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + sizeof h);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

}  // namespace hub_test
