// Fragments as NumPy rows, parameter sets read back from them, and the
// module's engine error.
#include "module.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace {

// Made when the module is imported: making a dtype per call would cost
// more than copying a short polynomial's rows. Never freed, like the module.
py::dtype *signed_fragments = nullptr;
// Like the pointer above, these are null until init_dtypes() has run. The accessors below
// dereference them without a test, so it must come first.
py::dtype *unsigned_fragments = nullptr;
py::dtype *records = nullptr;
py::dtype *converted = nullptr;
py::dtype *figures = nullptr;
py::dtype *envelopes = nullptr;

// One column of a dtype: its name, its NumPy type string ("<i2" is a little-endian 16-bit integer)
// and its byte offset in the C++ row.
struct field_t {
  const char *name;
  const char *format;
  size_t offset;
};

// Offsets and item size are given explicitly, so NumPy follows the struct's own layout, padding
// included, and rows can be shared without conversion. The caller owns the returned object.
py::dtype *make_dtype(const std::vector<field_t> &fields, size_t itemsize) {
  py::list names, formats, offsets;
  for (const field_t &f : fields) {
    names.append(f.name);
    formats.append(f.format);
    offsets.append(f.offset);
  }
  py::dict layout;
  layout["names"] = names;
  layout["formats"] = formats;
  layout["offsets"] = offsets;
  layout["itemsize"] = itemsize;
  return new py::dtype(py::dtype::from_args(layout));
}

// Field names in the order of a record line, then the working values,
// without gaps, so that NumPy shows the dtype as a plain list.
py::dtype *make_fragment_dtype(bool signed_interface) {
  // Both dtypes describe the same struct and the same bits; only the reading differs. A start
  // value with all 32 bits set shows as -1 under "<i4" and as 4294967295 under "<u4". Deviations
  // stay signed in both, since they can be negative.
  const char *c = signed_interface ? "<i4" : "<u4";
  const char *fixed = signed_interface ? "<i8" : "<u8";
  using r = fragment_row_t;
  return make_dtype(
      {
          {"a", "<i2", offsetof(r, a)},
          {"shift_a", "<i2", offsetof(r, shift_a)},
          {"b", "<i2", offsetof(r, b)},
          {"shift_b", "<i2", offsetof(r, shift_b)},
          {"c", c, offsetof(r, c)},
          {"step_tag", "<i2", offsetof(r, step_tag)},
          {"frequency_tag", "<i2", offsetof(r, frequency_tag)},
          {"t0", "<f8", offsetof(r, t0)},
          {"t1", "<f8", offsetof(r, t1)},
          {"value0", "<f8", offsetof(r, value0)},
          {"value1", "<f8", offsetof(r, value1)},
          {"value1d", fixed, offsetof(r, value1d)},
          {"valuedd", fixed, offsetof(r, valuedd)},
          {"valueddf", "<f8", offsetof(r, valueddf)},
          {"deviation1dd", "<i8", offsetof(r, deviation1dd)},
          {"deviationf", "<f8", offsetof(r, deviationf)},
          {"valuecdd", fixed, offsetof(r, valuecdd)},
          {"valuecddf", "<f8", offsetof(r, valuecddf)},
          {"deviation1cd", "<i8", offsetof(r, deviation1cd)},
          {"deviationcf", "<f8", offsetof(r, deviationcf)},
      },
      sizeof(r));
}

} // namespace

