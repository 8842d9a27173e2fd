#pragma once
// The frame pipeline: every mode (mode_steps.h) drawn by a team of threads,
// stage by stage, one thread being a team of one.
//
// The stages: the vertices moved (and lit) by chunks of the list; in the
// sorted modes the depth sort by chunks and ranges of keys; the things to
// draw projected by chunks, each chunk counting the rows its things reach;
// the bands of rows placed from those counts and each chunk's things binned
// by band; each band drawn by one thread. A team of one runs the same stages
// on one chunk and one band, the whole frame, with no barrier between them,
// and projects its things a batch at a time just ahead of drawing them.
//
// Why any team draws the frame of one thread, byte for byte:
// - The work of a stage is cut into more pieces than there are threads, and a
//   thread that is done takes the next piece; what a piece produces is stored
//   by the piece's number, never by the thread's, so no result depends on
//   which thread took which piece.
// - The sort's chunks count their keys apart, and the slots of each key are
//   handed out chunk by chunk in list order: the order is the stable order
//   of the sort on one chunk.
// - Each band of rows is drawn by one thread alone, with every thing of the
//   frame that reaches it, in the frame's order, and every rasterizer held to
//   a band writes exactly its pixels on those rows as on the whole frame. So
//   every pixel (and every depth) sees the same writes in the same order.
// - A stage starts only once the one before has ended on every thread.
#include <cstdint>
#include <string>

struct Camera;
struct Light;
struct Object;
class RenderThreads;

// How many threads draw this frame of the mode: a team shares out the
// vertices to move, the triangles to cull, sort and project, and the pixels
// the mesh can reach from this camera, and one thread draws a frame with too
// little of them to pay for the team's barriers. The choice never changes
// what is drawn.
int teamSizeFor(const Object& object, int mode, const Camera& camera, int threadCount);
// The largest team any frame of the object may be drawn on.
int largestTeamFor(const Object& object, int threadCount);

// Starts every thread that frames of this object may draw on, as many as its
// largest team, so that a run which cannot have them stops before anything
// is drawn: gives the reason ("cannot start 300 drawing threads: Resource
// temporarily unavailable"), or nothing when they run.
std::string startThreadsFor(const Object& object, RenderThreads& threads);

// Draws one frame of the mode into FrameBuffer on one thread; a mode outside
// 0 to 6 draws nothing. Throws RendererException when a sorted mode's key lies
// beyond the table, with nothing drawn.
void drawMode(Object& object, int mode, const Camera& camera, const Light& light);
// The same on the run's threads, as many as teamSizeFor gives.
void drawMode(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads);
// The same on a team of teamSize threads of the run, whatever the mesh's size.
void drawModeOnTeam(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads,
                    int teamSize);
