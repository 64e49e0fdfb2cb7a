// Driver invocation of the operating system: a driver is opened by its path,
// yielding a handle through which its operations are invoked. The PA-mute
// driver ("/dev/zdm_wlan_intf") hands out its signal object, on which it
// raises bits for its client.
#pragma once
#include <stdint.h>
#include "tovu.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tovu_tdi_handle_t;
enum { TOVU_TDI_HANDLE_INVALID = -1 };

// Opens the driver at `path`. Returns TOVU_EOK and stores a handle, or
// TOVU_EFAILED (handle TOVU_TDI_HANDLE_INVALID) when the driver is absent or
// refuses the open.
int tovu_tdi_open(const char* path, tovu_tdi_handle_t* handle);
// Closes a handle. Returns TOVU_EOK, or TOVU_EINVAL for a handle not open.
int tovu_tdi_close(tovu_tdi_handle_t handle);
// Asks the driver for its signal object. Returns TOVU_EOK, or TOVU_EINVAL for
// a handle not open or a driver without one.
int tovu_tdi_get_signal(tovu_tdi_handle_t handle, tovu_anysignal_t** sig);

#ifdef __cplusplus
}
#endif
