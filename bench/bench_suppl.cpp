// Cost of the offloaded supplicant's 4-way handshake steps (WPA2-PSK, CCMP):
//
//   Suppl_M1M2   message 1 taken and message 2 built, the PTK derived
//                (PRF-SHA1, 48 bytes) and the MIC (HMAC-SHA1) computed,
//                handed to the send (a stub that frees the buffer)
//   Suppl_M3M4   message 3 checked, its key data unwrapped (GTK KDE), its
//                MIC verified, message 4 built and signed, the keys
//                committed
//   Suppl_FilsEnc / Suppl_FilsDec  a 300-byte (re)association body after the
//                FILS Session element encrypted / decrypted with AES-SIV-128
//   Suppl_FtPtk  FT-PSK: PMK-R1, PMKR1Name and the PTK from PMK-R0 (SHA-256)
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/mywpa_common.h"
#include "wlan/suppl/mywpa_ft.h"
#include "wlan/suppl/suppl_auth.h"

namespace {

const uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 1};
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
const uint8_t kRsnIe[22] = {0x30, 0x14, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0, 0};

int send(wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, uint32_t, void*) {
  wlan_buf_recycle_buffers(b);
  return 0;
}
const wlan_suppl_dev_ops kDev = {send, nullptr};

struct Rig {
  suppl_ctx* ctx = nullptr;
  wlan_vdev vdev{};
  wlan_peer peer{};
  wlan_dev* dev = nullptr;
  bool ok = false;
  Rig() {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    if (!test_boot::os_boot()) return;
    wlan_buf_init(0);
    wlan_suppl_dev_register(&kDev);
    dev = new wlan_dev();
    std::memset(dev, 0, sizeof *dev);
    ctx = static_cast<suppl_ctx*>(wlan_suppl_module_init(dev));
    std::memcpy(vdev.mac_addr, kOwn, 6);
    std::memcpy(peer.mac_addr, kAp, 6);
    peer.vdev = &vdev;
    ok = ctx != nullptr;
  }
  void start() {
    if (ctx->session.in_use) suppl_session_stop(&ctx->session);
    const uint8_t pmk[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    suppl_auth_req r = {};
    r.role = 1;
    r.protocol = 2;
    r.pairwise_cipher = r.group_cipher = 0x10;
    r.akm = 0x2;
    r.peer_addr = kAp;
    r.pmk = pmk;
    r.pmk_len = 32;
    r.own_ie = kRsnIe;
    _suppl_auth_init_auth(ctx, &r, &peer);
    ctx->session.pmk_ready = 1;
  }
};
Rig& rig() {
  static Rig r;
  return r;
}

std::vector<uint8_t> key_frame(uint16_t info, const uint8_t* nonce, const std::vector<uint8_t>& kd) {
  const uint32_t body = 95 + (uint32_t)kd.size();
  std::vector<uint8_t> f = {1, 3, (uint8_t)(body >> 8), (uint8_t)body, 2, (uint8_t)(info >> 8), (uint8_t)info, 0, 16};
  for (int i = 0; i < 7; ++i) f.push_back(0);
  f.push_back(2);
  for (int i = 0; i < 32; ++i) f.push_back(nonce ? nonce[i] : 0);
  f.insert(f.end(), 16 + 16 + 16, 0);
  f.push_back((uint8_t)(kd.size() >> 8));
  f.push_back((uint8_t)kd.size());
  f.insert(f.end(), kd.begin(), kd.end());
  return f;
}

// RFC 3394 key wrap, the bench's own (the firmware only unwraps).
std::vector<uint8_t> wrap(const uint8_t* kek, const std::vector<uint8_t>& plain) {
  const size_t n = plain.size() / 8;
  std::vector<uint8_t> r(plain), a(8, 0xa6), out(8 + plain.size());
  aes_key_ctx* k = aes_encrypt_init(kek, 16);
  for (size_t j = 0; j <= 5; ++j)
    for (size_t i = 1; i <= n; ++i) {
      uint8_t b[16], o[16];
      std::memcpy(b, a.data(), 8);
      std::memcpy(b + 8, &r[(i - 1) * 8], 8);
      aes_encrypt(k, b, o);
      const uint64_t t = n * j + i;
      std::memcpy(a.data(), o, 8);
      for (int x = 0; x < 8; ++x) a[7 - x] ^= (uint8_t)(t >> (8 * x));
      std::memcpy(&r[(i - 1) * 8], o + 8, 8);
    }
  aes_encrypt_deinit(k);
  std::memcpy(out.data(), a.data(), 8);
  std::memcpy(out.data() + 8, r.data(), r.size());
  return out;
}

void Suppl_M1M2(benchmark::State& state) {
  Rig& g = rig();
  if (!g.ok) return state.SkipWithError("no rig");
  const uint8_t anonce[32] = {1, 2, 3};
  const std::vector<uint8_t> m1 = key_frame(0x008a, anonce, {});
  std::vector<uint8_t> f;
  g.start();
  for (auto _ : state) {
    g.ctx->session.state = SUPPL_ST_WAIT_M1;
    f = m1;
    benchmark::DoNotOptimize(_suppl_auth_proc_recv_frm(g.ctx, kAp, f.data(), (uint16_t)f.size(), 0, 0));
  }
}
WLAN_BENCHMARK(Suppl_M1M2);

void Suppl_M3M4(benchmark::State& state) {
  Rig& g = rig();
  if (!g.ok) return state.SkipWithError("no rig");
  g.start();
  const uint8_t anonce[32] = {1, 2, 3};
  std::vector<uint8_t> m1 = key_frame(0x008a, anonce, {});
  _suppl_auth_proc_recv_frm(g.ctx, kAp, m1.data(), (uint16_t)m1.size(), 0, 0);
  suppl_session& s = g.ctx->session;
  // Message 3 with a GTK KDE, wrapped with the session's KEK and signed with its KCK.
  std::vector<uint8_t> kd = {0xdd, 22, 0x00, 0x0f, 0xac, 0x01, 1, 0};
  for (int i = 0; i < 16; ++i) kd.push_back((uint8_t)(0x40 + i));
  std::vector<uint8_t> m3 = key_frame(0x13ca, anonce, wrap(s.kek, kd));
  uint8_t mic[16];
  wpa_eapol_key_mic(s.kck, 2, m3.data(), (uint32_t)m3.size(), mic, 0x2);
  std::memcpy(m3.data() + 81, mic, 16);
  std::vector<uint8_t> f;
  for (auto _ : state) {
    s.state = SUPPL_ST_WAIT_M3;
    s.keys_installed = 0;
    f = m3;
    benchmark::DoNotOptimize(_suppl_auth_proc_recv_frm(g.ctx, kAp, f.data(), (uint16_t)f.size(), 0, 0));
  }
  if (s.state != SUPPL_ST_DONE) state.SkipWithError("message 3 not taken");
}
WLAN_BENCHMARK(Suppl_M3M4);

// A FILS session of the peer with a 32-byte KEK (AES-SIV-128) and nonces.
suppl_session* fils_session(Rig& g) {
  if (g.ctx->session.in_use) suppl_session_stop(&g.ctx->session);
  suppl_session* s = suppl_session_alloc(g.ctx);
  std::memcpy(s->peer_addr, kAp, 6);
  for (int i = 0; i < 32; ++i) s->mode.fils.kek[i] = (uint8_t)(i * 7 + 1);
  s->mode.fils.kek_len = 32;
  return s;
}
constexpr uint32_t kFilsHead = 40, kFilsBody = 300;

void Suppl_FilsEnc(benchmark::State& state) {
  Rig& g = rig();
  if (!g.ok) return state.SkipWithError("no rig");
  fils_session(g);
  std::vector<uint8_t> frame(kFilsHead + kFilsBody + 16, 0x5a), f;
  for (auto _ : state) {
    f = frame;
    benchmark::DoNotOptimize(suppl_encrypt_reassoc_fils(f.data(), f.data() + kFilsHead, kFilsHead + kFilsBody,
                                                         kOwn, kAp));
  }
}
WLAN_BENCHMARK(Suppl_FilsEnc);

void Suppl_FilsDec(benchmark::State& state) {
  Rig& g = rig();
  if (!g.ok) return state.SkipWithError("no rig");
  suppl_session* s = fils_session(g);
  // The AP's side of the AAD order is the station's with the addresses and
  // nonces swapped: make the station's own address the AP's to encrypt.
  std::vector<uint8_t> frame(kFilsHead + kFilsBody + 16, 0x5a);
  std::swap_ranges(s->snonce, s->snonce + 32, s->anonce);
  std::memcpy(s->peer_addr, kOwn, 6);
  suppl_encrypt_reassoc_fils(frame.data(), frame.data() + kFilsHead, kFilsHead + kFilsBody, kAp, kOwn);
  std::memcpy(s->peer_addr, kAp, 6);
  std::swap_ranges(s->snonce, s->snonce + 32, s->anonce);
  std::vector<uint8_t> f;
  int rc = 0;
  for (auto _ : state) {
    f = frame;
    benchmark::DoNotOptimize(rc = suppl_decrypt_reassoc_fils(f.data(), f.data() + kFilsHead,
                                                              kFilsHead + kFilsBody + 16, kOwn, kAp));
  }
  if (rc != 16) state.SkipWithError("the body did not decrypt");
}
WLAN_BENCHMARK(Suppl_FilsDec);

void Suppl_FtPtk(benchmark::State& state) {
  Rig& g = rig();
  if (!g.ok) return state.SkipWithError("no rig");
  if (g.ctx->session.in_use) suppl_session_stop(&g.ctx->session);
  suppl_session* s = suppl_session_alloc(g.ctx);
  s->akm = 0x40;  // FT-PSK
  s->pairwise_cipher = 0x10;
  for (int i = 0; i < 32; ++i) s->mode.ft.pmk_r0[i] = (uint8_t)i;
  for (auto _ : state) benchmark::DoNotOptimize(wpa_ft_derive_ptk(s));
}
WLAN_BENCHMARK(Suppl_FtPtk);

}  // namespace

BENCHMARK_MAIN();
