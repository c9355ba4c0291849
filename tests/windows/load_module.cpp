// Loads a Windows extension module as the runtime does, with LoadLibrary, and
// finds its entry point with GetProcAddress; the entry is never called.
//   load_module.exe MODULE_PATH ENTRY_NAME
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: load_module MODULE_PATH ENTRY_NAME\n");
        return 2;
    }
    // With a full path, the module's own folder is searched first for the
    // DLLs it imports.
    char path[MAX_PATH];
    const DWORD length = GetFullPathNameA(argv[1], MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        std::fprintf(stderr, "%s: no full path (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed with error %lu\n", argv[1], GetLastError());
        return 1;
    }
    if (GetProcAddress(module, argv[2]) == nullptr) {
        std::fprintf(stderr, "%s has no entry %s (error %lu)\n", argv[1], argv[2], GetLastError());
        return 1;
    }
    std::printf("%s: loaded, %s found\n", argv[1], argv[2]);
    return 0;
}
