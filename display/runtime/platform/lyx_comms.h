// The comms register blocks of the display coprocessor, one per comms
// selector 0-8 (the role word's byte 1), 4 KiB apart from kLyxCommsBase
// (docs/display.md).
#pragma once
#include "ziv/device.h"

constexpr uint64_t kLyxCommsBase = 0x2B0100000ull;
constexpr uint64_t kLyxCommsStride = 0x1000;

// The expert's comms table: nine register-device handles.
_ziv_device* const* lyx_comms_table();
