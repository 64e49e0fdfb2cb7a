// The power-detector step of the calibration pass in mission mode, over the
// RF chip model: an access point's start on a channel whose CLPC record in
// region 7 holds no result measures the detector (the chip's calibration
// request answered, its valid result word stored in the record the host
// reads); a record the host holds with valid results is restored, and the
// chip's programming words +0xA0/+0xA4 carry the transmitting chain's result.
#include <cstring>

#include "caldb/caldb_region.h"
#include "e2e_region7.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "hw/sim_rf.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_ids.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace hc = host::caldb;
namespace rf = sim::hw::rf;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x32};
constexpr uint32_t T = 0x2A6000;
constexpr uint32_t kPdetOff = 128;  // the CLPC record's detector result words, one per chain

uint32_t win(uint32_t off) { return sim::hw::peek(sim::hw::win(off)); }
void put(uint32_t off, uint32_t v) { sim::hw::poke(sim::hw::win(off), v); }

class Pdet : public Region7Wmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    BootSharingRegion7();
    ASSERT_TRUE(wmi->send(build_vdev_create(0, kVdevAp, 0, kApMac)));
    wmi->pump();
    (void)wmi->take_events();
  }
  bool StartAp(uint32_t mhz) {
    VdevStart s;
    s.ssid = "pdet";
    s.chan.mhz = s.chan.band_center1 = mhz;
    s.chan.info = host_legacy_phy_mode(mhz);
    s.chan.reg1 = 20u << 16;
    EXPECT_TRUE(wmi->send(build_vdev_start(0, s)));
    wmi->pump();
    for (const auto& e : wmi->take_events())
      if (e.id == wmi_host::WMI_VDEV_START_RESP_EVENTID) {
        auto r = parse_vdev_start_resp(e);
        return r && !r->refused();
      }
    return false;
  }
  void StopAp() {
    EXPECT_TRUE(wmi->send(build_vdev_stop(0)));
    wmi->pump();
    (void)wmi->take_events();
  }
  // The CLPC record of a 20 MHz channel in region 7.
  static uint8_t* Clpc(uint32_t mhz) {
    uint32_t rfsub = 0, band = 0, dfs = 0;
    halphy_caldb_FindRfsubSel0(0, (uint16_t)mhz, &rfsub, &band, &dfs);
    EXPECT_LT(rfsub, hc::kClpcRfsubs);
    return hc::region{g_region7.data()}.clpc(rfsub < hc::kClpcRfsubs ? rfsub : 0);
  }
  static uint32_t Word(const uint8_t* rec, uint32_t off) {
    uint32_t v;
    memcpy(&v, rec + off, 4);
    return v;
  }
  static void SetWord(uint8_t* rec, uint32_t off, uint32_t v) { memcpy(rec + off, &v, 4); }
};

TEST_F(Pdet, MeasuredResultStoredAndHeldResultRestored) {
  // Measure on 2412 MHz (chain 0 transmits): its result valid (bit 14).
  uint8_t* rec = Clpc(2412);
  memset(rec, 0, hc::kClpcBytes);
  put(T + 0x90, 0x00004ABC);
  put(T + 0x94, 0x00000ABC);
  const uint32_t before = rf::tpc_cal_requests();
  ASSERT_TRUE(StartAp(2412));
  EXPECT_EQ(before + 2, rf::tpc_cal_requests()) << "one detector calibration, two passes";
  EXPECT_EQ(1u, Word(rec, 0));
  EXPECT_EQ(0x4ABCu, Word(rec, kPdetOff));
  EXPECT_EQ(0u, Word(rec, 32));
  StopAp();

  // Restore on 5180 MHz: the host's record holds valid results of both
  // chains; the bring-up's PHY transmits on chain 0 only, so chain 0's
  // result is programmed (the low half of +0xA4, +0xA0 bits 0-13) and
  // chain 1's fields keep what they held.
  rec = Clpc(5180);
  memset(rec, 0, hc::kClpcBytes);
  SetWord(rec, 0, 1);
  SetWord(rec, 32, 1);
  SetWord(rec, kPdetOff, 0x4ABC4ABC);
  SetWord(rec, kPdetOff + 4, 0x40A54015);
  put(T + 0xA4, 0x12340000);
  put(T + 0xA0, 0x00FFC000);
  const uint32_t requests = rf::tpc_cal_requests();
  ASSERT_TRUE(StartAp(5180));
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(0, &tx, &rx);
  ASSERT_EQ(1u, tx & 3);
  EXPECT_EQ(requests, rf::tpc_cal_requests()) << "nothing measured";
  EXPECT_EQ(0x1234D5D5u, win(T + 0xA4));
  EXPECT_EQ(0x00FFFC3Cu, win(T + 0xA0));
  StopAp();
}

}  // namespace
}  // namespace e2e
