// Loaded modules on ELF systems. Python's tkinter loads Tcl and Tk privately
// (not into the global scope), so each loaded object is asked on its own.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>

#include "discovery.h"

namespace pixtra {
namespace {

// A module is named by its loader path, as dl_iterate_phdr reports it; the
// main program has the empty name. The text stays valid while it is loaded.
int add_module(dl_phdr_info *info, size_t, void *list) {
    static_cast<std::vector<ModuleHandle> *>(list)->push_back(info->dlpi_name);
    return 0;
}

std::vector<ModuleHandle> list_modules() {
    std::vector<ModuleHandle> modules;
    dl_iterate_phdr(add_module, &modules);
    return modules;
}

// dlsym on a handle also searches the object's dependencies, so a module
// that merely links against Tcl would seem to export Tcl's routines: the
// address found must lie in the object itself.
RoutineAddress find_export(ModuleHandle module, const char *name) {
    const char *path = static_cast<const char *>(module);
    void *handle = dlopen(*path != '\0' ? path : nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    void *address = dlsym(handle, name);
    link_map *object = nullptr;
    link_map *owner = nullptr;
    Dl_info where;
    const bool own = address != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &object) == 0 &&
                     dladdr1(address, &where, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) != 0 &&
                     owner == object;
    dlclose(handle);
    return own ? reinterpret_cast<RoutineAddress>(address) : nullptr;
}

struct Holder {
    std::uintptr_t address;
    ModuleHandle module;
};

// Stops at the object one of whose loaded segments (code, data, bss)
// covers the address.
int find_holder(dl_phdr_info *info, size_t, void *holder) {
    auto *wanted = static_cast<Holder *>(holder);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (wanted->address >= start && wanted->address - start < segment.p_memsz) {
            wanted->module = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

ModuleHandle module_holding(const void *address) {
    Holder holder{reinterpret_cast<std::uintptr_t>(address), nullptr};
    dl_iterate_phdr(find_holder, &holder);
    return holder.module;
}

// Nothing reads memory through this layer yet.
const ModuleSeam elf_modules{list_modules, find_export, module_holding, nullptr};

}  // namespace

const ModuleSeam &platform_modules() { return elf_modules; }

}  // namespace pixtra
