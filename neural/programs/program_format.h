// The host's program records: the buffer descriptor, the program load
// record with its nine sections, the layouts of the sections the firmware
// interprets and the procedure-call record. All little-endian; bytes not
// named are carried unchanged.
#pragma once
#include <stddef.h>
#include <stdint.h>

// AddProgram, CreateProcess and getProcedureCallType return this on failure. Valid program ids
// stay below 256 and process ids below 512, so it cannot be mistaken for one; it also marks a
// process entry that belongs to no program.
inline constexpr uint32_t ECTrevCmdId_Invalid = 0xFFFFFFFFu;
inline constexpr uint32_t ECTrevProgramMaxBuf = 512;
inline constexpr uint32_t maxOperationPerProgram = 128;
inline constexpr uint32_t maxProcPerProgram = 128;
inline constexpr uint32_t kKuskMaxNe = 16;
inline constexpr uint32_t kKuskBarSlots = 32;
inline constexpr uint32_t kTqLimit = 0xFFFF;
inline constexpr uint32_t kMaxCallBuffers = 64;

#pragma pack(push, 1)
// Packed to 48 bytes, which puts buffer at byte 24 and size at byte 32. Every section descriptor
// and call buffer uses this layout, so a change here moves all the records below.
struct sCTrevBufferDescriptor {
    uint8_t valid : 1;
    uint8_t flags : 7;
    uint8_t rsvd0[3];
    uint32_t bufferIndex;
    uint32_t type;
    uint8_t rsvd1[12];
    uint64_t buffer;
    uint64_t size;
    uint8_t rsvd2[8];
};
static_assert(sizeof(sCTrevBufferDescriptor) == 48);

// Eight header bytes and nine 48-byte descriptors put programId at byte 440 (8 + 432).
struct sCTrevCmdProgramLoad {
    uint32_t hdr0;
    uint16_t cmdId;
    uint16_t status;
    sCTrevBufferDescriptor genericSection;
    sCTrevBufferDescriptor kernelSection;
    sCTrevBufferDescriptor tdSection;
    sCTrevBufferDescriptor operationSection;
    sCTrevBufferDescriptor procedureSection;
    sCTrevBufferDescriptor kernelPropSection;
    sCTrevBufferDescriptor tdPropSection;
    sCTrevBufferDescriptor opDbgSection;
    sCTrevBufferDescriptor procPropSection;
    uint32_t programId;
    uint32_t pad;
};
static_assert(sizeof(sCTrevCmdProgramLoad) == 448);
static_assert(offsetof(sCTrevCmdProgramLoad, programId) == 440);
// SetProgram copies this much: everything through programId, without the trailing pad.
inline constexpr size_t kProgramLoadCopyBytes = 444;

struct sCTrevCmdProgramGenericSection {
    uint32_t maxVektUsed;
    uint32_t nbrOfNe;
    uint8_t perEngine[508];
    uint32_t totalBufferNbr;
    // Declared with one element but variable in length, so sizeof gives the wrong section size.
    // Three buffers take 520 + 3 * 48 = 664 bytes.
    sCTrevBufferDescriptor buffers[1];  // totalBufferNbr of them
};
inline constexpr size_t kGenericHeaderBytes = 520;
static_assert(offsetof(sCTrevCmdProgramGenericSection, totalBufferNbr) == 516);
static_assert(offsetof(sCTrevCmdProgramGenericSection, buffers) == kGenericHeaderBytes);

struct sCTrevProgramBarEntry {
    uint32_t barIndex;
    uint32_t bufferIndex;
};

// tdStart and tdEnd index the TD property list and both are inclusive: 3 and 5 mean three TDs.
struct sCTrevCmdProgramVektOp {
    uint16_t tdStart;
    uint16_t rsvd;
    uint16_t tdEnd;
    uint16_t nbrOfNe;
    uint32_t nbrOfLocalbarSetup;
    sCTrevProgramBarEntry bar[kKuskBarSlots];
};

