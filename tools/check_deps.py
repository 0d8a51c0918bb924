#!/usr/bin/env python3
"""check_deps.py [REPO]: every #include "..." in the layered folders is one their DEPS allows.

A folder with a DEPS file lists, one or more a line, the folders (ending in "/") whose headers its
sources may include; it may always include its own. A source belongs to the nearest folder above
it that has a DEPS file. Every folder of src/ needs one; tests/, bench/, demo/ and tools/ are
free. A line "internal: NAME ..." lists headers of the folder that no other layered folder may
include. The allowed dependencies must also point one way. Exits 1 on any violation.
"""

import pathlib
import re
import sys

LAYERED = ["framework", "config", "shared-signin", "src"]
SOURCES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_deps(path, internal):
    allowed = []
    folder = path.parent
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0]
        if line.strip().startswith("internal:"):
            internal.update((folder / name).as_posix() for name in line.split(":", 1)[1].split())
            continue
        for entry in line.split():
            if not entry.endswith("/"):
                raise SystemExit(f"{path}: '{entry}' is not a folder (end it with '/')")
            allowed.append(entry)
    return allowed


def main():
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []

    rules = {}  # folder ("src/downloads/") -> allowed folders
    internal = set()  # absolute paths of headers private to their folder
    for top in LAYERED:
        for deps in sorted((repo / top).rglob("DEPS")):
            folder = deps.parent.relative_to(repo).as_posix() + "/"
            rules[folder] = read_deps(deps, internal)
    for folder in sorted(p for p in (repo / "src").iterdir() if p.is_dir()):
        name = folder.relative_to(repo).as_posix() + "/"
        if name not in rules:
            problems.append(f"{name}: no DEPS file (every folder of src/ says what it may include)")

    def owner(rel):
        parts = rel.split("/")[:-1]
        while parts:
            folder = "/".join(parts) + "/"
            if folder in rules:
                return folder
            parts.pop()
        return None

    for top in LAYERED:
        for path in sorted((repo / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            rel = path.relative_to(repo).as_posix()
            folder = owner(rel)
            if folder is None:
                problems.append(f"{rel}: no DEPS file in its folder or above it")
                continue
            allowed = [folder] + rules[folder]
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                beside = path.parent / target
                if beside.is_file() and not (repo / target).is_file():
                    target = beside.resolve().relative_to(repo).as_posix()
                if (repo / target).as_posix() in internal and not target.startswith(folder):
                    problems.append(f'{rel}:{number}: #include "{match.group(1)}" is not allowed: '
                                    "it is internal to its folder")
                elif not any(target.startswith(prefix) for prefix in allowed):
                    others = " ".join(d for d in rules[folder] if d != folder) or "nothing"
                    problems.append(
                        f'{rel}:{number}: #include "{match.group(1)}" is not allowed: '
                        f"{folder}DEPS allows {others} besides {folder} itself")

    # No two folders may depend on each other, directly or around a circle.
    def visit(folder, path):
        for dep in rules.get(folder, []):
            if dep == folder:
                continue
            if dep in path:
                cycle = path[path.index(dep):] + [dep]
                problems.append("DEPS point both ways: " + " -> ".join(cycle))
                continue
            visit(dep, path + [dep])

    for folder in sorted(rules):
        visit(folder, [folder])

    for problem in dict.fromkeys(problems):
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_deps: {len(set(problems))} problem(s)", file=sys.stderr)
        return 1
    print(f"check_deps: {len(rules)} folders, every include allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
