// The analyser's identification texts and discovery datagrams: pure functions over
// bytes, fed exactly the bytes of each case (a heap copy, so ASan sees any read past).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "drivers/quorra/qra_discovery.h"
#include "drivers/quorra/qra_ident.h"
#include "boundary/entity_factory.h"

namespace drivers {
namespace {

namespace E = Corvel::Brantel::Analyzer::Entitys;

// Each line is a key, a colon, a tab and a value, closed by LF. The serial 123 is the one the
// header has to repeat, and the last line is a key that none of the checked properties comes from.
const std::string kFull =
    "Marca:\tCORVEL\nEquipo:\tQRA400\nVersion de Hardware:\t3\nFirmware:\tQorOS\nVersion de Firmware:\t1.4.2\n"
    "Numero de Serie:\t123\nIp:\t127.0.0.5\nNombre:\tBomba 2\nEstado:\tListo\nKsn:\tSi\nOtro:\tx\n";

// The length is passed apart from the text so that a test can cut the text short or give a length
// of 0 or less. A positive length must not exceed the text, because the copy holds nothing beyond
// it.
std::shared_ptr<E::QraEty> Parse(int32_t serial, const std::string& text, int32_t len) {
  const std::vector<char> bytes(text.begin(), text.end());
  return QraFromBuffer(serial, bytes.empty() ? nullptr : bytes.data(), len);
}
std::shared_ptr<E::QraEty> Parse(int32_t serial, const std::string& text) {
  return Parse(serial, text, static_cast<int32_t>(text.size()));
}

TEST(QraFromBuffer, FullTextFillsEveryProperty) {
  const auto qra = Parse(123, kFull);
  ASSERT_TRUE(qra);
  EXPECT_EQ(qra->Hardware(), "QRA400");
  EXPECT_EQ(qra->HardwareVersion(), 3);
  EXPECT_EQ(qra->Firmware(), "QorOS");
  EXPECT_EQ(qra->FirmwareVersion(), "1.4.2");
  EXPECT_EQ(qra->NumSerie(), 123);
  EXPECT_EQ(qra->Ip(), "127.0.0.5");
  EXPECT_EQ(qra->Nombre(), "Bomba 2");
  EXPECT_EQ(qra->Estado(), "Listo");
  EXPECT_TRUE(qra->Analisis());
}

// A text is accepted only if its serial, after a missing line or -1 has become 0, equals the
// header's. That is why -1 in both places is refused: the comparison is then 0 against -1.
TEST(QraFromBuffer, SerialNumberOfTextAndHeader) {
  const std::string noSerial = "Marca:\tCORVEL\nEquipo:\tQRA100\nNombre:\tx\n";
  const std::string minusOne = "Marca:\tCORVEL\nEquipo:\tQRA100\nNumero de Serie:\t-1\n";
  struct Case {
    std::string text;
    int32_t header;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {kFull, 123, true},     {kFull, 124, false},  // the text says 123
      {noSerial, 0, true},    {noSerial, 7, false},  // no serial line: as 0
      {minusOne, 0, true},    {minusOne, -1, false},  // -1 in the text counts as 0
  };
  for (const auto& c : cases) {
    const auto qra = Parse(c.header, c.text);
    EXPECT_EQ(qra != nullptr, c.accepted) << c.text << " under " << c.header;
    if (qra) {
      // Holds for the -1 text as well: the entity carries 0, not the -1 that was written.
      EXPECT_EQ(qra->NumSerie(), c.header);
    }
  }
}

// The whole value has to match: "S" is too short and "Sii" too long, and both count as no.
TEST(QraFromBuffer, KsnLineIgnoresLetterCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"si", true}, {"SI", true}, {"Si", true}, {"sI", true}, {"No", false}, {"Sii", false}, {"S", false}};
  for (const auto& [value, analisis] : cases) {
    const auto qra = Parse(0, "Marca:\tCORVEL\nEquipo:\tQRA200\nKsn:\t" + value + "\n");
    ASSERT_TRUE(qra) << value;
    EXPECT_EQ(qra->Analisis(), analisis) << value;
  }
}

