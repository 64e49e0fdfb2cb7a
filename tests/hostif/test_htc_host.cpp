// Host end of HTC (host/htc) against frames a test writes: what a host
// driver refuses or flags in what the target sends, and what it keeps to
// when it sends.
#include <gtest/gtest.h>

#include <deque>

#include "host/htc/htc_host.h"

namespace {

using host::htc::Bytes;
using host::htc::HtcHost;

Bytes le16(uint16_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A target frame: header (trailer length and sequence number included) and payload.
Bytes target_frame(uint8_t ep, uint8_t seq, const Bytes& payload, const Bytes& trailer = {}) {
  Bytes f = {ep, (uint8_t)(trailer.empty() ? 0 : 2)};
  Bytes len = le16((uint16_t)(payload.size() + trailer.size()));
  f.insert(f.end(), len.begin(), len.end());
  f.insert(f.end(), {(uint8_t)trailer.size(), seq, 0, 0});
  f.insert(f.end(), payload.begin(), payload.end());
  f.insert(f.end(), trailer.begin(), trailer.end());
  return f;
}
Bytes credits(std::initializer_list<std::pair<uint8_t, uint8_t>> entries) {
  Bytes t = {1, (uint8_t)(4 * entries.size()), 0, 0};
  for (auto [ep, n] : entries) t.insert(t.end(), {ep, n, 0, 0});
  return t;
}
Bytes ready(uint16_t credit_size) {
  return cat({le16(1), le16(8), le16(credit_size), {22, 0, 1, 0, 0, 0}});
}
Bytes connect_rsp(uint16_t service, uint8_t status, uint8_t ep, uint16_t max_msg) {
  return cat({le16(3), le16(service), {status, ep}, le16(max_msg), {0, 0, 0, 0}});
}

// The target as a script: each host frame on pipe 0 is answered by the next
// frame queued for it, on pipe 2.
class HtcHostTest : public ::testing::Test {
 protected:
  HtcHost host{[this](uint32_t pipe, const Bytes& f) {
                 sent.push_back({pipe, f});
                 return true;
               },
               [this] {
                 while (!replies.empty()) {
                   Bytes r = replies.front();
                   replies.pop_front();
                   host.on_frame(2, r.data(), r.size());
                 }
               }};
  std::vector<std::pair<uint32_t, Bytes>> sent;
  std::deque<Bytes> replies;
  uint8_t seq = 0;

  void SetUp() override {
    host.set_tx_pipe(0x0001, 0);
    host.set_tx_pipe(0x100, 3);
    replies.push_back(target_frame(0, seq++, ready(256)));
    ASSERT_TRUE(host.wait_ready());
  }
  void reply(const Bytes& payload, const Bytes& trailer = {}) { replies.push_back(target_frame(0, seq++, payload, trailer)); }
};

TEST_F(HtcHostTest, AConnectResponseForAnotherServiceIsRefused) {
  reply(connect_rsp(0x101, 0, 1, 100));
  EXPECT_FALSE(host.connect(0x100, 2 << 8).has_value());
  EXPECT_EQ(0xff, host.endpoint_of(0x100));
  ASSERT_EQ(1u, host.errors.size());
  reply(connect_rsp(0x100, 0, 1, 100));
  auto r = host.connect(0x100, 2 << 8);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(1, host.endpoint_of(0x100));
}

TEST_F(HtcHostTest, CreditsCountOnlyForConnectedEndpoints) {
  reply(connect_rsp(0x100, 0, 1, 100));
  ASSERT_TRUE(host.connect(0x100, 0));
  ASSERT_TRUE(host.setup_complete());
  reply({}, credits({{1, 3}, {5, 2}, {0, 1}}));  // a credit report
  host.pump();
  EXPECT_EQ(3, host.credits(1));
  EXPECT_EQ(0, host.credits(5));
  EXPECT_EQ(1, host.credits(0));
  ASSERT_EQ(1u, host.errors.size());
  EXPECT_NE(std::string::npos, host.errors[0].find("endpoint 5"));
}

TEST_F(HtcHostTest, SequenceNumbersFollowOnPerPipe) {
  reply(connect_rsp(0x100, 0, 1, 100));
  ASSERT_TRUE(host.connect(0x100, 0));
  EXPECT_TRUE(host.errors.empty());
  // A gap on pipe 2 (seq 2 missing), then a number above 63.
  Bytes gap = target_frame(1, (uint8_t)(seq + 1), {7});
  host.on_frame(2, gap.data(), gap.size());
  Bytes big = target_frame(1, 64, {7});
  host.on_frame(1, big.data(), big.size());
  ASSERT_EQ(2u, host.errors.size());
  // Pipe 2 declared as sharing its class counter: gaps are fine there.
  host.set_seq_shared(2);
  Bytes later = target_frame(1, 40, {7});
  host.on_frame(2, later.data(), later.size());
  EXPECT_EQ(2u, host.errors.size());
  EXPECT_EQ(3u, host.received(1).size());
}

TEST_F(HtcHostTest, SendsKeepToTheLargestMessageAndTheCreditSize) {
  reply(connect_rsp(0x100, 0, 1, 300));
  ASSERT_TRUE(host.connect(0x100, 8 << 8));
  ASSERT_TRUE(host.setup_complete(false));
  sent.clear();
  EXPECT_TRUE(host.send(1, Bytes(248)));   // 256-byte frame: the credit size
  EXPECT_FALSE(host.send(1, Bytes(249)));  // below the largest message, above the credit size
  EXPECT_FALSE(host.send(1, Bytes(301)));
  EXPECT_EQ(1u, sent.size());
}

}  // namespace
