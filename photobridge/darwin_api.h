// The few dyld, dlfcn and Mach declarations the Darwin layer uses, from
// Apple's documented C interfaces, so that the layer needs no SDK header
// and can be compiled elsewhere against fakes of these calls. The types live
// in namespace pixtra::darwin; the calls keep their C names.
#pragma once

#include <cstdint>

namespace pixtra::darwin {

// The start of every Mach-O image's header, where dyld mapped the image.
struct ImageHeader {
    std::uint32_t magic;
    std::int32_t cpu_type;
    std::int32_t cpu_subtype;
    std::uint32_t file_type;
};
// ImageHeader::file_type of the main program.
inline constexpr std::uint32_t executable_file = 0x2;

// What dladdr tells of an address: the image's path and header, and the
// nearest exported symbol below the address.
struct AddressInfo {
    const char *image_path;
    void *image_header;
    const char *symbol_name;
    void *symbol_address;
};

// dlopen's mode bits (RTLD_LAZY, RTLD_LOCAL, RTLD_NOLOAD, RTLD_FIRST), under
// names of our own, clear of the system's macros.
inline constexpr int open_lazily = 0x1;
// Keeps an image that was loaded hidden from flat look-ups hidden: without
// it, dyld makes such an image globally visible, even for RTLD_NOLOAD.
inline constexpr int open_locally = 0x4;
// Only a handle on an image already loaded; null for any other.
inline constexpr int open_only_if_loaded = 0x10;
// dlsym on the handle searches the image alone, not the images it links.
inline constexpr int search_image_alone = 0x100;

using MachPort = std::uint32_t;
using KernReturn = int;
inline constexpr KernReturn kern_success = 0;

extern "C" {
// The images dyld has loaded, by index; an index past the end (an image
// unloaded meanwhile) gives null.
std::uint32_t _dyld_image_count();
const char *_dyld_get_image_name(std::uint32_t index);
const ImageHeader *_dyld_get_image_header(std::uint32_t index);

void *dlopen(const char *path, int mode);
void *dlsym(void *handle, const char *name);
int dlclose(void *handle);
// Nonzero when `address` lies in a loaded image.
int dladdr(const void *address, AddressInfo *info);

// This task's own port, as the system's mach_task_self() reads it.
extern MachPort mach_task_self_;
// Copies `size` bytes at `address` of `task` to `data`, through the kernel:
// an unmapped or unreadable page fails the call instead of faulting.
KernReturn mach_vm_read_overwrite(MachPort task, std::uint64_t address, std::uint64_t size, std::uint64_t data,
                                  std::uint64_t *copied);
}

}  // namespace pixtra::darwin
