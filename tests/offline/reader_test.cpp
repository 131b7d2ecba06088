// The recording reader: which headers Open accepts, what the getters report, where an
// input's field lies in a frame, and the state around a failed or a second Open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <limits>

#include "fixtures.h"
#include "offline/plb_estado.h"
#include "platform/file.h"

namespace offline_test {
namespace {

using recording::tagKSNFileHeader;

// One header check: cambiar edits an otherwise valid header in place, and aceptado is what Open
// must then answer. A plain function pointer is enough because the lambdas in the table capture
// nothing.
struct CasoDeEncabezado {
  const char* nombre;
  void (*cambiar)(tagKSNFileHeader&);
  bool aceptado;
};

// Most limits are probed from both sides, such as Mes 12 and 13 or Fs 24000 and the next float
// above it, so a bound moved by one step shows up. Cases about the length of a month set Mes
// together with Dia, so they do not depend on the month of the fixture's start date.
const CasoDeEncabezado kEncabezados[] = {
    {"valid", [](tagKSNFileHeader&) {}, true},
    {"FirmaWithoutNul", [](tagKSNFileHeader& h) { h.Firma[7] = 'X'; }, false},
    {"FirmaLowerCase", [](tagKSNFileHeader& h) { h.Firma[0] = 'k'; }, false},
    {"Version101", [](tagKSNFileHeader& h) { h.Version = 101; }, false},
    {"Version99", [](tagKSNFileHeader& h) { h.Version = 99; }, false},
    {"Anio1999", [](tagKSNFileHeader& h) { h.Anio = 1999; }, false},
    {"Anio2000", [](tagKSNFileHeader& h) { h.Anio = 2000; }, true},
    {"Anio3000", [](tagKSNFileHeader& h) { h.Anio = 3000; }, true},
    {"Anio3001", [](tagKSNFileHeader& h) { h.Anio = 3001; }, false},
    {"Mes0", [](tagKSNFileHeader& h) { h.Mes = 0; }, false},
    {"Mes12", [](tagKSNFileHeader& h) { h.Mes = 12; }, true},
    {"Mes13", [](tagKSNFileHeader& h) { h.Mes = 13; }, false},
    {"Dia0", [](tagKSNFileHeader& h) { h.Dia = 0; }, false},
    {"Dia31", [](tagKSNFileHeader& h) { h.Dia = 31; h.Mes = 1; }, true},
    {"Dia32", [](tagKSNFileHeader& h) { h.Dia = 32; }, false},
    {"Dia30February", [](tagKSNFileHeader& h) { h.Mes = 2; h.Dia = 30; }, false},
    {"Dia29FebruaryLeapYear", [](tagKSNFileHeader& h) { h.Anio = 2024; h.Mes = 2; h.Dia = 29; }, true},
    {"Dia29FebruaryCommonYear", [](tagKSNFileHeader& h) { h.Anio = 2023; h.Mes = 2; h.Dia = 29; }, false},
    {"Dia31April", [](tagKSNFileHeader& h) { h.Mes = 4; h.Dia = 31; }, false},
    {"Hora23", [](tagKSNFileHeader& h) { h.Hora = 23; }, true},
    {"Hora24", [](tagKSNFileHeader& h) { h.Hora = 24; }, false},
    {"Minuto59", [](tagKSNFileHeader& h) { h.Minuto = 59; }, true},
    {"Minuto60", [](tagKSNFileHeader& h) { h.Minuto = 60; }, false},
    {"Segundo59", [](tagKSNFileHeader& h) { h.Segundo = 59; }, true},
    {"Segundo60", [](tagKSNFileHeader& h) { h.Segundo = 60; }, false},
    {"Fs0", [](tagKSNFileHeader& h) { h.Fs = 0; }, false},
    {"FsNegative", [](tagKSNFileHeader& h) { h.Fs = -24000; }, false},
    {"FsNaN", [](tagKSNFileHeader& h) { h.Fs = std::numeric_limits<float>::quiet_NaN(); }, false},
    // Rates from 1 to 24000: below, the counts derived from a rate overflow.
    {"Fs1", [](tagKSNFileHeader& h) { h.Fs = 1; }, true},
    {"FsBelow1", [](tagKSNFileHeader& h) { h.Fs = std::nextafter(1.0f, 0.0f); }, false},
    {"Fs24000", [](tagKSNFileHeader& h) { h.Fs = 24000; }, true},
    {"FsAbove24000", [](tagKSNFileHeader& h) { h.Fs = std::nextafter(24000.0f, 1e9f); }, false},
    {"Fs1e9", [](tagKSNFileHeader& h) { h.Fs = 1e9f; }, false},
    {"FsTiny", [](tagKSNFileHeader& h) { h.Fs = 1e-30f; }, false},
    {"FsInfinite", [](tagKSNFileHeader& h) { h.Fs = std::numeric_limits<float>::infinity(); }, false},
};

// Carpeta is also used by the plain TEST_F tests here, so the parameter comes in through
// WithParamInterface instead of a parameterized base class.
class Encabezado : public Carpeta, public testing::WithParamInterface<CasoDeEncabezado> {};

TEST_P(Encabezado, OpenAcceptsOnlyHeadersWithinEveryFieldsRange) {
  // One edge word and two channels make frames of 2 + 4 + 4 = 10 bytes, matching what the loop
  // below appends.
  Grabacion g(Inicio(), 24000, {0x0001}, {1, 2});
  // The change touches the header alone; input words and frames stay as in the valid case, so a
  // refusal can be put down to the edited field.
  GetParam().cambiar(g.Encabezado);
  for (int k = 0; k < 10; ++k) {
    g.Agregar<uint16_t>(0);
    g.Agregar<float>(1);
    g.Agregar<float>(2);
  }
  g.Guardar(Archivo("r.ksn"));
  EXPECT_EQ(PLBService::Open(Archivo("r.ksn").string()), GetParam().aceptado);
  // A refused header must not leave a recording marked as open, so Opened has to agree with the
  // result of Open.
  EXPECT_EQ(PLBService::Opened(), GetParam().aceptado);
  if (!GetParam().aceptado) {
    EXPECT_NE(PLBService::UltimoError().find("header"), std::string::npos) << PLBService::UltimoError();
    // A rejected file is closed again: anyone may open it without sharing.
    platform::File otro;
    EXPECT_TRUE(otro.Open(Archivo("r.ksn"), platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                          platform::File::Share::None));
  }
}

// The case name becomes the suffix of the test name, so entries need unique names made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Campos, Encabezado, testing::ValuesIn(kEncabezados),
                         [](const auto& p) { return std::string(p.param.nombre); });

// A FIFO named as a recording is refused at once (opening it would wait for a writer),
// and the error names it.
TEST_F(Carpeta, AFifoIsNoRecording) {
  const auto fifo = Archivo("fifo.ksn");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open runs on its own thread so that a blocking open shows up as a timeout instead of hanging
  // the whole test program.
  auto opened = std::async(std::launch::async, [&] { return PLBService::Open(fifo.string()); });
  if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Opening a FIFO for reading and writing does not wait for a peer on Linux, and it supplies
    // the writer the stuck thread is waiting for. Without it the destructor of the std::async
    // future would wait forever. The descriptor stays open until Open has returned.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // releases the blocked open
    opened.wait();
    ::close(writer);
    FAIL() << "Open of a FIFO was still waiting after 30 s";
  }
  EXPECT_FALSE(opened.get());
  // The result has been collected by get(), so Open has finished on the other thread before its
  // message is read here.
  EXPECT_NE(PLBService::UltimoError().find(fifo.string() + ": cannot be opened"), std::string::npos)
      << PLBService::UltimoError();
}

