/*
 * Builds a rippled, tilted ring of exactly the requested number of triangles and writes it as the
 * text of an .asc mesh, in pieces handed to a sink. The count is first factored into a grid of
 * rows around the ring and columns around the tube; the ring's points then come from sine and
 * cosine tables, and the winding is tested before any text is made. The ring is cut along its rows
 * into sub-objects that number their vertices from zero. Numbers are formatted with integer
 * arithmetic, so the text does not depend on the locale or on printf. The helpers at the end turn
 * a size such as 20k into a count and look up a recorded checksum.
 */
#include "tools/mesh_family.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

#include "render/rounded_trig.h"

namespace {
// Upper limit for the vertices of one sub-object, so the largest vertex index written is 65535.
constexpr int maxSubVertices = 65536;
constexpr const char* colours[] = {"r220g60b50a0", "r240g170b40a0", "r90g180b80a0", "r60g120b220a0", "r170g80b200a0"};
constexpr int colourCount = int(std::size(colours));
constexpr double major = 90.0;   // ring radius
// With the ripple the tube radius stays between 29.92 and 38.08, well below the ring radius of 90,
// so the hole stays open.
constexpr double minor = 34.0;   // tube radius
constexpr double ripple = 0.12;  // the tube's radius swells and shrinks by this share around the ring
constexpr double pi = 3.141592653589793;
constexpr double degree = pi / 180.0;
// Text is handed over at the end of a row once it has reached this size, so a piece can be longer
// by up to one row.
constexpr std::size_t pieceBytes = 1 << 20;

struct Point {
    double x, y, z;
};

// 55 degrees about y, then 25 about z: the viewer on +x sees into the hole at a slant.
class Tilt {
public:
    Tilt() : a_(roundedSineCosine(55 * degree)), b_(roundedSineCosine(25 * degree)) {}
    Point operator()(double x, double y, double z) const
    {
        const double x1 = x * a_.cos + z * a_.sin;
        const double z1 = -x * a_.sin + z * a_.cos;
        return {x1 * b_.cos - y * b_.sin, x1 * b_.sin + y * b_.cos, z1};
    }

private:
    SineCosine a_, b_;
};

// The angle of step i of n around a full turn.
double turn(double i, int n)
{
    return 2 * pi * i / n;
}

// The ring's points, from the sines and cosines of each row's and each
// column's angle, worked out once.
class Ring {
public:
    Ring(const MeshGrid& grid) : grid_(grid)
    {
        // One row more than the grid has: row around closes the ring on row 0, and callers ask for
        // i + 1 without wrapping it. Columns have no such extra entry, so callers must wrap j
        // themselves.
        for (int i = 0; i <= grid.around; ++i) {
            const double u = turn(i, grid.around);
            rows_.push_back({roundedSineCosine(u), roundedSineCosine(7 * u).sin});
        }
        for (int j = 0; j < grid.tube; ++j)
            columns_.push_back(roundedSineCosine(turn(j, grid.tube)));
    }

    Point point(int i, int j) const
    {
        const Row& row = rows_[std::size_t(i)];
        const SineCosine& v = columns_[std::size_t(j)];
        const double r = minor * (1 + ripple * row.rippleSine);
        const double w = major + r * v.cos;
        return tilt_(w * row.u.cos, w * row.u.sin, r * v.sin);
    }

