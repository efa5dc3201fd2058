/*
 * Nine register handles are built at compile time, one 4 KiB window per selector, and reached
 * through a constant pointer table; the handles themselves stay writable for the code that maps
 * them.
 */
#include "display/runtime/platform/lyx_comms.h"

namespace {

constexpr _ziv_device comms(unsigned selector) {
    return _ziv_device{nullptr, _ziv_rdi{kLyxCommsBase + kLyxCommsStride * selector, kLyxCommsStride, 0}};
}

constinit _ziv_device s_comms[9] = {comms(0), comms(1), comms(2), comms(3), comms(4),
                                    comms(5), comms(6), comms(7), comms(8)};
_ziv_device* const s_table[9] = {&s_comms[0], &s_comms[1], &s_comms[2], &s_comms[3], &s_comms[4],
                                 &s_comms[5], &s_comms[6], &s_comms[7], &s_comms[8]};

}  // namespace

_ziv_device* const* lyx_comms_table() { return s_table; }
