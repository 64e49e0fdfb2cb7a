// Process services of the platform library ("CORE_USER.so"): its start-up,
// the process-information driver, the dynamic loader through which the
// firmware finds the library's optional calls, the connectivity-core service
// calls, error-callback switches, the image version records of the crash
// handler and the processor architecture version.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Start-up of the platform library in this process; returns 0.
int coremain_main(void);

// Process-information driver: one client per process (handle 1).
enum { PROCINFO_TDI_HANDLE = 1, PROCINFO_OP_SET_NAME = 2 };
// Returns 0 on success.
int procinfo_tdi_client_init(void);
// Runs an operation of the driver; PROCINFO_OP_SET_NAME takes the process
// name and its length. Returns 0, or -1 for an unknown handle or operation.
int procinfo_tdi_invoke_op(uint32_t handle, uint32_t op, const void* arg, uint32_t arg_len);

// The platform's loader, over the libraries the platform holds. dlopen and
// dlsym in firmware code are these (the stand-in keeps the process's own
// loader out of it). dlopen returns null when the library is absent; dlsym
// returns null for a name the library does not export.
enum { CORE_DL_LAZY = 1, CORE_DL_NOW = 2 };
void* core_dlopen(const char* name, int flags);
void* core_dlsym(void* handle, const char* symbol);
#define dlopen core_dlopen
#define dlsym core_dlsym

// Calls the firmware resolves from "CORE_USER.so" by name (each may be absent).
typedef int (*kvns_core_init_fn)(void);
typedef int (*kvns_core_deinit_fn)(void);
typedef void (*err_cb_enable_fn)(void);
typedef void (*err_cb_disable_fn)(void);

// Processor architecture version (for example 0x68); returns 0 on success.
int tovu_arch_version_get(uint32_t* version);

#ifdef __cplusplus
}
#endif
