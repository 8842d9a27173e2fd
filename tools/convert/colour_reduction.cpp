#include "tools/convert/colour_reduction.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {
template <typename T, void (*destroy)(T*)>
struct Release {
    void operator()(T* p) const { destroy(p); }
};
using Attributes = std::unique_ptr<liq_attr, Release<liq_attr, liq_attr_destroy>>;
using Histogram = std::unique_ptr<liq_histogram, Release<liq_histogram, liq_histogram_destroy>>;
using Result = std::unique_ptr<liq_result, Release<liq_result, liq_result_destroy>>;
using Image = std::unique_ptr<liq_image, Release<liq_image, liq_image_destroy>>;

// The quantizer maps pixels of an image; the distinct colours are laid out as
// one, in rows of this many, the last row padded with the last colour.
constexpr std::size_t rowLength = 1024;

// The quantizer's time grows with the entries it is given, and 252 colours
// cannot tell apart what differs only in the lowest three bits of a channel.
// Beyond this many colours, those that share their top five bits per channel
// go in as one entry, at their mean weighted by faces; each colour is still
// mapped on its own.
constexpr std::size_t binningThreshold = 32768;

std::vector<liq_histogram_entry> histogram(const std::vector<Rgb>& colours, const std::vector<std::uint32_t>& faces)
{
    std::vector<liq_histogram_entry> entries;
    if (colours.size() <= binningThreshold) {
        for (std::size_t i = 0; i < colours.size(); ++i)
            entries.push_back({{colours[i].red, colours[i].green, colours[i].blue, 255}, faces[i]});
        return entries;
    }
    struct Bin {
        double red = 0, green = 0, blue = 0;
        std::uint64_t faces = 0;
    };
    std::vector<Bin> bins(1 << 15);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb& c = colours[i];
        Bin& bin = bins[(c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3];
        bin.red += double(c.red) * faces[i];
        bin.green += double(c.green) * faces[i];
        bin.blue += double(c.blue) * faces[i];
        bin.faces += faces[i];
    }
    for (const Bin& bin : bins)
        if (bin.faces) {
            const double f = double(bin.faces);
            entries.push_back({{std::uint8_t(std::lround(bin.red / f)), std::uint8_t(std::lround(bin.green / f)),
                                std::uint8_t(std::lround(bin.blue / f)), 255},
                               unsigned(std::min<std::uint64_t>(bin.faces, 0xFFFFFFFFu))});
        }
    return entries;
}
}

bool reduceColours(MeshSet& set, int maxColours, std::string& error)
{
    const std::size_t n = set.colours.size();
    if (n <= std::size_t(maxColours))
        return true;

    std::vector<std::uint32_t> faces(n, 0);
    for (const MeshPart& part : set.parts)
        for (std::uint32_t c : part.colours)
            ++faces[c];
    std::vector<liq_histogram_entry> entries = histogram(set.colours, faces);

    Attributes attributes(liq_attr_create());
    if (!attributes || liq_set_max_colors(attributes.get(), maxColours) != LIQ_OK) {
        error = "the colour quantizer could not be set up";
        return false;
    }
    Histogram histogram(liq_histogram_create(attributes.get()));
    liq_result* quantized = nullptr;
    if (!histogram ||
        liq_histogram_add_colors(histogram.get(), attributes.get(), entries.data(), int(entries.size()), 0) != LIQ_OK ||
        liq_histogram_quantize(histogram.get(), attributes.get(), &quantized) != LIQ_OK) {
        error = "the colour quantizer failed";
        return false;
    }
    Result result(quantized);
    // Every colour goes to its nearest palette entry; dithering would scatter
    // neighbouring colours over several.
    liq_set_dithering_level(result.get(), 0);

    const std::size_t rows = (n + rowLength - 1) / rowLength;
    std::vector<liq_color> pixels(rows * rowLength);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgb& c = set.colours[std::min(i, n - 1)];
        pixels[i] = {c.red, c.green, c.blue, 255};
    }
    Image image(liq_image_create_rgba(attributes.get(), pixels.data(), int(rowLength), int(rows), 0));
    std::vector<unsigned char> nearest(pixels.size());
    if (!image || liq_write_remapped_image(result.get(), image.get(), nearest.data(), nearest.size()) != LIQ_OK) {
        error = "the colour quantizer could not map the colours";
        return false;
    }
    // Read after mapping: the mapping refines the palette it maps to.
    const liq_palette* palette = liq_get_palette(result.get());

    // New numbers in the order the faces first use them; palette entries that
    // round to the same bytes become one colour.
    std::vector<Rgb> reduced;
    std::unordered_map<std::uint32_t, std::uint32_t> numberOfColour;
    std::vector<std::uint32_t> renumbered(n, 0xFFFFFFFFu);
    for (MeshPart& part : set.parts)
        for (std::uint32_t& c : part.colours) {
            if (renumbered[c] == 0xFFFFFFFFu) {
                const liq_color& p = palette->entries[nearest[c]];
                const std::uint32_t packed = std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b;
                const auto [at, added] = numberOfColour.try_emplace(packed, std::uint32_t(reduced.size()));
                if (added)
                    reduced.push_back({p.r, p.g, p.b});
                renumbered[c] = at->second;
            }
            c = renumbered[c];
        }
    set.colours = std::move(reduced);
    return true;
}