// Up to 4 triggers and 16 channels are accepted, and either kind may be absent as long as the
// other has at least one input.
TEST_F(Carpeta, InputCountsAtTheirLimitsAndBeyond) {
  struct Caso {
    size_t triggers, canales;
    bool aceptado;
  };
  for (const Caso c : {Caso{4, 16, true}, Caso{5, 1, false}, Caso{1, 17, false}, Caso{0, 0, false}, Caso{0, 1, true},
                       Caso{1, 0, true}}) {
    // Every input word is 1, so the accepted 4 and 16 case also shows that Open does not refuse
    // repeated input numbers.
    Grabacion g(Inicio(), 24000, std::vector<uint16_t>(c.triggers, 1), std::vector<uint16_t>(c.canales, 1));
    g.Frames.assign(g.BytesPorFrame() * 3, 0);
    g.Guardar(Archivo("r.ksn"));
    EXPECT_EQ(PLBService::Open(Archivo("r.ksn").string()), c.aceptado) << c.triggers << " triggers, " << c.canales;
    // The next round writes the same file again and opens it; a recording left open would hold it
    // without sharing. Close is also called after refused cases, where nothing was opened.
    PLBService::Close();
  }
}

TEST_F(Carpeta, TruncatedHeadersAndInputWordsAreRejected) {
  Grabacion g(Inicio(), 24000, {1, 2}, {1, 2, 3});
  g.Guardar(Archivo("full.ksn"));
  const auto bytes = testutil::ReadAll(Archivo("full.ksn"));
  // 30 header bytes plus five 2-byte input words. The cuts below rely on this size.
  ASSERT_EQ(bytes.size(), 40u);
  // The cuts leave an empty file, a header one byte short, half of the first input word, half of
  // the second, and a last word missing one byte.
  for (size_t corte : {0u, 29u, 31u, 33u, 39u}) {
    testutil::WriteAll(Archivo("cut.ksn"), std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(corte)));
    EXPECT_FALSE(PLBService::Open(Archivo("cut.ksn").string())) << corte << " bytes";
  }
  EXPECT_TRUE(PLBService::Open(Archivo("full.ksn").string()));  // words complete, no frame yet
  EXPECT_FALSE(PLBService::Open(Archivo("missing.ksn").string()));
}

