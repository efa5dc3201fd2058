// ktr codes and unsolicited answers of the PM core.
#pragma once
#include <stdint.h>

constexpr uint32_t kKtrPmVector = 0x86000000;
constexpr uint32_t kKtrPmVectorLevels = 0x86010000;
constexpr uint32_t kKtrPmCommandBegin = 0x86020000;
constexpr uint32_t kKtrPmCommandEnd = 0x86020001;
constexpr uint32_t kKtrPmSampleBegin = 0x86020002;
constexpr uint32_t kKtrPmSampleEnd = 0x86020003;
constexpr uint32_t kKtrPmRtBw = 0x86030000;
constexpr uint32_t kKtrPmFloors = 0x86040000;
constexpr uint32_t kKtrPmWindow = 0x86050000;
constexpr uint32_t kKtrPmTransitionDone = 0x86060000;
constexpr uint32_t kKtrPmRtReached = 0x86130000;  // + (agent ktr index << 18)

constexpr uint64_t kPmFloorReached = 0x20500000000000ull;   // + (domain << 40)
constexpr uint64_t kPmWindowReached = 0x20700000000000ull;  // + (domain << 40)

// Sends an answer on endpoint 32 (zura_send), or to the sink a test set.
void pm_send(uint64_t word);
extern void (*pm_send_sink)(uint64_t word);
