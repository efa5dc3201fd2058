// The three interrupts of every shim block. Interrupt context; the context
// is the block index. Each runs with its own line masked by the controller.
#pragma once

namespace vorio {

void onShimService(void* context);
void onShimTimeout(void* context);
void onShimUnavailable(void* context);

}  // namespace vorio
