// The minidump driver "/dev/wlanmd" of the platform: the firmware opens it,
// switches its regions on or off (operation 0x101, one byte, the driver's
// answer is the new "enabled" state) and hands it the region table
// (operation 0x100). Opening may fail; every operation then is refused.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WLANMD_OP_ADD_REGIONS = 0x100,
  WLANMD_OP_CONFIG = 0x101,
  WLANMD_HANDLE_INVALID = -1,
};

// Opens the driver at `path` ("/dev/wlanmd"); returns a handle, or -1.
int32_t wlanmd_tdi_open(const char* path);
int wlanmd_tdi_close(int32_t handle);
// Runs one operation with `len` bytes of input; stores the driver's one-word
// answer in *answer (when not null). Returns 0, or -1 for a bad handle,
// operation or length.
int wlanmd_tdi_invoke(int32_t handle, uint32_t op, const void* in, uint32_t len, uint32_t* answer);

#ifdef __cplusplus
}
#endif
