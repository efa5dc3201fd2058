// Which sanitizer this host code is built with.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZIV_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIV_SIM_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ZIV_SIM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZIV_SIM_TSAN 1
#endif
#endif
