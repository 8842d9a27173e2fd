#pragma once
// How many threads draw a frame: the team-size policy, tuned by
// bench/team_bench, which prints every team size's time per frame beside the
// team chosen here. The choice never changes what is drawn.
struct Camera;
struct Object;

// How many threads draw this frame of the mode: a team shares out the
// vertices to move, the triangles to cull, sort and project, and the pixels
// the mesh can reach from this camera, and one thread draws a frame with too
// little of them to pay for the team's barriers. 1 for a mode outside the table.
int teamSizeFor(const Object& object, int mode, const Camera& camera, int threadCount);
// The largest team any frame of the object may be drawn on.
int largestTeamFor(const Object& object, int threadCount);
