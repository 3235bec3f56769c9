#!/usr/bin/env python3
"""Writes a small sample systemd journal file (DIR/system.journal) of a few entries from
made-up services, so that the event-log kind has something to read on a machine without
a journal of its own (a container, a CI runner). The entries are written in the journal's
export format and turned into a journal file by systemd-journal-remote (Debian package
systemd-journal-remote); no running systemd is needed.

usage: make_sample_journal.py DIR
"""

import os
import subprocess
import sys

JOURNAL_REMOTE = ["/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"]
ENTRIES = [
    # (seconds after the first entry, priority, identifier, message)
    (0, 6, "shop-web", "Started the shop front end on port 8080"),
    (5, 4, "shop-web", "Slow answer: GET /orders took 2.5 s"),
    (9, 3, "shop-db", "Connection to db.example.com refused; retrying in 10 s"),
    (20, 6, "shop-db", "Connected to db.example.com"),
    (31, 6, "backup", "Nightly backup done: 120000 orders, 2000 customers"),
    (40, 5, "shop-web", 'Customer "Müller GmbH" placed order 4711'),
]
FIRST = 1_704_067_200_000_000  # 2024-01-01 00:00:00 UTC, in microseconds


def export_text(hostname):
    out = []
    for n, (offset, priority, identifier, message) in enumerate(ENTRIES, start=1):
        stamp = FIRST + offset * 1_000_000
        out.append(f"__CURSOR=s=0123456789abcdef0123456789abcdef;i={n}\n"
                   f"__REALTIME_TIMESTAMP={stamp}\n__MONOTONIC_TIMESTAMP={offset * 1_000_000 + 1}\n"
                   f"_BOOT_ID=0123456789abcdef0123456789abcdef\n_HOSTNAME={hostname}\n"
                   f"PRIORITY={priority}\nSYSLOG_FACILITY=3\nSYSLOG_IDENTIFIER={identifier}\n_UID=0\n"
                   f"_TRANSPORT=syslog\nMESSAGE={message}\n\n")
    return "".join(out).encode("utf-8")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = next((p for p in JOURNAL_REMOTE if os.access(p, os.X_OK)), None)
    if program is None:
        sys.exit("systemd-journal-remote is not installed (apt-get install systemd-journal-remote)")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "system.journal")
    if os.path.exists(path):
        os.remove(path)
    subprocess.run([program, "-o", path, "-"], input=export_text("shop1"), check=True,
                   stderr=subprocess.DEVNULL)
    print(f"Sample journal {path}: {len(ENTRIES)} entries")


if __name__ == "__main__":
    main()
