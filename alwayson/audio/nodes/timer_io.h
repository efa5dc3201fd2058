// 'in0 ': the IO node that paces the low-power audio path. While it runs,
// a periodic timer on the main run loop pulls once every 20 ms.
#pragma once
#include "alwayson/audio/framework/transport_node.h"
#include "alwayson/hub/service/run_loop.h"

namespace af {

class CorvaneRadezAudioTimerIO : public IONode {
public:
    // The graph's store for 'in0 ': exactly what it carries.
    using Properties = PropertyStore<18>;
    static constexpr uint32_t kPeriodMs = 20;

    CorvaneRadezAudioTimerIO(PropertyTable* properties, ClientInfo* clients, NodeList* upstream,
                             StreamFormat upstreamFormat, NodeList* downstream, StreamFormat downstreamFormat,
                             void* staging, uint32_t capacity);

    // Attaches the timer to the main run loop (none: the node stays silent).
    uint32_t systemReady() override;
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override;

private:
    static uint32_t timerFired(void* context);

    TimerRunLoopEventSource mTimer{};
    bool mTimerAttached = false;
};

}  // namespace af
