// Host-side reader of crash-log dumps: checks and decodes the byte format
// (header, tagged sections, footer) without any firmware headers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct CrashlogSection {
    uint32_t tag = 0;
    std::string tag_text;   // the four letters
    uint32_t reserved = 0;  // word 4 of the section header, written 0
    uint32_t flags = 0;
    uint32_t offset = 0;        // of the section header in the dump
    std::vector<uint8_t> data;  // after the 16-byte section header, padding included
};

struct CrashlogThread {
    uint32_t id = 0;
    bool current = false;
    uint32_t base_priority = 0, priority = 0, state = 0;
    uint64_t wait_object = 0, stack_size = 0, stack_unused = 0;
    std::string name;
    std::vector<uint64_t> backtrace;
};

struct CrashlogVersion {        // 'Cver'
    std::vector<uint8_t> uuid;  // 16 bytes
    std::string banner;
};

struct CrashlogStack {       // 'Ccst'
    uint32_t thread_id = 0;  // 0xFFFFFFFF outside threads
    uint32_t flags = 0;      // bit 31 always, bit 30 the frame's own exception stack
    std::vector<uint64_t> return_addresses;
};

struct CrashlogPower {  // 'Csta'
    uint64_t sleeps = 0, wakes = 0;
    uint32_t duty_cycle = 0;
};

struct CrashlogCore {  // 'Ctyx': the coprocessor control block's fault record
    uint64_t error[3] = {};
    uint64_t fault[3] = {};
};

struct CrashlogMessage {
    uint64_t endpoint = 0, payload = 0, ticks = 0;
    bool received = false;
};

struct CrashlogMailbox {  // 'Cmbx'
    uint32_t inbox_status = 0, inbox_mask = 0, outbox_status = 0, outbox_query = 0;
    uint32_t access = 0, route = 0;
    std::vector<CrashlogMessage> history;  // oldest first
};

struct CrashlogMapping {  // one record of 'Ccdp'
    uint64_t virtual_address = 0, physical = 0;
    uint32_t size = 0;
};

struct Crashlog {
    uint32_t version = 0;
    uint32_t bytes_used = 0;
    uint32_t reason = 0;  // first crash
    bool writing = false, second_crash = false, truncated = false, complete = false;
    bool footer_matches = false;
    uint64_t second_pc = 0;
    uint32_t second_reason = 0;
    std::vector<CrashlogSection> sections;
    // Bytes that are no field's (one line each; empty when every byte is
    // accounted for): header flag bits the format leaves clear, a second
    // crash's words without one, a section's word 4 not zero, and a known
    // section's bytes past its own data (the zero padding) not zero.
    std::vector<std::string> unaccounted;

    const CrashlogSection* find(const std::string& tag) const;  // the first with that tag
};

// Four letters to the tag value, and back.
uint32_t crashlog_tag(const char letters[4]);
std::string crashlog_tag_text(uint32_t tag);

// Decodes a dump. False with `error` set when it is not a crash log or its
// lengths do not hold together; sections read up to the first broken one
// are kept.
bool read_crashlog(const std::vector<uint8_t>& dump, Crashlog* out, std::string* error);

// Section payloads. Each answers false when the data is too short.
bool crashlog_message(const CrashlogSection& s, std::string* message);                        // 'Cstr'
bool crashlog_time(const CrashlogSection& s, uint64_t* ticks);                                // 'Ctim'
bool crashlog_threads(const CrashlogSection& s, std::vector<CrashlogThread>* out);            // 'Cnvx'
bool crashlog_frame(const CrashlogSection& s, uint32_t* reason, uint64_t* pc, uint64_t* sp);  // 'Crg8'
bool crashlog_version(const CrashlogSection& s, CrashlogVersion* out);
bool crashlog_stack(const CrashlogSection& s, CrashlogStack* out);
bool crashlog_core(const CrashlogSection& s, CrashlogCore* out);
bool crashlog_power(const CrashlogSection& s, CrashlogPower* out);
bool crashlog_mailbox(const CrashlogSection& s, CrashlogMailbox* out);
bool crashlog_memory_map(const CrashlogSection& s, std::vector<CrashlogMapping>* out);

// One line per field, section by section (what the command-line tool prints).
std::string describe_crashlog(const Crashlog& log);

}  // namespace sim
