// The board-data power of a rate as the host asks for it (0x1d019,
// answered by 0x1d01d), on a board with 5 GHz target tables, a CTL section
// and a version-1 SAR block, compared with the host model's own
// computation from the board's sections (host/bdf/bdf_tpc.h): a vdev
// started on 5180 MHz and 5745 MHz (20 MHz) and on 5180 MHz in an 80 MHz channel centred
// on 5210 MHz, the MAC put on the channel by the host's set-channel with
// its regulatory power and antenna gain; the CTL group of domain 1, then
// "none given" (domains 1, 4 and 3, the smallest); the version-1 SAR rows
// of the chains' SAR indexes once SAR is enabled.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bdf/bdf_tpc.h"
#include "core/sim_core.h"
#include "e2e_wmi_fixture.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_vdev.h"
#include "tests/support/rf_chip.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace bdf = host::bdf;

constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x54};

// The board: targets rising with the rate byte, a CTL section with domain
// 1 and domain 4 entries in the 5 GHz OFDM, 20, 40 and 80 MHz classes, and
// a version-1 SAR block whose domain-1 tables hold distinct cells.
bdf::TpcBoard MakeBoard() {
  bdf::TpcBoard b;
  for (uint32_t t = 0; t < 3; ++t)
    for (uint32_t i = 0; i < bdf::kTargetBytes; ++i) b.target5g[t][i] = (int8_t)(18 + (i * 7 + t * 3) % 24);
  b.antenna_gain5g = 5;
  const auto entry = [](uint8_t cls, uint8_t mode, uint8_t domain, uint16_t chains, uint16_t streams,
                        std::vector<uint8_t> p) {
    bdf::CtlEntry e;
    e.cls = cls, e.mode = mode, e.domain = domain, e.chains = chains, e.streams = streams, e.powers = std::move(p);
    return e;
  };
  // OFDM: 5180 is an edge; 5200 lies past the 5190 edge without the band-edge bit.
  b.ctl[bdf::CtlTable::Ofdm5g] = {{5180, 5190, 5240},
                                  {entry(0, 0, 4, 3, 1, {26, 33, 0x80 | 30}), entry(0, 0, 1, 2, 1, {29, 36, 0x80 | 31}),
                                   entry(0, 1, 1, 2, 1, {24, 36, 0x80 | 31})}};
  // 20 MHz: separate entries by stream count and mode bit.
  b.ctl[bdf::CtlTable::Ht20_5g] = {{5180, 5240},
                                   {entry(2, 0, 1, 2, 1, {30, 0x80 | 28}), entry(2, 0, 1, 2, 2, {27, 25}),
                                    entry(2, 1, 1, 2, 1, {22, 25}), entry(2, 0, 4, 3, 3, {0x80 | 21, 21})}};
  // 40 MHz: the 5190 centre lies between 5150 (band edge) and 5230.
  b.ctl[bdf::CtlTable::Ht40_5g] = {{5150, 5230},
                                   {entry(3, 0, 1, 2, 3, {0x80 | 27, 22}), entry(3, 1, 1, 2, 1, {0x80 | 23, 22})}};
  // 80 MHz: the 5210 centre is an edge.
  b.ctl[bdf::CtlTable::Vht80_5g] = {{5210, 5290}, {entry(4, 0, 1, 2, 3, {25, 30}), entry(4, 0, 3, 2, 3, {20, 30})}};
  b.sar1 = true;
  b.sar.bins5g_mhz = {5150, 5250, 5490, 5600, 5725};
  b.sar.wide_mhz = {5150, 5490};
  b.sar.domains = {1, 4, 3};
  for (uint32_t d = 0; d < 3; ++d)
    for (uint32_t s = 0; s < 4; ++s)
      for (uint32_t g = 0; g < 3; ++g)
        for (uint32_t n = 0; n < 5; ++n)
          for (uint32_t c = 0; c < 4; ++c)
            b.sar.cells5g[d][s][g][n][c] = (uint8_t)(19 + (d * 5 + s * 3 + g * 7 + n + c * 2) % 17);
  return b;
}

// ---- the power-control tables computed from the board's calibration ----------------

int32_t L(int32_t x) {  // 20 log10 in 1/8 dB, biased by -128, within 0..255
  if (x <= 0) return 0;
  const int32_t v = (int32_t)std::floor(160.0 * std::log10((double)x) - 128 + 0.5);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}
