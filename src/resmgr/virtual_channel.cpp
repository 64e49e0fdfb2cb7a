// Resource-manager links and the virtual channels they share.
//
// A link is opened on its owner's channel record. The link joins the
// virtual channel of that channel on the MAC that serves it, or makes one;
// a home link (one without a not-home attribute) makes its virtual channel
// a home channel of the MAC and registers the channel in the PHY's
// link-channel table (a parked link defers the registration until its park
// is lifted). The MAC's home-channel count sets the default quotas: one
// home channel gets 100 %, two get 50 % each. A virtual channel is freed
// with its last link; its home state goes with its last home link.
#include "resmgr/virtual_channel.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

CMNOS_ASSERT_FILE("virtual_channel");

namespace {
constexpr uint32_t QUOTA_ONE_HOME = 100;
constexpr uint32_t QUOTA_TWO_HOMES = 50;
constexpr uint8_t VCM_F_CLOCK_VOTE = 0x1;
constexpr uint32_t WDCVS_CLIENT_TWO_HOMES = 6;
constexpr uint16_t LINK_NUM_NONE = 0;
// The lines the assert reasons report, named by the check.
enum : uint32_t {
  // These numbers go into the assert report in place of __LINE__, so the reported line stays the
  // same when code above the check is added or removed.
  LINE_UPDATE_NO_LINK = 224,       // a link update without its link or its attributes
  LINE_UPDATE_NO_VC = 230,         // the updated link belongs to no virtual channel
  LINE_UPDATE_NO_INSTANCE = 245,   // the link's virtual channel has no manager instance
  LINE_HOME_CHANS_OVERFLOW = 621,  // more home channels on a MAC than it may hold
};

// A missing record counts as not wide. The answer follows the record's present phy_mode, so a link
// stores it once in counted_wide when it joins instead of asking again when it leaves.
bool is_wide(const resmgr_chan_rec* r) {
  return r && (r->phy_mode == RESMGR_PHY_MODE_WIDE_A || r->phy_mode == RESMGR_PHY_MODE_WIDE_B);
}
// The PHY's link-channel table keeps a channel by its band centre.
uint32_t phy_chan(const wlan_virtual_chan* vc) { return vc->chan.band_center ? vc->chan.band_center : vc->chan.chan; }
bool not_home(const resmgr_link* l) { return (l->flags & RESMGR_LINK_F_NOT_HOME) != 0; }

// Gives null when there is no manager, when the channel maps to a MAC id out of range, and when
// the MAC got no instance at init. Callers either assert on null or treat it as no match.
resmgr_vcm_instance* instance_for_chan(resmgr_ctxt* resmgr, uint32_t chan) {
  if (!resmgr || !resmgr->vcm) return nullptr;
  const uint32_t m = resmgr_dbsmgr_chan_to_mac_id(resmgr, chan);
  return m < RESMGR_NUM_MACS ? resmgr->vcm->instance[m] : nullptr;
}
// The record that names the virtual channel: its id_link's when it has wide links.
const resmgr_chan_rec* key_of(const wlan_virtual_chan* vc) {
  // While wide links exist, id_link must point to one of them with a live record; the attach and
  // detach code keeps that true. The record is the link owner's, so a change the owner makes to it
  // shows up in the next lookup.
  if (vc->wide_links) {
    if (!vc->id_link || !vc->id_link->chan) cmnos_assert("virtual_channel", "wlan_virtual_chan_find_chan_for_link", __LINE__);
    return vc->id_link->chan;
  }
  return &vc->chan;
}

// Covers the not-home virtual channels of the MAC as well as the home ones.
void set_quota_all(resmgr_vcm_instance* inst, uint32_t quota) {
  for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next) vc->quota = quota;
}
// The MAC's home-channel count moved by `delta`; the default quotas follow.
void home_count_change(resmgr_vcm_instance* inst, int delta, uint32_t chan) {
  // Computed as int so that a drop below zero is caught as -1 and not wrapped to 255 in the 8-bit
  // count.
  const int n = (int)inst->home_count + delta;
  if (n > (int)RESMGR_MAX_HOME_CHANS || n < 0) cmnos_assert("virtual_channel", "home_count_change", __LINE__);
  inst->home_count = (uint8_t)n;
  WLAN_MSG(MSG_LEGACY_MED, "vcm: MAC %u home channels %u", inst->mac_id, inst->home_count);
  // Worked example: a second home channel takes the count from 1 to 2, every virtual channel of
  // the MAC goes from 100 to 50 and the vote is taken. When one of the two goes, the count is back
  // at 1, the quotas return to 100 and the vote is released.
  if (n == 1) {
    set_quota_all(inst, QUOTA_ONE_HOME);
    // The flag remembers whether this MAC holds the vote, so acquire and release stay paired even
    // though the count also reaches 1 from below, when no vote was taken.
    if (inst->flags & VCM_F_CLOCK_VOTE) wal_wdcvs_client_release(inst->mac, WDCVS_CLIENT_TWO_HOMES);
    inst->flags &= (uint8_t)~VCM_F_CLOCK_VOTE;
  } else if (n == 2) {
    set_quota_all(inst, QUOTA_TWO_HOMES);
    // Two home channels keep the clock and voltage up.
    if (!(inst->flags & VCM_F_CLOCK_VOTE)) wal_wdcvs_client_acquire(inst->mac, WDCVS_CLIENT_TWO_HOMES);
    inst->flags |= VCM_F_CLOCK_VOTE;
  } else {
    // With no home channel left there is no default share, so whatever virtual channels remain get
    // quota 0.
    set_quota_all(inst, 0);
  }
  resmgr_ctxt* rm = inst->resmgr;
  // The new quotas are already stored when the channel manager is told and the dynamic scheduler
  // is started, so both find the updated values.
  resmgr_ocm_mark_quota_changed(rm->ocm, chan);
  resmgr_dyn_sch_ctxt* dyn =
      static_cast<resmgr_dyn_sch_ctxt*>(resmgr_get_mac_instance(rm, inst->mac, RESMGR_INST_DYN_SCH));
  if (!dyn) cmnos_assert("virtual_channel", "resmgr_dyn_sch_indicate_home_ch_update", __LINE__);
  start_dyn_sch_if_needed(dyn);
}

