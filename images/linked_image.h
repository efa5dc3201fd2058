// The image linked into an image executable, as the image runner takes it,
// and the wiring of the image's own board models and host driver model.
// Included by each image's host main, so ZIV_CONFIG_* are that image's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "sim/host/image_runner.h"
#include "ziv/config.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

namespace images {

inline sim::ImageRunner::Image linked_image() {
    sim::ImageRunner::Image image{{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                                  &ziv_start_anywhere,
                                  ZIV_CONFIG_IMAGE_NAME,
                                  ZIV_CONFIG_PAGE_SIZE};
    image.cpus = ZIV_CONFIG_NUM_CPUS;
    return image;
}

// An image's board extension, built on the kernel's board.
template <class Board, class... Args>
void extend_board(sim::ImageRunner::Image& image, Args... args) {
    image.extend_board = [args...](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
        return std::make_unique<Board>(board, args...);
    };
}

// An image's board extension and the host peer that drives it.
template <class Board, class Peer>
void attach(sim::ImageRunner::Image& image) {
    extend_board<Board>(image);
    image.make_peer = [](sim::HostLink& link, sim::BoardExtension* board) -> std::unique_ptr<sim::HostPeer> {
        return std::make_unique<Peer>(link, static_cast<Board*>(board));
    };
}

// Why a kernel test image other than the always-on one cannot take
// --crash-at-us: its main runs without the host's services.
inline constexpr const char* kNoHostConversation =
    "the kernel test image in this configuration holds no host conversation (no crash-log endpoint)";

// The chip's registers start at 8 GiB: a host-shared region placed by
// --shared-at, and so the DRAM arena that grows to hold it, ends below them.
inline constexpr uint64_t kSharedRegionLimit = 0x200000000ull;

}  // namespace images
