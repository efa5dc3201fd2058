// The host's reading of the lens controller's and video stabilisation's
// sections of a frame's host metadata: the OIS section (header word 0x48:
// its OIS and motion sample counts), the APS section (0x78), the motion
// statistics (0xD8), the
// stabilisation transforms (0x64) and the AF assist's frame (0x10C). Written from the sections' layouts.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

// One line per section present; false (the line says why) when a section
// does not lie inside the buffer or a field holds what its layout forbids.
bool decode_lens_metadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines);

}  // namespace sim
