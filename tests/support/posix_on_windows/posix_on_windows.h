// The few POSIX calls the tests make that Windows lacks, on Windows' own calls, so that one test source serves
// both systems: dlopen and its kin over LoadLibrary, flock over LockFileEx on the byte range the libraries lock
// (core/NativeFile.h), mkdtemp. The Windows test build includes this header in every test source; <dlfcn.h> and
// <sys/file.h> resolve to it there too.
#pragma once

#if !defined(_WIN32)
#error "posix_on_windows.h is for the Windows test build"
#endif

#include <errno.h>
#include <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// dlfcn.h: the flags are accepted and, but for RTLD_NOLOAD, ignored (Windows resolves every name at load).
#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0
#define RTLD_GLOBAL 0x100
#define RTLD_NOLOAD 0x4
void* dlopen(const char* path, int flags);
void* dlsym(void* handle, const char* name);
int dlclose(void* handle);
char* dlerror(void);

// sys/file.h: a lock on the byte range that stands for the whole file; -1 with errno EWOULDBLOCK when refused.
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
int flock(int fd, int operation);

// What the Linux tests read from /proc/self: handles the process holds (its descriptors), its working set (its
// resident memory) in bytes.
int WindowsOpenHandles(void);
long long WindowsResidentBytes(void);

// stdlib.h: makes a directory from a template ending in "XXXXXX"; the template, or null.
char* mkdtemp(char* pattern);

#ifdef __cplusplus
}
#endif
