#!/usr/bin/env python3
"""Runs every shell command block of a Markdown file as it is written, so that a document cannot
promise a command that does not work.

    tools/run-doc-commands.py FILE.md [--path DIR]... [--command NAME=PROGRAM]...

A command block is an indented block (four spaces, after a blank line) or a fenced one whose info
string is empty or names a shell (sh, bash, shell, console); a fenced block in another language
is not a command. Each block runs with `bash -e -o pipefail` in a scratch directory. The HTML
comments right before a block say how:

    <!-- not run: REASON -->      the block is not run (a synopsis, output shown as an example)

    <!-- test                     the block runs once per such comment, each time in a fresh
    setup: COMMAND                directory that COMMAND prepares; it must end with STATUS (0 when
    status: STATUS                not given), and each CHECK must then succeed
    check: CHECK
    -->

Blocks without either run in order in one directory of their own. --path puts DIR before the
PATH, --command makes NAME run PROGRAM (a build's program under the name the document uses). The
exit status is 0 when every run did what it had to, 1 otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SHELL_LANGUAGES = {"", "sh", "bash", "shell", "console"}
FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})\s*([^`\s]*)")


class Block:
    def __init__(self, line, text, comments):
        self.line = line
        self.text = text
        self.comments = comments


def blocks_of(lines):
    """The code blocks of a Markdown text, each with the HTML comments right before it; fenced
    blocks in a language other than a shell's are left out."""
    found = []
    comments = []
    blank_before = True
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = FENCE.match(line)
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
                found.append(Block(start + 1, "\n".join(body), comments))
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
            found.append(Block(start + 1, "\n".join(body), comments))
            comments = []
            blank_before = False
            continue
        if line.strip():
            comments = []
        blank_before = line.strip() == ""
        i += 1
    return found


def runs_of(block):
    """What the comments before a block ask for: None when it is not run, otherwise a list of
    (setup, status, checks); an empty setup is a run in the document's shared directory."""
    runs = []
    for comment in block.comments:
        body = comment.strip()[4:-3].strip()
        if body.startswith("not run:"):
            return None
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
        runs.append((setup or "true", status, checks))
    return runs or [("", 0, [])]


def run_shell(script, directory, environment):
    with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as file:
        file.write(script + "\n")
    try:
        return subprocess.run(
            ["bash", "-e", "-o", "pipefail", file.name],
            cwd=directory,
            env=environment,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=600,
        )
    finally:
        os.unlink(file.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("document")
    parser.add_argument("--path", action="append", default=[])
    parser.add_argument("--command", action="append", default=[])
    arguments = parser.parse_args()

    with open(arguments.document, encoding="utf-8") as file:
        blocks = blocks_of(file.read().split("\n"))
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

        failures = 0
        ran = 0
        for number, block in enumerate(blocks):
            where = "%s:%d" % (arguments.document, block.line)
            runs = runs_of(block)
            if runs is None:
                print("skip %s (not run)" % where)
                continue
            for index, (setup, status, checks) in enumerate(runs):
                directory = shared
                if setup:
                    directory = os.path.join(scratch, "block%d-%d" % (number, index))
                    os.mkdir(directory)
                    prepared = run_shell(setup, directory, environment)
                    if prepared.returncode != 0:
                        failures += 1
                        print("FAIL %s: the setup %r failed:\n%s"
                              % (where, setup, prepared.stdout.decode(errors="replace")))
                        continue
                ran += 1
                result = run_shell(block.text, directory, environment)
                output = result.stdout.decode(errors="replace")
                label = "%s (%s)" % (where, setup) if setup else where
                if result.returncode != status:
                    failures += 1
                    print("FAIL %s: exit status %d, expected %d\n%s"
                          % (label, result.returncode, status, output))
                    continue
                failed_checks = [c for c in checks
                                 if run_shell(c, directory, environment).returncode != 0]
                if failed_checks:
                    failures += 1
                    print("FAIL %s: the check %r failed after:\n%s"
                          % (label, failed_checks[0], output))
                    continue
                print("ok   %s" % label)
        if ran == 0:
            print("FAIL %s: no command block ran" % arguments.document)
            return 1
        print("%d run, %d failed" % (ran, failures))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
