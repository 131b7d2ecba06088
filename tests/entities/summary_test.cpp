// The one-screen summary that `check-test` prints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "entities/ensayo_json.h"
#include "entities/ensayo_summary.h"
#include "entities_test_support.h"

namespace {

using namespace entities_test;
using Cells = std::vector<std::string>;

// A newline at the end of the text gives no extra empty line, so the size is the number of lines a
// reader sees on the screen.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cells of the row labelled `label` ("P1", "W3", ...); columns stand two or more
// spaces apart.
Cells Row(const std::string& summary, const std::string& label) {
  for (const std::string& line : Lines(summary)) {
    // The space after the label keeps "V1" from matching the row of "V10" or "V11".
    if (!line.starts_with(label + " ")) continue;
    Cells cells;
    size_t start = 0;
    while (start < line.size()) {
      // Single spaces belong to a cell. In "P1  a b  2" the gaps are at 2 and 7, which gives "P1",
      // "a b" and "2".
      const size_t gap = line.find("  ", start);
      // For the last cell gap is npos; the length is then huge and substr stops at the end of the
      // line.
      cells.push_back(line.substr(start, gap - start));
      if (gap == std::string::npos) break;
      // Skips the whole padding, however wide. If only spaces follow, start becomes npos and the
      // loop ends without adding an empty cell.
      start = line.find_first_not_of(' ', gap);
    }
    return cells;
  }
  ADD_FAILURE() << "no row " << label << " in\n" << summary;
  return {};
}

TEST(DescribeEnsayo, ExampleFitsOneScreenWithEveryObject) {
  const std::string summary = E::DescribeEnsayo(*E::LoadEnsayo(ExamplePath()));
  // The summary is meant to be read without scrolling, so a new section or a row per detail has to
  // stay within this limit.
  EXPECT_LE(Lines(summary).size(), 40U) << summary;
  EXPECT_EQ(Lines(summary)[0],
            "Test: Fs 24000 S/s, averaging 1000 ms, update 1000 ms, settling 10 s, "
            "raw recording on");

  // A whole row is compared, so a cell added, dropped or moved fails as well as a wrong text. A
  // "-" fills a cell that has nothing to show, which keeps the later columns in place.
  EXPECT_EQ(Row(summary, "P1"), (Cells{"P1", "proximity probe", "2", "no", "7.87 mV/µm", "-10 V",
                                       "-18 .. -2 V", "135/90 deg", "to 90 deg with P0", "T0"}));
  EXPECT_EQ(Row(summary, "P2"), (Cells{"P2", "accelerometer", "3", "yes", "100 mV/g", "-",
                                       "8 .. 16 V", "0/0 deg", "-", "-"}));
  EXPECT_EQ(Row(summary, "T0"), (Cells{"T0", "trigger input 1", "rising", "50 %", "25 %",
                                       "1 Vpp", "0 deg", "edges"}));

  EXPECT_EQ(Row(summary, "W0"), (Cells{"W0", "P0", "3000 S/s", "band-pass", "µm", "2 .. 800 Hz"}));
  EXPECT_EQ(Row(summary, "W2"),
            (Cells{"W2", "P2", "6000 S/s", "velocity", "mm/s", "10 .. 1000 Hz"}));
  EXPECT_EQ(Row(summary, "W3"), (Cells{"W3", "P2", "3000 S/s", "envelope", "g",
                                       "1000 .. 8000 Hz, envelope 5 .. 500 Hz"}));

  // The last cell follows the source in the cell before it: mm/s from the velocity waveform W2, µm
  // from the probe P0, and rpm for a speed taken from a trigger.
  EXPECT_EQ(Row(summary, "V0"), (Cells{"V0", "RMS", "W2", "mm/s"}));
  EXPECT_EQ(Row(summary, "V5"), (Cells{"V5", "peak-to-peak", "W1", "µm"}));
  EXPECT_EQ(Row(summary, "V7"), (Cells{"V7", "mean", "P0", "µm"}));
  EXPECT_EQ(Row(summary, "V8"), (Cells{"V8", "speed", "T0", "rpm"}));
  EXPECT_EQ(Row(summary, "V11"),
            (Cells{"V11", "order", "W0", "µm", "order 2, 4 revolutions, peak-to-peak"}));
}

TEST(DescribeEnsayo, ShowsTheOptionsBeyondTheFrontEndsDescriptionOnlyWhenOn) {
  const auto e = E::LoadEnsayo(ExamplePath());
  // Taken before the options are set, because both summaries come from the same object.
  const std::string plain = E::DescribeEnsayo(*e);
  e->TratarHuecos(true);
  e->Triggers()[0]->ToleranciaDeReparacion(30);
  e->Variables()[11]->SeguimientoExacto(true);
  const std::string on = E::DescribeEnsayo(*e);
  EXPECT_THAT(Lines(plain)[0], testing::Not(testing::HasSubstr("gaps")));
  EXPECT_THAT(Lines(on)[0], testing::EndsWith("raw recording on, gaps held over"));
  // The tolerance gets a cell of its own after the usual eight, whereas the exact option of a
  // variable is appended to the text of its last cell.
  EXPECT_EQ(Row(plain, "T0").size(), 8U);
  EXPECT_EQ(Row(on, "T0").back(), "repair beyond 30 %");
  EXPECT_EQ(Row(on, "V11").back(), "order 2, 4 revolutions, peak-to-peak, exact");
  // V10 was not switched, so its text must not pick up the option from its neighbour.
  EXPECT_EQ(Row(on, "V10").back(), "order 1, 4 revolutions, peak-to-peak");
}

TEST(DescribeEnsayo, ShowsTheModeTheSensorAllows) {
  // Only accelerometers have an envelope; a velocity sensor's waveform stays band-passed,
  // and its displacement takes one integration.
  auto sensor = std::make_shared<E::Punto>();
  sensor->Sensor(E::TipoDeSensor::Velocimetro);
  auto envelope = std::make_shared<E::FormaDeOnda>();
  envelope->Punto(sensor);
  envelope->Magnitud(E::TipoDeMagnitud::Envolvente);
  auto displacement = std::make_shared<E::FormaDeOnda>();
  displacement->Punto(sensor);
  displacement->Magnitud(E::TipoDeMagnitud::Desplazamiento);
  E::Ensayo e;
  e.Puntos({sensor});
  e.FormasDeOnda({envelope, displacement});
  const std::string summary = E::DescribeEnsayo(e);
  // The row says what will really be measured and that the request was not met; the unit stays
  // that of the sensor, mm/s, as for a plain band-pass.
  EXPECT_EQ(Row(summary, "W0")[3], "band-pass (envelope not available)");
  EXPECT_EQ(Row(summary, "W0")[4], "mm/s");
  EXPECT_EQ(Row(summary, "W1")[3], "displacement");
  EXPECT_EQ(Row(summary, "W1")[4], "µm");
}

}  // namespace
