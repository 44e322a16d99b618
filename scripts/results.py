#!/usr/bin/env python3
"""The one place where scripts/test.sh reads what its suites did.

A run keeps a ledger, a text file with one line per suite: its name, the exit code of what ran
it, and the report it wrote, if any: CTest's JUnit file (ctest --output-junit) or a GoogleTest
XML report (--gtest_output=xml). Both are read here as XML, never scraped from a console.

  results.py record LEDGER NAME EXIT [REPORT [LOG]]
      adds a suite to the ledger and prints its line; exits 0 when the suite passed, 1 when not.
      Without REPORT the suite is one check of its own (one case, passed when EXIT is 0). LOG is
      what the run wrote to its console, read for how the run ended (see below).
  results.py ending EXIT LOG
      prints how the run that wrote LOG ended: "exit N", or the signal that killed a process of
      it under the emulator, with the case it was in.
  results.py summary LEDGER
      prints every suite's line, the failing suites and cases, and the closing line
      "total: N passed, N failed" that CI reads; exits 1 when any suite failed.

A suite fails when any case in its report failed, when what ran it did not exit 0, when its
report is missing or unreadable, or when it ran no case at all. A suite that failed without a
failing case in its report (a crash, a time limit, a missing report) counts one failed case, so
that the closing line never says 0 failed for a run that failed.

Under the user-mode emulator a 32-bit process that gets a signal it does not handle is ended by
the emulator, which says so on the console ("qemu: uncaught target signal 11 (Segmentation
fault) - core dumped"). Wine, which started that process, then gives an exit code of its own
choosing, 0 among others: it says nothing. Such a line in LOG fails the suite, whatever its exit
code and its report say.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

EMULATOR_SIGNAL = re.compile(r"^qemu: uncaught target signal (\d+) \(([^)]*)\)")
CASE_STARTED = re.compile(r"^\[ RUN      \] (\S+)")
CASE_ENDED = re.compile(r"^\[ +(?:OK|FAILED|SKIPPED) +\] (\S+) \(")


def emulator_signal(log):
    """What killed a process of the run under the emulator, and in which case, or None."""
    if not log:
        return None
    where = ", before any case"
    try:
        with open(log, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                started = CASE_STARTED.match(line)
                if started:
                    where = f", in {started.group(1)}"
                    continue
                ended = CASE_ENDED.match(line)
                if ended:
                    where = f", after {ended.group(1)}"
                    continue
                killed = EMULATOR_SIGNAL.match(line)
                if killed:
                    return f"signal {killed.group(1)} ({killed.group(2)}) under the emulator{where}"
    except FileNotFoundError:
        pass
    return None


def ending(code, log):
    killed = emulator_signal(log)
    if killed:
        return f"killed by {killed} (the exit code Wine gave, {code}, says nothing)"
    return f"exit {code}"


class Suite:
    def __init__(self, name, code, report, log=None):
        self.name = name
        self.code = code
        self.report = report
        self.log = log
        self.passed = 0
        self.failed = 0
        self.skipped = 0
        self.failing_cases = []
        self.problem = ""
        self._read()

    def _read(self):
        if self.report is None:
            # A check of its own outside any test framework: one case.
            if self.code == 0:
                self.passed = 1
            else:
                self.failed = 1
                self.problem = f"exit {self.code}"
            return
        try:
            root = ElementTree.parse(self.report).getroot()
        except FileNotFoundError:
            self.problem = "no report (the run ended before writing it)"
        except ElementTree.ParseError as error:
            self.problem = f"unreadable report ({error})"
        else:
            for case in root.iter("testcase"):
                self._count(case)
            if self.passed + self.failed + self.skipped == 0 and not self.problem:
                self.problem = "ran no case"
        if self.code != 0 and not self.problem and self.failed == 0:
            self.problem = f"exit {self.code} with no failing case in its report"
        killed = emulator_signal(self.log)
        if killed:
            # First: whatever else went missing followed from it.
            self.problem = f"killed by {killed}" + (f"; {self.problem}" if self.problem else "")
        if self.problem and self.failed == 0:
            self.failed = 1

    def _count(self, case):
        # GoogleTest: status="run"|"notrun", result="completed"|"skipped"|"suppressed", a
        # <failure> per failed assertion. CTest: status="run"|"fail"|"notrun"|"disabled", a
        # <failure> or <skipped> child.
        status = case.get("status", "run")
        result = case.get("result", "")
        failed = case.find("failure") is not None or case.find("error") is not None or status == "fail"
        if failed:
            self.failed += 1
            name = case.get("name", "?")
            owner = case.get("classname", "")
            self.failing_cases.append(f"{owner}.{name}" if owner and not name.startswith(owner) else name)
        elif case.find("skipped") is not None or status in ("notrun", "disabled") or result in ("skipped", "suppressed"):
            self.skipped += 1
        else:
            self.passed += 1

    @property
    def ok(self):
        return self.failed == 0

    def line(self):
        text = f"{self.name}: {self.passed} passed, {self.failed} failed"
        if self.skipped:
            text += f", {self.skipped} skipped"
        if self.problem:
            text += f" ({self.problem})"
        return text


def read_ledger(path):
    suites = []
    try:
        with open(path, encoding="utf-8") as ledger:
            for row in ledger:
                fields = row.rstrip("\n").split("\t")
                if len(fields) < 2 or not fields[0]:
                    continue
                report = fields[2] if len(fields) > 2 and fields[2] else None
                log = fields[3] if len(fields) > 3 and fields[3] else None
                suites.append(Suite(fields[0], int(fields[1]), report, log))
    except FileNotFoundError:
        pass
    return suites


def record(ledger, name, code, report, log=None):
    for field in (name, report or "", log or ""):
        if "\t" in field or "\n" in field:
            raise SystemExit(f"results.py: a suite's name or file holds a tab or a line break: {field!r}")
    suite = Suite(name, code, report, log)
    # One short write with O_APPEND: suites that end at the same time do not mix their lines.
    line = f"{name}\t{code}\t{report or ''}\t{log or ''}\n".encode()
    descriptor = os.open(ledger, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(descriptor, line)
    finally:
        os.close(descriptor)
    print(suite.line())
    return 0 if suite.ok else 1


def summary(ledger):
    suites = read_ledger(ledger)
    if not suites:
        print(f"results.py: no suite in {ledger}")
        print("total: 0 passed, 1 failed")
        return 1
    for suite in suites:
        print(suite.line())
    failing = [suite for suite in suites if not suite.ok]
    skipped = sum(suite.skipped for suite in suites)
    print()
    if failing:
        print("failing suites: " + ", ".join(suite.name for suite in failing))
        for suite in failing:
            for case in suite.failing_cases[:20]:
                print(f"  {suite.name}: {case}")
            if len(suite.failing_cases) > 20:
                print(f"  {suite.name}: and {len(suite.failing_cases) - 20} more")
    if skipped:
        print(f"skipped: {skipped} {'case' if skipped == 1 else 'cases'}, each saying why in its suite's output")
    print(f"total: {sum(suite.passed for suite in suites)} passed, {sum(suite.failed for suite in suites)} failed")
    return 1 if failing else 0


def main(argv):
    if len(argv) >= 5 and argv[1] == "record" and len(argv) <= 7:
        return record(argv[2], argv[3], int(argv[4]), argv[5] if len(argv) >= 6 else None,
                      argv[6] if len(argv) == 7 else None)
    if len(argv) == 4 and argv[1] == "ending":
        print(ending(int(argv[2]), argv[3]))
        return 0
    if len(argv) == 3 and argv[1] == "summary":
        return summary(argv[2])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
