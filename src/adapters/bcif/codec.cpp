// BinaryCIF column decoding: undoes a column's encodings, last first, over
// MessagePack values already read. Signed 32-bit sums wrap around (computed
// unsigned). Sizes are checked before anything is reserved: RunLength's own
// bounds first, then at most 2^26 values per column and 2^27 per document.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "adapters/bcif/codec.hpp"
#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::bcif::codec {

namespace {

// Turns an encoded column map into typed values. decode_column sends a list that opens with
// StringArray to decode_string_array_column and other non-empty lists to decode_chain; both hand
// the work to run_chain. There each step takes a ColData and returns the next, so what one step
// yields is the input of the encoding listed before it. The steps share nothing but the
// DecodeBudget in ColumnContext: ByteArray and RunLength test their output size against it, and
// the charge itself comes once a column or string table is finished.
constexpr std::uint64_t run_length_cap = 1000000000;


[[gnu::cold]] AdapterError column_too_large(std::string_view column) {
    return AdapterError::invalid_format(
        fmt("column '{}' decodes to more than {} values", column, DecodeBudget::column_cap));
}

// Tests a size without charging it, because the output of a middle step is not what the document
// keeps. The column cap comes first, so a column over both limits gets the error that names it.
std::expected<void, AdapterError> check_size(const ColumnContext& ctx, std::uint64_t n) {
    if (n > DecodeBudget::column_cap) return std::unexpected(column_too_large(ctx.column));
    return ctx.budget.check(n);
}

// Takes the sum back to signed with the same 32 bits: 0xFFFFFFFF becomes -1.
std::int32_t wrap_i32(std::uint32_t v) { return std::int32_t(v); }

template <class T>
T load_le(const std::uint8_t* p) {
    T v;
    // Copying through memcpy lets `p` have any alignment. The caller must have sizeof(T) bytes
    // left at `p`.
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

template <class T>
std::vector<std::int32_t> ints_from(std::span<const std::uint8_t> bytes, std::size_t n) {
    std::vector<std::int32_t> out(n);
    const std::uint8_t* p = bytes.data();
    // Narrow types keep their value, sign included. A 32-bit unsigned value above 0x7FFFFFFF comes
    // out negative, since the column type holds signed 32-bit integers.
    for (std::size_t i = 0; i < n; ++i) out[i] = std::int32_t(load_le<T>(p + i * sizeof(T)));
    return out;
}

std::expected<ColData, AdapterError> byte_array_from(std::span<const std::uint8_t> bytes, const MsgVal& enc,
                                                     const ColumnContext& ctx) {
    const auto type = param_int(enc, "type");
    if (!type) return std::unexpected(AdapterError::invalid_format("ByteArray missing 'type'"));
    // Only the low byte of the parameter selects the type, and the error below reports that byte.
    const std::uint8_t code = std::uint8_t(std::uint64_t(*type) & 0xFF);
    std::size_t width;
    switch (code) {
        case 1: case 4: width = 1; break;
        case 2: case 5: width = 2; break;
        case 3: case 6: case 32: width = 4; break;
        case 33: width = 8; break;
        default: return std::unexpected(AdapterError::invalid_format(fmt("Unknown ByteArray type: {}", int(code))));
    }
    // Rounds down, so bytes that do not fill a last value are left out: 10 bytes of width 4 give 2
    // values.
    const std::size_t n = bytes.size() / width;
    TAVIK_TRY_VOID(check_size(ctx, n));
    switch (code) {
        case 1: return ColData{ints_from<std::int8_t>(bytes, n)};
        case 2: return ColData{ints_from<std::int16_t>(bytes, n)};
        case 3: return ColData{ints_from<std::int32_t>(bytes, n)};
        case 4: return ColData{ints_from<std::uint8_t>(bytes, n)};
        case 5: return ColData{ints_from<std::uint16_t>(bytes, n)};
        case 6: return ColData{ints_from<std::uint32_t>(bytes, n)};
        // Floats are read as integers of the same width first, so that load_le can put the bytes
        // in native order before the bits are taken as a float. Single precision is widened to
        // double.
        case 32: {
            ColData::Floats out(n);
            for (std::size_t i = 0; i < n; ++i)
                out[i] = double(std::bit_cast<float>(load_le<std::uint32_t>(bytes.data() + 4 * i)));
            return ColData{std::move(out)};
        }
        // Can only be code 33, as the first switch has refused the codes without a case.
        default: {
            ColData::Floats out(n);
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::bit_cast<double>(load_le<std::uint64_t>(bytes.data() + 8 * i));
            return ColData{std::move(out)};
        }
    }
}

// The encoding list of a StringArray's indices is two lists back to back.
struct Encodings {
    // Both spans borrow from the encoded map, which must outlive the chain. With two entries in
    // `head`, index 2 is tail[0].
    std::span<const MsgVal> head;
    std::span<const MsgVal> tail;
    std::size_t size() const { return head.size() + tail.size(); }
    const MsgVal& operator[](std::size_t i) const { return i < head.size() ? head[i] : tail[i - head.size()]; }
};

using Step = std::expected<ColData, AdapterError> (*)(ColData, const MsgVal&, ColumnContext);

// The match is exact and case-sensitive. StringArray is not among the names, so one that stands
// anywhere but first in a column's list is reported as an unknown kind.
Step step_for(std::string_view kind) {
    if (kind == "ByteArray") return decode_byte_array;
    if (kind == "Delta") return decode_delta;
    if (kind == "RunLength") return decode_run_length;
    if (kind == "FixedPoint") return decode_fixed_point;
    if (kind == "IntegerPacking") return decode_integer_packing;
    if (kind == "IntervalQuantization") return decode_interval_quantization;
    return nullptr;
}

// Undoes the encodings from the last to the first. For the list Delta, RunLength, ByteArray, the
// bytes become integers, then the runs are expanded, then the differences are summed. The first
// failing step ends the chain with its error.
std::expected<ColData, AdapterError> run_chain(std::span<const std::uint8_t> data, Encodings encodings,
                                               const ColumnContext& ctx) {
    ColData current;
    bool fresh = true;  // `current` still stands for `data`, not yet copied
    // The test compares before it decrements, so the body sees size-1 down to 0 and an empty list
    // skips the loop without the unsigned index wrapping.
    for (std::size_t i = encodings.size(); i-- > 0;) {
        const MsgVal& enc = encodings[i];
        const MsgVal* kind = enc.get("kind");
        const std::string* name = kind ? kind->as_str() : nullptr;
        if (!name) return std::unexpected(AdapterError::invalid_format("Encoding missing 'kind'"));
        Step step = step_for(*name);
        if (!step) return std::unexpected(AdapterError::invalid_format(fmt("Unknown encoding kind: {}", *name)));
        // A ByteArray that is undone first reads straight from `data`, which spares a copy of the
        // whole payload.
        if (fresh && step == decode_byte_array) {
            TAVIK_TRY(current, byte_array_from(data, enc, ctx));
        } else {
            // The other steps take integers, so here they refuse the raw bytes with an error
            // naming the encoding. The copy gives them the ColData they need for that.
            if (fresh) current = ColData{ColData::Bytes(data.begin(), data.end())};
            TAVIK_TRY(current, step(std::move(current), enc, ctx));
        }
        fresh = false;
        util::poll(64);
    }
    // With no encodings at all the result is the payload itself, copied because `data` is only
    // borrowed.
    if (fresh) current = ColData{ColData::Bytes(data.begin(), data.end())};
    return current;
}

// Null when the column holds floats, strings or bytes; the integer steps turn that into their
// error.
ColData::Ints* ints_of(ColData& c) { return std::get_if<ColData::Ints>(&c.v); }

// True when `off` points at a UTF-8 continuation byte, one of the form 10xxxxxx. In a text of the
// two bytes C3 A9, offset 1 is inside the character, while offsets 0 and 2 are boundaries. `off`
// must not be negative.
bool inside_char(std::string_view s, std::int32_t off) {
    return std::size_t(off) < s.size() && (std::uint8_t(s[std::size_t(off)]) & 0xC0) == 0x80;
}

// Builds the error for a table entry whose cut falls inside a character, worded like the reader's
// own UTF-8 error. It needs 0 <= a <= b <= text size, or substr could throw.
[[gnu::cold]] AdapterError split_char(std::string_view text, std::int32_t a, std::int32_t b) {
    std::string_view piece = text.substr(std::size_t(a), std::size_t(b - a));
    auto checked = utf8::validate(piece);
    // An empty piece between two bytes of one character reads like a piece
    // that starts inside it.
    std::string why = checked ? utf8::Utf8Error{0, 1}.display() : checked.error().display();
    return AdapterError::invalid_format(fmt("msgpack string utf8: {}", why));
}

}  // namespace

// Both integer alternatives must be tried, because the reader stores small positive numbers as
// UInt and negative ones as Int. A missing key and a value of another type both give nullopt, so
// callers cannot tell them apart.
std::optional<std::int64_t> param_int(const MsgVal& map, std::string_view key) {
    const MsgVal* v = map.get(key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v->v)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&v->v)) return std::int64_t(*u);
    return std::nullopt;
}

