// A fixed assembly for the fuzz targets that apply edits: four residues of
// crambin, two DNA nucleotides, a GTP fragment, a zinc ion and two waters,
// entity ids 0 to 4, rebuilt through the flat table like a decoded snapshot.
#pragma once
#include <charconv>
#include <string_view>

#include "adapters/table.hpp"
#include "assembly.hpp"

namespace tavik::fuzz {

// entity id, molecule type, chain | atom name | residue | number | x y z | occupancy | B | element
inline constexpr std::string_view kFixtureRows = R"(
0 0 A  N  |THR|   1|  17.047  14.099   3.625|  1.00| 13.79| N
0 0 A  CA |THR|   1|  16.967  12.784   4.338|  1.00| 10.80| C
0 0 A  C  |THR|   1|  15.685  12.755   5.133|  1.00|  9.19| C
0 0 A  O  |THR|   1|  15.268  13.825   5.594|  1.00|  9.85| O
0 0 A  CB |THR|   1|  18.170  12.703   5.337|  1.00| 13.02| C
0 0 A  OG1|THR|   1|  19.334  12.829   4.463|  1.00| 15.06| O
0 0 A  CG2|THR|   1|  18.150  11.546   6.304|  1.00| 14.23| C
0 0 A  N  |THR|   2|  15.115  11.555   5.265|  1.00|  7.81| N
0 0 A  CA |THR|   2|  13.856  11.469   6.066|  1.00|  8.31| C
0 0 A  C  |THR|   2|  14.164  10.785   7.379|  1.00|  5.80| C
0 0 A  O  |THR|   2|  14.993   9.862   7.443|  1.00|  6.94| O
0 0 A  CB |THR|   2|  12.732  10.711   5.261|  1.00| 10.32| C
0 0 A  OG1|THR|   2|  13.308   9.439   4.926|  1.00| 12.81| O
0 0 A  CG2|THR|   2|  12.484  11.442   3.895|  1.00| 11.90| C
0 0 A  N  |CYS|   3|  13.488  11.241   8.417|  1.00|  5.24| N
0 0 A  CA |CYS|   3|  13.660  10.707   9.787|  1.00|  5.39| C
0 0 A  C  |CYS|   3|  12.269  10.431  10.323|  1.00|  4.45| C
0 0 A  O  |CYS|   3|  11.393  11.308  10.185|  1.00|  6.54| O
0 0 A  CB |CYS|   3|  14.368  11.748  10.691|  1.00|  5.99| C
0 0 A  SG |CYS|   3|  15.885  12.426  10.016|  1.00|  7.01| S
0 0 A  N  |CYS|   4|  12.019   9.272  10.928|  1.00|  3.90| N
0 0 A  CA |CYS|   4|  10.646   8.991  11.408|  1.00|  4.24| C
0 0 A  C  |CYS|   4|  10.654   8.793  12.919|  1.00|  3.72| C
0 0 A  O  |CYS|   4|  11.659   8.296  13.491|  1.00|  5.30| O
0 0 A  CB |CYS|   4|  10.057   7.752  10.682|  1.00|  4.41| C
0 0 A  SG |CYS|   4|   9.837   8.018   8.904|  1.00|  4.72| S
1 1 B  O5'| DC|   1|  18.935  34.195  25.617|  1.00| 64.35| O
1 1 B  C5'| DC|   1|  19.130  33.921  24.219|  1.00| 44.69| C
1 1 B  C4'| DC|   1|  19.961  32.668  24.100|  1.00| 31.28| C
1 1 B  O4'| DC|   1|  19.360  31.583  24.852|  1.00| 37.45| O
1 1 B  C3'| DC|   1|  20.172  32.122  22.694|  1.00| 46.72| C
1 1 B  O3'| DC|   1|  21.350  31.325  22.681|  1.00| 48.89| O
1 1 B  C2'| DC|   1|  18.948  31.223  22.647|  1.00| 30.88| C
1 1 B  C1'| DC|   1|  19.231  30.482  23.944|  1.00| 36.58| C
1 1 B  N1 | DC|   1|  18.070  29.661  24.380|  1.00| 40.51| N
1 1 B  C2 | DC|   1|  18.224  28.454  25.015|  1.00| 16.62| C
1 1 B  O2 | DC|   1|  19.360  28.014  25.214|  1.00| 27.75| O
1 1 B  N3 | DC|   1|  17.143  27.761  25.377|  1.00| 20.55| N
1 1 B  C4 | DC|   1|  15.917  28.226  25.120|  1.00| 34.72| C
1 1 B  N4 | DC|   1|  14.828  27.477  25.444|  1.00| 40.31| N
1 1 B  C5 | DC|   1|  15.719  29.442  24.471|  1.00| 30.78| C
1 1 B  C6 | DC|   1|  16.843  30.171  24.101|  1.00| 25.90| C
1 1 B  P  | DG|   2|  22.409  31.286  21.483|  1.00| 58.85| P
1 1 B  OP1| DG|   2|  23.536  32.157  21.851|  1.00| 57.82| O
1 1 B  OP2| DG|   2|  21.822  31.459  20.139|  1.00| 78.33| O
1 1 B  O5'| DG|   2|  22.840  29.751  21.498|  1.00| 40.36| O
1 1 B  C5'| DG|   2|  23.543  29.175  22.594|  1.00| 47.19| C
1 1 B  C4'| DG|   2|  23.494  27.709  22.279|  1.00| 47.81| C
1 1 B  O4'| DG|   2|  22.193  27.252  22.674|  1.00| 38.76| O
1 1 B  C3'| DG|   2|  23.693  27.325  20.807|  1.00| 28.58| C
1 1 B  O3'| DG|   2|  24.723  26.320  20.653|  1.00| 40.44| O
1 1 B  C2'| DG|   2|  22.273  26.885  20.416|  1.00| 21.14| C
1 1 B  C1'| DG|   2|  21.721  26.304  21.716|  1.00| 33.95| C
1 1 B  N9 | DG|   2|  20.237  26.470  21.780|  1.00| 34.00| N
1 1 B  C8 | DG|   2|  19.526  27.584  21.429|  1.00| 36.47| C
1 1 B  N7 | DG|   2|  18.207  27.455  21.636|  1.00| 32.37| N
1 1 B  C5 | DG|   2|  18.083  26.212  22.142|  1.00| 15.06| C
1 1 B  C6 | DG|   2|  16.904  25.525  22.545|  1.00| 11.88| C
1 1 B  O6 | DG|   2|  15.739  25.916  22.518|  1.00| 21.30| O
1 1 B  N1 | DG|   2|  17.197  24.279  23.037|  1.00| 15.44| N
1 1 B  C2 | DG|   2|  18.434  23.717  23.155|  1.00|  9.63| C
1 1 B  N2 | DG|   2|  18.508  22.456  23.668|  1.00| 16.69| N
1 1 B  N3 | DG|   2|  19.537  24.360  22.770|  1.00| 30.98| N
1 1 B  C4 | DG|   2|  19.290  25.594  22.274|  1.00| 18.56| C
2 3 C HE F|LLO|NG T|FORMATIONS OPERATE ON TH|E ATOM|/HETAT|  
2 3 C  O3B|GTP|   1|  41.573  80.873  39.363|  1.00|137.05| O
2 3 C  PB |GTP|   1|  42.318  81.908  38.372|  1.00|158.30| P
2 3 C  O1B|GTP|   1|  42.014  83.321  38.816|  1.00|151.78| O
2 3 C  O2B|GTP|   1|  41.877  81.706  36.937|  1.00|156.76| O
2 3 C  O3A|GTP|   1|  43.901  81.612  38.578|  1.00|159.22| O
2 3 C  PA |GTP|   1|  44.578  80.212  38.128|  1.00|161.74| P
2 3 C  O1A|GTP|   1|  43.909  79.697  36.870|  1.00|149.49| O
3 4 C ZN  | ZN| 101|  40.000  78.000  35.000|  1.00| 30.00|ZN
4 5 W  O  |HOH|  25|  19.736  30.706  18.656|  1.00| 51.86| O
4 5 W  O  |HOH|  31|  10.879  26.039  -8.906|  1.00| 47.07| O
)";