// Exactly Len bytes are the text: the last character of a text without a final LF is
// kept, bytes beyond Len are never read, and a Len of 0 or less gives nothing.
TEST(QraFromBuffer, ReadsExactlyLenBytes) {
  const std::string noFinalLf = "Marca:\tCORVEL\nEquipo:\tQRA800\nEstado:\tListo";
  const auto whole = Parse(0, noFinalLf);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Estado(), "Listo");

  const std::string text = "Marca:\tCORVEL\nEquipo:\tQRA800\nNombre:\tLargo\nEstado:\tListo\n";
  // The length comes to 40 bytes: 14 for the first line, 15 for the second, 8 for the key and tab,
  // and "Lar". The state line lies beyond it, so that property stays unset instead of becoming an
  // empty text.
  const auto cut = Parse(0, text, static_cast<int32_t>(text.find("go\n")));  // ends inside the name
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Nombre(), "Lar");
  EXPECT_FALSE(cut->Estado());

  const char withNul[] = "Marca:\tCORVEL\nEquipo:\tQRA800\nNombre:\tA\0B\n";
  // The explicit size keeps the NUL inside the string and leaves out the literal's own terminator.
  // The value then ends at the embedded NUL, so "B" is lost.
  const auto nul = Parse(0, std::string(withNul, sizeof withNul - 1));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->Nombre(), "A");

  for (const int32_t len : {0, -1, -1000}) EXPECT_FALSE(Parse(0, text, len)) << len;
}

// The required prefix is the whole first line plus the second up to "QRA", 14 + 11 = 25 bytes. One
// byte fewer fails, as does a length of 20 over a good text, while the bare prefix with no model
// number passes.
TEST(QraFromBuffer, PrefixMustBeWhole) {
  EXPECT_FALSE(Parse(0, "Marca:\tCORVEL\nModelo:\tKSN\nNombre:\tx\n"));
  EXPECT_FALSE(Parse(0, "Marca:\tCORVEL\nEquipo:\tQR"));
  EXPECT_FALSE(Parse(0, kFull, 20));  // the prefix is cut by Len
  EXPECT_TRUE(Parse(0, "Marca:\tCORVEL\nEquipo:\tQRA"));
}

TEST(QraEqpFromBuffer, ModelGivesChannelsAndOneTrigger) {
  struct Case {
    std::string model;
    int32_t channels;
  };
  const std::vector<Case> cases = {
      {"QRA100", 1}, {"QRA200", 2}, {"QRA400", 4}, {"QRA800", 8}, {"QRA300", 5}, {"qra400", 5}};
  for (const auto& c : cases) {
    auto eqp = E::NewEquipo();
    // 5 is a count none of the known models gives, so finding it afterwards proves that the field
    // was not written. "qra400" keeps it too: the model is compared with letter case.
    eqp->Channels(5);  // what an unknown model must leave alone
    QraEqpFromBuffer(*eqp, "Marca:\tCORVEL\nEquipo:\t" + c.model + "\nNombre:\tBomba 2\n");
    EXPECT_EQ(eqp->Channels(), c.channels) << c.model;
    // The trigger depends on the model line being present, not on the model being known, so QRA300
    // gets one as well.
    EXPECT_EQ(eqp->Triggers(), 1) << c.model;
    EXPECT_EQ(eqp->Nombre(), "Bomba 2");
    EXPECT_EQ(eqp->TipoDeEquipo(), E::Equipo::TipoDeEquipos::Quorra);
    EXPECT_EQ(eqp->TipoDeTrigger(), E::Equipo::TipoDeTriggers::Analogico);
  }
  auto none = E::NewEquipo();
  QraEqpFromBuffer(*none, "Marca:\tCORVEL\nNombre:\tx\n");
  EXPECT_EQ(none->Triggers(), 0);  // no model line, no trigger input
  EXPECT_EQ(none->TipoDeEquipo(), E::Equipo::TipoDeEquipos::Quorra);
}

TEST(QraSearchRequest, HeaderFields) {
  const QraRequest r = QraSearchRequest(0x01020304);
  // The token goes out at offset 12, and a reply must bring it back at offset 16. The array's
  // remaining bytes are zero, so the fields after the token are checked as well.
  const uint8_t expected[32] = {'R', 'W', 'X', 'Q', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 100, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(r.data(), expected, sizeof expected), 0);
  // The checksum sits at offset 32, outside the comparison above. A header that includes its own
  // correct checksum sums to 0.
  EXPECT_EQ(ChkSum(r.data(), kQraHdrSize), 0);
}

