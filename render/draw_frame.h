#pragma once
// One frame of the pipeline, as the window program, the benchmark and the
// frame tool all draw it: the viewer's camera and light, the clear, the mode.
#include "render/camera.h"
#include "render/lighting.h"

class FrameTeam;
struct Object;
struct Viewer;

// What a frame is drawn from besides the object.
struct FrameSetup {
    Camera camera;
    Light light;
};

// The start of every frame: the camera and the light set from the viewer,
// and the frame cleared.
FrameSetup startFrame(const Object& object, const Viewer& viewer);

// One frame as the loop draws it before presenting: started, then the mode drawn.
void drawFrame(Object& object, const Viewer& viewer, int mode);
// The same frame drawn on the threads of a team made for the object: byte for
// byte the frame above.
void drawFrame(Object& object, const Viewer& viewer, int mode, FrameTeam& team);