// The virtual channel is the callback argument of both timers, so they must be stopped before its
// record goes back to the pool; release_home does that.
void timers_init(wlan_virtual_chan* vc) {
  cmnos_timer_setfn(&vc->cts2s_timer, cts2s_timer_hdlr, vc);
  cmnos_timer_setfn(&vc->cfend_timer, cfend_timer_hdlr, vc);
}
void timer_stop(cmnos_timer* t) {
  // A virtual channel that never became home still has the timers zeroed at creation, with the
  // PREPARED flag clear, so they are left alone. A prepared timer that is not armed is not
  // disarmed either.
  if ((t->flags & CMNOS_TIMER_FLAG_PREPARED) && t->next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(t);
}

// Runs for the first home link of a virtual channel, before that link is attached. The SMPS and
// beacon-receive pools come from that link's attributes; those of later home links are not looked
// at. release_home undoes all of this and has to be kept in step with it.
void make_home(resmgr_vcm_instance* inst, wlan_virtual_chan* vc, const resmgr_link_attrs* a) {
  if (inst->home_count >= RESMGR_MAX_HOME_CHANS)
    cmnos_assert("virtual_channel", "wlan_virtual_chan_find_chan_for_link", __LINE__);
  if (a->attr & RESMGR_LINK_ATTR_PARK) {
    // HOME_DEFERRED records that the PHY table has no entry for this channel yet.
    // resmgr_update_link adds it when the park is lifted, and release_home and move_vc skip the
    // table while the flag is set.
    vc->flags |= WLAN_VC_F_HOME | WLAN_VC_F_HOME_DEFERRED;
  } else {
    vc->flags |= WLAN_VC_F_HOME | WLAN_VC_F_NEW;
    wal_pdev_phy_update_link_chan(inst->mac, phy_chan(vc), 1);
  }
  timers_init(vc);
  // The two pools fail differently: an empty SMPS pool asserts in
  // wlan_virtual_chan_set_smps_handle, while an empty beacon-receive pool is logged and the
  // channel goes on with bcn_rx null.
  if (a->smps_pool) {
    wlan_virtual_chan_set_smps_handle(vc, a->smps_pool);
    wlan_resmgr_smps_vc_init(vc->smps, vc);
  }
  if (a->bcn_rx_pool) {
    vc->bcn_rx = _pool_alloc(static_cast<pool_ctxt*>(a->bcn_rx_pool));
    if (vc->bcn_rx) {
      vc->bcn_rx_pool = a->bcn_rx_pool;
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "vc: %u MHz: no beacon-receive record left", vc->chan.chan);
    }
  }
  // Comes last, when the virtual channel is already in the MAC's list and marked home, so the
  // quota pass reaches it too.
  home_count_change(inst, 1, vc->chan.chan);
}
// Does not touch the home count. The caller follows with flush_timers and home_count_change(-1).
void release_home(resmgr_vcm_instance* inst, wlan_virtual_chan* vc) {
  vc->flags &= (uint16_t)~WLAN_VC_F_HOME;
  // A deferred channel was never entered in the PHY table, so just the flag is dropped; removing
  // an entry here would have no matching add.
  if (vc->flags & WLAN_VC_F_HOME_DEFERRED)
    vc->flags &= (uint16_t)~WLAN_VC_F_HOME_DEFERRED;
  else
    wal_pdev_phy_update_link_chan(inst->mac, phy_chan(vc), 0);
  // Stopping a timer leaves its waiter's callback in place, which lets flush_timers report to the
  // waiter afterwards.
  timer_stop(&vc->cts2s_timer);
  timer_stop(&vc->cfend_timer);
  if (vc->bcn_rx && vc->bcn_rx_pool) _pool_free(static_cast<pool_ctxt*>(vc->bcn_rx_pool), vc->bcn_rx);
  if (vc->smps && vc->smps_pool) {
    wlan_resmgr_smps_vc_release(vc->smps);
    _pool_free(static_cast<pool_ctxt*>(vc->smps_pool), vc->smps);
  }
  // Handles and pools are cleared together because the virtual channel can live on with not-home
  // links and become home again, when make_home fills them anew.
  vc->bcn_rx = vc->bcn_rx_pool = nullptr;
  vc->smps = vc->smps_pool = nullptr;
}
// Reports what a pending CTS-to-self or CF-End was waiting for.
void flush_timers(wlan_virtual_chan* vc) {
  // The handlers are called directly, as if the timers had fired. Each returns at once when nobody
  // waits, so this also suits a virtual channel that was never home.
  cts2s_timer_hdlr(&vc->cts2s_timer, vc);
  cfend_timer_hdlr(&vc->cfend_timer, vc);
}

uint32_t flags_from_attrs(uint32_t attr) {
  uint32_t f = 0;
  if (attr & RESMGR_LINK_ATTR_PAUSED) f |= RESMGR_LINK_F_PAUSED;
  if (attr & RESMGR_LINK_ATTR_CTS2S) f |= RESMGR_LINK_F_CTS2S;
  if (attr & RESMGR_LINK_ATTR_NOT_HOME_A) f |= RESMGR_LINK_F_NOT_HOME_A;
  if (attr & RESMGR_LINK_ATTR_SMPS_DTIM) f |= RESMGR_LINK_F_SMPS_DTIM;
  if (attr & RESMGR_LINK_ATTR_NOT_HOME_B) f |= RESMGR_LINK_F_NOT_HOME_B;
  if (attr & RESMGR_LINK_ATTR_NOT_HOME_C) f |= RESMGR_LINK_F_NOT_HOME_C;
  // Must follow the three not-home tests, since it reads their result: a link with both PARK and a
  // not-home attribute gets no PARKED flag.
  if ((attr & RESMGR_LINK_ATTR_PARK) && !(f & RESMGR_LINK_F_NOT_HOME)) f |= RESMGR_LINK_F_PARKED;
  return f;
}
}  // namespace

// ---- the manager ---------------------------------------------------------------------------

