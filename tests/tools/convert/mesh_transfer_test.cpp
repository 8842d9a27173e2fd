// The bytes the importing child sends its parent: a set reads back exactly,
// and bytes that are cut short, carry more, or describe a broken set are
// refused, without allocating what a wrong count asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/convert/mesh_transfer.h"

namespace {
MeshSet twoParts()
{
    MeshSet set;
    set.colours = {{1, 2, 3}, {200, 100, 50}};
    MeshPart a;
    a.name = "first \"part\"";
    a.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, -0.0f, 1e-45f, 3e38f};
    a.corners = {0, 1, 2, 2, 1, 3};
    a.colours = {0, 1};
    MeshPart b;
    b.positions = {5, 5, 5};
    b.corners = {0, 0, 0};
    b.colours = {1};
    set.parts = {a, b};
    return set;
}

std::string encoded(const MeshSet& set, const ReadCounts& counts = {})
{
    std::string bytes;
    encodeMeshSet(set, counts, bytes);
    return bytes;
}

bool decodes(const std::string& bytes)
{
    MeshSet set;
    ReadCounts counts;
    return decodeMeshSet(bytes, set, counts);
}
}

TEST(MeshTransferTest, ASetReadsBackBitForBit)
{
    const MeshSet set = twoParts();
    ReadCounts counts;
    counts.nonFinite = 7;
    counts.notTriangles = 3;
    counts.sceneFault = "a light without its node";
    MeshSet back;
    ReadCounts backCounts;
    ASSERT_TRUE(decodeMeshSet(encoded(set, counts), back, backCounts));
    EXPECT_EQ(back.colours, set.colours);
    ASSERT_EQ(back.parts.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(back.parts[p].name, set.parts[p].name);
        EXPECT_EQ(back.parts[p].corners, set.parts[p].corners);
        EXPECT_EQ(back.parts[p].colours, set.parts[p].colours);
        ASSERT_EQ(back.parts[p].positions.size(), set.parts[p].positions.size());
        EXPECT_EQ(std::memcmp(back.parts[p].positions.data(), set.parts[p].positions.data(),
                              4 * set.parts[p].positions.size()),
                  0);
    }
    EXPECT_EQ(backCounts.nonFinite, 7u);
    EXPECT_EQ(backCounts.notTriangles, 3u);
    EXPECT_EQ(backCounts.sceneFault, "a light without its node");
}

TEST(MeshTransferTest, BytesCutShortOrLongerAreRefused)
{
    const std::string bytes = encoded(twoParts());
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(decodes(bytes.substr(0, n))) << n << " of " << bytes.size() << " bytes";
    EXPECT_FALSE(decodes(bytes + '\0'));
}

TEST(MeshTransferTest, BrokenSetsAndWrongCountsAreRefused)
{
    struct Case {
        const char* name;
        void (*breakSet)(MeshSet&);
    };
    const Case cases[] = {
        {"a corner beyond the part's vertices", [](MeshSet& s) { s.parts[0].corners[4] = 4; }},
        {"a face colour beyond the colours", [](MeshSet& s) { s.parts[1].colours[0] = 2; }},
        {"a coordinate that is not a number", [](MeshSet& s) { s.parts[0].positions[3] = NAN; }},
        {"an infinite coordinate", [](MeshSet& s) { s.parts[1].positions[2] = INFINITY; }},
        {"corners without their face colour", [](MeshSet& s) { s.parts[0].colours.pop_back(); }},
        {"positions that are not whole vertices", [](MeshSet& s) { s.parts[1].positions.push_back(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshSet set = twoParts();
        c.breakSet(set);
        EXPECT_FALSE(decodes(encoded(set)));
    }
    // A count that claims more than the bytes hold is refused before anything
    // that size is allocated: here the colour count, after the two counts and
    // the empty fault text.
    std::string bytes = encoded(twoParts());
    const std::uint64_t huge = std::uint64_t(1) << 60;
    std::memcpy(&bytes[24], &huge, sizeof huge);
    EXPECT_FALSE(decodes(bytes));
}
