#!/usr/bin/python3
"""Every program the scripts, tests and builds start comes from an install list.

    check-commands.py [--root DIR] [FILE...]

Reads the table scripts/commands.txt (Debian package: the commands it
brings) and the install lists of scripts/common.sh, then every shell
script, Python program and CMake file of the clone (git ls-files; outside
a clone every file but the build trees'; or the FILEs given), and reports
each program started there that

  - no row of the table names, or
  - whose package is in none of the install lists the file may count on:
    those its own install_missing_packages calls name, or for a file without
    one (tests, benchmarks, build files, the packaging helpers, CI) the lists
    that the test command installs; the packages every Debian system has
    (SYSTEM_PACKAGES) count everywhere.

Exit status 0 when there is nothing to report, 1 otherwise. Whether each
command is really there once its package is installed, and really comes
from that package, is checked where the packages are installed
(install_missing_packages in scripts/common.sh).

Shell scripts are read through shfmt's syntax tree (shfmt --to-json), so a
command is found wherever the shell would run it: in pipelines, command
substitutions, functions, the strings of trap, at_exit and `sh -c`,
behind `env`, `exec`, `xvfb-run` and the like, behind the script's own
functions that run their arguments, and in arrays used as a command's
first words. A command word that is not a plain name (a variable, a
path into the clone) is the project's own or is chosen at run time, and is
not counted; a path into /usr/bin or /bin is counted by its name. Python
programs: the names given to shutil.which and the subprocess functions, and
/usr/bin paths. CMake files: find_program names, the first word of COMMAND
when it is a plain name and no target of the project, and /usr/bin paths.
"""

import argparse
import json
import pathlib
import re
import subprocess
import sys

# The lists the test command (scripts/test.sh) installs: what a file without
# its own install step may count on.
TEST_COMMAND_LISTS = ("PACKAGES", "WINDOWS_PACKAGES", "WEB_PACKAGES")

BASH_BUILTINS = set("""
    : . [ alias bg bind break builtin caller cd command compgen complete compopt continue declare
    dirs disown echo enable eval exec exit export false fc fg getopts hash help history jobs kill
    let local logout mapfile popd printf pushd pwd read readarray readonly return set shift shopt
    source suspend test times trap true type typeset ulimit umask unalias unset wait
""".split())

# Programs that run another program given on their command line: how many
# words their options take, so that the program after them is found.
#   name: (options that take the next word as their value, take a "--x=y" form too)
WRAPPERS = {
    "env": {"-u", "--unset", "-C", "--chdir", "-S"},
    "exec": {"-a"},
    "command": set(),
    "nice": {"-n", "--adjustment"},
    "nohup": set(),
    "sudo": {"-u", "-g", "-C", "-D", "-h", "-p", "-R", "-T", "-U"},
    "setpriv": set(),
    "xvfb-run": {"-e", "--error-file", "-f", "--auth-file", "-n", "--server-num", "-p",
                 "--xauth-protocol", "-s", "--server-args", "-w", "--wait"},
    "timeout": {"-k", "--kill-after", "-s", "--signal"},
    "xargs": {"-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s"},
}
# Wrappers whose first word after the options is not the program.
WRAPPER_LEADING_OPERANDS = {"timeout": 1}
SHELLS = {"sh", "bash", "dash"}
# Commands whose first argument is shell code: the shell's trap, and
# at_exit of scripts/common.sh.
CODE_TAKERS = {"trap", "at_exit"}


class Finding:
    def __init__(self, path, line, command, problem):
        self.path, self.line, self.command, self.problem = path, line, command, problem

    def __str__(self):
        return f"{self.path}:{self.line}: {self.command}: {self.problem}"


# ---- the table and the lists --------------------------------------------------------

def read_table(path):
    """{command: (package, line)} from lines "package: command command ..."."""
    table = {}
    problems = []
    for number, text in enumerate(path.read_text().splitlines(), 1):
        text = text.split("#", 1)[0].strip()
        if not text:
            continue
        package, colon, commands = text.partition(":")
        package = package.strip()
        if not colon or not package or not commands.split():
            problems.append(f"{path}:{number}: not \"package: command ...\"")
            continue
        for command in commands.split():
            if command in table:
                problems.append(f"{path}:{number}: {command} is in the rows of both "
                                f"{table[command][0]} and {package}")
            table[command] = (package, number)
    return table, problems


def read_lists(common):
    """{list name: set of packages} for every *_PACKAGES array and PACKAGES of common.sh."""
    script = (f'source "{common}" >/dev/null; '
              'for name in $(compgen -A arrayvar | grep -E "^([A-Z_]+_)?PACKAGES$"); do '
              '  declare -n list=$name; echo "$name ${list[*]}"; unset -n list; done')
    out = subprocess.run(["bash", "-c", script], check=True, capture_output=True, text=True).stdout
    lists = {}
    for line in out.splitlines():
        name, *packages = line.split()
        lists[name] = set(packages)
    return lists


