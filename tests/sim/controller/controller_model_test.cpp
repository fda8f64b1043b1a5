// The lighting firmware side of the controller model: what later tests read
// back from it must match the report layouts the program sends.
#include <gtest/gtest.h>

#include "controller/controller_model.h"

namespace {

TEST(ControllerModelTest, LightingAndLedTestReports) {
  sim::ControllerModel model;
  const std::uint8_t lighting[65] = {0, 0x10, 0x00, 3, 6, 0x11, 0x22, 0x33, 0x50, 0xFF, 1, 42};
  auto replies = model.HandleReport(lighting, sizeof(lighting));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes.size(), 65u);
  ASSERT_EQ(model.LightingReports().size(), 1u);
  const sim::LightingReport r = model.LightingReports()[0];
  EXPECT_EQ(r.zone, 3);
  EXPECT_EQ(r.mode, 6);
  EXPECT_EQ(r.red, 0x11);
  EXPECT_EQ(r.green, 0x22);
  EXPECT_EQ(r.blue, 0x33);
  EXPECT_EQ(r.param, 0x50);
  EXPECT_EQ(r.allZones, 1);
  EXPECT_EQ(r.loudness, 42);

  const std::uint8_t colour[65] = {0, 0x40, 0x00, 0x01, 0x01, 0xFF, 0x80, 0x00};
  model.HandleReport(colour, sizeof(colour));
  EXPECT_EQ(model.LedTestMode(), 1);
  EXPECT_EQ(model.LedTestColour(), 0xFF8000u);

  // Pressed buttons stay until cleared; the read reply carries them in byte 8.
  model.PressButtons(0x02);
  model.PressButtons(0x10);
  const std::uint8_t read[65] = {0, 0x34, 0x00, 0x05};
  replies = model.HandleReport(read, sizeof(read));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes[8], 0x12);
  EXPECT_EQ(model.ButtonBits(), 0x12);
  const std::uint8_t clear[65] = {0, 0x35, 0x00, 0x05, 0x00};
  model.HandleReport(clear, sizeof(clear));
  EXPECT_EQ(model.ButtonBits(), 0);
  EXPECT_EQ(model.HandleReport(read, sizeof(read))[0].bytes[8], 0);

  EXPECT_EQ(model.History().size(), 5u);
  EXPECT_FALSE(model.History()[0].isp);
  EXPECT_EQ(model.History()[0].command, 0x10);
}

// A simulator serves runs for hours: what the model keeps of them stays
// bounded, the newest reports are always there, and the count is whole.
TEST(ControllerModelTest, HistoryStaysBoundedAndRecent) {
  sim::ControllerModel model;
  const std::size_t sent = 5 * sim::ControllerModel::kHistoryKept + 7;
  std::uint8_t lighting[65] = {0, 0x10, 0x00, 0, 1, 0, 0, 0, 0x50, 0xFF, 0, 0};
  for (std::size_t i = 0; i < sent; ++i) {
    lighting[5] = static_cast<std::uint8_t>(i);  // red: which report this was
    model.HandleReport(lighting, sizeof(lighting));
  }
  EXPECT_EQ(model.ReceivedCount(), sent);
  const std::vector<sim::Received> history = model.History();
  const std::vector<sim::LightingReport> reports = model.LightingReports();
  for (std::size_t n : {history.size(), reports.size()}) {
    EXPECT_GE(n, sim::ControllerModel::kHistoryKept);
    EXPECT_LT(n, 2 * sim::ControllerModel::kHistoryKept);
  }
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().red, static_cast<std::uint8_t>(sent - 1));
  EXPECT_EQ(history.back().bytes[5], static_cast<std::uint8_t>(sent - 1));
  model.ClearHistory();
  EXPECT_EQ(model.ReceivedCount(), 0u);
}

// What the LEDs show: a per-zone report lights its zone, an all-zones or a
// music report all eight; every report that changes the picture counts.
TEST(ControllerModelTest, LedViewFollowsTheReports) {
  sim::ControllerModel model;
  const std::uint64_t start = model.View().version;
  const std::uint8_t zone5[65] = {0, 0x10, 0x00, 5, 1, 0x10, 0x20, 0x30, 0x50, 0xFF, 0};
  model.HandleReport(zone5, sizeof(zone5));
  sim::LedView view = model.View();
  EXPECT_GT(view.version, start);
  EXPECT_EQ(view.zones[5].mode, 1);
  EXPECT_EQ(view.zones[5].green, 0x20);
  EXPECT_EQ(view.zones[4].mode, 0);

  const std::uint8_t all[65] = {0, 0x10, 0x00, 0, 3, 0, 0, 0xFF, 0x64, 0xFF, 1};
  model.HandleReport(all, sizeof(all));
  view = model.View();
  for (const sim::ZoneLight& zone : view.zones) {
    EXPECT_EQ(zone.mode, 3);
    EXPECT_EQ(zone.blue, 0xFF);
    EXPECT_EQ(zone.param, 0x64);
  }

  const std::uint8_t music[65] = {0, 0x10, 0x00, 4, 6, 0, 0, 0, 0, 0xFF, 0, 77};
  model.HandleReport(music, sizeof(music));
  view = model.View();
  EXPECT_EQ(view.zones[0].mode, 6);
  EXPECT_EQ(view.zones[7].loudness, 77);

  const std::uint64_t before = view.version;
  const std::uint8_t buttons[65] = {0, 0x40, 0x00, 0x01, 0x02};
  model.HandleReport(buttons, sizeof(buttons));
  model.PressButtons(0x04);
  view = model.View();
  EXPECT_EQ(view.ledTestMode, 2);
  EXPECT_EQ(view.buttons, 0x04);
  EXPECT_EQ(view.version, before + 2);
  // A read changes nothing a person sees.
  const std::uint8_t read[65] = {0, 0x34, 0x00, 0x05};
  model.HandleReport(read, sizeof(read));
  EXPECT_EQ(model.View().version, view.version);
}

}  // namespace