resmgr_vcm_ctxt* resmgr_vcm_init(wlan_dev* dev, uint32_t max_vdevs, resmgr_ctxt* resmgr) {
  if (dev->mac_count > RESMGR_NUM_MACS) cmnos_assert("virtual_channel", "resmgr_vcm_init", __LINE__);
  resmgr_vcm_ctxt* vcm =
      static_cast<resmgr_vcm_ctxt*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_vcm_ctxt)));
  if (!vcm) return nullptr;
  memset(vcm, 0, sizeof *vcm);
  vcm->resmgr = resmgr;
  // The link pool is sized by the vdev count plus a fixed extra. resmgr_create_link asserts when
  // it runs dry, so this size is a hard limit on open links.
  vcm->link_pool = pool_init_proxy_base_no_assert(sizeof(resmgr_link), max_vdevs + RESMGR_VCM_EXTRA_LINKS, 0);
  vcm->vc_pool = pool_init_proxy_base_no_assert(sizeof(wlan_virtual_chan), (uint32_t)RESMGR_VCM_VCS_PER_MAC * RESMGR_NUM_MACS, 0);
  if (!vcm->link_pool || !vcm->vc_pool) return nullptr;
  // Slots at or above mac_count stay null from the memset, which instance_for_chan passes on as no
  // instance.
  for (uint32_t m = 0; m < dev->mac_count; ++m) {
    resmgr_vcm_instance* inst =
        static_cast<resmgr_vcm_instance*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_vcm_instance)));
    if (!inst) return nullptr;
    memset(inst, 0, sizeof *inst);
    // An empty list's tail points at its own head. Appending writes through vc_tail without
    // testing for an empty list, so this must be set before the first virtual channel is made.
    inst->vc_tail = &inst->vc_head;
    inst->resmgr = resmgr;
    inst->vcm = vcm;
    inst->mac = resmgr_mac_of(resmgr, m);
    inst->mac_id = (uint8_t)m;
    vcm->instance[m] = inst;
  }
  return vcm;
}

resmgr_link* resmgr_create_link(resmgr_ctxt* resmgr, uintptr_t owner, const resmgr_link_cbs* cbs, void* cb_arg,
                                const resmgr_link_attrs* attrs) {
  if (!resmgr || !resmgr->vcm || !attrs || !attrs->chan) cmnos_assert("virtual_channel", "resmgr_create_link", __LINE__);
  resmgr_link* l = static_cast<resmgr_link*>(_pool_alloc(resmgr->vcm->link_pool));
  if (!l) cmnos_assert("virtual_channel", "resmgr_create_link", __LINE__);
  resmgr_vcm_instance* inst = instance_for_chan(resmgr, attrs->chan->chan);
  if (!inst) cmnos_assert("virtual_channel", "resmgr_create_link", __LINE__);
  memset(l, 0, sizeof *l);
  // The link keeps a pointer to the owner's channel record, not a copy, so the record has to
  // outlive the link or be replaced through resmgr_update_link. The callbacks, by contrast, are
  // copied.
  l->chan = attrs->chan;
  l->latency = attrs->latency;
  l->owner = owner;
  if (cbs) l->cbs = *cbs;
  l->cb_arg = cb_arg;
  // The flags have to be final before wlan_virtual_chan_find_chan_for_link, which reads them to
  // decide whether the link makes its virtual channel home and how it is counted.
  l->flags = flags_from_attrs(attrs->attr);
  l->flags2 = attrs->status & 1u;
  l->leave_time = attrs->leave_time;
  l->chain_limit = attrs->chain_limit;
  wlan_virtual_chan_find_chan_for_link(inst, l, attrs);
  WLAN_MSG(MSG_LEGACY_MED, "resmgr: link on chan %u flags 0x%x", attrs->chan->chan, l->flags);
  resmgr_trace(RESMGR_TRACE_LINK_CREATE, inst->mac_id, attrs->chan->chan);
  return l;
}

void resmgr_delete_link(resmgr_ctxt* resmgr, resmgr_link* l) {
  if (!l || !resmgr) cmnos_assert("virtual_channel", "resmgr_delete_link", __LINE__);
  resmgr_vcm_instance* inst = l->vc ? l->vc->instance : nullptr;
  if (!inst) cmnos_assert("virtual_channel", "resmgr_delete_link", __LINE__);
  resmgr_trace(RESMGR_TRACE_LINK_DELETE, inst->mac_id, l->chan ? l->chan->chan : 0xffffffffu);
  // Detaches first, while l->vc and the link's flags are still valid. This may free the virtual
  // channel as well, so inst is taken beforehand and vc is not used afterwards.
  wlan_virtual_chan_free(inst, l);
  l->vc = nullptr;
  l->chan = nullptr;
  _pool_free(resmgr->vcm->link_pool, l);
}

// Fields are applied under update_mask, then the link's channel is looked up again. If it still
// resolves to the same virtual channel, only the parameters are arbitrated; otherwise the link is
// detached and attached elsewhere. The not-home flags are not changed here, which keeps
// not_home_links balanced between attach and detach.
void resmgr_update_link(resmgr_ctxt* resmgr, resmgr_link* l, const resmgr_link_attrs* a) {
  if (!l || !a) cmnos_assert("virtual_channel", "resmgr_update_link", LINE_UPDATE_NO_LINK);
  wlan_virtual_chan* vc = l->vc;
  if (!vc) cmnos_assert("virtual_channel", "resmgr_update_link", LINE_UPDATE_NO_VC);
  resmgr_vcm_instance* inst = vc->instance;
  if (!inst) cmnos_assert("virtual_channel", "resmgr_update_link", LINE_UPDATE_NO_INSTANCE);
  if (a->update_mask & RESMGR_LINK_UPD_PARK) {
    // An update that parks the link ends here: other mask bits and a new channel in the same call
    // are not applied.
    if (a->attr & RESMGR_LINK_ATTR_PARK) {
      l->flags |= RESMGR_LINK_F_PARKED;
      return;
    }
    l->flags &= ~RESMGR_LINK_F_PARKED;
    // Lifting the park does the registration that make_home put off. Clearing the flag also makes
    // release_home and move_vc remove the entry later.
    if (vc->flags & WLAN_VC_F_HOME_DEFERRED) {
      vc->flags &= (uint16_t)~WLAN_VC_F_HOME_DEFERRED;
      wal_pdev_phy_update_link_chan(inst->mac, phy_chan(vc), 1);
      vc->flags |= WLAN_VC_F_NEW;
    }
  }
  if (a->chan) l->chan = a->chan;
  const uint32_t m = a->update_mask;
  // Copies one attribute bit into one link flag if the mask names it. With the mask bit set and
  // the attribute clear the flag is cleared; with the mask bit clear the flag keeps its value.
  auto put = [&](uint32_t mask, uint32_t attr_bit, uint32_t flag) {
    if (!(m & mask)) return;
    l->flags = (a->attr & attr_bit) ? (l->flags | flag) : (l->flags & ~flag);
  };
  put(RESMGR_LINK_UPD_CTS2S, RESMGR_LINK_ATTR_CTS2S, RESMGR_LINK_F_CTS2S);
  put(RESMGR_LINK_UPD_SMPS_DTIM, RESMGR_LINK_ATTR_SMPS_DTIM, RESMGR_LINK_F_SMPS_DTIM);
  if (m & RESMGR_LINK_UPD_LEAVE_TIME) l->leave_time = a->leave_time;
  if (m & RESMGR_LINK_UPD_LATENCY) l->latency = a->latency;
  put(RESMGR_LINK_UPD_CTS2S_B, RESMGR_LINK_ATTR_CTS2S_B, RESMGR_LINK_F_CTS2S_B);
  if (m & RESMGR_LINK_UPD_CHAIN_LIMIT) l->chain_limit = a->chain_limit;
  // Built from the link's record even when the update brings no new one, so a record the owner
  // changed in place is noticed here and can move the link.
  const resmgr_home_chan key = {l->chan->chan, l->chan->link_chan_num};
  if (wlan_virtual_chan_is_chan_matched(inst, &key) == vc) {
    wlan_virtual_chan_arbitrate_chan_params(inst, vc, (m & RESMGR_LINK_UPD_SMPS_DTIM) ? 1 : 0);
    return;
  }
  // Another channel: the link moves (possibly to the other MAC).
  wlan_virtual_chan_free(inst, l);
  // resmgr_link_set_param passes a null manager, so the instance's own is used. The old virtual
  // channel may be gone by now; inst is still valid because instances are not freed with their
  // channels.
  resmgr_vcm_instance* to = instance_for_chan(resmgr ? resmgr : inst->resmgr, l->chan->chan);
  if (!to) cmnos_assert("virtual_channel", "resmgr_update_link", __LINE__);
  // If the link makes the new virtual channel home, make_home takes PARK and the pools from this
  // update's attributes, so a caller that moves a home link has to fill them in as it does for a
  // create.
  wlan_virtual_chan_find_chan_for_link(to, l, a);
}

