#!/usr/bin/env python3
"""Where a build tree's compile time goes, from its clang -ftime-trace
reports (a tree configured with -DQUORVEL_TIME_TRACE=ON): the front end
(parsing and instantiating) against the back end (optimising and code
generation), the headers and templates that cost most, and the functions
whose optimisation costs most across units.

A header's cost is the time spent parsing it, with what it includes, summed
over every unit that parsed it; a template's is the time spent instantiating
it (an instantiation inside one of the same name counted once), summed the
same way; a function's is the time the optimiser spent on it, summed over
every unit that compiled a copy of it."""
import collections
import json
import pathlib
import re
import shutil
import subprocess
import sys

tree = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/test")
top = int(sys.argv[2]) if len(sys.argv) > 2 else 10
phases = collections.Counter()
headers = collections.Counter()
header_units = collections.Counter()
templates = collections.Counter()
functions = collections.Counter()
function_units = collections.Counter()
units = 0
PHASES = {"Total Frontend": "front end", "Total Optimizer": "optimiser", "Total CodeGenPasses": "code generation"}
for report in tree.rglob("*.json"):
    if not report.name.endswith((".cpp.json", ".cxx.json")):
        continue
    try:
        events = json.loads(report.read_text()).get("traceEvents", [])
    except (ValueError, OSError):
        continue
    units += 1
    seen = set()
    seen_functions = set()
    open_until = {}  # template name -> end of the outermost instantiation of it
    for e in sorted((e for e in events if e.get("ph") == "X"), key=lambda e: (e["ts"], -e["dur"])):
        name, detail = e["name"], e.get("args", {}).get("detail", "")
        if name in PHASES:
            phases[PHASES[name]] += e["dur"]
        elif name == "Source" and not detail.endswith(".cpp"):
            headers[detail] += e["dur"]
            if detail not in seen:
                seen.add(detail)
                header_units[detail] += 1
        elif name in ("InstantiateClass", "InstantiateFunction"):
            template = detail.split("<", 1)[0]
            if e["ts"] >= open_until.get(template, -1):
                templates[template] += e["dur"]
                open_until[template] = e["ts"] + e["dur"]
        elif name == "OptFunction":
            functions[detail] += e["dur"]
            if detail not in seen_functions:
                seen_functions.add(detail)
                function_units[detail] += 1

if not units:
    sys.exit(f"no -ftime-trace reports in {tree}: configure it with -DQUORVEL_TIME_TRACE=ON")


def demangled(names):
    tool = shutil.which("llvm-cxxfilt-16") or shutil.which("llvm-cxxfilt") or shutil.which("c++filt")
    if not tool:
        return {n: n for n in names}
    out = subprocess.run([tool], input="\n".join(names), capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def without_arguments(name):
    """A function's name without template arguments and parameters, so that
    the copies of one template for several types count as one."""
    out, depth, i = [], 0, 0
    while i < len(name):
        m = re.match(r"operator(<<=|>>=|<=>|<<|>>|<=|>=|->\*|->|\(\)|<|>)", name[i:])
        if m and depth == 0:
            out.append(m.group(0))
            i += len(m.group(0))
            continue
        c = name[i]
        if c in "<(":
            depth += 1
        elif c in ">)" and depth:
            depth -= 1
        elif depth == 0:
            out.append(c)
        i += 1
    return re.sub(r"\s+", " ", "".join(out)).strip()


grouped = collections.Counter()
grouped_units = collections.Counter()
names = demangled(list(functions))
for mangled, us in functions.items():
    key = without_arguments(names[mangled])
    grouped[key] += us
    grouped_units[key] += function_units[mangled]

total = sum(phases.values())
print(f"phases over {units} units: " + ", ".join(
    f"{p} {us / 1e6:.0f} s ({100 * us / total:.0f}%)" for p, us in phases.most_common()))
print("headers that cost most, parsing included:")
for h, us in headers.most_common(top):
    print(f"  {us / 1e6:8.1f} s  {header_units[h]:4d} units  {h}")
print("templates that cost most to instantiate:")
for t, us in templates.most_common(top):
    print(f"  {us / 1e6:8.1f} s  {t[:110]}")
print("functions that cost most to optimise (copies in several units summed):")
for f, us in grouped.most_common(top):
    print(f"  {us / 1e6:8.1f} s  {grouped_units[f]:4d} copies  {f[:110]}")