// The type strings are matched to the row structs by hand. offsetof follows a member that moves,
// but a member whose type changes needs its string changed here as well, or NumPy misreads the
// bytes.
void init_dtypes() {
  signed_fragments = make_fragment_dtype(true);
  unsigned_fragments = make_fragment_dtype(false);
  using r = record_row_t;
  records = make_dtype(
      {
          {"line", "<i8", offsetof(r, line)},
          {"t_min", "<f8", offsetof(r, t_min)},
          {"t_max", "<f8", offsetof(r, t_max)},
          {"C", "<f8", offsetof(r, C)},
          {"B", "<f8", offsetof(r, B)},
          {"A", "<f8", offsetof(r, A)},
      },
      sizeof(r));
  using v = converted_row_t;
  converted = make_dtype(
      {
          {"line", "<i8", offsetof(v, line)},
          {"t_min", "<f8", offsetof(v, t_min)},
          {"t_max", "<f8", offsetof(v, t_max)},
          {"C", "<f8", offsetof(v, C)},
          {"B", "<f8", offsetof(v, B)},
          {"A", "<f8", offsetof(v, A)},
          {"first", "<i8", offsetof(v, first)},
          {"count", "<i8", offsetof(v, count)},
          {"max_dev_units", "<i8", offsetof(v, max_dev_units)},
          {"min_dev_units", "<i8", offsetof(v, min_dev_units)},
          {"linedev", "<i8", offsetof(v, linedev)},
          {"tmindev", "<f8", offsetof(v, tmindev)},
          {"tmaxdev", "<f8", offsetof(v, tmaxdev)},
      },
      sizeof(v));
  using k = check_row_t;
  // "?" is NumPy's one-byte bool, so wraps and excursion must stay one byte wide in the struct.
  figures = make_dtype(
      {
          {"start_step", "<i8", offsetof(k, start_step)},
          {"steps", "<i4", offsetof(k, steps)},
          {"t0", "<f8", offsetof(k, t0)},
          {"t1", "<f8", offsetof(k, t1)},
          {"max_abs_dev", "<f8", offsetof(k, max_abs_dev)},
          {"max_step", "<i4", offsetof(k, max_step)},
          {"t_at_max", "<f8", offsetof(k, t_at_max)},
          {"min_dev", "<f8", offsetof(k, min_dev)},
          {"max_dev", "<f8", offsetof(k, max_dev)},
          {"end_dev", "<f8", offsetof(k, end_dev)},
          {"start_generated", "<f8", offsetof(k, start_generated)},
          {"end_generated", "<f8", offsetof(k, end_generated)},
          {"min_generated", "<f8", offsetof(k, min_generated)},
          {"max_generated", "<f8", offsetof(k, max_generated)},
          {"min_exact", "<f8", offsetof(k, min_exact)},
          {"max_exact", "<f8", offsetof(k, max_exact)},
          {"wraps", "?", offsetof(k, wraps)},
          {"wrap_step", "<i4", offsetof(k, wrap_step)},
          {"excursion", "?", offsetof(k, excursion)},
          {"excursion_step", "<i4", offsetof(k, excursion_step)},
      },
      sizeof(k));
  using e = envelope_row_t;
  envelopes = make_dtype(
      {
          {"t0", "<f8", offsetof(e, t0)},
          {"t1", "<f8", offsetof(e, t1)},
          {"steps", "<i8", offsetof(e, steps)},
          {"min_exact", "<f8", offsetof(e, min_exact)},
          {"max_exact", "<f8", offsetof(e, max_exact)},
          {"min_generated", "<f8", offsetof(e, min_generated)},
          {"max_generated", "<f8", offsetof(e, max_generated)},
          {"min_dev", "<f8", offsetof(e, min_dev)},
          {"max_dev", "<f8", offsetof(e, max_dev)},
      },
      sizeof(e));
}

// Hands out a new reference to the shared dtype, so a call costs no construction.
py::dtype fragment_dtype(bool signed_interface) {
  return signed_interface ? *signed_fragments : *unsigned_fragments;
}
py::dtype record_dtype() {
  return *records;
}
py::dtype converted_dtype() {
  return *converted;
}
py::dtype check_dtype() {
  return *figures;
}
py::dtype envelope_dtype() {
  return *envelopes;
}

// Writes n rows into memory the caller provides. The 64-bit columns are stored as bit patterns,
// and the dtype chosen for the array, signed or unsigned, gives them their meaning; it has to
// agree with `sign`.
void copy_fragments(const accu_poly_t *poly, int n, accu_sign_e sign, accu_corr_type_e corr,
                    fragment_row_t *out) {
  const bool is_signed = sign == ACCU_SIGNED;
  const bool corrected = corr == ACCU_CORR_AANDB;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < n; i++) {
    const accu_poly_t &f = poly[i];
    fragment_row_t &r = out[i];
    r.a = f.a;
    r.shift_a = static_cast<int16_t>(f.shift_a);
    r.b = f.b;
    r.shift_b = static_cast<int16_t>(f.shift_b);
    // Keeps the 32 bits: a start value of -1 is stored as 0xFFFFFFFF.
    r.c = static_cast<uint32_t>(f.c);
    r.step_tag = f.stepnumber;
    r.frequency_tag = f.frequency;
    r.t0 = f.t0;
    r.t1 = f.t1;
    r.value0 = f.value0;
    r.value1 = f.value1;
    // Signed and unsigned results are read from different members of the fragment; the cast to
    // uint64_t leaves the bits alone.
    r.value1d = is_signed ? static_cast<uint64_t>(f.value1d) : f.uvalue1d;
    r.valuedd = is_signed ? static_cast<uint64_t>(f.valuedd) : f.uvaluedd;
    r.valueddf = f.valueddf;
    r.deviation1dd = f.deviation1dd;
    r.deviationf = f.deviationf;
    if (corrected) {
      r.valuecdd = is_signed ? static_cast<uint64_t>(f.valuecdd) : f.uvaluecdd;
      r.valuecddf = f.valuecddf;
      r.deviation1cd = f.deviation1cd;
      r.deviationcf = f.deviationcf;
    } else {
      // Integer columns have no NaN, so 0 fills them. The NaN in the two floating columns is what
      // tells "no correction" from a corrected deviation of 0.
      r.valuecdd = 0;
      r.valuecddf = nan;
      r.deviation1cd = 0;
      r.deviationcf = nan;
    }
  }
}