void resmgr_link_set_param(resmgr_link* l, uint32_t type, uint32_t value) {
  if (type != RESMGR_LINK_UPD_CHAIN_LIMIT) {
    WLAN_MSG(MSG_LEGACY_ERROR, "resmgr: link parameter type %u unknown, ignored", type);
    return;
  }
  // Checked here because resmgr_update_link asserts on a link without a virtual channel, while a
  // chain limit for such a link is merely dropped.
  if (!l || !l->vc || !l->vc->instance || !l->chan) {
    WLAN_MSG(MSG_LEGACY_MED, "resmgr: chain limit %u for a link off its channel, ignored", value);
    return;
  }
  resmgr_link_attrs a{};
  a.update_mask = RESMGR_LINK_UPD_CHAIN_LIMIT;
  // Saturates to the 8-bit field instead of wrapping: 300 becomes 255, where a plain cast would
  // give 44.
  a.chain_limit = (uint8_t)(value > 0xff ? 0xff : value);
  resmgr_update_link(nullptr, l, &a);
}

void resmgr_update_link_attribute_status(resmgr_ctxt*, resmgr_link* l) {
  if (!l || !l->vc || !l->vc->instance) cmnos_assert("virtual_channel", "resmgr_update_link_attribute_status", __LINE__);
  // Sets the status bit that admits the link to the DTIM RSSI walks below; links without it are
  // skipped there.
  l->flags2 |= 1u;
  wlan_virtual_chan_arbitrate_chan_params(l->vc->instance, l->vc, 1);
}

// Answers without changing anything, so a caller can ask before a create or move that would
// otherwise assert in make_home. It fits if the MAC has room, if the channel is already home
// there, or if the move itself frees a place.
bool resmgr_vcm_home_link_fits(resmgr_ctxt* resmgr, uint16_t chan, const resmgr_link* moving, uint16_t link_chan_num) {
  resmgr_vcm_instance* inst = instance_for_chan(resmgr, chan);
  if (!inst) return false;
  if (inst->home_count < RESMGR_MAX_HOME_CHANS) return true;
  for (const wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next) {
    const resmgr_chan_rec* k = key_of(vc);
    if ((vc->flags & WLAN_VC_F_HOME) && k->chan == chan &&
        (k->link_chan_num == 0 || link_chan_num == 0 || k->link_chan_num == link_chan_num))
      return true;
  }
  // A link that is the last home link of a home channel of this MAC gives it up.
  const wlan_virtual_chan* from = moving ? moving->vc : nullptr;
  // Example: with 3 links of which 2 are not-home, the moving link is the one home link, so its
  // departure drops the home count. This relies on resmgr_update_link detaching before it
  // attaches.
  return from && from->instance == inst && (from->flags & WLAN_VC_F_HOME) && !not_home(moving) &&
         from->links - from->not_home_links == 1;
}

// Replaces just these three callbacks; the SMPS and other callbacks given at creation stay. A null
// entry in cbs overwrites the old one.
void resmgr_link_set_vdev_ops(resmgr_ctxt*, resmgr_link* l, const resmgr_link_cbs* cbs) {
  if (!l || !cbs) return;
  l->cbs.pause = cbs->pause;
  l->cbs.pause_done = cbs->pause_done;
  l->cbs.resume = cbs->resume;
}

uint32_t resmgr_get_home_channels(resmgr_ctxt* resmgr, wal_pdev* mac, resmgr_home_chan* out) {
  resmgr_vcm_instance* inst = static_cast<resmgr_vcm_instance*>(resmgr_get_mac_instance(resmgr, mac, RESMGR_INST_VCM));
  if (!inst) cmnos_assert("virtual_channel", "resmgr_get_home_channels", __LINE__);
  return wlan_virtual_chan_get_home_chans(inst, out);
}

wlan_virtual_chan* resmgr_vcm_find_virtual_chan(resmgr_ctxt* resmgr, const resmgr_home_chan* rec) {
  if (!rec) return nullptr;
  resmgr_vcm_instance* inst = instance_for_chan(resmgr, rec->chan);
  return inst ? wlan_virtual_chan_is_chan_matched(inst, rec) : nullptr;
}

// ---- virtual channels -------------------------------------------------------------------

