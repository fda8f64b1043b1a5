#include "transport/adl_i2c_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "adapters/video_adapter_builder.h"
#include "i2c_model_adapter.h"

namespace {

using isptest::ModelAdapter;

struct TwoCards {
  TwoCards() {
    std::vector<std::unique_ptr<IVideoAdapter>> cards;
    cards.push_back(std::make_unique<ModelAdapter>(0, nullptr, "Card A"));
    cards.push_back(std::make_unique<ModelAdapter>(4, nullptr, "Card B"));
    a = static_cast<ModelAdapter*>(cards[0].get());
    b = static_cast<ModelAdapter*>(cards[1].get());
    builder = std::make_unique<TVideoAdapterBuilder>(std::move(cards));
  }
  ModelAdapter* a;
  ModelAdapter* b;
  std::unique_ptr<TVideoAdapterBuilder> builder;
};

TEST(TAdlI2CIOTest, WriteSendsRegisterAndPayloadAndLeavesThePayloadLength) {
  TwoCards cards;
  TAdlI2CIO io(cards.builder.get());
  io.SetSlaveAddress(0x6C);
  io.SetLine(1);
  std::uint8_t packet[12] = {0xA6, 0x00, 0x12, 0x00, 0x00};
  std::uint32_t count = 5;
  ASSERT_TRUE(io.Write(packet, 12, &count, 5000));
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(cards.a->transfers.size(), 1u);
  const auto& t = cards.a->transfers[0];
  EXPECT_EQ(t.reg, 0xA6);
  EXPECT_EQ(t.data, (std::vector<std::uint8_t>{0x00, 0x12, 0x00, 0x00}));
  EXPECT_EQ(t.address, 0x6C);
  EXPECT_EQ(t.line, 1);

  // A count beyond the packet is bounded by it.
  count = 1000;
  ASSERT_TRUE(io.Write(packet, 12, &count, 5000));
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(cards.a->transfers.back().data.size(), 11u);
}

TEST(TAdlI2CIOTest, ReadUsesTheFirstByteAsRegisterAndStaysInTheFrame) {
  sim::ControllerModel model([] {
    sim::ControllerSettings s;
    s.fieldWidth = 2;
    return s;
  }());
  std::vector<std::unique_ptr<IVideoAdapter>> list;
  list.push_back(std::make_unique<ModelAdapter>(0, &model));
  auto* adapter = static_cast<ModelAdapter*>(list[0].get());
  TVideoAdapterBuilder builder(std::move(list));
  TAdlI2CIO io(&builder);
  io.SetSlaveAddress(0x6C);

  std::uint8_t packet[12] = {0xB1, 0x00, 0x12, 0x00, 0x00};
  std::uint32_t count = 5;
  ASSERT_TRUE(io.Write(packet, 12, &count, 0));
  std::uint8_t buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), 0xCC);
  buffer[0] = 0;
  count = 40;  // more than a frame
  ASSERT_TRUE(io.Read(buffer, 64, &count, 0));
  EXPECT_EQ(count, 12u);  // what was read: the rest was never received
  EXPECT_EQ(adapter->transfers.back().reg, 0);
  EXPECT_EQ(adapter->transfers.back().data.size(), 12u);
  EXPECT_EQ(buffer[2], 0x13);  // number 0x12 + 1
  const std::uint32_t id = buffer[4] | (buffer[5] << 8) | (buffer[6] << 16) | (static_cast<std::uint32_t>(buffer[7]) << 24);
  EXPECT_EQ(id, model.Settings().deviceId);
  EXPECT_EQ(buffer[12], 0xCC);  // nothing beyond the frame
}

TEST(TAdlI2CIOTest, TransfersFailWithoutAValidTarget) {
  std::uint8_t packet[12] = {0xA6};
  std::uint32_t count = 5;

  TAdlI2CIO none(nullptr);  // no display library
  none.SetSlaveAddress(0x6C);
  EXPECT_FALSE(none.Available());
  EXPECT_EQ(none.AdapterIndex(), -1);
  EXPECT_FALSE(none.Write(packet, 12, &count, 0));
  EXPECT_FALSE(none.Read(packet, 12, &count, 0));

  TwoCards cards;
  TAdlI2CIO io(cards.builder.get());
  EXPECT_EQ(io.SlaveAddress(), 0xFF);
  EXPECT_EQ(io.Line(), 4);
  EXPECT_FALSE(io.Write(packet, 12, &count, 0));
  EXPECT_FALSE(io.Read(packet, 12, &count, 0));
  EXPECT_EQ(count, 5u);
  EXPECT_TRUE(cards.a->transfers.empty());

  TVideoAdapterBuilder empty;
  TAdlI2CIO noCard(&empty);
  noCard.SetSlaveAddress(0x6C);
  EXPECT_FALSE(noCard.Write(packet, 12, &count, 0));
}

TEST(TAdlI2CIOTest, SelectAdapterByDisplayLibraryIndex) {
  TwoCards cards;
  TAdlI2CIO io(cards.builder.get());
  io.SetSlaveAddress(0x6C);
  io.SelectAdapter(4);
  EXPECT_EQ(io.AdapterIndex(), 4);
  EXPECT_EQ(cards.builder->CurrentAdapter(), cards.b);
  io.SelectAdapter(7);  // no such card: nothing changes
  EXPECT_EQ(io.AdapterIndex(), 4);
  EXPECT_EQ(cards.builder->CurrentAdapter(), cards.b);

  std::uint8_t packet[12] = {0xA6};
  std::uint32_t count = 5;
  ASSERT_TRUE(io.Write(packet, 12, &count, 0));
  EXPECT_TRUE(cards.a->transfers.empty());
  EXPECT_EQ(cards.b->transfers.size(), 1u);
}

}  // namespace
