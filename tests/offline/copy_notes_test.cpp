// Cutting a range into a new raw file, and the notes and event log of the folder.
#include "fixtures.h"
#include "recording/loggs.h"

namespace offline_test {
namespace {

// PLBService is called without an object, so the description given to Init and the recording
// opened by Open stay in force for the later calls of a test. A test that wants to read its copy
// has to close the source first and open the copy in its place.
class Copia : public Carpeta {
 protected:
  // Five seconds at 1000 samples/s, two triggers and two channels; every field of frame
  // k holds k, so a frame tells where it came from.
  void SetUp() override {
    Carpeta::SetUp();
    // The second trigger word, 0x4002, is read back from a copy as input 2 and analogue.
    Grabacion g(Inicio(), 1000, {0x0001, 0x4002}, {3, 7});
    for (int64_t k = 0; k < 5000; ++k) {
      // The first field is 16 bits wide and the others are floats, so a frame takes 2 + 3 · 4 = 14
      // bytes. With k below 5000 the number fits in both types without rounding.
      g.Agregar(static_cast<uint16_t>(k));
      g.Agregar(static_cast<float>(k));
      g.Agregar(static_cast<float>(k));
      g.Agregar(static_cast<float>(k));
    }
    g.Guardar(Archivo("src.ksn"));
    // The copies below begin 1 s before the instant asked for, which is the settling time of this
    // description.
    esy_ = Ensayo(1000, 100, 1);
    PLBService::Init(esy_, Archivo("src").string());
    ASSERT_TRUE(PLBService::Open(Archivo("src.ksn").string()));
  }

  // The first field of every frame of a raw file read with a fresh reader.
  std::vector<uint16_t> PrimerosCampos(const std::filesystem::path& archivo) {
    const auto bytes = testutil::ReadAll(archivo);
    std::vector<uint16_t> campos;
    // Frames start at byte 38, after 30 bytes of header and a 2-byte word for each of the two
    // triggers and two channels. The bound takes whole frames only, so a torn last frame would
    // show as a missing count.
    for (size_t at = 30 + 8; at + 14 <= bytes.size(); at += 14) {
      uint16_t w;
      std::memcpy(&w, bytes.data() + at, 2);
      campos.push_back(w);
    }
    return campos;
  }

