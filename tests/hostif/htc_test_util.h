// Test double of the HIF interface that HTC uses, and helpers to build host
// frames. The double records sends and receive posts; a test completes sends
// and feeds host frames into the posted receive buffers.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/sim_core.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "os/os_test_util.h"

namespace htc_test {

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint32_t pipe;
  wlan_buf_desc* chain;
  Bytes bytes;  // the whole message as it left (header, payload, trailer)
};

struct FakeHif {
  std::vector<Sent> sent;
  std::map<uint32_t, std::deque<wlan_buf_desc*>> posted;
  std::vector<std::pair<uint32_t, uint32_t>> setups;
  std::set<std::pair<uint32_t, uint32_t>> failing_setups;  // (pipe, dir) HIF refuses to set up
  std::map<std::pair<uint32_t, uint32_t>, int32_t> map;  // (service, dir) -> pipe
  std::map<uint32_t, uint32_t> flags;                     // pipe -> attribute flags
  uint32_t entries = 32;
  std::map<uint32_t, uint32_t> max_len;                   // pipe -> largest transfer (default 2048)
  int suspended = 0;
  int woken = 0;
  int serviced = 0;
  std::function<void(uint32_t pipe)> on_service;   // what servicing a pipe does
  htc_hif_send_done_fn send_done = nullptr;
  htc_hif_recv_fn recv = nullptr;
  void* htc = nullptr;
};

inline FakeHif* g_fake;

inline Bytes flatten(const wlan_buf_desc* d) {
  Bytes b;
  for (; d; d = d->next) b.insert(b.end(), d->data, d->data + d->length);
  return b;
}

inline const htc_hif_ops kFakeOps = {
    [](void) -> void* { return g_fake; },
    [](void*, htc_hif_send_done_fn sd, htc_hif_recv_fn rc, void* h) {
      g_fake->send_done = sd;
      g_fake->recv = rc;
      g_fake->htc = h;
    },
    [](void*, uint32_t pipe, uint32_t dir) {
      g_fake->setups.push_back({pipe, dir});
      return g_fake->failing_setups.count({pipe, dir}) ? -1 : 0;
    },
    nullptr,
    [](void*, uint32_t pipe, wlan_buf_desc* b) {
      g_fake->sent.push_back({pipe, b, flatten(b)});
      return 0;
    },
    [](void*, uint32_t pipe, wlan_buf_desc* c) {
      g_fake->sent.push_back({pipe, c, flatten(c)});
      return 0;
    },
    [](void*, uint32_t pipe, wlan_buf_desc* b) {
      EXPECT_EQ(nullptr, b->next);
      g_fake->posted[pipe].push_back(b);
      return 0;
    },
    [](void*, uint32_t pipe) {
      g_fake->serviced++;
      if (g_fake->on_service) g_fake->on_service(pipe);
    },
    [](void*) { g_fake->suspended++; },
    [](void*) { g_fake->woken++; },
    [](uint32_t svc, uint32_t dir) -> int32_t {
      for (uint32_t d : {dir & 1u, dir & 2u}) {
        if (!d) continue;
        auto it = g_fake->map.find({svc, d});
        if (it != g_fake->map.end()) return it->second;
      }
      return -1;
    },
    [](uint32_t pipe, uint32_t) -> uint32_t { return g_fake->flags.count(pipe) ? g_fake->flags[pipe] : 0; },
    [](uint32_t, uint32_t) -> uint32_t { return g_fake->entries; },
    nullptr,
    [](uint32_t pipe, uint32_t) -> uint32_t { return g_fake->max_len.count(pipe) ? g_fake->max_len[pipe] : 2048; },
};

// The default service map: control 0/2, WMI and ping 3/2, HTT 4/1, packet log -/11.
inline void default_map(FakeHif& f) {
  auto both = [&](uint32_t s, int32_t rx, int32_t tx) {
    f.map[{s, 2}] = rx;
    f.map[{s, 1}] = tx;
  };
  both(0x0001, 0, 2);
  for (uint32_t s : {0x100u, 0x101u, 0x102u, 0x103u, 0x104u}) both(s, 3, 2);
  both(0x300, 4, 1);
  f.map[{0x600, 1}] = 11;
}

// Network buffers backed by test memory: 2208-byte blocks, data at +32.
struct BufArena {
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<std::unique_ptr<wlan_buf_desc>> descs;
  wlan_buf_desc* make(uint32_t capacity = WLAN_BUF_LARGE_CAPACITY) {
    blocks.emplace_back(new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES]());
    descs.emplace_back(new wlan_buf_desc());
    wlan_buf_desc* d = descs.back().get();
    d->block = blocks.back().get();
    wlan_buf_block_set_kind(d->block, WLAN_BUF_KIND_DATA);
    d->data = d->block + WLAN_BUF_LARGE_DATA_OFFSET;
    d->capacity = capacity;
    return d;
  }
  // A chain of `n` buffers linked through next.
  wlan_buf_desc* chain(uint32_t n) {
    wlan_buf_desc* head = nullptr;
    for (uint32_t i = 0; i < n; i++) {
      wlan_buf_desc* d = make();
      d->next = head;
      head = d;
    }
    return head;
  }
};

// A host frame: header + payload.
inline Bytes frame(uint8_t ep, uint8_t flags, const Bytes& payload, int32_t len_override = -1) {
  Bytes b(HTC_HDR_LEN, 0);
  b[0] = ep;
  b[1] = flags;
  uint16_t len = len_override >= 0 ? (uint16_t)len_override : (uint16_t)payload.size();
  b[2] = (uint8_t)len;
  b[3] = (uint8_t)(len >> 8);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Bytes le16(uint16_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }

inline Bytes connect_msg(uint16_t svc, uint16_t flags, const Bytes& meta = {}, int meta_len = -1) {
  Bytes m = le16(HTC_MSG_CONNECT_SERVICE_ID);
  Bytes s = le16(svc), f = le16(flags);
  m.insert(m.end(), s.begin(), s.end());
  m.insert(m.end(), f.begin(), f.end());
  m.push_back((uint8_t)(meta_len >= 0 ? meta_len : (int)meta.size()));
  m.push_back(0);
  m.insert(m.end(), meta.begin(), meta.end());
  return m;
}

inline Bytes setup_complete_msg(uint8_t flags = 0) {
  Bytes m = le16(HTC_MSG_SETUP_COMPLETE_ID);
  m.insert(m.end(), {0, 0, flags, 0, 0, 0});
  return m;
}

// A recording service.
struct Svc {
  htc_service rec{};
  std::vector<std::pair<uint32_t, Bytes>> rx;
  std::vector<wlan_buf_desc*> rx_bufs;
  std::vector<wlan_buf_desc*> done;
  int refills = 0;
  int setup_done = 0;
  uint32_t connect_status = 0;
};

}  // namespace htc_test
