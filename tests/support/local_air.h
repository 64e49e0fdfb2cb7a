// The locally generated frames the MAC sent, read back from the MAC
// model's air log: each MPDU whose transmit descriptor marks a local frame
// (word 4 bit 20) names its local descriptor (the MSDU id), which tells how
// the frame reached the transmit path, its TID, peer and rate. The air
// frame gives the bytes; a frame the MAC could not read (a host frame by
// reference in host memory the model does not hold) falls back to the
// bytes the local descriptor points at.
//
// The local descriptor fields are those of its newest frame: exact for the
// newest frame of each descriptor, which is what the tests look at (a
// descriptor is taken again only by a later send).
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_mac_sched.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

namespace local_air {

// How a frame reached the transmit path.
enum : uint32_t { kLocal = 1, kLocalRate, kData, kMgmt };

struct Sent {
  uint32_t how = 0;
  uint32_t mac = 0;
  uint32_t tid = 0;
  uint32_t rate = 0;          // local frames: the descriptor's rate; management frames: its descriptor word
  uint32_t frame_flags = 0;
  uint32_t len = 0;           // the frame length the sender gave
  void* wal_peer = nullptr;
  uint32_t desc = 0;          // the flag word of the frame's buffer, 0 without a buffer
  std::vector<uint8_t> bytes;
};

inline constexpr uint32_t kMacs = 2;

// Every local MPDU on the air so far, MAC 0's first, each attempt once.
inline std::vector<Sent> on_air() {
  std::vector<Sent> out;
  const wal_tx_desc_pool* pool = g_wal_soc ? g_wal_soc->tx_soc : nullptr;
  if (!pool) return out;
  for (uint32_t mac = 0; mac < kMacs; ++mac)
    for (const auto& pp : sim::hw::mac::sched::ppdus(mac))
      for (const auto& m : pp.mpdus) {
        if (m.desc_index == 0 || m.desc_index > pool->total) continue;
        const wal_tx_desc* d = wal_tx_desc_at(pool, m.desc_index);
        if (!(d->word[4] & WAL_TX_DESC_W4_LOCAL)) continue;
        const uint32_t li = wal_tx_desc_msdu_id(d);
        if (li == 0 || li > pool->local_count) continue;
        const wal_local_frag_desc* l = wal_local_frag_desc_at(pool, li);
        Sent s;
        s.mac = mac;
        s.how = l->by_ref ? kMgmt : l->data ? kData : l->rate != 0xffffffffu ? kLocalRate : kLocal;
        s.tid = pp.cmd[2] >> 16 & 0x1f;
        s.rate = l->by_ref ? l->desc_word : l->rate;
        s.frame_flags = l->frame_flags;
        s.len = l->len_word >> 16;
        s.wal_peer = l->peer;
        if (l->buf && l->buf->block) std::memcpy(&s.desc, l->buf->block + WAL_TX_BUF_FLAG_WORD_OFFSET, sizeof s.desc);
        if (!m.frame.empty())
          s.bytes = m.frame;
        else if (l->frame)
          s.bytes.assign(l->frame, l->frame + s.len);
        out.push_back(std::move(s));
      }
  return out;
}
inline size_t count() { return on_air().size(); }
// The newest local frame on the air (an empty record when there is none).
inline Sent last() {
  auto all = on_air();
  return all.empty() ? Sent{} : all.back();
}
inline void clear() {
  for (uint32_t mac = 0; mac < kMacs; ++mac) sim::hw::mac::sched::clear_ppdus(mac);
}
// The MACs hold what the transmit path posts until release sends it, every
// MPDU acknowledged (code 0) or failed by the peer with `code`; a failed
// frame that goes out again is let go as well.
inline void hold() {
  for (uint32_t mac = 0; mac < kMacs; ++mac) sim::hw::mac::sched::withhold(mac, true);
}
inline bool release(uint32_t code = 0) {
  bool any = false;
  for (uint32_t mac = 0; mac < kMacs; ++mac) {
    if (code) sim::hw::mac::sched::inject_status(mac, code, 0, 0);
    for (int i = 0; i < 64 && sim::hw::mac::sched::release_one(mac); ++i) {
      any = true;
      if (!sim::wait_idle()) return false;
    }
    sim::hw::mac::sched::clear_status(mac);
  }
  return any;
}
inline void unhold() {
  for (uint32_t mac = 0; mac < kMacs; ++mac) sim::hw::mac::sched::withhold(mac, false);
}

}  // namespace local_air
