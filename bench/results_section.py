"""Replaces one `## ` section of bench/RESULTS.md (or appends it), leaving
the others as they are."""
import os
import re


def write_section(path, heading, section):
    text = open(path).read() if os.path.exists(path) else ""
    pattern = re.compile(r"(?ms)^" + re.escape(heading) + r"\n.*?(?=^## |\Z)")
    body = "\n".join(section) + "\n"
    text = pattern.sub(lambda m: body + "\n", text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + body
    with open(path, "w") as f:
        f.write(text.rstrip("\n") + "\n")
