// The built-in program service between the camera and the neural engine:
// the service message carried in a media-bus buffer message, the program
// block the camera allocates per program (description, then context), the
// call record and the camera's record of one network. Little-endian,
// packed in the order given; the neural engine reads its own copy of this
// layout.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kVektPrograms = 17;  // built-in programs 0..16
inline constexpr uint32_t kVektProcedures = 16;
inline constexpr uint32_t kVektIoBuffers = 64;
inline constexpr uint32_t kVektCallBuffers = 8;
inline constexpr uint32_t kVektMessageBytes = 64;
inline constexpr uint32_t kVektShortMessageBytes = 48;
inline constexpr uint32_t kVektMaxPayloadBytes = 68;

enum eVektSubPacket : uint16_t {
    CVEKT_SUB_PACKET_GET_DESCRIPTION_DONE = 4,
    CVEKT_SUB_PACKET_LOAD_PROGRAM_DONE = 5,
    CVEKT_SUB_PACKET_UNLOAD_PROGRAM_DONE = 6,
    CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE = 7,
    CVEKT_SUB_PACKET_GET_DESCRIPTION = 8,
    CVEKT_SUB_PACKET_LOAD_PROGRAM = 9,
    CVEKT_SUB_PACKET_UNLOAD_PROGRAM = 10,
    CVEKT_SUB_PACKET_PROCEDURE_CALL = 11,
};

// The answer's status word (byte 12, reserved in the request): 0 done, 1
// refused or ended without its result. The client writes -1 there for a
// request it gave up on (no answer within the time-out).
inline constexpr uint32_t kVektStatusDone = 0, kVektStatusRefused = 1, kVektStatusTimedOut = 0xFFFFFFFFu;

struct __attribute__((packed)) sVektSubPacket {
    uint16_t reserved0;
    uint16_t cmd;
    uint32_t userId;
    uint32_t size;
    uint32_t status;  // answers only
    uint8_t reserved1[24];
    uint32_t builtinProgramId;
    uint32_t callTag;
    uint64_t userWord;
    uint8_t procedureId;
    uint8_t reserved2[7];
};
static_assert(sizeof(sVektSubPacket) == 64);
static_assert(offsetof(sVektSubPacket, builtinProgramId) == 40);
static_assert(offsetof(sVektSubPacket, procedureId) == 56);

struct __attribute__((packed)) sVektIoBufferDesc {
    uint32_t engineWord;
    uint32_t bufIndex;
    uint32_t type;  // 0 input, 1 output, 2 shared working buffer, 3..5 no address on the camera side
    uint8_t engine0[20];
    uint64_t size;
    uint8_t engine1[8];
};
static_assert(sizeof(sVektIoBufferDesc) == 48);

struct __attribute__((packed)) sVektProcedureDesc {
    uint32_t numIoBuffers;
    uint32_t reserved;
    sVektIoBufferDesc buffers[kVektIoBuffers];
};
static_assert(sizeof(sVektProcedureDesc) == 3080);

struct __attribute__((packed)) sVektProgramDescription2 {
    uint32_t numProcedures;
    uint32_t reserved;
    sVektProcedureDesc procedures[kVektProcedures];
    uint32_t version;
    uint8_t reserved2[132];
};
static_assert(sizeof(sVektProgramDescription2) == 49424);
static_assert(offsetof(sVektProgramDescription2, version) == 49288);

struct __attribute__((packed)) sVektProgramContext {
    uint32_t programId;
    uint32_t processId;
    uint8_t reserved[128];
};
static_assert(sizeof(sVektProgramContext) == 136);

inline constexpr uint32_t kVektBlockBytes = sizeof(sVektProgramDescription2) + sizeof(sVektProgramContext);
static_assert(kVektBlockBytes == 49560);

struct __attribute__((packed)) sVektIpcProgramCallParam {
    uint32_t bufNbr;
    uint32_t reserved;
    uint64_t address[kVektCallBuffers];
    uint64_t size[kVektCallBuffers];
    uint32_t handle[kVektCallBuffers];
    sVektSubPacket message;
};
static_assert(sizeof(sVektIpcProgramCallParam) == 232);

struct CVektSharedMemoryHandle {
    uint64_t address;
    uint64_t size;
    uint32_t handle;
};

struct __attribute__((packed)) CVektModelInfo {
    uint16_t builtinProgramId;
    uint16_t reserved;
    uint32_t userId;
    sVektProgramDescription2 description;
    sVektProgramContext context;
    uint64_t maxInputSize;   // largest type-0 descriptor
    uint64_t maxSharedSize;  // largest type-2 descriptor
    uint64_t maxOutputSize;  // largest type-1 descriptor
};
static_assert(sizeof(CVektModelInfo) == 49592);

// Fills the three largest sizes of `model` from `description`; procedures
// and buffers past the description's limits are not read. The verbosity
// has no effect.
void InfoProgramDesc(const sVektProgramDescription2& description, CVektModelInfo& model, unsigned verbosity);
// Procedure 0's count of I/O buffers, bounded by the table.
uint32_t VektIoBufferCount(const sVektProgramDescription2& description);
