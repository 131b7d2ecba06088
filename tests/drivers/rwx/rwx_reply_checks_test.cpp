// The RWX link against replies shaped byte by byte: every reply that breaks one rule of
// a valid reply is ignored (the exchange fails when nothing else comes, and succeeds
// with the right data when the valid reply follows it).
#include <gtest/gtest.h>

#include <string>

#include "drivers/rwx/rwx_link.h"
#include "mini_instrument.h"

namespace {

using namespace rwxtest;

// CaseName uses these values as indexes, so the order must stay the same as in its table of names.
enum class Op { Read, Write, Reset };
constexpr uint32_t kAddr = 0x24010;
constexpr uint16_t kLen = 16;

// `apply` gets both the correct reply and the request, because some faults, such as a late
// acknowledgement, are defined relative to what was asked.
struct Mutation {
  const char* name;
  std::function<Bytes(const Bytes& proper, const wire::Header& request)> apply;
};

// GoogleTest finds these overloads by argument type, so they must stay in the namespace of Op and
// Mutation; they make a failed case print a name instead of raw bytes.
void PrintTo(Op op, std::ostream* out) { *out << (op == Op::Read ? "read" : op == Op::Write ? "write" : "reset"); }
void PrintTo(const Mutation& mutation, std::ostream* out) { *out << mutation.name; }

// Encoding again gives the changed header a matching checksum. Without that, each field mutation
// would be rejected for its checksum and the rule it is meant to test would never be reached.
Bytes Reheader(const Bytes& proper, const std::function<void(wire::Header&)>& change) {
  wire::Header header = HeaderOf(proper);
  change(header);
  Bytes out = proper;
  wire::Encode(header, out.data());
  return out;
}

// Unlike Reheader it leaves the checksum as it was, so header and checksum no longer agree.
Bytes FlipBit(Bytes bytes, size_t at) {
  bytes[at] ^= 0x10;
  return bytes;
}

// Each breaks one rule of a valid reply and nothing else.
const std::vector<Mutation>& AnyCommandMutations() {
  static const std::vector<Mutation> list = {
      {"RequestSignature", [](const Bytes& p, const wire::Header&) {
         return Reheader(p, [](wire::Header& h) { h.mark = wire::kRequestMark; });
       }},
      {"OtherSerialNumber", [](const Bytes& p, const wire::Header&) {
         return Reheader(p, [](wire::Header& h) { h.serial = kSerial + 1; });
       }},
      {"OtherCommand", [](const Bytes& p, const wire::Header&) {
         return Reheader(p, [](wire::Header& h) { h.command += 1; });
       }},
      // What the instrument sent for the previous request, arriving late.
      {"LateReplyToEarlierRequest", [](const Bytes& p, const wire::Header& req) {
         // Both numbers move back by one, so the reply is consistent in itself and only its age
         // gives it away.
         return Reheader(p, [&](wire::Header& h) {
           h.ack = req.seq - 1;
           h.seq -= 1;
         });
       }},
      {"AcknowledgesEarlierSeq", [](const Bytes& p, const wire::Header& req) {
         // Only the acknowledgement is old here; the sequence number is the expected one, so a
         // check of Seq alone would let it pass.
         return Reheader(p, [&](wire::Header& h) { h.ack = req.seq - 1; });
       }},
      {"WrongSeq", [](const Bytes& p, const wire::Header&) {
         return Reheader(p, [](wire::Header& h) { h.seq += 1; });
       }},
      {"OtherAddress", [](const Bytes& p, const wire::Header&) {
         return Reheader(p, [](wire::Header& h) { h.addr += 2; });
       }},
      {"LenFieldDiffersFromData", [](const Bytes& p, const wire::Header&) {
         // For a read, Len says 17 while 16 data bytes follow. A write reply carries no data and
         // repeats the requested length, so there 17 contradicts the request.
         return Reheader(p, [](wire::Header& h) { h.len += 1; });
       }},
      {"ChecksumDamaged", [](const Bytes& p, const wire::Header&) { return FlipBit(p, 29); }},
      {"HeaderByteDamaged", [](const Bytes& p, const wire::Header&) { return FlipBit(p, 21); }},
      {"OneByteTooMany", [](const Bytes& p, const wire::Header&) {
         // The header and its checksum stay intact, so just the datagram size shows the fault: 47
         // bytes instead of 46 for the read.
         Bytes b = p;
         b.push_back(0);
         return b;
       }},
      {"OneByteShort", [](const Bytes& p, const wire::Header&) { return Bytes(p.begin(), p.end() - 1); }},
      {"Empty", [](const Bytes&, const wire::Header&) { return Bytes{}; }},
      // Longer than any valid reply, with a Len that agrees with it.
      {"Oversized", [](const Bytes& p, const wire::Header&) {
         // For the read this makes Len 616 in a datagram of 646 bytes, more than the 512 data
         // bytes a reply may carry.
         Bytes b = Reheader(p, [](wire::Header& h) { h.len += 600; });
         b.resize(b.size() + 600, 0xAB);
         return b;
       }},
  };
  return list;
}

const std::vector<Mutation>& ReadMutations() {
  static const std::vector<Mutation> list = {
      // Consistent with what arrived, but not what was asked for.
      {"LenAndDataAgreeButNotAsked", [](const Bytes& p, const wire::Header&) {
         // Len is 20 and 20 bytes follow, so nothing inside the datagram is wrong. Only a
         // comparison with the 16 bytes requested rejects it, and accepting it would overrun the
         // caller's buffer.
         Bytes b = Reheader(p, [](wire::Header& h) { h.len += 4; });
         b.resize(b.size() + 4, 0);
         return b;
       }},
      {"HeaderWithoutData", [](const Bytes& p, const wire::Header&) {
         // Len 0 fits the missing data. A link that took it would report success with the buffer
         // never filled. Write and reset replies have no data anyway, so this belongs to reads.
         return Reheader(Bytes(p.begin(), p.begin() + wire::kHeaderBytes), [](wire::Header& h) { h.len = 0; });
       }},
  };
  return list;
}

uint32_t CommandOf(Op op) {
  switch (op) {
    case Op::Read: return wire::kReadMemory;
    case Op::Write: return wire::kWriteMemory;
    case Op::Reset: return wire::kRestart;
  }
  return 0;
}

// Runs `op` against an instrument whose replies to it are `replies(mutated, proper)`.
bool RunShaped(Op op, const Mutation& mutation, bool validFollows, Bytes* readData) {
  MiniInstrument instrument;
  // Only the tested command is shaped; the open and the disconnect get correct replies, so a
  // failure can be put down to the exchange under test. All of this must be set before the peer is
  // built, because the peer keeps its own copy of the instrument.
  instrument.shapedCommand = CommandOf(op);
  instrument.shape = [&mutation, validFollows](const wire::Header& request, const Bytes& proper) {
    std::vector<Bytes> out{mutation.apply(proper, request)};
    // The broken reply goes out first, so the link has to pass over it and go on waiting within
    // the same exchange.
    if (validFollows) out.push_back(proper);
    return out;
  };
  ScriptedPeer peer(instrument);
  // A repeated request gets the same shaped replies again, so two attempts are enough and keep the
  // failing cases short.
  drivers::RWXTimeOut(300, 20, 2);
  EXPECT_TRUE(drivers::RWXConnect(kSerial, Loopback(), peer.Port()));
  const Bytes written = PatternAt(kAddr, kLen);
  bool ok = false;
  switch (op) {
    case Op::Read:
      // Zeroes differ from the pattern, so data that was never filled in is noticed.
      readData->assign(kLen, 0);
      ok = drivers::RWXRead(kAddr, kLen, readData->data());
      break;
    case Op::Write: ok = drivers::RWXWrite(kAddr, kLen, written.data()); break;
    case Op::Reset: ok = drivers::RWXReset(); break;
  }
  // Must come before the peer goes out of scope, and must happen after a failed exchange too,
  // since the next case connects through the same process-wide link.
  drivers::RWXDisconnect();
  return ok;
}

class RwxReplyCheck : public testing::TestWithParam<std::tuple<Op, Mutation>> {};

TEST_P(RwxReplyCheck, BrokenReplyAloneFailsTheExchange) {
  const auto& [op, mutation] = GetParam();
  Bytes data;
  EXPECT_FALSE(RunShaped(op, mutation, false, &data));
}

TEST_P(RwxReplyCheck, BrokenReplyIsSkippedAndTheValidOneTaken) {
  const auto& [op, mutation] = GetParam();
  Bytes data;
  EXPECT_TRUE(RunShaped(op, mutation, true, &data));
  if (op == Op::Read) {
    // Success alone is not enough: bytes of the skipped reply must not have ended up in the
    // buffer.
    EXPECT_EQ(data, PatternAt(kAddr, kLen));
  }
}

// GoogleTest needs a unique name of letters, digits and underscores for each case, for instance
// Read_WrongSeq. Mutation names therefore must not contain spaces.
std::string CaseName(const testing::TestParamInfo<RwxReplyCheck::ParamType>& info) {
  static const char* ops[] = {"Read", "Write", "Reset"};
  return std::string(ops[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).name;
}

// Three operations with 14 mutations make 42 cases, and each runs through both tests above.
INSTANTIATE_TEST_SUITE_P(AnyCommand, RwxReplyCheck,
                         testing::Combine(testing::Values(Op::Read, Op::Write, Op::Reset),
                                          testing::ValuesIn(AnyCommandMutations())),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(ReadOnly, RwxReplyCheck,
                         testing::Combine(testing::Values(Op::Read), testing::ValuesIn(ReadMutations())),
                         CaseName);

TEST(RwxReplyCheck, UnshapedInstrumentServesEveryOperation) {
  // The control for the table above: the scripted instrument's own replies are valid.
  Mutation none{"None", [](const Bytes& p, const wire::Header&) { return p; }};
  // If this failed, the failures expected in the table could come from the instrument and not from
  // the mutation.
  for (Op op : {Op::Read, Op::Write, Op::Reset}) {
    Bytes data;
    EXPECT_TRUE(RunShaped(op, none, false, &data));
  }
}

}  // namespace
