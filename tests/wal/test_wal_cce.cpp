// Classification rules of a vdev: items turned into entry words (the ARP
// offload's rule), slot reuse on a re-add, entries shared between rules,
// six-byte items, the refusals (rule id 16, a 17th rule, entries beyond
// slot 31) that leave nothing behind, the vdev down, and the writing of the
// rules into the MAC at sleep preparation for an up station only, once.
#include <vector>

#include "hw/sim_hw.h"
#include "wal/core/wal_cce.h"
#include "wal/core/wal_modules.h"
#include "whal/whal_main.h"
#include "whal/whal_pause.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

wal_cce_item item(uint32_t type, uint32_t sub, uint32_t kind, uint32_t off, std::initializer_list<uint8_t> data,
                  uint32_t mask = 0) {
  wal_cce_item it{};
  it.type = type;
  it.sub_kind = sub;
  it.kind = kind;
  it.offset = off;
  uint32_t i = 0;
  for (uint8_t b : data) it.data[i++] = b;
  it.mask = mask;
  return it;
}
// The ARP offload's rule: the ethertype, then one IPv4 address.
const wal_cce_item kArp[] = {item(3, 1, 2, 6, {0x08, 0x06}), item(2, 3, 4, 24, {192, 168, 1, 5}, 0xff)};

class WalCce : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    sta_ = vdev(0, WAL_VDEV_TYPE_STA);
    ASSERT_NE(nullptr, sta_);
    ASSERT_NE(nullptr, sta_->cce_rules);
  }
  wal_vdev* vdev(uint32_t id, uint32_t type) {
    wal_vdev* v = nullptr;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 2, (uint8_t)id};
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_vdev_attach(table_[0], &v, mac, type, id, 0, 0); }));
    EXPECT_TRUE(sim::wait_idle());
    return v;
  }
  uint32_t add(uint32_t id, const wal_cce_item* items, uint32_t n, uint32_t action = 0, wal_vdev* v = nullptr) {
    const wal_cce_rule_req req = {0, id, n, action, items};
    return wal_cce_add_rule(v ? v : sta_, &req);
  }
  wal_cce_vdev_rules& rules() { return *sta_->cce_rules; }
  const wal_cce_rule* rule(uint32_t id) {
    for (const wal_cce_rule* r = rules().rule_head; r; r = r->next)
      if (r->rule_id == id) return r;
    return nullptr;
  }
  const wal_cce_entry* entry(uint32_t slot) {
    for (const wal_cce_entry* e = rules().entry_head; e; e = e->next)
      if (e->slot == slot) return e;
    return nullptr;
  }
  uint32_t reg(uint32_t off) { return sim::hw::peek(sim::hw::win(table_[0]->mac_ctx->mac_regs + off)); }
  void set_reg(uint32_t off, uint32_t v) { sim::hw::poke(sim::hw::win(table_[0]->mac_ctx->mac_regs + off), v); }
  wal_vdev* sta_ = nullptr;
};

TEST_F(WalCce, ArpRuleBecomesTwoEntries) {
  table_[0]->cce_dirty = 0;
  ASSERT_EQ(WAL_CCE_OK, add(4, kArp, 2, 0));
  const wal_cce_rule* r = rule(4);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0x3u, r->entry_mask);
  EXPECT_EQ(0xffff0608u, entry(0)->word_a);
  EXPECT_EQ(0x3002u, entry(0)->word_b) << "mode 2, selector 6";
  EXPECT_EQ(0x05ffa8c0u, entry(1)->word_a) << "value | mask << 16, or'ed unmasked";
  EXPECT_EQ(0x50c4u, entry(1)->word_b) << "mode 0, flag 1 from sub-kind 3, offset 24, selector 10";
  EXPECT_EQ(WAL_CCE_DIRTY, table_[0]->cce_dirty);
  // Re-adding the id replaces the rule in the same slots.
  ASSERT_EQ(WAL_CCE_OK, add(4, kArp, 2, 0));
  EXPECT_EQ(1u, rules().rule_count);
  EXPECT_EQ(0x3u, rules().used_slots);
  // Removing a rule that does not exist changes nothing.
  table_[0]->cce_dirty = 0;
  EXPECT_EQ(WAL_CCE_REFUSED, wal_cce_remove_rule(sta_, 9));
  EXPECT_EQ(0u, table_[0]->cce_dirty);
  EXPECT_EQ(2u, rules().entry_count);
}

