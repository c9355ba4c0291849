// Loaded modules on Windows: EnumProcessModules lists them and GetProcAddress
// finds a module's own exports.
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

const ModuleSeam windows_modules{list_modules, find_export};

}  // namespace

const ModuleSeam &platform_modules() { return windows_modules; }

}  // namespace pixtra
