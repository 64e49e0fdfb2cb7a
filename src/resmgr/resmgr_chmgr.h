// The resource manager's chainmask manager as its requestors reach it: a
// requestor (registered with resmgr_chmgr_register_requestor) submits its
// request block whenever it changes; the manager copies the block at submission.
#pragma once
#include <stdint.h>

#include "resmgr/resmgr_api.h"

enum : uint32_t { RESMGR_CHMGR_CLASS_1 = 1, RESMGR_CHMGR_REEVAL = 2 };
// Submits a block of class `cls` (`bytes` long); a null block with class 2
// asks for a re-evaluation.
void resmgr_chmgr_submit_request(const void* block, uint32_t bytes, uint32_t cls);
// The receive and transmit chain masks the chainmask manager gives a channel
// of `band` (0 2.4 GHz, 1 5 GHz): 1 with them, 0 when it gives none.
int resmgr_chmgr_get_chan_params(void* chmgr, uint32_t band, uint16_t* rx_mask, uint16_t* tx_mask);