// Takes over rows that came from malloc(): the array frees them when its last reference goes, so
// the caller must not. The pointer may not be null even for n = 0, since a capsule refuses null.
py::array adopt_rows(void *rows, size_t n, const py::dtype &dtype) {
  py::capsule owner(rows, [](void *p) { std::free(p); });
  ssize_t stride = dtype.itemsize();
  // Naming an owner makes the array use this memory in place; without one, pybind11 would copy the
  // rows.
  return py::array(dtype, {static_cast<ssize_t>(n)}, {stride}, rows, owner);
}

namespace {

// The header keeps the mapping's size for the array's owner; rows start
// 64 bytes in, on a cache line.
constexpr size_t block_header = 64;

// A capsule's destructor gets only the pointer, so the length munmap() needs is read from the
// mapping's first bytes.
void unmap_block(void *map) {
  munmap(map, *static_cast<size_t *>(map));
}

} // namespace

// Makes room for `bytes` bytes of rows in total, not in addition, and returns where they start.
// Growth keeps the rows written so far but may move them, so pointers from an earlier call must be
// dropped. Returns null when the system gives no memory.
void *block_reserve(row_block_t *block, size_t bytes) {
  size_t need = block_header + bytes;
  // An empty block has size 0 and `need` is at least 64, so this never returns an address in a
  // block without a mapping.
  if (need <= block->size)
    return block->map + block_header;
  // Doubling from 64 KiB. A large block is written in one sweep: from
  // 8 MiB on its pages are asked for as huge pages (2 MiB), since faulting
  // in tens of thousands of small ones costs more than converting the file.
  constexpr size_t first = size_t{64} << 10;
  constexpr size_t large = size_t{8} << 20;
  // For 100000 bytes `need` is 100064, so an empty block goes from 65536 to 131072. Doubling keeps
  // the number of remappings small while rows are appended.
  size_t size = block->size == 0 ? first : block->size;
  while (size < need)
    size *= 2;
  // mremap() moves pages instead of copying their contents, and may choose another address.
  void *map = block->map == nullptr
                  ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : mremap(block->map, block->size, size, MREMAP_MAYMOVE);
  // The block has not been touched yet, so after a failure it still holds its old mapping and
  // rows, and block_free() still applies.
  if (map == MAP_FAILED)
    return nullptr;
  // Only a hint to the kernel: if it is declined the memory works just the same, so the result is
  // not looked at.
  if (size >= large)
    madvise(map, size, MADV_HUGEPAGE);
  // The size is recorded twice, in the block and in the header. The header must be rewritten at
  // each growth, or unmap_block() would release only part of the mapping.
  block->map = static_cast<char *>(map);
  block->size = size;
  *static_cast<size_t *>(map) = size;
  return block->map + block_header;
}

// Resets the block after unmapping, so it keeps no pointer to released memory. An unused block is
// accepted.
void block_free(row_block_t *block) {
  if (block->map != nullptr)
    unmap_block(block->map);
  *block = row_block_t{};
}

// Turns the block's first n rows into an array without copying and leaves the block empty for
// reuse. The caller must have reserved and written those n rows.
py::array adopt_block(row_block_t *block, size_t n, const py::dtype &dtype) {
  // Ensures that a mapping exists even when no row was ever written: the capsule below needs a
  // pointer that is not null. With rows present this changes nothing.
  if (block_reserve(block, 1) == nullptr)
    throw std::bad_alloc();
  // The capsule holds the start of the mapping, where the size is, while the array's data starts
  // after the header.
  py::capsule owner(block->map, unmap_block);
  // Taken before the reset below, which gives up the block's claim so that a later block_free()
  // cannot unmap memory the array uses.
  char *rows = block->map + block_header;
  *block = row_block_t{};
  ssize_t stride = dtype.itemsize();
  return py::array(dtype, {static_cast<ssize_t>(n)}, {stride}, rows, owner);
}

