// Memory DPD: helpers shared by the kernel and processing files.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_mem_paprd.h"

// The training context of `thread`; null (with a log naming `who`) for a
// thread that has none.
halphy_mem_dpd_train_ctx* mem_paprd_ctx(uint32_t thread, const char* who);
// Clears the stage machine, pipelines, models and results; keeps what the
// processing was given for its request.
void mem_paprd_ctx_reset(halphy_mem_dpd_train_ctx* c);
// The five RX-IQ terms in their fixed order (x0, conj_x0,
// conj_x1_minus_conj_xm1, conj_x0_3rd, x0_x0).
inline void mem_paprd_rxiq_terms(halphy_mem_dpd_train_ctx* c, halphy_mem_paprd_rxiq_term* t[5]) {
  t[0] = &c->rxiq_coef.x0;
  t[1] = &c->rxiq_coef.conj_x0;
  t[2] = &c->rxiq_coef.conj_x1_minus_conj_xm1;
  t[3] = &c->rxiq_coef.conj_x0_3rd;
  t[4] = &c->rxiq_coef.x0_x0;
}
