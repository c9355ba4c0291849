// Loaded modules on macOS: dyld lists the images, dlsym on a handle limited
// to one image finds that image's own exports, dladdr the image an address
// lies in, and the kernel reads memory for read_memory. Python's tkinter
// loads Tcl and Tk privately, so each image is asked on its own. Tcl and Tk
// are told by their exports, never by their names (libtcl8.6.dylib,
// libtcl9.0.dylib, Tcl.framework/Tcl and their Tk alike).
#include <cstdint>

#include "darwin_api.h"
#include "discovery.h"

namespace pixtra {
namespace {

using darwin::ImageHeader;

// A module is named by its image's header, the address dyld mapped it at,
// as dladdr also reports it.
std::vector<ModuleHandle> list_modules() {
    const std::uint32_t count = darwin::_dyld_image_count();
    std::vector<ModuleHandle> modules;
    modules.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const ImageHeader *header = darwin::_dyld_get_image_header(index);
        if (header != nullptr) modules.push_back(header);
    }
    return modules;
}

// The image's index in dyld's list, or the count when it is not listed.
std::uint32_t image_index(ModuleHandle module) {
    const std::uint32_t count = darwin::_dyld_image_count();
    std::uint32_t index = 0;
    while (index < count && darwin::_dyld_get_image_header(index) != module) ++index;
    return index;
}

// A handle limited to the image alone, on the image as loaded (never loading
// it again, nor making an image loaded hidden, as tkinter's and ctypes'
// libraries are, visible to the whole process): the main program's by a
// null path, whatever its name.
void *open_loaded(ModuleHandle module) {
    const std::uint32_t index = image_index(module);
    const char *path = darwin::_dyld_get_image_name(index);
    if (path == nullptr) return nullptr;
    const bool program = static_cast<const ImageHeader *>(module)->file_type == darwin::executable_file;
    const int mode =
        darwin::open_lazily | darwin::open_locally | darwin::open_only_if_loaded | darwin::search_image_alone;
    return darwin::dlopen(program ? nullptr : path, mode);
}

// The image's re-exports are found on its handle too, at their own image's
// address: the address found must lie in the image itself.
RoutineAddress find_export(ModuleHandle module, const char *name) {
    void *handle = open_loaded(module);
    if (handle == nullptr) return nullptr;
    void *address = darwin::dlsym(handle, name);
    darwin::AddressInfo where{};
    const bool own = address != nullptr && darwin::dladdr(address, &where) != 0 && where.image_header == module;
    darwin::dlclose(handle);
    return own ? reinterpret_cast<RoutineAddress>(address) : nullptr;
}

// dladdr finds the image whose segments (code, data) cover the address.
ModuleHandle module_holding(const void *address) {
    darwin::AddressInfo where{};
    if (darwin::dladdr(address, &where) == 0 || where.image_header == nullptr) return nullptr;
    return image_index(where.image_header) < darwin::_dyld_image_count() ? where.image_header : nullptr;
}

// The kernel copies the whole range out of this task before writing any of
// it into the buffer, and fails where a page is unmapped or unreadable.
bool read_memory(const void *address, void *buffer, std::size_t size) {
    if (size == 0) return true;
    std::uint64_t copied = 0;
    const darwin::KernReturn status =
        darwin::mach_vm_read_overwrite(darwin::mach_task_self_, reinterpret_cast<std::uintptr_t>(address), size,
                                       reinterpret_cast<std::uintptr_t>(buffer), &copied);
    return status == darwin::kern_success;
}

const ModuleSeam darwin_modules{list_modules, find_export, module_holding, read_memory};

}  // namespace

const ModuleSeam &platform_modules() { return darwin_modules; }

}  // namespace pixtra
