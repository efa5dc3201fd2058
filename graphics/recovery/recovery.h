// Recovery: the judgement of the progress check's hang marks, the decode of
// a GPU fault into the failing data master and slot, the host's report and
// hand-shake, the GPU's power cycle and re-initialisation, and the
// interrupt thread's clean-up when it resumes.
#pragma once
#include <stdint.h>

// The recovery control record (host-shared) beyond its first three words.
constexpr uint32_t kRcHostCopy = 12, kRcValid = 16, kRcContext = 20, kRcHasSlot = 24, kRcSlot = 28, kRcReported = 32,
                   kRcDataMaster = 36, kRcActive = 40, kRcTime = 44, kRcRecoveries = 52, kRcPerDataMaster = 56,
                   kRecoveryControlBytes = 68;
// The host recovery record (the host request record): sequence number,
// recovery-active word, acknowledgement, host-requested copy.
constexpr uint32_t kHrSequence = 16, kHrActive = 32, kHrAck = 48, kHrHostCopy = 64, kHostRecoveryBytes = 68;
// The affected-commands list and its header (second host region).
constexpr uint32_t kAffectedList = 0xAC64, kAffectedBytes = 2204, kAffectedHeader = 0xB4E4, kAffectedHeaderBytes = 28;
constexpr uint32_t kAffectedEntries = (kAffectedHeader - kAffectedList) / 8;
// GPU fault status bits.
constexpr uint64_t kFaultUnit = 1ull << 34, kFaultMmu = 1ull << 35;

struct vrez_candidate {
    uint32_t valid, context, has_slot, slot, data_master, active;
};

struct vrez_recovery_state {
    uint64_t fault_status;
    vrez_candidate candidate;
    uint32_t recoveries, host_requested;
    uint32_t not_implemented_logged;
    uint32_t unexpected_requestors;
    uint32_t last_failing;   // the failing command's identifier of the last report
    uint32_t last_affected;  // entries of the last affected-commands list
};
extern vrez_recovery_state vrez_recovery;

// Requestor → data masters to search (1 all, 2 vertex, 4 pixel, 8 compute, 0 none).
uint32_t vrezFaultRequestor(uint32_t requestor);
// The decode of the latched fault status into the candidate.
void vrezFaultDecode(uint64_t fault_status);
// The recovery thread's work for its bits (0 fault, 1 hang or host request).
void vrezRecoveryThreadEvent(uint32_t bit);
void VrezAcceleratorRecover();
// The judgement of the progress check's marks: the recovery state set to
// 1 (suspect) or 2 (hung); true when hung.
bool vrezRecoveryJudge();
// The interrupt thread's clean-up on its resume after a recovery.
void vrezInterruptPostRecovery();