uint32_t pier_mhz(uint32_t mhz) { return 4800 + 5 * bdf::bin5g(mhz); }

// GLUT words of chain c: the nearer pier's record (ties to the low one),
// no stored or default CLPC error (128), maxDG 80, the PA configuration
// from the gain table (PHY 0x4600 + 4 x index, bits 29-31).
std::vector<uint32_t> expect_glut(const bdf::TpcCal& cal, uint32_t f, uint32_t c,
                                  const std::function<uint32_t(uint32_t)>& phy_reg) {
  uint32_t pier = 0;
  const uint32_t n = (uint32_t)cal.piers_mhz.size();
  if (f >= pier_mhz(cal.piers_mhz[n - 1])) pier = n - 1;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const uint32_t lo = pier_mhz(cal.piers_mhz[i]), hi = pier_mhz(cal.piers_mhz[i + 1]);
    if (f >= lo && f < hi) pier = f == lo ? i : (hi - f >= f - lo ? i : i + 1);
  }
  const auto& r = cal.glut[pier];
  const int32_t dac = (int8_t)r[32 + c], base = dac - 8;
  std::vector<uint32_t> w;
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t g = r[16 * c + 2 * k], p = r[16 * c + 2 * k + 1], idx = g >> 3;
    uint32_t min_dg = 0x80;
    if (k < 7 && !(r[16 * c + 2 * k + 3] > p)) min_dg = (uint32_t)(base - (int32_t)p + r[16 * c + 2 * k + 3]) & 255;
    w.push_back(((uint32_t)dac & 255) << 18 | p << 10 | 128);
    w.push_back((phy_reg(0x4600 + 4 * idx) >> 29) | idx << 3 | min_dg << 8 | 80u << 16);
  }
  return w;
}

// The detector record of chain c at f between the low and the high pier.
std::array<uint8_t, 20> record_at(const bdf::TpcCal& cal, uint32_t f, uint32_t c) {
  const uint32_t n = (uint32_t)cal.piers_mhz.size();
  uint32_t lo = 0, hi = 0;
  bool on = f <= pier_mhz(cal.piers_mhz[0]) || f >= pier_mhz(cal.piers_mhz[n - 1]);
  if (f >= pier_mhz(cal.piers_mhz[n - 1])) lo = hi = n - 1;
  for (uint32_t i = 0; !on && i + 1 < n; ++i) {
    if (pier_mhz(cal.piers_mhz[i + 1]) == f) lo = hi = i + 1, on = true;
    else if (pier_mhz(cal.piers_mhz[i]) < f && pier_mhz(cal.piers_mhz[i + 1]) > f) lo = i, hi = i + 1;
  }
  std::array<uint8_t, 20> d{};
  for (uint32_t j = 0; j < 20; ++j) d[j] = cal.pdet[lo][20 * c + j];
  if (on) return d;
  const uint8_t* rl = &cal.pdet[lo][20 * c];
  const uint8_t* rh = &cal.pdet[hi][20 * c];
  const int32_t x1 = rl[2], y1 = rl[3];
  int32_t yh = y1;
  for (uint32_t k = 1; k < 10; ++k) {
    if (!(x1 > rh[2 * k])) continue;
    const int32_t xa = rh[2 * k - 2], ya = rh[2 * k - 1], xb = rh[2 * k], yb = rh[2 * k + 1];
    const int32_t dd = (int8_t)(L(xa) - L(xb));
    if (L(xa) == L(xb) || dd == 0) yh = ya;
    else if (xa < x1) yh = ya + (L(x1) - L(xa)) * (ya - yb) / dd;
    else yh = yb + (L(x1) - L(xb)) * (ya - yb) / dd;
    break;
  }
  const int32_t fl = (int32_t)pier_mhz(cal.piers_mhz[lo]), fh = (int32_t)pier_mhz(cal.piers_mhz[hi]);
  const int32_t delta = ((int32_t)f - fl) * (yh - y1) / (fh - fl);
  for (uint32_t j = 0; j < 10; ++j) d[2 * j + 1] = (uint8_t)(rl[2 * j + 1] + delta);
  return d;
}

