#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every shell command block of a Markdown file as it is written, so that a document cannot
promise a command that does not work.

    tools/run-doc-commands.py FILE.md [--clone REPO] [--path DIR]... [--command NAME=PROGRAM]...
                              [--skip-section HEADING]... [--section HEADING] [--names-only]
                              [--list]

A command block is an indented block (four spaces, after a blank line) or a fenced one whose info
string is empty or names a shell (sh, bash, shell, console); a fenced block in another language
(cmake, cpp) is not a command. Each block runs with `bash -e -o pipefail` in a scratch directory.
The HTML comments right before a block say how:

    <!-- not run: REASON -->      the block is not run (a synopsis, output shown as an example, a
                                  command that installs into the system or runs a whole suite:
                                  name what runs it instead)

    <!-- test                     the block runs once per such comment, each time in a fresh
    setup: COMMAND                directory that COMMAND prepares (without a setup, in the shared
    status: STATUS                directory below); it must end with STATUS (0 when not given),
    check: CHECK                  and each CHECK must then succeed
    -->

Blocks without either run in order in one shared directory. The directories are empty, or with
--clone scratch clones of the checkout REPO: its tracked files as they are now, with the modes git
records for them.
--path puts DIR before the PATH, --command makes NAME run PROGRAM (a build's program under the
name the document uses). --skip-section leaves the blocks under a heading unrun; the heading must
be there. --section takes only what stands under a heading, blocks and names (a changelog's
unreleased part, where the released ones name files as they were then). --names-only checks the
names alone, in a document that need have no command block. --list runs nothing and says what
would run.

