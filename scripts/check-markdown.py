#!/usr/bin/env python3
"""Checks that the project's Markdown files read as they are meant to.

Every file: each code block is fenced with a one-word info string (a paragraph indented by
accident turns into a code block, a formatter joins the fence's first line to it), no paragraph
starts like a heading whose space was lost ("#Title"), every `json` block reads as JSON and
every `yaml` block as YAML. The top-level README.md also: line 1 is a level-1 heading and its
first block is `sh` with `make run` and `make test` each on a line of its own.

Usage: check-markdown.py [--readme FILE] [FILE...]
  (default: every Markdown file git knows of, README.md at the top as the README)
Needs cmark (CommonMark's reference parser) and python3-yaml.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import yaml

NS = "{http://commonmark.org/xml/1.0}"


def parse(text):
    """The document's tree as cmark reads it, with the source positions."""
    if shutil.which("cmark") is None:
        raise SystemExit("check-markdown: cmark is not installed (scripts/install-deps.sh)")
    xml = subprocess.run(["cmark", "-t", "xml", "--sourcepos"], input=text.encode("utf-8"),
                         capture_output=True, check=True).stdout
    return ET.fromstring(xml)


def first_line(node):
    return int(node.get("sourcepos", "0:0").split(":")[0])


def node_text(node):
    return "".join(part.text or "" for part in node.iter(NS + "text"))


def check_text(text, name, readme=False):
    """The problems found in `text` (file `name`), each as "name:line: reason"."""
    problems = []
    lines = text.split("\n")
    root = parse(text)

    def problem(line, reason):
        problems.append(f"{name}:{line}: {reason}")

    blocks = list(root.iter(NS + "code_block"))
    for block in blocks:
        line = first_line(block)
        opening = lines[line - 1].lstrip() if 0 < line <= len(lines) else ""
        info = block.get("info", "")
        if not opening.startswith(("```", "~~~")):
            problem(line, "an indented code block (text indented by mistake?); fence code "
                    "blocks with ``` and a language")
            continue
        if not re.fullmatch(r"[A-Za-z0-9_+-]+", info):
            problem(line, f"the fence's info string is not one word: {info!r}")
            continue
        body = block.text or ""
        if info == "json":
            try:
                json.loads(body)
            except ValueError as error:
                problem(line + 1 + getattr(error, "lineno", 1) - 1,
                        f"the json block does not read as JSON: {error}")
        elif info == "yaml":
            try:
                yaml.safe_load(body)
            except yaml.YAMLError as error:
                mark = getattr(error, "problem_mark", None)
                at = line + 1 + (mark.line if mark else 0)
                problem(at, f"the yaml block does not read as YAML: "
                        f"{getattr(error, 'problem', None) or error}")

    for paragraph in root.iter(NS + "paragraph"):
        if re.match(r"#+[^\s#]", node_text(paragraph)):
            problem(first_line(paragraph), "a paragraph starts with '#' and no space: a heading "
                    "that lost its space?")

    if readme:
        children = list(root)
        head = children[0] if children else None
        if head is None or head.tag != NS + "heading" or head.get("level") != "1" \
                or first_line(head) != 1:
            problem(1, "line 1 is not a level-1 heading ('# Title')")
        if not blocks:
            problem(1, "no code block: the first one gives `make run` and `make test`")
        else:
            first = blocks[0]
            commands = [l.split("#")[0].split() for l in (first.text or "").splitlines()]
            if first.get("info") != "sh":
                problem(first_line(first), "the first code block is not `sh`")
            for wanted in (["make", "run"], ["make", "test"]):
                if wanted not in commands:
                    problem(first_line(first), "the first code block does not hold "
                            f"`{' '.join(wanted)}` on a line of its own")
    return problems


def project_files(root):
    """The Markdown files git keeps; outside a git work tree, those of the source tree."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "*.md"], capture_output=True)
    if listed.returncode == 0:
        return [name for name in listed.stdout.decode("utf-8").split("\0") if name]
    found = []
    for folder, folders, names in os.walk(root):
        folders[:] = [f for f in folders if not f.startswith((".", "build"))]
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names
                  if n.endswith(".md")]
    return sorted(found)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    args = argv[1:]
    if args[:1] == ["--readme"] and len(args) >= 2:
        files = [(args[1], True)] + [(name, False) for name in args[2:]]
    elif args:
        files = [(name, False) for name in args]
    else:
        files = [(os.path.join(root, name), name == "README.md") for name in project_files(root)]
    problems = []
    for path, readme in files:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        shown = os.path.relpath(path, root) if path.startswith(root + os.sep) else path
        problems += check_text(text, shown, readme)
    for line in problems:
        print(line)
    print(f"check-markdown: {len(files)} file(s), {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
