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

// A host-chosen shared region at `at` (0: where the host's allocator puts
// it): the DRAM arena grows to hold it, up to where the image is loaded
// high. False, with a line naming --shared-at, for a region that does not
// start on a page or does not end below that address.
inline bool place_shared_region(const char* image_name, uint64_t at, uint64_t bytes, uint64_t default_dram_bytes,
                                uint64_t* dram_bytes) {
  constexpr uint64_t kPage = 4096, kArenaLimit = 0x800000000ull;
  if (at == 0) return true;
  if (at % kPage != 0 || at >= kArenaLimit || bytes > kArenaLimit - at) {
    std::fprintf(stderr,
                 "%s: --shared-at 0x%llx: the 0x%llx-byte region must start on a 4 KiB page and end by 0x%llx\n",
                 image_name, static_cast<unsigned long long>(at), static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(kArenaLimit));
    return false;
  }
  if (at + bytes > default_dram_bytes) *dram_bytes = at + bytes;
  return true;
}

}  // namespace images