// The PLUT of a record (offset 0, CLPC nibble 0: codes from 220 read as 220).
std::array<uint8_t, 256> expect_plut(const std::array<uint8_t, 20>& pr) {
  uint32_t n = 0;
  while (n < 10 && pr[2 * n] != 0) ++n;
  std::array<uint8_t, 256> t{};
  uint32_t s = 0;
  bool zeroing = false;
  const auto Y = [&](uint32_t j) {
    int32_t y = (uint8_t)pr[2 * j + 1];
    if (y >= 221 && !((int8_t)pr[2 * j] > 49)) y = 0;
    return y;
  };
  for (int32_t d = 255; d >= 0; --d) {
    if (zeroing) {
      t[d] = 0;
      continue;
    }
    const int32_t dp = d >= 220 ? 220 : std::max(d, 5);
    const int32_t x0 = pr[2 * s], x1 = pr[2 * s + 2], y0 = Y(s), y1 = Y(s + 1);
    int32_t v;
    if (L(x0) == L(x1)) v = y0;
    else if (dp < (int8_t)x0) {
      v = y1 + (L(dp) - L(x1)) * (y0 - y1) / (L(x0) - L(x1));
      if (s + 2 < n && x1 >= dp && pr[2 * (s + 2)] != 0) ++s;
    } else {
      v = y0 + (L(dp) - L(x0)) * (y0 - y1) / (L(x0) - L(x1));
    }
    if (dp <= 49 && v >= 221) v = 0, zeroing = true;
    t[d] = (uint8_t)v;
  }
  return t;
}

// The ALUT words of a record for chain c (not in CLPC nibble 4: no efuse
// correction, lowest index 0).
std::vector<uint32_t> expect_alut(const bdf::TpcCal& cal, const std::array<uint8_t, 20>& pr, uint32_t c) {
  const int32_t H = std::min<int32_t>(cal.high_index, 15), O = cal.alut_offset;
  int32_t G[16] = {};
  for (uint32_t k = 1; k < 16; ++k) G[k] = (c == 0 && k == 1) ? 0 : G[k - 1] + cal.gain_steps[k - 1];
  const int32_t gh = G[H];
  for (int32_t& g : G) g -= gh;
  uint32_t n = 0;
  while (n < 10 && pr[2 * n] != 0) ++n;
  const int32_t y0 = pr[1], ylast = pr[2 * (n ? n - 1 : 9) + 1];
  const int16_t top = (int16_t)(y0 - 24);
  int16_t bot = (int16_t)std::min<int32_t>(top, ylast);
  bot = (int16_t)std::max<int32_t>(bot, top - 64);
  const int32_t t = top >> 3, b = bot >> 3;
  int32_t idx[32], res[32];
  for (int32_t i = 0; i < 32; ++i) idx[i] = H, res[i] = 0;
  const auto choose = [&](int32_t j) {
    const int32_t k = std::max(std::min(H + j, 15), 0);
    if (k > 0 && G[k - 1] > 32 * j) return k - 1;
    if (k == 15) return k;
    return G[k] < 32 * j ? k + 1 : k;
  };
  for (int32_t i = t + 1; i < 32; ++i) {
    if (i < 0) continue;
    const int32_t k = choose(i - t);
    if (G[k] > 480) {
      if (i > 0) idx[i] = idx[i - 1], res[i] = res[i - 1];
    } else {
      idx[i] = k, res[i] = G[k];
    }
  }
  const int32_t R = -G[0], below = R > 31 ? R >> 5 : 0;
  int32_t k = H;
  for (int32_t m = 1; m <= below && b - m >= 0; ++m) {
    if (k > 0) --k;
    if (b - m < 32) idx[b - m] = k, res[b - m] = G[k];
  }
  const int32_t start = b - 1 - below, o = start < 0 ? 0 : O;
  for (int32_t i = std::min(start, 31); i >= 0; --i) {
    const int32_t kk = choose(1 - t + i + (o >> 3));
    int32_t index = kk + 16, r = G[kk] - 4 * o;
    while (r <= -481 && index < 31) ++index, r = G[index - 16] - 4 * o;
    idx[i] = index, res[i] = r;
  }
  std::vector<uint32_t> w;
  for (uint32_t j = 0; j < 16; ++j) {
    const uint32_t v0 = (uint32_t)(128 + (res[2 * j] >> 2)) & 0xff, v1 = (uint32_t)(128 + (res[2 * j + 1] >> 2)) & 0xff;
    w.push_back(v0 | ((uint32_t)idx[2 * j] & 31) << 8 | v1 << 13 | ((uint32_t)idx[2 * j + 1] & 31) << 21);
  }
  return w;
}

