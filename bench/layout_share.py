#!/usr/bin/env python3
"""The share of list files that the scan of lorvex's own layout takes.

Usage: layout_share.py --share BIN (lorvex_layout_share) --data DIR

Counts, per kind of file, how many the scan takes and how many it turns
away to the general reading:
  - the generated lists of DIR (bench/gen_lists.py) and the files of its
    1,000-file directory;
  - the example lists (examples/);
  - files written by lorvex: the written form of every fuzz seed and
    example that reads;
  - files written by another YAML tool: PyYAML (when installed) loading
    the 1k and 10k lists, the examples and the seeds that load, and
    dumping them again in its default style, with four-space indentation,
    with flow style for the innermost collections, and with a comment on
    top.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile


def run(share, paths, written=False):
    if not paths:
        return 0, 0
    argv = [share] + (["--written"] if written else []) + paths
    out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    return sum(1 for l in lines if l.startswith("taken ")), len(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--share", required=True)
    ap.add_argument("--data", required=True)
    args = ap.parse_args()
    src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    generated = sorted(glob.glob(os.path.join(args.data, "list-*.yaml")))
    directory = sorted(glob.glob(os.path.join(args.data, "dir-1000x100", "*")))
    examples = sorted(glob.glob(os.path.join(src, "examples", "*.yaml")))
    seeds = sorted(p for p in glob.glob(os.path.join(src, "fuzz", "corpus", "*", "*"))
                   if "/date_text/" not in p and "/schedule/" not in p and "/flags/" not in p)
    rows = [
        ("the generated lists (plain, all due and cron, each size)", run(args.share, generated)),
        ("the 1,000 files of dir-1000x100", run(args.share, directory)),
        ("examples/", run(args.share, examples)),
        ("written by lorvex: the fuzz seeds and examples that read",
         run(args.share, seeds + examples, written=True)),
    ]
    try:
        import yaml
    except ImportError:
        yaml = None
        print("(PyYAML not installed: no files written by another YAML tool)", file=sys.stderr)
    if yaml is not None:
        sources = [p for p in generated if os.path.basename(p) in
                   ("list-1k.yaml", "list-10k.yaml", "list-1k-due.yaml", "list-1k-cron.yaml")]
        docs = []
        for p in sources + examples + seeds:
            try:
                with open(p, encoding="utf-8") as f:
                    doc = yaml.safe_load(f)
            except Exception:  # noqa: BLE001 - a seed that does not load is skipped
                continue
            if isinstance(doc, dict):
                docs.append(doc)
        styles = [
            ("PyYAML, its default style", dict(allow_unicode=True)),
            ("PyYAML, keys in the document's order", dict(allow_unicode=True, sort_keys=False)),
            ("PyYAML, four-space indentation", dict(allow_unicode=True, indent=4,
                                                      sort_keys=False)),
            ("PyYAML, flow style inside", dict(allow_unicode=True, default_flow_style=None,
                                               sort_keys=False)),
            ("PyYAML, a comment on top", dict(allow_unicode=True, sort_keys=False)),
        ]
        with tempfile.TemporaryDirectory(prefix="lorvex-share.") as work:
            for name, options in styles:
                paths = []
                for i, doc in enumerate(docs):
                    try:
                        text = yaml.safe_dump(doc, **options)
                    except Exception:  # noqa: BLE001 - a value PyYAML cannot dump
                        continue
                    if "comment" in name:
                        text = "# kept by hand\n" + text
                    path = os.path.join(work, "%d.yaml" % i)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                    paths.append(path)
                rows.append((name + " (%d documents)" % len(paths), run(args.share, paths)))
    print("| files | taken by the scan | share |")
    print("|---|---:|---:|")
    for name, (taken, total) in rows:
        share = "%.0f%%" % (100.0 * taken / total) if total else "-"
        print("| %s | %d of %d | %s |" % (name, taken, total, share))


if __name__ == "__main__":
    main()