  std::shared_ptr<E::Ensayo> esy_;
};

TEST_F(Copia, ACopyIsARecordingOfTheRangeLessTheSettlingTime) {
  auto pe = std::make_shared<E::ProcessEvent>();
  int avances = 0;
  pe->AddOnAdvance([&](float) { ++avances; });
  ASSERT_EQ(PLBService::CopiarKSN(Archivo("cut.ksn").string(), Inicio().AddSeconds(2), Inicio().AddSeconds(4), pe),
            RProcces::Bien)
      << PLBService::UltimoError();
  // Three seconds of frames are reported as a single advance.
  EXPECT_EQ(avances, 1);
  const auto campos = PrimerosCampos(Archivo("cut.ksn"));
  ASSERT_EQ(campos.size(), 3000u);  // from 1 s (2 s less the settling time) to 4 s
  EXPECT_EQ(campos.front(), 1000);
  EXPECT_EQ(campos.back(), 3999);

  // The copy has to stand as a recording of its own, with its inputs and rate read from its own
  // header and words.
  PLBService::Close();
  ASSERT_TRUE(PLBService::Open(Archivo("cut.ksn").string())) << PLBService::UltimoError();
  EXPECT_EQ(PLBService::FechaInicial(), Inicio().AddSeconds(1));
  EXPECT_EQ(PLBService::CantTriggers(), 2);
  EXPECT_EQ(PLBService::CantCanales(), 2);
  EXPECT_EQ(PLBService::Fs(), 1000.0f);
  EXPECT_EQ(PLBService::TriggerEntrada(1), 2);
  EXPECT_TRUE(PLBService::TriggerAnalogico(1));
  EXPECT_EQ(PLBService::CanalEntrada(0), 3);
  EXPECT_EQ(PLBService::CanalEntrada(1), 7);
  // The copy starts at 1 s and its 3000 frames reach 4 s. The final date is 1 s before that, as
  // long as the settling time.
  EXPECT_EQ(PLBService::FechaFinal(), Inicio().AddSeconds(3));
}

TEST_F(Copia, ACopyStartsOnTheWholeSecondItsHeaderStates) {
  // 2.6 s less 1 s of settling: the header can only say 1 s, so the frames start there.
  ASSERT_EQ(PLBService::CopiarKSN(Archivo("cut.ksn").string(), Inicio().AddTicks(26'000'000),
                                  Inicio().AddTicks(31'000'000), nullptr),
            RProcces::Bien);
  // 2.6 s less 1 s is 1.6 s, cut down to 1 s. The end is not rounded: 3.1 s is frame 3100, so
  // frames 1000 to 3099 are copied, 2100 in all.
  const auto campos = PrimerosCampos(Archivo("cut.ksn"));
  ASSERT_EQ(campos.size(), 2100u);
  EXPECT_EQ(campos.front(), 1000);
}

TEST_F(Copia, AnEmptyRangeGivesHeaderAndWordsOnly) {
  // The start less the settling time is 1 s, the same as the end, so no frame is left to copy.
  // That is a success and not an error, although the range asked for runs backwards.
  ASSERT_EQ(PLBService::CopiarKSN(Archivo("cut.ksn").string(), Inicio().AddSeconds(2), Inicio().AddSeconds(1), nullptr),
            RProcces::Bien);
  EXPECT_EQ(std::filesystem::file_size(Archivo("cut.ksn")), 30u + 8u);
}

TEST_F(Copia, FailuresLeaveNoPartialCopyAndNeverTouchTheSource) {
  // The bytes of the source are kept to compare them once the refused copies are done, the one
  // aimed at the source itself among them.
  const auto fuente = testutil::ReadAll(Archivo("src.ksn"));
  // The start is at 0.5 s, so the settling time would put the first frame at -0.5 s.
  EXPECT_EQ(PLBService::CopiarKSN(Archivo("cut.ksn").string(), Inicio().AddTicks(5'000'000), Inicio().AddSeconds(3),
                                  nullptr),
            RProcces::ErrorCfg)
      << "the settling time before the start";
  EXPECT_FALSE(std::filesystem::exists(Archivo("cut.ksn")));

  // The recording lasts 5 s and the range ends at 9 s. The failure is one of reading, and the
  // destination must be gone afterwards.
  EXPECT_EQ(PLBService::CopiarKSN(Archivo("cut.ksn").string(), Inicio().AddSeconds(2), Inicio().AddSeconds(9), nullptr),
            RProcces::FileRead)
      << "past the end";
  EXPECT_FALSE(std::filesystem::exists(Archivo("cut.ksn")));

  auto pe = std::make_shared<E::ProcessEvent>();
  // Cancelled before the call, so the copy has to look at the event even when no advance has been
  // reported yet.
  pe->Cancel(true);
  EXPECT_EQ(PLBService::CopiarKSN(Archivo("cut.ksn").string(), Inicio().AddSeconds(2), Inicio().AddSeconds(3), pe),
            RProcces::Cancelado);
  EXPECT_FALSE(std::filesystem::exists(Archivo("cut.ksn")));

  EXPECT_EQ(PLBService::CopiarKSN(Archivo("src.ksn").string(), Inicio().AddSeconds(2), Inicio().AddSeconds(3), nullptr),
            RProcces::FileDstOpen)
      << "onto the open source";
  EXPECT_EQ(PLBService::CopiarKSN((Archivo("none") / "cut.ksn").string(), Inicio().AddSeconds(2),
                                  Inicio().AddSeconds(3), nullptr),
            RProcces::FileDstOpen);
  EXPECT_NE(PLBService::UltimoError().find("cut.ksn"), std::string::npos);
  EXPECT_EQ(testutil::ReadAll(Archivo("src.ksn")), fuente);

  PLBService::Close();
  EXPECT_EQ(PLBService::CopiarKSN(Archivo("cut.ksn").string(), Inicio().AddSeconds(2), Inicio().AddSeconds(3), nullptr),
            RProcces::ErrorCfg)
      << "no recording open";
}

TEST_F(Copia, NotesAndLogOfTheFolder) {
  // Notes and log live in the folder passed to Init, which the fixture names but does not create.
  std::filesystem::create_directories(Archivo("src"));
  auto nota = std::make_shared<E::KSNNota>();
  nota->Titulo(std::string(60, 'T'));
  nota->Descripcion("first");
  nota->Fecha(Inicio().AddSeconds(5));
  ASSERT_TRUE(PLBService::InsertNota(nota));
  EXPECT_EQ(nota->Id(), 0);
  auto segunda = std::make_shared<E::KSNNota>();
  segunda->Titulo("second");
  ASSERT_TRUE(PLBService::InsertNota(segunda));
  EXPECT_EQ(segunda->Id(), 1);
  // The first insertion wrote the id 0 into the note itself, so inserting the same object again
  // replaces that entry and the count stays at two.
  nota->Descripcion("replaced");
  ASSERT_TRUE(PLBService::InsertNota(nota));
  EXPECT_EQ(nota->Id(), 0);
  const auto notas = PLBService::GetNotas();
  ASSERT_EQ(notas.size(), 2u);
  // A title of 60 characters is cut to 51 when stored.
  EXPECT_EQ(notas[0]->Titulo(), std::string(51, 'T'));
  EXPECT_EQ(notas[0]->Descripcion(), "replaced");
  EXPECT_EQ(notas[0]->Fecha(), Inicio().AddSeconds(5));
  EXPECT_EQ(notas[1]->Titulo(), "second");
  EXPECT_FALSE(PLBService::InsertNota(nullptr));

  EXPECT_EQ(PLBService::CantidadDeLoggs(), 0);
  EXPECT_TRUE(PLBService::GetLoggs(0, 5)->empty()) << "no log file";
  for (int32_t i = 0; i < 12; ++i) {
    recording::tagKSNFileLogg r{};
    r.Logg = 1;
    r.Punto = i;
    ASSERT_TRUE(recording::AnexarLogg(Archivo("src") / "Loggs.dat", r));
  }
  EXPECT_EQ(PLBService::CantidadDeLoggs(), 12);
  // Twelve entries exist, so asking for five from index 10 gives the two that remain. A negative
  // start gives an empty list, not a null one.
  const auto loggs = PLBService::GetLoggs(10, 5);
  ASSERT_TRUE(loggs);
  ASSERT_EQ(loggs->size(), 2u);
  EXPECT_EQ((*loggs)[0]->Punto(), 10);
  EXPECT_TRUE(PLBService::GetLoggs(-1, 5)->empty());
}

}  // namespace
}  // namespace offline_test
