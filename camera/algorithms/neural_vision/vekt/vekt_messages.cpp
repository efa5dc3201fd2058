/*
 * Condenses a program description into a few numbers for the camera: the largest buffer size of
 * each type over the procedures, and procedure 0's buffer count, with the counts held to the table
 * sizes so that indexing stays inside the arrays.
 */
#include "camera/algorithms/neural_vision/vekt/vekt_messages.h"

#include <string.h>

void InfoProgramDesc(const sVektProgramDescription2& description, CVektModelInfo& model, unsigned) {
    uint64_t largest[3] = {0, 0, 0};  // by type 0, 1, 2
    uint32_t procedures = description.numProcedures;
    if (procedures > kVektProcedures) procedures = kVektProcedures;
    for (uint32_t p = 0; p < procedures; ++p) {
        const sVektProcedureDesc& proc = description.procedures[p];
        uint32_t n = proc.numIoBuffers;
        if (n > kVektIoBuffers) n = kVektIoBuffers;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t type = proc.buffers[i].type;
            const uint64_t size = proc.buffers[i].size;
            // Types above 2 are left out; a type that no buffer has keeps size 0.
            if (type <= 2 && size > largest[type]) largest[type] = size;
        }
    }
    model.maxInputSize = largest[0];
    model.maxSharedSize = largest[2];
    model.maxOutputSize = largest[1];
}

uint32_t VektIoBufferCount(const sVektProgramDescription2& description) {
    const uint32_t n = description.procedures[0].numIoBuffers;
    return n > kVektIoBuffers ? kVektIoBuffers : n;
}
