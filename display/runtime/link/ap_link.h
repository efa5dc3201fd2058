// ap_link: the host link's RPC. The firmware is side 1; it owns four
// caller streams for its calls to the host and four callee streams that
// run the host's calls, each with a workloop; the link's own workloop
// "glb_ap_link" takes the link messages of endpoint 55.
#pragma once
#include "display/runtime/link/link_protocol.h"
#include "ziv/mc.h"
#include "ziv/workloop.h"

struct LinkState;
// A callee selector's handler, in the stream's gate: reads the input and
// writes the output in place; a kernel status (0 success). A reply area
// too short for the call's record answers kLinkReplyTooShort: the host
// hears kLinkCopyFailed in its reply; any other status stops the firmware.
using LinkHandler = uint32_t (*)(LinkState* link, const void* input, uint32_t input_size, void* output,
                                 uint32_t output_size);

struct LinkArea {
    uint8_t* address;
    uint32_t offset;
    uint32_t size;
};

enum LinkStreamState : uint32_t { kStreamFree = 0, kStreamBusy = 1, kStreamClosed = 2 };

struct LinkStream {
    uint32_t number;
    uint32_t side;
    LinkArea local;
    LinkArea remote;
    const void* owner;  // the holding thread
    uint32_t frame_top;
    uint64_t last;  // the message last delivered
    _ziv_eventsource* source;
    _ziv_workloop* workloop;
    uint32_t state;
};

struct LinkState {
    LinkArea own;
    LinkArea other;
    uint32_t instance;
    uint32_t device_address;
    uint32_t alignment;
    uint8_t ready;
    uint8_t quiesced;
    _ziv_workloop* workloop;
    _ziv_eventsource* source;
    uint32_t side;
    LinkStream caller[kLinkStreams];
    LinkStream callee[kLinkStreams];
    LinkArea third;
};

// The one link.
LinkState* link_state();
// Set by the unified pipeline when it starts on the host.
void link_allow_calls(bool allowed);
bool link_calls_allowed();
bool link_is_up();
// The link's power: the local power bit (off while the kernel sleeps) and
// the remote state (false while the host has the link suspended).
bool link_local_power_on();
bool link_remote_up();
// The framebuffer driver's power-state sources, signalled on the local
// change and on every power handler pass (null: the link's own source).
void link_set_power_sources(_ziv_eventsource* local, _ziv_eventsource* remote);

// Callee selectors: the known ones are reserved; their owners register
// the handlers. 0; 0x80000001 an unknown selector or a null handler;
// 0x80000009 a selector registered already.
uint32_t link_register_callee(uint32_t selector, LinkHandler handler);
bool link_selector_known(uint32_t selector);
LinkHandler link_rpc_lookup(uint32_t selector);

// The set-up (once): power callbacks, workloops, the receive hook of 55,
// the init handshake; returns when the host has acknowledged init.
// 0, or 0x8000000a. The endpoint is 55 but for the tests' kernel copy.
uint32_t link_setup(uint32_t endpoint = kLinkEndpoint);
uint32_t link_endpoint();

LinkStatus rpc_caller(uint32_t selector, const void* input, uint32_t input_size, void* output, uint32_t output_size);
uint32_t link_send_message(LinkState* link, LinkStream* stream, uint64_t message);
void link_set_suspended(uint8_t run);
uint32_t link_register_power_callbacks();
// "A500": waits for the other streams, closes the caller streams and
// marks the link quiesced; a non-zero byte of input ends the power
// callbacks for good.
uint32_t link_quiesce(LinkState* link, const void* input, uint32_t input_size, void* output, uint32_t output_size);
void link_power_callback(void* context, uint32_t old_state, uint32_t new_state);
void link_power_handler(void* context, uint32_t old_state, uint32_t new_state);
