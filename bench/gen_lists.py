#!/usr/bin/env python3
"""Deterministic generator of list files for the benchmarks.

Every file is produced from a fixed seed, so the same command always writes
the same bytes. The files are laid out in the tool's own written style (keys
in order todo, details, schedule, tags, subtasks, ts; sequences under a key
not indented further; literal blocks "|-" for multi-line details; the quoting
the writer picks), so that a rewrite by the tool is a fair comparison.

Item mix: about 60% todo, 25% scheduled, 15% done; details (some multi-line),
tags and subtasks on some items; texts from a word list with capitalised and
non-ASCII words, some of them needing single or double quotes.

Variants:
  plain  scheduled items are not due: due times and dates far in the future,
         durations and cron expressions counted from timestamps in 2098.
  due    every scheduled item is due (due time "0" or in the past, past dates,
         durations and cron counted from 2022), so every target is refreshed.
  cron   like plain, but the scheduled items are mostly cron expressions.

Usage:
  gen_lists.py --out bench/data [--sizes 1k,10k,100k,1m] [--dir] [--force]
Writes OUT/list-SIZE.yaml, OUT/list-SIZE-due.yaml, OUT/list-SIZE-cron.yaml
and, with --dir, OUT/dir-1000x100/ (root.yaml and 999 more files of 100 items).
"""

import argparse
import datetime
import os
import random
import sys

SEED = 20240521

WORDS = (
    "buy milk call the bank about fee water plants renovate paint hall new floor "
    "oak pine write report review pull request fix bug in parser update docs "
    "send invoice to client book flight hotel for conference clean garage "
    "sort papers tax return pay rent rent car order parts for bike repair "
    "brakes chain check tyres plan trip schedule meeting with team lead "
    "prepare slides read chapter finish draft reply email backup laptop "
    "renew passport dentist appointment doctor gym pick up kids groceries "
    "bread eggs cheese coffee tea soap batteries light bulbs mow lawn rake "
    "leaves walk dog feed cat vacuum living room kitchen bathroom laundry "
    "iron shirts cook dinner bake cake birthday gift card flowers mother "
    "father sister brother friend neighbour release version deploy server "
    "rotate keys migrate database index tune query profile benchmark cache "
    "refactor module rename function split file delete branch merge rebase "
    "tag build test coverage lint format config option flag parse yaml emit "
    "time zone cron daily weekly monthly yearly someday maybe later soon now"
).split()
CAPS = ("Call Buy Fix Ask Send Review Plan Book Check Order Update Read Write "
        "Alice Bob Carol Dave Eve Berlin Paris London Monday Friday API HTTP "
        "TODO URGENT NASA IKEA").split()
UNICODE = ("Grüße café naïve Ärger Übung Straße Öl señor façade déjà-vu "
           "Ελλάδα Москва 東京 smörgåsbord crème brûlée Zürich").split()
TAG_WORDS = ("home work urgent errand shopping health family finance car bike "
             "garden computer phone reading writing travel weekly someday").split()

WEEKDAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
          "Nov", "Dec")

RESERVED = {"", "~", "null", "Null", "NULL", "y", "Y", "yes", "Yes", "YES", "n",
            "N", "no", "No", "NO", "true", "True", "TRUE", "false", "False",
            "FALSE", "on", "On", "ON", "off", "Off", "OFF"}


def looks_non_text(s):
    """Texts a YAML reader would resolve to something else than a string
    (enough of the rules for what this generator produces)."""
    if s in RESERVED:
        return True
    t = s[1:] if s[:1] in "+-" else s
    if t.replace("_", "").isdigit():
        return True
    try:
        float(s)
        return True
    except ValueError:
        pass
    # dates: 2099-06-01
    if len(s) >= 8 and s[4:5] == "-" and s[:4].isdigit() and " " not in s and "T" not in s:
        return True
    return False


def quote(s):
    """The style the tool's writer picks, for the texts generated here."""
    if looks_non_text(s):
        return '"' + s + '"'
    plain = not (
        s[0] in "#,[]{}&*!|>%@'\"`" or s[0] == " " or s[-1] == " "
        or (s[0] in "-?:" and (len(s) == 1 or s[1] == " "))
        or s.startswith("---") or s.startswith("...")
        or ": " in s or " #" in s or s.endswith(":"))
    if plain:
        return s
    return "'" + s.replace("'", "''") + "'"


