// The Quorra search over the loopback broadcast, with two simulated analysers sharing
// the discovery port.
#include <map>

#include "qra_e2e_support.h"

namespace e2e {
namespace {

// The two analysers differ in model, address, state and analysis flag, so a value taken from the
// wrong reply fails a check.
TEST(QraDiscovery, FindsBothAnalysers) {
  auto first = StartAnalyser(QraConfig("QRA400", "127.0.0.2"));
  ASSERT_TRUE(first);
  auto config = QraConfig("QRA800", "127.0.0.3");
  config.discoveryPort = first->DiscoveryPort();  // both answer the same broadcast
  config.analysis = "no";
  config.state = "Midiendo";
  auto second = StartAnalyser(config);
  ASSERT_TRUE(second);
  PointSettingsAt(*first);

  const auto found = KSNService::SearchQra();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  // Replies may come in either order, so they are looked up by serial. QraConfig adds the last
  // character of the address to 100: '2' is 50 and gives 150, '3' gives 151. Two equal serials
  // would share one entry and fail a count below.
  std::map<int32_t, std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::QraEty>> bySerial;
  for (const auto& q : *found) bySerial[q->NumSerie()] = q;
  ASSERT_EQ(bySerial.count(first->Config().serial), 1u);
  ASSERT_EQ(bySerial.count(second->Config().serial), 1u);
  const auto& a = *bySerial[first->Config().serial];
  EXPECT_EQ(a.Hardware(), "QRA400");
  EXPECT_EQ(a.Ip(), "127.0.0.2");
  EXPECT_EQ(a.Nombre(), "Quorra QRA400");
  EXPECT_EQ(a.HardwareVersion(), 3);
  EXPECT_EQ(a.Firmware(), "QorOS");
  EXPECT_EQ(a.FirmwareVersion(), "1.4.2");
  EXPECT_EQ(a.Estado(), "Listo");
  EXPECT_TRUE(a.Analisis());
  const auto& b = *bySerial[second->Config().serial];
  EXPECT_EQ(b.Hardware(), "QRA800");
  EXPECT_EQ(b.Ip(), "127.0.0.3");
  EXPECT_EQ(b.Estado(), "Midiendo");
  EXPECT_FALSE(b.Analisis());
}

TEST(QraDiscovery, NoAnalyserGivesAnEmptyList) {
  auto analyser = StartAnalyser(QraConfig());
  ASSERT_TRUE(analyser);
  PointSettingsAt(*analyser);
  // Stopped only after its ports went into the settings, so the search asks a port nobody answers.
  // It must still return a list, an empty one.
  analyser->Stop();
  const auto found = KSNService::SearchQra();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace e2e