struct sCTrevCmdProgramOperationProperty {
    uint32_t opType;
    // raw fixes the union at 268 bytes, so an entry is 272 bytes whatever its opType and the list
    // can be indexed as an array.
    union {
        sCTrevCmdProgramVektOp vektOp;
        uint8_t raw[268];
    } data;
};
static_assert(sizeof(sCTrevCmdProgramOperationProperty) == 272);
static_assert(offsetof(sCTrevCmdProgramOperationProperty, data.vektOp.tdEnd) == 8);
static_assert(offsetof(sCTrevCmdProgramOperationProperty, data.vektOp.bar) == 16);

// The entries start right after the 4-byte count, without padding, so two operations need 4 + 2 *
// 272 = 548 bytes.
struct sCTrevCmdProgramOperationSectionListHeader {
    uint32_t tot;
    sCTrevCmdProgramOperationProperty ops[1];
};
inline constexpr size_t kOperationListHeaderBytes = 4;

// offset counts from the start of the procedure section, not from the end of this list.
// procedureRecord refuses a record shorter than 8 bytes.
struct sCTrevCmdProgramProcedureProperty {
    uint64_t offset;
    uint64_t len;
};
struct sCTrevCmdProgramProcedureSectionListHeader {
    uint32_t tot;
    uint32_t pad;
    sCTrevCmdProgramProcedureProperty proc[1];
};
inline constexpr size_t kProcedureListHeaderBytes = 8;

struct sCTrevCmdProgramKernelProperty {
    uint64_t rsvd;
    uint64_t offset;
    uint64_t len;
};
struct sCTrevCmdProgramKernelSectionListHeader {
    uint32_t tot;
    uint32_t pad;
    sCTrevCmdProgramKernelProperty prop[1];
};
inline constexpr size_t kKernelPropListHeaderBytes = 8;

// offset is a byte position in the TD section and len a byte count. The TD header's next-size
// field holds the same length as len / 4 - 1.
struct sCTrevCmdProgramTDProperty {
    uint32_t taskId;
    uint32_t offset;
    uint32_t len;
    uint8_t rest[36];
};
static_assert(sizeof(sCTrevCmdProgramTDProperty) == 48);
struct sCTrevCmdProgramTDSectionListHeader {
    uint32_t tot;
    sCTrevCmdProgramTDProperty prop[1];
};
inline constexpr size_t kTdPropListHeaderBytes = 4;

// Procedure records inside the procedure section.
enum eCTrevCmdProgramProcedureContentType : uint32_t {
    eCTrevCmdProgramProcedureContentType_0 = 0,
    eCTrevCmdProgramProcedureContentType_2 = 2,
};
enum eCTrevProgramActionType : uint32_t { eCTrevProgramActionType_start_operation = 0 };
inline constexpr size_t kProcType0EventMaskOffset = 8;
// An action value of 28 places the action at record byte 32 and its operation index at byte 40.
inline constexpr size_t kProcType0ActionOffset = 24;    // u64, counted from byte 4
inline constexpr size_t kProcActionOperationIndex = 8;  // u32 inside the action
inline constexpr size_t kProcType2ActionCount = 140;
// Each entry takes 8 bytes, and its first four give the action's offset from the start of the
// record.
inline constexpr size_t kProcType2Actions = 144;

struct sCTrevCmdProcedureCall {
    uint32_t hdr0;
    uint16_t cmdId;
    uint16_t status;
    uint32_t programId;
    uint32_t processId;
    uint32_t procedureId;
    uint32_t rsvd0;
    uint32_t priority;
    uint32_t rsvd1;
    uint64_t uuid;
    uint32_t nbrOfBuffers;
    uint32_t rsvd2;
    sCTrevBufferDescriptor statsBuffer;
    sCTrevBufferDescriptor buffers[kMaxCallBuffers];
};
static_assert(offsetof(sCTrevCmdProcedureCall, statsBuffer) == 48);
static_assert(offsetof(sCTrevCmdProcedureCall, buffers) == 96);
static_assert(sizeof(sCTrevCmdProcedureCall) == 3168);
#pragma pack(pop)

inline constexpr size_t kTdHdrBytes = 40;
inline constexpr size_t kTdHdrBytesTde = 44;
