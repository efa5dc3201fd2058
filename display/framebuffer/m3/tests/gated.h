// Runs a test's lambda as an action on a mailbox handler's gate, as the
// firmware's own gated calls run.
#pragma once
#include <stdint.h>

namespace m3_test {

// Runs f(h) on the handler's gate.
template <class H, class F>
void gated(H* h, F f) {
    h->gate()->runAction(
        [](void* o, void* fn, void*, void*, void*) -> uint64_t {
            (*static_cast<F*>(fn))(static_cast<H*>(o));
            return 0;
        },
        &f);
}

}  // namespace m3_test
