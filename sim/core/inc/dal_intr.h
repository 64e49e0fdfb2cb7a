// Interrupt controller of the platform, reached through device access (DAL):
// attached by id with an interface version, then interrupt numbers are
// registered with a handler, its context and a trigger setting. The
// controller calls the handler, in interrupt context, each time the
// interrupt fires.
#pragma once
#include <stdint.h>
#include "dal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DALDEVICEID_INTERRUPTCONTROLLER = 0x02000004,
  DALINTERRUPTCONTROLLER_INTERFACE_VERSION = 0x00010002,
};

// Trigger settings of a registration.
enum {
  DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER = 1,
  DALINTRCTRL_ENABLE_FALLING_EDGE_TRIGGER = 2,
  DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER = 4,
};

typedef void* DALISRCtx;
typedef void* (*DALISR)(DALISRCtx ctx);

// Attaches a device by id, checking the interface version the caller was
// built against. Returns DAL_SUCCESS, or DAL_ERROR for an unknown device, a
// version the device does not serve or a failed attach.
int DAL_DeviceAttachEx(const char* options, DALDEVICEID id, uint32_t version, DalDeviceHandle** handle);

// Registers `isr` with `ctx` for interrupt number `intr` (replacing an
// earlier registration of the number). Returns DAL_SUCCESS, or DAL_ERROR for
// a null handle or handler.
int DalInterruptController_RegisterISR(DalDeviceHandle* h, uint32_t intr, DALISR isr, DALISRCtx ctx,
                                       uint32_t trigger);
// Removes the registration of `intr`. Returns DAL_SUCCESS, or DAL_ERROR when
// the number is not registered.
int DalInterruptController_Unregister(DalDeviceHandle* h, uint32_t intr);

#ifdef __cplusplus
}
#endif
