// Set-ups of the system endpoints whose services are not part of the kernel
// yet: each answers "not supported", which the platform start accepts.
// A service that joins the kernel brings its own set-up and drops its
// default here.
#include "mbox/endpoint.h"

extern "C" {

ziv_status_t _ziv_crashlog_endpoint_setup(const _ziv_endpoint_config*) { return ZIV_ST_NOT_SUPPORTED; }

}  // extern "C"