def date_text(epoch):
    d = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    return "%s %s %2d %02d:%02d:%02d UTC %04d" % (
        WEEKDAYS[d.weekday()], MONTHS[d.month - 1], d.day, d.hour, d.minute,
        d.second, d.year)


TS_2022 = 1640995200    # 2022-01-01
TS_2098 = 4039372800    # 2098-01-01
YEAR = 365 * 86400

PLAIN_SCHEDULES = [
    # (weight, schedule text, timestamp base)
    (14, "72h", TS_2098), (8, "1h30m", TS_2098), (4, "168h", TS_2098),
    (12, "4102444800", TS_2022), (4, "4133980800", TS_2022),
    (10, "2099-06-01", TS_2022), (6, "2099-06-01T09", TS_2022),
    (14, "0 9 * * 1-5", TS_2098), (10, "TZ=Europe/Berlin 30 8 * * *", TS_2098),
    (8, "@weekly", TS_2098), (4, "0 0 1 * *", TS_2098), (6, "*/15 * * * *", TS_2098),
]
CRON_SCHEDULES = [
    (20, "0 9 * * 1-5", TS_2098), (15, "TZ=Europe/Berlin 30 8 * * *", TS_2098),
    (10, "@weekly", TS_2098), (8, "@daily", TS_2098), (8, "0 0 1 * *", TS_2098),
    (8, "*/15 * * * *", TS_2098), (6, "30 18 * * sat,sun", TS_2098),
    (6, "CRON_TZ=America/New_York 0 7 1-7 * mon", TS_2098),
    (5, "15 10 13 * 5", TS_2098), (4, "0 12 * jan-mar *", TS_2098),
    (5, "72h", TS_2098), (5, "4102444800", TS_2022),
]
DUE_SCHEDULES = [
    (12, "0", TS_2022), (8, "1600000000", TS_2022), (10, "72h", TS_2022),
    (8, "1h30m", TS_2022), (10, "2020-06-01", TS_2022), (6, "2021-01-01T09", TS_2022),
    (14, "0 9 * * 1-5", TS_2022), (10, "TZ=Europe/Berlin 30 8 * * *", TS_2022),
    (8, "@weekly", TS_2022), (6, "*/15 * * * *", TS_2022),
]


class Gen:
    def __init__(self, seed, variant):
        self.r = random.Random(seed)
        self.variant = variant
        table = {"plain": PLAIN_SCHEDULES, "due": DUE_SCHEDULES,
                 "cron": CRON_SCHEDULES}[variant]
        self.sched = [(s, base) for (_, s, base) in table]
        self.sched_w = [w for (w, _, _) in table]
        self.n = 0

    def words(self, lo, hi):
        r = self.r
        k = r.randint(lo, hi)
        ws = [r.choice(WORDS) for _ in range(k)]
        x = r.random()
        if x < 0.25:
            ws[0] = r.choice(CAPS)
        elif x < 0.32:
            ws[r.randrange(k)] = r.choice(UNICODE)
        return ws

    def text(self):
        """A mostly unique item text; a few need quotes."""
        r = self.r
        self.n += 1
        x = r.random()
        ws = self.words(3, 8)
        base = " ".join(ws) + " " + str(self.n)
        if x < 0.02:
            return "#" + base                     # single-quoted
        if x < 0.04:
            return ws[0] + ": " + " ".join(ws[1:]) + " " + str(self.n)  # single-quoted
        if x < 0.045:
            return r.choice(("yes", "no", "on", "123", "1:30", "2022-03-05", "~"))
        if x < 0.05:
            return "it's " + base
        return base

    def details(self):
        r = self.r
        if r.random() < 0.4:
            lines = [" ".join(self.words(3, 7)) for _ in range(r.randint(2, 3))]
            return lines
        return " ".join(self.words(3, 8))

    def tags(self):
        r = self.r
        return ",".join(r.sample(TAG_WORDS, r.randint(1, 3)))

    def ts(self, base):
        return date_text(base + self.r.randrange(YEAR))


