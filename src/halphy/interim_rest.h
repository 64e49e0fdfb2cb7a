// What the interim factory-test and PA-predistortion calls saw
// (interim_rest.cpp); they go with the definitions when their owner lands.
#pragma once
#include <stdint.h>

enum : uint32_t {
  INTERIM_HALPHY_TCMD_TXGEN = 1,
  INTERIM_HALPHY_TCMD_TEST,
  INTERIM_HALPHY_TCMD_SMREC,
  INTERIM_HALPHY_TCMD_OP,
};
struct interim_halphy_rest_state {
  // The last factory-test call: which, its PHY id, the dispatch code of an
  // other operation and its arguments.
  uint32_t tcmd_calls, tcmd_fn, tcmd_phy, tcmd_code, tcmd_args[4];
  uint32_t paprd_disables, paprd_disable_phy;
  uint32_t band_param_calls, band_param[3];   // PHY index, band, value
  uint32_t seq;                               // order stamp of the calls above
  uint32_t paprd_disable_seq, band_param_seq;
};
extern interim_halphy_rest_state interim_halphy_rest;
