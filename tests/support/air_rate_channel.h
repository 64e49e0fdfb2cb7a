// The air between the firmware and one scripted peer, as rate control sees
// it: per bandwidth a ceiling in kb/s (the channel carries rates up to it
// with a high success chance and drops faster ones), a per-MPDU success
// draw, and the per-try result record the transmit completion hands to the
// rate update (tries, rate code, bandwidth, protection flags). The ceiling
// can be moved or made to drift.
#pragma once
#include <stdint.h>

#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

namespace air {

struct RateChannel {
  uint32_t ceiling_kbps[4] = {0, 0, 0, 0};
  uint32_t ok_pct = 97;      // success chance of an MPDU at or below the ceiling
  uint32_t over_pct = 0;     // above it
  uint32_t seed = 1;
  int32_t drift_kbps = 0;    // added to every ceiling per PPDU (a drifting channel)
  uint32_t protection = 0;   // result flags of the protection used (RTS, CTS-to-self)

  uint32_t draw() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % 100;
  }
  // Sends `mpdus` MPDUs at rate index `rix` on bandwidth index `bw` at
  // `now` (ms); the record the completion would build.
  rc_result_rec send(uint8_t rix, uint32_t bw, uint32_t mpdus, uint32_t now) {
    const whal_rate_entry& e = whal_rate_table.info[rix < WHAL_RATE_COUNT ? rix : 0];
    const uint32_t pct = e.kbps <= ceiling_kbps[bw & 3] ? ok_pct : over_pct;
    uint32_t failed = 0;
    for (uint32_t i = 0; i < mpdus; ++i)
      if (draw() >= pct) ++failed;
    rc_result_rec r{};
    r.rate_code = e.rate_code;
    r.rate_flags = (uint8_t)((bw & 3) << 5);
    r.sent = mpdus;
    r.failed = failed;
    r.tries = 1;
    r.flags = protection;
    r.time_ms = now;
    for (uint32_t& c : ceiling_kbps) {
      const int64_t v = (int64_t)c + drift_kbps;
      c = v < 0 ? 0 : (uint32_t)v;
    }
    return r;
  }
};

}  // namespace air