// Integers count as numbers too, so a factor written as 1000 works like 1000.0. Integers beyond
// 2^53 may be rounded by the conversion.
std::optional<double> param_number(const MsgVal& map, std::string_view key) {
    const MsgVal* v = map.get(key);
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case MsgKind::Int: return double(std::get<std::int64_t>(v->v));
        case MsgKind::UInt: return double(std::get<std::uint64_t>(v->v));
        case MsgKind::F32: return double(std::get<float>(v->v));
        case MsgKind::F64: return std::get<double>(v->v);
        default: return std::nullopt;
    }
}

std::expected<ColData, AdapterError> decode_column(const MsgVal& encoded, ColumnContext ctx) {
    const MsgVal* data = encoded.get("data");
    const MsgBin* bin = data ? data->as_bin() : nullptr;
    if (!bin) return std::unexpected(AdapterError::invalid_format("Column missing 'data' bytes"));
    const MsgVal* encoding = encoded.get("encoding");
    const MsgArray* list = encoding ? encoding->as_array() : nullptr;
    if (!list) return std::unexpected(AdapterError::invalid_format("Column missing 'encoding' array"));
    // An empty list means the payload is the result. Byte results are not charged to the budget,
    // here or below.
    if (list->empty()) return ColData{ColData::Bytes(bin->bytes)};
    const MsgVal* first_kind = list->front().get("kind");
    const std::string* first = first_kind ? first_kind->as_str() : nullptr;
    // StringArray is handled outside the chain because it carries two encoding lists and a text of
    // its own. Entries after it in the list were applied to its index bytes, so they go along as
    // `rest`.
    if (first && *first == "StringArray")
        return decode_string_array_column(bin->bytes, list->front(), std::span(*list).subspan(1), ctx);
    TAVIK_TRY(ColData out, decode_chain(bin->bytes, *list, ctx));
    // The charge is taken on the final length only; lengths that steps passed through on the way
    // do not count.
    if (const auto* i = ints_of(out)) TAVIK_TRY_VOID(ctx.budget.charge(i->size()));
    if (const auto* f = std::get_if<ColData::Floats>(&out.v)) TAVIK_TRY_VOID(ctx.budget.charge(f->size()));
    return out;
}