TEST_F(Carpeta, OneChannelAndNoTriggerGivesFourByteFramesFromByte32) {
  Grabacion g(Inicio(), 24000, {}, {5});
  g.Guardar(Archivo("r.ksn"));
  ASSERT_TRUE(PLBService::Open(Archivo("r.ksn").string()));
  EXPECT_EQ(offline::m_FrameSize, 4);
  EXPECT_EQ(offline::m_KSNDataInicio, 32);
  // The lookup goes by channel number, not position: channel 5 is the only channel recorded, so
  // its field starts the frame.
  EXPECT_EQ(offline::PLBGetChannelIndex(5), 0);
  EXPECT_EQ(PLBService::CantTriggers(), 0);
  EXPECT_EQ(PLBService::CantCanales(), 1);
}

// Digital input 1, analog input 2, trigger taken from channel 3; channels 1 and 2.
class TresTriggers : public Carpeta {
 protected:
  // The base set-up comes first because Archivo needs its folder. No frames are written, as the
  // tests on this fixture read only what follows from the header and input words. If the ASSERT
  // fails, googletest skips the test body.
  void SetUp() override {
    Carpeta::SetUp();
    Grabacion g(Inicio(), 24000, {0x0001, 0x4002, 0x8003}, {1, 2});
    g.Guardar(Archivo("r.ksn"));
    ASSERT_TRUE(PLBService::Open(Archivo("r.ksn").string()));
  }
};

TEST_F(TresTriggers, FrameSizeAndChannelOffsetsFollowTheWords) {
  // A digital trigger takes a 2-byte edge word, while the analog one and the one taken from a
  // channel take a 4-byte float each; two channels add 8, giving 18 bytes.
  EXPECT_EQ(offline::m_FrameSize, 2 + 4 + 4 + 8);
  EXPECT_EQ(offline::m_KSNDataInicio, 30 + 2 * 5);
  // Channels follow all trigger fields, so the first starts at 2 + 4 + 4 = 10.
  EXPECT_EQ(offline::PLBGetChannelIndex(1), 10);
  EXPECT_EQ(offline::PLBGetChannelIndex(2), 14);
  // Channel 3 feeds a trigger but is not among the recorded channels, so it has no channel field.
  EXPECT_EQ(offline::PLBGetChannelIndex(3), -1);
}

