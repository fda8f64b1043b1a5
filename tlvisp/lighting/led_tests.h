// The operator's LED tests: the colour test and the button test.
#pragma once

class TLumicheck {
 public:
  TLumicheck() = default;
  virtual ~TLumicheck() = default;

  // One colour turn; true when the operator typed the right digit.
  bool RunColourTest(int iface, int attempts);
  // One button turn; true when the operator pressed the right button.
  bool RunButtonTest(int attempts);
  // Takes the controller out of its LED test.
  bool EndLedTest();
};

// The process's single TLumicheck, created on the first call.
TLumicheck* GetLumicheck();