wlan_virtual_chan* wlan_virtual_chan_is_chan_matched(resmgr_vcm_instance* inst, const resmgr_home_chan* rec) {
  if (!inst || !rec || rec->chan == RESMGR_CHAN_NONE) return nullptr;
  for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next) {
    if (vc->chan.chan != rec->chan) continue;
    if (rec->link_chan_num == LINK_NUM_NONE) {
      if (vc->normal_links) return vc;
    } else if (vc->wide_links) {
      if (!vc->id_link || !vc->id_link->chan) cmnos_assert("virtual_channel", "wlan_virtual_chan_is_chan_matched", __LINE__);
      if (vc->id_link->chan->link_chan_num == rec->link_chan_num) return vc;
    }
  }
  return nullptr;
}

wlan_virtual_chan* wlan_virtual_chan_find_chan_for_link(resmgr_vcm_instance* inst, resmgr_link* l,
                                                        const resmgr_link_attrs* a) {
  const resmgr_chan_rec* r = l->chan;
  wlan_virtual_chan* vc = nullptr;
  for (wlan_virtual_chan* v = inst->vc_head; v; v = v->next) {
    const resmgr_chan_rec* k = key_of(v);
    // A link_chan_num of 0 on either side matches any number. On the same channel, a link with 0
    // joins a virtual channel keyed 3, while a link with 5 does not and gets its own.
    if (k->chan == r->chan &&
        (k->link_chan_num == 0 || r->link_chan_num == 0 || k->link_chan_num == r->link_chan_num)) {
      vc = v;
      break;
    }
  }
  if (!vc) {
    vc = static_cast<wlan_virtual_chan*>(_pool_alloc(inst->vcm->vc_pool));
    if (!vc) cmnos_assert("virtual_channel", "wlan_virtual_chan_init", __LINE__);
    memset(vc, 0, sizeof *vc);
    // The virtual channel takes its own copy of the record, so its channel stays as it was made
    // even if the first link's owner later changes or drops the record.
    vc->chan = *r;
    vc->flags = WLAN_VC_F_NEW;
    // 0xff stands for no chain limit until arbitration sets something lower;
    // wlan_virtual_chan_get_per_link_chan_num skips such a mask.
    vc->link_rx_mask = vc->link_tx_mask = 0xff;
    vc->link_tail = &vc->link_head;
    vc->instance = inst;
    // The share for the present home count. If the link is a home link, make_home changes the
    // count and this value is overwritten.
    vc->quota = inst->home_count == 1 ? QUOTA_ONE_HOME : inst->home_count == 2 ? QUOTA_TWO_HOMES : 0;
    resmgr_chmgr_fill_vc(resmgr_get_chmgr(inst->resmgr), vc);
    *inst->vc_tail = vc;
    // The virtual channel must be in the list before make_home below, because home_count_change
    // sets quotas by walking that list.
    inst->vc_tail = &vc->next;
    ++inst->vc_count;
    WLAN_MSG(MSG_LEGACY_MED, "vc: new virtual channel %u on MAC %u", r->chan, inst->mac_id);
    resmgr_trace(RESMGR_TRACE_VC_INIT, inst->mac_id, r->chan);
  }
  if (!not_home(l) && !(vc->flags & WLAN_VC_F_HOME)) make_home(inst, vc, a);
  l->vc = vc;
  l->next = nullptr;
  *vc->link_tail = l;
  vc->link_tail = &l->next;
  ++vc->links;
  if (not_home(l)) ++vc->not_home_links;
  // Remembered in the link so that detaching lowers the same counter this raised.
  l->counted_wide = is_wide(r) ? 1 : 0;
  if (l->counted_wide) {
    ++vc->wide_links;
    if (!vc->id_link) vc->id_link = l;
  } else {
    ++vc->normal_links;
  }
  resmgr_trace(RESMGR_TRACE_VC_ATTACH, inst->mac_id, vc->chan.chan);
  // Arbitration runs after the link is in the list and counted, so its limits and flags can take
  // part.
  wlan_virtual_chan_arbitrate_chan_params(inst, vc, 0);
  resmgr_trace(RESMGR_TRACE_VC_ARBITRATED, inst->mac_id, vc->chan.chan);
  return vc;
}

// Unlinks the link and fixes the counts, then takes one of three ways: the last link frees the
// virtual channel, the last home link ends its home state, and any other departure just arbitrates
// again. The link itself is not freed; its l->vc is left for the caller to clear or replace.
void wlan_virtual_chan_free(resmgr_vcm_instance* inst, resmgr_link* l) {
  wlan_virtual_chan* vc = l->vc;
  if (!vc) cmnos_assert("virtual_channel", "wlan_virtual_chan_free", __LINE__);
  // The channel must not go on naming a link that is about to leave and may be freed.
  if (vc->cts2s_link == l) vc->cts2s_link = nullptr;
  for (resmgr_link** p = &vc->link_head; *p; p = &(*p)->next) {
    if (*p != l) continue;
    *p = l->next;
    // With links A and B, removing B moves the tail back to A's next pointer. Left alone, it would
    // point into the removed link and the next attach would write there.
    if (vc->link_tail == &l->next) vc->link_tail = p;
    break;
  }
  l->next = nullptr;
  resmgr_trace(RESMGR_TRACE_VC_DETACH, inst->mac_id, vc->chan.chan);
  --vc->links;
  if (not_home(l)) --vc->not_home_links;
  // Uncounted as it was counted: the owner's record may have changed since.
  if (l->counted_wide) --vc->wide_links;
  else --vc->normal_links;
  if (vc->id_link == l) {
    vc->id_link = nullptr;
    // The wide link that gave the channel its key has left, so the first remaining wide link takes
    // over. With none left id_link stays null and key_of falls back to the channel's own record.
    for (resmgr_link* o = vc->link_head; o; o = o->next)
      if (o->counted_wide) {
        vc->id_link = o;
        break;
      }
  }
  if (vc->links == 0) {
    // Taken off the list before the waiters are told, so a channel lookup made from one of their
    // callbacks cannot find a virtual channel that is being freed.
    for (wlan_virtual_chan** p = &inst->vc_head; *p; p = &(*p)->next) {
      if (*p != vc) continue;
      *p = vc->next;
      if (inst->vc_tail == &vc->next) inst->vc_tail = p;
      break;
    }
    --inst->vc_count;
    const bool was_home = (vc->flags & WLAN_VC_F_HOME) != 0;
    if (was_home) release_home(inst, vc);
    // Waiters are told while the record still exists, since the CTS-to-self callback receives it
    // as an argument.
    flush_timers(vc);
    if (inst->cur_vc == vc) inst->cur_vc = nullptr;
    if (vc->links || vc->not_home_links || vc->normal_links || vc->wide_links)
      cmnos_assert("virtual_channel", "wlan_virtual_chan_free", __LINE__);
    // The channel number is saved because the record is back in the pool when the home count
    // changes. By then the list holds the remaining channels, which are the ones to share the new
    // quota.
    const uint32_t chan = vc->chan.chan;
    _pool_free(inst->vcm->vc_pool, vc);
    if (was_home) home_count_change(inst, -1, chan);
    return;
  }
  // Not-home links are all that remain: the virtual channel lives on without its home resources,
  // and the MAC's home count drops by one.
  if ((vc->flags & WLAN_VC_F_HOME) && vc->not_home_links == vc->links) {
    release_home(inst, vc);
    flush_timers(vc);
    home_count_change(inst, -1, vc->chan.chan);
  }
  wlan_virtual_chan_arbitrate_chan_params(inst, vc, 1);
  resmgr_trace(RESMGR_TRACE_VC_DETACHED, inst->mac_id, vc->chan.chan);
}