std::expected<ColData, AdapterError> decode_chain(std::span<const std::uint8_t> data,
                                                  std::span<const MsgVal> encodings, ColumnContext ctx) {
    return run_chain(data, Encodings{encodings, {}}, ctx);
}

// Decodes the offsets, checks them against the text, then decodes the row indices. With the text
// "ALAGLY" and offsets 0, 3, 6 the table has entries "ALA" and "GLY", and indices 1, 0, 1 give the
// rows GLY, ALA, GLY. Index values are not checked here; StringColumn::row handles those outside
// the table.
std::expected<ColData, AdapterError> decode_string_array_column(std::span<const std::uint8_t> data,
                                                                const MsgVal& string_array,
                                                                std::span<const MsgVal> rest, ColumnContext ctx) {
    const MsgVal* sd = string_array.get("stringData");
    const std::string* text = sd ? sd->as_str() : nullptr;
    if (!text) return std::unexpected(AdapterError::invalid_format("StringArray missing 'stringData'"));
    const MsgVal* ov = string_array.get("offsets");
    const MsgBin* offsets_bin = ov ? ov->as_bin() : nullptr;
    if (!offsets_bin) return std::unexpected(AdapterError::invalid_format("StringArray missing 'offsets'"));
    const MsgVal* oe = string_array.get("offsetEncoding");
    const MsgArray* offset_enc = oe ? oe->as_array() : nullptr;
    if (!offset_enc) return std::unexpected(AdapterError::invalid_format("StringArray missing 'offsetEncoding'"));

    TAVIK_TRY(ColData offsets_data, decode_chain(offsets_bin->bytes, *offset_enc, ctx));
    ColData::Ints* offsets = ints_of(offsets_data);
    if (!offsets) return std::unexpected(AdapterError::invalid_format("StringArray offsets must decode to int array"));
    const std::int64_t len = std::int64_t(text->size());
    // Each neighbouring pair bounds one entry. Writing the test as k + 1 < size keeps it from
    // wrapping on an empty list.
    for (std::size_t k = 0; k + 1 < offsets->size(); ++k) {
        util::poll(8);
        const std::int32_t a = (*offsets)[k], b = (*offsets)[k + 1];
        // This range test must come before the character test, since inside_char and split_char
        // turn the offsets into unsigned positions.
        if (!(0 <= a && a <= b && b <= len))
            return std::unexpected(AdapterError::invalid_format("StringArray offset out of bounds"));
        if (inside_char(*text, a) || inside_char(*text, b)) return std::unexpected(split_char(*text, a, b));
    }
    // Offsets are fence posts: n of them bound n-1 entries.
    const std::size_t entries = offsets->empty() ? 0 : offsets->size() - 1;
    // Table entries and row indices are charged separately, the entries before the index data is
    // decoded, so a table over the budget stops the work early.
    TAVIK_TRY_VOID(ctx.budget.charge(entries));

    const MsgVal* de = string_array.get("dataEncoding");
    const MsgArray* data_enc = de ? de->as_array() : nullptr;
    if (!data_enc) return std::unexpected(AdapterError::invalid_format("StringArray missing 'dataEncoding'"));
    // The entries in `rest` stand behind those of dataEncoding in the joined list, so they are
    // undone first.
    TAVIK_TRY(ColData indices_data, run_chain(data, Encodings{*data_enc, rest}, ctx));
    ColData::Ints* indices = ints_of(indices_data);
    if (!indices) return std::unexpected(AdapterError::invalid_format("StringArray indices must decode to int array"));
    TAVIK_TRY_VOID(ctx.budget.charge(indices->size()));

    StringColumn col;
    col.data = *text;
    // A lone offset bounds no entry and is dropped, so an empty table always has an empty offsets
    // vector. `offsets` is not read after this move.
    if (entries) col.offsets = std::move(*offsets);
    col.indices = std::move(*indices);
    return ColData{std::move(col)};
}

