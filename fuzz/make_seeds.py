#!/usr/bin/env python3
"""Seed corpora for the text and BinaryCIF fuzz targets, each seed at most 64 KiB.

PDB and mmCIF seeds are cut from the structure files at line boundaries
(the head, and windows where the files get interesting: later models,
hybrid-36 numbers); small mmCIF files are also rewritten with only the
categories the readers use. BinaryCIF seeds are re-encoded from those
rows with every column encoding the format has, plain and gzip; the
MessagePack target gets them plus one value of every marker kind.

usage: make_seeds.py OUT_DIR DATA_DIR...
"""
import gzip
import hashlib
import os
import struct
import sys

import msgpack

MAX_SEED = 64 * 1024


def put(out, target, data, name=None):
    if len(data) > MAX_SEED or not data:
        return
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    name = name or hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def lines_window(data, start_line=0, limit=MAX_SEED):
    """Whole lines from start_line on, at most `limit` bytes."""
    lines = data.splitlines(keepends=True)[start_line:]
    out, size = [], 0
    for ln in lines:
        if size + len(ln) > limit:
            break
        out.append(ln)
        size += len(ln)
    return b"".join(out)


def read_file(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".gz"):
        data = gzip.decompress(data)
    return data


# ---------------------------------------------------------------- PDB text

PDB_SNIPPETS = [
    # Split-bundle header.
    b"HEADER    PDB BUNDLE                              01-JAN-00   1ABC\n"
    b"ATOM      1  N   GLY A   1       1.000   2.000   3.000  1.00  0.00           N\nEND\n",
    # Alternate locations, insertion codes, charges, TER, HETATM, two models.
    b"MODEL        1\n"
    b"ATOM      1  N  AGLY A   1A      1.000   2.000   3.000  0.50  9.00           N1+\n"
    b"ATOM      2  N  BGLY A   1A      1.100   2.100   3.100  0.50  9.00           N\n"
    b"ATOM      3  CA  GLY A   1A      2.000   2.000   3.000  1.00  9.00           C\n"
    b"ATOM      4  C   GLY A   1A      3.000   2.000   3.000  1.00  9.00           C\n"
    b"ATOM      5  O   GLY A   1A      3.000   3.000   3.000  1.00  9.00           O\n"
    b"TER       6      GLY A   1A\n"
    b"HETATM    7 ZN    ZN A 101       0.000   0.000   0.000  1.00 20.00          ZN2+\n"
    b"HETATM    8  O   HOH A 201       5.000   5.000   5.000  1.00 20.00           O\n"
    b"ENDMDL\nMODEL        2\n"
    b"ATOM      1  N   GLY A   1       9.000   9.000   9.000  1.00  9.00           N\n"
    b"ENDMDL\nEND\n",
    # Hybrid-36 serials and residue numbers, negative numbers, blank chain.
    b"ATOM  A0000  CA  ALA  A000     -1.000  -2.000  -3.000  1.00  0.00           C\n"
    b"ATOM  A0001  CA  ALA  a00z     -1.000  -2.000  -3.000  1.00  0.00           C\n"
    b"ATOM  99999  CA  ALA   -99     -1.000  -2.000  -3.000  1.00  0.00           C\n"
    b"ATOM      1  P    DA B   1       1.000   2.000   3.000\r\n"
    b"ATOM      2  O5'  DA B   1       1.000   2.000   4.000\r\n",
]


