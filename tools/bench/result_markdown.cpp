/*
 * Writes a result as Markdown: a table of where the run comes from, the score if it has one, then
 * a section for each mesh with its speed rows and its rates. Fields are fetched with fieldOf, so a
 * missing one comes as null and turns into an empty cell or a dash instead of an error. Text from
 * the result goes through cellOf, which keeps it within its table cell, and formatted figures go
 * through number.
 */
#include "tools/bench/result_markdown.h"

#include <cstdio>
#include <sstream>

#include "scene/outside_text.h"
#include "tools/bench/result_file.h"

namespace {
using json = nlohmann::ordered_json;

// A field of the result as a cell; empty for null.
std::string cellOf(const json& value)
{
    if (value.is_null())
        return "";
    // A string is taken without JSON's quotes, other values as JSON writes them. The escaping
    // comes last, so it also covers whatever shownText returns.
    return markdownCell(shownText(value.is_string() ? value.get<std::string>() : value.dump()));
}

std::string number(const char* format, const json& value)
{
    if (!value.is_number())
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, value.get<double>());
    return text;
}

// The 95 % interval of the mean of a row's rate, as a cell.
std::string intervalCell(const json& row)
{
    // Each fieldOf passes a null on to the next, so a row without statistics ends here as null and
    // gets a dash.
    const json interval = fieldOf(fieldOf(fieldOf(row, "statistics"), "trianglesPerSecond"), "ci95");
    return interval.is_array() && interval.size() == 2 ? number("%.0f", interval[0]) + "–" + number("%.0f", interval[1])
                                                       : std::string("-");
}
}

std::string markdownCell(const std::string& text)
{
    std::string escaped;
    // A bar would end the cell and a line break the row, so a|b becomes a\|b and each line break
    // character a space.
    for (char c : text)
        escaped += c == '|' ? std::string("\\|") : c == '\n' || c == '\r' ? std::string(" ") : std::string(1, c);
    return escaped;
}

std::string resultMarkdown(const json& result)
{
    std::ostringstream md;
    const json machine = fieldOf(result, "machine"), build = fieldOf(result, "build");
    md << "| date | label | CPU | version | compiler | build type |\n|---|---|---|---|---|---|\n"
       << "| " << cellOf(fieldOf(result, "date")) << " | " << cellOf(fieldOf(result, "label")) << " | "
       << cellOf(fieldOf(machine, "cpuModel")) << " | " << cellOf(fieldOf(build, "version")) << " | "
       << cellOf(fieldOf(build, "compiler")) << " | " << cellOf(fieldOf(build, "buildType")) << " |\n";
    const json score = fieldOf(result, "score");
    if (score.is_object()) {
        const json interval = fieldOf(score, "ci95");
        const json reasons = fieldOf(score, "notComparable");
        // The reasons joined by semicolons; if it stays empty, the heading leaves out the words
        // "not comparable".
        std::string why;
        for (const json& reason : reasons.is_array() ? reasons : json::array())
            why += (why.empty() ? "" : "; ") + cellOf(reason);
        // A missing trial field is null, which does not equal true, so the plain heading is used.
        md << "\n### " << (fieldOf(score, "trial") == true ? "trial score " : "score ")
           << number("%.0f", fieldOf(score, "overall"))
           << (interval.is_array() && interval.size() == 2
                   ? ", 95 % " + number("%.0f", interval[0]) + "–" + number("%.0f", interval[1])
                   : std::string())
           << " (kestrix-bench " << cellOf(fieldOf(score, "version")) << ", standard set "
           << cellOf(fieldOf(score, "standardSet")) << ")" << (why.empty() ? std::string() : ", not comparable: " + why)
           << "\n\n| mode | score |\n|---:|---:|\n";
        const json modes = fieldOf(score, "modes");
        for (const json& m : modes.is_array() ? modes : json::array())
            md << "| " << cellOf(fieldOf(m, "mode")) << " | " << number("%.0f", fieldOf(m, "score")) << " |\n";
    }
    // at() throws where the list is missing, so result must have been checked or built with one.
    for (const json& mesh : result.at("meshes")) {
        md << "\n### " << cellOf(fieldOf(mesh, "path"));
        if (fieldOf(mesh, "triangles").is_number())
            md << " (" << cellOf(mesh["triangles"]) << " triangles)";
        md << "\n\n";
        if (fieldOf(mesh, "failure").is_string()) {
            // Reading the key directly is allowed because the test above has found a string there;
            // a const document must not be asked for a missing key this way.
            md << "not loaded: " << cellOf(mesh["failure"]) << "\n";
            continue;
        }
        md << "| mode | threads | tris/s | 95 % of the mean | sd % | fps | frames |\n"
              "|---:|---:|---:|---:|---:|---:|---:|\n";
        const json results = fieldOf(mesh, "results");
        for (const json& r : results.is_array() ? results : json::array()) {
            md << "| " << cellOf(fieldOf(r, "mode")) << " | " << cellOf(fieldOf(r, "threads")) << " | ";
            if (fieldOf(r, "failure").is_string()) {
                // The reason stands in the third column and four empty cells follow, which fills
                // the seven columns of the header.
                md << "stopped: " << cellOf(r["failure"]) << " | | | | |\n";
                continue;
            }
            const json rate = fieldOf(fieldOf(r, "statistics"), "trianglesPerSecond");
            const json mean = fieldOf(rate, "mean"), deviation = fieldOf(rate, "standardDeviation");
            md << number("%.0f", fieldOf(r, "trianglesPerSecond")) << " | " << intervalCell(r) << " | "
               << (mean.is_number() && deviation.is_number() && mean.get<double>() > 0
                       ? number("%.1f", 100 * deviation.get<double>() / mean.get<double>())
                       : std::string("-"))
               << " | " << number("%.1f", fieldOf(r, "framesPerSecond")) << " | " << cellOf(fieldOf(r, "frames"))
               << " |\n";
        }
        const json rates = fieldOf(mesh, "rates");
        // A mesh without rates gets neither the heading nor an empty table.
        if (rates.is_array() && !rates.empty()) {
            md << "\nrate: copies drawing at once, each on one thread; tris/s is theirs added up\n\n"
                  "| mode | copies | tris/s | one copy alone | ratio | 95 % of the mean | frames |\n"
                  "|---:|---:|---:|---:|---:|---:|---:|\n";
            for (const json& r : rates) {
                md << "| " << cellOf(fieldOf(r, "mode")) << " | " << cellOf(fieldOf(r, "copies")) << " | ";
                if (fieldOf(r, "failure").is_string()) {
                    // Padded like a stopped speed row, since this table has seven columns too.
                    md << "stopped: " << cellOf(r["failure"]) << " | | | | |\n";
                    continue;
                }
                md << number("%.0f", fieldOf(r, "trianglesPerSecond")) << " | "
                   << number("%.0f", fieldOf(r, "oneCopyTrianglesPerSecond")) << " | "
                   << number("%.2f", fieldOf(r, "ratio")) << " | " << intervalCell(r) << " | "
                   << cellOf(fieldOf(r, "frames")) << " |\n";
            }
        }
    }
    return md.str();
}
