// The lower-MAC station power-save record's receive filters: which received
// frames reach the station engine during a TWT service period, while dozing,
// in power save with U-APSD, and how a TDLS peer's power-management changes
// are reported.
#include <gtest/gtest.h>

#include "os/pool_mgr_api.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/power/wal/wal_powersave_sta.h"

namespace {

// Frame-control half-words as they come off the air.
constexpr uint16_t kData = 0x0008, kQosData = 0x0088, kNull = 0x0048, kQosNull = 0x00c8, kPsPoll = 0x00a4;
constexpr uint16_t kBeacon = 0x0080;
constexpr uint16_t kMoreData = 0x2000, kPm = 0x1000;
constexpr uint16_t kEosp = 0x0010;

class PsStaRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    pool = pool_init_proxy_base_no_assert(sizeof(wal_ps_sta_record), 2, 0x401);
    ASSERT_NE(nullptr, pool);
    rec = wal_ps_sta_record_create(&vdev, pool);
    ASSERT_NE(nullptr, rec);
  }
  uint32_t Rx(uint16_t fc, uint16_t qos = 0, uint64_t now = 0, uint32_t retry = 0, uint32_t queued = 0) {
    wal_ps_sta_rx rx{};
    rx.fc = fc;
    rx.qos = qos;
    rx.retry = retry;
    rx.peer_queued = queued;
    rx.now_ms = now;
    return wal_ps_sta_rx_filter(rec, &rx);
  }
  uint32_t Desc(uint16_t fc, uint16_t qos = 0, uint32_t* mode = nullptr) {
    wal_ps_sta_desc d{};
    d.fc = fc;
    d.qos = qos;
    uint32_t m = 0;
    return wal_ps_sta_tdls_rx_filter(rec, &d, mode ? mode : &m);
  }
  wal_vdev vdev{};
  pool_ctxt* pool = nullptr;
  wal_ps_sta_record* rec = nullptr;
};

TEST_F(PsStaRecord, TwtPeriodEndsOnTheLastFrameOnly) {
  struct row {
    const char* what;
    uint16_t fc, qos;
    uint32_t retry, queued, ends;
  };
  const row rows[] = {
      {"data without more data", kData, 0, 0, 0, 1},
      {"data with more data", kData | kMoreData, 0, 0, 0, 0},
      {"a retried last frame", kData, 0, 1, 0, 0},
      {"last frame, frames still queued", kData, 0, 0, 1, 0},
      {"QoS data with EOSP", kQosData, kEosp, 0, 0, 1},
      {"QoS data without EOSP", kQosData, 0, 0, 0, 0},
      {"a beacon", kBeacon, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    wal_ps_sta_set_twt_sp(&vdev, 1);
    EXPECT_EQ(r.ends ? WAL_PS_STA_RX_TWT_END : WAL_PS_STA_RX_DROP, Rx(r.fc, r.qos, 0, r.retry, r.queued)) << r.what;
    EXPECT_EQ(!r.ends, (rec->flags & WAL_PS_STA_F_TWT_SP) != 0) << r.what;
    wal_ps_sta_set_twt_sp(&vdev, 0);
  }
}

TEST_F(PsStaRecord, TwtMoreDataHistoryKeepsThreePeriods) {
  const uint16_t last_fc[] = {kData | kMoreData, kData, kData | kMoreData, kData | kMoreData};
  const uint32_t history[] = {1, 2, 5, 3};
  for (int i = 0; i < 4; ++i) {
    wal_ps_sta_set_twt_sp(&vdev, 1);
    Rx(last_fc[i]);
    wal_ps_sta_set_twt_sp(&vdev, 0);
    EXPECT_EQ(history[i], rec->reserved[0] & 7) << "period " << i;
  }
}

TEST_F(PsStaRecord, DozingCopiesOneFrameAfterALongGap) {
  wal_ps_sta_set_doze(&vdev, 1, 1000);
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kData, 0, 1100)) << "100 ms is not more than 100 ms";
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kData, 0, 1101));
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kData, 0, 1150)) << "the second frame after the gap stays down";
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kBeacon, 0, 1200));
  EXPECT_EQ(3u, rec->dl_count);
  // A new doze starts its own gap.
  wal_ps_sta_set_doze(&vdev, 0, 0);
  wal_ps_sta_set_doze(&vdev, 1, 2000);
  EXPECT_EQ(0u, rec->dl_count);
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kData, 0, 2150));
}

