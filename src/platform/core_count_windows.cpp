/*
 * Counts the processor-core records Windows reports, one per physical core, with the logical count
 * as the fallback.
 */
#include "platform/core_count.h"

#include <thread>
#include <vector>

#include <windows.h>

namespace gridkey::platform {
namespace {

std::size_t logical_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace

std::size_t physical_core_count() {
    // The first call, given no buffer, only reports the size needed; a size of zero means it
    // failed outright.
    DWORD size = 0;
    ::GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
    if (size == 0) return logical_count();
    std::vector<unsigned char> buffer(size);
    auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
    if (!::GetLogicalProcessorInformationEx(RelationProcessorCore, first, &size)) return logical_count();
    std::size_t cores = 0;
    for (DWORD offset = 0; offset < size;) {
        const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
        // Records vary in length, so each step advances by the record's own Size; a Size of zero
        // would never advance, so the walk stops there.
        if (entry->Size == 0) break;
        if (entry->Relationship == RelationProcessorCore) ++cores;
        offset += entry->Size;
    }
    return cores == 0 ? logical_count() : cores;
}

}  // namespace gridkey::platform
