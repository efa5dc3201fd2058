// The test image's output: lines on the board's debug console.
#pragma once

void kt_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
