/*
 * Checks the conversions between calendar fields, tick counts, ISO text, and local and UTC time.
 * The first tests use fixed tables and text without an offset, so the time zone plays no part in
 * them. The LocalZone tests set TZ for the whole process, and must therefore not run beside other
 * threads that use local time. Text without an offset is kept as the clock reading it spells,
 * while text with one is turned into the local time of the zone in force when it is parsed.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace platform {
namespace {

// A tick is 100 ns, so this is 36,000,000,000, too large for 32 bits.
constexpr int64_t kTicksPerHour = 3600 * kTicksPerSecond;

// Tells only whether all seven fields agree, not which one differs; the loops that use it add a
// SCOPED_TRACE to name the failing row.
bool SameParts(const DateParts& a, const DateParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
}

// Expected ticks come from Python's datetime (days and seconds since 0001-01-01).
struct KnownDate {
  DateParts parts;
  int64_t ticks;
  // Written the way ToIso writes it: no fraction when it is zero, otherwise all seven digits.
  const char* iso;
};

// Holds both ends of the range, the day after a February without a 29th (1900) and leap days in
// 2000 and 2024. For 1970, 719,162 days * 86,400 s * 10,000,000 ticks gives the value listed.
const KnownDate kKnownDates[] = {
    {{1, 1, 1, 0, 0, 0, 0}, 0, "0001-01-01T00:00:00"},
    {{1601, 1, 1, 0, 0, 0, 0}, 504'911'232'000'000'000, "1601-01-01T00:00:00"},
    {{1900, 3, 1, 0, 0, 0, 0}, 599'317'056'000'000'000, "1900-03-01T00:00:00"},
    {{1970, 1, 1, 0, 0, 0, 0}, 621'355'968'000'000'000, "1970-01-01T00:00:00"},
    {{2000, 2, 29, 23, 59, 59, 0}, 630'874'655'990'000'000, "2000-02-29T23:59:59"},
    {{2024, 2, 29, 12, 34, 56, 1'234'567}, 638'448'068'961'234'567, "2024-02-29T12:34:56.1234567"},
    {{2026, 12, 22, 18, 25, 52, 0}, 639'335'607'520'000'000, "2026-12-22T18:25:52"},
    {{9999, 12, 31, 23, 59, 59, 9'999'999}, 3'155'378'975'999'999'999,
     "9999-12-31T23:59:59.9999999"},
};

TEST(DateTime, KnownDatesRoundTripThroughPartsAndText) {
  for (const KnownDate& known : kKnownDates) {
    SCOPED_TRACE(known.iso);
    const std::optional<DateTime> built = DateTime::FromParts(known.parts);
    // Stops here on an empty optional, since reading through it below would be undefined.
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->Ticks(), known.ticks);
    EXPECT_TRUE(SameParts(built->Parts(), known.parts));
    EXPECT_EQ(built->ToIso(), known.iso);
    const std::optional<DateTime> parsed = DateTime::ParseIso(known.iso);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Ticks(), known.ticks);
  }
}

TEST(DateTime, LastTickOfADayIsFollowedByTheNextDay) {
  const DateTime endOfLeapDay = DateTime::FromParts({2024, 2, 29, 23, 59, 59, 9'999'999}).value();
  EXPECT_TRUE(SameParts(endOfLeapDay.AddTicks(1).Parts(), {2024, 3, 1, 0, 0, 0, 0}));
  const DateTime endOfYear = DateTime::FromParts({1999, 12, 31, 23, 59, 59, 9'999'999}).value();
  EXPECT_TRUE(SameParts(endOfYear.AddTicks(1).Parts(), {2000, 1, 1, 0, 0, 0, 0}));
  // The fraction is cut off, not rounded: 59.9999999 seconds becomes 59 and the year stays 1999.
  EXPECT_EQ(endOfYear.TruncatedToSecond().ToIso(), "1999-12-31T23:59:59");
}

TEST(DateTime, OutOfRangeFieldsAreRefused) {
  // Each row is wrong in one respect. Day 257 would turn into day 1 if it were narrowed to 8 bits
  // before the check, and 1900 has no 29 February because it divides by 100 but not by 400.
  const DateParts refused[] = {
      {0, 1, 1, 0, 0, 0, 0},           {10000, 1, 1, 0, 0, 0, 0},
      {2026, 0, 1, 0, 0, 0, 0},        {2026, 13, 1, 0, 0, 0, 0},
      {2026, 1, 0, 0, 0, 0, 0},        {2026, 1, 32, 0, 0, 0, 0},
      {2026, 1, 257, 0, 0, 0, 0},      {2026, 4, 31, 0, 0, 0, 0},
      {2023, 2, 29, 0, 0, 0, 0},       {1900, 2, 29, 0, 0, 0, 0},
      {2026, 1, 1, 24, 0, 0, 0},       {2026, 1, 1, -1, 0, 0, 0},
      {2026, 1, 1, 0, 60, 0, 0},       {2026, 1, 1, 0, 0, 60, 0},
      {2026, 1, 1, 0, 0, 0, 10'000'000}, {2026, 1, 1, 0, 0, 0, -1},
  };
  for (const DateParts& parts : refused) {
    SCOPED_TRACE(::testing::Message() << parts.year << '-' << parts.month << '-' << parts.day << ' '
                                      << parts.hour << ':' << parts.minute << ':' << parts.second
                                      << " +" << parts.fraction);
    EXPECT_FALSE(DateTime::FromParts(parts).has_value());
  }
  // The counterpart of the 1900 row: 2000 divides by 400 and so is a leap year.
  EXPECT_TRUE(DateTime::FromParts({2000, 2, 29}).has_value());
}

// Fraction digits count from the left, as decimals: ".5" is 5,000,000 ticks, ".120" is 1,200,000
// and ".0000001" is 1.
TEST(DateTime, ParseIsoAcceptsSpaceAndShortFractions) {
  const struct {
    const char* text;
    DateParts parts;
  } accepted[] = {
      {"2026-12-22 18:25:52", {2026, 12, 22, 18, 25, 52, 0}},
      {"2026-12-22T18:25:52.5", {2026, 12, 22, 18, 25, 52, 5'000'000}},
      {"2026-12-22T18:25:52.0000001", {2026, 12, 22, 18, 25, 52, 1}},
      {"2026-12-22T18:25:52.120", {2026, 12, 22, 18, 25, 52, 1'200'000}},
  };
  for (const auto& [text, parts] : accepted) {
    SCOPED_TRACE(text);
    const std::optional<DateTime> parsed = DateTime::ParseIso(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(SameParts(parsed->Parts(), parts));
  }
}

TEST(DateTime, ParseIsoRefusesMalformedText) {
  // Every field needs its full count of digits, so a sign cannot take a digit's place as in "+026"
  // or "-5", which number parsers such as strtol would accept. An eighth fraction digit is refused
  // rather than dropped, and so are trailing characters and second 60.
  const char* const refused[] = {
      "",
      "garbage",
      "2026-12-22",
      "2026-12-22T18:25",
      "2026-12-22T18:25:52 ",
      "2026-12-22T18:25:52+1:00",
      "2026-12-22T18:25:52+25:00",
      "2026-12-22T18:25:52+01:60",
      "2026-12-22T18:25:52+01-00",
      "2026-12-22Z",
      "2026-12-22T18:25:52.",
      "2026-12-22T18:25:52.12345678",
      "2026-12-22T18:25:52.12a",
      "2026-12-22t18:25:52",
      "2026/12/22T18:25:52",
      "2026-1-22T18:25:52",
      "+026-12-22T18:25:52",
      "2026-12-22T18:-5:52",
      "2026-13-01T00:00:00",
      "2026-02-30T00:00:00",
      "2026-12-22T24:00:00",
      "2026-12-22T23:60:00",
      "2026-12-22T23:59:60",
      "0000-01-01T00:00:00",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(DateTime::ParseIso(text).has_value()) << '"' << text << '"';
  }
}

// Sets TZ for one test and puts the previous value back afterwards.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("TZ");
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    if (previous != nullptr) saved_ = previous;
  }
  // Runs after a failed assertion too, so one test's zone does not leak into the next.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // tzset makes the C library take up the new TZ; localtime_r is not required to look at the
  // variable itself.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Empty means TZ was not set at all, which differs from TZ set to an empty string.
  std::optional<std::string> saved_;
};

// Malformed text makes value() throw, which fails the test at once.
DateTime At(const char* iso) { return DateTime::ParseIso(iso).value(); }

TEST_F(LocalZone, UtcZoneChangesNothing) {
  UseZone("UTC0");
  const DateTime t = At("2026-12-22T18:25:52.25");
  EXPECT_EQ(t.ToUtc(), t);
  EXPECT_EQ(t.ToLocal(), t);
}

TEST_F(LocalZone, FixedOffsetZoneShiftsBothWays) {
  UseZone("XXX-3");  // three hours east of UTC
  // The shifts cross a year's end and a leap day, keep the fraction, and reach year 1, far below
  // the Unix epoch.
  const struct {
    const char* local;
    const char* utc;
  } pairs[] = {
      {"2026-12-22T18:25:52.1234567", "2026-12-22T15:25:52.1234567"},
      {"2027-01-01T01:00:00", "2026-12-31T22:00:00"},
      {"2024-03-01T02:59:59", "2024-02-29T23:59:59"},
      {"0001-01-01T05:00:00", "0001-01-01T02:00:00"},
  };
  for (const auto& [local, utc] : pairs) {
    SCOPED_TRACE(local);
    EXPECT_EQ(At(local).ToUtc().ToIso(), utc);
    EXPECT_EQ(At(utc).ToLocal().ToIso(), local);
  }
}

TEST_F(LocalZone, DaylightSavingFollowsTheZoneRules) {
  // One hour east of UTC, two in summer, from the last Sunday of March to the last Sunday of
  // October. Spelling out the rule avoids needing an installed zone database.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(At("2026-01-15T12:00:00").ToUtc().ToIso(), "2026-01-15T11:00:00");
  EXPECT_EQ(At("2026-07-15T12:00:00").ToUtc().ToIso(), "2026-07-15T10:00:00");
  EXPECT_EQ(At("2026-07-15T10:00:00").ToLocal().ToIso(), "2026-07-15T12:00:00");
}

// Outputs carry the zone's offset at the instant, and reading them back gives the same
// local instant whatever zone they were written in.
TEST_F(LocalZone, TheOffsetFormRoundTripsAndNamesTheZonesOffset) {
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const struct {
    const char* local;
    const char* written;
  } cases[] = {
      {"2026-01-15T12:00:00", "2026-01-15T12:00:00+01:00"},
      {"2026-07-15T12:00:00.25", "2026-07-15T12:00:00.2500000+02:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(At(c.local).ToIsoWithOffset(), c.written);
    // Must be parsed under the same zone: 12:00+01:00 is 11:00 UTC, which reads 12:00 again here.
    EXPECT_EQ(At(c.written), At(c.local)) << c.written;
  }
  // Another zone's text names the same instant in this zone's local time.
  EXPECT_EQ(At("2026-01-15T11:00:00Z"), At("2026-01-15T12:00:00"));
  // 06:30 plus 4:30 is 11:00 UTC, hence 12:00 local; the colon in the offset may be left out.
  EXPECT_EQ(At("2026-01-15T06:30:00-0430"), At("2026-01-15T12:00:00"));
  // 20:00 less 9 hours is again 11:00 UTC; the offset's minutes may be left out too.
  EXPECT_EQ(At("2026-01-15T20:00:00+09"), At("2026-01-15T12:00:00"));
  UseZone("UTC0");
  EXPECT_EQ(At("2026-01-15T12:00:00").ToIsoWithOffset(), "2026-01-15T12:00:00Z");
  UseZone("XXX+5:30");  // west of UTC: a negative offset
  EXPECT_EQ(At("2026-01-15T12:00:00").ToIsoWithOffset(), "2026-01-15T12:00:00-05:30");
}

TEST_F(LocalZone, NowLocalIsNowUtcInTheProcessZone) {
  UseZone("XXX-3");
  // UTC is read first, so time passing between the two calls can only widen the difference. In the
  // other order it could fall just under three hours.
  const DateTime utc = DateTime::NowUtc();
  const DateTime local = DateTime::NowLocal();
  const int64_t offset = local.Ticks() - utc.Ticks();
  EXPECT_GE(offset, 3 * kTicksPerHour);
  EXPECT_LT(offset, 3 * kTicksPerHour + 5 * kTicksPerSecond);
  // And UTC itself is the C library's clock.
  const int64_t unixSeconds = (utc.Ticks() - At("1970-01-01T00:00:00").Ticks()) / kTicksPerSecond;
  // Two seconds of slack cover the later call to time and the rounding to whole seconds.
  EXPECT_LE(std::abs(unixSeconds - static_cast<int64_t>(std::time(nullptr))), 2);
}

}  // namespace
}  // namespace platform
