// Shared by the pklog tests: an argument-buffer builder in the caller's
// format, and the image's string section as the host reads it.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "sim/host/pklog_reader.h"
#include "ziv/pklog.h"

extern "C" const char __start___PK_LOG__string[] __attribute__((weak));
extern "C" const char __stop___PK_LOG__string[] __attribute__((weak));

namespace pklog_test {

// A caller's argument buffer: summary, count, then items; strings and data
// items hold pointers.
class Args {
public:
    Args& scalar(uint64_t value, uint8_t size) { return item(ZIV_PKLOG_ARG_SCALAR, &value, size); }
    Args& str(const char* text) { return item(ZIV_PKLOG_ARG_STRING, &text, sizeof text); }
    Args& data(const void* bytes, uint32_t length) {
        item(ZIV_PKLOG_ARG_LENGTH, &length, sizeof length);
        return item(ZIV_PKLOG_ARG_DATA, &bytes, sizeof bytes);
    }
    Args& raw_type(uint8_t type) { return item(type, "", 0); }
    void* get() {
        bytes_[1] = count_;
        return bytes_.data();
    }

private:
    Args& item(uint8_t type, const void* value, uint8_t size) {
        bytes_.push_back(ZIV_PKLOG_ARG_DESCRIPTOR(type));
        bytes_.push_back(size);
        const uint8_t* p = static_cast<const uint8_t*>(value);
        bytes_.insert(bytes_.end(), p, p + size);
        ++count_;
        return *this;
    }
    std::vector<uint8_t> bytes_{0, 0};
    uint8_t count_ = 0;
};

inline std::vector<uint8_t> string_section() {
    if (!__start___PK_LOG__string) return {};
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(__start___PK_LOG__string),
                                reinterpret_cast<const uint8_t*>(__stop___PK_LOG__string));
}

// Texts of the entries in a sink buffer's used bytes.
inline std::vector<std::string> decode(const void* buffer, uint64_t used) {
    std::vector<sim::PklogEntry> entries;
    std::vector<uint8_t> strings = string_section();
    sim::PklogStatus status = sim::decode_pklog_buffer(
        std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), used), strings, &entries);
    std::vector<std::string> texts;
    for (const auto& e : entries) texts.push_back(e.text);
    if (status != sim::PklogStatus::kOk) texts.push_back(std::string("! ") + sim::pklog_status_text(status));
    return texts;
}

}  // namespace pklog_test
