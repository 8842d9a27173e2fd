/*
 * Checks which faces sortTriangles keeps, the keys it gives them and the order it leaves them in.
 * A test builds a HandMesh, moves its vertices into view space, sorts, and compares the visible
 * flags, keys, SortResult and sortedTriangles with what it expects. The array runs from near to
 * far and is read from its end, so that drawing goes from far to near. The range test also
 * installs a screen unlock hook, whose calls are counted in a variable at file level.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/frame.h"
#include "scene/object.h"
#include "tests/render/hand_mesh.h"

namespace {
int unlockCalls = 0;
void countUnlock()
{
    ++unlockCalls;
}

// Has to run before each sort, so that the view coordinates match the camera the sort is given.
void transformAll(Object& object, const Camera& camera)
{
    for (Vertex* v = object.vertices; v; v = v->next)
        v->transformToView(camera);
}

// The triangles in the order a painter's mode draws them.
std::vector<Triangle*> drawingOrder(const Object& object, const SortResult& result)
{
    // Only the first visibleCount entries count. Reading them backwards puts the largest key
    // first, and since equal keys must be drawn in list order, the array holds them in reverse
    // list order.
    std::vector<Triangle*> order;
    for (int i = result.visibleCount - 1; i >= 0; --i)
        order.push_back(object.sortedTriangles[i]);
    return order;
}

std::vector<Triangle*> listOrder(const Object& object)
{
    std::vector<Triangle*> order;
    for (Triangle* t = object.triangles; t; t = t->next)
        order.push_back(t);
    return order;
}

// Adds faces so that the list runs in the order of depths, each face at one
// depth; size 0 puts all three corners on the view axis.
void addFacesInListOrder(HandMesh& mesh, const std::vector<float>& depths, double size = 32)
{
    // Goes from the last depth to the first because a new triangle goes to the head of the
    // object's list.
    for (auto d = depths.rbegin(); d != depths.rend(); ++d)
        mesh.flatFace(320, 240, size, *d);
}

struct FaceCase {
    const char* name;
    float depths[3];
    float normal[3];
    // Such a corner keeps a face that is turned away, but not one that has a corner too near.
    int cornerWithoutNormal;  // -1 for none
    // The key is the mean depth cut to an integer: 100, 200 and 301 add up to 601, a third is
    // 200.33 and the key 200. One third as a float is slightly too large, which lifts the mean of
    // 15999.9997 just over 16000.
    int key;                  // -1 when the face is dropped
};
// The corners lie on row 240, so the centroid's z is 0 and a normal along z sees the face edge-on.
const FaceCase faceCases[] = {
    {"three corners at depth 10 key to 10", {10, 10, 10}, {-1, 0, 0}, -1, 10},
    {"the mean depth truncates", {100, 200, 301}, {-1, 0, 0}, -1, 200},
    {"a sum a hair below 48000 keys to 16000 by the float third", {16000, 16000, 15999.999f}, {-1, 0, 0}, -1, 16000},
    {"a corner at 9.5 drops the face", {500, 500, 9.5f}, {-1, 0, 0}, -1, -1},
    {"a corner behind the eye drops the face", {500, -20, 500}, {-1, 0, 0}, -1, -1},
    {"a depth that is not a number drops the face", {notANumber, 500, 500}, {-1, 0, 0}, -1, -1},
    {"facing away drops the face", {100, 100, 100}, {1, 0, 0}, -1, -1},
    {"a corner without a normal keeps a face facing away", {100, 100, 100}, {1, 0, 0}, 2, 100},
    {"seen edge-on is kept", {100, 100, 100}, {0, 0, 1}, -1, 100},
    {"a normal that is not a number drops the face", {100, 100, 100}, {notANumber, 0, 0}, -1, -1},
    {"a corner without a normal does not save a face too near", {100, 9.5f, 100}, {-1, 0, 0}, 0, -1},
};
}

TEST(SortTrianglesTest, KeepsOrDropsEachFace)
{
    for (const FaceCase& c : faceCases) {
        SCOPED_TRACE(c.name);
        HandMesh mesh;
        Vertex* corners[3] = {mesh.corner(300, 240, c.depths[0]), mesh.corner(340, 240, c.depths[1]),
                              mesh.corner(320, 240, c.depths[2])};
        if (c.cornerWithoutNormal >= 0)
            corners[c.cornerWithoutNormal]->noNormal = 1;
        Triangle* t = mesh.faceWithNormal(corners[0], corners[1], corners[2], c.normal[0], c.normal[1], c.normal[2]);
        t->visible = c.key < 0;  // the opposite of what the sort must write
        transformAll(mesh.object, mesh.camera);
        const SortResult result = mesh.object.sortTriangles(mesh.camera);
        // A dropped face has no key to compare, so only its flag and the count are checked.
        if (c.key < 0) {
            EXPECT_EQ(t->visible, 0);
            EXPECT_EQ(result.visibleCount, 0);
            continue;
        }
        EXPECT_EQ(t->visible, 1);
        EXPECT_EQ(t->sortKey, c.key);
        EXPECT_EQ(result.visibleCount, 1);
        EXPECT_EQ(result.minKey, c.key);
        EXPECT_EQ(result.maxKey, c.key);
        EXPECT_EQ(mesh.object.sortedTriangles[0], t);
    }
}

TEST(SortTrianglesTest, NothingPlacedLeavesTheKeyRangeEmpty)
{
    HandMesh empty;
    HandMesh dropped;
    // One face is nearer than the limit of 10 and the other is turned away, so both reasons for
    // dropping are covered.
    dropped.flatFace(300, 200, 32, 5);
    dropped.flatFace(300, 200, 32, 100, false);
    for (HandMesh* mesh : {&empty, &dropped}) {
        transformAll(mesh->object, mesh->camera);
        const SortResult result = mesh->object.sortTriangles(mesh->camera);
        EXPECT_EQ(result.visibleCount, 0);
        // With no face placed the smallest key stays above the largest, so the range is inverted
        // rather than 0 to 0.
        EXPECT_EQ(result.minKey, 2100000000);
        EXPECT_EQ(result.maxKey, 0);
    }
}

struct OrderCase {
    const char* name;
    std::vector<float> depths;  // of the faces in list order
    std::vector<int> drawn;     // list positions, in drawing order
};
const OrderCase orderCases[] = {
    {"equal keys are drawn in list order", {100, 100, 100}, {0, 1, 2}},
    {"the larger key is drawn first", {100, 300, 200}, {1, 2, 0}},
    {"far first, then list order within a key", {200, 100, 200, 100, 300}, {4, 0, 2, 1, 3}},
};

TEST(SortTrianglesTest, DrawsFarthestFirstAndListOrderWithinAKey)
{
    for (const OrderCase& c : orderCases) {
        SCOPED_TRACE(c.name);
        // With a face too near after each, half the faces are placed instead of all.
        for (bool droppedBetween : {false, true}) {
            SCOPED_TRACE(droppedBetween ? "half placed" : "all placed");
            HandMesh mesh;
            std::vector<float> depths;
            for (float d : c.depths) {
                depths.push_back(d);
                if (droppedBetween)
                    depths.push_back(5);
            }
            addFacesInListOrder(mesh, depths);
            transformAll(mesh.object, mesh.camera);
            const SortResult result = mesh.object.sortTriangles(mesh.camera);
            const std::vector<Triangle*> list = listOrder(mesh.object);
            std::vector<Triangle*> expected;
            // The dropped faces take every second place in the list, so position i moves to 2 * i:
            // depths 100, 300, 200 become 100, 5, 300, 5, 200, 5, and the order 1, 2, 0 becomes 2,
            // 4, 0.
            for (int i : c.drawn)
                expected.push_back(list[droppedBetween ? 2 * i : i]);
            EXPECT_EQ(drawingOrder(mesh.object, result), expected);
        }
    }
}

struct RangeCase {
    const char* name;
    float depth;
    bool refused;
};
// Keys up to 16383 fit. The last two depths do not fit a 32-bit integer at all, so they must be
// refused rather than wrap to a key that looks valid.
const RangeCase rangeCases[] = {
    {"the last key of the table", 16383, false},
    {"one key beyond the table", 16384, true},
    {"a depth far beyond any integer", 1e30f, true},
    {"an infinite depth", infinity, true},
};

TEST(SortTrianglesTest, RefusesKeysBeyondTheTableAfterUnlockingTheScreen)
{
    setScreenUnlock(countUnlock);
    for (const RangeCase& c : rangeCases) {
        SCOPED_TRACE(c.name);
        HandMesh mesh;
        // Size 0 keeps the corners on the view axis; at an infinite depth a corner off it would
        // have infinite coordinates as well. The face at 100 makes the accepted case count two.
        addFacesInListOrder(mesh, {100, c.depth}, 0);
        transformAll(mesh.object, mesh.camera);
        // Reset for each case, or the calls of an earlier refusal would be counted again.
        unlockCalls = 0;
        std::string message;
        SortResult result{};
        try {
            result = mesh.object.sortTriangles(mesh.camera);
        } catch (const RendererException& e) {
            message = e.message;
        }
        if (c.refused) {
            EXPECT_EQ(message, "Out of radius in sorting table.");
            EXPECT_EQ(unlockCalls, 1);
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(unlockCalls, 0);
            EXPECT_EQ(result.visibleCount, 2);
            EXPECT_EQ(result.maxKey, 16383);
        }
    }
    // The hook outlives the test, so it is removed before other tests run.
    setScreenUnlock(nullptr);
}

TEST(SortTrianglesTest, SortingAgainWithTheSameCameraGivesTheSameArray)
{
    HandMesh mesh;
    // Repeated keys, dropped faces and a face facing away, in no order.
    std::vector<float> depths;
    // Gives 23 depths from 8 to 96 in steps of 4, starting 8, 64, 28. Sixty faces repeat them, and
    // the three at depth 8 are too near and get dropped.
    for (int i = 0; i < 60; ++i)
        depths.push_back(float(8 + (i * 37) % 23 * 4));
    addFacesInListOrder(mesh, depths);
    mesh.flatFace(100, 100, 32, 50, false);
    transformAll(mesh.object, mesh.camera);
    const SortResult first = mesh.object.sortTriangles(mesh.camera);
    Triangle** const array = mesh.object.sortedTriangles;
    // Copied out, since the second sort writes into the same array.
    const std::vector<Triangle*> firstOrder = drawingOrder(mesh.object, first);
    std::vector<int> firstFlags;
    for (Triangle* t : listOrder(mesh.object))
        firstFlags.push_back(t->visible);

    const SortResult second = mesh.object.sortTriangles(mesh.camera);
    std::vector<int> secondFlags;
    for (Triangle* t : listOrder(mesh.object))
        secondFlags.push_back(t->visible);
    EXPECT_EQ(mesh.object.sortedTriangles, array);  // allocated once
    EXPECT_EQ(second.visibleCount, first.visibleCount);
    EXPECT_EQ(second.minKey, first.minKey);
    EXPECT_EQ(second.maxKey, first.maxKey);
    EXPECT_EQ(drawingOrder(mesh.object, second), firstOrder);
    EXPECT_EQ(secondFlags, firstFlags);
    // Without a visible face the comparisons above and the loop below would pass without checking
    // any order.
    ASSERT_GT(first.visibleCount, 0);
    for (std::size_t i = 1; i < firstOrder.size(); ++i)
        EXPECT_GE(firstOrder[i - 1]->sortKey, firstOrder[i]->sortKey);
}
