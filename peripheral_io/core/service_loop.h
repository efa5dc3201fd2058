// Start-up and the service loop of the image (thread "main", priority 15).
#pragma once
#include <stdint.h>

#include "peripheral_io/core/endpoint.h"

namespace vorio {

// The image's main: platform, endpoints, power callbacks, crash section,
// mailbox log, ktr recorder, thread "main", the host's services, then the
// service loop. Never returns.
[[noreturn]] void vorioMain();

// Step 1: starts the platform device over the 'WrAd' window with 'CpAd',
// resets the wrapper controller and attaches endpoint 32.
void platformInit();
// Endpoint 32's arrival callback (endpoint workloop): flags work and leaves
// the message queued (returns 0).
uint32_t onEndpointMessage(void* context, uint64_t message);
// Registers the power callbacks (tunables first) and the crash section.
void registerCallbacks();

// Power callbacks.
void onPowerStateService(void* context, uint32_t oldState, uint32_t newState);
void onPowerStateTunables(void* context, uint32_t oldState, uint32_t newState);

// One iteration of the loop, and the loop itself.
void serviceIteration(Endpoint** table);
[[noreturn]] void serviceLoop(Endpoint** table);
// Takes at most one message from endpoint 32 and dispatches it; false when
// the outbox was full, so nothing was taken.
bool receiveAndDispatch(Endpoint** table);

}  // namespace vorio
