// Identification texts, discovery and address-assignment datagrams, serial numbers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "boundary/entity_factory.h"
#include "drivers/ksn/ksn_discovery.h"
#include "drivers/ksn/ksn_ident.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/ident_text.h"
#include "drivers/link/link_helpers.h"

namespace drivers {
namespace {

namespace E = Corvel::Brantel::Analyzer::Entitys;

const std::string kTextV2 =
    "Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV2\nFirmWare:\t2.07\nCanales:\t8\nTriggers:\t2\n"
    "Numero de Serie:\t5414-00123\nIp:\t127.0.0.2\nMac:\t02:00:00:00:01:23\nOtro:\tx\n";

TEST(KsnIdent, FillsEveryLabel) {
  auto ksn = E::NewKsnEty();
  KsnFromBuffer(*ksn, kTextV2);
  EXPECT_EQ(ksn->Marca(), "CORVEL");
  EXPECT_EQ(ksn->Modelo(), "KSN");
  EXPECT_EQ(ksn->Hardware(), "V2");
  EXPECT_EQ(ksn->Firmware(), "2.07");
  EXPECT_EQ(ksn->Channels(), 8);
  EXPECT_EQ(ksn->Triggers(), 2);
  EXPECT_EQ(ksn->SerialNumber(), "5414-00123");
  EXPECT_EQ(ksn->Ip(), "127.0.0.2");
  EXPECT_EQ(ksn->Mac(), "02:00:00:00:01:23");
  EXPECT_TRUE(ksn->ValidSerialNumber());
}

TEST(KsnIdent, EquipoByGeneration) {
  auto eqp = E::NewEquipo();
  Ksn2EqpFromBuffer(*eqp, kTextV2);
  EXPECT_EQ(eqp->Nombre(), "KSN#5414-00123");
  EXPECT_EQ(eqp->TipoDeEquipo(), E::Equipo::TipoDeEquipos::KSN);
  EXPECT_EQ(eqp->TipoDeTrigger(), E::Equipo::TipoDeTriggers::Analogico);
  EXPECT_TRUE(eqp->AllChnAtMaxFs());
  EXPECT_EQ(eqp->MaxFs(), 24000.0f);
  EXPECT_EQ(eqp->Channels(), 8);
  EXPECT_EQ(eqp->Triggers(), 2);
  auto eqp1 = E::NewEquipo();
  Ksn1EqpFromBuffer(*eqp1, "Marca:\tCORVEL\nCanales:\t16\nNumero de Serie:\t0042\n");
  EXPECT_EQ(eqp1->Nombre(), "KSN#0042");
  EXPECT_EQ(eqp1->TipoDeTrigger(), E::Equipo::TipoDeTriggers::Digital);
  EXPECT_FALSE(eqp1->AllChnAtMaxFs());
  EXPECT_EQ(eqp1->Channels(), 16);
}

// Texts cut short, without values, without a NUL, with odd separators: the scan keeps
// what it can and never reads past the bytes given (ASan watches the last case).
TEST(KsnIdent, MalformedTexts) {
  struct Case {
    std::string text;
    int channels;
    std::optional<std::string> serial;
  };
  const std::vector<Case> cases = {
      {"", 0, std::nullopt},
      {"Canales:", 0, std::nullopt},                       // label, no value
      {"Canales:\t", 0, std::nullopt},                     // value missing at the end
      {"Canales:\t12", 12, std::nullopt},                  // no final LF
      // As with strtok, a token skips only its own delimiter in front: the value keeps
      // the extra TABs (atoi skips them) and the next label starts with the extra LFs.
      {"Canales:\t\t\t7\n\n\nNumero de Serie:\t9\n", 7, std::nullopt},
      {"Canales:\t7\nNumero de Serie:\t\n\n9\n", 7, "9"},  // LFs in front of a value are skipped
      {"Canales:\tabc\n", 0, std::nullopt},                // not a number: 0, as atoi
      {"Canales:\t-3x\n", -3, std::nullopt},
      {"Canales:\t99999999999\n", 2147483647, std::nullopt},  // saturates
      {"\nCanales:\t5\n", 0, std::nullopt},                // the label then begins with LF
  };
  for (const auto& c : cases) {
    auto ksn = E::NewKsnEty();
    // A heap copy of exactly the text's bytes, with no NUL after it.
    std::vector<char> bytes(c.text.begin(), c.text.end());
    KsnFromBuffer(*ksn, IdentText(bytes.data(), bytes.size()));
    EXPECT_EQ(ksn->Channels(), c.channels) << c.text;
    EXPECT_EQ(ksn->SerialNumber(), c.serial) << c.text;
  }
  const char withNul[] = "Canales:\t4\n\0Triggers:\t2\n";
  auto ksn = E::NewKsnEty();
  KsnFromBuffer(*ksn, IdentText(withNul, sizeof withNul));
  EXPECT_EQ(ksn->Channels(), 4);
  EXPECT_EQ(ksn->Triggers(), 0);  // after the NUL: not part of the text
}

std::vector<uint8_t> Replay(uint16_t kind, const std::string& text) {
  std::vector<uint8_t> d(4 + text.size());
  StoreLe16(d.data(), kind);
  std::copy(text.begin(), text.end(), d.begin() + 4);
  StoreBe16(d.data() + 2, ChkSum(d.data(), static_cast<int32_t>(d.size())));
  return d;
}

TEST(KsnDiscovery, RequestInfoBytes) {
  const KsnRequest r = BuildRequestInfo();
  EXPECT_EQ(r[0], 0x51);
  EXPECT_EQ(r[1], 0xAD);
  EXPECT_EQ(ChkSum(r.data(), 30), 0);
  for (size_t i = 4; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST(KsnDiscovery, WhichRepliesAreAccepted) {
  const auto good = Replay(kKindReplayInfo, kTextV2);
  EXPECT_TRUE(AcceptReplay(good.data(), good.size(), kKindReplayInfo));
  auto badSum = good;
  badSum[10] ^= 0x20;
  EXPECT_FALSE(AcceptReplay(badSum.data(), badSum.size(), kKindReplayInfo));
  const auto otherKind = Replay(kKindReplayCfg, kTextV2);
  EXPECT_FALSE(AcceptReplay(otherKind.data(), otherKind.size(), kKindReplayInfo));
  EXPECT_TRUE(AcceptReplay(otherKind.data(), otherKind.size(), kKindReplayCfg));
  const auto otherModel = Replay(kKindReplayInfo, "Marca:\tCORVEL\nModelo:\tQRA\n");
  EXPECT_FALSE(AcceptReplay(otherModel.data(), otherModel.size(), kKindReplayInfo));
  const auto cutPrefix = Replay(kKindReplayInfo, "Marca:\tCORVEL\nModelo:\tKS");
  EXPECT_FALSE(AcceptReplay(cutPrefix.data(), cutPrefix.size(), kKindReplayInfo));
  for (size_t len = 0; len < 4; ++len) EXPECT_FALSE(AcceptReplay(good.data(), len, kKindReplayInfo)) << len;
}

TEST(KsnDiscovery, AddressAssignmentFirstGeneration) {
  const KsnRequest r = BuildRequestCfg1(1234, 0x11223344, 0x55667788, 0xC0A8010A, 0x7E);
  EXPECT_EQ(LoadLe16(r.data()), kKindRequestCfg);
  EXPECT_EQ(ChkSum(r.data(), 30), 0);
  EXPECT_EQ(ChkSum(r.data() + 12, 11), 0);
  EXPECT_EQ(LoadBe32(r.data() + 4), 1234u);
  EXPECT_EQ(LoadBe32(r.data() + 8), 0x11223344u);
  EXPECT_EQ(LoadBe32(r.data() + 14), 0x55667788u);
  EXPECT_EQ(LoadBe32(r.data() + 18), 0xC0A8010Au);
  EXPECT_EQ(r[22], 0x7E);
  for (size_t i = 23; i < 30; ++i) EXPECT_EQ(r[i], 0);
}

TEST(KsnDiscovery, AddressAssignmentSecondGeneration) {
  const KsnRequest r = BuildRequestCfg2(541400123, 0xCAFEF00D, 1700000000, 0x7F000002);
  EXPECT_EQ(ChkSum(r.data(), 30), 0);
  EXPECT_EQ(ChkSum(r.data() + 8, 18), 0);
  EXPECT_EQ(LoadBe32(r.data() + 4), 541400123u);
  EXPECT_EQ(LoadBe32(r.data() + 8), 0xCAFEF00Du);
  EXPECT_EQ(LoadBe32(r.data() + 14), 1700000000u);
  EXPECT_EQ(LoadBe32(r.data() + 18), 0x7F000002u);
  EXPECT_EQ(LoadBe32(r.data() + 22), 0xCAFEF00Du);
  EXPECT_EQ(LoadBe32(r.data() + 26), 0u);
}

TEST(KsnSerialNumber, SecondGeneration) {
  const std::vector<std::pair<std::optional<std::string>, uint32_t>> cases = {
      {"5414-00123", 541400123u}, {"5414-99999", 541499999u}, {"5414-00000", 541400000u},
      {"5415-00123", 0}, {"541400123", 0}, {"5414_00123", 0}, {"5414-0012A", 0},
      {"5414-001234", 0}, {" 5414-00123", 0}, {std::nullopt, 0}, {"", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(Ksn2SerialNumber(text), value) << text.value_or("(none)");
}

TEST(KsnSerialNumber, FirstGeneration) {
  const std::vector<std::pair<std::optional<std::string>, uint32_t>> cases = {
      {"0123", 123u}, {" 42 ", 42u}, {"+7", 7u}, {"-1", 0xFFFFFFFFu}, {"2147483647", 2147483647u},
      {"-2147483648", 0x80000000u}, {std::nullopt, 0u},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(Ksn1SerialNumber(text), value) << text.value_or("(none)");
  for (const char* bad : {"", "  ", "12A4", "1 2", "+", "0x12", "--1"})
    EXPECT_THROW(Ksn1SerialNumber(std::string(bad)), std::invalid_argument) << bad;
  for (const char* big : {"2147483648", "-2147483649", "99999999999999999999"})
    EXPECT_THROW(Ksn1SerialNumber(std::string(big)), std::out_of_range) << big;
}

// A lower-case generation is none: nothing is parsed and nothing is sent.
TEST(KsnConfig, UnknownGenerationReturnsMinusOne) {
  auto ksn = E::NewKsnEty();
  ksn->Hardware("v1");
  ksn->SerialNumber("not a number");  // would throw if it were parsed
  EXPECT_EQ(KsnConfig(*ksn, 0x7F000002, 0), -1);
}

}  // namespace
}  // namespace drivers
