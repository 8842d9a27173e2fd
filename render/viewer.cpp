/*
 * Flies a viewpoint around an object and steps a mode kept as text. Heading and pitch become one
 * direction vector that both aims the camera and moves the eye, so forward follows the line of
 * sight. The fields carry the view from frame to frame and must first be set from an object whose
 * sizes are known, because the step length comes from them. The mode text shares no state with the
 * view.
 */
#include "render/viewer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "render/camera.h"
#include "render/lighting.h"
#include "render/mode_table.h"
#include "render/rounded_trig.h"
#include "scene/object.h"

namespace {
struct Direction {
    double x, y, z;
};

// The length is 1 within rounding, so callers can multiply by a distance. Heading 180 and pitch 90
// give about (-1, 0, 0): an eye on the +x axis looks back at the origin.
Direction viewDirection(float heading, float pitch)
{
    const SineCosine h = sineCosine(double(heading) * viewRadians);
    const SineCosine p = sineCosine(double(pitch) * viewRadians);
    return {h.cos * p.sin, h.sin * p.sin, p.cos};
}

void moveEye(float eye[3], double distance, const Direction& d)
{
    eye[0] = float(double(eye[0]) + distance * d.x);
    eye[1] = float(double(eye[1]) + distance * d.y);
    eye[2] = float(double(eye[2]) + distance * d.z);
}
}

void Viewer::place(const Object& object)
{
    double unit = double(object.sizeZ) * 0.25;
    if (double(object.sizeX) * 0.25 > unit)
        unit = double(object.sizeX) * 0.25;
    if (double(object.sizeY) * 0.25 > unit)
        unit = double(object.sizeY) * 0.25;
    moveUnit = float(unit);
    eyePosition[0] = float(2.0 * double(object.sizeX));
    eyePosition[1] = 0;
    eyePosition[2] = 0;
    heading = 180;
    pitch = 90;
    lightAngle = 45;
    for (int& flag : held)
        flag = 0;
}

void Viewer::aimCamera(Camera& camera) const
{
    const Direction d = viewDirection(heading, pitch);
    const double reach = 2.0 * double(moveUnit);
    camera.setLookAt(eyePosition[0], eyePosition[1], eyePosition[2], float(double(eyePosition[0]) + reach * d.x),
                     float(double(eyePosition[1]) + reach * d.y), float(double(eyePosition[2]) + reach * d.z));
}

void Viewer::placeLight(Light& light, const Object& object) const
{
    // Sine goes with x, so angle 0 puts the light on the +y axis and a growing angle turns it
    // towards +x.
    const SineCosine a = sineCosine(double(lightAngle) * lightRadians);
    light.x = float(a.sin * double(object.sizeX) * 15.0);
    light.y = float(a.cos * double(object.sizeY) * 15.0);
    light.z = 0;
}

void Viewer::applyHeldKeys()
{
    if (held[heldLeft])
        heading = float(double(heading) + 0.5);
    if (held[heldRight])
        heading = float(double(heading) - 0.5);
    if (held[heldDown])
        pitch = float(double(pitch) + 0.5);
    if (held[heldUp])
        pitch = float(double(pitch) - 0.5);
    // 0.2 is the float nearest to it; the direction follows the turns just made.
    const double step = double(0.2f) * double(moveUnit);
    // A largest extent of 250 gives a moveUnit of 62.5 and a step of about 12.5.
    if (held[heldForward])
        moveEye(eyePosition, step, viewDirection(heading, pitch));
    if (held[heldBack])
        moveEye(eyePosition, -step, viewDirection(heading, pitch));
    if (held[heldLight])
        lightAngle = float(double(lightAngle) + 3.0);
    if (pitch > 179)
        pitch = 179;
    if (pitch < 0)
        pitch = 1;  // 1, not 0: a pitch of exactly 0 looks straight up and stays
}

int parseMode(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // The cap at each digit keeps the 64-bit product from overflowing on long input. Its one above
    // INT_MAX lets "-2147483648" through whole, while the same digits without a minus end at
    // 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t(INT_MAX) + 1);
    if (negative)
        value = -value;
    return int(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

void stepMode(std::string& text)
{
    // The remainder takes the sign of mode + 1, as C's does.
    const int n = int((std::int64_t(parseMode(text)) + 1) % modeCount);
    const char digit = char('0' + n);
    // From "12", 13 mod 7 writes 6 and leaves "62"; the next step reads 62 and leaves "02".
    if (text.empty())
        text.push_back(digit);
    else
        text[0] = digit;
}
