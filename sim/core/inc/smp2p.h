// SMP2P: shared-memory state bits to another processor. The user side is
// opened once; each outbound entry is created by name and written as a 32-bit word.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct smp2p_context smp2p_context_type;

enum { SMP2P_STATUS_SUCCESS = 0, SMP2P_STATUS_FAILURE = -1, SMP2P_STATUS_NOT_INIT = -2, SMP2P_STATUS_INVALID_PARAM = -3 };
// Processors an entry can point at.
enum { SMP2P_APPS = 0, SMP2P_MODEM = 1, SMP2P_ADSP = 2 };

int smp2p_user_init(void);
// Creates the outbound entry `name` toward `dest`.
int smp2p_create(smp2p_context_type** ctx, uint32_t dest, const char* name);
int smp2p_write(smp2p_context_type* ctx, uint32_t data);
int smp2p_user_close(void);

#ifdef __cplusplus
}
#endif
