// Diagnostic dump: its layout for a digitized object.
#include "engine_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Collects the dump through a POSIX memory stream, so the whole text can be compared or searched
// as one string.
std::string dump(const accu_data_t *accu) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  EXPECT_EQ(accu_dump(stream, accu), 0);
  // Closing the stream brings text and size up to date, so the string is built only afterwards;
  // the buffer then belongs to the caller and is freed once copied.
  fclose(stream);
  std::string out(text, size);
  free(text);
  return out;
}

// A plain array, so each use wraps it in std::string before adding a literal with +.
const char header[] = "-------------------------------------------------------\n"
                      "ACCU\n"
                      "-------------------------------------------------------\n";

TEST(Dump, DigitizedSignedFragment) {
  accu_data_t *accu = fresh_engine();
  accu_poly_t *poly;
  int n;
  // Runs inside stderr_lines so that the engine's diagnostic lines stay out of the test output;
  // the result is dropped, as the dump below would differ after a refusal.
  stderr_lines([&] { accu_poly(accu, 0, 0.016, 1000, 0.5, -2, &poly, &n); });
  // The first deviation, 0x3BDBECB0F00, belongs to the first reduction of b; the correction to
  // 6BA6 brings it down to 0x143ECB0F00. The closing double lines still show the first reduction:
  // about 4.46e-06 prints as 0.000004, and divided by the span of 20 as 0.000000.
  const std::string expected =
      std::string(header) +
      "Signedness=SIGNED,range=10,value_max=10\n"
      "Polynom: A=1000,B=0.5,C=-2,tmin=0,tmax=0.016\n"
      "Count of fragments: 1\n"
      "----------------------\n"
      "-----------------\n"
      "Fragment data\n"
      "Fragment No. 000\n"
      "a=6DF3,shifta=16,b=6BA6,shiftb=24,c=E6666666,steps=16000,frequency=1e-06\n"
      "step_sec=1e-06,t0=0,t1=0.016,value0=-2,value1=-1.736,A=1000,B=0.5,C=-2\n"
      "value1-digitized-64-bit-precision    =-1601177385597989120\n"
      "value1-digitized-16-bit-precision    =-1601181499082670080\n"
      "value1-digitized-16-bit-precision(32)=-1601181503214059520\n"
      "value1-digitized-deviation           =000003BDBECB0F00\n"
      "value1-digitized-deviation           =--------\n"
      "corrected values\n"
      "value1-digitized-64-bit-precision    =-1601177385597989120\n"
      "value1-digitized-16-bit-precision    =-1601177472550830080\n"
      "value1-digitized-16-bit-precision(32)=-1601177474534735872\n"
      "value1-digitized-deviation           =000000143ECB0F00\n"
      "value1-digitized-deviation           =--------\n"
      "value1-double-64-bit-precision= -1.736000\n"
      "value1-double-16-bit-deviation=  0.000004\n"
      "value1-double-16-bit-rel-deviation=  0.000000\n";
  EXPECT_EQ(dump(accu), expected);
}

TEST(Dump, EmptyObjectAndUncorrectedUnsigned) {
  engine_settings s;
  s.sign = ACCU_UNSIGNED;
  s.corr = ACCU_CORR_NONE;
  accu_data_t *accu = fresh_engine(s);
  // Checked before any digitizing, while the cleared object still has no fragments, so the dump
  // ends after its head.
  EXPECT_EQ(dump(accu), std::string(header) + "Signedness=UNSIGNED,range=10,value_max=10\n"
                                              "Polynom: A=0,B=0,C=0,tmin=0,tmax=0\n"
                                              "Count of fragments: 0\n"
                                              "----------------------\n");

  accu_poly_t *poly;
  int n;
  // With an unsigned range of 10, 1e-12 is about 1.8 million units of 10 / 2^64, far below 2^32.
  stderr_lines([&] { accu_poly(accu, 0, 0.001, 0, 0, 1e-12, &poly, &n); });
  std::string text = dump(accu);
  EXPECT_EQ(text.find("corrected values"), std::string::npos);
  // A reached value below 2^32 shows 0 at the precision of c.
  EXPECT_NE(text.find("value1-digitized-16-bit-precision(32)=0\n"), std::string::npos);
}

// The same deviation is relative to 2*range for a signed object and to range
// for an unsigned one.
TEST(Dump, RelativeDeviationAgainstTheSpan) {
  for (accu_sign_e sign : {ACCU_SIGNED, ACCU_UNSIGNED}) {
    engine_settings s;
    s.sign = sign;
    accu_data_t *accu = fresh_engine(s);
    // One fragment is declared by hand, without accu_poly, so the deviation is exactly the value
    // set here: 4 / 20 = 0.2 signed, 4 / 10 = 0.4 unsigned.
    accu->poly_no = 1;
    accu->poly[0].deviationf = 4.0;
    std::string text = dump(accu);
    const char *line = sign == ACCU_SIGNED ? "value1-double-16-bit-rel-deviation=  0.200000\n"
                                           : "value1-double-16-bit-rel-deviation=  0.400000\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

} // namespace
