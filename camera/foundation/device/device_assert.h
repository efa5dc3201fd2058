// Fatal assertions of the device drivers: a broken precondition is a
// programming error. The condition's text goes out through the framework's
// assertion path (which marks the firmware asserted and prepares the core
// dump for the host) and the calling task stops for good.
#pragma once

// Never returns.
[[noreturn]] void DeviceAssertFailed(const char* file, unsigned line, const char* condition);

#define DEVICE_ASSERT(cond)                                         \
    do {                                                            \
        if (!(cond)) DeviceAssertFailed(__FILE__, __LINE__, #cond); \
    } while (0)
// The same, logging the caller's message instead of the condition.
#define DEVICE_ASSERT_TEXT(cond, text)                             \
    do {                                                           \
        if (!(cond)) DeviceAssertFailed(__FILE__, __LINE__, text); \
    } while (0)
