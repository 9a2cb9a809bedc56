// Fuzz harness: any bytes as a converter profile (byte 0 even: the TOML
// text of a file holding [converter]) or as a manifest (byte 0 odd: its
// JSON text). Reading must never crash, leak or hang, and a refusal must
// say why. What reads must be what the readers promise: a profile every
// value of which its key takes, written back as a table and read again to
// the same profile; a manifest that writes back as JSON that reads again to
// the very same text.
#include "converter_toml.h"
#include "manifest.h"

#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void profile(const std::string &text) {
  converter_profile_t p;
  converter_error_t e = converter_parse(text, "fuzz.toml", &p);
  if (!e.ok()) {
    REQUIRE(!e.message.empty());
    return;
  }
  REQUIRE(converter_check(p).ok());
  REQUIRE(!p.range || (*p.range > 0 && std::isfinite(*p.range)));
  REQUIRE(!p.value_max || (*p.value_max > 0 && std::isfinite(*p.value_max)));
  REQUIRE(!(p.range && p.value_max) || *p.value_max <= *p.range);
  REQUIRE(!p.longest_ms || (*p.longest_ms >= 1 && *p.longest_ms <= 32 &&
                            (*p.longest_ms & (*p.longest_ms - 1)) == 0));

  // Written back as a table and read again: the same profile.
  toml::table t;
  if (p.range)
    t.insert("range", *p.range);
  if (p.is_signed)
    t.insert("signed", *p.is_signed);
  if (p.value_max)
    t.insert("value_max", *p.value_max);
  if (p.rounding)
    t.insert("rounding", std::string(setting_name(rounding_names, *p.rounding)));
  if (p.correction)
    t.insert("correction", std::string(setting_name(correction_names, *p.correction)));
  if (p.longest_ms)
    t.insert("longest_ms", static_cast<int64_t>(*p.longest_ms));
  converter_profile_t q;
  REQUIRE(converter_from_table(t, "again", &q).ok());
  REQUIRE(q.range == p.range && q.is_signed == p.is_signed && q.value_max == p.value_max &&
          q.rounding == p.rounding && q.correction == p.correction && q.longest_ms == p.longest_ms);

  // Its settings give the limits of any header within its range.
  conversion_settings_t s = converter_settings(p, default_settings());
  file_limits_t l = derive_limits(-850, 850, s);
  if (p.range && !p.value_max)
    REQUIRE(l.value_max <= *p.range);
}

void manifest(const std::string &text) {
  manifest_t m;
  std::string error;
  if (!manifest_read(text, &m, &error)) {
    REQUIRE(!error.empty());
    return;
  }
  REQUIRE(converter_check(m.converter).ok());
  REQUIRE(m.records.sha256.size() == 64 && m.source.sha256.size() == 64);
  const std::string once = manifest_json(m);
  manifest_t again;
  REQUIRE(manifest_read(once, &again, &error));
  REQUIRE(manifest_json(again) == once);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    profile(text);
  else
    manifest(text);
  return 0;
}
