#pragma once
// The frame pipeline: every mode of the mode table (mode_table.h) drawn by a
// team of threads, stage by stage, one thread being a team of one.
//
// The stages, as a frame on a team runs them: the vertices moved (and lit)
// by chunks of the lists; in the sorted modes the depth sort by chunks and
// ranges of keys; the primitives projected by shares of the drawing order,
// each share counting the rows its primitives reach (where the frame's keys
// are few, each chunk's triangles are placed and projected in one stage, and
// its share counts their rows); the bands of rows placed
// from those counts and, where the frame has many, each share's primitives
// binned by band; each band rasterized by one thread, from the bins or looking
// through every share's rows. A team of one runs the same stages on one chunk
// of the whole lists, with no barrier between them, and rasterizes its
// primitives on the whole frame a batch at a time, just after projecting them.
//
// Why any team draws the frame of one thread, byte for byte:
// - The work of a stage is cut into more pieces than there are threads, and a
//   thread that is done takes the next piece; what a piece produces is stored
//   by the piece's number, never by the thread's, so no result depends on
//   which thread took which piece.
// - The sort's chunks count their keys apart, and the slots of each key are
//   handed out chunk by chunk in list order: the order is the stable order
//   of the sort on one chunk.
// - Each band of rows is drawn by one thread alone, with every primitive of
//   the frame that reaches it, in the frame's order, and every rasterizer held
//   to a band writes exactly its pixels on those rows as on the whole frame.
//   So every pixel (and every depth) sees the same writes in the same order.
// - A stage starts only once the one before has ended on every thread.
//
// What a frame writes besides the object's per-frame fields (the vertices'
// view fields, the triangles' keys, the sort's tables) and the team's storage
// is shared by every frame of the run: FrameBuffer and RowOffsetTable
// (display/frame.h), the ZBuffer and its written columns (raster/depth_buffer.h).
class FrameTeam;
struct Camera;
struct Light;
struct Object;

// Draws one frame of the mode into FrameBuffer on one thread; a mode outside
// the table draws nothing. Throws RendererException when a sorted mode's key
// lies beyond the table, with nothing drawn.
void drawMode(Object& object, int mode, const Camera& camera, const Light& light);
// The same frame of the team's object on its threads, as many as teamSizeFor gives.
void drawMode(FrameTeam& team, int mode, const Camera& camera, const Light& light);
// The same on teamSize threads of the team, whatever the mesh's size, at most its largest team.
void drawModeOnTeam(FrameTeam& team, int mode, const Camera& camera, const Light& light, int teamSize);
