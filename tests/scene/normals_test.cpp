/*
 * Builds small meshes by hand, runs Object::computeNormals over them and checks the normals left
 * in the records and the text printed. The Vertex and Triangle constructors take the Object their
 * record belongs to, and a face needs its corners first, so vertices come first, then faces, then
 * the one call. A face gets the cross product of its edges, scaled to length 1 unless it is
 * shorter than 0.00001. A vertex gets the sum over its faces under the same limit, and noNormal is
 * 1 where that sum gives no unit normal.
 */
#include "scene/object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

namespace {
using Vector = std::tuple<float, float, float>;

// A tuple lets one EXPECT_EQ compare all three components, and exactly: there is no tolerance, a
// NaN equals nothing, and -0 passes for 0.
Vector faceNormal(const Triangle* t)
{
    return {t->nx, t->ny, t->nz};
}

Vector vertexNormal(const Vertex* v)
{
    return {v->nx, v->ny, v->nz};
}

// Both calls around computeNormals are needed: a capture that is not collected swallows later
// output, and googletest allows only one at a time.
std::string computeNormalsPrinting(Object& object)
{
    testing::internal::CaptureStdout();
    object.computeNormals();
    return testing::internal::GetCapturedStdout();
}

// Worked out in double and rounded once to float, because the vertex normals are compared with it
// bit for bit.
const float halfRoot2 = float(1.0 / std::sqrt(2.0));
}

TEST(NormalsTest, FaceNormalFollowsTheWindingOfItsCorners)
{
    Object object;
    Vertex* o = new Vertex(object, 0, 0, 0);
    Vertex* x = new Vertex(object, 2, 0, 0);
    Vertex* y = new Vertex(object, 0, 3, 0);
    Triangle* up = new Triangle(object, o, x, y, object.defaultMaterial);
    Triangle* down = new Triangle(object, o, y, x, object.defaultMaterial);
    // Both faces have a normal, so the line about triangles is missing; the 3 counts vertices,
    // each of which sums (0, 0, 1) and (0, 0, -1) to nothing.
    EXPECT_EQ(computeNormalsPrinting(object), "I found 3 non-colorable polygons.\n");
    EXPECT_EQ(faceNormal(up), Vector(0, 0, 1));
    EXPECT_EQ(faceNormal(down), Vector(0, 0, -1));
    // The two faces are the two sides of one sheet: every corner sums to nothing.
    EXPECT_EQ(vertexNormal(o), Vector(0, 0, 0));
    EXPECT_EQ(o->noNormal, 1);
}

TEST(NormalsTest, VertexNormalIsTheNormalisedSumOfItsFaces)
{
    Object object;
    Vertex* o = new Vertex(object, 0, 0, 0);
    Vertex* x = new Vertex(object, 1, 0, 0);
    Vertex* y = new Vertex(object, 0, 1, 0);
    Vertex* z = new Vertex(object, 0, 0, 1);
    new Triangle(object, o, x, y, object.defaultMaterial);  // normal (0, 0, 1)
    new Triangle(object, o, y, z, object.defaultMaterial);  // normal (1, 0, 0)
    EXPECT_EQ(computeNormalsPrinting(object), "");
    // o and y are corners of both faces: (0, 0, 1) + (1, 0, 0) = (1, 0, 1), of length √2. x and z
    // each belong to one face and take over its normal.
    EXPECT_EQ(vertexNormal(o), Vector(halfRoot2, 0, halfRoot2));
    EXPECT_EQ(vertexNormal(y), Vector(halfRoot2, 0, halfRoot2));
    EXPECT_EQ(vertexNormal(x), Vector(0, 0, 1));
    EXPECT_EQ(vertexNormal(z), Vector(1, 0, 0));
    for (const Vertex* v : {o, x, y, z})
        EXPECT_EQ(v->noNormal, 0);
}

