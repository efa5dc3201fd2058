// The module NVM the serial-link sensors show through a one-page window:
// the page register picks a page of 64 bytes, the data registers show it.
// A whole image goes page by page; any other range four bytes at a time,
// never past its page's end (the window shows that page only).
// `write(reg, value)` and `read(reg, out, n)` are the driver's register
// accesses.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kSensorNvmPage = 64;

template <class Write, class Read>
void ReadSensorNvmRange(Write write, Read read, uint16_t pageReg, uint16_t dataReg, uint8_t* image, uint32_t offset,
                        uint32_t size) {
    constexpr uint32_t kPage = kSensorNvmPage;
    if (offset == 0 && size % kPage == 0) {
        for (uint32_t p = 0; p < size / kPage; ++p) {
            write(pageReg, static_cast<uint8_t>(p));
            read(dataReg, image + kPage * p, kPage);
        }
        return;
    }
    for (uint32_t at = offset, n = 0; at < offset + size; at += n) {
        if (at == offset || at % kPage == 0) write(pageReg, static_cast<uint8_t>(at / kPage));
        n = offset + size - at < 4 ? offset + size - at : 4;
        if (n > kPage - at % kPage) n = kPage - at % kPage;
        read(static_cast<uint16_t>(dataReg + at % kPage), image + at, n);
    }
}
