// The kernel-trace event ids the camera's set-up records, each named as its
// entry of the event-name table (ktrace_events.inc) less "KTRACE_EVENT_";
// a test holds each id to its name.
#pragma once
#include <stdint.h>

namespace ktrace {

inline constexpr uint32_t kIcSetup = 312;
inline constexpr uint32_t kIcwrapperChStarted = 313;
inline constexpr uint32_t kIspengineCreated = 378;
inline constexpr uint32_t kMscConfigdrvAvailable = 380;
inline constexpr uint32_t kMscTunableDone = 381;
inline constexpr uint32_t kMscSmbDone = 382;
inline constexpr uint32_t kMscLpdpDone = 383;
inline constexpr uint32_t kMotionCreated = 384;
inline constexpr uint32_t kLensControllerCreated = 385;
inline constexpr uint32_t kFvltCreated = 386;
inline constexpr uint32_t kVideoflowCreated = 388;
inline constexpr uint32_t kStillflowCreated = 389;
inline constexpr uint32_t kUseragentCreated = 390;
inline constexpr uint32_t kKeyCreated = 393;
inline constexpr uint32_t kFddcnCreated = 394;
inline constexpr uint32_t kAddcnCreated = 395;
inline constexpr uint32_t kDadivCreated = 396;
inline constexpr uint32_t kVioCreated = 397;
inline constexpr uint32_t kPdeCreated = 398;
inline constexpr uint32_t kPceAlgoCreated = 399;
inline constexpr uint32_t kGdrCreated = 400;
inline constexpr uint32_t kFodCreated = 401;
inline constexpr uint32_t kAlgoctrlCreated = 402;
inline constexpr uint32_t kBackendInited = 403;
inline constexpr uint32_t kImageflowSetupstart = 404;
inline constexpr uint32_t kCommonBufPoolCreated = 405;
inline constexpr uint32_t kFestatCreated = 406;
inline constexpr uint32_t kVisresCreated = 407;
inline constexpr uint32_t kAlgofestatCreated = 408;
inline constexpr uint32_t kIspengineclientCreated = 409;
inline constexpr uint32_t kAlgoDownstreaminit = 410;
inline constexpr uint32_t kImageflowInited = 411;
inline constexpr uint32_t kSmbResetStart = 443;
inline constexpr uint32_t kSmbResetDone = 444;
inline constexpr uint32_t kGpioResetStart = 447;
inline constexpr uint32_t kGpioResetDone = 448;
inline constexpr uint32_t kImageflowSetupaestart = 449;
inline constexpr uint32_t kImageflowSetupaeend = 450;
inline constexpr uint32_t kImageflowSetupawbstart = 451;
inline constexpr uint32_t kImageflowSetupawbend = 452;

}  // namespace ktrace