void wlan_virtual_chan_update_cur_vc(resmgr_vcm_instance* inst, const resmgr_home_chan* rec) {
  wlan_virtual_chan* vc = wlan_virtual_chan_is_chan_matched(inst, rec);
  if (!vc) cmnos_assert("virtual_channel", "wlan_virtual_chan_update_cur_vc", __LINE__);
  inst->cur_vc = vc;
  // NEW lasts until the channel first becomes the current one.
  vc->flags &= (uint16_t)~WLAN_VC_F_NEW;
}

// The caller's array must have room for RESMGR_MAX_HOME_CHANS entries; the return value says how
// many were written. Not-home virtual channels are left out.
uint32_t wlan_virtual_chan_get_home_chans(resmgr_vcm_instance* inst, resmgr_home_chan* out) {
  uint32_t n = 0;
  for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next) {
    if (!(vc->flags & WLAN_VC_F_HOME)) continue;
    if (n >= RESMGR_MAX_HOME_CHANS) cmnos_assert("virtual_channel", "wlan_virtual_chan_get_home_chans", LINE_HOME_CHANS_OVERFLOW);
    const resmgr_chan_rec* k = vc->wide_links && vc->id_link ? vc->id_link->chan : &vc->chan;
    out[n++] = {vc->chan.chan, k->link_chan_num};
  }
  return n;
}

// ---- the channel manager's medium reservation ---------------------------------------------

void cts2s_timer_hdlr(cmnos_timer*, void* arg) {
  wlan_virtual_chan* vc = static_cast<wlan_virtual_chan*>(arg);
  if (!vc) cmnos_assert("virtual_channel", "cts2s_timer_hdlr", __LINE__);
  if (!vc->cts2s_done) return;
  const int32_t status = vc->cts2s_status;
  const wlan_vc_cts2s_done_fn done = vc->cts2s_done;
  void* block = vc->cts2s_block;
  // Cleared before the call, so a second run of the handler for the same request finds no waiter
  // and the callback is made once.
  vc->cts2s_done = nullptr;
  // The reservation flag is already up to date when the callback runs: set for status 0, cleared
  // for anything else.
  vc->flags = status == 0 ? (uint16_t)(vc->flags | WLAN_VC_F_MEDIUM_RESERVED)
                          : (uint16_t)(vc->flags & ~WLAN_VC_F_MEDIUM_RESERVED);
  done(vc, block, status);
  vc->cts2s_block = nullptr;
}

void cfend_timer_hdlr(cmnos_timer*, void* arg) {
  wlan_virtual_chan* vc = static_cast<wlan_virtual_chan*>(arg);
  if (!vc) cmnos_assert("virtual_channel", "cfend_timer_hdlr", __LINE__);
  if (!vc->cfend_done) return;
  const wlan_vc_cfend_done_fn done = vc->cfend_done;
  vc->cfend_done = nullptr;
  // Reached by timeout or by a flush, never by a completed frame, so the waiter gets -1. A
  // completion takes the callback away first in wlan_virtual_chan_cfend_tx_complete.
  done(nullptr, vc->cfend_arg, -1);
}

namespace {
wlan_virtual_chan* vc_by_key(resmgr_ctxt* resmgr, uint32_t key) {
  // The low half is the channel and the high half the link_chan_num: 0x0003143c gives channel 5180
  // with number 3.
  const resmgr_home_chan rec = {(uint16_t)(key & 0xffff), (uint16_t)(key >> 16)};
  return resmgr_vcm_find_virtual_chan(resmgr, &rec);
}
}  // namespace

void wlan_virtual_chan_cts2s_tx_complete(resmgr_ctxt* resmgr, uint32_t key, int32_t status) {
  wlan_virtual_chan* vc = vc_by_key(resmgr, key);
  // A completion that comes after the waiter was already served, or after the channel lost its
  // home state, is dropped here.
  if (!vc || !(vc->flags & WLAN_VC_F_HOME) || !vc->cts2s_done) return;
  timer_stop(&vc->cts2s_timer);
  vc->cts2s_status = status != 0 ? -1 : 0;
  // The result is stored and the timer armed with zero delay, so the waiter is called from the
  // timer handler and not from inside the transmit completion. The timeout was stopped first
  // because the same timer is used for both.
  cmnos_timer_arm(&vc->cts2s_timer, 0, 0);
}

void wlan_virtual_chan_cfend_tx_complete(resmgr_ctxt* resmgr, uint32_t key, int32_t status) {
  wlan_virtual_chan* vc = vc_by_key(resmgr, key);
  if (!vc || !(vc->flags & WLAN_VC_F_HOME)) return;
  timer_stop(&vc->cfend_timer);
  if (!vc->cfend_done) return;
  const wlan_vc_cfend_done_fn done = vc->cfend_done;
  vc->cfend_done = nullptr;
  // Unlike the CTS-to-self case, the waiter is called directly from the completion. A nonzero
  // status is reported as -1.
  done(nullptr, vc->cfend_arg, status != 0 ? -1 : 0);
}

// ---- SMPS fan-out: each walk reads the next link before the call -------------------------

