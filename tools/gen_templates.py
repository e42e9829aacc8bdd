#!/usr/bin/env python3
"""Generates src/chemistry/completion_table.cpp, the residue templates used by
template completion, from Chemical Component Dictionary entries (CODE.cif).

The vocabulary below (atom names, their order and the L/N/C marks) is the
authority; each dictionary entry is checked against it and any difference in
names, order, element, leaving or terminal flags aborts the run. Ideal
coordinates and the backbone flag come from the dictionary (entries without
a backbone column get false).

usage: tools/gen_templates.py [CCD_DIR] [OUT_CPP]
  defaults: ../shared/data/ccd (or ../../shared/data/ccd) and
            src/chemistry/completion_table.cpp
"""
import os
import sys

# Marks: L = leaving, N = n_terminal, C = c_terminal.
VOCABULARY = [
    ("ALA", "N(N) CA C(C) O(C) CB OXT(L,C) H(N) H2(L,N) HA HB1 HB2 HB3 HXT(L,C)"),
    ("ARG", "N(N) CA C(C) O(C) CB CG CD NE CZ NH1 NH2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG2 HG3 HD2 HD3 HE HH11 HH12 HH21 HH22 HXT(L,C)"),
    ("ASN", "N(N) CA C(C) O(C) CB CG OD1 ND2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HD21 HD22 HXT(L,C)"),
    ("ASP", "N(N) CA C(C) O(C) CB CG OD1 OD2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HD2 HXT(L,C)"),
    ("CYS", "N(N) CA C(C) O(C) CB SG OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG HXT(L,C)"),
    ("GLN", "N(N) CA C(C) O(C) CB CG CD OE1 NE2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG2 HG3 HE21 HE22 HXT(L,C)"),
    ("GLU", "N(N) CA C(C) O(C) CB CG CD OE1 OE2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG2 HG3 HE2 HXT(L,C)"),
    ("GLY", "N(N) CA C(C) O(C) OXT(L,C) H(N) H2(L,N) HA2 HA3 HXT(L,C)"),
    ("HIS", "N(N) CA C(C) O(C) CB CG ND1 CD2 CE1 NE2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HD1 HD2 HE1 HE2 HXT(L,C)"),
    ("ILE", "N(N) CA C(C) O(C) CB CG1 CG2 CD1 OXT(L,C) H(N) H2(L,N) HA HB HG12 HG13 HG21 HG22 HG23 HD11 HD12 HD13 HXT(L,C)"),
    ("LEU", "N(N) CA C(C) O(C) CB CG CD1 CD2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG HD11 HD12 HD13 HD21 HD22 HD23 HXT(L,C)"),
    ("LYS", "N(N) CA C(C) O(C) CB CG CD CE NZ OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG2 HG3 HD2 HD3 HE2 HE3 HZ1 HZ2 HZ3 HXT(L,C)"),
    ("MET", "N(N) CA C(C) O(C) CB CG SD CE OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG2 HG3 HE1 HE2 HE3 HXT(L,C)"),
    ("PHE", "N(N) CA C(C) O(C) CB CG CD1 CD2 CE1 CE2 CZ OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HD1 HD2 HE1 HE2 HZ HXT(L,C)"),
    ("PRO", "N(N) CA C(C) O(C) CB CG CD OXT(L,C) H(L,N) HA HB2 HB3 HG2 HG3 HD2 HD3 HXT(L,C)"),
    ("SER", "N(N) CA C(C) O(C) CB OG OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HG HXT(L,C)"),
    ("THR", "N(N) CA C(C) O(C) CB OG1 CG2 OXT(L,C) H(N) H2(L,N) HA HB HG1 HG21 HG22 HG23 HXT(L,C)"),
    ("TRP", "N(N) CA C(C) O(C) CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2 OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HD1 HE1 HE3 HZ2 HZ3 HH2 HXT(L,C)"),
    ("TYR", "N(N) CA C(C) O(C) CB CG CD1 CD2 CE1 CE2 CZ OH OXT(L,C) H(N) H2(L,N) HA HB2 HB3 HD1 HD2 HE1 HE2 HH HXT(L,C)"),
    ("VAL", "N(N) CA C(C) O(C) CB CG1 CG2 OXT(L,C) H(N) H2(L,N) HA HB HG11 HG12 HG13 HG21 HG22 HG23 HXT(L,C)"),
    ("DA", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' C1' N9 C8 N7 C5 C6 N6 N1 C2 N3 C4 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' H2'' H1' H8 H61 H62 H2"),
    ("DC", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' C1' N1 C2 O2 N3 C4 N4 C5 C6 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' H2'' H1' H41 H42 H5 H6"),
    ("DG", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' C1' N9 C8 N7 C5 C6 O6 N1 C2 N2 N3 C4 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' H2'' H1' H8 H1 H21 H22"),
    ("DT", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' C1' N1 C2 O2 N3 C4 O4 C5 C7 C6 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' H2'' H1' H3 H71 H72 H73 H6"),
    ("A", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' O2' C1' N9 C8 N7 C5 C6 N6 N1 C2 N3 C4 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' HO2' H1' H8 H61 H62 H2"),
    ("C", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' O2' C1' N1 C2 O2 N3 C4 N4 C5 C6 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' HO2' H1' H41 H42 H5 H6"),
    ("G", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' O2' C1' N9 C8 N7 C5 C6 O6 N1 C2 N2 N3 C4 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' HO2' H1' H8 H1 H21 H22"),
    ("U", "OP3(L) P OP1 OP2 O5' C5' C4' O4' C3' O3' C2' O2' C1' N1 C2 O2 N3 C4 O4 C5 C6 HOP3 HOP2 H5' H5'' H4' H3' HO3'(L) H2' HO2' H1' H3 H5 H6"),
]
TOTAL_ATOMS = 674
ELEMENTS = {"H": "H", "C": "C", "N": "N", "O": "O", "S": "S", "P": "P"}


class GenError(Exception):
    pass


def parse_vocabulary(line):
    atoms = []
    for word in line.split():
        marks = set()
        if word.endswith(")"):
            word, _, m = word[:-1].partition("(")
            marks = set(m.split(","))
        atoms.append((word, "L" in marks, "N" in marks, "C" in marks))
    return atoms


# --- a small CIF reader: enough for one dictionary entry -------------------

WS = " \t\r\n\f"


def tokenize(text):
    """Yields (kind, value): kind is 'tag', 'loop', 'data' or 'value'."""
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c in WS:
            at_line_start = c in "\r\n"
            i += 1
            continue
        if c == "#":
            while i < n and text[i] not in "\r\n":
                i += 1
            continue
        if c == ";" and at_line_start:
            end = text.find("\n;", i + 1)
            if end < 0:
                raise GenError("unterminated text field")
            value = text[i + 1:end]
            if value.startswith("\n"):
                value = value[1:]
            yield "value", value.rstrip("\r")
            i = end + 2
            at_line_start = False
            continue
        at_line_start = False
        if c in "'\"":
            j = i + 1
            while True:
                j = text.find(c, j)
                if j < 0:
                    raise GenError("unterminated quoted value")
                if j + 1 >= n or text[j + 1] in WS:
                    break
                j += 1
            yield "value", text[i + 1:j]
            i = j + 1
            continue
        j = i
        while j < n and text[j] not in WS:
            j += 1
        word = text[i:j]
        i = j
        low = word.lower()
        if word.startswith("_"):
            yield "tag", low
        elif low == "loop_":
            yield "loop", word
        elif low.startswith("data_"):
            yield "data", word[5:]
        else:
            yield "value", word


def read_cif(text):
    """Returns {tag: [values]} (tags lower-cased; a single item gives a list
    of one) for a text holding one data block."""
    items = {}
    tokens = list(tokenize(text))
    k = 0
    blocks = 0
    while k < len(tokens):
        kind, value = tokens[k]
        if kind == "data":
            blocks += 1
            if blocks > 1:
                raise GenError("more than one data block")
            k += 1
        elif kind == "tag":
            if k + 1 >= len(tokens) or tokens[k + 1][0] != "value":
                raise GenError(f"tag {value} without a value")
            items[value] = [tokens[k + 1][1]]
            k += 2
        elif kind == "loop":
            k += 1
            tags = []
            while k < len(tokens) and tokens[k][0] == "tag":
                tags.append(tokens[k][1])
                k += 1
            values = []
            while k < len(tokens) and tokens[k][0] == "value":
                values.append(tokens[k][1])
                k += 1
            if not tags or len(values) % len(tags):
                raise GenError(f"loop {tags[:1]} has {len(values)} values for {len(tags)} tags")
            for t, tag in enumerate(tags):
                items[tag] = values[t::len(tags)]
        else:
            raise GenError(f"unexpected value {value!r}")
    return items


# --- checks and output -------------------------------------------------------

def flag(value, code, name, column):
    if value == "Y":
        return True
    if value == "N":
        return False
    raise GenError(f"{code} {name}: {column} is {value!r}")


def load_entry(ccd_dir, code, vocab):
    path = os.path.join(ccd_dir, f"{code}.cif")
    with open(path, encoding="utf-8") as f:
        items = read_cif(f.read())

    def column(tag, required=True):
        col = items.get("_chem_comp_atom." + tag.lower())
        if col is None and required:
            raise GenError(f"{code}: no _chem_comp_atom.{tag}")
        return col

    if items.get("_chem_comp.id") != [code]:
        raise GenError(f"{code}: _chem_comp.id is {items.get('_chem_comp.id')}")
    modified = items.get("_chem_comp.pdbx_modified_date", ["?"])[0]
    names = column("atom_id")
    symbols = column("type_symbol")
    xyz = [column(f"pdbx_model_Cartn_{a}_ideal") for a in "xyz"]
    leaving = column("pdbx_leaving_atom_flag", required=False)
    backbone = column("pdbx_backbone_atom_flag", required=False)
    n_term = column("pdbx_n_terminal_atom_flag", required=False)
    c_term = column("pdbx_c_terminal_atom_flag", required=False)

    got = list(names)
    want = [a[0] for a in vocab]
    if got != want:
        raise GenError(f"{code}: dictionary atoms {got} differ from the vocabulary {want}")

    atoms = []
    for i, (name, v_leave, v_n, v_c) in enumerate(vocab):
        if len(name.encode()) > 4 or not name.isascii():
            raise GenError(f"{code} {name}: name longer than 4 bytes")
        element = ELEMENTS.get(name[0])
        if element is None or symbols[i].upper() != element.upper():
            raise GenError(f"{code} {name}: element {symbols[i]} is not the name's first letter")
        if leaving is not None and flag(leaving[i], code, name, "leaving flag") != v_leave:
            raise GenError(f"{code} {name}: leaving flag {leaving[i]} differs from the vocabulary")
        if n_term is not None and flag(n_term[i], code, name, "n-terminal flag") != v_n:
            raise GenError(f"{code} {name}: n-terminal flag {n_term[i]} differs from the vocabulary")
        if c_term is not None and flag(c_term[i], code, name, "c-terminal flag") != v_c:
            raise GenError(f"{code} {name}: c-terminal flag {c_term[i]} differs from the vocabulary")
        is_backbone = backbone is not None and flag(backbone[i], code, name, "backbone flag")
        coords = []
        for axis in xyz:
            text = axis[i]
            try:
                float(text)
            except ValueError:
                raise GenError(f"{code} {name}: ideal coordinate {text!r}") from None
            coords.append(text)
        atoms.append((name, coords, element, v_leave, is_backbone, v_n, v_c))
    return modified, atoms


def c_char(ch):
    return "'\\''" if ch == "'" else f"'{ch}'"


def c_name(name, width):
    chars = [c_char(ch) for ch in name] + ["'\\0'"] * (width - len(name))
    return "{" + ", ".join(chars) + "}"


def c_float(text):
    if "." not in text and "e" not in text.lower():
        text += ".0"
    return text + "f"


def b(v):
    return "true" if v else "false"


def generate(ccd_dir):
    entries = []
    dates = {}
    total = 0
    for code, line in VOCABULARY:
        vocab = parse_vocabulary(line)
        modified, atoms = load_entry(ccd_dir, code, vocab)
        dates.setdefault(modified, []).append(code)
        entries.append((code, atoms))
        total += len(atoms)
    if total != TOTAL_ATOMS:
        raise GenError(f"{total} template atoms, expected {TOTAL_ATOMS}")

    out = []
    out.append("// Generated by tools/gen_templates.py; do not edit.")
    out.append("// Residue templates: atom names, flags and ideal coordinates of the")
    out.append("// Chemical Component Dictionary entries, revisions (_chem_comp.pdbx_modified_date):")
    for date in sorted(dates, reverse=True):
        out.append(f"//   {date}: {' '.join(dates[date])}")
    out.append('#include "chemistry/completion.hpp"')
    out.append("")
    out.append('#include "util/fault.hpp"')
    out.append("")
    out.append("namespace tavik::chemistry {")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// name, ideal, element, leaving, backbone, n_terminal, c_terminal")
    for code, atoms in entries:
        out.append(f"constexpr TemplateAtom k{code}[] = {{")
        for name, coords, element, leave, bb, nt, ct in atoms:
            xyz = ", ".join(c_float(c) for c in coords)
            out.append(f"    {{{c_name(name, 4)}, {{{xyz}}}, Element::{element}, "
                       f"{b(leave)}, {b(bb)}, {b(nt)}, {b(ct)}}},")
        out.append("};")
    out.append("")

    def table(var, codes):
        out.append(f"constexpr ResidueTemplate {var}[] = {{")
        for code in codes:
            out.append(f"    {{k{code}, {c_name(code, 3)}}},")
        out.append("};")

    table("kAminoAcids", [c for c, _ in VOCABULARY[:20]])
    table("kDna", ["DA", "DC", "DG", "DT"])
    table("kRna", ["A", "C", "G", "U"])
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const ResidueTemplate& amino_acid_template(AminoAcid aa) {")
    out.append("    TAVIK_REQUIRE(aa.code < AminoAcid::count, \"amino_acid_template: not an amino-acid code\");")
    out.append("    return kAminoAcids[aa.code];")
    out.append("}")
    out.append("")
    out.append("const ResidueTemplate& dna_template(Nucleotide base) {")
    out.append("    TAVIK_REQUIRE(base.code <= Nucleotide::U, \"dna_template: not a base code\");")
    out.append("    TAVIK_REQUIRE(base.code != Nucleotide::U, \"dna_template: U has no DNA template\");")
    out.append("    return kDna[base.code == Nucleotide::T ? 3 : base.code];")
    out.append("}")
    out.append("")
    out.append("const ResidueTemplate& rna_template(Nucleotide base) {")
    out.append("    TAVIK_REQUIRE(base.code <= Nucleotide::U, \"rna_template: not a base code\");")
    out.append("    TAVIK_REQUIRE(base.code != Nucleotide::T, \"rna_template: T has no RNA template\");")
    out.append("    return kRna[base.code == Nucleotide::U ? 3 : base.code];")
    out.append("}")
    out.append("")
    out.append("}  // namespace tavik::chemistry")
    return "\n".join(out) + "\n"


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if len(argv) > 1:
        ccd_dir = argv[1]
    else:  # the data folder beside the checkout (a worktree sits one level deeper)
        near = [os.path.join(root, *[".."] * up, "shared", "data", "ccd") for up in (1, 2)]
        ccd_dir = next((d for d in near if os.path.isdir(d)), near[0])
    out_path = argv[2] if len(argv) > 2 else os.path.join(root, "src", "chemistry", "completion_table.cpp")
    try:
        text = generate(ccd_dir)
    except (GenError, OSError) as e:
        sys.exit(f"gen_templates: {e}")
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"wrote {out_path}")


if __name__ == "__main__":
    main(sys.argv)