namespace {

// One integer field of every row, as int64, or why not. (Fields released
// under other names are renamed by the package before they come here.)
std::vector<int64_t> column(const py::array &rows, const char *name) {
  // A dtype without fields has None for its names, which is why that is tested before the lookup.
  py::object names = rows.dtype().attr("names");
  if (names.is_none() || !names.contains(name))
    throw py::value_error(std::string("fragments: no field '") + name +
                          "' (a, shift_a, b, shift_b, c, step_tag, frequency_tag are needed)");
  py::array col = rows[py::str(name)];
  // Signed, unsigned and bool columns pass. A float column is refused here, because the forced
  // cast below would silently cut off its fractions.
  char kind = col.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'b')
    throw py::type_error(std::string("fragments: field '") + name + "' is not an integer");
  // The conversion also yields a contiguous array, so data() to data() + size() covers the column
  // even when the rows lie strided in memory.
  auto v = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(col);
  if (!v)
    throw py::error_already_set();
  return std::vector<int64_t>(v.data(), v.data() + v.size());
}

// Both bounds are allowed values. The message carries the row's index, counted from 0.
void within(int64_t v, int64_t low, int64_t high, const char *name, size_t row) {
  if (v < low || v > high)
    raise_engine_error(ACCU_RET_WRONG_PARAM, "fragment " + std::to_string(row) + ": " + name +
                                                 " = " + std::to_string(v) + " is not within " +
                                                 std::to_string(low) + ".." + std::to_string(high));
}

} // namespace

// Reports a tag or shift out of range by returning false and raises nothing; `params` is filled in
// either case. The caller can then pass the same row to raise_bad_row() for the error.
bool read_row(const char *row, accu_params_t *params) {
  // The seven fields lead the row; a copy, since an array made elsewhere
  // may hold its rows unaligned.
  fragment_row_t r;
  // Only the bytes before t0 are copied. The rest of `r` stays uninitialised and must not be read.
  std::memcpy(&r, row, offsetof(fragment_row_t, t0));
  *params = accu_params_t{r.a,
                          r.shift_a,
                          r.b,
                          r.shift_b,
                          static_cast<int32_t>(r.c),
                          static_cast<int8_t>(r.step_tag),
                          static_cast<int8_t>(r.frequency_tag)};
  // Tested on the row's 16-bit fields and not on the narrowed parameters: a step_tag of 256 would
  // become 0 as int8_t and pass. 48 is the largest shift the generator takes, 7 the last index of
  // the engine's step tables.
  auto in = [](int v, int high) { return v >= 0 && v <= high; };
  return in(r.shift_a, 48) && in(r.shift_b, 48) && in(r.step_tag, 7) && in(r.frequency_tag, 7);
}

// Repeats read_row()'s tests in the same order, so the first field out of range is the one named.
// The limits here and there must be changed together.
void raise_bad_row(const char *row, size_t i) {
  fragment_row_t r;
  std::memcpy(&r, row, offsetof(fragment_row_t, t0));
  within(r.shift_a, 0, 48, "shift_a", i);
  within(r.shift_b, 0, 48, "shift_b", i);
  within(r.step_tag, 0, 7, "step_tag", i);
  within(r.frequency_tag, 0, 7, "frequency_tag", i);
  // Reached only when all four fields pass on this second reading; the function still ends in an
  // error.
  raise_engine_error(ACCU_RET_WRONG_PARAM);
}

// Accepts whatever NumPy can make an array of. A single row has no dimension and becomes an array
// of one; two or more dimensions are refused.
py::array rows_of(const py::handle &fragments) {
  py::module_ np = py::module_::import("numpy");
  py::array rows = np.attr("atleast_1d")(np.attr("asarray")(fragments));
  if (rows.ndim() != 1)
    throw py::value_error("fragments: a one-dimensional array of rows, or one row");
  return rows;
}

// True for either signedness, since the fields read_row() uses have the same offsets and widths in
// both.
bool own_rows(const py::array &rows) {
  py::object dtype = rows.dtype();
  return dtype.equal(fragment_dtype(true)) || dtype.equal(fragment_dtype(false));
}

