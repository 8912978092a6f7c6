// FORMAT then DEFORMAT gives the value back for the application's pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/locale.h"
#include "core/picture.h"

namespace pw {
namespace {

class FixedClock : public LocalClock {
 public:
  // Fixes today at 15 June 2026 so the two-digit-year window below is stable.
  void Now(DateRecord& date, TimeRecord& time) const override {
    date.year = 2026;
    date.month = 6;
    date.day = 15;
    time = TimeRecord{};
  }
};

class PictureRoundTripTest : public testing::Test {
 protected:
  // The locale is reset here because shared state from other test files may have changed it.
  void SetUp() override {
    ResetLocale();
    SetLocalClock(&clock_);
  }
  void TearDown() override { SetLocalClock(nullptr); }
  FixedClock clock_;
};

// Every value fits, so the output is exactly the picture's width with no '#'. The value read back
// equals the value rounded to the picture's places: -0.005 gives -0.01 and 2.5 gives 3.
TEST_F(PictureRoundTripTest, Numbers) {
  struct Case {
    const char* picture;
    int places;
    std::vector<const char*> values;  // all fit the picture
  } cases[] = {
      {"@n-22.2", 2, {"0", "0.01", "-0.01", "2.345", "-1234.5", "1234567.891", "-99999999999999.99"}},
      {"@n-22.2B", 2, {"0", "0.004", "-1234.5", "99999999999999.99"}},
      {"@N-22.2", 2, {"0", "-0.005", "1234.5", "-12345678.9"}},
      {"@n-19.2B", 2, {"0", "-1234.5", "999999999999.99", "-0.005"}},
      {"@n-10.4", 4, {"0", "1.2345", "-999.9999", "73.12345", "-0.00005"}},
      {"@N10.4B", 4, {"0", "1.5", "9999.9999", "0.00005"}},
      {"@N2", 0, {"0", "7", "99", "2.5"}},
      {"@N5", 0, {"0", "1", "1234", "9999"}},
      {"@n4", 0, {"0", "5", "999"}},
      {"@n5", 0, {"0", "42", "9999"}},
      {"@P####PB", 0, {"0", "1", "2026", "9999"}},
  };
  for (const auto& c : cases) {
    const Picture p = CompilePicture(c.picture);
    for (const char* v : c.values) {
      const Decimal value = Decimal::FromText(v);
      const std::string shown = FormatNumber(value, p);
      EXPECT_EQ(shown.size(), static_cast<size_t>(p.width)) << c.picture << " " << v;
      EXPECT_EQ(shown.find('#'), std::string::npos) << c.picture << " " << v;
      // Comparing Decimal values, not texts, allows different zero-padding in Deformat's output.
      EXPECT_EQ(Decimal::FromText(Deformat(shown, p)), value.Rounded(c.places))
          << c.picture << " " << v << " shown as '" << shown << "'";
    }
  }
}

// An overflow shows only marks, never a partial number. For example, "@N2" rounds 99.5 to 100,
// which has three digits, and @n5 would need the six characters of "10,000".
TEST_F(PictureRoundTripTest, NumbersThatDoNotFitShowMarks) {
  struct Case {
    const char* picture;
    const char* value;
  } cases[] = {
      {"@n-22.2", "100000000000000"},
      {"@n-19.2B", "1000000000000"},
      {"@n-10.4", "-1000"},
      {"@N10.4B", "10000"},
      {"@N2", "99.5"},
      {"@N5", "10000"},
      {"@n4", "1000"},
      {"@n5", "-10000"},
      {"@P####PB", "10000"},
  };
  for (const auto& c : cases) {
    const std::string shown = FormatNumber(Decimal::FromText(c.value), CompilePicture(c.picture));
    EXPECT_NE(shown.find('#'), std::string::npos) << c.picture << " " << c.value;
    EXPECT_EQ(shown.find_first_of("0123456789"), std::string::npos) << c.picture << " " << c.value;
  }
}

// Strings too long for the width are skipped. The rest are padded to the width, and Deformat reads
// them back as the same free-form numbers.
TEST_F(PictureRoundTripTest, Texts) {
  const char* pictures[] = {"@s3", "@s8", "@s10", "@s20", "@s25", "@s40", "@s50", "@s70", "@s85", "@s100"};
  const char* numbers[] = {"0", "-7", "1.5", "-1234.5678", "12345678", "1.5e-3"};
  for (const char* text : pictures) {
    const Picture p = CompilePicture(text);
    for (const char* n : numbers) {
      if (std::string_view(n).size() > static_cast<size_t>(p.width)) continue;
      const std::string shown = FormatText(n, p);
      EXPECT_EQ(shown.size(), static_cast<size_t>(p.width)) << text;
      EXPECT_EQ(Deformat(shown, p), n) << text;
    }
  }
}

TEST_F(PictureRoundTripTest, TwoDigitYearDatesAcrossTheWindow) {
  // With the reference year 2026 and window 80, two-digit years cover
  // 1946..2045: every day of that span comes back.
  const int32_t first = Date(1, 1, 1946);
  const int32_t last = Date(12, 31, 2045);
  for (const char* text : {"@d5.", "@d5.B", "@D5.", "@D5.B"}) {
    const Picture p = CompilePicture(text);
    for (int32_t day = first; day <= last; ++day) {
      ASSERT_EQ(Deformat(FormatDate(day, p), p), std::to_string(day)) << text << " " << day;
    }
    // Day 0 shows as blanks and separators and reads back as "0".
    EXPECT_EQ(Deformat(FormatDate(0, p), p), "0") << text;
    // Just outside, the century is taken from the window.
    EXPECT_EQ(Deformat(FormatDate(first - 1, p), p), std::to_string(Date(12, 31, 2045))) << text;
  }
}

TEST_F(PictureRoundTripTest, LongDatesOverTheWholeRange) {
  const Picture p = CompilePicture("@D4");
  // A step of 997 samples the whole range quickly; the last day is checked on its own because the
  // step may not land on it.
  for (int32_t day = kFirstDay; day <= kLastDay; day += 997) {
    ASSERT_EQ(Deformat(FormatDate(day, p), p), std::to_string(day)) << day;
  }
  EXPECT_EQ(Deformat(FormatDate(kLastDay, p), p), std::to_string(kLastDay));
}

}  // namespace
}  // namespace pw
