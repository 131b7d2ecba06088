// Helpers shared by the test-description tests: a temporary folder, the example
// description's path, and a position-aware comparison of two descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "entities/ensayo.h"

namespace entities_test {

namespace E = Corvel::Brantel::Analyzer::Entitys;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
  // std::string, and the folder's real name is known only after the call. On failure the
  // constructor throws, the object does not come into being and the destructor does not run, so
  // nothing gets deleted.
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brt-entities-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The overload taking an error_code reports a failed removal there instead of throwing. An
  // exception leaving a destructor would end the whole test program.
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and whichever object died first would delete the folder under
  // the other. Declaring these also suppresses the implicit move, so a TempFolder stays where it
  // was built.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Lists direct entries only, folders as well as files, by bare name. The iterator gives no
  // particular order, so a test that expects more than one name must sort before comparing.
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Without BRT_SOURCE_DIR the path is relative to the working directory, so the tests then have to
// start in the source root.
inline std::filesystem::path ExamplePath() {
  const char* root = std::getenv("BRT_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "examples" / "rotor-kit.json";
}

// Position of target in list; -1 for none, -2 for an object that is not in the list.
template <class T>
int PositionIn(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& target) {
  // Identity decides here, not equal contents: shared pointers compare by address. With a list {p,
  // q}, q gives 1, an equal copy of q gives -2 and null gives -1. An object standing twice gives
  // its first position.
  if (target == nullptr) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == target) return static_cast<int>(i);
  }
  return -2;
}