// A valid reply with `text`, then `mutate` applied to it before (or, when `afterSum`,
// after) the checksum is stored.
constexpr uint32_t kToken = 0xCAFE1234;
std::vector<uint8_t> Reply(const std::string& text, const std::function<void(std::vector<uint8_t>&)>& mutate = {},
                           bool afterSum = false) {
  // The vector starts zeroed, which leaves the fields at offsets 12, 20 and 28 at the 0 a valid
  // reply needs.
  std::vector<uint8_t> d(kQraHdrSize + text.size());
  StoreBe32(d.data(), 0x52575852);
  StoreBe32(d.data() + 4, 123);
  StoreBe32(d.data() + 8, 100);
  StoreBe32(d.data() + 16, kToken);
  StoreBe32(d.data() + 24, static_cast<uint32_t>(text.size()));
  std::memcpy(d.data() + kQraHdrSize, text.data(), text.size());
  if (mutate && !afterSum) mutate(d);
  // The sum covers the first 32 bytes, not the text. A field changed before this point still gets
  // a matching checksum, so the reply can only be dropped for that field; a change made after it
  // breaks the checksum itself.
  StoreBe16(d.data() + 32, ChkSum(d.data(), 32));
  if (mutate && afterSum) mutate(d);
  return d;
}

TEST(QraAcceptReply, EveryTestFailingAloneDropsTheReply) {
  const auto valid = Reply(kFull);
  const auto accepted = QraAcceptReply(valid.data(), valid.size(), kToken);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->NumeroDeSerie, 123);
  EXPECT_EQ(accepted->Len, static_cast<int32_t>(kFull.size()));
  EXPECT_EQ(std::string(accepted->Texto, static_cast<size_t>(accepted->Len)), kFull);

  // The inner lambda copies the offset and value, because it is stored in the table and runs after
  // this call has returned.
  const auto put = [](size_t at, uint32_t v) { return [=](std::vector<uint8_t>& d) { StoreBe32(d.data() + at, v); }; };
  const uint32_t len = static_cast<uint32_t>(kFull.size());
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
    bool afterSum;
  };
  // Each row spoils one thing in an otherwise valid reply. Len has to equal the bytes after the
  // header exactly, so one more and one less both fail.
  const std::vector<Case> cases = {
      {"signature of a request", put(0, 0x52575851), false},
      {"command", put(8, 101), false},
      {"Seq", put(12, 1), false},
      {"Ack of another token", put(16, kToken + 1), false},
      {"Addr", put(20, 4), false},
      {"Len one more than the text", put(24, len + 1), false},
      {"Len one less than the text", put(24, len - 1), false},
      {"reserved", put(28, 1), false},
      {"serial 0xFFFFFFFF", put(4, 0xFFFFFFFF), false},
      {"checksum", [](std::vector<uint8_t>& d) { d[33] ^= 1; }, true},
  };
  for (const auto& c : cases) {
    const auto d = Reply(kFull, c.mutate, c.afterSum);
    EXPECT_FALSE(QraAcceptReply(d.data(), d.size(), kToken)) << c.what;
  }
}

// Len agrees with the datagram's size in all three replies, so only the limits decide: an empty
// text is dropped, kQraMaxText bytes pass and one byte more is dropped.
TEST(QraAcceptReply, HeaderAloneOrOversizeIsDropped) {
  const auto bare = Reply("");
  ASSERT_EQ(bare.size(), kQraHdrSize);
  EXPECT_FALSE(QraAcceptReply(bare.data(), bare.size(), kToken));
  const auto full = Reply(std::string(kQraMaxText, 'x'));
  EXPECT_TRUE(QraAcceptReply(full.data(), full.size(), kToken));
  const auto over = Reply(std::string(kQraMaxText + 1, 'x'));
  EXPECT_FALSE(QraAcceptReply(over.data(), over.size(), kToken));
}

}  // namespace
}  // namespace drivers
