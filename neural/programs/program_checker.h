// The program checker: free functions that decide whether a program load
// record, its sections and a procedure call against it are well formed.
// Each returns true, or prints its reason ("[VERIFICATION]" lines) and
// returns false. Every read of a section stays inside the section and the
// section inside the host-shared window, whatever the host wrote.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "neural/programs/program_format.h"

// The host-shared window the program's sections must lie in (both ends).
bool verifyWindow(uint64_t buffer, uint64_t size);
// A section's bytes, or null when it has no buffer.
const uint8_t* sectionBytes(const sCTrevBufferDescriptor& d);

bool verifyProgramSection(const sCTrevCmdProgramLoad* load);
bool verifyGenericSection(const sCTrevCmdProgramGenericSection* generic, uint64_t size);
bool verifyKernelPropSection(const sCTrevCmdProgramKernelSectionListHeader* header, uint64_t size);
bool verifyOperationSection(const sCTrevCmdProgramOperationSectionListHeader* header, uint64_t size);
bool verifyProcedureSection(const sCTrevCmdProgramProcedureSectionListHeader* header, uint64_t size);
bool verifyTdSection(const sCTrevCmdProgramTDSectionListHeader* tdProp, uint64_t tdPropSize, const uint8_t* tdBase,
                     uint64_t tdSectionSize);
bool verifyTDs(const sCTrevCmdProgramTDSectionListHeader* tdProp, const uint8_t* tdBase, uint64_t tdSectionSize,
               const sCTrevCmdProgramOperationSectionListHeader* operations);
bool checkBarEachVektOp(const sCTrevCmdProgramVektOp* op, const sCTrevCmdProgramGenericSection* generic,
                        const sCTrevBufferDescriptor* td, const sCTrevBufferDescriptor* kernel);
bool verifyBAR(const sCTrevCmdProgramLoad* load);
bool verifyProgram(const sCTrevCmdProgramLoad* load);
bool verifyProcedure(const sCTrevCmdProgramLoad* load, const sCTrevCmdProcedureCall* call);

// TD header words the checker and the program object read.
inline uint32_t tdWord(const uint8_t* td, unsigned i) {
    return static_cast<uint32_t>(td[4 * i]) | static_cast<uint32_t>(td[4 * i + 1]) << 8 |
           static_cast<uint32_t>(td[4 * i + 2]) << 16 | static_cast<uint32_t>(td[4 * i + 3]) << 24;
}
inline uint32_t tdTaskId(const uint8_t* td) { return tdWord(td, 0) & 0xFFFF; }
inline uint32_t tdNextSize(const uint8_t* td) { return (tdWord(td, 1) >> 16) & 0xFF; }
inline bool tdTde(const uint8_t* td) { return (tdWord(td, 6) >> 24) & 1; }
inline uint32_t tdNextPointer(const uint8_t* td) { return tdWord(td, 7); }
