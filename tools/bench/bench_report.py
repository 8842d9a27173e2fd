#!/usr/bin/env python3
"""Writes the report page of kestrix-bench: OUT/index.html with its plots
beside it, from one result file or from a comparison of two.

    bench_report.py --out DIR RESULT.json|COMPARISON.json

The page holds the machine and the build, a table per mesh with the spread
of the rounds, each mode's last frame where kestrix-bench wrote one
(DIR/frames for a result; the frames beside each compared result for a
comparison), triangles per second by mode and thread count with the 95 %
interval of each as an error bar, and time per frame against triangles on
log-log axes for a scaling run. A comparison sets any number of results
beside the first, with each ratio's interval, its verdict, and whether the
frames were the same. It loads nothing from the network: every image is a file beside
it, so it opens from file:// anywhere. The plots are drawn with matplotlib.

Every text from the file is shown as text: matplotlib reads no mathematics in
it, and its control characters are written out as \\x and two hex digits, as
the tool's own messages show them. A field of another type than kestrix-bench
writes ends the script with a message that names it, and status 1.
"""
import argparse
import html
import json
import os
import re
import shutil
import sys
import urllib.parse

import matplotlib

matplotlib.use("Agg")
# A mesh's name such as "cost $5$" is text: no "$...$" is read as mathematics.
matplotlib.rcParams["text.parse_math"] = False
import matplotlib.pyplot as plt  # noqa: E402  (the backend is chosen first)

STYLE = """
body { font-family: sans-serif; margin: 2em; color: #222; max-width: 80em; }
@media (max-width: 600px) { body { margin: 0.6em; } }
.scroll { overflow-x: auto; max-width: 100%; }
h1 { font-size: 1.6em; } h2 { font-size: 1.3em; margin-top: 2em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.8em 0; font-size: 0.9em; }
th, td { padding: 0.2em 0.6em; border: 1px solid #ddd; text-align: right; }
th { white-space: nowrap; }
th { background: #f2f2f2; } td.text, th.text { text-align: left; }
tr.differs td { background: #fff3c4; }
.origin { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
.origin > div { max-width: 100%; }
td.verdict-differ, td.verdict-frames { background: #fde2e2; } td.verdict-same { color: #555; }
.note { color: #8a4b00; font-weight: bold; }
.frames { display: flex; flex-wrap: wrap; gap: 1em; }
.frames figure { margin: 0; } .frames img { width: 240px; height: 180px; max-width: 100%; border: 1px solid #ccc; }
.pair { display: flex; flex-wrap: wrap; gap: 0.5em 1em; align-items: center; }
.pair figure { margin: 0; } .pair img { width: 320px; height: 240px; max-width: 100%; border: 1px solid #ccc; }
img.plot { max-width: 100%; }
code { font-size: 0.9em; word-break: break-all; }
"""

MACHINE = [("cpuModel", "CPU model"), ("architecture", "architecture"), ("cpuPath", "kernel path"),
           ("logicalCpus", "logical CPUs"), ("physicalCores", "physical cores"), ("cpuAffinity", "CPU affinity"),
           ("caches", "caches"), ("baseFrequencyKHz", "base frequency"), ("maxFrequencyKHz", "maximum frequency"),
           ("hypervisor", "hypervisor"), ("memoryBytes", "memory"), ("os", "OS"), ("kernel", "kernel")]
BUILD = [("version", "version"), ("sourceCommit", "source commit"), ("compiler", "compiler"), ("flags", "flags"),
         ("buildType", "build type")]
OPTIONS = [("frames", "frames per mode"), ("seconds", "seconds per mode"), ("path", "viewer path"),
           ("threads", "threads"), ("modes", "modes"), ("rounds", "rounds"), ("warmupRounds", "warm-up rounds"),
           ("split", "split"), ("scaling", "scaling"), ("rate", "rate: copies at once")]


def shown_text(value):
    """Text from the file as it may be shown: every control character (C0, DEL, C1), a lone surrogate and
    the backslash itself written out as \\x and the two hex digits of each of its bytes."""
    out = []
    for c in str(value):
        code = ord(c)
        if code < 0x20 or code == 0x7F or 0x80 <= code <= 0x9F or 0xD800 <= code <= 0xDFFF or c == "\\":
            out.append("".join("\\x%02x" % b for b in c.encode("utf-8", "surrogatepass")))
        else:
            out.append(c)
    return "".join(out)


