// Test double of the HIF interface that HTC uses (htc_hif_ops), and helpers
// to build host frames. Tests, benchmarks and fuzz targets put it under HTC
// (htc_hif_attach(&hif_double::kOps) with hif_double::g_fake pointing at a
// FakeHif) to drive HTC and the services above it without the copy engines.
// The double records sends and receive posts per pipe; the caller completes
// sends (complete_sends) and writes host frames into the posted receive
// buffers (host_recv).
//
// Nothing here depends on GoogleTest; a test that wants to check each post
// sets FakeHif::on_post (tests/hostif/htc_test_util.h does).
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"

namespace hif_double {

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint32_t pipe;
  wlan_buf_desc* chain;
  Bytes bytes;  // the whole message as it left (header, payload, trailer); empty without keep_bytes
};

struct FakeHif {
  std::vector<Sent> sent;
  uint64_t sends = 0;  // sends since the double was made (sent is cleared by completions)
  std::map<uint32_t, std::deque<wlan_buf_desc*>> posted;
  std::vector<std::pair<uint32_t, uint32_t>> setups;
  std::set<std::pair<uint32_t, uint32_t>> failing_setups;  // (pipe, dir) HIF refuses to set up
  std::map<std::pair<uint32_t, uint32_t>, int32_t> map;  // (service, dir) -> pipe
  std::map<uint32_t, uint32_t> flags;                     // pipe -> attribute flags
  uint32_t entries = 32;
  std::map<uint32_t, uint32_t> max_len;                   // pipe -> largest transfer (default 2048)
  bool keep_bytes = true;  // copy each send into Sent::bytes (a benchmark turns it off)
  int suspended = 0;
  int woken = 0;
  int serviced = 0;
  std::function<void(uint32_t pipe)> on_service;   // what servicing a pipe does
  void (*on_post)(uint32_t pipe, wlan_buf_desc* buf) = nullptr;  // sees each receive post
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

inline void record_send(uint32_t pipe, wlan_buf_desc* chain) {
  g_fake->sent.push_back({pipe, chain, g_fake->keep_bytes ? flatten(chain) : Bytes{}});
  g_fake->sends++;
}

inline const htc_hif_ops kOps = {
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
      record_send(pipe, b);
      return 0;
    },
    [](void*, uint32_t pipe, wlan_buf_desc* c) {
      record_send(pipe, c);
      return 0;
    },
    [](void*, uint32_t pipe, wlan_buf_desc* b) {
      if (g_fake->on_post) g_fake->on_post(pipe, b);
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

// Maps `svc` to receive pipe `rx` and send pipe `tx`; -1 leaves a direction out.
inline void map_service(FakeHif& f, uint32_t svc, int32_t rx, int32_t tx) {
  if (rx >= 0) f.map[{svc, 2}] = rx;
  if (tx >= 0) f.map[{svc, 1}] = tx;
}

// The default service map: control 0/2, WMI and ping 3/2, HTT 4/1, packet log -/11.
inline void default_map(FakeHif& f) {
  map_service(f, 0x0001, 0, 2);
  for (uint32_t s : {0x100u, 0x101u, 0x102u, 0x103u, 0x104u}) map_service(f, s, 3, 2);
  map_service(f, 0x300, 4, 1);
  map_service(f, 0x600, -1, 11);
}

// Completes the sends so far in order through HTC's send-done callback.
// A completion may send again: up to `rounds` passes over what is pending.
inline void complete_sends(FakeHif& f, int rounds = 1) {
  for (int r = 0; r < rounds && !f.sent.empty(); r++) {
    std::vector<Sent> s;
    s.swap(f.sent);
    for (Sent& x : s) f.send_done(x.chain, f.htc, 1);
  }
}

// The host writes `n` bytes into the buffer HTC posted first on `pipe` and
// HIF hands it to HTC as `received` bytes (-1: n). False when nothing was
// posted there or the bytes do not fit the buffer.
inline bool host_recv(FakeHif& f, uint32_t pipe, const uint8_t* p, size_t n, int32_t received = -1) {
  auto& q = f.posted[pipe];
  if (q.empty()) return false;
  wlan_buf_desc* d = q.front();
  if (n > (size_t)(d->block + d->capacity - d->data)) return false;
  q.pop_front();
  memcpy(d->data, p, n);
  d->length = (uint16_t)(received >= 0 ? received : (int32_t)n);
  d->next = nullptr;
  f.recv(pipe, 0, d, f.htc, 1);
  return true;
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

}  // namespace hif_double