def pdb_seeds(out, paths):
    for p in paths:
        data = read_file(p)
        put(out, "pdb", lines_window(data))
        lines = data.splitlines()
        if len(data) > MAX_SEED:
            put(out, "pdb", lines_window(data, len(lines) // 2))
            for marker in (b"MODEL        2",):
                for i, ln in enumerate(lines):
                    if ln.startswith(marker):
                        put(out, "pdb", lines_window(data, max(0, i - 20)))
                        break
            # Hybrid-36 residue numbers and serials.
            for i, ln in enumerate(lines):
                if ln.startswith(b"ATOM") and any(65 <= c <= 90 for c in ln[6:11] + ln[22:26]):
                    put(out, "pdb", lines_window(data, max(0, i - 20)))
                    break
    for k, s in enumerate(PDB_SNIPPETS):
        put(out, "pdb", s, "snippet_%d" % k)


# ---------------------------------------------------------------- mmCIF text

def cif_tokens(text):
    """(value, quoted) of CIF text: bare words, quoted strings, ;-text fields."""
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if c in " \t\r":
            i += 1
            at_line_start = False
            continue
        if c == "#":
            while i < n and text[i] != "\n":
                i += 1
            continue
        if c == ";" and at_line_start:
            end = text.find("\n;", i)
            end = n if end < 0 else end
            yield text[i + 1:end], True
            i = end + 2
            at_line_start = False
            continue
        at_line_start = False
        if c in "'\"":
            j = i + 1
            while j < n and not (text[j] == c and (j + 1 >= n or text[j + 1] in " \t\r\n")):
                j += 1
            yield text[i + 1:j], True
            i = j + 1
            continue
        j = i
        while j < n and text[j] not in " \t\r\n":
            j += 1
        yield text[i:j], False
        i = j


def parse_cif(text):
    """Category name -> (tags, rows) for the first data block."""
    cats = {}
    toks = list(cif_tokens(text))
    # Reserved words and tags only count unquoted.
    word = [("" if q else v.lower()) for v, q in toks]
    toks = [v for v, _ in toks]
    i = 0
    while i < len(toks):
        t = toks[i]
        if word[i] == "loop_":
            i += 1
            tags = []
            while i < len(toks) and word[i].startswith("_"):
                tags.append(toks[i])
                i += 1
            vals = []
            while i < len(toks) and not word[i].startswith("_") and word[i] != "loop_" \
                    and not word[i].startswith("data_"):
                vals.append(toks[i])
                i += 1
            if tags:
                cat = tags[0].split(".")[0]
                rows = [vals[k:k + len(tags)] for k in range(0, len(vals) - len(tags) + 1, len(tags))]
                cats.setdefault(cat, ([t.split(".", 1)[1] for t in tags], rows))
        elif word[i].startswith("_") and i + 1 < len(toks):
            cat, _, col = t.partition(".")
            tags, rows = cats.setdefault(cat, ([], [[]]))
            tags.append(col)
            rows[0].append(toks[i + 1])
            i += 2
        elif word[i].startswith("data_"):
            if cats:
                break
            i += 1
        else:
            i += 1
    return cats


def cif_quote(v):
    if v == "" or any(c in v for c in " \t\n'\"") or v[0] in "_#$;[]" or v.lower() in ("loop_", "stop_", "global_"):
        if "\n" in v or ("'" in v and '"' in v):
            return "\n;" + v + "\n;\n"
        return ('"%s"' if "'" in v else "'%s'") % v
    return v


def write_cif(name, cats, order):
    out = ["data_%s\n#\n" % name]
    for cat in order:
        if cat not in cats:
            continue
        tags, rows = cats[cat]
        out.append("loop_\n")
        out.extend("%s.%s\n" % (cat, t) for t in tags)
        for r in rows:
            out.append(" ".join(cif_quote(v) for v in r) + "\n")
        out.append("#\n")
    return "".join(out).encode()


KEPT = ["_entity", "_entity_poly", "_atom_site"]


def trimmed(cats, atoms):
    c = {k: cats[k] for k in KEPT if k in cats}
    if "_atom_site" in c:
        tags, rows = c["_atom_site"]
        c["_atom_site"] = (tags, rows[:atoms])
    return c


def cif_seeds(out, paths):
    parsed = []
    for p in paths:
        data = read_file(p)
        put(out, "cif", lines_window(data))
        if len(data) > MAX_SEED:
            put(out, "cif", lines_window(data, len(data.splitlines()) // 2))
        if len(data) > 4 * 1024 * 1024:
            continue
        cats = parse_cif(data.decode("utf-8", "replace"))
        if "_atom_site" not in cats:
            continue
        name = os.path.basename(p).split(".")[0]
        for atoms in (400, 60):
            text = write_cif(name, trimmed(cats, atoms), KEPT)
            while len(text) > MAX_SEED and atoms > 10:
                atoms //= 2
                text = write_cif(name, trimmed(cats, atoms), KEPT)
            put(out, "cif", text)
        parsed.append((name, cats))
    put(out, "cif", b"data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\nATOM 1\n", "tiny_loop")
    put(out, "cif", b"data_x\n_atom_site.id 1\n_atom_site.Cartn_x 1.0\n;text\nfield\n;\n", "key_value")
    return parsed


# ---------------------------------------------------------------- BinaryCIF

def byte_array(values, code):
    fmt = {1: "b", 2: "h", 3: "i", 4: "B", 5: "H", 6: "I", 32: "f", 33: "d"}[code]
    return struct.pack("<%d%s" % (len(values), fmt), *values), [{"kind": "ByteArray", "type": code}]


def integer_packing(values, byte_count, unsigned):
    upper = {1: 0xFF, 2: 0xFFFF}[byte_count] if unsigned else {1: 0x7F, 2: 0x7FFF}[byte_count]
    lower = 0 if unsigned else -upper - 1
    out = []
    for v in values:
        if v >= 0:
            while v >= upper:
                out.append(upper)
                v -= upper
        else:
            while v <= lower:
                out.append(lower)
                v -= lower
        out.append(v)
    code = {(1, False): 1, (2, False): 2, (1, True): 4, (2, True): 5}[(byte_count, unsigned)]
    data, enc = byte_array(out, code)
    return data, [{"kind": "IntegerPacking", "byteCount": byte_count, "isUnsigned": unsigned,
                   "srcSize": len(values)}] + enc


def delta(values):
    origin = values[0] if values else 0
    prev, out = origin, []
    for v in values:
        out.append(v - prev)
        prev = v
    if out:
        out[0] = 0
    return out, {"kind": "Delta", "origin": origin, "srcType": 3}


def run_length(values):
    out = []
    for v in values:
        if out and out[-2] == v:
            out[-1] += 1
        else:
            out += [v, 1]
    return out, {"kind": "RunLength", "srcType": 3, "srcSize": len(values)}


def encode_ints(values, style):
    if style == 0:
        return byte_array(values, 3)
    d, de = delta(values)
    if style == 1:
        r, re_ = run_length(d)
        data, enc = integer_packing(r, 1, False)
        return data, [de, re_] + enc
    data, enc = integer_packing(d, 2, False)
    return data, [de] + enc


def encode_floats(values, style):
    if style == 0:
        return byte_array(values, 33)
    if style == 1:
        return byte_array(values, 32)
    if style == 2:
        ints = [int(round(v * 1000)) for v in values]
        data, enc = encode_ints(ints, 2)
        return data, [{"kind": "FixedPoint", "factor": 1000, "srcType": 33}] + enc
    lo, hi = min(values, default=0.0), max(values, default=1.0)
    steps = 1000
    dlt = (hi - lo) / (steps - 1) if hi > lo else 1.0
    ints = [int(round((v - lo) / dlt)) for v in values]
    data, enc = encode_ints(ints, 2)
    return data, [{"kind": "IntervalQuantization", "min": lo, "max": hi, "numSteps": steps, "srcType": 33}] + enc


def encode_strings(values, style):
    table, index = [], {}
    for v in values:
        if v not in index:
            index[v] = len(table)
            table.append(v)
    offsets, pos = [0], 0
    for s in table:
        pos += len(s.encode())
        offsets.append(pos)
    off_data, off_enc = encode_ints(offsets, 2 if style else 0)
    idx_data, idx_enc = encode_ints([index[v] for v in values], 1 if style else 0)
    return idx_data, [{"kind": "StringArray", "dataEncoding": idx_enc, "stringData": "".join(table),
                       "offsetEncoding": off_enc, "offsets": off_data}]


INT_COLS = {"id", "label_seq_id", "auth_seq_id", "pdbx_PDB_model_num", "pdbx_formal_charge"}
FLOAT_COLS = {"Cartn_x", "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv"}


def bcif_column(name, values, style):
    mask = [0 if v not in ("?", ".") else (2 if v == "?" else 1) for v in values]
    if name in INT_COLS:
        vals = [int(v) if m == 0 and v.lstrip("-").isdigit() else 0 for v, m in zip(values, mask)]
        data, enc = encode_ints(vals, style % 3)
    elif name in FLOAT_COLS:
        vals = []
        for v, m in zip(values, mask):
            try:
                vals.append(float(v) if m == 0 else 0.0)
            except ValueError:
                vals.append(0.0)
        data, enc = encode_floats(vals, style % 4)
    else:
        data, enc = encode_strings([v if m == 0 else "" for v, m in zip(values, mask)], style % 2)
    col = {"name": name, "data": {"data": data, "encoding": enc}, "mask": None}
    if any(mask):
        mdata, menc = byte_array(mask, 4) if style % 2 else encode_ints(mask, 1)
        col["mask"] = {"data": mdata, "encoding": menc}
    return col


def bcif_doc(name, cats, style):
    categories = []
    for cat in KEPT:
        if cat not in cats:
            continue
        tags, rows = cats[cat]
        cols = [bcif_column(t, [r[k] if k < len(r) else "?" for r in rows], style + k) for k, t in enumerate(tags)]
        categories.append({"name": cat, "columns": cols, "rowCount": len(rows)})
    doc = {"version": "0.3.0", "encoder": "tavik fuzz seeds",
           "dataBlocks": [{"header": name.upper(), "categories": categories}]}
    return msgpack.packb(doc, use_bin_type=True)


MSGPACK_VALUES = [
    b"\x93\x01\xff\xc0", b"\xcd\x01\x00", b"\xd1\xff\xfe", b"\xca\x3f\x80\x00\x00",
    b"\x82\xa1\x61\x01\xa1\x61\x02", b"\xd4\x00\x00", b"\xc1", b"\xda\x00", b"\xa3\x61\x62", b"\xa1\xff",
    b"\xdf\xff\xff\xff\xff" + b"\x00" * 95, b"\x91" * 64 + b"\xc0",
]


def bcif_seeds(out, paths, parsed):
    for p in paths:
        with open(p, "rb") as f:
            raw = f.read()
        put(out, "bcif", raw)
        if not p.endswith(".gz"):
            put(out, "msgpack", raw)
            put(out, "bcif_gzip", raw)
    for name, cats in parsed:
        for atoms in (200, 40):
            for style in range(4):
                doc = bcif_doc(name, trimmed(cats, atoms), style)
                put(out, "bcif", doc)
                put(out, "bcif", gzip.compress(doc, mtime=0))
                put(out, "msgpack", doc)
                put(out, "bcif_gzip", doc)
    values = MSGPACK_VALUES + [msgpack.packb(v, use_bin_type=True) for v in (
        None, True, False, 0, 127, 128, 2**16, 2**32, 2**64 - 1, -1, -33, -2**15, -2**31 - 1, -2**63, 1.5,
        "x" * 40, "y" * 300, b"z" * 300, list(range(20)), {str(k): k for k in range(20)})]
    values.append(msgpack.packb(1.5, use_single_float=True))
    for k, v in enumerate(values):
        put(out, "msgpack", v, "value_%d" % k)
        put(out, "bcif", v, "value_%d" % k)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    out = sys.argv[1]
    files = []
    for d in sys.argv[2:]:
        if os.path.isdir(d):
            files += sorted(os.path.join(d, f) for f in os.listdir(d))
    pdb = [f for f in files if f.endswith((".pdb", ".ent", ".pdb.gz"))]
    cif = [f for f in files if f.endswith((".cif", ".cif.gz", ".mmcif"))]
    bcif = [f for f in files if f.endswith((".bcif", ".bcif.gz"))]
    pdb_seeds(out, pdb)
    parsed = cif_seeds(out, cif)
    bcif_seeds(out, bcif, parsed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
