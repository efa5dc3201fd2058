// The DSP image the audio service hands to 'lpfw' at init (a placeholder
// in the image format the loader reads; see tools/make_ulka_image.py).
#pragma once
#include <stddef.h>
#include <stdint.h>

extern const uint8_t k9xxaon_default_firmware[40384];
extern const size_t k9xxaon_default_firmware_szBytes;