// run_chain comes here only when another step has already run. The column is integers or floats by
// then, so a ByteArray that is not last in the list ends in this error.
std::expected<ColData, AdapterError> decode_byte_array(ColData current, const MsgVal& enc, ColumnContext ctx) {
    auto* bytes = std::get_if<ColData::Bytes>(&current.v);
    if (!bytes) return std::unexpected(AdapterError::invalid_format("ByteArray expects bytes input"));
    return byte_array_from(*bytes, enc, ctx);
}

// Replaces each difference by the running sum, in place. With origin 10 the input 1, 2, -4 becomes
// 11, 13, 9. A missing origin counts as 0, and only its low 32 bits matter.
std::expected<ColData, AdapterError> decode_delta(ColData current, const MsgVal& enc, ColumnContext) {
    auto* in = ints_of(current);
    if (!in) return std::unexpected(AdapterError::invalid_format("Delta expects int array"));
    const std::uint32_t origin = std::uint32_t(std::uint64_t(param_int(enc, "origin").value_or(0)));
    std::uint32_t acc = origin;
    for (std::int32_t& v : *in) {
        acc += std::uint32_t(v);
        v = wrap_i32(acc);
    }
    return current;
}

// The input is pairs of value and count: 7, 3, 9, 2 expands to 7, 7, 7, 9, 9. The first pass adds
// up and checks the counts, so the second can write without bounds tests.
std::expected<ColData, AdapterError> decode_run_length(ColData current, const MsgVal& enc, ColumnContext ctx) {
    const auto* in = ints_of(current);
    if (!in) return std::unexpected(AdapterError::invalid_format("RunLength expects int array"));
    if (in->size() % 2 != 0)
        return std::unexpected(AdapterError::invalid_format("RunLength array length must be even"));
    std::optional<std::int64_t> src = param_int(enc, "srcSize");
    // A negative srcSize is treated as absent, leaving the sum of counts as the only size.
    if (src && *src < 0) src.reset();
    std::uint64_t total = 0;
    for (std::size_t k = 1; k < in->size(); k += 2) {
        const std::int32_t count = (*in)[k];
        if (count < 0) return std::unexpected(AdapterError::invalid_format("RunLength: negative count"));
        total += std::uint64_t(count);
        // Testing inside the loop stops at the first pair that passes the bound, and `total` stays
        // far from overflow.
        if (total > run_length_cap)
            return std::unexpected(
                AdapterError::invalid_format(fmt("RunLength output exceeds {} entries", run_length_cap)));
    }
    if (src) {
        if (std::uint64_t(*src) > run_length_cap)
            return std::unexpected(AdapterError::invalid_format(fmt("RunLength srcSize {} exceeds bound", *src)));
        if (std::uint64_t(*src) != total)
            return std::unexpected(
                AdapterError::invalid_format(fmt("RunLength srcSize {} disagrees with sum-of-counts {}", *src, total)));
    }
    // Must stay ahead of the allocation: a few input bytes can ask for up to a billion values.
    TAVIK_TRY_VOID(check_size(ctx, total));
    ColData::Ints out(static_cast<std::size_t>(total));
    std::int32_t* o = out.data();
    for (std::size_t k = 0; k + 1 < in->size(); k += 2) {
        util::poll(8 + std::uint64_t((*in)[k + 1]) / 4);
        // fill_n returns the position after the run, where the next one starts. The counts sum to
        // the size of `out`, so the last run ends exactly at its end.
        o = std::fill_n(o, (*in)[k + 1], (*in)[k]);
    }
    return ColData{std::move(out)};
}

