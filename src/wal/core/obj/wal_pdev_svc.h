// What the pdev services keep in each pdev (wal_pdev::svc): the fields the
// two parameter setters write, the reset block of the asynchronous MAC reset
// and the receive filter saved over a suspend.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"

enum : uint32_t {
  WAL_PDEV_RESET_REASONS = 11,   // reasons 0 to 10 are counted
  WAL_PDEV_PARAM_B_BYTES = 4,
};

struct wal_pdev_svc {
  // wal_set_pdev_param fields, named by the parameter that writes them; the
  // modules that read them lie elsewhere.
  uint8_t byte_a[2];                       // 0, 1
  uint8_t byte_b[WAL_PDEV_PARAM_B_BYTES];  // 3
  uint8_t byte_c;                          // 4
  uint8_t byte_d;                          // 6
  uint32_t word_e[2];                      // 7, 8: transmit power limit by band
  uint32_t word_g;                         // 15
  uint16_t half_h;                         // 15
  uint8_t byte_i;                          // 15
  uint8_t byte_j;                          // 21
  uint32_t word_l;                         // 23 (at most 2500)
  uint32_t word_m;                         // 24 (at most 4000)
  uint32_t word_n;                         // 25
  uint8_t byte_o;                          // 30
  uint8_t byte_p;                          // 30
  uint16_t half_q[2];                      // 32, 33 (0xffff at attach)
  uint32_t word_r;                         // 39
  uint8_t byte_s;                          // 44
  uint32_t word_u;                         // 51
  uint32_t word_v[2];                      // 59, 60
  uint32_t word_w;                         // 65
  uint8_t flag_f56, flag_f57, flag_f58;    // 56, 57, 58
  // wal_phy_dev_set_param fields.
  uint8_t tx_flags;                        // 14, 15, 16: bits 0, 1, 2
  uint32_t phy_word13;                     // 13 (read back by statistic 13)
  uint32_t counter_word;                   // statistic 6
  // The reset block: reset_disabled and reset_pending under reset_lock.
  cmnos_rmutex_t reset_lock;
  uint32_t reset_disabled;                 // nonzero refuses reset requests (parameter 22)
  uint32_t reset_pending;                  // bit n: a reset for reason n is pending or running
  uint32_t reset_count[WAL_PDEV_RESET_REASONS];
  uint32_t reset_requests;                 // requests made, claimed or not
  // Suspend.
  uint32_t saved_rx_filter;                // the receive filter in force at the suspend
};