// Rows in the module's own dtype are read straight from memory; others are gathered field by
// field, by name, so their layout and integer widths may differ. Both ways refuse the first bad
// row with its index.
std::vector<accu_params_t> params_of(const py::handle &fragments) {
  py::array rows = rows_of(fragments);
  if (own_rows(rows)) {
    std::vector<accu_params_t> params(static_cast<size_t>(rows.shape(0)));
    const char *p = static_cast<const char *>(rows.data());
    // Steps by the array's stride and not by the row size: a slice such as rows[::2] has twice the
    // stride, and a reversed array a negative one.
    for (size_t i = 0; i < params.size(); i++, p += rows.strides(0))
      if (!read_row(p, &params[i]))
        raise_bad_row(p, i);
    return params;
  }
  std::vector<int64_t> a = column(rows, "a"), shift_a = column(rows, "shift_a"),
                       b = column(rows, "b"), shift_b = column(rows, "shift_b"),
                       c = column(rows, "c"), step = column(rows, "step_tag"),
                       frequency = column(rows, "frequency_tag");
  std::vector<accu_params_t> params(a.size());
  for (size_t i = 0; i < params.size(); i++) {
    // a and b as signed numbers or as their 16-bit patterns, c as a signed
    // number or its 32-bit pattern: the generator receives the bits.
    within(a[i], INT16_MIN, UINT16_MAX, "a", i);
    within(b[i], INT16_MIN, UINT16_MAX, "b", i);
    within(c[i], INT32_MIN, UINT32_MAX, "c", i);
    // The range tests precede the casts below, which would otherwise fold a value too large into
    // an allowed one.
    within(shift_a[i], 0, 48, "shift_a", i);
    within(shift_b[i], 0, 48, "shift_b", i);
    within(step[i], 0, 7, "step_tag", i);
    within(frequency[i], 0, 7, "frequency_tag", i);
    accu_params_t &p = params[i];
    // 65535 and -1 are two spellings of the same 16 bits, and both end as -1.
    p.a = static_cast<int16_t>(static_cast<uint16_t>(a[i]));
    p.shift_a = static_cast<int>(shift_a[i]);
    p.b = static_cast<int16_t>(static_cast<uint16_t>(b[i]));
    p.shift_b = static_cast<int>(shift_b[i]);
    // Likewise 4294967295 and -1 give the same start value.
    p.c = static_cast<int32_t>(static_cast<uint32_t>(c[i]));
    p.stepnumber = static_cast<int8_t>(step[i]);
    p.frequency = static_cast<int8_t>(frequency[i]);
  }
  return params;
}

namespace {

// The package's EngineError (travok/__init__.py), which it hands over when
// it imports this module. Never freed, like the module.
py::object *engine_error = nullptr;

// Calls the registered class with the code, its text and the keywords, sets the instance as
// Python's current error, and throws error_already_set, which carries it through the C++ frames to
// the caller. The class must accept the keywords the two functions below pass.
[[noreturn]] void raise_with(const py::kwargs &kwargs, accu_ret_e rc) {
  // Before register_errors() has run there is no class to raise, so the engine's text goes out in
  // a plain RuntimeError.
  if (engine_error == nullptr)
    throw std::runtime_error(std::string("travok: ") + accu_strerror(rc) +
                             " (the package travok was not imported)");
  py::object exc = (*engine_error)(static_cast<int>(rc), accu_strerror(rc), **kwargs);
  PyErr_SetObject(engine_error->ptr(), exc.ptr());
  throw py::error_already_set();
}

} // namespace

// A later call replaces the class, so errors raised after a fresh import of the package match the
// class it now exports.
void register_errors(const py::object &cls) {
  if (engine_error == nullptr)
    engine_error = new py::object(cls);
  else
    *engine_error = cls;
}

void raise_engine_error(accu_ret_e rc, const std::string &detail) {
  py::kwargs kwargs;
  // An empty detail is left out altogether, so the class falls back on its own default for it.
  if (!detail.empty())
    kwargs["detail"] = detail;
  raise_with(kwargs, rc);
}

void raise_refusal(const accu_refusal_t &why) {
  py::kwargs kwargs;
  kwargs["reason"] = static_cast<int>(why.reason);
  // A negative index means the refusal belongs to no single fragment; time and value are then left
  // out along with it, and only the reason and the code are reported.
  if (why.fragment >= 0) {
    kwargs["fragment"] = why.fragment;
    kwargs["t"] = why.t;
    kwargs["value"] = why.value;
  }
  raise_with(kwargs, why.code);
}