TEST_F(TresTriggers, TriggerOffsetsMatchNumberAndKind) {
  // usarChn selects which number identifies the trigger: chn when true, trg when false. The
  // expected offset is in bytes from the start of the frame, with -1 for no matching field.
  struct Caso {
    bool usarChn, trgAnl;
    int32_t trg, chn, offset;
  };
  const Caso casos[] = {
      {false, false, 1, 0, 0},   // digital input 1
      {false, true, 1, 0, -1},   // input 1 is not analog
      {false, true, 2, 0, 2},    // analog input 2
      {false, false, 2, 0, -1},  // input 2 read as edge words: not what was recorded
      {true, true, 0, 3, 6},     // from channel 3, always analog
      {true, false, 0, 3, -1},
      {false, false, 3, 0, -1},  // 3 is a channel trigger, not trigger input 3
      {true, true, 0, 1, -1},    // no trigger taken from channel 1
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(offline::PLBGetTriggerIndex(c.usarChn, c.trgAnl, c.trg, c.chn), c.offset)
        << c.usarChn << c.trgAnl << " " << c.trg << " " << c.chn;
  }
}

TEST_F(TresTriggers, GettersDecodeTheInputWords) {
  EXPECT_EQ(PLBService::CantTriggers(), 3);
  EXPECT_EQ(PLBService::CantCanales(), 2);
  EXPECT_EQ(PLBService::Fs(), 24000.0f);
  // The argument is a zero-based position in the header, while the result is the input number
  // stored there.
  EXPECT_EQ(PLBService::CanalEntrada(1), 2);
  EXPECT_EQ(PLBService::TriggerEntrada(0), 1);
  EXPECT_EQ(PLBService::TriggerEntrada(1), 2);
  // Only the number is returned, without the flag bits: the word 0x8003 gives 3.
  EXPECT_EQ(PLBService::TriggerEntrada(2), 3);
  // The third trigger reports analog although its word lacks the 0x4000 bit, since a trigger taken
  // from a channel holds samples.
  EXPECT_EQ(std::vector<bool>({PLBService::TriggerAnalogico(0), PLBService::TriggerAnalogico(1),
                               PLBService::TriggerAnalogico(2)}),
            std::vector<bool>({false, true, true}));
  EXPECT_EQ(std::vector<bool>({PLBService::TriggerFromChannel(0), PLBService::TriggerFromChannel(1),
                               PLBService::TriggerFromChannel(2)}),
            std::vector<bool>({false, false, true}));
  // Positions outside the header read as nothing rather than past the tables.
  EXPECT_EQ(PLBService::CanalEntrada(2), 0);
  EXPECT_EQ(PLBService::TriggerEntrada(-1), 0);
  EXPECT_FALSE(PLBService::TriggerAnalogico(3));
  // The start: the header's UTC fields, handed out in local time.
  EXPECT_EQ(PLBService::FechaInicial(), Inicio());
}

// The expected second is (frames - 1) / 24000 rounded down: 24000 frames end at index 23999, still
// second 0, and one frame more reaches second 1. An empty recording ends where it starts.
TEST_F(Carpeta, FechaFinalIsTheLastWholeSecondOfWholeFrames) {
  struct Caso {
    int64_t frames;
    int extra;  // bytes of a partial last frame
    int64_t segundos;
  };
  for (const Caso c : {Caso{1, 0, 0}, Caso{24000, 0, 0}, Caso{24001, 0, 1}, Caso{36000, 0, 1}, Caso{48000, 3, 1},
                       Caso{48001, 5, 2}, Caso{0, 0, 0}}) {
    Grabacion g(Inicio(), 24000, {1}, {1});  // 6-byte frames
    // The extra bytes never complete a 6-byte frame. Counting the 3 left over after 48000 frames
    // as a frame would give second 2 instead of 1.
    g.Frames.assign(static_cast<size_t>(c.frames * 6 + c.extra), 0);
    g.Guardar(Archivo("r.ksn"));
    ASSERT_TRUE(PLBService::Open(Archivo("r.ksn").string()));
    EXPECT_EQ(PLBService::FechaFinal(), Inicio().AddSeconds(c.segundos)) << c.frames << " frames";
    PLBService::Close();
    EXPECT_EQ(PLBService::FechaFinal(), PLBService::FechaInicial()) << "closed";
  }
}

