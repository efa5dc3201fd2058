// Providers and the property directory. The directory lies in host-shared
// memory, so a set never trusts it: which provider and id an index names
// comes from the firmware's own record of what the build listed.
#include <string.h>

#include "powermgmt/core/zura.h"
#include "powermgmt/props/directory.h"

namespace {

// Registration order is the provider number, used for both the header slot and listed_entry. The
// pointers are borrowed, so a registered provider must outlive its use here, up to pm_props_reset.
const pm_provider* g_providers[kPropMaxProviders];
uint32_t g_provider_count;

// What the build listed, entry by entry.
struct listed_entry {
    uint8_t provider;
    uint32_t id;
};
// Runs parallel to the directory: g_listed[i] and directory entry i describe the same property. A
// provider registered after a build has no index until the next build.
listed_entry g_listed[kPropMaxEntries];
uint32_t g_listed_count;

pm_prop_header* header_at(uint8_t* directory, uint32_t p) {
    return reinterpret_cast<pm_prop_header*>(directory + p * kPropHeaderBytes);
}

// Callers must keep index below 112. Entry 111 starts at 128 + 111 * 72 = 8120 and ends at 8192,
// exactly the directory's size.
pm_prop_entry* entry_at(uint8_t* directory, uint32_t index) {
    return reinterpret_cast<pm_prop_entry*>(directory + kPropEntriesOffset + index * kPropEntryBytes);
}

void write_header(uint8_t* directory, uint32_t p, const pm_provider* provider) {
    pm_prop_header* header = header_at(directory, p);
    // The clear also supplies the name's NUL, since strncpy below writes at most 19 of the 20
    // bytes.
    memset(header, 0, sizeof(*header));
    if (provider->name) strncpy(header->name, provider->name, kPropHeaderNameBytes - 1);
    header->kind = provider->kind;
    header->first = g_listed_count;
}

bool list_one(uint8_t* directory, uint32_t p, const pm_provider* provider, uint32_t id) {
    uint32_t value = provider->get ? provider->get(id) : kPropInvalid;
    // Leaving before a slot is claimed keeps the entries dense: an invalid id takes no index.
    if (value == kPropInvalid) return false;
    pm_prop_entry* entry = entry_at(directory, g_listed_count);
    memset(entry, 0, sizeof(*entry));
    entry->id = id;
    entry->value = value;
    if (provider->name_of) provider->name_of(id, entry->name, kPropNameBytes);
    entry->name[kPropNameBytes - 1] = 0;
    g_listed[g_listed_count++] = {uint8_t(p), id};
    return true;
}

}  // namespace

void pm_provider_register(const pm_provider* provider) {
    if (!provider || g_provider_count >= kPropMaxProviders) return;
    g_providers[g_provider_count++] = provider;
}

void pm_directory_build_into(uint8_t* directory) {
    // Clears just the headers. Entries past the listed ones keep their old bytes, so the headers'
    // first and count say which entries are current.
    memset(directory, 0, kPropEntriesOffset);
    g_listed_count = 0;
    for (uint32_t p = 0; p < g_provider_count; ++p) {
        const pm_provider* provider = g_providers[p];
        write_header(directory, p, provider);
        uint32_t listed = 0;
        for (uint32_t i = 0; i < provider->count && g_listed_count < kPropMaxEntries; ++i)
            if (list_one(directory, p, provider, provider->ids[i])) ++listed;
        header_at(directory, p)->count = listed;
    }
}

uint32_t pm_property_set_into(uint8_t* directory, uint32_t index, uint32_t value) {
    if (index >= g_listed_count) return kPropInvalid;
    const listed_entry& listed = g_listed[index];
    const pm_provider* provider = g_providers[listed.provider];
    if (!provider->set) return kPropInvalid;
    uint32_t accepted = provider->set(listed.id, value);
    // The provider may accept a value other than the requested one; the directory shows the
    // accepted one, and a refusal leaves the entry alone.
    if (accepted != kPropInvalid) entry_at(directory, index)->value = accepted;
    return accepted;
}

void pm_directory_build() {
    uint8_t* directory = pm_buffer_at(0);
    if (!directory) return;
    pm_buffer_invalidate(0, kPropDirectoryBytes);
    pm_directory_build_into(directory);
    pm_buffer_clean(0, kPropDirectoryBytes);
}

uint32_t pm_property_set(uint32_t index, uint32_t value) {
    uint8_t* directory = pm_buffer_at(0);
    if (!directory) return kPropInvalid;
    pm_buffer_invalidate(0, kPropDirectoryBytes);
    uint32_t accepted = pm_property_set_into(directory, index, value);
    pm_buffer_clean(0, kPropDirectoryBytes);
    return accepted;
}

void pm_props_reset() {
    g_provider_count = 0;
    g_listed_count = 0;
}
