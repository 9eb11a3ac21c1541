// The static programs (quiltab where the toolchain links it static, and
// quiltab-static): libsqlite3's loader of extensions calls the dynamic loader,
// which a static program cannot use (the link warns about it).
// quiltab never loads an extension; these stand in for the loader's calls
// (the link wraps dlopen, dlsym, dlclose and dlerror) and load nothing.
// The names are the linker's for wrapped symbols.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __wrap_dlopen(const char*, int) { return nullptr; }
void* __wrap_dlsym(void*, const char*) { return nullptr; }
int __wrap_dlclose(void*) { return 0; }
char* __wrap_dlerror() { return const_cast<char*>("quiltab loads no extensions"); }
}
// NOLINTEND(bugprone-reserved-identifier)
