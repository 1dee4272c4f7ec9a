#!/usr/bin/python3
"""The share of cells whose shown text agrees with the reference spreadsheet's rendering
beside each corpus workbook of a format: every cell that either side shows, compared as
parsed CSV fields. Usage: corpus_agreement.py VARDELO_SHEET CORPUS_FORMAT_DIR [--list N]
With --list, the N commonest kinds of difference (ours -> theirs, digits masked) follow."""
import collections
import csv
import io
import os
import re
import subprocess
import sys


def rows(text):
    return list(csv.reader(io.StringIO(text, newline='')))


def main():
    tool, root = sys.argv[1], sys.argv[2]
    listed = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == '--list' else 0
    agree = total = 0
    kinds = collections.Counter()
    examples = {}
    for folder, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            reference = os.path.join(folder, name + '.shown.csv')
            if name.endswith('.csv') or not os.path.exists(reference):
                continue
            run = subprocess.run([tool, os.path.join(folder, name)], capture_output=True)
            ours = rows(run.stdout.decode('utf-8', 'replace')) if run.returncode == 0 else []
            with open(reference, encoding='utf-8', newline='') as f:
                theirs = rows(f.read())
            for r in range(max(len(ours), len(theirs))):
                a = ours[r] if r < len(ours) else []
                b = theirs[r] if r < len(theirs) else []
                for c in range(max(len(a), len(b))):
                    x = a[c] if c < len(a) else ''
                    y = b[c] if c < len(b) else ''
                    if not x and not y:
                        continue
                    total += 1
                    if x == y:
                        agree += 1
                        continue
                    kind = re.sub(r'\d', '9', x[:40]) + ' -> ' + re.sub(r'\d', '9', y[:40])
                    kinds[kind] += 1
                    examples.setdefault(kind, f'{os.path.relpath(folder, root)}/{name} R{r + 1}C{c + 1}')
    print(f'{agree} of {total} cells agree: {100.0 * agree / max(total, 1):.2f}%')
    for kind, n in kinds.most_common(listed):
        print(f'{n:6d}  {kind}   ({examples[kind]})')


if __name__ == '__main__':
    main()
