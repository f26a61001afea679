/*
 * Models the cube as 54 stickers that each carry a position, a normal and a fixed colour, so a
 * turn is an exact integer rotation of one layer. Facelet numbers link this geometry to the flat
 * views: the colour string is built from them, and the distance and position hash are computed
 * from that string. Saving and restoring a position uses the same numbers per sticker. Functions
 * here keep no state between calls, and sticker order must stay as reset() lays it out.
 */
#include "processor/CubeModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvelin
{

namespace
{
    constexpr char moveLetters[] = "RLUDFBMES";
    // (axis, layer) of each letter of moveLetters.
    constexpr int letterAxis[9]  = { 0, 0, 1, 1, 2, 2, 0, 1, 2 };
    // Both tables are indexed like moveLetters; the three must keep the same order, since move
    // indices are derived from it.
    constexpr int letterLayer[9] = { 1, -1, 1, -1, 1, -1, 0, 0, 0 };

    bool matches (const CubeSticker& s, Vec3i p, Vec3i n) noexcept
    {
        return s.x == p.x && s.y == p.y && s.z == p.z && s.nx == n.x && s.ny == n.y && s.nz == n.z;
    }

    // Direction of an unprimed turn: clockwise seen from outside for an outer layer, which flips
    // the sign on the -1 side. Middle layers turn the way the +1 layer of their axis does.
    int plainDir (int layer) noexcept { return layer == -1 ? 1 : -1; }
}

Vec3i faceNormal (int face) noexcept
{
    switch (face)
    {
        case faceU: return { 0, 1, 0 };
        case faceR: return { 1, 0, 0 };
        case faceF: return { 0, 0, 1 };
        case faceD: return { 0, -1, 0 };
        case faceL: return { -1, 0, 0 };
        case faceB: return { 0, 0, -1 };
        default:    return { 0, 0, 0 };
    }
}

// Rows run down and columns run right as the viewer faces the side. For example, F row 0, column 2
// gives (1, 1, 1), the top right front corner.
Vec3i faceletPosition (int face, int row, int column) noexcept
{
    switch (face)
    {
        case faceU: return { column - 1, 1, row - 1 };
        case faceR: return { 1, 1 - row, 1 - column };
        case faceF: return { column - 1, 1 - row, 1 };
        case faceD: return { column - 1, -1, 1 - row };
        case faceL: return { -1, 1 - row, column - 1 };
        case faceB: return { 1 - column, 1 - row, -1 };
        default:    return { 0, 0, 0 };
    }
}

namespace
{
    int faceOfNormal (int nx, int ny, int nz) noexcept
    {
        for (int face = 0; face < 6; ++face)
        {
            const auto n = faceNormal (face);
            if (n.x == nx && n.y == ny && n.z == nz)
                return face;
        }
        return -1;
    }

    // The facelet (face * 9 + row * 3 + column) that a sticker shows, or -1 when its position and
    // normal match none.
    int faceletIndexOf (const CubeSticker& s) noexcept
    {
        const int face = faceOfNormal (s.nx, s.ny, s.nz);
        int row = -1, column = -1;
        switch (face)
        {
            case faceU: row = s.z + 1; column = s.x + 1; break;
            case faceR: row = 1 - s.y; column = 1 - s.z; break;
            case faceF: row = 1 - s.y; column = s.x + 1; break;
            case faceD: row = 1 - s.z; column = s.x + 1; break;
            case faceL: row = 1 - s.y; column = s.z + 1; break;
            case faceB: row = 1 - s.y; column = 1 - s.x; break;
            default:    return -1;
        }
        if (row < 0 || row > 2 || column < 0 || column > 2)
            return -1;
        // Row and column use just two of the three coordinates. Mapping back checks the third, so
        // a U sticker at y = 0 is rejected although its row and column are in range.
        const auto p = faceletPosition (face, row, column);
        if (p.x != s.x || p.y != s.y || p.z != s.z)
            return -1;
        return face * 9 + row * 3 + column;
    }
}

void rotateAboutAxis (double angle, int axis, double& x, double& y, double& z) noexcept
{
    const double c = std::cos (angle), s = std::sin (angle);
    if (axis == 0)
    {
        const double y1 = y * c - z * s, z1 = y * s + z * c;
        y = y1;
        z = z1;
    }
    else if (axis == 1)
    {
        // About y the right-handed turn carries z towards x, so the signs are mirrored compared
        // with the other two axes.
        const double x1 = x * c + z * s, z1 = z * c - x * s;
        x = x1;
        z = z1;
    }
    else
    {
        const double x1 = x * c - y * s, y1 = x * s + y * c;
        x = x1;
        y = y1;
    }
}

Vec3i rotateQuarter (Vec3i v, int axis, int dir) noexcept
{
    // A dir of 0 counts as positive. A positive turn about x takes (0, 1, 0) to (0, 0, 1), from up
    // to front.
    const bool positive = dir >= 0;
    switch (axis)
    {
        case 0:  return positive ? Vec3i { v.x, -v.z, v.y } : Vec3i { v.x, v.z, -v.y };
        case 1:  return positive ? Vec3i { v.z, v.y, -v.x } : Vec3i { -v.z, v.y, v.x };
        case 2:  return positive ? Vec3i { -v.y, v.x, v.z } : Vec3i { v.y, -v.x, v.z };
        default: return v;
    }
}

void CubeState::reset() noexcept
{
    int i = 0;
    for (int face = 0; face < 6; ++face)
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
            {
                const auto p = faceletPosition (face, row, column);
                const auto n = faceNormal (face);
                // Index i equals the sticker's home facelet number, which cubeFromStickerFacelets
                // relies on to find where each sticker belongs.
                stickers[i++] = { p.x, p.y, p.z, n.x, n.y, n.z, face };
            }
}

void CubeState::applyMove (const CubeMove& move) noexcept
{
    for (auto& s : stickers)
    {
        const int coordinate = move.axis == 0 ? s.x : (move.axis == 1 ? s.y : s.z);
        if (coordinate != move.layer)
            continue;

        // Position and normal must turn together, or the sticker would no longer match a facelet.
        // The turn leaves the coordinate along its axis unchanged, so the sticker stays in this
        // layer.
        const auto p = rotateQuarter ({ s.x, s.y, s.z }, move.axis, move.dir);
        const auto n = rotateQuarter ({ s.nx, s.ny, s.nz }, move.axis, move.dir);
        s.x = p.x; s.y = p.y; s.z = p.z;
        s.nx = n.x; s.ny = n.y; s.nz = n.z;
    }
}

bool CubeState::operator== (const CubeState& o) const noexcept
{
    // A sticker is seven 32-bit integers without padding, so comparing bytes compares values; a
    // new field that introduces padding would break this.
    return std::memcmp (stickers, o.stickers, sizeof (stickers)) == 0;
}

int stickerColour (const CubeState& cube, int face, int row, int column) noexcept
{
    const auto p = faceletPosition (face, row, column);
    const auto n = faceNormal (face);
    for (const auto& s : cube.stickers)
        if (matches (s, p, n))
            return s.colour;
    // No match also reads as colour 0, the same value as U.
    return 0;
}

void stickerFacelets (const CubeState& cube, int* out54) noexcept
{
    for (int i = 0; i < CubeState::numStickers; ++i)
        out54[i] = faceletIndexOf (cube.stickers[i]);
}

bool cubeFromStickerFacelets (const int* facelets54, CubeState& cube) noexcept
{
    // A piece's kind is the number of its coordinates off the centre plane: 1 centre, 2 edge, 3 corner.
    auto kind = [] (Vec3i p) { return (p.x != 0) + (p.y != 0) + (p.z != 0); };

    bool seen[faceletCount] = {};
    CubeState made;
    for (int i = 0; i < CubeState::numStickers; ++i)
    {
        const int f = facelets54[i];
        // With 54 entries, all in range and none repeated, every facelet is used exactly once.
        if (f < 0 || f >= faceletCount || seen[f])
            return false;
        seen[f] = true;

        const int face = f / 9;
        const auto p = faceletPosition (face, (f % 9) / 3, f % 3);
        const auto home = faceletPosition (i / 9, (i % 9) / 3, i % 3);
        // A corner sticker can never reach an edge or centre: facelet 0 is a corner, 1 an edge and
        // 4 a centre, so swapping 0 and 1 is refused.
        if (kind (p) != kind (home))
            return false;
        const auto n = faceNormal (face);
        // The colour comes from the solved cube made above, as it depends on the sticker and not
        // on where it sits.
        made.stickers[i] = { p.x, p.y, p.z, n.x, n.y, n.z, made.stickers[i].colour };
    }
    // Assigned only after all checks passed, so a failure leaves the caller's cube untouched.
    cube = made;
    return true;
}

void faceletString (const CubeState& cube, char* out54) noexcept
{
    // One pass over the stickers instead of a search per facelet. Walking backwards lets the first
    // matching sticker in array order win, as the per-facelet search does on a corrupt state.
    std::memset (out54, '0', faceletCount);
    for (int i = CubeState::numStickers - 1; i >= 0; --i)
    {
        const int facelet = faceletIndexOf (cube.stickers[i]);
        if (facelet >= 0)
            out54[facelet] = (char) ('0' + cube.stickers[i].colour);
    }
}

int distanceFromSolved (const CubeState& cube) noexcept
{
    char facelets[faceletCount];
    faceletString (cube, facelets);

    int sum = 0;
    for (int face = 0; face < 6; ++face)
    {
        int counts[6] = {};
        for (int k = 0; k < 9; ++k)
        {
            const int c = facelets[face * 9 + k] - '0';
            if (c >= 0 && c < 6)
                ++counts[c];
        }
        // One R turn from solved leaves three foreign stickers on each of U, F, D and B, giving 4
        // * 3 = 12.
        sum += 9 - *std::max_element (counts, counts + 6);
    }
    // Nine stickers in six colours share at least two, so valid colours give at most 6 * 7 = 42.
    // The cap matters only when colours outside 0..5 went uncounted.
    return std::min (sum, 48);
}

bool isPrimeMove (const CubeMove& move) noexcept
{
    return move.layer == -1 ? move.dir == -1 : move.dir == 1;
}

int moveToIndex (const CubeMove& move) noexcept
{
    for (int i = 0; i < numMoveIndices; ++i)
    {
        const int letter = i / 2;
        const bool prime = (i % 2) == 1;
        // For L prime, letter 1 has layer -1 and plain direction +1, so dir -1 matches at index 3.
        const int dir = prime ? -plainDir (letterLayer[letter]) : plainDir (letterLayer[letter]);
        if (letterAxis[letter] == move.axis && letterLayer[letter] == move.layer && dir == move.dir)
            return i;
    }
    // A move that fits no entry, such as one with dir 0, becomes index 0, which is R.
    return 0;
}

CubeMove moveFromIndex (int index) noexcept
{
    // Only the letter is clamped, while the prime flag comes from the raw index: 19 gives S prime,
    // 20 gives plain S.
    const int letter = std::clamp (index, 0, numMoveIndices - 1) / 2;
    const bool prime = (index % 2) == 1; // C++ remainder follows the sign, so negatives are never prime
    const int layer = letterLayer[letter];
    return { letterAxis[letter], layer, prime ? -plainDir (layer) : plainDir (layer) };
}

void moveNotation (const CubeMove& move, char* out8) noexcept
{
    std::memset (out8, 0, 8);
    // Slots run by axis, then by layer from -1 to +1, so this letter order differs from
    // moveLetters. U has axis 1 and layer 1, hence slot 5.
    const int slot = 3 * move.axis + move.layer + 1;
    out8[0] = (slot >= 0 && slot < 9) ? "LMRDEUBSF"[slot] : '?';
    if (isPrimeMove (move))
    {
        // The prime sign U+2032 as its three UTF-8 bytes; the cleared buffer supplies the
        // terminator.
        out8[1] = (char) 0xE2;
        out8[2] = (char) 0x80;
        out8[3] = (char) 0xB2;
    }
}

uint32_t fnv1a32 (const void* bytes, size_t length) noexcept
{
    auto* p = static_cast<const unsigned char*> (bytes);
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < length; ++i)
    {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

uint64_t positionHash64 (const CubeState& cube) noexcept
{
    char facelets[faceletCount];
    faceletString (cube, facelets);
    uint64_t h = 0x14650FB0739D0383ull;
    for (char c : facelets)
    {
        // The colour characters are hashed, not the sticker records, so positions that look alike
        // hash alike.
        h ^= (unsigned char) c;
        h *= 0x100000001B3ull;
    }
    return h;
}

uint32_t mixHash32 (const char* facelets54) noexcept
{
    uint32_t h = 0x9747B28Cu;
    // Reads all 54 characters from last to first, so the buffer must be full; no terminator is
    // looked for.
    for (int i = faceletCount - 1; i >= 0; --i)
    {
        h = (h ^ (unsigned char) facelets54[i]) * 0x5BD1E995u;
        h ^= h >> 13;
    }
    h ^= h >> 15;
    h *= 0x27D4EB2Fu;
    h ^= h >> 16;
    return h;
}

int Mulberry32::nextInt (int n) noexcept
{
    // next() stays below 1, so a positive n gives 0..n-1; a draw of 0.99 with n = 8 gives 7.
    return (int) std::floor (next() * n);
}

int roundHalfUp (double x) noexcept
{
    // Halves go up for negatives too: -2.5 becomes -2, where std::round would give -3.
    return (int) std::floor (x + 0.5);
}

} // namespace torvelin
