#!/usr/bin/env python3
"""Prints the benchmark results of scripts/bench as one table."""
import json
import re
import sys

RATE = 48000.0
runs = []
for path in sys.argv[1:]:
    with open(path) as f:
        runs += [b for b in json.load(f).get("benchmarks", []) if b.get("run_type") == "iteration"]


def args(name):
    return dict(re.findall(r"(\w+):(-?\d+)", name))


def xrt(b):
    if "x_realtime" in b:
        return b["x_realtime"]
    return b.get("items_per_second", 0.0) / RATE


def us(b):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def by_prefix(prefix):
    return [b for b in runs if b["name"].split("/")[0] == prefix]


def block_table(title, rows, key):
    """rows: list of (label, {block: value})"""
    if not rows:
        return
    print(f"\n{title}")
    print(f"| {key} | block 64 | block 128 | block 256 |")
    print("|---|---:|---:|---:|")
    for label, cells in rows:
        print("| " + label + " | " + " | ".join(f"{cells[b]:.0f}" if b in cells else "-" for b in (64, 128, 256)) + " |")


def grouped(prefix, key_arg, label):
    table = {}
    order = []
    for b in by_prefix(prefix):
        a = args(b["name"])
        k = a.get(key_arg, "")
        name = label(b, k)
        if name not in table:
            table[name] = {}
            order.append(name)
        table[name][int(a.get("block", 128))] = xrt(b)
    return [(n, table[n]) for n in order]


print("# x real-time (audio seconds per CPU second), 48 kHz, one core")
block_table("Module kinds alone", grouped("BM_ModuleKind", "kind", lambda b, k: f"{k} {b.get('label', '')}"), "kind")
drive = [(b.get("label", b["name"]), {128: xrt(b)}) for b in by_prefix("BM_DriveModule")]
block_table("Amp models and drive circuits", drive, "module")
block_table("Master section and output guard (empty chain)",
            grouped("BM_MasterSection", "mode", lambda b, k: b.get("label", k)), "guard")
block_table("Default rig", grouped("BM_DefaultRig", "block", lambda b, k: "default rig"), "rig")
block_table("Factory rigs", grouped("BM_FactoryRig", "rig", lambda b, k: b.get("label", k)), "rig")
conv = {}
for b in by_prefix("BM_Convolver"):
    a = args(b["name"])
    conv.setdefault(f"{a['taps']} taps", {})[int(a["block"])] = xrt(b)
block_table("Convolver", list(conv.items()), "response")

print("\n# times")
print("| what | us |")
print("|---|---:|")
for prefix, label in [("BM_PreparedFftRealForward", "prepared FFT real forward, n={n}"),
                      ("BM_HannMagnitudes16384", "tuner: 16384-point Hann magnitudes"),
                      ("BM_EstimateTunerReading", "tuner: one reading")]:
    for b in by_prefix(prefix):
        print(f"| {label.format(**args(b['name']))} | {us(b):.2f} |")
