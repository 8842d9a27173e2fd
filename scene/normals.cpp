// Face normals from each triangle's corners, and vertex normals as the
// normalised sums of the normals of the faces that use each vertex.
#include "scene/object.h"

#include <cmath>
#include <cstdio>

void Object::computeNormals()
{
    int flatTriangles = 0;
    for (Triangle* t = triangles; t; t = t->next) {
        const float e1x = float(double(t->v1->x) - double(t->v0->x));
        const float e1y = float(double(t->v1->y) - double(t->v0->y));
        const float e1z = float(double(t->v1->z) - double(t->v0->z));
        const float e2x = float(double(t->v2->x) - double(t->v0->x));
        const float e2y = float(double(t->v2->y) - double(t->v0->y));
        const float e2z = float(double(t->v2->z) - double(t->v0->z));
        double nx = double(e1y) * double(e2z) - double(e1z) * double(e2y);
        double ny = double(e1z) * double(e2x) - double(e1x) * double(e2z);
        double nz = double(e1x) * double(e2y) - double(e1y) * double(e2x);
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0.00001) {
            nx /= length;
            ny /= length;
            nz /= length;
        } else {
            ++flatTriangles;  // its short cross product is kept and still summed
        }
        t->nx = float(nx);
        t->ny = float(ny);
        t->nz = float(nz);
        for (Vertex* v : {t->v0, t->v1, t->v2}) {
            v->nx = float(double(v->nx) + double(t->nx));
            v->ny = float(double(v->ny) + double(t->ny));
            v->nz = float(double(v->nz) + double(t->nz));
        }
    }
    if (flatTriangles > 0)
        std::printf("%d triangles could not produce a normal...\n", flatTriangles);

    int unlitVertices = 0;
    for (Vertex* v = vertices; v; v = v->next) {
        const double nx = double(v->nx);
        const double ny = double(v->ny);
        const double nz = double(v->nz);
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A sum that is not a number is as unusable as a short one.
        if (!(length >= 0.00001)) {
            v->noNormal = 1;
            ++unlitVertices;
            continue;
        }
        v->nx = float(nx / length);
        v->ny = float(ny / length);
        v->nz = float(nz / length);
    }
    if (unlitVertices > 0)
        std::printf("I found %d non-colorable polygons.\n", unlitVertices);
}
