"""Every thread-local variable of the program is trivially destructible: a pointer, a number, a
flag, a time point. mingw-w64's runtime can free a thread's emulated thread-local storage before it
runs the destructors of the objects in it, so that a thread's end crashes in free (some runs only);
per-thread buffers belong to the functions that run on the thread, which hold them through a
thread-local pointer.
Arguments: the arcvane binary (unused) and the source folder.
"""
import os
import re
import sys

SCALARS = {
    "bool", "char", "short", "int", "long", "unsigned", "signed", "float", "double", "size_t",
    "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t",
    "std::size_t", "std::int64_t", "std::uint64_t", "std::chrono::steady_clock::time_point",
}
QUALIFIERS = {"inline", "static", "const", "volatile", "constexpr"}
# thread_local, then the type and the name, up to what starts the initialiser or ends the line.
DECLARATION = re.compile(r"\bthread_local\b([^=;{(]*)")


def offenders(source):
    found = []
    for folder, _, names in os.walk(os.path.join(source, "src")):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    code = line.split("//", 1)[0]
                    match = DECLARATION.search(code)
                    if not match:
                        continue
                    declared = match.group(1)
                    if "*" in declared or code[match.end():].lstrip().startswith("(*"):
                        continue  # a pointer, whatever it points at (a function too)
                    words = [w for w in declared.split() if w not in QUALIFIERS]
                    type_words = " ".join(words[:-1])  # the last word is the name
                    if type_words in SCALARS or (words[:-1] and all(w in SCALARS for w in words[:-1])):
                        continue
                    found.append(f"{os.path.relpath(path, source)}:{number}: {line.strip()}")
    return found


def main():
    source = sys.argv[2]
    found = offenders(source)
    if found:
        sys.exit("thread-local variables that are not trivially destructible:\n" + "\n".join(found))
    print("every thread-local variable is trivially destructible")


if __name__ == "__main__":
    main()
