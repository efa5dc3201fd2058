// The SMC link: the display coprocessor's second mailbox pair, the SMC's
// own, with the raw endpoint "lyx-2-smc" on a route of its own. The board
// places the pair's window at kSmcMailboxBase, on wrapper-internal lines 6
// (inbox not empty) and 7 (outbox not full) (docs/display.md).
#pragma once
#include "display/runtime/endpoint/mailbox_endpoint.h"

constexpr uint64_t kSmcMailboxBase = 0x2B0000000ull;
constexpr uint32_t kSmcEndpointNumber = 32;

extern _ziv_device* const gSmcInbox;
extern _ziv_device* const gSmcOutbox;
// The "lyx-2-smc" endpoint's configuration.
const QumbMailboxEndpointConfig* smc_endpoint_config();