# ---- shell ----------------------------------------------------------------------

def shell_tree(source, where):
    done = subprocess.run(["shfmt", "--to-json"], input=source, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{where}: shfmt cannot read it: {done.stderr.strip()}")
    return json.loads(done.stdout)


def literal(word):
    """The word's text when it is made of quotes and plain text only, else None."""
    text = ""
    for part in word.get("Parts", []):
        kind = part.get("Type")
        if kind in ("Lit", "SglQuoted"):
            text += part.get("Value", "")
        elif kind == "DblQuoted":
            inner = literal(part)
            if inner is None:
                return None
            text += inner
        else:
            return None
    return text


def leading_text(word):
    """The plain text the word starts with (all of it when it is literal)."""
    text = ""
    for part in word.get("Parts", []):
        if part.get("Type") in ("Lit", "SglQuoted"):
            text += part.get("Value", "")
        elif part.get("Type") == "DblQuoted":
            inner = leading_text(part)
            text += inner
            if literal(part) is None:
                return text
        else:
            return text
    return text


def is_all_arguments(word):
    """"$@" (or $@): the word that hands a function's arguments on as a command."""
    parts = word.get("Parts", [])
    if len(parts) == 1 and parts[0].get("Type") == "DblQuoted":
        parts = parts[0].get("Parts", [])
    return (len(parts) == 1 and parts[0].get("Type") == "ParamExp"
            and parts[0].get("Param", {}).get("Value") == "@" and not parts[0].get("Index"))


def is_array_expansion(word):
    """"${NAME[@]}": a prefix that may be empty or a wrapper chosen at run time."""
    parts = word.get("Parts", [])
    if len(parts) == 1 and parts[0].get("Type") == "DblQuoted":
        parts = parts[0].get("Parts", [])
    if len(parts) != 1 or parts[0].get("Type") != "ParamExp":
        return False
    index = parts[0].get("Index") or {}
    return literal(index) == "@" if index.get("Parts") else False


def walk(node):
    if isinstance(node, dict):
        yield node
        for value in node.values():
            yield from walk(value)
    elif isinstance(node, list):
        for value in node:
            yield from walk(value)


class ShellFile:
    def __init__(self, path, tree):
        self.path = path
        self.tree = tree
        self.functions = {}      # name -> FuncDecl body
        self.arrays = {}         # name -> first words of the values it is given
        self.array_words = {}    # name -> all words of the values it is given
        for node in walk(tree):
            if node.get("Type") == "FuncDecl":
                self.functions[node["Name"]["Value"]] = node["Body"]
            elif "Array" in node and node.get("Name") and node["Array"]:
                elements = [e["Value"] for e in node["Array"].get("Elems") or [] if e.get("Value")]
                if elements:
                    self.arrays.setdefault(node["Name"]["Value"], []).append(elements[0])
                    self.array_words.setdefault(node["Name"]["Value"], []).extend(elements)


def command_words(args, wrappers):
    """From a call's words, the (index, word) of the program it runs, and of the
    programs behind wrappers: yields each program word in turn. `wrappers` maps
    the script's own functions that run their arguments to the number of
    leading arguments they take first."""
    i = 0
    while i < len(args):
        word = args[i]
        if is_array_expansion(word):
            yield i, word
            i += 1
            continue
        name = literal(word)
        yield i, word
        if name is None:
            return
        if name in wrappers:
            i += 1 + wrappers[name]
            continue
        if name == "command":
            # command -v NAME probes for NAME: a use of it all the same.
            rest = [literal(w) for w in args[i + 1:]]
            if rest and rest[0] in ("-v", "-V"):
                for j in range(i + 2, len(args)):
                    if literal(args[j]) is not None and not literal(args[j]).startswith("-"):
                        yield j, args[j]
                return
        if name in WRAPPERS:
            takes_value = WRAPPERS[name]
            i += 1
            while i < len(args):
                option = leading_text(args[i])
                if name == "env" and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", option):
                    i += 1
                elif option.startswith("-") and option != "-":
                    i += 2 if option in takes_value else 1
                else:
                    break
            i += WRAPPER_LEADING_OPERANDS.get(name, 0)
            continue
        return


def own_wrappers(files):
    """The functions (of all the files) that run their arguments, or their
    arguments after the first few, as a command: {name: arguments skipped}."""
    wrappers = {}
    changed = True
    while changed:
        changed = False
        for shell in files:
            for name, body in shell.functions.items():
                if name in wrappers:
                    continue
                shifted = 0
                for node in walk(body):
                    if node.get("Type") != "CallExpr" or not node.get("Args"):
                        continue
                    first = literal(node["Args"][0])
                    if first == "shift":
                        count = literal(node["Args"][1]) if len(node["Args"]) > 1 else "1"
                        shifted += int(count) if count and count.isdigit() else 1
                        continue
                    if any(is_all_arguments(word) for _, word in command_words(node["Args"], wrappers)):
                        wrappers[name] = shifted
                        changed = True
                        break
    return wrappers


def shell_commands(shell, tree, wrappers, known_functions, line_offset=0):
    """(line, name) of every program the tree runs; known_functions are the
    script's functions and the project's own programs."""
    for node in walk(tree):
        kind = node.get("Type")
        if kind != "CallExpr" or not node.get("Args"):
            continue
        args = node["Args"]
        for index, word in command_words(args, wrappers):
            if is_array_expansion(word):
                # A command prefix kept in an array: the programs it is given.
                array = word["Parts"][0]
                array = array["Parts"][0] if array.get("Type") == "DblQuoted" else array
                for element in shell.arrays.get(array["Param"]["Value"], []):
                    name = literal(element)
                    if (name is not None and name not in known_functions and "/" not in name
                            and not name.startswith("-") and not re.match(r"^\w+=", name)):
                        yield element["Pos"]["Line"] + line_offset, name
                continue
            name = literal(word)
            if name is None or name in BASH_BUILTINS or name in known_functions:
                continue
            line = word["Pos"]["Line"] + line_offset
            if "/" in name:
                system = re.match(r"^/(usr/)?s?bin/([^/]+)$", name)
                if system and system.group(2) not in known_functions:
                    yield line, system.group(2)
                continue
            yield line, name
            rest = args[index + 1:]
            # Code in strings: sh -c '...' and trap '...' SIGNAL.
            code = None
            if name in SHELLS:
                for j, w in enumerate(rest[:-1]):
                    if literal(w) == "-c":
                        code = rest[j + 1]
                        break
            if code is not None and literal(code) is not None:
                inner = shell_tree(literal(code), f"{shell.path}:{line}")
                yield from shell_commands(shell, inner, wrappers, known_functions,
                                          line_offset=code["Pos"]["Line"] - 1)
        if literal(args[0]) in CODE_TAKERS and len(args) > 1 and literal(args[1]) is not None:
            inner = shell_tree(literal(args[1]), f"{shell.path}:{args[1]['Pos']['Line']}")
            yield from shell_commands(shell, inner, wrappers, known_functions,
                                      line_offset=args[1]["Pos"]["Line"] - 1)


def installed_lists(shell, lists, wrappers):
    """The install lists that the script's install_missing_packages calls name
    (none given: PACKAGES), directly or through arrays of the script, or
    None when it makes no such call."""
    def named_in(words, seen):
        found = set()
        for word in words:
            for part in walk(word):
                if part.get("Type") != "ParamExp":
                    continue
                name = part.get("Param", {}).get("Value")
                if name in lists:
                    found.add(name)
                elif name in shell.array_words and name not in seen:
                    found |= named_in(shell.array_words[name], seen | {name})
        return found

    named = None
    for node in walk(shell.tree):
        if node.get("Type") != "CallExpr" or not node.get("Args"):
            continue
        for index, word in command_words(node["Args"], wrappers):
            if literal(word) != "install_missing_packages":
                continue
            named = named or set()
            words = node["Args"][index + 1:]
            named |= named_in(words, set()) if words else {"PACKAGES"}
    return named


# ---- Python and CMake -------------------------------------------------------------

SYSTEM_PATH = re.compile(r"(?:^|(?<=[\s\"'(=\[,]))/(?:usr/)?s?bin/([A-Za-z0-9][\w.+-]*)")
PYTHON_CALLS = [
    re.compile(r"shutil\.which\(\s*[\"']([^\"'/]+)[\"']"),
    re.compile(r"(?:subprocess\.\w+|create_subprocess_exec)\(\s*\[?\s*[\"']([^\"'/]+)[\"']"),
]


def python_commands(text):
    for number, line in enumerate(text.splitlines(), 1):
        for pattern in PYTHON_CALLS:
            for match in pattern.finditer(line):
                yield number, match.group(1)
        for match in SYSTEM_PATH.finditer(line):
            yield number, match.group(1)


CMAKE_KEYWORDS = {"NAMES", "NAMES_PER_DIR", "HINTS", "PATHS", "PATH_SUFFIXES", "DOC", "REQUIRED",
                  "NO_DEFAULT_PATH", "NO_CACHE", "VALIDATOR", "REGISTRY_VIEW", "ENV"}


def cmake_commands(text, targets):
    for match in re.finditer(r"find_program\s*\(\s*\S+\s+([^)]*)\)", text):
        line = text.count("\n", 0, match.start()) + 1
        for word in match.group(1).split():
            if word in CMAKE_KEYWORDS:
                if word != "NAMES":
                    break
                continue
            yield line, word
    for match in re.finditer(r"\bCOMMAND\s+([^\s)]+)", text):
        word = match.group(1)
        if "$" in word or "/" in word or word in targets:
            continue
        yield text.count("\n", 0, match.start()) + 1, word
    for number, line in enumerate(text.splitlines(), 1):
        for match in SYSTEM_PATH.finditer(line):
            yield number, match.group(1)


def shebang(text):
    """The interpreter a script's first line names, and the program env starts."""
    match = re.match(r"#![ \t]*(\S+)(?:[ \t]+(\S+))?", text)
    if not match:
        return
    for word in match.groups():
        if word:
            yield 1, word.rsplit("/", 1)[-1]


# ---- the check ---------------------------------------------------------------------

# Scripts of the product itself, run by dpkg on the machines the Debian
# package is installed on (each starts only what it finds there).
PRODUCT_SCRIPTS = {"packaging/debian/postinst", "packaging/debian/postrm"}

def kind_of(path):
    if path.suffix == ".py":
        return "python"
    if path.suffix == ".cmake" or path.name == "CMakeLists.txt":
        return "cmake"
    if path.suffix == ".sh":
        return "shell"
    try:
        first = path.open("rb").readline()
    except OSError:
        return None
    if first.startswith(b"#!") and re.search(rb"\b(ba)?sh\b", first):
        return "shell"
    if first.startswith(b"#!") and b"python" in first:
        return "python"
    return None


def check(root, files, table_path, common):
    table, problems = read_table(table_path)
    lists = read_lists(common)
    system = lists.get("SYSTEM_PACKAGES", set())
    findings = [p for p in problems]
    for package, number in sorted(set(table.values()), key=lambda row: row[1]):
        if package not in system and not any(package in packages for packages in lists.values()):
            findings.append(f"{table_path.relative_to(root)}:{number}: {package}: in no install list "
                            f"of scripts/common.sh")

    kinds = {path: kind_of(root / path) for path in files if str(path) not in PRODUCT_SCRIPTS}
    shells = []
    for path, kind in kinds.items():
        if kind == "shell":
            shells.append(ShellFile(path, shell_tree((root / path).read_text(), str(path))))
    wrappers = own_wrappers(shells)
    common_functions = next((s.functions for s in shells if s.path == pathlib.Path("scripts/common.sh")), {})
    targets = set()
    for path, kind in kinds.items():
        if kind == "cmake":
            targets |= set(re.findall(r"add_(?:executable|library|custom_target)\s*\(\s*([\w.+-]+)",
                                      (root / path).read_text()))

    uses = []   # (path, line, command, lists it may count on)
    for shell in shells:
        allowed = installed_lists(shell, lists, wrappers) or set(TEST_COMMAND_LISTS)
        known = set(shell.functions) | set(common_functions) | targets
        text = (root / shell.path).read_text()
        for line, command in [*shebang(text), *shell_commands(shell, shell.tree, wrappers, known)]:
            uses.append((shell.path, line, command, allowed))
    for path, kind in kinds.items():
        text = (root / path).read_text() if kind in ("python", "cmake") else ""
        if kind == "python":
            found = [*shebang(text), *python_commands(text)]
        elif kind == "cmake":
            found = cmake_commands(text, targets)
        else:
            continue
        for line, command in found:
            uses.append((path, line, command, set(TEST_COMMAND_LISTS)))

    for path, line, command, allowed in sorted(set((p, l, c, frozenset(a)) for p, l, c, a in uses)):
        if command not in table:
            findings.append(Finding(path, line, command,
                                    "in no row of scripts/commands.txt (add it with its Debian package, "
                                    "and the package to an install list of scripts/common.sh)"))
            continue
        package = table[command][0]
        if package in system:
            continue
        if not any(package in lists.get(name, ()) for name in allowed):
            findings.append(Finding(path, line, command,
                                    f"its package {package} is in none of the lists this file may count on "
                                    f"({', '.join(sorted(allowed))})"))
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    options = parser.parse_args()
    root = options.root.resolve()
    files = options.files
    if not files:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True)
        if listed.returncode == 0:
            files = [pathlib.Path(name) for name in listed.stdout.decode().split("\0") if name]
        else:
            # Not a clone (an unpacked archive, say): every file but the build trees'.
            files = [path.relative_to(root) for path in root.rglob("*")
                     if not any(part.startswith(("build", ".git")) for part in path.relative_to(root).parts)]
    files = [f for f in files if (root / f).is_file()]
    findings = check(root, files, root / "scripts/commands.txt", root / "scripts/common.sh")
    for finding in findings:
        print(finding, file=sys.stderr)
    if findings:
        print(f"{len(findings)} program(s) started by the scripts, tests or builds are not installed by "
              f"them (scripts/commands.txt, scripts/common.sh)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