// Piers at 5150, 5200 and 5500 MHz: a GLUT record each (chain 1's powers
// 3 lower, one entry out of order for its minDG), detector pairs below
// 128 (interpolated in log by segments), the high pier 10 higher.
bdf::TpcCal MakeCal() {
  bdf::TpcCal cal;
  cal.piers_mhz = {5150, 5200, 5500};
  for (uint32_t p = 0; p < 3; ++p) {
    std::array<uint8_t, 40> g{}, d{};
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t k = 0; k < 8; ++k) {
        g[16 * c + 2 * k] = (uint8_t)((4 + k + p) << 3 | (k & 3));
        g[16 * c + 2 * k + 1] = (uint8_t)(k == 3 ? 140 : 120 - 8 * k - 3 * c - 2 * p);
      }
      g[32 + c] = (uint8_t)(12 + 2 * c + p);
      const uint8_t xs[] = {120, 100, 80, 60, 40, 25, 15, 0};
      for (uint32_t j = 0; j < 8; ++j) {
        d[20 * c + 2 * j] = xs[j];
        d[20 * c + 2 * j + 1] = xs[j] ? (uint8_t)(200 - 14 * j - 2 * c + 10 * p) : 0;
      }
    }
    cal.glut.push_back(g);
    cal.pdet.push_back(d);
  }
  for (uint32_t k = 0; k < 15; ++k) cal.gain_steps[k] = (uint8_t)(10 + 3 * (k % 5));
  cal.alut_offset = 16;
  cal.high_index = 11;
  return cal;
}

class TxPower : public E2EWmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);   // two MACs: 5 GHz on MAC 0
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    board = MakeBoard();
    board.with_cal = true;
    board.cal = MakeCal();
    opt.board = bdf::default_image();
    bdf::write_tpc(opt.board, board);
    ASSERT_TRUE(StartWmi(opt));
    test_rf::set_chip(0x4001);
    (void)Cmd(build_vdev_create(0, kVdevSta, 0, kMac));
  }
  void TearDown() override {
    test_rf::set_chip(0);
    E2EWmi::TearDown();
  }
  // The regulatory domain with its 5 GHz CTL byte on MAC 0.
  void CtlGroup(uint8_t ctl5g) {
    (void)Cmd(
        build_cmd(wmi_host::WMI_PDEV_SET_REGDOMAIN_CMDID, TlvWriter().struc(0x380, {1, 0x3a, 0x10, ctl5g}).bytes()));
  }
  // The vdev (re)started on the channel and the MAC put there with its
  // regulatory power and antenna gain.
  void Channel(const bdf::TpcChannel& c, uint32_t mode) {
    if (started) (void)Cmd(build_vdev_stop(0));
    VdevStart s;
    s.chan.mhz = c.mhz;
    s.chan.band_center1 = c.centre;
    s.chan.info = mode;
    const auto ev = Cmd(build_vdev_start(0, s));
    ASSERT_FALSE(ev.empty());
    const auto resp = parse_vdev_start_resp(ev.back());
    ASSERT_TRUE(resp && !resp->refused());
    started = true;
    PdevChannel p;
    p.mhz = c.mhz;
    p.center1 = c.centre;
    p.phy_mode = mode;
    p.reg_info1 = c.reg_power << 16;
    p.reg_info2 = c.antenna_gain;
    EXPECT_TRUE(Cmd(build_pdev_set_channel(p)).empty());
  }
  uint32_t Query(uint32_t mode, uint32_t mcs, uint32_t streams, uint32_t m) {
    const auto ev = Cmd(build_pdev_get_rate_power(mode, mcs, streams, m, 1, 0));
    if (ev.size() != 1) return 0xffff;
    const auto rp = parse_pdev_rate_power(ev[0]);
    return rp ? rp->power : 0xffff;
  }
  // Every rate of the phy modes against the host model.
  void ExpectModel(const bdf::TpcChannel& c, const std::vector<uint32_t>& modes) {
    uint32_t compared = 0;
    for (uint32_t mode : modes)
      for (uint32_t streams = 1; streams <= 2; ++streams)
        for (uint32_t mcs = mode == 0 ? 4 : 0; mcs <= (mode == 0 ? 11u : mode < 8 ? 7u : 9u); ++mcs)
          for (uint32_t m = 0; m <= 1; ++m) {
            if (mode == 0 && streams == 2) continue;
            const uint32_t r = bdf::rate_index(mode, streams, mcs);
            const int32_t want = bdf::rate_power(board, c, r, m);
            EXPECT_EQ((uint32_t)want, Query(mode, mcs, streams, m))
                << "mode " << mode << " mcs " << mcs << " streams " << streams << " m " << m << " rate " << r;
            ++compared;
          }
    EXPECT_GT(compared, 60u);
  }
  bdf::TpcBoard board;
  bool started = false;
};

