#!/usr/bin/env python3
"""The Markdown check finds what a code formatter does to a README, and passes a sound one."""
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "check_markdown", os.path.join(HERE, "..", "..", "scripts", "check-markdown.py"))
check_markdown = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_markdown)

FENCE = "```"
SOUND = f"""# Title

{FENCE}sh
make run    # builds and starts
make test   # builds and tests
{FENCE}

Text with a `{{"inline": 1}}` span.

- a list item

  {FENCE}json
  {{"line": 3, "result": "done"}}
  {FENCE}

{FENCE}yaml
# a comment
sweep: {{start_Hz: 24000000000.0, points: 9}}
{FENCE}
"""

# (name, README or not, text, the reasons expected; none for a sound text)
CASES = [
    ("sound README", True, SOUND, []),
    ("sound other file", False, SOUND.replace("# Title\n", "Plain start\n"), []),
    ("heading lost its space", True, SOUND.replace("# Title", "#Title"),
     ["1: a paragraph starts with '#'", "1: line 1 is not a level-1 heading"]),
    ("a level-2 heading first", True, SOUND.replace("# Title", "## Title"),
     ["1: line 1 is not a level-1 heading"]),
    ("the fence swallowed its first line", True,
     SOUND.replace(f"{FENCE}sh\nmake run    # builds and starts\n",
                   f"{FENCE}sh make run #builds and starts\n"),
     ["3: the fence's info string is not one word", "the first code block is not `sh`",
      "does not hold `make run`"]),
    ("make test swallowed into a comment", True,
     SOUND.replace("starts\nmake test", "starts make test"), ["does not hold `make test`"]),
    ("the first block is not sh", True, SOUND.replace(f"{FENCE}sh", f"{FENCE}console"),
     ["3: the first code block is not `sh`"]),
    ("a paragraph indented into a code block", False,
     SOUND.replace("Text with", "    Text with"), ["8: an indented code block"]),
    ("a scrambled json block", False,
     SOUND.replace('{"line": 3, "result": "done"}', '{"line" : 3, "result" : done}'),
     ["13: the json block does not read as JSON"]),
    ("a scrambled yaml block", False,
     SOUND.replace("points: 9}", "points: 9"), ["the yaml block does not read as YAML"]),
]


class CheckMarkdownTest(unittest.TestCase):
    def test_cases(self):
        for name, readme, text, expected in CASES:
            with self.subTest(name):
                problems = check_markdown.check_text(text, "f.md", readme)
                if not expected:
                    self.assertEqual(problems, [])
                for reason in expected:
                    self.assertTrue(any(reason in problem for problem in problems),
                                    f"{reason!r} not in {problems}")


if __name__ == "__main__":
    sys.exit(unittest.main())