std::expected<ColData, AdapterError> decode_fixed_point(ColData current, const MsgVal& enc, ColumnContext) {
    const auto* in = ints_of(current);
    if (!in) return std::unexpected(AdapterError::invalid_format("FixedPoint expects int array"));
    const auto factor = param_number(enc, "factor");
    if (!factor) return std::unexpected(AdapterError::invalid_format("FixedPoint missing 'factor'"));
    // Multiplying by the reciprocal can differ from a division in the last bit: with factor 10,
    // the value 3 gives 0.30000000000000004, not 0.3. Changing this line changes decoded values.
    const double r = 1.0 / *factor;
    ColData::Floats out(in->size());
    for (std::size_t i = 0; i < in->size(); ++i) out[i] = double((*in)[i]) * r;
    return ColData{std::move(out)};
}

std::expected<ColData, AdapterError> decode_interval_quantization(ColData current, const MsgVal& enc,
                                                                  ColumnContext) {
    const auto* in = ints_of(current);
    if (!in) return std::unexpected(AdapterError::invalid_format("IntervalQuantization expects int array"));
    const auto lo = param_number(enc, "min");
    if (!lo) return std::unexpected(AdapterError::invalid_format("IntervalQuantization missing 'min'"));
    const auto hi = param_number(enc, "max");
    if (!hi) return std::unexpected(AdapterError::invalid_format("IntervalQuantization missing 'max'"));
    const auto steps = param_int(enc, "numSteps");
    if (!steps) return std::unexpected(AdapterError::invalid_format("IntervalQuantization missing 'numSteps'"));
    // numSteps counts the grid points, both ends included, hence the minus one. With min 1, max 2
    // and 5 steps, delta is 0.25 and the value 3 decodes to 1.75.
    const double delta = (*hi - *lo) / (double(*steps) - 1.0);
    ColData::Floats out(in->size());
    // fma rounds once, after the addition, so a separate multiply and add could give other last
    // bits. Values outside the grid are not clamped.
    for (std::size_t i = 0; i < in->size(); ++i) out[i] = std::fma(double((*in)[i]), delta, *lo);
    return ColData{std::move(out)};
}