    // The outward direction at a place of the grid, whole or not.
    Point outward(double i, double j) const
    {
        // Worked out afresh because the tables hold whole steps only. The ripple is ignored: this
        // is the normal of a plain ring, close enough for a test of sign.
        const SineCosine u = roundedSineCosine(turn(i, grid_.around));
        const SineCosine v = roundedSineCosine(turn(j, grid_.tube));
        return tilt_(v.cos * u.cos, v.cos * u.sin, v.sin);
    }

private:
    struct Row {
        SineCosine u;
        double rippleSine;
    };
    MeshGrid grid_;
    Tilt tilt_;
    std::vector<Row> rows_;
    std::vector<SineCosine> columns_;
};

// The first face of a few quads faces outward: (b - a) x (c - a) along the outward direction.
bool windsOutward(const Ring& ring, const MeshGrid& grid)
{
    // The last place takes in both seams: its i + 1 is the extra row and its j + 1 wraps to column
    // 0.
    const int places[][2] = {{0, 0}, {grid.around / 3, grid.tube / 2}, {grid.around - 1, grid.tube - 1}};
    for (const auto& [i, j] : places) {
        const Point a = ring.point(i, j), b = ring.point(i + 1, j), c = ring.point(i + 1, (j + 1) % grid.tube);
        const double e1[] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const double e2[] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const Point o = ring.outward(i + 0.5, j + 0.5);
        // Written as a negated comparison so that a NaN fails the test as well.
        if (!(n[0] * o.x + n[1] * o.y + n[2] * o.z > 0))
            return false;
    }
    return true;
}

void appendInteger(std::string& out, std::int64_t value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

// value as "%.6f" prints it: the exact binary value rounded to six decimals,
// a tie to even, with its sign (so -0.0000001 is "-0.000000"). For |value|
// below 2^40, which every coordinate of the ring is.
void appendFixed6(std::string& out, double value)
{
    if (std::signbit(value))
        out += '-';
    const double magnitude = std::fabs(value);
    unsigned __int128 millionths = 0;
    // The bound also keeps the shift within the 128-bit type: at 2^-30 it is 82, while a much
    // smaller value would push it past 127.
    if (magnitude >= 0x1p-30) {  // below it, far under half a millionth
        int exponent = 0;
        const double unit = std::frexp(magnitude, &exponent);
        const auto significand = std::uint64_t(std::ldexp(unit, 53));  // magnitude = significand * 2^(exponent - 53)
        const int shift = 53 - exponent;                               // above 13 for |value| < 2^40
        // Stays exact: a 53-bit significand times a million needs fewer than 74 bits.
        const unsigned __int128 scaled = static_cast<unsigned __int128>(significand) * 1000000u;
        millionths = scaled >> shift;
        const unsigned __int128 rest = scaled - (millionths << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        // 0.0078125 is 7812.5 millionths, a tie that stays at the even 7812; 0.0234375 is 23437.5
        // and goes up to 23438.
        if (rest > half || (rest == half && (millionths & 1)))
            ++millionths;
    }
    // Split only after rounding, so a carry reaches the whole part: 0.9999996 becomes 1000000
    // millionths and prints as 1.000000.
    appendInteger(out, std::int64_t(millionths / 1000000));
    out += '.';
    char fraction[6];
    auto rest = std::uint32_t(millionths % 1000000);
    // Filled from the last digit back, which keeps leading zeros: 7812 gives 007812.
    for (int k = 5; k >= 0; --k, rest /= 10)
        fraction[k] = char('0' + rest % 10);
    out.append(fraction, sizeof fraction);
}
}

std::optional<MeshGrid> meshGridFor(std::int64_t triangles, std::string& error)
{
    const std::int64_t quads = triangles / 2;
    // Twelve quads are the smallest grid the search can find, 4 around by 3 on the tube.
    if (quads * 2 != triangles || quads < 12) {
        error = "the triangle count must be even and at least 24";
        return std::nullopt;
    }
    // The nearest to around = 3 tube is the least max(p, q) / min(p, q) for
    // p = around, q = 3 tube, compared exactly as products.
    std::optional<MeshGrid> best;
    unsigned __int128 bestHigh = 0, bestLow = 1;
    // Stopping at the square root keeps around at least as large as tube. For 600 triangles there
    // are 300 quads: tube 3 gives 100 against 9, while tube 10 gives 30 against 30, a perfect
    // match.
    for (std::int64_t tube = 3; tube * tube <= quads; ++tube) {
        if (quads % tube)
            continue;
        const std::int64_t around = quads / tube;
        const auto p = static_cast<unsigned __int128>(around), q = static_cast<unsigned __int128>(3 * tube);
        const unsigned __int128 high = p > q ? p : q, low = p > q ? q : p;
        // Cross-multiplied to avoid division; being strict, it keeps the smaller tube on a tie.
        if (!best || high * bestLow < bestHigh * low) {
            best = MeshGrid{int(around), int(tube)};
            bestHigh = high;
            bestLow = low;
        }
    }
    // Reached when no divisor from 3 up to the square root exists, as for 26 triangles, whose 13
    // quads are prime.
    if (!best)
        error = "no grid for " + std::to_string(triangles) + " triangles";
    return best;
}

bool makeFamilyMesh(std::int64_t triangles, const MeshTextSink& sink, std::string& error)
{
    const std::optional<MeshGrid> found = meshGridFor(triangles, error);
    if (!found)
        return false;
    const MeshGrid grid = *found;
    // Rows of the ring per sub-object: its rows + 1 rows of tube vertices must fit.
    const int rowsPerSub = maxSubVertices / grid.tube - 1;
    if (rowsPerSub < 1) {
        error = "the tube is too fine for one sub-object";
        return false;
    }
    const Ring ring(grid);
    if (!windsOutward(ring, grid)) {
        error = "the faces would point inward";
        return false;
    }
    std::string text;
    text.reserve(pieceBytes + 256);
    bool stopped = false;
    // Once the sink has returned false it is not called again, and the loops below end at their
    // next test.
    const auto handOn = [&](bool always) {
        if (stopped || (!always && text.size() < pieceBytes))
            return;
        stopped = !sink(text);
        text.clear();
    };
    text += "Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216\n\n";
    for (int firstRow = 0, part = 0; firstRow < grid.around && !stopped; ++part) {
        // Neighbouring sub-objects each write the row they share, since faces can name only
        // vertices of their own sub-object.
        const int rows = std::min(rowsPerSub, grid.around - firstRow);
        text += "Named object: \"Ring";
        appendInteger(text, part);
        text += "\"\nTri-mesh, Vertices: ";
        appendInteger(text, std::int64_t(rows + 1) * grid.tube);
        text += "     Faces: ";
        appendInteger(text, std::int64_t(rows) * grid.tube * 2);
        text += "\nVertex list:\n";
        std::int64_t n = 0;
        for (int r = 0; r <= rows && !stopped; ++r) {
            for (int j = 0; j < grid.tube; ++j, ++n) {
                const Point p = ring.point(firstRow + r, j);
                text += "Vertex ";
                appendInteger(text, n);
                text += ":  X:";
                appendFixed6(text, p.x);
                text += "     Y:";
                appendFixed6(text, p.y);
                text += "     Z:";
                appendFixed6(text, p.z);
                text += '\n';
            }
            handOn(false);
        }
        text += "Face list:\n";
        std::int64_t f = 0;
        for (int r = 0; r < rows && !stopped; ++r) {
            // Five bands of colour counted over the whole ring, so a cut between sub-objects does
            // not shift them: with 30 rows, rows 0 to 5 take the first and 6 to 11 the second. The
            // 64-bit product cannot overflow.
            const char* colour = colours[std::int64_t(firstRow + r) * colourCount / grid.around];
            for (int j = 0; j < grid.tube; ++j) {
                // Indices count from the sub-object's first row. With a tube of 10, the quad at r
                // = 0, j = 9 has corners 9, 19, 10 and 0.
                const int a = r * grid.tube + j;
                const int b = (r + 1) * grid.tube + j;
                const int c = (r + 1) * grid.tube + (j + 1) % grid.tube;
                const int d = r * grid.tube + (j + 1) % grid.tube;
                // Both triangles run the same way round and share the diagonal a to c; the first
                // is the one windsOutward tests, so the orders must change together.
                for (const auto& [p, q, s] : {std::array{a, b, c}, std::array{a, c, d}}) {
                    text += "Face ";
                    appendInteger(text, f++);
                    text += ":    A:";
                    appendInteger(text, p);
                    text += " B:";
                    appendInteger(text, q);
                    text += " C:";
                    appendInteger(text, s);
                    text += " AB:1 BC:1 CA:1\nMaterial:\"";
                    text += colour;
                    text += "\"\n";
                }
            }
            handOn(false);
        }
        text += '\n';
        firstRow += rows;
    }
    // Hands over the remainder, however short; after a refusal it does nothing.
    handOn(true);
    if (stopped) {
        error = "the mesh could not be written";
        return false;
    }
    return true;
}

std::optional<std::int64_t> familySizeTriangles(const std::string& size)
{
    std::string digits = size;
    std::int64_t unit = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K'))
        unit = 1000, digits.pop_back();
    else if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M'))
        unit = 1000000, digits.pop_back();
    // Ten digits at most keep std::stoll and the product with a million inside 64 bits. Signs,
    // spaces and a lone suffix are refused here.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::int64_t count = std::stoll(digits) * unit;
    // Only the range is checked; an odd count or one without a grid is left to meshGridFor.
    if (count < 2 || count > 1000000000)
        return std::nullopt;
    return count;
}

std::string knownFamilySha256(const std::string& size)
{
    // Compares the spelling, not the count: 1000k and 1m are different keys although both mean a
    // million triangles. An empty result means that no checksum is recorded.
    for (const KnownFamilyMesh& mesh : knownFamilyMeshes)
        if (size == mesh.size)
            return mesh.sha256;
    return "";
}
