// The graphics image's own patch records (ahead of the kernel's): the
// per-context root table and the hand-off block the page-protection layer
// shares, and the host-shared window the loader maps for the host's regions.
#pragma once
#include <stdint.h>

#include "kernel/startup/patchbay.h"

extern "C" {
extern volatile ziv_patch_record<uint64_t> _vrez_patch_GptB;  // root table physical base
extern volatile ziv_patch_record<uint64_t> _vrez_patch_GptS;  // its byte size (16-byte entries)
extern volatile ziv_patch_record<uint64_t> _vrez_patch_OmqB;  // hand-off block physical base
extern volatile ziv_patch_record<uint64_t> _vrez_patch_HsmB;  // host-shared window physical base
extern volatile ziv_patch_record<uint64_t> _vrez_patch_HsmS;  // its size in bytes
}
