// Fills the Object from a 3D Studio ASCII mesh file. Sizing passes measure the
// scaled bounding box until its largest extent lies between 225 and 250; one
// final pass with the scale that makes it 250 builds the records. The first
// pass reads the text through the keyword scanner and keeps what it read; the
// passes after it measure and build from that, as reading the same text again
// would, and the final pass builds the records into blocks of the right size.
#include "scene/object.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "scene/asc_passes.h"
#include "scene/asc_reading.h"
#include "scene/asc_share_scan.h"

namespace {
const char* const noExtentMessage = "Object has no extent to scale in Object construction";
const char* const unsettledMessage = "Object's scale does not settle in Object construction";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct BlockCloser {
    RecordBlock<Vertex>& vertices;
    RecordBlock<Triangle>& triangles;
    ~BlockCloser()
    {
        vertices.close();
        triangles.close();
    }
};
}

void Object::loadAsc(const char* fileName, float fScale, int threads, std::size_t bytesPerThread)
{
    std::printf("Preparing Object Loading...\n");
    std::string path = fileName;
    if (path.find('.') == std::string::npos)
        path += ".asc";
    MeshReading reading;
    bool finalPass = false;
    std::vector<float> scalesMeasured;
    for (bool firstPass = true;; firstPass = false) {
        minX = minY = minZ = 1000000;
        maxX = maxY = maxZ = -1000000;
        sizeX = sizeY = sizeZ = 0;
        vertexCount = 0;
        triangleCount = 0;
        if (firstPass) {
            // Only a regular file can be read: a directory reads nothing, a pipe
            // blocks at opening, and a device such as /dev/zero never ends.
            std::error_code error;
            std::unique_ptr<std::FILE, FileCloser> file(
                std::filesystem::is_regular_file(path, error) ? std::fopen(path.c_str(), "r") : nullptr);
            if (!file)
                failLoad("Can't open file in Object construction");
            std::vector<ShareScan> shares = scanShares(fileno(file.get()), threads, bytesPerThread);
            readTextPass(*this, fileno(file.get()), fScale, reading, shares);
        } else if (!finalPass) {
            buildKeptPass(*this, reading, fScale, false);
        } else {
            vertexBlock.reserve(std::int32_t(reading.vertices.size()));
            triangleBlock.reserve(std::int32_t(reading.faces.size()));
            // Whether the pass completes or throws, the blocks take no more records.
            const BlockCloser closer{vertexBlock, triangleBlock};
            buildKeptPass(*this, reading, fScale, true);
        }
        sizeX = float(double(maxX) - double(minX));
        sizeY = float(double(maxY) - double(minY));
        sizeZ = float(double(maxZ) - double(minZ));
        if (finalPass)
            return;
        float m = sizeX;
        if (sizeY > m)
            m = sizeY;
        if (sizeZ > m)
            m = sizeZ;
        // With no vertex the bounds stay at their start and m is negative; with
        // coinciding vertices it is 0. Neither gives a scale, and the passes
        // would never reach the final one.
        if (!(m > 0))
            failLoad(noExtentMessage);
        scalesMeasured.push_back(fScale);
        fScale = float(double(fScale) * 250.0 / double(m));
        finalPass = m >= 225 && m <= 250;
        std::printf(finalPass ? "Final pass with fScale: %g\n" : "Recalculating object with fScale: %g\n",
                    double(fScale));
        // Every sizing pass measures the same file, so a scale measured before
        // would lead round the same passes for ever. It happens where the bounds'
        // start at 1000000 cuts the measure of a mesh scaled far from the origin.
        if (!finalPass && std::find(scalesMeasured.begin(), scalesMeasured.end(), fScale) != scalesMeasured.end())
            failLoad(unsettledMessage);
    }
}
