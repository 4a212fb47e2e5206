#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The include graph between the folders of src/: which folder's files include which other
folder's headers. Prints the graph (one line per folder, or Graphviz with --dot) and exits
with 1 when the folders include each other in a cycle. With --apart=A,B,... it also exits
with 1 when one of those folders (with its subfolders) includes another of them.

    scripts/include-graph.py [--dot] [--apart=A,B,...] [SRC_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path, src):
    return os.path.relpath(os.path.dirname(path), src)


def graph(src):
    folders = set()
    edges = {}
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            here = folder_of(path, src)
            folders.add(here)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    there = os.path.dirname(m.group(1))
                    if there != here and os.path.isdir(os.path.join(src, there)):
                        edges.setdefault(here, set()).add(there)
    return folders, edges


def find_cycle(folders, edges):
    state = {}  # 1 on the path, 2 done
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(edges.get(n, ())):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                cycle = visit(m)
                if cycle:
                    return cycle
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(folders):
        if n not in state:
            cycle = visit(n)
            if cycle:
                return cycle
    return None


def crossings(edges, apart):
    """Includes from one of the `apart` folders into another, as (from, to) pairs."""
    top = lambda folder: folder.split(os.sep)[0]
    out = []
    for n, targets in sorted(edges.items()):
        for m in sorted(targets):
            if top(n) in apart and top(m) in apart and top(n) != top(m):
                out.append((n, m))
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    apart = set()
    for a in sys.argv[1:]:
        if a.startswith("--apart="):
            apart = set(filter(None, a[len("--apart="):].split(",")))
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    folders, edges = graph(src)
    if "--dot" in sys.argv:
        print("digraph src {")
        for n in sorted(folders):
            for m in sorted(edges.get(n, ())):
                print(f'  "{n}" -> "{m}";')
        print("}")
    else:
        for n in sorted(folders):
            print(f"{n} -> {', '.join(sorted(edges.get(n, ()))) or '(nothing of ours)'}")
    cycle = find_cycle(folders, edges)
    if cycle:
        print("cycle: " + " -> ".join(cycle), file=sys.stderr)
        return 1
    crossed = crossings(edges, apart)
    for n, m in crossed:
        print(f"{n} includes {m}: these folders reach each other only through the session",
              file=sys.stderr)
    return 1 if crossed else 0


if __name__ == "__main__":
    sys.exit(main())