// Reads one fixed-width column such as "  17.047" as 17.047. Leading blanks are removed first
// because from_chars does not skip white space and would stop at once.
inline float fixture_float(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    // from_chars leaves v alone when it finds no number, so a blank or unreadable column gives 0.
    // Its error code is not looked at.
    float v = 0.0f;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Integer counterpart of fixture_float with the same handling of blanks: " 101" gives 101, and a
// column without a number gives 0.
inline std::int32_t fixture_int(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Walks the text line by line, cuts each row at fixed columns and pushes it to an AtomTable, which
// then becomes the entities. Columns counted from 0: entity id 0, type 2, chain 4, atom name 6 to
// 9, residue 11 to 13, number 15 to 18, coordinates 20 to 43, occupancy 45 to 50, B 52 to 57,
// element 59 and 60. A change to the row layout has to be matched here.
inline Assembly fixture_assembly() {
    // Slightly more than the number of rows in the text; raise it along with the table if rows are
    // added.
    auto table = adapters::AtomTable::with_capacity(80);
    std::string_view rest = kFixtureRows;
    while (!rest.empty()) {
        const auto eol = rest.find('\n');
        // Without a line break eol is npos, and substr then takes everything that is left.
        std::string_view line = rest.substr(0, eol);
        // The npos case needs its own branch: npos + 1 wraps to 0, so the last line would be
        // handed out again and the loop would not end.
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        // A full row is 61 characters, ending with the two element columns. This skips the empty
        // line right after the opening of the raw string, and it must come before the fixed
        // offsets below are used.
        if (line.size() < 61) continue;
        Atom a;
        // raw gets a bare pointer with no length, so the length test above is what guarantees
        // characters behind it. The name goes in with its padding, as in " CA ".
        a.name = AtomName::raw(line.data() + 6);
        // Three columns of eight with no separator between them, so the cut is by position: "
        // 10.879  26.039  -8.906" gives 10.879, 26.039 and -8.906.
        a.position = {fixture_float(line.substr(20, 8)), fixture_float(line.substr(28, 8)),
                      fixture_float(line.substr(36, 8))};
        a.occupancy = fixture_float(line.substr(45, 6));
        a.b_factor = fixture_float(line.substr(52, 6));
        // Both columns are passed, blank included: one-letter symbols stand on the right as " N",
        // while zinc fills both as "ZN".
        a.element = Element::from_symbol(line.substr(59, 2));
        // A single digit is turned into its value, '3' into 3, so this layout has room for ids 0
        // to 9 only; the type below is read the same way.
        const auto id = EntityId(line[0] - '0');
        const auto type = std::uint8_t(line[2] - '0');
        // Rows go in as they stand in the text, and the id repeated on each row tells which entity
        // the atom belongs to.
        table.push_row(a, id, std::string(1, line[4]), type, fixture_int(line.substr(15, 4)),
                       ResName::raw(line.data() + 11));
    }
    // The table is given up by move; it is not used after this.
    return Assembly(adapters::AtomTable::into_entities(std::move(table)));
}

}  // namespace tavik::fuzz
