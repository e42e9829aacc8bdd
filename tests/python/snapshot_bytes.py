"""A small reader and writer of snapshot (ASSEMBLY) bytes for the tests: big-endian
headers (type, atom count, id, chain), 33-byte version-2 rows, then the variants
section, kept as raw bytes."""

import struct

ROW = struct.Struct(">fff3si4s2sff")  # x, y, z, residue name, residue number, atom name, element, B, occupancy


def read(data):
    assert data[:8] == b"ASSEMBLY" and data[8] == 2
    (count,) = struct.unpack_from(">I", data, 9)
    offset = 13
    headers = []
    for _ in range(count):
        mol_type, atoms, entity_id, length = struct.unpack_from(">BIIH", data, offset)
        offset += 11
        headers.append([mol_type, atoms, entity_id, data[offset:offset + length].decode()])
        offset += length
    rows = []
    for header in headers:
        entity_rows = []
        for _ in range(header[1]):
            entity_rows.append(list(ROW.unpack_from(data, offset)))
            offset += ROW.size
        rows.append(entity_rows)
    return headers, rows, data[offset:]


def write(headers, rows, variants=None):
    """headers: [type, atom count, id, chain]; the atom count is taken from rows."""
    out = bytearray(b"ASSEMBLY\x02")
    out += struct.pack(">I", len(headers))
    for (mol_type, _, entity_id, chain), entity_rows in zip(headers, rows):
        chain_bytes = chain.encode()
        out += struct.pack(">BIIH", mol_type, len(entity_rows), entity_id, len(chain_bytes)) + chain_bytes
    for entity_rows in rows:
        for row in entity_rows:
            out += ROW.pack(*row)
    out += variants if variants is not None else b"\x00\x00\x00\x00" * len(headers)
    return bytes(out)


def row(x, y, z, residue, number, atom, element):
    """A version-2 row: names are space-padded, the element symbol NUL-padded."""
    return [x, y, z, residue.ljust(3).encode(), number, atom.ljust(4).encode(),
            element.encode().ljust(2, b"\x00"), 0.0, 1.0]
