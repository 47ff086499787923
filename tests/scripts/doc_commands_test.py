#!/usr/bin/python3
"""The commands of the user's guide and of the developers' documents, run as
written against a build tree.

    doc_commands_test.py <source dir> <build dir>

A fenced block whose info string holds the word `tested` (```console
tested) is a run of commands: each line that starts with "$ " is one,
every other line is what it printed and is not compared. Each command must
exit 0, or with the code its comment names ("# exits 2"). A command ending
in "&" is started beside the block's others, and the first line it prints
is where it can be reached: the path its comment gives ("# prints e.g.
/dev/pts/7") stands for that line in the commands after it. Such commands
end with their block.

The commands run with the build's bin folder first on PATH, in a scratch
folder that holds links to the build tree (`build`) and to the shipped
firmware (`Firmware`), with a home of their own and no feed settings: they
see the build tree as a user sees an installed program, and leave nothing
behind.
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 2 else None
BUILD = pathlib.Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else None
COMMAND_SECONDS = 180

FENCE = re.compile(r"^(\s*)(```+)\s*([^`]*)$")
EXITS = re.compile(r"#\s*exits\s+(\d+)\s*$")
PRINTS = re.compile(r"#\s*prints e\.g\.\s+(\S+)")


class Command:
    def __init__(self, document, line_number, text):
        self.where = f"{document}:{line_number}"
        self.expected_exit = 0
        self.placeholder = None
        match = PRINTS.search(text)
        if match:
            self.placeholder = match.group(1)
        match = EXITS.search(text)
        if match:
            self.expected_exit = int(match.group(1))
        self.text = re.sub(r"\s+#.*$", "", text).strip()
        self.background = self.text.endswith("&")
        if self.background:
            self.text = self.text[:-1].strip()


def tested_blocks(path):
    """The tested blocks of one document: lists of Commands."""
    blocks = []
    current = None
    fence = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = FENCE.match(line)
        if fence is None:
            if match:
                fence = match.group(2)
                current = [] if "tested" in match.group(3).split() else None
            continue
        if line.strip() == fence:
            if current is not None:
                blocks.append(current)
            current = None
            fence = None
        elif current is not None and line.strip().startswith("$ "):
            current.append(Command(path.name, number, line.strip()[2:]))
    return blocks


def documents(source):
    return [source / "README.md", source / "CONTRIBUTING.md"] + sorted((source / "docs").glob("*.md"))


class Runner:
    """Runs blocks of commands in a scratch folder that stands for a user's
    own, with the build's programs first on PATH."""

    def __init__(self, build, work):
        (work / "home").mkdir()
        (work / "build").symlink_to(build)
        (work / "Firmware").symlink_to(build / "bin" / "Firmware")
        self.work = work
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("VELTARO_") and key != "XDG_DATA_HOME"}
        env["PATH"] = f"{build / 'bin'}{os.pathsep}{env.get('PATH', '')}"
        env["HOME"] = str(work / "home")
        self.env = env

    def run_block(self, block):
        """What went wrong in the block, one text per command; empty: all ran."""
        failures = []
        background = []
        stand_ins = {}
        try:
            for command in block:
                text = command.text
                for placeholder, actual in stand_ins.items():
                    text = text.replace(placeholder, actual)
                if command.background:
                    process, first_line = self.start(text)
                    background.append(process)
                    if not first_line:
                        failures.append(f"{command.where}: {text} printed nothing")
                    elif command.placeholder:
                        stand_ins[command.placeholder] = first_line
                    continue
                done = subprocess.run(["bash", "-c", text], cwd=self.work, env=self.env,
                                      capture_output=True, text=True, timeout=COMMAND_SECONDS)
                if done.returncode != command.expected_exit:
                    failures.append(f"{command.where}: {text}: exit {done.returncode}, "
                                    f"not {command.expected_exit}\n{done.stdout}{done.stderr}")
        finally:
            for process in background:
                process.terminate()
                process.wait(timeout=30)
                process.stdout.close()
        return failures

    def start(self, text):
        """Starts a command beside the others; the first line it prints."""
        process = subprocess.Popen(["bash", "-c", "exec " + text], cwd=self.work, env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return process, process.stdout.readline().strip()


class DocumentCommands(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="veltaro-doc-commands-")
        self.runner = Runner(BUILD, pathlib.Path(self.scratch.name))

    def tearDown(self):
        self.scratch.cleanup()

    def test_every_tested_block_runs_as_written(self):
        commands = 0
        for document in documents(SOURCE):
            if not document.exists():
                continue
            for block in tested_blocks(document):
                commands += len(block)
                for failure in self.runner.run_block(block):
                    self.fail(failure)
        self.assertGreater(commands, 0, "no tested commands in the documents")

    def sample(self, text):
        path = self.runner.work / "sample.md"
        path.write_text(text, encoding="utf-8")
        return tested_blocks(path)

    def test_only_tested_blocks_are_read_with_exit_codes_and_stand_ins(self):
        blocks = self.sample("""\
Text.

```console tested
$ serve --esc &      # prints e.g. /dev/pts/7
/dev/pts/7
$ tool --port /dev/pts/7 run    # exits 2
output line
```

```sh
$ not tested
```

    $ indented, not tested
""")
        self.assertEqual(len(blocks), 1)
        first, second = blocks[0]
        self.assertEqual((first.text, first.background, first.placeholder),
                         ("serve --esc", True, "/dev/pts/7"))
        self.assertEqual((second.text, second.background, second.expected_exit),
                         ("tool --port /dev/pts/7 run", False, 2))

    def test_a_command_that_fails_or_exits_otherwise_is_named(self):
        blocks = self.sample("""\
```console tested
$ true
$ false
$ exit 3     # exits 3
$ true       # exits 1
```
""")
        failures = self.runner.run_block(blocks[0])
        self.assertEqual([failure.split(":")[1] for failure in failures], ["3", "5"])

    def test_what_a_command_beside_the_others_prints_stands_for_its_example(self):
        blocks = self.sample("""\
```console tested
$ sh -c 'echo /tmp/served-here; exec sleep 600' &     # prints e.g. /dev/pts/7
$ test /dev/pts/7 = /tmp/served-here
```
""")
        self.assertEqual(self.runner.run_block(blocks[0]), [])


if __name__ == "__main__":
    if SOURCE is None:
        sys.exit("usage: doc_commands_test.py <source dir> <build dir>")
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