def emit_item(out, g, kind, indent):
    """Writes one item of list `kind` ("todo", "scheduled", "done", "sub")
    whose dash stands at column `indent`."""
    r = g.r
    pad = " " * indent
    keypad = " " * (indent + 2)
    text = g.text()
    fields = []
    if kind == "todo":
        x = r.random()
        if x < 0.45:
            out.append(pad + "- " + quote(text) + "\n")
            return
        if x < 0.72:
            fields.append(("details", g.details()))
        if r.random() < 0.6:
            fields.append(("tags", g.tags()))
        if r.random() < 0.2:
            fields.append(("subtasks", None))
        if not fields:
            fields.append(("tags", g.tags()))
    elif kind == "scheduled":
        s, base = r.choices(g.sched, g.sched_w)[0]
        if r.random() < 0.35:
            fields.append(("details", g.details()))
        fields.append(("schedule", s))
        if r.random() < 0.4:
            fields.append(("tags", g.tags()))
        fields.append(("ts", g.ts(base)))
    elif kind == "done":
        if r.random() < 0.25:
            fields.append(("details", g.details()))
        if r.random() < 0.3:
            fields.append(("tags", g.tags()))
        fields.append(("ts", g.ts(TS_2022 - YEAR)))
    else:  # subtask
        if r.random() < 0.7:
            out.append(pad + "- " + quote(text) + "\n")
            return
        fields.append(("details", g.details()))

    out.append(pad + "- todo: " + quote(text) + "\n")
    for key, value in fields:
        if key == "subtasks":
            out.append(keypad + "subtasks:\n")
            for _ in range(r.randint(1, 3)):
                emit_item(out, g, "sub", indent + 2)
        elif key == "details" and isinstance(value, list):
            out.append(keypad + "details: |-\n")
            for line in value:
                out.append(keypad + "  " + line + "\n")
        elif key in ("details", "tags", "schedule"):
            out.append(keypad + key + ": " + quote(value) + "\n")
        else:  # ts, always plain
            out.append(keypad + "ts: " + value + "\n")


def document(n, seed, variant, text_base=0):
    g = Gen(seed, variant)
    g.n = text_base
    n_sched = n * 25 // 100
    n_done = n * 15 // 100
    n_todo = n - n_sched - n_done
    out = []
    for key, count in (("todo", n_todo), ("scheduled", n_sched), ("done", n_done)):
        if count == 0:
            out.append(key + ": []\n")
            continue
        out.append(key + ":\n")
        for _ in range(count):
            emit_item(out, g, key, 0)
    return "".join(out)


SIZES = {"1k": 1000, "10k": 10000, "100k": 100000, "1m": 1000000}


def write(path, data, force):
    if os.path.exists(path) and not force:
        return False
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(data)
    os.replace(tmp, path)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "data"))
    ap.add_argument("--sizes", default="1k,10k,100k")
    ap.add_argument("--variants", default="plain,due,cron")
    ap.add_argument("--dir", action="store_true", help="also the 1,000-file directory")
    ap.add_argument("--force", action="store_true", help="rewrite existing files")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    for size in [s for s in a.sizes.split(",") if s]:
        n = SIZES[size.lower()]
        for variant in a.variants.split(","):
            suffix = "" if variant == "plain" else "-" + variant
            path = os.path.join(a.out, "list-%s%s.yaml" % (size.lower(), suffix))
            if os.path.exists(path) and not a.force:
                continue
            seed = SEED + n * 7 + {"plain": 0, "due": 1, "cron": 2}[variant]
            data = document(n, seed, variant)
            write(path, data, True)
            print("wrote %s: %d items, %d bytes (%.1f bytes/item)"
                  % (path, n, len(data.encode()), len(data.encode()) / n), file=sys.stderr)
    if a.dir:
        d = os.path.join(a.out, "dir-1000x100")
        os.makedirs(d, exist_ok=True)
        total = 0
        for i in range(1000):
            name = "root.yaml" if i == 0 else "list-%04d.yaml" % i
            path = os.path.join(d, name)
            if os.path.exists(path) and not a.force:
                continue
            data = document(100, SEED + 1000003 * (i + 1), "plain", text_base=i * 100)
            write(path, data, True)
            total += len(data.encode())
        if total:
            print("wrote %s: 1000 files x 100 items, %d bytes" % (d, total), file=sys.stderr)


if __name__ == "__main__":
    main()
