#!/usr/bin/env python3
"""The headers and templates that cost most across a build tree's clang
-ftime-trace reports (a tree configured with -DQUORVEL_TIME_TRACE=ON).

A header's cost is the time spent parsing it, with what it includes, summed
over every unit that parsed it; a template's is the time spent instantiating
it, summed the same way."""
import collections
import json
import pathlib
import sys

tree = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/test")
top = int(sys.argv[2]) if len(sys.argv) > 2 else 10
headers = collections.Counter()
header_units = collections.Counter()
templates = collections.Counter()
units = 0
for report in tree.rglob("*.json"):
    if not report.name.endswith((".cpp.json", ".cxx.json")):
        continue
    try:
        events = json.loads(report.read_text()).get("traceEvents", [])
    except (ValueError, OSError):
        continue
    units += 1
    seen = set()
    for e in events:
        if e.get("ph") != "X":
            continue
        name, detail = e.get("name"), e.get("args", {}).get("detail", "")
        if name == "Source" and not detail.endswith(".cpp"):
            headers[detail] += e["dur"]
            if detail not in seen:
                seen.add(detail)
                header_units[detail] += 1
        elif name in ("InstantiateClass", "InstantiateFunction"):
            templates[detail.split("<", 1)[0]] += e["dur"]

if not units:
    sys.exit(f"no -ftime-trace reports in {tree}: configure it with -DQUORVEL_TIME_TRACE=ON")
print(f"headers that cost most, parsing included, over {units} units:")
for h, us in headers.most_common(top):
    print(f"  {us / 1e6:8.1f} s  {header_units[h]:4d} units  {h}")
print("templates that cost most to instantiate:")
for t, us in templates.most_common(top):
    print(f"  {us / 1e6:8.1f} s  {t[:110]}")
