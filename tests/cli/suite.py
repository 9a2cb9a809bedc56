"""What the command-line tests share: a tally of expectations that prints
each failure and ends with "N passed, M failed", and files in a scratch
folder."""

import os


class Suite:
    def __init__(self, width=600):
        self.passed = self.failed = 0
        self.width = width

    def expect(self, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s: %s" % (what, str(detail)[-self.width:]))

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed else 0


def write_file(folder, name, text):
    """Writes `text` to `name` in `folder`; returns its path."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path
