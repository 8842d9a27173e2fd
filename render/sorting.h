#pragma once
// The depth sort of the painter's modes as stages of a team: each chunk of
// the triangle list tests, keys and counts its triangles apart; the counters
// of each range of keys are summed over the chunks, then turned into the
// slots below which each chunk places its triangles of each key; then each
// chunk places its own. A team of one sorts its one chunk the same way. Where
// the frame's keys are few, a team sums and offsets in no stage of their own:
// each thread reads every chunk's counters for itself and places its own
// chunks (placesOnItsOwn).
#include "render/frame_storage.h"

struct Camera;

// Allocates sortedTriangles, sortEntries and sortPrimitives, and
// clears the sorting table, on the first sort of the object.
void allocateSortStorage(Object& object);

// The frame's sort of the lists' triangles into sortedTriangles, on every
// thread of the team, each triangle culled by Mode::culls, the cull of one of
// the painter's modes (mode_table.h); false when a key lies beyond the table,
// and then nothing has been placed. Every vertex must have been moved with
// the camera, and every chunk's counters are zero before but for those it
// left as counted (countedFirst to countedEnd - 1).
template <typename Mode>
bool sortOnTeam(const ListChunks& lists, Object& object, const Camera& camera, const TeamMember& member,
                SortResult& sorted);
// The sort's stages by parts, for a pipeline that places and projects in one
// stage. countOnTeam: the first stage, each chunk's triangles culled, keyed
// and counted; false when a key lies beyond the table. placesOnItsOwn: whether
// the frame's keys are few enough that each thread of the team reads every
// chunk's counters for itself, and places its own chunks with no stage to sum
// and offset them. ownChunks: then this thread's chunks, first to end - 1, and
// the tops from which the first of them places its triangles, each slot taken
// as --tops[key]; the later chunks follow on from the tops the one before
// leaves. Their counters are left as counted, and cleared by the next sort.
// placeInStages: else the stages that sum, offset and place.
template <typename Mode>
bool countOnTeam(const ListChunks& lists, Object& object, const Camera& camera, const TeamMember& member,
                 SortResult& sorted);
bool placesOnItsOwn(const ListChunks& lists, const TeamMember& member, const SortResult& sorted);
struct OwnChunks {
    int first;
    int end;
    std::int32_t* tops;
};
OwnChunks ownChunks(const ListChunks& lists, const TeamMember& member, const SortResult& sorted);
void placeInStages(const ListChunks& lists, Object& object, const TeamMember& member, const SortResult& sorted);
// Whether a chunk found a key beyond the table in the last sort.
bool anyTooFar(const ListChunks& lists);
// Zeroes every chunk's counters after a frame whose sort was given up.
void clearSortKeys(const ListChunks& lists);
// Ends a frame in which a key lies beyond the sorting table.
[[noreturn]] void refuseKey();
