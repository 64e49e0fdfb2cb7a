// The MLME's choice of protocol, ciphers and AKM for the supplicant from
// the BSS's bits and the host's roam parameters, and the start's refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "wlan/conn/suppl_if.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

uint32_t g_params[32];
uint32_t get_param(const wlan_roam_vdev_ctx*, uint32_t id) { return id < 32 ? g_params[id] : 0; }
const wlan_conn_roam_ops kRoam = [] {
  wlan_conn_roam_ops o;
  o.get_param = get_param;
  return o;
}();

class MlmeSuppl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_params, 0, sizeof g_params);
    std::memset(&vdev_, 0, sizeof vdev_);
    vdev_.roam_ctx = reinterpret_cast<wlan_roam_vdev_ctx*>(&roam_ctx_);
    wlan_conn_roam_register(&kRoam);
  }
  void TearDown() override { wlan_conn_roam_register(nullptr); }
  wlan_vdev vdev_;
  uint64_t roam_ctx_ = 0;
};

TEST_F(MlmeSuppl, ProtocolByAuthMode) {
  const struct {
    uint32_t bss, mode, proto;
  } rows[] = {{3, 0x20, 2}, {3, 0x40, 1}, {2, 0x40, 0}, {1, 0x800, 1}, {1, 0x20, 0}, {2, 0x2000000, 2}, {3, 0, 0}};
  for (const auto& r : rows) {
    g_params[12] = r.mode;
    EXPECT_EQ(r.proto, wlan_mlme_get_rsn_proto(&vdev_, r.bss)) << r.bss << " " << std::hex << r.mode;
  }
}

TEST_F(MlmeSuppl, CipherChoice) {
  const struct {
    uint32_t bss, allowed, uc, mc, want;
  } rows[] = {
      {0x110, 0x108, 1, 0, 0x100}, {0x110, 0x8, 1, 0, 0x10},   {0x50, 0x100, 0, 1, 0x40},  {0x18, 0x4, 1, 0, 0x8},
      {0x18, 0x0, 0, 1, 0x0},      {0x6, 0x0, 1, 0, 0x4},      {0x2, 0x0, 1, 0, 0x2},      {0x20, 0x10, 0, 0, 0x20},
      {0x800, 0x200, 0, 0, 0x800}, {0x1000, 0x800, 0, 0, 0x1000}, {0x2000, 0x400, 0, 0, 0x2000},
      {0x1, 0x0, 0, 0, 0x20},      {0x2000, 0x0, 0, 0, 0x0},
  };
  for (const auto& r : rows) {
    std::memset(g_params, 0, sizeof g_params);
    g_params[r.uc ? 13 : r.mc ? 14 : 30] = r.allowed;
    EXPECT_EQ(r.want, wlan_mlme_get_cipher_suite_type(&vdev_, r.bss, r.uc, r.mc))
        << std::hex << r.bss << " allowed " << r.allowed;
  }
}

TEST_F(MlmeSuppl, AkmChoiceWithAdaptiveFt) {
  const struct {
    uint32_t bss, mode, adaptive, want;
  } rows[] = {
      {0x402, 0x800000, 0, 0x400},  {0x402, 0x20, 0, 0x2},     {0x2, 0x2020, 1, 0x40},   {0x2, 0x20, 1, 0x2},
      {0x1, 0x1000, 1, 0x20},       {0x80, 0x1000, 1, 0x20},   {0x80, 0x8000, 0, 0x80},  {0x4000, 0x400, 0, 0x4000},
      {0x20000, 0x2000000, 0, 0x20000}, {0x2000000, 0x400000, 0, 0x2000000}, {0x2, 0x50, 0, 0},
      {0x100, 0x4000, 0, 0x100},
  };
  for (const auto& r : rows) {
    g_params[12] = r.mode;
    EXPECT_EQ(r.want, wlan_mlme_get_akm(&vdev_, r.bss, r.adaptive)) << std::hex << r.bss << " " << r.mode;
  }
}

TEST_F(MlmeSuppl, StartWithoutSessionOrSupplicant) {
  EXPECT_EQ(4u, wlan_mlme_supp_connect(nullptr));
  wlan_mlme_session s;
  std::memset(&s, 0, sizeof s);
  s.vdev = &vdev_;
  EXPECT_EQ(9u, wlan_mlme_supp_connect(&s)) << "no supplicant context";
  wlan_mlme_supp_conn_notify(nullptr);
  wlan_mlme_supp_disconn_notify(nullptr, 3);
}

}  // namespace
