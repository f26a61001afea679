#pragma once

#include <cstdint>
#include <cstddef>

// The 3x3x3 cube as its 54 stickers, the quarter turns, the move index and notation, and the
// hashes and small generator through which the sound mapper turns a position into settings.
// Plain, allocation-free value code: safe on the audio thread.
//
// Coordinates: x to the right (R at x = +1), y up (U at y = +1), z towards the viewer (F at z = +1).

namespace torvelin
{

struct CubeSticker
{
    int32_t x, y, z;    // cubie position, each -1..+1
    int32_t nx, ny, nz; // outward normal, a unit axis vector
    int32_t colour;     // 0..5: the face the sticker belongs to when solved
};

// One quarter turn: axis 0 x, 1 y, 2 z; layer -1, 0, +1; dir +1 or -1.
struct CubeMove
{
    int32_t axis = 0;
    int32_t layer = 1;
    int32_t dir = -1;

    bool operator== (const CubeMove& o) const noexcept { return axis == o.axis && layer == o.layer && dir == o.dir; }
    bool operator!= (const CubeMove& o) const noexcept { return ! (*this == o); }
    CubeMove inverse() const noexcept { return { axis, layer, -dir }; }
};

// Faces in sticker order: 0 U, 1 R, 2 F, 3 D, 4 L, 5 B.
enum CubeFace : int { faceU = 0, faceR, faceF, faceD, faceL, faceB };

struct CubeState
{
    static constexpr int numStickers = 54;
    CubeSticker stickers[numStickers];

    CubeState() noexcept { reset(); }

    // The solved cube: face-major (U R F D L B), then rows, then columns.
    void reset() noexcept;

    // One quarter turn of every sticker in the move's layer.
    void applyMove (const CubeMove& move) noexcept;

    bool operator== (const CubeState& o) const noexcept;
    bool operator!= (const CubeState& o) const noexcept { return ! (*this == o); }
};

static constexpr int faceletCount = 54;
static constexpr int numMoveIndices = 18;

struct Vec3i { int32_t x, y, z; };

// Cubie position of facelet (row, column) of a face, as seen from outside the face.
Vec3i faceletPosition (int face, int row, int column) noexcept;
Vec3i faceNormal (int face) noexcept;

// Rotates a vector a quarter turn about an axis: +90 degrees (right-hand rule) for dir >= 0.
Vec3i rotateQuarter (Vec3i v, int axis, int dir) noexcept;
// Turns a point in place by an angle (radians) about axis 0, 1 or 2, right-handed.
void rotateAboutAxis (double angle, int axis, double& x, double& y, double& z) noexcept;

// 54 characters '0' + colour, face U R F D L B, row, column; no terminator is written.
void faceletString (const CubeState& cube, char* out54) noexcept;
int stickerColour (const CubeState& cube, int face, int row, int column) noexcept;

// The facelet (face * 9 + row * 3 + column) each sticker shows, in sticker order; -1 for a sticker
// at no facelet. With cubeFromStickerFacelets this is the whole position, sticker for sticker.
void stickerFacelets (const CubeState& cube, int* out54) noexcept;
// The cube whose stickers show the given facelets. False, with the cube left alone, unless they
// form a position: every facelet once, and every sticker on a piece of its own kind (centre, edge
// or corner).
bool cubeFromStickerFacelets (const int* facelets54, CubeState& cube) noexcept;

// 0..48: the sum over faces of the facelets that differ from the face's most common colour.
int distanceFromSolved (const CubeState& cube) noexcept;

// Move index 0..17: 2 x (position of the letter in "RLUDFBMES") + 1 for a prime turn.
int moveToIndex (const CubeMove& move) noexcept;
CubeMove moveFromIndex (int index) noexcept;
bool isPrimeMove (const CubeMove& move) noexcept;

// Letter, then U+2032 for a prime turn; NUL-terminated, at most 5 of the 8 bytes used.
void moveNotation (const CubeMove& move, char* out8) noexcept;

uint32_t fnv1a32 (const void* bytes, size_t length) noexcept;
uint64_t positionHash64 (const CubeState& cube) noexcept;
uint32_t mixHash32 (const char* facelets54) noexcept;

// The mulberry32 generator; every call of next() is one draw.
struct Mulberry32
{
    uint32_t state = 0;

    explicit Mulberry32 (uint32_t seed) noexcept : state (seed) {}

    double next() noexcept
    {
        state += 0x6D2B79F5u;
        uint32_t t = state;
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return (double) (t ^ (t >> 14)) * (1.0 / 4294967296.0);
    }

    int nextInt (int n) noexcept;
};

int roundHalfUp (double x) noexcept;

} // namespace torvelin