uint32_t wlan_virtual_chan_smps_notify_all(wlan_virtual_chan* vc, uint32_t value) {
  uint32_t r = 0;
  for (resmgr_link *l = vc ? vc->link_head : nullptr, *n = nullptr; l; l = n) {
    n = l->next;
    // Each answer replaces the one before, so the caller gets the last link's, or 0 if no link has
    // the callback.
    if (l->cbs.smps_notify) r = l->cbs.smps_notify(l->cb_arg, value, l);
  }
  return r;
}
void wlan_virtual_chan_smps_request_all(wlan_virtual_chan* vc, uint32_t value, uint32_t value2) {
  for (resmgr_link *l = vc ? vc->link_head : nullptr, *n = nullptr; l; l = n) {
    n = l->next;
    if (l->cbs.smps_request) l->cbs.smps_request(l->cb_arg, value, nullptr, value2);
  }
}
uint32_t wlan_virtual_chan_smps_query_all(wlan_virtual_chan* vc, uint32_t value) {
  uint32_t r = 0;
  bool first = true;
  for (resmgr_link *l = vc ? vc->link_head : nullptr, *n = nullptr; l; l = n) {
    n = l->next;
    if (!l->cbs.smps_query) continue;
    // The value goes to the first link that answers and the others get 0; links without the
    // callback do not use up that first turn. The result is the last answer.
    r = l->cbs.smps_query(l->cb_arg, first ? value : 0, l);
    first = false;
  }
  return r;
}
uint32_t wlan_virtual_chan_smps_all_agree(wlan_virtual_chan* vc, uint32_t value) {
  uint32_t r = 0;
  for (resmgr_link *l = vc ? vc->link_head : nullptr, *n = nullptr; l; l = n) {
    n = l->next;
    if (!l->cbs.smps_consent) continue;
    r = l->cbs.smps_consent(l->cb_arg, value, l);
    // One refusal settles it and later links are not asked. With no consent callback on any link
    // the result is also 0, so silence does not count as agreement.
    if (r == 0) return 0;
  }
  return r;
}
// Returns 1 unless some counted link answers 0 and none forces a 1. Answers of 0 and 2 give 0; a
// single answer of 2 leaves the initial 1, as does a channel with no counted link.
uint32_t wlan_virtual_chan_smps_get_dtim_rssi_ind(wlan_virtual_chan* vc, uint32_t value) {
  uint32_t r = 1;
  bool first = true;
  for (resmgr_link *l = vc ? vc->link_head : nullptr, *n = nullptr; l; l = n) {
    n = l->next;
    if (!(l->flags2 & 1u)) continue;
    // A link with the status bit set that does not use DTIM SMPS, or cannot answer, decides the
    // result as 1 for the whole channel.
    if (!(l->flags & RESMGR_LINK_F_SMPS_DTIM) || !l->cbs.dtim_rssi_ind) return 1;
    const uint32_t ans = l->cbs.dtim_rssi_ind(l->cb_arg, first ? value : 0, l);
    first = false;
    if (ans == 1) return 1;
    if (ans == 0) r = 0;
  }
  return r;
}

void wlan_virtual_chan_smps_reset_dtim_rssi_ind(wlan_virtual_chan* vc) {
  if (!vc || !vc->smps) return;
  wlan_resmgr_smps_vc_dtim_ind_reset(vc->smps);
  for (resmgr_link *l = vc->link_head, *n = nullptr; l; l = n) {
    n = l->next;
    // The same links that the indication walk above would ask, so each one that can report is also
    // reset.
    if ((l->flags2 & 1u) && (l->flags & RESMGR_LINK_F_SMPS_DTIM) && l->cbs.dtim_rssi_reset)
      l->cbs.dtim_rssi_reset(l->cb_arg, 1, l);
  }
}

void wlan_virtual_chan_set_smps_handle(wlan_virtual_chan* vc, void* smps_pool) {
  // The pool is stored next to the handle because release_home needs it to give the record back.
  void* h = _pool_alloc(static_cast<pool_ctxt*>(smps_pool));
  if (!h) cmnos_assert("virtual_channel", "wlan_virtual_chan_set_smps_handle", __LINE__);
  vc->smps = h;
  vc->smps_pool = smps_pool;
}

// ---- operations on the MAC's current virtual channel ---------------------------------------

namespace {
enum : uint32_t {
  CUR_VC_ENABLE_STATS = 0,
  CUR_VC_BRSSI_THRESHOLDS = 1,
  CUR_VC_RESUME_SMPS = 2,
  CUR_VC_REGISTER_BEACON_RX = 3,
};
// The assert lines of the operations.
enum : uint32_t {
  LINE_ENABLE_STATS = 491,
  LINE_BRSSI_THRESHOLDS = 638,
  LINE_RESUME_SMPS = 537,
  LINE_REGISTER_BEACON_RX = 514,
};
// The caller passes its own name and line, so an assert names the public operation and not this
// shared helper. Null means the MAC has no current virtual channel.
wlan_virtual_chan* cur_vc_of(resmgr_ctxt* rm, wal_pdev* mac, const char* fn, uint32_t line) {
  auto* inst = static_cast<resmgr_vcm_instance*>(resmgr_get_mac_instance(rm, mac, RESMGR_INST_VCM));
  if (!inst) cmnos_assert("virtual_channel", fn, line);
  return inst ? inst->cur_vc : nullptr;
}
void cur_vc_op(resmgr_ctxt* rm, wal_pdev* mac, uint32_t value, uint32_t kind, const char* fn, uint32_t line) {
  wlan_virtual_chan* vc = cur_vc_of(rm, mac, fn, line);
  // Without a current channel or without an SMPS record every operation does nothing, including
  // the threshold walk, which calls the links and not the record.
  if (!vc || !vc->smps) return;
  switch (kind) {
    case CUR_VC_ENABLE_STATS:
      wlan_resmgr_smps_vc_enable_stats(vc->smps, value);
      break;
    case CUR_VC_BRSSI_THRESHOLDS:
      for (resmgr_link *l = vc->link_head, *n = nullptr; l; l = n) {
        n = l->next;
        if (l->cbs.brssi_thresholds) l->cbs.brssi_thresholds(l->cb_arg, value, l);
      }
      break;
    case CUR_VC_RESUME_SMPS:
      wlan_resmgr_smps_vc_resume(vc->smps);
      break;
    case CUR_VC_REGISTER_BEACON_RX:
      wlan_smps_virtual_chan_register_beacon_rx(vc->smps);
      break;
  }
}
}  // namespace