def esc(value):
    return html.escape(shown_text(value), quote=True)


class Malformed(Exception):
    """A field of another type than kestrix-bench writes."""


def kind_of(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true or false"
    if isinstance(value, (int, float)):
        return "a number"
    if isinstance(value, str):
        return "a text"
    return "a list" if isinstance(value, list) else "an object"


KINDS = {"text": ("a text", lambda v: isinstance(v, str)),
         "number": ("a number", lambda v: isinstance(v, (int, float)) and not isinstance(v, bool)),
         "whole": ("a whole number", lambda v: isinstance(v, int) and not isinstance(v, bool)),
         "flag": ("true or false", lambda v: isinstance(v, bool)),
         "pair": ("a list of two numbers", lambda v: isinstance(v, list) and len(v) == 2 and all(
             isinstance(x, (int, float)) and not isinstance(x, bool) for x in v)),
         "any": ("anything", lambda v: True)}


def check(value, schema, where):
    """Holds value to schema: a kind ("text", "number", ... with "?" where null may stand), a list [item]
    or an object {key: schema} (a key with "!" first is required); a list or an object may be null."""
    if isinstance(schema, str):
        optional = schema.endswith("?")
        name, test = KINDS[schema.rstrip("?")]
        if (value is None and optional) or (value is not None and test(value)):
            return
        raise Malformed("%s is %s, where %s%s is expected" % (where, kind_of(value), name,
                                                             " or null" if optional else ""))
    if value is None:
        return
    if isinstance(schema, list):
        if not isinstance(value, list):
            raise Malformed("%s is %s, where a list is expected" % (where, kind_of(value)))
        for i, item in enumerate(value):
            check(item, schema[0], "%s[%d]" % (where, i))
        return
    if not isinstance(value, dict):
        raise Malformed("%s is %s, where an object is expected" % (where, kind_of(value)))
    for key, inner in schema.items():
        name = key.lstrip("!")
        if key.startswith("!") and name not in value:
            raise Malformed("%s has no %s" % (where, name))
        check(value.get(name), inner, "%s.%s" % (where, name) if where else name)


SPREAD = {"mean": "number?", "minimum": "number?", "maximum": "number?", "standardDeviation": "number?",
          "rounds": "any", "ci95": "pair?"}
ORIGIN = {"machine": {"caches": [{"level": "any", "type": "text?", "bytes": "whole?"}]}, "build": {},
          "options": {"threads": ["whole"]}}
SCALING = [{"!mode": "whole", "threads": "whole?", "!triangles": "number", "!microsecondsPerFrame": "number"}]
RESULT = dict(ORIGIN, **{
    "date": "text?", "commandLine": ["text"], "scaling": SCALING,
    "emptyFrame": {"microseconds": "number?", "memsetMicroseconds": "number?"},
    "meshes": [{"!path": "text", "name": "text?", "failure": "text?", "pictures": "text?", "results": [{
        "!mode": "whole", "!threads": "whole", "failure": "text?", "trianglesPerSecond": "number?",
        "statistics": {"trianglesPerSecond": SPREAD}, "speedup": "number?", "framesPerSecond": "number?",
        "microsecondsPerFrame": "number?", "visiblePerFrame": "number?", "transformShare": "number?",
        "sortShare": "number?", "rasterShare": "number?", "frameSha256": "text?"}]}]})
COMPARISON = {
    "!results": [dict(ORIGIN, **{"!name": "text", "!file": "text", "label": "text?", "date": "text?"})],
    "differences": [{"!field": "text"}],
    "scaling": [SCALING],
    "meshes": [{"!name": "text", "!paths": ["text?"], "sameFile": ["flag?"], "pictures": ["text?"],
                "!rows": [{"!mode": "whole", "!threads": "whole",
                           "!cells": [{"missing": "flag?", "failure": "text?", "rate": "number?", "ci95": "pair?"}],
                           "!ratios": [{"ratio": "number?", "interval": "pair?", "verdict": "text?",
                                        "sameFrames": "flag?"}]}]}]}


def shown(key, value):
    """A field's value as a person reads it."""
    if value is None:
        return "-"
    if key == "memoryBytes" and isinstance(value, (int, float)):
        return "%.1f GiB" % (value / 2 ** 30)
    if key.endswith("FrequencyKHz") and isinstance(value, (int, float)):
        return "%.2f GHz" % (value / 1e6)
    if key == "caches" and isinstance(value, list):
        return ", ".join("L%s %s %s KiB" % (c.get("level"), (c.get("type") or "").lower(),
                                             "-" if c.get("bytes") is None else c["bytes"] // 1024)
                         for c in value if isinstance(c, dict))
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, list):
        return ", ".join(str(v) for v in value)
    return str(value)


def number(value, digits=0):
    if value is None:
        return "-"
    return "{:,.{}f}".format(value, digits)


def percent(value):
    return "-" if value is None else "%.1f" % (100 * value)


def safe(name):
    return re.sub(r"[^A-Za-z0-9._-]", "_", name) or "mesh"


def mesh_name(mesh):
    if mesh.get("name"):
        return mesh["name"]
    base = os.path.basename(mesh["path"])
    return base[:-4] if base.endswith(".asc") else base


def page(title, body):
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>%s</title>\n"
            "<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (esc(title), STYLE, "\n".join(body)))


def fields_table(caption, labels, *sides):
    """A table of named fields, one column per side; rows whose sides differ are marked."""
    rows = ["<table><tr><th class=\"text\">%s</th>%s</tr>" % (esc(caption), "".join(
        "<th class=\"text\">%s</th>" % esc(name) for name, _ in sides) if len(sides) > 1 else "<th></th>")]
    for key, label in labels:
        values = [fields.get(key) if isinstance(fields, dict) else None for _, fields in sides]
        differs = len(sides) > 1 and any(v != values[0] for v in values)
        rows.append("<tr%s><td class=\"text\">%s</td>%s</tr>" % (
            " class=\"differs\"" if differs else "", esc(label),
            "".join("<td class=\"text\">%s</td>" % esc(shown(key, v)) for v in values)))
    rows.append("</table>")
    return "<div class=\"scroll\">%s</div>" % "\n".join(rows)


def scrolling(rows):
    """A table that scrolls sideways on a narrow screen instead of widening the page."""
    return "<div class=\"scroll\">%s</div>" % "\n".join(rows)


def interval_of(r):
    """The 95 % interval of a result's triangles per second, or None."""
    spread = ((r.get("statistics") or {}).get("trianglesPerSecond") or {})
    ci = spread.get("ci95")
    return ci if isinstance(ci, list) and len(ci) == 2 else None


def save(figure, out, name):
    figure.tight_layout()
    figure.savefig(os.path.join(out, name), dpi=100)
    plt.close(figure)
    return name


def speed_plot(out, name, title, series, modes):
    """Bars of triangles per second by mode, one bar per series (label, {mode: rate}, {mode: [low, high]}),
    the 95 % interval of each rate as an error bar where the result has one."""
    figure, axes = plt.subplots(figsize=(8, 3.4))
    width = 0.8 / max(1, len(series))
    for i, (label, rates, intervals) in enumerate(series):
        xs = [m + (i - (len(series) - 1) / 2) * width for m in modes]
        heights = [rates.get(m, 0) / 1e6 for m in modes]
        low = [max(0.0, h - intervals[m][0] / 1e6) if m in intervals else 0 for h, m in zip(heights, modes)]
        high = [max(0.0, intervals[m][1] / 1e6 - h) if m in intervals else 0 for h, m in zip(heights, modes)]
        axes.bar(xs, heights, width, label=shown_text(label), yerr=[low, high], capsize=2,
                 error_kw={"elinewidth": 0.8})
    axes.set_xticks(modes)
    axes.set_xticklabels(["mode %d" % m for m in modes])
    axes.set_ylabel("million triangles / s")
    axes.set_title(shown_text(title))
    axes.grid(axis="y", alpha=0.3)
    if len(series) > 1:
        axes.legend(fontsize="small")
    return save(figure, out, name)


def scaling_plot(out, name, runs):
    """Time per frame against triangles, log-log, a line per mode and thread count of each run (label, points, style)."""
    figure, axes = plt.subplots(figsize=(8, 4.5))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for label, points, style in runs:
        lines = {}
        for p in points:
            lines.setdefault((p["mode"], p.get("threads", 1)), []).append(p)
        for (mode, threads), line in sorted(lines.items()):
            line.sort(key=lambda p: p["triangles"])
            text = "mode %d" % mode + (", %d threads" % threads if threads != 1 else "") + (" " + label if label else "")
            axes.plot([p["triangles"] for p in line], [p["microsecondsPerFrame"] for p in line], style, marker="o",
                      color=colours[mode % len(colours)], label=shown_text(text))
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("triangles")
    axes.set_ylabel("microseconds per frame")
    axes.set_title("time per frame against triangles")
    axes.grid(which="both", alpha=0.3)
    axes.legend(fontsize="x-small", ncol=2)
    return save(figure, out, name)


def url(path):
    """A path beside the page as a relative URL: a mesh's name may hold # or %."""
    return esc(urllib.parse.quote(path))


def frame_figure(src, caption):
    return "<figure><img src=\"%s\" alt=\"%s\" width=\"640\" height=\"480\"><figcaption>%s</figcaption></figure>" % (
        url(src), esc(caption), esc(caption))


def result_page(result, out):
    options = result.get("options") or {}
    body = ["<h1>kestrix-bench result</h1>",
            "<p>%s &middot; <code>%s</code></p>" % (esc(result.get("date", "")),
                                                    esc(" ".join(result.get("commandLine") or [])))]
    body.append("<div class=\"origin\">%s%s%s</div>" % (
        fields_table("machine", MACHINE, ("", result.get("machine") or {})),
        fields_table("build", BUILD, ("", result.get("build") or {})),
        fields_table("options", OPTIONS, ("", options))))
    several = len(options.get("threads") or [1]) > 1
    for index, mesh in enumerate(result.get("meshes", [])):
        name = mesh_name(mesh)
        body.append("<h2>%s</h2>" % esc(name))
        body.append("<p><code>%s</code> &middot; %s triangles, %s vertices &middot; sha256 <code>%s</code></p>" % (
            esc(mesh["path"]), esc(shown("", mesh.get("triangles"))), esc(shown("", mesh.get("vertices"))),
            esc(shown("", mesh.get("sha256")))))
        if mesh.get("failure"):
            body.append("<p class=\"note\">not loaded: %s</p>" % esc(mesh["failure"]))
            continue
        results = mesh.get("results") or []
        rows = ["<table><tr><th>mode</th><th>threads</th><th>drawn on</th><th>frames</th><th>triangles/s</th>"
                "<th>95 % interval</th><th>mean</th><th>min</th><th>max</th><th>sd %</th><th>rounds</th>"
                "<th>speed-up</th><th>frames/s</th><th>&micro;s/frame</th><th>visible</th><th>transform %</th>"
                "<th>sort %</th><th>raster %</th><th class=\"text\">frame sha256</th></tr>"]
        for r in results:
            if r.get("failure"):
                rows.append("<tr><td>%d</td><td>%d</td><td class=\"text note\" colspan=\"17\">stopped: %s</td></tr>" % (
                    r["mode"], r["threads"], esc(r["failure"])))
                continue
            spread = (r.get("statistics") or {}).get("trianglesPerSecond") or {}
            ci = interval_of(r)
            mean = spread.get("mean")
            rows.append("<tr>%s<td class=\"text\"><code>%s</code></td></tr>" % ("".join("<td>%s</td>" % esc(c) for c in (
                r["mode"], r["threads"], shown("", r.get("threadsDrawing")), r.get("frames"),
                number(r.get("trianglesPerSecond")),
                "%s \u2013 %s" % (number(ci[0]), number(ci[1])) if ci else "-", number(mean),
                number(spread.get("minimum")), number(spread.get("maximum")),
                "%.1f" % (100 * spread["standardDeviation"] / mean) if mean and "standardDeviation" in spread else "-",
                shown("", spread.get("rounds")), number(r.get("speedup"), 2), number(r.get("framesPerSecond"), 1),
                number(r.get("microsecondsPerFrame"), 1), number(r.get("visiblePerFrame"), 1),
                percent(r.get("transformShare")), percent(r.get("sortShare")), percent(r.get("rasterShare")))),
                esc((r.get("frameSha256") or "-")[:16])))
        rows.append("</table>")
        body.append(scrolling(rows))
        rates = mesh.get("rates") or []
        if rates:
            body.append("<h3>rate: copies drawing at once, each on one thread</h3>")
            body.append(scrolling(rate_rows(rates)))
        measured = [r for r in results if not r.get("failure")]
        if measured:
            counts = sorted({r["threads"] for r in measured})
            series = [("%d thread%s" % (t, "" if t == 1 else "s"),
                       {r["mode"]: r["trianglesPerSecond"] or 0 for r in measured if r["threads"] == t},
                       {r["mode"]: interval_of(r) for r in measured if r["threads"] == t and interval_of(r)})
                      for t in counts]
            title = "triangles per second by mode" + (" and thread count" if several else "") + ": " + name
            plot = speed_plot(out, "speed-%d-%s.png" % (index + 1, safe(name)), title, series,
                              sorted({r["mode"] for r in measured}))
            body.append("<p><img class=\"plot\" src=\"%s\" alt=\"%s\"></p>" % (esc(plot), esc(title)))
        frames = []
        for mode in sorted({r["mode"] for r in results}):
            src = "frames/%s-mode%d.png" % (mesh.get("pictures") or name, mode)
            if os.path.isfile(os.path.join(out, src)):
                frames.append(frame_figure(src, "mode %d" % mode))
        if frames:
            body.append("<h3>last frames</h3><div class=\"frames\">%s</div>" % "".join(frames))
    if result.get("scaling"):
        plot = scaling_plot(out, "scaling.png", [("", result["scaling"], "-")])
        body.append("<h2>scaling</h2><p><img class=\"plot\" src=\"%s\" alt=\"time per frame against triangles\"></p>"
                    % esc(plot))
    empty = result.get("emptyFrame")
    if empty:
        body.append("<p>empty frame (camera, light, clear): %.2f &micro;s; memset of the frame: %.2f &micro;s</p>" % (
            empty.get("microseconds", 0), empty.get("memsetMicroseconds", 0)))
    return page("kestrix-bench: " + str(result.get("date", "")), body)


def rate_rows(rates):
    """The rows of a mesh's rate: the copies' triangles per second added up, beside one copy alone."""
    rows = ["<table><tr><th>mode</th><th>copies</th><th>triangles/s</th><th>one copy alone</th><th>ratio</th>"
            "<th>95 % interval</th><th>slowest copy</th><th>fastest copy</th><th>MB per copy</th><th>load</th>"
            "<th class=\"text\">frames</th></tr>"]
    for r in rates:
        if r.get("failure"):
            rows.append("<tr><td>%s</td><td>%s</td><td class=\"text note\" colspan=\"9\">stopped: %s</td></tr>" % (
                esc(r.get("mode")), esc(r.get("copies")), esc(r["failure"])))
            continue
        one = r.get("oneCopyTrianglesPerSecond")
        each = [c for c in r.get("copyTrianglesPerSecond") or [] if isinstance(c, (int, float))]
        ci = interval_of(r)
        copies = r.get("copies") or 0
        together = r.get("startedTogether") and r.get("stoppedTogether")
        rows.append("<tr>%s<td class=\"text\">%s</td></tr>" % ("".join("<td>%s</td>" % esc(c) for c in (
            r.get("mode"), copies, number(r.get("trianglesPerSecond")), number(one), number(r.get("ratio"), 2),
            "%s \u2013 %s" % (number(ci[0]), number(ci[1])) if ci else "-",
            number(min(each) / one, 2) if each and one else "-", number(max(each) / one, 2) if each and one else "-",
            number((r.get("privateBytes") or 0) / 1e6 / copies, 1) if copies else "-", number(r.get("loadAverage"), 2))),
            esc(("the one-thread frames" if r.get("sameFrames") else "OTHER FRAMES") +
                ("" if together else ", not started and stopped together"))))
    rows.append("</table>")
    return rows


def copy_frame(source_file, stem, mode, out, folder):
    """The frame that kestrix-bench --report wrote beside a compared result, copied into the page's folder."""
    src = os.path.join(os.path.dirname(os.path.abspath(source_file)), "frames", "%s-mode%d.png" % (stem, mode))
    if not os.path.isfile(src):
        return None
    target = os.path.join(out, folder, os.path.basename(src))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if not (os.path.exists(target) and os.path.samefile(src, target)):
        shutil.copyfile(src, target)
    return folder + "/" + os.path.basename(src)


VERDICT_CLASS = {"faster": "verdict-differ", "slower": "verdict-differ", "no clear difference": "verdict-same",
                 "frames differ": "verdict-frames"}


def comparison_page(comparison, out):
    results = comparison["results"]
    names = [r["name"] for r in results]
    base = names[0]
    body = ["<h1>kestrix-bench comparison</h1>",
            "<p>%s &middot; ratios are each result &divide; %s, with the 95 %% interval of the Hodges&ndash;Lehmann "
            "estimate over the rounds</p>" % (" &middot; ".join(
                "%s: <code>%s</code>%s (%s)" % (esc(r["name"]), esc(r["file"]),
                                                " &ldquo;%s&rdquo;" % esc(r["label"]) if r.get("label") else "",
                                                esc(r.get("date") or "-")) for r in results), esc(base))]
    sides = lambda group: [(r["name"], r.get(group) or {}) for r in results]  # noqa: E731
    body.append("<div class=\"origin\">%s%s%s</div>" % (fields_table("machine", MACHINE, *sides("machine")),
                                                       fields_table("build", BUILD, *sides("build")),
                                                       fields_table("options", OPTIONS, *sides("options"))))
    together = " and ".join([", ".join(names[:-1]), names[-1]]) if len(names) > 1 else base
    if comparison.get("differences"):
        body.append("<p>%s differ in: %s</p>" % (esc(together), esc(", ".join(d["field"] for d in comparison["differences"]))))
    else:
        body.append("<p>%s come from the same machine, build and options.</p>" % esc(together))
    for index, mesh in enumerate(comparison.get("meshes", [])):
        name = mesh["name"]
        body.append("<h2>%s</h2>" % esc(name))
        body.append("<p>%s &middot; %s triangles</p>" % (" &middot; ".join(
            "%s: %s" % (esc(n), "<code>%s</code>" % esc(p) if p else "missing") for n, p in zip(names, mesh["paths"])),
            esc(shown("", mesh.get("triangles")))))
        for i in range(1, len(names)):
            if mesh["paths"][i] and mesh["paths"][0] and not mesh["sameFile"][i]:
                body.append("<p class=\"note\">The mesh files differ (sha256 %s in %s, %s in %s): the ratios of %s "
                            "for this mesh are meaningless and left out.</p>" % (
                                esc(shown("", mesh["sha256"][0])), esc(base), esc(shown("", mesh["sha256"][i])),
                                esc(names[i]), esc(names[i])))
        head = "<tr><th>mode</th><th>threads</th><th>%s triangles/s</th>" % esc(base) + "".join(
            "<th>%s triangles/s</th><th>%s &divide; %s</th><th>95 %%</th><th class=\"text\">%s: verdict</th>" % (
                esc(n), esc(n), esc(base), esc(n)) for n in names[1:]) + "</tr>"
        rows = ["<table>" + head]
        for r in mesh["rows"]:
            count = "rate %s" % r["copies"] if r.get("copies") is not None else r["threads"]
            cells = ["<td>%s</td><td>%s</td>" % (esc(r["mode"]), esc(count))]
            for i, cell in enumerate(r["cells"]):
                text = "missing" if cell.get("missing") else "stopped: " + cell["failure"] if cell.get("failure") \
                    else number(cell.get("rate"))
                cells.append("<td>%s</td>" % esc(text))
                if i == 0:
                    continue
                ratio = r["ratios"][i]
                interval = ratio.get("interval")
                verdict = ratio.get("verdict", "")
                if verdict == "frames differ":
                    verdict = "frames differ: not like-for-like"
                elif ratio.get("sameFrames") is True:
                    verdict += ", same frames"
                cells.append("<td>%s</td><td>%s</td><td class=\"text %s\">%s</td>" % (
                    "-" if ratio.get("ratio") is None else "%.2f\u00d7" % ratio["ratio"],
                    "%.2f\u2013%.2f" % tuple(interval) if interval else "-",
                    VERDICT_CLASS.get(ratio.get("verdict"), ""), esc(verdict)))
            rows.append("<tr>%s</tr>" % "".join(cells))
        rows.append("</table>")
        body.append(scrolling(rows))
        measured = [r for r in mesh["rows"] if r.get("copies") is None and
                    any(c.get("rate") and not c.get("failure") for c in r["cells"])]
        if measured:
            counts = sorted({r["threads"] for r in measured})
            series = []
            for i, n in enumerate(names):
                for t in counts:
                    label = n + ("" if counts == [1] else ", %d thread%s" % (t, "" if t == 1 else "s"))
                    series.append((label, {r["mode"]: r["cells"][i].get("rate") or 0 for r in measured
                                           if r["threads"] == t and not r["cells"][i].get("failure")},
                                   {r["mode"]: r["cells"][i]["ci95"] for r in measured
                                    if r["threads"] == t and isinstance(r["cells"][i].get("ci95"), list)}))
            title = "triangles per second by mode, %s: %s" % (together, name)
            plot = speed_plot(out, "speed-%d-%s.png" % (index + 1, safe(name)), title, series,
                              sorted({r["mode"] for r in measured}))
            body.append("<p><img class=\"plot\" src=\"%s\" alt=\"%s\"></p>" % (esc(plot), esc(title)))
        pictures = mesh.get("pictures") or [name] * len(names)
        shots = []
        for mode in sorted({r["mode"] for r in mesh["rows"]}):
            for i, n in enumerate(names):
                if not mesh["paths"][i]:
                    continue
                frame = copy_frame(results[i]["file"], pictures[i] or name, mode, out, "frames-" + n.lower())
                if frame:
                    shots.append("<figure><img src=\"%s\" alt=\"mode %d in %s\" width=\"640\" height=\"480\">"
                                 "<figcaption>mode %d, %s</figcaption></figure>" % (url(frame), mode, esc(n), mode, esc(n)))
        if shots:
            body.append("<div class=\"pair\">%s</div>" % "".join(shots))
    scaling = comparison.get("scaling") or []
    styles = ["-", "--", ":", "-."]
    runs = [(n, s, styles[i % len(styles)]) for i, (n, s) in enumerate(zip(names, scaling)) if s]
    if runs:
        plot = scaling_plot(out, "scaling.png", runs)
        body.append("<h2>scaling</h2><p><img class=\"plot\" src=\"%s\" alt=\"time per frame against triangles, "
                    "%s\"></p>" % (esc(plot), esc(", ".join("%s %s" % (n, {"-": "solid", "--": "dashed", ":": "dotted",
                                                                          "-.": "dash-dotted"}[st]) for n, _, st in runs))))
    return page("kestrix-bench: " + together, body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="the folder of the page")
    parser.add_argument("input", help="a result of kestrix-bench --json, or a comparison that --compare wrote")
    args = parser.parse_args()
    name = shown_text(args.input)
    try:
        with open(args.input, encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError) as e:
        sys.exit("bench_report: cannot read %s: %s" % (name, shown_text(e)))
    comparison = isinstance(document, dict) and "comparison" in document
    try:
        check(document, COMPARISON if comparison else RESULT, "")
    except Malformed as e:
        sys.exit("bench_report: %s is not %s as kestrix-bench writes it: %s" % (
            name, "a comparison" if comparison else "a result", shown_text(e)))
    os.makedirs(args.out, exist_ok=True)
    try:
        text = comparison_page(document, args.out) if comparison else result_page(document, args.out)
    except (KeyError, IndexError, TypeError, ValueError, AttributeError) as e:
        # What the fields' types allow but the page cannot take, such as lists of other lengths.
        sys.exit("bench_report: cannot make the page of %s: %s" % (name, shown_text(e)))
    index = os.path.join(args.out, "index.html")
    with open(index + ".partial", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(index + ".partial", index)


if __name__ == "__main__":
    main()