TEST_F(PsStaRecord, AwakeFramesOfDeliveryEnabledTidsStayDown) {
  // Voice (TIDs 6, 7) delivery-enabled.
  wal_ps_sta_set_uapsd_masks(&vdev, 0xc0, 0xc0);
  EXPECT_EQ(1u, wal_ps_sta_has_uapsd(&vdev));
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kQosData, 6));
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kQosNull, 7));
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kQosData, 6 | kEosp)) << "the end of the period goes up";
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kQosData, 0));
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kData));
  // Every TID delivery-enabled: plain data and nulls stay down too.
  wal_ps_sta_set_uapsd_masks(&vdev, 0, 0xff);
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kData));
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kNull));
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kBeacon));
  // In power save only the first frame after a wake goes up.
  wal_ps_sta_set_uapsd_masks(&vdev, 0, 0);
  EXPECT_EQ(0u, wal_ps_sta_has_uapsd(&vdev));
  wal_ps_sta_set_ps(&vdev, 1);
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kData));
  EXPECT_EQ(WAL_PS_STA_RX_DROP, Rx(kData));
  wal_ps_sta_set_ps(&vdev, 1);
  EXPECT_EQ(WAL_PS_STA_RX_COPY, Rx(kData));
}

TEST_F(PsStaRecord, TdlsPeerPowerChangesAreReportedOnce) {
  uint32_t mode = 0;
  wal_ps_sta_set_filter_mode(&vdev, WAL_PS_STA_MODE_AWAKE);
  EXPECT_EQ(0u, Desc(kData | kPm));
  EXPECT_EQ(1u, Desc(kData, 0, &mode));
  EXPECT_EQ(1u, mode);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0u, Desc(kData)) << "frame " << i;
  wal_ps_sta_set_filter_mode(&vdev, WAL_PS_STA_MODE_SLEEP);
  EXPECT_EQ(0u, Desc(kData));
  EXPECT_EQ(1u, Desc(kQosData | kPm, 0, &mode));
  EXPECT_EQ(2u, mode);
  EXPECT_EQ(0u, Desc(kQosData | kPm));
}

TEST_F(PsStaRecord, WithoutAModeTriggerFramesAreReported) {
  wal_ps_sta_set_filter_mode(&vdev, WAL_PS_STA_MODE_NONE);
  wal_ps_sta_set_uapsd_masks(&vdev, 0x01, 0);  // TID 0 trigger-enabled
  EXPECT_EQ(1u, Desc(kPsPoll));
  EXPECT_EQ(1u, Desc(kQosNull, 0));
  EXPECT_EQ(0u, Desc(kQosNull, 5));
  EXPECT_EQ(1u, Desc(kQosData, 0));
  wal_ps_sta_set_data_hint(&vdev, 1);
  EXPECT_EQ(0u, Desc(kQosData, 0)) << "the data hint stops QoS data";
  EXPECT_EQ(0u, Desc(kData)) << "U-APSD masks set";
  wal_ps_sta_set_data_hint(&vdev, 0);
  wal_ps_sta_set_uapsd_masks(&vdev, 0, 0);
  EXPECT_EQ(0u, Desc(kData));
  wal_ps_sta_set_kpower(&vdev, 1);
  EXPECT_EQ(1u, Desc(kData)) << "kpower step mode alone";
  EXPECT_EQ(1u, Desc(kQosNull, 5)) << "kpower takes any TID";
}

}  // namespace
