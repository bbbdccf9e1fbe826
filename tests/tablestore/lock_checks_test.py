"""Clang's lock checks see the store's locks: a guarded member used without its lock is an error
under -Wthread-safety, and the same use under a MutexLock, or with the lock let go and taken
again, compiles. Skipped without clang++.
Arguments: the arcvane binary (unused) and the source folder.
"""
import os
import shutil
import subprocess
import sys
import tempfile

PRELUDE = """
#include "tablestore/process.h"
#include "tablestore/thread_annotations.h"
struct Counter {
  av::Mutex mutex;
  av::CondVar changed;
  int count GUARDED_BY(mutex) = 0;
};
"""

CASES = [
    # (name, body, expected error or None)
    ("guarded member without its lock",
     "void f(Counter& c) { ++c.count; }", "requires holding mutex"),
    ("guarded member under its lock",
     "void f(Counter& c) { av::MutexLock lock(c.mutex); ++c.count; }", None),
    ("lock let go, member used, lock taken again",
     "void f(Counter& c) { av::MutexLock lock(c.mutex); lock.unlock(); ++c.count; lock.lock(); }",
     "requires holding mutex"),
    ("wait on a condition under the lock",
     "void f(Counter& c) { av::MutexLock lock(c.mutex); while (c.count == 0) c.changed.wait(c.mutex); }", None),
    ("wait without the lock",
     "void f(Counter& c) { c.changed.wait(c.mutex); }", "requires holding mutex"),
    ("a register of the process object without its lock",
     "void f() { av::process().ownFiles.files.clear(); }", "requires holding mutex"),
    ("a register of the process object under its lock",
     "void f() { av::OwnFileRegister& own = av::process().ownFiles; av::MutexLock lock(own.mutex); own.files.clear(); }",
     None),
]


def main():
    source = sys.argv[2]
    clang = shutil.which("clang++")
    if clang is None:
        print("clang++ is not installed: skipped")
        sys.exit(77)
    failures = []
    with tempfile.TemporaryDirectory(prefix="arcvane-lock-checks") as folder:
        for name, body, expected in CASES:
            path = os.path.join(folder, "case.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(PRELUDE + body + "\n")
            result = subprocess.run(
                [clang, "-std=c++17", "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety",
                 "-I", os.path.join(source, "src"), path],
                capture_output=True, text=True, check=False)
            if expected is None and result.returncode != 0:
                failures.append(f"{name}: expected to compile, got\n{result.stderr}")
            if expected is not None and (result.returncode == 0 or expected not in result.stderr):
                failures.append(f"{name}: expected the error '{expected}', got\n{result.stderr or 'none'}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"lock checks: {len(CASES)} cases as expected")


if __name__ == "__main__":
    main()
