#pragma once
// The viewer the keyboard flies: where it stands, where it looks, where the
// light stands, and the mode text that the space bar steps. No display here,
// so the benchmark and the tests place the viewer exactly as the program does.
#include <string>

struct Camera;
struct Light;
struct Object;

// Degrees to radians, as the viewer turns them: both near pi / 180 without
// being it, and they differ from each other; the view angles and the light
// angle each keep their own.
constexpr double viewRadians = 0.017453292222222222;
constexpr double lightRadians = 0.01745327777777778;

// The keys whose flags stay set while they are held, in the order they act each frame.
enum HeldKey { heldLeft, heldRight, heldDown, heldUp, heldForward, heldBack, heldLight, heldKeyCount };

struct Viewer {
    float eyePosition[3];
    float heading;     // degrees around z, from +x towards +y
    float pitch;       // degrees from +z: 90 looks level
    float lightAngle;  // degrees
    float moveUnit;    // a quarter of the object's largest extent
    int held[heldKeyCount];

    // The start-up view: at (2 × sizeX, 0, 0), heading 180, pitch 90, light at 45.
    void place(const Object& object);
    // Looks from eyePosition along the view direction, 2 × moveUnit ahead.
    void aimCamera(Camera& camera) const;
    // Puts the light on its ellipse around the object, in the plane z = 0.
    void placeLight(Light& light, const Object& object) const;
    // One frame's worth of every held key, then pitch kept within 0 to 179.
    void applyHeldKeys();
};

// The mode as the standard decimal conversion reads the text: white space, a
// sign, digits; no digits give 0. Beyond the int range it saturates.
int parseMode(const std::string& text);
// Writes the digit of (mode + 1) mod 7 over the first character (an empty
// text gets one); the rest of the text stays.
void stepMode(std::string& text);
