// The record files of a configured model: every processor under its position plus one,
// a tracking filter under its variable's number, and a folder that refuses one of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "banco.h"
#include "entities/ensayo_json.h"

namespace {

using namespace banco;

Modelo RotorKitEnVivo() {
  return processing::ConstruirModelo(*E::LoadEnsayo(RotorKit()), processing::Destino::EnVivo);
}

std::set<std::string> Nombres(const std::filesystem::path& carpeta) {
  std::set<std::string> nombres;
  for (const auto& entrada : std::filesystem::directory_iterator(carpeta)) {
    nombres.insert(entrada.path().filename().string());
  }
  return nombres;
}

TEST(ArchivosDelModelo, EveryProcessorRecordsUnderItsNumber) {
  // The example: one tachometer, six waveforms, thirteen variables of which the last
  // four are tracked orders.
  Modelo modelo = RotorKitEnVivo();
  CarpetaTemporal carpeta;
  ASSERT_TRUE(processing::AbrirArchivos(modelo, carpeta.Ruta()));
  processing::CerrarArchivos(modelo);
  std::set<std::string> esperados = {"1.tr"};
  for (int i = 1; i <= 6; ++i) esperados.insert(std::to_string(i) + ".wf");
  for (int i = 1; i <= 13; ++i) esperados.insert(std::to_string(i) + ".vr");
  for (int i = 10; i <= 13; ++i) {
    esperados.insert(std::to_string(i) + "f.vr");
    esperados.insert(std::to_string(i) + ".vc");
  }
  EXPECT_EQ(Nombres(carpeta.Ruta()), esperados);
}

TEST(ArchivosDelModelo, AFileInTheWayFailsAndCloseLeavesNothingOpen) {
  Modelo modelo = RotorKitEnVivo();
  CarpetaTemporal carpeta;
  std::filesystem::create_directory(carpeta.Ruta() / "3.wf");
  EXPECT_FALSE(processing::AbrirArchivos(modelo, carpeta.Ruta()));
  EXPECT_TRUE(modelo.Trg[0].ArchivoTrg.IsOpen()) << "opened before the failure";
  processing::CerrarArchivos(modelo);
  EXPECT_FALSE(modelo.Trg[0].ArchivoTrg.IsOpen());
  for (const auto& fdo : modelo.Fdo) EXPECT_FALSE(fdo.Archivo.IsOpen());
  EXPECT_FALSE(processing::AbrirArchivos(modelo, carpeta.Ruta() / "missing"));
  processing::CerrarArchivos(modelo);
}

}  // namespace