void wlan_virtual_chan_enable_stats(resmgr_ctxt* rm, wal_pdev* mac, uint32_t value) {
  cur_vc_op(rm, mac, value, CUR_VC_ENABLE_STATS, "wlan_virtual_chan_enable_stats", LINE_ENABLE_STATS);
}
void wlan_virtual_chan_set_reset_brssi_thresholds(resmgr_ctxt* rm, wal_pdev* mac, uint32_t value) {
  cur_vc_op(rm, mac, value, CUR_VC_BRSSI_THRESHOLDS, "wlan_virtual_chan_set_reset_brssi_thresholds",
            LINE_BRSSI_THRESHOLDS);
}
void wlan_virtual_chan_resume_smps_on_cur_chan(resmgr_ctxt* rm, wal_pdev* mac, uint32_t value) {
  cur_vc_op(rm, mac, value, CUR_VC_RESUME_SMPS, "wlan_virtual_chan_resume_smps_on_cur_chan", LINE_RESUME_SMPS);
}
void wlan_virtual_chan_register_beacon_rx(resmgr_ctxt* rm, wal_pdev* mac, uint32_t value) {
  cur_vc_op(rm, mac, value, CUR_VC_REGISTER_BEACON_RX, "wlan_virtual_chan_register_beacon_rx",
            LINE_REGISTER_BEACON_RX);
}
uint32_t wlan_virtual_chan_get_dtim_rx_rssi_indication_for_cur_virtual_chan(resmgr_ctxt* rm, wal_pdev* mac) {
  wlan_virtual_chan* vc =
      cur_vc_of(rm, mac, "wlan_virtual_chan_get_dtim_rx_rssi_indication_for_cur_virtual_chan", __LINE__);
  // With no current channel the answer is 1, the same as for a channel where no link has an
  // indication to give.
  return vc ? wlan_virtual_chan_smps_get_dtim_rssi_ind(vc, 1) : 1;
}
void wlan_virtual_chan_reset_dtim_rx_rssi_indication_for_cur_virtual_chan(resmgr_ctxt* rm, wal_pdev* mac) {
  wlan_virtual_chan* vc =
      cur_vc_of(rm, mac, "wlan_virtual_chan_reset_dtim_rx_rssi_indication_for_cur_virtual_chan", __LINE__);
  if (vc) wlan_virtual_chan_smps_reset_dtim_rssi_ind(vc);
}

// ---- per-link chain limits -----------------------------------------------------------------

void wlan_virtual_chan_get_per_link_chan_num(const wlan_virtual_chan* vc, uint8_t req[9]) {
  if (!vc || !vc->link_rx_mask) cmnos_assert("virtual_channel", "wlan_virtual_chan_get_per_link_chan_num", __LINE__);
  if (!vc) return;
  // Entry 0 is limited by the transmit mask and entries 1 to 8 by the receive mask. The masks only
  // clear bits: a request of 0x3 under mask 0x1 becomes 0x1.
  if (vc->link_tx_mask != 0xff) req[0] &= vc->link_tx_mask;
  if (vc->link_rx_mask != 0xff)
    for (uint32_t i = 1; i < 9; ++i) req[i] &= vc->link_rx_mask;
}

// ---- moves between MACs at a hardware-mode change ------------------------------------------

namespace {
// Asserts if the channel is not on this instance's list. Clears vc->next, because the channel is
// appended as the last element of the other list.
void vc_unlink(resmgr_vcm_instance* inst, wlan_virtual_chan* vc) {
  wlan_virtual_chan** p = &inst->vc_head;
  while (*p && *p != vc) p = &(*p)->next;
  if (!*p) cmnos_assert("virtual_channel", "wlan_virtual_chan_transition", __LINE__);
  *p = vc->next;
  if (inst->vc_tail == &vc->next) inst->vc_tail = p;
  vc->next = nullptr;
  --inst->vc_count;
}
// Moves one virtual channel with its links, whose l->vc stays valid because the record itself does
// not move. The target needs room for a home channel, as home_count_change asserts when the count
// goes over its limit.
void move_vc(resmgr_vcm_instance* from, resmgr_vcm_instance* to, wlan_virtual_chan* vc) {
  vc_unlink(from, vc);
  *to->vc_tail = vc;
  to->vc_tail = &vc->next;
  ++to->vc_count;
  vc->instance = to;
  if (from->cur_vc == vc) {
    // The target keeps its own current channel when it has one.
    if (!to->cur_vc) to->cur_vc = vc;
    from->cur_vc = nullptr;
  }
  if (vc->flags & WLAN_VC_F_HOME) {
    // The channel is already on the target's list here, so the quota pass for the old MAC skips it
    // and the one for the new MAC includes it. If the target had one home channel, both end up at
    // 50.
    home_count_change(from, -1, vc->chan.chan);
    // A deferred channel has no PHY entry on the old MAC and gets none on the new one; it is
    // registered on its new MAC when the park is lifted.
    const bool registered = !(vc->flags & WLAN_VC_F_HOME_DEFERRED);
    if (registered) wal_pdev_phy_update_link_chan(from->mac, phy_chan(vc), 0);
    home_count_change(to, 1, vc->chan.chan);
    if (registered) wal_pdev_phy_update_link_chan(to->mac, phy_chan(vc), 1);
  }
}
}  // namespace

void wlan_virtual_chan_transition_all(resmgr_vcm_instance* from, resmgr_vcm_instance* to) {
  if (!from || !to) cmnos_assert("virtual_channel", "wlan_virtual_chan_transition_all", __LINE__);
  for (wlan_virtual_chan* vc = from->vc_head; vc;) {
    // Read before the move, which relinks the channel at the end of the target's list and so
    // changes vc->next.
    wlan_virtual_chan* next = vc->next;
    move_vc(from, to, vc);
    vc = next;
  }
  from->cur_vc = nullptr;
}

void wlan_virtual_chan_transition_band_specific(resmgr_vcm_instance* from, resmgr_vcm_instance* to) {
  if (!from || !to) cmnos_assert("virtual_channel", "wlan_virtual_chan_transition_band_specific", __LINE__);
  for (wlan_virtual_chan* vc = from->vc_head; vc;) {
    wlan_virtual_chan* next = vc->next;
    // A channel exactly at the limit stays. If the current channel is not moved, the source keeps
    // it as current, unlike in the move of all channels.
    if (vc->chan.chan < RESMGR_LOW_BAND_MAX_MHZ) move_vc(from, to, vc);
    vc = next;
  }
}
