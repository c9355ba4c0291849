// Loaded modules on Windows: EnumProcessModules lists them, GetProcAddress
// finds a module's own exports and GetModuleHandleEx the module an address
// lies in.
#include <windows.h>
#include <psapi.h>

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

// Nothing reads memory through this layer yet.
const ModuleSeam windows_modules{list_modules, find_export, module_holding, nullptr};

}  // namespace

const ModuleSeam &platform_modules() { return windows_modules; }

}  // namespace pixtra
