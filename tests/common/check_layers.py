#!/usr/bin/env python3
"""Fails on an include that crosses a forbidden arrow between the layers.

The arrows are those of the build: layers.json (written when the build is configured) gives
each layer target its folder, its sources and the layer targets it links directly. A source
may include headers of its own layer and of the layers its target links, and the public
header (include/); an include of any other layer's header is reported as file:line. Tests,
fuzz targets, benchmarks and examples are not layers and are not checked.

    check_layers.py <build>/layers.json

(source_dir in the file is absolute, or relative to the file's folder.)
"""
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        config = json.load(f)
    root = os.path.join(os.path.dirname(os.path.abspath(argv[1])), config["source_dir"])
    layers = config["layers"]
    by_source = {}
    by_folder = {}  # folder -> layers built from it, in the order the build named them
    for name, layer in layers.items():
        for source in layer["sources"]:
            by_source[source] = name
        by_folder.setdefault(layer["folder"], []).append(name)

    def owner(path):
        """The layer a file of the tree belongs to, or None outside every layer folder."""
        if path in by_source:
            return by_source[path]
        stem, _ = os.path.splitext(path)
        for ext in (".cpp", ".c"):
            if stem + ext in by_source:
                return by_source[stem + ext]
        folder = os.path.dirname(path)
        while folder:
            if folder in by_folder:
                return by_folder[folder][0]
            folder = os.path.dirname(folder)
        return None

    files = set()
    for folder in by_folder:
        for dirpath, _, filenames in os.walk(os.path.join(root, folder)):
            for name in filenames:
                if name.endswith((".c", ".cpp", ".h", ".hpp")):
                    files.add(os.path.relpath(os.path.join(dirpath, name), root))

    crossings = []
    for path in sorted(files):
        here = owner(path)
        allowed = {here, *layers[here]["links"]}
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # not an include, the public header, or a neighbour
                target = m.group(1)
                if target.startswith("tests/"):
                    crossings.append(f"{path}:{number}: includes {target}: test code in {here}")
                    continue
                there = owner(target)
                if there is not None and there not in allowed:
                    crossings.append(f"{path}:{number}: includes {target}: {here} "
                                     f"({layers[here]['folder']}/) may not use {there} "
                                     f"({layers[there]['folder']}/)")
    for c in crossings:
        print(c)
    if not files:
        print("no source checked: is layers.json from this tree?")
        return 1
    print(f"{len(files)} files checked, {len(crossings)} forbidden includes")
    return 1 if crossings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
