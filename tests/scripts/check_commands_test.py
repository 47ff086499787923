#!/usr/bin/python3
"""scripts/check-commands.py against small clones of its own making: each
case is a file that starts a program, and the check must name that program
(or, for the cases at the end, nothing)."""

import importlib.util
import pathlib
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("check_commands", ROOT / "scripts/check-commands.py")
check_commands = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_commands)

# The samples below start "unlisted-tool", which no row of the fixture's
# table names; the folder is written in two parts, and no sample starts a
# program the way this file's own code would, so that the check of this
# clone does not take the samples for programs that this test starts.
SYSTEM_BIN = "/usr/" "bin/"

COMMON = """\
SYSTEM_PACKAGES=(coreutils bash)
PACKAGES=(cmake listed)
WINDOWS_PACKAGES=(wine)
OTHER_PACKAGES=(elsewhere)
install_missing_packages() { :; }
"""
TABLE = """\
bash: bash
coreutils: cat dirname env
cmake: cmake
listed: listed-tool
wine: wine
elsewhere: elsewhere-tool
nowhere: unlisted-package-tool
"""


class CheckCommandsTest(unittest.TestCase):
    def findings(self, files, table=TABLE):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "scripts").mkdir()
            (root / "scripts/common.sh").write_text(COMMON)
            (root / "scripts/commands.txt").write_text(table)
            for name, text in files.items():
                path = root / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(textwrap.dedent(text))
            names = [pathlib.Path(name) for name in ["scripts/common.sh", *files]]
            return [str(f) for f in check_commands.check(root, names, root / "scripts/commands.txt",
                                                         root / "scripts/common.sh")]

    def assertNamed(self, program, files):
        findings = self.findings(files)
        self.assertTrue(any(f": {program}: " in f for f in findings), f"{program} not named in {findings}")

    def test_a_program_that_no_row_names_is_named_wherever_the_shell_starts_it(self):
        cases = {
            "plain": "unlisted-tool export x.msi\n",
            "in a pipeline": "cat x | unlisted-tool export -\n",
            "in a condition": "if unlisted-tool x; then :; fi\n",
            "in a command substitution": "x=\"$(unlisted-tool x)\"\n",
            "in a function": "f() { unlisted-tool x; }\nf\n",
            "behind env": "env A=1 -u B C=\"$x\" unlisted-tool x\n",
            "behind exec": "exec unlisted-tool x\n",
            "behind xvfb-run": "xvfb-run -a -s \"-screen 0 8x8x8\" unlisted-tool x\n",
            "in sh -c": "sh -c 'cat x && unlisted-tool x'\n",
            "in a trap": "trap 'unlisted-tool x' EXIT\n",
            "probed": "if command -v unlisted-tool >/dev/null; then :; fi\n",
            "behind the script's own wrapper": "run() { echo; \"$@\"; }\nrun unlisted-tool x\n",
            "behind a wrapper that takes a name first": "stage() { local n=$1; shift; \"$@\"; }\nstage name unlisted-tool\n",
            "as a prefix kept in an array": "prefix=(unlisted-tool --x)\n\"${prefix[@]}\" export\n",
            "by its path in /usr/bin": SYSTEM_BIN + "unlisted-tool x\n",
        }
        for case, text in cases.items():
            with self.subTest(case):
                self.assertNamed("unlisted-tool", {"tests/t.sh": "#!/bin/bash\n" + text})

    def test_a_program_that_python_and_cmake_files_start_is_named(self):
        cases = {
            "tests/t.py": "import shutil\nshutil.which(\"unlisted-tool\")\n",
            "tests/u.py": "import subprocess\nsubprocess.run([\"unlisted-tool\", \"x\"])\n",
            "tests/v.py": "PROGRAM = \"" + SYSTEM_BIN + "unlisted-tool\"\n",
            "tests/CMakeLists.txt": "find_program(MSIINFO NAMES msi unlisted-tool REQUIRED)\n",
            "tests/x.cmake": "add_custom_command(OUTPUT x\n  COMMAND unlisted-tool export x)\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertNamed("unlisted-tool", {name: text})

    def test_a_package_outside_the_lists_the_script_may_count_on_is_named(self):
        cases = {
            # In no list at all.
            "unlisted-package-tool": {"tests/t.sh": "unlisted-package-tool\n"},
            # In a list, but not in those the test command installs.
            "elsewhere-tool": {"tests/t.sh": "elsewhere-tool\n"},
            # In a list the test command installs, but not in those the
            # script installs itself.
            "wine": {"scripts/s.sh": "source common.sh\ninstall_missing_packages\nwine x.exe\n"},
        }
        for program, files in cases.items():
            with self.subTest(program):
                self.assertNamed(program, files)

    def test_a_row_whose_package_is_in_no_list_is_named(self):
        findings = self.findings({}, table=TABLE)
        self.assertTrue(any("nowhere: in no install list" in f for f in findings), findings)

    def test_listed_programs_and_what_is_no_program_of_the_machine_pass(self):
        files = {
            "scripts/s.sh": """\
                #!/usr/bin/env bash
                source "$(dirname "$0")/common.sh"
                lists=("${OTHER_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}")
                install_missing_packages "${PACKAGES[@]}" "${lists[@]}"
                own() { listed-tool "$@"; }
                own x
                cmake -S . -B build | cat
                elsewhere-tool
                "$ROOT/scripts/other.sh" unlisted-tool
                $program unlisted-tool
                ./build/bin/veltaro-link
                wine msiexec /i x.msi
                echo unlisted-tool; printf '%s' unlisted-tool; read -r line; cd /; wait
                """,
            "tests/t.py": "import subprocess\nsubprocess.run([str(program), \"unlisted-tool\"])\n",
            "tests/CMakeLists.txt": "add_executable(make_thing m.cpp)\nadd_custom_command(OUTPUT x COMMAND make_thing)\n",
        }
        table = TABLE.replace("nowhere: unlisted-package-tool\n", "")
        self.assertEqual(self.findings(files, table=table), [])


if __name__ == "__main__":
    unittest.main()