TEST_F(Carpeta, AFailedOpenKeepsTheOpenRecordingAndASuccessfulOneReplacesIt) {
  Grabacion a(Inicio(), 12000, {1, 2}, {1});
  // Frames are 8 bytes (two edge words and a float), and 12001 of them at 12000 samples/s put the
  // last frame exactly one second after the start.
  a.Frames.assign(8 * 12001, 0);
  a.Guardar(Archivo("a.ksn"));
  Grabacion malo(Inicio(), 24000, {1}, {1});
  malo.Encabezado.Version = 7;
  malo.Guardar(Archivo("bad.ksn"));
  // This recording differs from the first in start, rate and input counts, so values left over
  // from the old one would be noticed.
  Grabacion b(Inicio().AddSeconds(60), 24000, {}, {1, 2, 3});
  b.Guardar(Archivo("b.ksn"));

  ASSERT_TRUE(PLBService::Open(Archivo("a.ksn").string()));
  EXPECT_FALSE(PLBService::Open(Archivo("bad.ksn").string()));
  EXPECT_NE(PLBService::UltimoError().find("Version: 7"), std::string::npos) << PLBService::UltimoError();
  EXPECT_FALSE(PLBService::Open(Archivo("a.ksn").string()));  // held by ourselves: no sharing
  // The checks from here on must still see the first recording's values, after two failed attempts
  // to open another.
  EXPECT_TRUE(PLBService::Opened());
  EXPECT_EQ(PLBService::CantTriggers(), 2);
  EXPECT_EQ(PLBService::Fs(), 12000.0f);
  EXPECT_EQ(offline::m_FrameSize, 8);
  EXPECT_EQ(PLBService::FechaFinal(), Inicio().AddSeconds(1));  // a's frames still read

  platform::File otro;
  // Even a reader willing to share reading is turned away, because the open recording is held
  // without sharing.
  EXPECT_FALSE(otro.Open(Archivo("a.ksn"), platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                         platform::File::Share::Read));
  ASSERT_TRUE(PLBService::Open(Archivo("b.ksn").string()));
  EXPECT_EQ(PLBService::CantCanales(), 3);
  EXPECT_EQ(PLBService::FechaInicial(), Inicio().AddSeconds(60));
  // a was closed by the replacement.
  EXPECT_TRUE(otro.Open(Archivo("a.ksn"), platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                        platform::File::Share::None));
}

TEST_F(Carpeta, AFileHeldWithoutSharingCannotBeOpened) {
  Grabacion g(Inicio(), 24000, {1}, {1});
  g.Guardar(Archivo("r.ksn"));
  // This handle plays a program still writing the recording: write access, nothing shared.
  platform::File grabador;
  ASSERT_TRUE(grabador.Open(Archivo("r.ksn"), platform::File::Access::Write, platform::File::Disposition::OpenExisting,
                            platform::File::Share::None));
  EXPECT_FALSE(PLBService::Open(Archivo("r.ksn").string()));
  EXPECT_NE(PLBService::UltimoError().find("r.ksn"), std::string::npos);
  // Releasing the hold is what lets the last Open succeed; the file itself has not changed.
  grabador.Close();
  EXPECT_TRUE(PLBService::Open(Archivo("r.ksn").string()));
}

}  // namespace
}  // namespace offline_test
