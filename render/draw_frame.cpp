/*
 * Both overloads set up and clear the frame on the calling thread, then differ only in how the
 * mode is drawn.
 */
#include "render/draw_frame.h"

#include "display/frame.h"
#include "render/frame_pipeline.h"
#include "render/viewer.h"

FrameSetup startFrame(const Object& object, const Viewer& viewer)
{
    FrameSetup setup;
    viewer.aimCamera(setup.camera);
    viewer.placeLight(setup.light, object);
    clearFrame();
    return setup;
}

void drawFrame(Object& object, const Viewer& viewer, int mode)
{
    const FrameSetup setup = startFrame(object, viewer);
    drawMode(object, mode, setup.camera, setup.light);
}

void drawFrame(Object& object, const Viewer& viewer, int mode, FrameTeam& team)
{
    const FrameSetup setup = startFrame(object, viewer);
    // This draws team.object; the object parameter only places the light, so both must be the same
    // object.
    drawMode(team, mode, setup.camera, setup.light);
}
