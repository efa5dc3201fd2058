// The endpoint part of the platform start: route 0 from the image's
// endpoint table, the endpoint workloop and the system endpoints' set-ups.
#pragma once
#include <stdint.h>

#include "ziv/mbi.h"

#define ZIV_ENDPOINT_WORKLOOP_NAME "ziv_ep_work"
#define ZIV_ENDPOINT_WORKLOOP_STACK 2048u
#define ZIV_ENDPOINT_WORKLOOP_PRIORITY 57u

#ifdef __cplusplus
extern "C" {
#endif

// Builds route 0 over the two mailbox devices, creates "ziv_ep_work" when
// the table has a system endpoint, and sets up the system endpoints. 0; the
// first failing status (0x80000005 no route slots or memory, 0x80000009
// route 0 exists, a queue's or the workloop's status). A system endpoint
// set-up that fails with anything but 0x8000000B stops the core.
ziv_status_t ziv_endpoints_start(const _ziv_mbi_config* table, _ziv_device* inbox, _ziv_device* outbox);

// Set-ups of the system endpoints, each called once with its table entry
// after route 0 and "ziv_ep_work" exist. 0, or 0x8000000B when the image
// does not serve the endpoint; any other error stops the platform start.
ziv_status_t _ziv_mgmt_endpoint_setup(const _ziv_endpoint_config* entry);      // endpoint 0
ziv_status_t _ziv_crashlog_endpoint_setup(const _ziv_endpoint_config* entry);  // endpoint 1
ziv_status_t _ziv_syslog_endpoint_setup(const _ziv_endpoint_config* entry);    // endpoint 2
ziv_status_t _ziv_ioreport_endpoint_setup(const _ziv_endpoint_config* entry);  // endpoint 4

#ifdef __cplusplus
}
#endif