TEST_F(TxPower, RatePowerAnswersTheHostModelsValue) {
  // The 20 MHz channel on 5180 MHz: 11a, HT20 and VHT20 rates.
  bdf::TpcChannel c;
  c.mhz = c.centre = c.centre40 = 5180;
  c.reg_power = 40;      // the reset asks for min(40, the band limit 63)
  c.requested = 40;
  c.antenna_gain = 1;
  c.ctl_group = 0x10;
  CtlGroup(0x10);
  Channel(c, 0);
  ExpectModel(c, {0, 4, 8});

  // "No CTL given": the smallest of domains 1, 4 and 3.
  CtlGroup(0xFF);
  c.ctl_group = 0xE0;
  ExpectModel(c, {0, 4, 8});

  // 5745 MHz: the targets of the upper table, the CTL band edge below it.
  CtlGroup(0x10);
  c.ctl_group = 0x10;
  c.mhz = c.centre = c.centre40 = 5745;
  Channel(c, 0);
  ExpectModel(c, {0, 4, 8});

  // The 80 MHz channel centred on 5210 MHz (40 MHz centre 5190): every class.
  c.mhz = 5180;
  c.centre = 5210;
  c.centre40 = 5190;
  c.bandwidth = 80;
  c.reg_power = 30;      // the antenna gain now cuts the regulatory power: 60 + min(2 - 5, 0)
  c.requested = 30;
  Channel(c, 10);
  ExpectModel(c, {0, 4, 6, 8, 9, 10});

  // SAR indexes of both chains enabled (the host reaches them through the
  // coexistence layer's SAR commands, not built: the test calls the PHY's
  // entry as they do); the version-1 rows then cap every rate.
  const uint32_t idx[2] = {2, 1};
  RunOn(0, [&] {
    for (uint32_t ch = 0; ch < 2; ++ch) EXPECT_EQ(1u, halphy_bdf_SetSarIndex(1, idx[ch], ch));
  });
  c.sar_enabled = {true, true};
  c.sar_index = {2, 1};
  ExpectModel(c, {0, 4, 6, 8, 9, 10});
  ExpectClean();
}

// After a vdev start on 5180 MHz (between the piers at 5150 and 5200 MHz,
// nearer the high one) phy 0's GLUT, PLUT and ALUT of both chains hold
// what the board's calibration gives.
TEST_F(TxPower, VdevStartProgramsThePowerTablesFromThePiers) {
  bdf::TpcChannel c;
  c.reg_power = 40;
  Channel(c, 0);
  constexpr uint32_t kPhy0 = 0x300000;
  const auto phy_reg = [](uint32_t off) { return sim::hw::peek(sim::hw::win(kPhy0 + off)); };
  for (uint32_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    const std::vector<uint32_t> glut = expect_glut(board.cal, 5180, ch, phy_reg);
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(glut[k], phy_reg((ch ? 0x5020 : 0x4f80) + 4 * k)) << "GLUT word " << k;
    const auto rec = record_at(board.cal, 5180, ch);
    const auto plut = expect_plut(rec);
    for (uint32_t k = 0; k < 64; ++k) {
      const uint32_t w = plut[4 * k] | plut[4 * k + 1] << 8 | plut[4 * k + 2] << 16 | (uint32_t)plut[4 * k + 3] << 24;
      EXPECT_EQ(w, phy_reg(0x4780 + 0x200 * ch + 4 * k)) << "PLUT word " << k;
    }
    const std::vector<uint32_t> alut = expect_alut(board.cal, rec, ch);
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(alut[k], phy_reg(0x5260 + 0x80 * ch + 4 * k)) << "ALUT word " << k;
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