// Each item type and kind translates as its row of the translation table;
// the rows that carry values over take them from a type-6 item before them
// (mode 2, selector 15, its offset 9, mask 0xffff). Word B packs mode, flag
// (0 here), offset << 3 and selector << 11; word A's mask sits at bit 16
// (bit 24 for selector 7).
TEST_F(WalCce, EachItemTypeTranslatesAsItsRow) {
  const wal_cce_item primer = item(6, 1, 1, 9, {0x11});
  const struct {
    wal_cce_item it;
    uint32_t mode, selector, offset, mask;
  } rows[] = {
      {item(1, 1, 0, 33, {0x21}, 0x5a), 3, 7, 0, 7},       {item(2, 1, 0, 33, {0x21}, 0x5a), 0, 10, 33, 0x5a},
      {item(3, 1, 0, 33, {0x21}, 0x5a), 2, 6, 0, 0xffff},   {item(4, 1, 3, 33, {0x21}, 0x5a), 3, 20, 0, 7},
      {item(5, 1, 2, 33, {0x21}, 0x5a), 2, 12, 33, 0xffff}, {item(4, 1, 1, 6, {0x21}, 0x5a), 2, 20, 0, 255},
      {item(5, 1, 1, 7, {0x21}, 0x5a), 2, 15, 0, 255},      {item(4, 1, 0, 33, {0x21}, 0x5a), 2, 15, 9, 0x5a},
      {item(6, 1, 0, 33, {0x21}, 0x5a), 2, 15, 33, 0xffff}, {item(8, 1, 4, 33, {0x21}, 0x5a), 0, 13, 33, 0x5a},
      {item(8, 1, 3, 33, {0x21}, 0x5a), 3, 13, 20, 7},      {item(8, 1, 1, 33, {0x21}, 0x5a), 2, 13, 0, 255},
      {item(8, 1, 2, 33, {0x21}, 0x5a), 3, 13, 20, 0x5a},
  };
  uint32_t id = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.it.type << " kind " << r.it.kind << " offset " << r.it.offset);
    const wal_cce_item items[] = {primer, r.it};
    ASSERT_EQ(WAL_CCE_OK, add(id, items, 2));
    const wal_cce_entry* e = entry(1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(r.mode | r.offset << 3 | r.selector << 11, e->word_b);
    EXPECT_EQ(0x21u | r.mask << (r.selector == 7 ? 24 : 16), e->word_a);
    ASSERT_EQ(WAL_CCE_OK, wal_cce_remove_rule(sta_, id));
    id = (id + 1) % 16;
  }
}

// An entry equal to one of another rule shares its slot, which stays while
// either rule exists; an item of kind 5 or more takes two slots.
TEST_F(WalCce, SharedEntriesAndSixByteItems) {
  ASSERT_EQ(WAL_CCE_OK, add(1, kArp, 2));
  const wal_cce_item second[] = {kArp[0], item(8, 1, 5, 0, {1, 2, 3, 4, 5, 6})};
  ASSERT_EQ(WAL_CCE_OK, add(2, second, 2));
  EXPECT_EQ(0x1u | 0xcu, rule(2)->entry_mask) << "slot 0 shared, the six bytes in slots 2 and 3";
  EXPECT_EQ(0x030201u, entry(2)->word_a);
  EXPECT_EQ(0x060504u, entry(3)->word_a);
  EXPECT_EQ(3u, (entry(3)->word_b >> 3) & 0xff) << "the second half at offset 3";
  EXPECT_EQ(4u, rules().entry_count);
  ASSERT_EQ(WAL_CCE_OK, wal_cce_remove_rule(sta_, 1));
  EXPECT_EQ(0xdu, rules().used_slots) << "slot 0 stays for rule 2, slot 1 goes";
  ASSERT_EQ(WAL_CCE_OK, wal_cce_remove_rule(sta_, 2));
  EXPECT_EQ(0u, rules().used_slots);
  EXPECT_EQ(0u, rules().entry_count);
  EXPECT_EQ(nullptr, rules().entry_head);
}

