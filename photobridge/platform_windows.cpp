// Loaded modules on Windows: EnumProcessModules lists them, GetProcAddress
// finds a module's own exports and GetModuleHandleEx the module an address
// lies in; VirtualQuery tells which memory can be read.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstring>

#include "discovery.h"

namespace pixtra {
namespace {

// Every module, however many: the list is grown to what EnumProcessModules
// reports it needs, again if modules were loaded meanwhile.
std::vector<ModuleHandle> list_modules() {
    const HANDLE process = GetCurrentProcess();
    std::vector<HMODULE> modules(256);
    for (;;) {
        DWORD needed = 0;
        const auto room = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!EnumProcessModules(process, modules.data(), room, &needed)) return {};
        const size_t count = needed / sizeof(HMODULE);
        if (needed <= room) {
            modules.resize(count);
            break;
        }
        modules.resize(count + 64);
    }
    return std::vector<ModuleHandle>(modules.begin(), modules.end());
}

RoutineAddress find_export(ModuleHandle module, const char *name) {
    HMODULE handle = static_cast<HMODULE>(const_cast<void *>(module));
    return reinterpret_cast<RoutineAddress>(GetProcAddress(handle, name));
}

// The module handle is its base address, as EnumProcessModules gives it.
ModuleHandle module_holding(const void *address) {
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &module)) return nullptr;
    return module;
}

// Whether a region's pages can be read: committed, neither guarded nor
// inaccessible, with one of the protections that include reading.
bool readable(const MEMORY_BASIC_INFORMATION &region) {
    constexpr DWORD reading = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0 &&
           (region.Protect & reading) != 0;
}

// VirtualQuery tells each region's protection without touching its pages;
// the bytes are copied once every region they lie in is readable.
bool read_memory(const void *address, void *buffer, std::size_t size) {
    if (size == 0) return true;
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (start > UINTPTR_MAX - size) return false;
    for (std::uintptr_t at = start; at < start + size;) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<const void *>(at), &region, sizeof region) == 0 || !readable(region))
            return false;
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    std::memcpy(buffer, address, size);
    return true;
}

const ModuleSeam windows_modules{list_modules, find_export, module_holding, read_memory};

}  // namespace

const ModuleSeam &platform_modules() { return windows_modules; }

}  // namespace pixtra
