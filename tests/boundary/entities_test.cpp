/*
 * Checks which serial numbers a unit accepts for its hardware, and the values that new notes and
 * equipment start with. The serial rule runs as a table: each row fills a fresh unit, leaving a
 * null field unset, and states what ValidSerialNumber() must answer. The accepted rows have four
 * digits for V1, and 5414- with five digits for V2. A serial of the other generation's shape, a
 * lower-case or unlisted hardware text, and a missing field are all refused.
 */
#include <gtest/gtest.h>

#include "boundary/entity_factory.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

namespace {

struct SerialCase {
  const char* hardware;  // nullptr: nothing
  const char* serial;    // nullptr: nothing
  bool valid;
};

class ValidSerialNumber : public testing::TestWithParam<SerialCase> {};

TEST_P(ValidSerialNumber, FollowsTheGenerationsShape) {
  const SerialCase& c = GetParam();
  auto unit = Entitys::NewKsnEty();
  if (c.hardware) unit->Hardware(std::string(c.hardware));
  if (c.serial) unit->SerialNumber(std::string(c.serial));
  // The result belongs to the pair: 0123 passes with V1 and fails with V2.
  EXPECT_EQ(unit->ValidSerialNumber(), c.valid)
      << "hardware " << (c.hardware ? c.hardware : "(none)") << ", serial "
      << (c.serial ? c.serial : "(none)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidSerialNumber,
    testing::Values(SerialCase{"V1", "0123", true}, SerialCase{"V1", "9999", true},
                    SerialCase{"V1", "012A", false}, SerialCase{"V1", "01234", false},
                    SerialCase{"V1", "012", false}, SerialCase{"V1", "", false},
                    SerialCase{"V2", "5414-00123", true}, SerialCase{"V2", "5415-00123", false},
                    SerialCase{"V2", "5414_00123", false}, SerialCase{"V2", "5414-0012A", false},
                    SerialCase{"V2", "5414-001234", false}, SerialCase{"V2", "0123", false},
                    SerialCase{"V1", "5414-00123", false}, SerialCase{"v1", "0123", false},
                    SerialCase{"v2", "5414-00123", false}, SerialCase{"V3", "0123", false},
                    SerialCase{nullptr, "0123", false}, SerialCase{"V1", nullptr, false}));

TEST(Entities, DefaultsAreTheDocumentedInitialValues) {
  Entitys::KSNNota nota;
  EXPECT_EQ(nota.Id(), -1);
  EXPECT_FALSE(nota.Titulo().has_value());
  EXPECT_EQ(nota.Fecha(), platform::DateTime{});

  auto equipo = Entitys::NewEquipo();
  EXPECT_EQ(equipo->TipoDeEquipo(), Entitys::Equipo::TipoDeEquipos::None);
  EXPECT_EQ(equipo->TipoDeTrigger(), Entitys::Equipo::TipoDeTriggers::None);
  EXPECT_FALSE(equipo->Nombre().has_value());
  EXPECT_FALSE(equipo->AllChnAtMaxFs());

  // These two numbers are pinned, so an enumerator inserted ahead of them that shifts their values
  // fails here.
  EXPECT_EQ(static_cast<int32_t>(Entitys::KSNLogg::TipoDeLogg::ErrorDeComunicacion), 3);
  EXPECT_EQ(static_cast<int32_t>(Entitys::Equipo::TipoDeEquipos::Quorra), 3);
}

}  // namespace