TEST(NormalsTest, FlatFacesAndBareVerticesAreCountedAndReported)
{
    Object object;
    Vertex* a = new Vertex(object, 0, 0, 0);
    Vertex* b = new Vertex(object, 1, 1, 1);
    Vertex* c = new Vertex(object, 2, 2, 2);
    Vertex* unused = new Vertex(object, 5, 0, 0);
    // The corners lie on one line: the edges (1, 1, 1) and (2, 2, 2) have the cross product 0. The
    // next face has no edges at all.
    Triangle* line = new Triangle(object, a, b, c, object.defaultMaterial);
    Triangle* point = new Triangle(object, b, b, b, object.defaultMaterial);
    EXPECT_EQ(computeNormalsPrinting(object),
              "2 triangles could not produce a normal...\nI found 4 non-colorable polygons.\n");
    EXPECT_EQ(faceNormal(line), Vector(0, 0, 0));
    EXPECT_EQ(faceNormal(point), Vector(0, 0, 0));
    for (const Vertex* v : {a, b, c, unused}) {
        EXPECT_EQ(vertexNormal(v), Vector(0, 0, 0));
        EXPECT_EQ(v->noNormal, 1);
    }
}

TEST(NormalsTest, ShortCrossProductIsKeptRawAndStillSummed)
{
    // Legs of 0.002 and 0.004 at a right angle: a cross product of length 8e-6,
    // below 0.00001 although the face is sound. The shared corner sums two of
    // them, 1.6e-5, which is long enough to normalise.
    Object object;
    Vertex* shared = new Vertex(object, 0, 0, 0);
    Vertex* a = new Vertex(object, 0.002f, 0, 0);
    Vertex* b = new Vertex(object, 0, 0.004f, 0);
    Vertex* c = new Vertex(object, -0.002f, 0, 0);
    Vertex* d = new Vertex(object, 0, -0.004f, 0);
    Triangle* first = new Triangle(object, shared, a, b, object.defaultMaterial);
    Triangle* second = new Triangle(object, shared, c, d, object.defaultMaterial);
    EXPECT_EQ(computeNormalsPrinting(object),
              "2 triangles could not produce a normal...\nI found 4 non-colorable polygons.\n");
    // The product is formed in double and rounded once, which gives the exact float the unscaled
    // faces must hold.
    const float raw = float(double(0.002f) * double(0.004f));
    EXPECT_EQ(faceNormal(first), Vector(0, 0, raw));
    EXPECT_EQ(faceNormal(second), Vector(0, 0, raw));
    EXPECT_EQ(vertexNormal(shared), Vector(0, 0, 1));
    EXPECT_EQ(shared->noNormal, 0);
    // a has only the first face, so its sum stays at 8e-6, below the limit: the raw vector is kept
    // and the vertex still counts as without a normal.
    EXPECT_EQ(vertexNormal(a), Vector(0, 0, raw));
    EXPECT_EQ(a->noNormal, 1);
}

TEST(NormalsTest, FaceJustLongEnoughIsNormalised)
{
    // Legs of 0.002 and 0.006: a cross product of length 1.2e-5.
    Object object;
    Vertex* o = new Vertex(object, 0, 0, 0);
    Triangle* t = new Triangle(object, o, new Vertex(object, 0.002f, 0, 0), new Vertex(object, 0, 0.006f, 0),
                               object.defaultMaterial);
    EXPECT_EQ(computeNormalsPrinting(object), "");
    EXPECT_EQ(faceNormal(t), Vector(0, 0, 1));
    EXPECT_EQ(vertexNormal(o), Vector(0, 0, 1));
}

TEST(NormalsTest, SumThatIsNotANumberGivesNoNormal)
{
    Object object;
    // The NaN reaches the cross product and its length. Comparisons with NaN are false, so a bare
    // test for "too short" would let this face pass as sound.
    Vertex* far = new Vertex(object, NAN, 0, 0);
    new Triangle(object, new Vertex(object, 0, 0, 0), far, new Vertex(object, 0, 1, 0), object.defaultMaterial);
    EXPECT_EQ(computeNormalsPrinting(object),
              "1 triangles could not produce a normal...\nI found 3 non-colorable polygons.\n");
    EXPECT_EQ(far->noNormal, 1);
}

TEST(NormalsTest, EmptyObjectPrintsNothing)
{
    Object object;
    EXPECT_EQ(computeNormalsPrinting(object), "");
}
