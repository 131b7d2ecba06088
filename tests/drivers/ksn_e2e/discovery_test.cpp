// Search and address assignment over the loopback broadcast, with two simulated units
// sharing the discovery port.
#include <set>
#include <stdexcept>

#include "boundary/entity_factory.h"
#include "e2e_support.h"

namespace e2e {
namespace {

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started before the second is configured, because its discovery port is the system's choice
    // and is known only once it runs.
    first_ = StartUnit(UnitConfig(1, "127.0.0.2"));
    ASSERT_TRUE(first_);
    auto second = UnitConfig(2, "127.0.0.3");
    second.discoveryPort = first_->DiscoveryPort();  // both answer the same broadcast
    second_ = StartUnit(second);
    ASSERT_TRUE(second_);
    PointSettingsAt(*first_);
  }
  std::unique_ptr<sim::KsnUnit> first_, second_;
};

TEST_F(Discovery, FindsBothUnits) {
  const auto found = KSNService::SearchKsn();
  ASSERT_TRUE(found);
  // The count is checked apart from the sets below, which would hide a unit listed twice.
  ASSERT_EQ(found->size(), 2u);
  std::set<std::string> serials, addresses, hardware;
  for (const auto& ksn : *found) {
    serials.insert(ksn->SerialNumber().value_or("?"));
    addresses.insert(ksn->Ip().value_or("?"));
    hardware.insert(ksn->Hardware().value_or("?"));
    EXPECT_EQ(ksn->Marca(), "CORVEL");
    EXPECT_EQ(ksn->Modelo(), "KSN");
    EXPECT_TRUE(ksn->ValidSerialNumber());
  }
  EXPECT_EQ(serials, (std::set<std::string>{"0042", "5414-00123"}));
  EXPECT_EQ(addresses, (std::set<std::string>{"127.0.0.2", "127.0.0.3"}));
  EXPECT_EQ(hardware, (std::set<std::string>{"V1", "V2"}));
}

// The units listen on the loopback broadcast address only: a search sent anywhere else
// (here to 127.0.0.1 itself) reaches none, unless a unit is told to listen everywhere.
TEST_F(Discovery, TheUnitsListenOnTheLoopbackBroadcastOnly) {
  ASSERT_TRUE(settings::Set(settings::Setting::BroadcastAddress, "127.0.0.1"));
  auto found = KSNService::SearchKsn();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty()) << found->size() << " units answered a search sent to 127.0.0.1";

  auto everywhere = UnitConfig(2, "127.0.0.4");
  // UnitConfig gives second-generation units the serial 5414-00123; another one shows that the
  // single answer comes from this unit and not from second_.
  everywhere.serial = "5414-00999";
  everywhere.discoveryAddress = "0.0.0.0";
  everywhere.discoveryPort = first_->DiscoveryPort();
  const auto third = StartUnit(everywhere);
  ASSERT_TRUE(third);
  found = KSNService::SearchKsn();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0]->SerialNumber(), "5414-00999");
  ASSERT_TRUE(settings::Set(settings::Setting::BroadcastAddress, "127.255.255.255"));
}

TEST_F(Discovery, NoUnitGivesAnEmptyList) {
  first_->Stop();
  second_->Stop();
  const auto found = KSNService::SearchKsn();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST_F(Discovery, AddressAssignmentReachesOnlyTheNamedUnit) {
  auto found = KSNService::SearchKsn();
  ASSERT_TRUE(found && found->size() == 2u);
  for (auto& ksn : *found) {
    // Replies may come in either order, so the generation, not the position in the list, picks the
    // address and the unit to check.
    const bool v2 = ksn->Hardware() == "V2";
    const std::string wanted = v2 ? "127.0.0.23" : "127.0.0.12";
    EXPECT_EQ(KSNService::ConfigKsn(ksn, static_cast<int32_t>(HostOrder(wanted)), 0x5A), 1);
    EXPECT_EQ(ksn->Ip(), wanted);  // refilled from the confirmation
    EXPECT_EQ((v2 ? second_ : first_)->AnnouncedIp(), wanted);
  }
  // Asked again after both assignments: the check inside the loop would miss a second assignment
  // that also changed the unit set first.
  EXPECT_EQ(first_->AnnouncedIp(), "127.0.0.12");
  EXPECT_EQ(second_->AnnouncedIp(), "127.0.0.23");
}

TEST_F(Discovery, AddressAssignmentWithWrongGuardsIsNotConfirmed) {
  // The units took their guards from the settings in SetUp, so from here only the driver uses the
  // changed value and the two disagree.
  ASSERT_TRUE(settings::Set(settings::Setting::Ksn2Guard, "0x12345678"));
  auto found = KSNService::SearchKsn();
  ASSERT_TRUE(found && found->size() == 2u);
  for (auto& ksn : *found) {
    if (ksn->Hardware() != "V2") continue;
    EXPECT_EQ(KSNService::ConfigKsn(ksn, static_cast<int32_t>(HostOrder("127.0.0.50")), 0), 0);
  }
  EXPECT_EQ(second_->AnnouncedIp(), "127.0.0.3");
  // UnitConfig reads this setting too; left in place, the changed value would go into later units,
  // and driver and unit would agree on it.
  settings::Restore(settings::Setting::Ksn2Guard);
}

// A first-generation serial number that is not a number: a format error, and the unit
// hears nothing.
TEST_F(Discovery, FirstGenerationSerialThatIsNotANumberThrows) {
  auto ksn = Corvel::Brantel::Analyzer::Entitys::NewKsnEty();
  ksn->Hardware("V1");
  // Begins with digits, so a conversion that stopped at the A would give 0; the whole text has to
  // be a number.
  ksn->SerialNumber("00A2");
  EXPECT_THROW(KSNService::ConfigKsn(ksn, static_cast<int32_t>(HostOrder("127.0.0.60")), 0), std::invalid_argument);
  // All digits but beyond 32 bits (at most 4294967295), hence out_of_range rather than
  // invalid_argument.
  ksn->SerialNumber("99999999999");
  EXPECT_THROW(KSNService::ConfigKsn(ksn, static_cast<int32_t>(HostOrder("127.0.0.60")), 0), std::out_of_range);
  EXPECT_EQ(first_->AnnouncedIp(), "127.0.0.2");
}

}  // namespace
}  // namespace e2e