// Every property equal and every reference at the same list position; in `actual`
// every reference must be the very object of its list.
inline void ExpectSameEnsayo(const E::Ensayo& expected, const E::Ensayo& actual) {
  // EXPECT rather than ASSERT lets one run report each differing property. Floating-point values
  // are compared exactly, without tolerance, so a NaN on both sides still counts as a difference.
  EXPECT_EQ(expected.Fs(), actual.Fs());
  EXPECT_EQ(expected.TiempoDeMedicion(), actual.TiempoDeMedicion());
  EXPECT_EQ(expected.TiempoDeActualizacion(), actual.TiempoDeActualizacion());
  EXPECT_EQ(expected.TiempoDeEstablecimiento(), actual.TiempoDeEstablecimiento());
  EXPECT_EQ(expected.GrabarSensores(), actual.GrabarSensores());
  EXPECT_EQ(expected.TratarHuecos(), actual.TratarHuecos());
  EXPECT_EQ(expected.FechaInicial(), actual.FechaInicial());
  EXPECT_EQ(expected.ProcesarTodo(), actual.ProcesarTodo());
  EXPECT_EQ(expected.ProcesarDesde(), actual.ProcesarDesde());
  EXPECT_EQ(expected.ProcesarHasta(), actual.ProcesarHasta());
  EXPECT_EQ(expected.Duracion(), actual.Duracion());

  // Reference fields: same position in the expected and in the actual lists, and the
  // actual one resolves to an object of the actual list.
  auto same_reference = [](const auto& expected_list, const auto& expected_target,
                           const auto& actual_list, const auto& actual_target, const char* what) {
    // Two null references pass, as both give -1. The second check is needed because two stray
    // references would both give -2 and look equal to the first one.
    const int actual_position = PositionIn(actual_list, actual_target);
    EXPECT_EQ(PositionIn(expected_list, expected_target), actual_position) << what;
    EXPECT_NE(actual_position, -2) << what << " is not an object of its list";
  };

  // The loop indexes both lists with the same i, so unequal sizes must stop here. ASSERT returns
  // from this function only: the lists further down go unchecked and the calling test carries on.
  ASSERT_EQ(expected.Puntos().size(), actual.Puntos().size());
  for (size_t i = 0; i < expected.Puntos().size(); ++i) {
    SCOPED_TRACE("Puntos[" + std::to_string(i) + "]");
    const E::Punto& a = *expected.Puntos()[i];
    const E::Punto& b = *actual.Puntos()[i];
    EXPECT_EQ(a.Canal(), b.Canal());
    EXPECT_EQ(a.Iepe(), b.Iepe());
    EXPECT_EQ(a.VdcCheck(), b.VdcCheck());
    EXPECT_EQ(a.VdcHigh(), b.VdcHigh());
    EXPECT_EQ(a.VdcLow(), b.VdcLow());
    EXPECT_EQ(a.Sensor(), b.Sensor());
    EXPECT_EQ(a.Sensibilidad(), b.Sensibilidad());
    EXPECT_EQ(a.Gap(), b.Gap());
    EXPECT_EQ(a.Tension1(), b.Tension1());
    EXPECT_EQ(a.Tension2(), b.Tension2());
    EXPECT_EQ(a.Valor1(), b.Valor1());
    EXPECT_EQ(a.Valor2(), b.Valor2());
    EXPECT_EQ(a.RotacionVirtualHabilitada(), b.RotacionVirtualHabilitada());
    EXPECT_EQ(a.AnguloDelSensor(), b.AnguloDelSensor());
    EXPECT_EQ(a.AnguloVirtual(), b.AnguloVirtual());
    EXPECT_EQ(a.Angulo(), b.Angulo());
    // Comparing the two pointers directly would fail for descriptions built separately, since
    // their objects differ. Each side is therefore looked up in its own list, here the very list
    // the point itself stands in.
    same_reference(expected.Puntos(), a.PuntoAsociado(), actual.Puntos(), b.PuntoAsociado(),
                   "PuntoAsociado");
    same_reference(expected.Triggers(), a.Trigger(), actual.Triggers(), b.Trigger(), "Trigger");
  }

  ASSERT_EQ(expected.Triggers().size(), actual.Triggers().size());
  for (size_t i = 0; i < expected.Triggers().size(); ++i) {
    SCOPED_TRACE("Triggers[" + std::to_string(i) + "]");
    const E::Trigger& a = *expected.Triggers()[i];
    const E::Trigger& b = *actual.Triggers()[i];
    EXPECT_EQ(a.TipoDeEnt(), b.TipoDeEnt());
    EXPECT_EQ(a.TriggerIndex(), b.TriggerIndex());
    EXPECT_EQ(a.Canal(), b.Canal());
    EXPECT_EQ(a.Flanco(), b.Flanco());
    EXPECT_EQ(a.NivelDeDisparo(), b.NivelDeDisparo());
    EXPECT_EQ(a.NivelDeHisteresis(), b.NivelDeHisteresis());
    EXPECT_EQ(a.TensionMinima(), b.TensionMinima());
    EXPECT_EQ(a.Angulo(), b.Angulo());
    EXPECT_EQ(a.TipoDeTrg(), b.TipoDeTrg());
    EXPECT_EQ(a.ToleranciaDeReparacion(), b.ToleranciaDeReparacion());
  }

  ASSERT_EQ(expected.FormasDeOnda().size(), actual.FormasDeOnda().size());
  for (size_t i = 0; i < expected.FormasDeOnda().size(); ++i) {
    SCOPED_TRACE("FormasDeOnda[" + std::to_string(i) + "]");
    const E::FormaDeOnda& a = *expected.FormasDeOnda()[i];
    const E::FormaDeOnda& b = *actual.FormasDeOnda()[i];
    same_reference(expected.Puntos(), a.Punto(), actual.Puntos(), b.Punto(), "Punto");
    EXPECT_EQ(a.Fs(), b.Fs());
    EXPECT_EQ(a.Fmin(), b.Fmin());
    EXPECT_EQ(a.Fmax(), b.Fmax());
    EXPECT_EQ(a.DemFmin(), b.DemFmin());
    EXPECT_EQ(a.DemFmax(), b.DemFmax());
    EXPECT_EQ(a.Magnitud(), b.Magnitud());
  }

  ASSERT_EQ(expected.Variables().size(), actual.Variables().size());
  for (size_t i = 0; i < expected.Variables().size(); ++i) {
    SCOPED_TRACE("Variables[" + std::to_string(i) + "]");
    const E::Variable& a = *expected.Variables()[i];
    const E::Variable& b = *actual.Variables()[i];
    EXPECT_EQ(a.Tipo(), b.Tipo());
    // A variable can refer to three kinds of object, and each reference is resolved in the list of
    // its own kind. Searching the wrong list would give -2 for a correct reference.
    same_reference(expected.FormasDeOnda(), a.Fdo(), actual.FormasDeOnda(), b.Fdo(), "Fdo");
    same_reference(expected.Puntos(), a.Punto(), actual.Puntos(), b.Punto(), "Punto");
    same_reference(expected.Triggers(), a.Trigger(), actual.Triggers(), b.Trigger(), "Trigger");
    EXPECT_EQ(a.Orden(), b.Orden());
    EXPECT_EQ(a.Ciclos(), b.Ciclos());
    EXPECT_EQ(a.Presentacion(), b.Presentacion());
    EXPECT_EQ(a.RefAmp(), b.RefAmp());
    EXPECT_EQ(a.RefFase(), b.RefFase());
    EXPECT_EQ(a.SeguimientoExacto(), b.SeguimientoExacto());
  }
}

}  // namespace entities_test
