#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists public mutable data members and public std::function members of the classes in the
given headers (`class` bodies only: plain value structs are data by design). Exits non-zero
when any is found that is not allowed with --allow=Class::member,...

The check reads the text, not the language: a member is a line at the class's own brace
depth, in a public section, that ends in ';', declares no function and is neither a
reference, const, static, a type alias, a friend nor an enumerator."""
import argparse
import pathlib
import re
import sys

DECL = re.compile(r"^\s*(?P<type>[\w:<>,\s*&()]+?)\s+(?P<name>\w+)\s*(=[^;]*|\{[^;]*\})?;\s*(//.*)?$")
SKIP = re.compile(r"^\s*(static|using|friend|typedef|enum|const\b|constexpr|class\b|struct\b|template|return|virtual)")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def members(path):
    text = strip_comments(path.read_text(encoding="utf-8"))
    found = []
    # The stack holds, for each open brace, the class it opens (or None) and its access.
    stack = []
    pending = None  # a class head seen, waiting for its brace
    buf = ""
    for line in text.split("\n"):
        head = re.match(r"^\s*class\s+(\w+)(?:\s+final)?\s*(:[^{;]*)?(\{|$)", line)
        if head and not line.rstrip().endswith(";"):
            pending = head.group(1)
        for ch in line:
            if ch == "{":
                stack.append([pending, "private"] if pending else [None, None])
                pending = None
            elif ch == "}":
                if stack:
                    stack.pop()
        if not stack or stack[-1][0] is None:
            continue
        access = re.match(r"^\s*(public|private|protected)\s*:", line)
        if access:
            stack[-1][1] = access.group(1)
            continue
        # Only lines at the class's own depth (no brace opened on them and left open).
        if line.count("{") != line.count("}"):
            continue
        if stack[-1][1] != "public":
            continue
        stmt = line.strip()
        if not stmt.endswith(";") or SKIP.match(stmt):
            continue
        if stmt.count(")") > stmt.count("("):
            continue  # the last line of a declaration over several lines
        m = DECL.match(stmt)
        if not m:
            continue
        type_ = m.group("type")
        outer = type_  # the type without its template arguments
        while re.search(r"<[^<>]*>", outer):
            outer = re.sub(r"<[^<>]*>", "", outer)
        if "(" in outer:
            continue  # a function declaration
        if "&" in outer:
            continue  # a reference to a collaborator, fixed at construction
        found.append((stack[-1][0], m.group("name"), type_.strip(), path))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--allow", default="")
    ap.add_argument("headers", nargs="+")
    args = ap.parse_args()
    allowed = {a for a in args.allow.split(",") if a}
    bad = []
    for h in args.headers:
        for cls, name, type_, path in members(pathlib.Path(h)):
            if f"{cls}::{name}" not in allowed:
                bad.append(f"{path}: {cls}::{name} ({type_})")
    for b in bad:
        print("public mutable member:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