// Refusals leave the context as it was: rule id 16, a 17th rule, and a rule
// whose entries would reach slot 32 (the match word covers slots 0 to 31).
TEST_F(WalCce, RefusalsLeaveNothingBehind) {
  std::vector<wal_cce_item> items;
  for (uint8_t i = 0; i < 30; ++i) items.push_back(item(6, 1, 1, i, {i, 0x40}));
  EXPECT_EQ(WAL_CCE_REFUSED, add(16, items.data(), 1));
  ASSERT_EQ(WAL_CCE_OK, add(0, items.data(), 30));
  EXPECT_EQ(0x3fffffffu, rules().used_slots);
  const wal_cce_item three[] = {item(6, 1, 1, 40, {1, 1}), item(6, 1, 1, 41, {2, 2}), item(6, 1, 1, 42, {3, 3})};
  EXPECT_EQ(WAL_CCE_REFUSED, add(1, three, 3));
  EXPECT_EQ(0x3fffffffu, rules().used_slots) << "the two entries it took went back";
  EXPECT_EQ(30u, rules().entry_count);
  EXPECT_EQ(nullptr, rule(1));
  ASSERT_EQ(WAL_CCE_OK, add(1, three, 2));
  EXPECT_EQ(0xc0000000ull, rule(1)->entry_mask);
  // Sixteen rules at most.
  // Ids 0 to 15 with their replacement keep a vdev at 16 rules at most.
  for (uint32_t id = 2; id < 16; ++id) ASSERT_EQ(WAL_CCE_OK, add(id, three, 1));
  EXPECT_EQ(16u, rules().rule_count);
  wal_cce_free_vdev_rules(sta_);
  for (uint32_t id = 0; id < 16; ++id) ASSERT_EQ(WAL_CCE_OK, add(id, &items[id], 1));
  const wal_cce_vdev_rules before = rules();
  EXPECT_EQ(WAL_CCE_REFUSED, add(16, &items[20], 1));
  const wal_cce_item extra = item(6, 1, 1, 50, {9, 9});
  const wal_cce_rule_req req = {0, 3, 1, 0, &extra};
  EXPECT_EQ(WAL_CCE_OK, wal_cce_add_rule(sta_, &req)) << "a replaced id is no 17th rule";
  EXPECT_EQ(before.rule_count, rules().rule_count);
}

// The rules reach the MAC at sleep preparation, for an up station, once
// per change; a station's vdev down frees them unless it keeps them.
TEST_F(WalCce, WrittenAtSleepPreparationForAnUpStationOnce) {
  wal_vdev* ap = vdev(1, WAL_VDEV_TYPE_AP);
  ap->flags |= WAL_VDEV_F_UP;
  ASSERT_EQ(WAL_CCE_OK, add(2, kArp, 2, 0, ap));
  ASSERT_EQ(WAL_CCE_OK, add(4, kArp, 2, 1));
  EXPECT_EQ(WAL_CCE_DIRTY, table_[0]->cce_dirty);
  wal_cce_pdev_sleep_prep(table_[0]);
  EXPECT_EQ(WAL_CCE_DIRTY, table_[0]->cce_dirty) << "no up station";
  EXPECT_EQ(0u, reg(WHAL_CCE_RULE_ENABLE));
  sta_->flags |= WAL_VDEV_F_UP;
  wal_cce_pdev_sleep_prep(table_[0]);
  EXPECT_EQ(0u, table_[0]->cce_dirty);
  EXPECT_EQ(1u << 4, reg(WHAL_CCE_RULE_ENABLE));
  EXPECT_EQ(0x3u, reg(WHAL_CCE_RULE_TABLE + 12 * 4));
  EXPECT_EQ(entry(1)->word_a, reg(WHAL_CCE_ENTRY_TABLE + 8));
  EXPECT_EQ(entry(1)->word_b, reg(WHAL_CCE_ENTRY_TABLE + 12));
  set_reg(WHAL_CCE_RULE_TABLE + 12 * 4, 0);
  wal_cce_pdev_sleep_prep(table_[0]);
  EXPECT_EQ(0u, reg(WHAL_CCE_RULE_TABLE + 12 * 4)) << "no change since: nothing written";

  sta_->cce_keep_rules = 1;
  wal_cce_vdev_down(sta_, table_[0]);
  EXPECT_EQ(1u, rules().rule_count);
  EXPECT_EQ(WAL_CCE_DIRTY, table_[0]->cce_dirty);
  sta_->cce_keep_rules = 0;
  wal_cce_vdev_down(sta_, table_[0]);
  EXPECT_EQ(0u, rules().rule_count);
  EXPECT_EQ(0u, rules().used_slots);
}

}  // namespace
