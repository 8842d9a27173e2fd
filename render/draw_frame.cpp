#include "render/draw_frame.h"

#include "display/frame.h"
#include "render/camera.h"
#include "render/frame_stages.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/render_threads.h"
#include "render/viewer.h"

void drawFrame(Object& object, const Viewer& viewer, int mode)
{
    Camera camera;
    viewer.aimCamera(camera);
    Light light;
    viewer.placeLight(light, object);
    clearFrame();
    drawMode(object, mode, camera, light);
}

void drawFrame(Object& object, const Viewer& viewer, int mode, RenderThreads& threads)
{
    Camera camera;
    viewer.aimCamera(camera);
    Light light;
    viewer.placeLight(light, object);
    clearFrame();
    drawModeOnThreads(object, mode, camera, light, threads);
}
