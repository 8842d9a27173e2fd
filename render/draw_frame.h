#pragma once
// One frame of the pipeline, as the window program, the benchmark and the
// frame tool all draw it: the viewer's camera and light, the clear, the mode.
class RenderThreads;
struct Object;
struct Viewer;

// One frame as the loop draws it before presenting: the camera and the light
// set from the viewer, the frame cleared, the mode drawn.
void drawFrame(Object& object, const Viewer& viewer, int mode);
// The same frame drawn on the run's threads: byte for byte the frame above.
void drawFrame(Object& object, const Viewer& viewer, int mode, RenderThreads& threads);