Whether the blocks run or not, the files the document names must be there: a path into the
checkout in a block or in `code` (its first directory one that git tracks), a link to a file of
it and the heading a link's #anchor names; and a script of the checkout that the document has the
reader run (the first word of a command line or of `code`) must be executable in git. The exit
status is 0 when every check passed and every run did what it had to, 1 otherwise.
"""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SHELL_LANGUAGES = {"", "sh", "bash", "shell", "console"}
FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})\s*([^`\s]*)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
# Where a command starts: a line, or after one of these.
COMMAND_START = re.compile(r"(?:^|&&|\|\||;|\||\$\(|\(|\bthen\b|\bdo\b)\s*(?:\w+=\S*\s+)*([^\s;&|()]+)")
CODE_SPAN = re.compile(r"`([^`]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
BLOCK_SECONDS = 900


class Block:
    def __init__(self, line, text, comments, sections):
        self.line = line
        self.text = text
        self.comments = comments
        self.sections = sections


class Document:
    """A Markdown text split into its code blocks (each with the HTML comments right before it
    and the headings it stands under), the text around them and its headings."""

    def __init__(self, lines):
        self.blocks = []
        # Each line of the text around the blocks, with the headings it stands under.
        self.prose = []
        self.headings = []
        comments = []
        sections = []
        blank_before = True
        i = 0
        while i < len(lines):
            line = lines[i]
            fence = FENCE.match(line)
            heading = HEADING.match(line)
            if line.lstrip().startswith("<!--"):
                comment = [line]
                while "-->" not in comment[-1] and i + 1 < len(lines):
                    i += 1
                    comment.append(lines[i])
                comments.append("\n".join(comment))
                # A code block may follow an HTML block directly.
                blank_before = True
                i += 1
                continue
            if fence:
                indent, marker, language = len(fence.group(1)), fence.group(2), fence.group(3)
                start = i + 1
                body = []
                i += 1
                while i < len(lines) and not (
                    lines[i].strip().startswith(marker[0] * len(marker))
                    and lines[i].strip().strip(marker[0]) == ""
                ):
                    body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
                    i += 1
                if language.lower() in SHELL_LANGUAGES:
                    self.blocks.append(Block(start + 1, "\n".join(body), comments, list(sections)))
                comments = []
                blank_before = False
                i += 1
                continue
            if blank_before and (line.startswith("    ") or line.startswith("\t")):
                start = i
                body = []
                while i < len(lines) and (
                    lines[i].strip() == "" or lines[i].startswith("    ") or lines[i].startswith("\t")
                ):
                    body.append(lines[i][4:] if lines[i].startswith("    ") else lines[i][1:])
                    i += 1
                while body and body[-1].strip() == "":
                    body.pop()
                self.blocks.append(Block(start + 1, "\n".join(body), comments, list(sections)))
                comments = []
                blank_before = False
                continue
            underline = lines[i + 1] if i + 1 < len(lines) else ""
            if not heading and line.strip() and re.match(r"^(=+|-+)\s*$", underline):
                heading = re.match(r"^()(.*?)\s*$", line)
                heading_level = 1 if underline.startswith("=") else 2
                i += 1
            elif heading:
                heading_level = len(heading.group(1))
            if heading:
                title = heading.group(2)
                self.headings.append(title)
                sections = [s for s in sections if s[0] < heading_level] + [(heading_level, title)]
            else:
                self.prose.append((line, [title for level, title in sections]))
            if line.strip():
                comments = []
            blank_before = line.strip() == ""
            i += 1

    def prose_under(self, section):
        """The text around the blocks, or only its lines under the heading section."""
        return "\n".join(line for line, titles in self.prose if section is None or section in titles)

    def anchors(self):
        """The anchors of the headings, as a Markdown renderer makes them, and explicit {#id}s."""
        found = set()
        for title in self.headings:
            explicit = re.search(r"\{#([\w-]+)\}\s*$", title)
            if explicit:
                found.add(explicit.group(1))
                title = title[: explicit.start()]
            found.add(re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-"))
        return found


def runs_of(block, skipped_sections):
    """What the comments before a block ask for: a reason when it is not run, otherwise a list of
    (setup, status, checks); an empty setup is a run in the document's shared directory."""
    runs = []
    for comment in block.comments:
        body = comment.strip()[4:-3].strip()
        if body.startswith("not run:"):
            return body[len("not run:"):].strip()
        if not body.startswith("test"):
            continue
        setup, status, checks = "", 0, []
        for line in body.splitlines()[1:]:
            key, _, value = line.strip().partition(":")
            value = value.strip()
            if key == "setup":
                setup = value
            elif key == "status":
                status = int(value)
            elif key == "check":
                checks.append(value)
            elif key:
                raise ValueError("line %d: unknown key %r in a test comment" % (block.line, key))
        runs.append((setup, status, checks))
    for level, title in block.sections:
        if title in skipped_sections:
            return "under the heading %r, left out by --skip-section" % title
    return runs or [("", 0, [])]


class Checkout:
    """The files of a git checkout, with the modes git records for them."""

    def __init__(self, root):
        self.root = root
        listing = subprocess.run(["git", "-C", root, "ls-files", "-s", "-z"], check=True,
                                 stdout=subprocess.PIPE).stdout.decode()
        self.modes = {}
        for entry in filter(None, listing.split("\0")):
            mode, _, path = entry.partition("\t")
            self.modes[path] = mode.split()[0]
        self.top = {path.split("/")[0] for path in self.modes if "/" in path}

    def copy_to(self, target):
        """A scratch clone, its tracked files as the work tree has them, with their modes in git."""
        subprocess.run(["git", "clone", "--quiet", "--shared", self.root, target], check=True)
        for path, mode in self.modes.items():
            source, copy = os.path.join(self.root, path), os.path.join(target, path)
            if mode == "160000" or not os.path.lexists(source):
                continue
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            if os.path.lexists(copy):
                os.unlink(copy)
            if mode == "120000":
                os.symlink(os.readlink(source), copy)
            else:
                shutil.copyfile(source, copy)
                os.chmod(copy, 0o755 if mode == "100755" else 0o644)

    def names(self, word):
        """Whether a word of a document is a path into the checkout."""
        word = word.rstrip(".,:;")
        return ("/" in word and word.split("/")[0] in self.top
                and not re.search(r"[<>…$\[\]{}]|\.\.\.", word))

    def problems(self, word, run):
        """What is wrong with a path a document names: it is not there, or it is a script the
        reader is told to run that git does not record as executable."""
        word = word.rstrip(".,:;")
        matches = glob.glob(os.path.join(self.root, word))
        if not matches:
            return ["%s is not there" % word]
        path = os.path.relpath(matches[0], self.root)
        if run and os.path.isfile(matches[0]):
            with open(matches[0], "rb") as file:
                script = file.read(2) == b"#!"
            if script and self.modes.get(path, "100755" if os.access(matches[0], os.X_OK)
                                         else "100644") != "100755":
                return ["%s is not executable in git (git update-index --chmod=+x %s)"
                        % (path, path)]
        return []


def under(block, section):
    """Whether a block stands under the heading section, or there is no section to stand under."""
    return section is None or section in [title for level, title in block.sections]


def check_names(document, path, checkout, section):
    """Everything wrong with the files and anchors the document names (under the heading section
    only, when there is one)."""
    problems = []
    prose = document.prose_under(section)
    texts = [block.text for block in document.blocks if under(block, section)]
    for text in texts:
        logical = re.sub(r"\\\n", " ", text)
        commands = {m.group(1) for line in logical.splitlines() for m in COMMAND_START.finditer(line)}
        for word in re.split(r"[\s\"'`()]+", logical):
            if checkout.names(word):
                problems += checkout.problems(word, word in commands)
    for span in CODE_SPAN.findall(prose):
        words = span.split()
        for index, word in enumerate(words):
            if checkout.names(word):
                problems += checkout.problems(word, index == 0)
    here = os.path.dirname(os.path.abspath(path))
    for target in LINK.findall(prose):
        if re.match(r"^[a-z]+:", target):
            continue
        file, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(here, file)) if file else os.path.abspath(path)
        if not os.path.exists(linked):
            problems.append("the link %s leads to no file" % target)
        elif anchor and linked.endswith(".md"):
            with open(linked, encoding="utf-8") as text:
                if anchor not in Document(text.read().split("\n")).anchors():
                    problems.append("the link %s leads to no heading" % target)
    return sorted(set(problems), key=problems.index)


def run_shell(script, directory, environment):
    """The exit status and output of a script; None for the status of one that did not end in
    time, which is killed with everything it started."""
    with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as file:
        file.write(script + "\n")
    try:
        process = subprocess.Popen(["bash", "-e", "-o", "pipefail", file.name], cwd=directory,
                                   env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            output = process.communicate(timeout=BLOCK_SECONDS)[0]
            status = process.returncode
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output = process.communicate()[0] + b"\n(killed after %d s)" % BLOCK_SECONDS
            status = None
        return status, output.decode(errors="replace")
    finally:
        os.unlink(file.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("document")
    parser.add_argument("--clone")
    parser.add_argument("--path", action="append", default=[])
    parser.add_argument("--command", action="append", default=[])
    parser.add_argument("--skip-section", action="append", default=[])
    parser.add_argument("--section")
    parser.add_argument("--names-only", action="store_true")
    parser.add_argument("--list", action="store_true")
    arguments = parser.parse_args()

    with open(arguments.document, encoding="utf-8") as file:
        document = Document(file.read().split("\n"))
    root = arguments.clone or subprocess.run(
        ["git", "-C", os.path.dirname(os.path.abspath(arguments.document)), "rev-parse",
         "--show-toplevel"], check=True, stdout=subprocess.PIPE).stdout.decode().strip()
    checkout = Checkout(root)
    failures = 0
    for problem in check_names(document, arguments.document, checkout, arguments.section):
        failures += 1
        print("FAIL %s: %s" % (arguments.document, problem))
    named = arguments.skip_section + ([arguments.section] if arguments.section else [])
    for title in named:
        if title not in document.headings:
            failures += 1
            print("FAIL %s: no heading %r" % (arguments.document, title))
    blocks = [block for block in document.blocks if under(block, arguments.section)]
    if arguments.names_only:
        print("names checked, %d failed" % failures)
        return 1 if failures else 0
    if not blocks:
        print("FAIL %s: no command block found" % arguments.document)
        return 1

    with tempfile.TemporaryDirectory(prefix="doc-commands-") as scratch:
        commands = os.path.join(scratch, "bin")
        os.mkdir(commands)
        for command in arguments.command:
            name, _, program = command.partition("=")
            os.symlink(os.path.abspath(program), os.path.join(commands, name))
        environment = dict(os.environ)
        environment["PATH"] = os.pathsep.join(
            [commands] + [os.path.abspath(p) for p in arguments.path] + [environment["PATH"]]
        )
        shared = os.path.join(scratch, "shared")
        os.mkdir(shared)
        if arguments.clone and not arguments.list:
            checkout.copy_to(shared)

        ran = 0
        for number, block in enumerate(blocks):
            where = "%s:%d" % (arguments.document, block.line)
            runs = runs_of(block, arguments.skip_section)
            if isinstance(runs, str):
                print("skip %s (not run: %s)" % (where, runs))
                continue
            for index, (setup, status, checks) in enumerate(runs):
                label = "%s (%s)" % (where, setup) if setup else where
                if arguments.list:
                    print("run  %s" % label)
                    continue
                directory = shared
                if setup:
                    directory = os.path.join(scratch, "block%d-%d" % (number, index))
                    os.mkdir(directory)
                    if arguments.clone:
                        checkout.copy_to(directory)
                    prepared, output = run_shell(setup, directory, environment)
                    if prepared != 0:
                        failures += 1
                        print("FAIL %s: the setup %r failed:\n%s" % (where, setup, output))
                        continue
                ran += 1
                result, output = run_shell(block.text, directory, environment)
                if result != status:
                    failures += 1
                    print("FAIL %s: exit status %s, expected %d\n%s"
                          % (label, result, status, output))
                    continue
                failed_checks = [c for c in checks
                                 if run_shell(c, directory, environment)[0] != 0]
                if failed_checks:
                    failures += 1
                    print("FAIL %s: the check %r failed after:\n%s"
                          % (label, failed_checks[0], output))
                    continue
                print("ok   %s" % label)
        print("%d run, %d failed" % (ran, failures))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
