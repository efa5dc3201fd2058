/*
 * Logs a failed assertion, then suspends the calling thread in a loop, so a resume cannot make it
 * return.
 */
#include "camera/foundation/device/device_assert.h"

#include "framework/log/logger.h"
#include "ziv/thread.h"

void DeviceAssertFailed(const char* file, unsigned line, const char* condition) {
    CLogger::Assert("ASSERT: ", file, line, "%s\n", condition);
    for (;;) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
}
