// A debug history ring of fixed-size records: a power-of-two number of
// records and a write index that wraps, so the newest records overwrite
// the oldest. Nothing in the data path reads a ring back; a debugger (or a
// test) finds the newest record just before the write index.
#pragma once
#include <stdint.h>

template <typename Rec, uint32_t N>
struct tx_hist_ring {
  static_assert(N && (N & (N - 1)) == 0, "a history ring holds a power of two records");
  Rec rec[N];
  uint32_t wr;  // records written so far (the next one goes to wr % N)
  // The next record to fill, cleared.
  Rec* next() {
    Rec* r = &rec[wr++ & (N - 1)];
    *r = Rec{};
    return r;
  }
  // The record written `back` records ago (0: the newest); null beyond
  // what the ring still holds.
  const Rec* newest(uint32_t back = 0) const {
    return back < wr && back < N ? &rec[(wr - 1 - back) & (N - 1)] : nullptr;
  }
};
