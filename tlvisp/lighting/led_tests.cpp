#include "lighting/led_tests.h"

TLumicheck* GetLumicheck() {
  static TLumicheck* lumicheck = new TLumicheck();
  return lumicheck;
}

// Not built yet: every turn passes, so the turns run their full count.
bool TLumicheck::RunColourTest(int /*iface*/, int /*attempts*/) { return true; }

// Not built yet: every turn passes.
bool TLumicheck::RunButtonTest(int /*attempts*/) { return true; }

// Not built yet: sends nothing.
bool TLumicheck::EndLedTest() { return true; }
