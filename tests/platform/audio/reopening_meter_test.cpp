// The Windows music meter after the default playback device changes: a
// device that goes away fails its meter for good, and a new default device
// leaves the old meter reading a device nobody hears. Core Audio's device
// objects are replaced here by meters that fail on cue.
#include "reopening_meter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::win32::DeviceMeter;
using platform::win32::ReopeningMeter;

struct Device {
  float peak = 0.0f;
  bool present = true;   // false: removed, every read fails
  bool isDefault = true;
};

class FakeMeter final : public DeviceMeter {
 public:
  explicit FakeMeter(Device& device) : device_(device) {}
  bool GetMute(bool& muted) override {
    muted = false;
    return device_.present;
  }
  bool GetPeak(float& peak) override {
    if (!device_.present) return false;
    peak = device_.peak;
    return true;
  }
  bool IsDefaultDevice() override { return device_.present && device_.isDefault; }

 private:
  Device& device_;
};

class ReopeningMeterTest : public ::testing::Test {
 protected:
  // Opens a meter on whichever device is the default, as Core Audio would.
  std::unique_ptr<DeviceMeter> Open() {
    ++opens_;
    for (Device& d : devices_)
      if (d.present && d.isDefault) return std::make_unique<FakeMeter>(d);
    return nullptr;
  }
  ReopeningMeter Make() {
    return ReopeningMeter([this] { return Open(); }, Open(), [this] { return now_; });
  }
  float Peak(ReopeningMeter& meter, bool expectRead = true) {
    float peak = -1.0f;
    EXPECT_EQ(meter.GetPeak(peak), expectRead);
    return peak;
  }

  std::vector<Device> devices_ = std::vector<Device>(2);
  std::uint64_t now_ = 1000;
  int opens_ = 0;
};

TEST_F(ReopeningMeterTest, DeviceThatGoesAwayIsReplacedByTheNewDefaultAtOnce) {
  devices_[0].peak = 0.25f;
  devices_[1].isDefault = false;
  devices_[1].peak = 0.75f;
  ReopeningMeter meter = Make();
  EXPECT_FLOAT_EQ(Peak(meter), 0.25f);
  devices_[0].present = false;  // the card's HDMI audio goes away
  devices_[1].isDefault = true;
  now_ += 10;
  EXPECT_FLOAT_EQ(Peak(meter), 0.75f);
  bool muted = true;
  EXPECT_TRUE(meter.GetMute(muted));
  EXPECT_EQ(opens_, 2);
}

TEST_F(ReopeningMeterTest, WithNoDeviceLeftItTriesAgainNowAndThenAndResumesWhenOneComes) {
  devices_[1].present = false;
  ReopeningMeter meter = Make();
  devices_[0].present = false;
  now_ += 10;
  Peak(meter, false);
  EXPECT_EQ(opens_, 2);
  for (int i = 0; i < 40; ++i) {  // 400 ms of the music thread's polling
    now_ += 10;
    Peak(meter, false);
  }
  EXPECT_EQ(opens_, 2) << "no new attempt within " << ReopeningMeter::kRetryMs << " ms";
  devices_[1].present = true;  // a device is plugged in and becomes the default
  devices_[1].peak = 0.5f;
  now_ += ReopeningMeter::kRetryMs;
  EXPECT_FLOAT_EQ(Peak(meter), 0.5f);
  EXPECT_EQ(opens_, 3);
}

TEST_F(ReopeningMeterTest, NewDefaultDeviceIsFollowedWhileTheOldStillWorks) {
  devices_[0].peak = 0.25f;
  devices_[1].isDefault = false;
  devices_[1].peak = 0.75f;
  ReopeningMeter meter = Make();
  devices_[0].isDefault = false;
  devices_[1].isDefault = true;
  now_ += 10;
  EXPECT_FLOAT_EQ(Peak(meter), 0.25f) << "checked only now and then";
  now_ += ReopeningMeter::kDefaultCheckMs;
  EXPECT_FLOAT_EQ(Peak(meter), 0.75f);
  EXPECT_EQ(opens_, 2);
}

TEST_F(ReopeningMeterTest, WorkingDefaultDeviceIsNeverReopened) {
  devices_[0].peak = 0.5f;
  devices_[1].isDefault = false;
  ReopeningMeter meter = Make();
  for (int i = 0; i < 500; ++i) {
    now_ += 10;
    EXPECT_FLOAT_EQ(Peak(meter), 0.5f);
  }
  EXPECT_EQ(opens_, 1);
}

}  // namespace