// Joins runs of narrow values into 32-bit ones: a value at the type's limit means that the next
// one is to be added. For signed single bytes, 127, 3, -128, -2, 5 gives 130, -130, 5. A value
// equal to the limit needs a zero after it, so 127, 0 gives 127.
std::expected<ColData, AdapterError> decode_integer_packing(ColData current, const MsgVal& enc, ColumnContext) {
    auto* in = ints_of(current);
    if (!in) return std::unexpected(AdapterError::invalid_format("IntegerPacking expects int array"));
    const auto byte_count = param_int(enc, "byteCount");
    if (!byte_count) return std::unexpected(AdapterError::invalid_format("IntegerPacking missing 'byteCount'"));
    const auto src = param_int(enc, "srcSize");
    if (!src) return std::unexpected(AdapterError::invalid_format("IntegerPacking missing 'srcSize'"));
    if (*src < 0) return std::unexpected(AdapterError::invalid_format("IntegerPacking srcSize is negative"));
    const MsgVal* flag = enc.get("isUnsigned");
    // A missing flag, or one that is not a Bool, means signed.
    const bool is_unsigned = flag && flag->kind() == MsgKind::Bool && std::get<bool>(flag->v);
    std::int32_t upper, lower;
    switch (*byte_count) {
        case 1: upper = is_unsigned ? 0xFF : 0x7F; lower = -128; break;
        case 2: upper = is_unsigned ? 0xFFFF : 0x7FFF; lower = -32768; break;
        case 4: upper = 0x7FFFFFFF; lower = std::int32_t(0x80000000u); break;
        default:
            return std::unexpected(
                AdapterError::invalid_format(fmt("IntegerPacking unsupported byteCount={}", *byte_count)));
    }
    auto is_limit = [&](std::int32_t v) { return v == upper || (!is_unsigned && v == lower); };
    // Output never has more values than the input, so a large srcSize cannot enlarge it. Once
    // srcSize values are written, the rest of the input is ignored.
    const std::size_t limit = std::size_t(std::min<std::uint64_t>(std::uint64_t(*src), in->size()));
    // A run ends at or after the value it is written over, so the output
    // takes the input's place and nothing is reserved.
    std::int32_t* v = in->data();
    const std::size_t n = in->size();
    std::size_t i = 0, o = 0;
    while (i < n && o < limit) {
        std::uint32_t sum = 0;
        // Ends at the first value that is not a limit, or at the end of the input, where the sum
        // so far becomes the last value.
        while (i < n) {
            const std::int32_t x = v[i++];
            sum += std::uint32_t(x);
            if (!is_limit(x)) break;
        }
        v[o++] = wrap_i32(sum);
    }
    in->resize(o);
    return current;
}

}  // namespace tavik::adapters::bcif::codec
