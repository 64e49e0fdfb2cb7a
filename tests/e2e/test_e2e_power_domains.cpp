// The power-domain registry after a WLAN start: the core domain's recipe
// module with the copy engines' save and restore clients, the MAC domain
// declared by the pdev attach, and the core domain's save reaching the
// engines' power-collapse callback.
#include "e2e_wmi_fixture.h"
#include "hostif/ce/copy_engine.h"
#include "whal/lputils.h"
#include "whal/whal_wmac_recipes.h"

namespace e2e {
namespace {

class PowerDomains : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
  }
};

TEST_F(PowerDomains, CopyEnginesAndMacModulesAreRegistered) {
  ASSERT_NE(g_lputils_domains, nullptr);
  const lputils_module& css = g_lputils_domains[LPUTILS_DOMAIN_CORE - 1].modules[0];
  EXPECT_STREQ("css_recipe", css.name);
  const char* const events[] = {"CE save", "CE restore", "coex pwr off", "coex pwr on", "DBG save", "DBG restore"};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(i, css.events[i].event_id);
    EXPECT_STREQ(events[i], css.events[i].event_name);
  }
  EXPECT_STREQ("CE save", css.events[0].clients[0].name);
  EXPECT_STREQ("CE restore", css.events[1].clients[0].name);
  EXPECT_EQ(css.events[2].clients[0].fn, lputils_unarmed_event_callback_handler_fn);
  EXPECT_STREQ("LPUTILS_WMAC_RECIPES_ID", g_lputils_domains[LPUTILS_DOMAIN_MAC0 - 1].modules[1].name);
  EXPECT_EQ(WHAL_WMAC_STATE_AWAKE, g_whal_wmac_mac_ctxt[0].state);

  // The core domain's save reaches the engines' callback, which refuses it
  // while the host's rings are live.
  uint32_t save = ~0u;
  RunOn(WLAN_THREAD_RT, [&] {
    save = lputils_notify_clients(LPUTILS_DOMAIN_CORE, LPUTILS_MODULE_CSS_RECIPE, LPUTILS_CSS_CE_SAVE);
  });
  EXPECT_EQ((uint32_t)CE_LOWPOWER_SAVE_REFUSED, save);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
